// The family's setup information files: a small INF reader finds the files whose provider is
// the maker and whose printer models are all family drivers, and those files go with their
// precompiled twins (through the setup library on XP and Server 2003, deleted before Vista,
// kept from Vista on).
#include <setupapi.h>

#include <cstring>
#include <string>

#include "un_family.h"
#include "uninst.h"

namespace {

// A longer line reaches the line reader in pieces: 300 characters arrive as one piece of 258 and
// one of 42, and the second is judged by its own first character.
constexpr int kInfPieceSize = 258;          // characters of a line read at a time
constexpr DWORD kInfFileLimit = 16u << 20;  // larger files are no INF of a driver
constexpr LPCSTR kMakerProvider = "Kavro";

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}
// One surrounding pair of quotes goes. The length test keeps a lone quote from counting as both
// ends, and a token whose closing quote is missing stays as it is.
CString Unquoted(const CString& token) {
    if (token.GetLength() >= 2 && token[0] == '"' && token[token.GetLength() - 1] == '"')
        return token.Mid(1, token.GetLength() - 2);
    return token;
}
// ScanInfFolder puts its own backslash before the pattern and the file names, so any at the end go
// first.
CString WithoutBackslash(CString folder) {
    while (!folder.IsEmpty() && folder[folder.GetLength() - 1] == '\\') folder = folder.Left(folder.GetLength() - 1);
    return folder;
}

}  // namespace

// ------------------------------------------------------------------------- line reader

int CInfLineReader::ReadKey(CString& token) {
    // m_keyKind tells what the token is: 0 for a blank or comment line, 1 for a section, 2 for a
    // bare key, 3 for a quoted one. The result is the position where ReadValue goes on, or -1 when
    // nothing follows. That is no failure: "[Version]" gives -1 with its token filled.
    token.Empty();
    m_keyKind = 0;
    m_end = FALSE;
    const int length = m_line.GetLength();
    int at = 0;
    while (at < length && IsBlank(m_line[at])) ++at;
    auto finish = [&](int position) {
        m_position = position;
        if (m_position >= length) m_end = TRUE;
        return m_end ? -1 : m_position;
    };
    auto skipToEquals = [&](int from) {
        while (from < length && m_line[from] != '=') ++from;
        return from < length ? from + 1 : length;
    };
    if (at >= length || m_line[at] == ';') return finish(length);
    if (m_line[at] == '[') {
        // The brackets stay in the token, because ReadInfLine compares names such as "[Version]"
        // with them. Without a closing bracket the rest of the line is the name.
        int close = m_line.Find(']', at);
        int end = close < 0 ? length : close + 1;
        token = m_line.Mid(at, end - at);
        m_section = token;
        m_keyKind = 1;
        return finish(skipToEquals(end));
    }
    if (m_line[at] == '"') {
        // Blanks and "=" between the quotes belong to the key; the quotes stay on for the caller
        // to strip.
        int close = m_line.Find('"', at + 1);
        int end = close < 0 ? length : close + 1;
        token = m_line.Mid(at, end - at);
        m_keyKind = 3;
        return finish(skipToEquals(end));
    }
    // In "Provider = %Mfg%" the key ends at the blank at index 8, the "=" is found at 9, and the
    // value is read from 10 on.
    int end = at;
    while (end < length && !IsBlank(m_line[end]) && m_line[end] != '=') ++end;
    token = m_line.Mid(at, end - at);
    m_keyKind = 2;
    return finish(end < length && m_line[end] == '=' ? end + 1 : skipToEquals(end));
}

// Needs a ReadKey first, which sets m_position. Further calls walk along the list: from "a,b" the
// first gives "a" and the position after the comma, the second gives "b" and -1 because the line
// is used up.
int CInfLineReader::ReadValue(CString& token) {
    token.Empty();
    const int length = m_line.GetLength();
    int at = m_position;
    while (at < length && IsBlank(m_line[at])) ++at;
    // Past the "," or ";" that ends the value; a ";" ends the line.
    auto finish = [&](int from) {
        while (from < length && m_line[from] != ',' && m_line[from] != ';') ++from;
        if (from >= length || m_line[from] == ';') {
            m_position = length;
            m_end = TRUE;
            return -1;
        }
        m_position = from + 1;
        return m_position;
    };
    if (at >= length) return finish(length);
    if (m_line[at] == ',' || m_line[at] == ';') return finish(at);
    if (m_line[at] == '"') {
        // The search for the separator starts behind the closing quote, so a comma or semicolon
        // inside the quotes is part of the value.
        int close = m_line.Find('"', at + 1);
        int end = close < 0 ? length : close + 1;
        token = m_line.Mid(at, end - at);
        return finish(end);
    }
    int end = at;
    while (end < length && !IsBlank(m_line[end]) && m_line[end] != ',' && m_line[end] != ';') ++end;
    token = m_line.Mid(at, end - at);
    return finish(end);
}

// ---------------------------------------------------------------------------- catalogue

void CInfCatalog::Clear() {
    // The catalogue owns its entries. The file names are emptied with them, since ScanInfFolder
    // fills both lists in step.
    for (CInfFileEntry* entry : m_entries) delete entry;
    m_entries.clear();
    m_fileNames.RemoveAll();
}

// One line moves the state on: [Version] gives class and provider, [Manufacturer] names the models
// section, that section gives the models, and [Strings] resolves the provider. modelsSection must
// outlive the call, as it is set on one line and compared on later ones.
CInfCatalog::State CInfCatalog::ReadInfLine(State state, LPCSTR line, CString& modelsSection, bool* reject) {
    CInfLineReader reader(line);
    CString key;
    reader.ReadKey(key);
    if (key.IsEmpty()) return state;
    const bool section = reader.m_keyKind == 1;
    if (state == kStrings) {
        if (section) return kStop;
        CString value;
        // With "Provider=%Mfg%" the provider is "%Mfg%" and its key "Mfg"; the line Mfg="Kavro"
        // then turns the provider into Kavro. As that no longer begins with "%", a second Mfg line
        // changes nothing.
        if (!m_providerKey.IsEmpty() && m_provider.Left(1) == "%" && key.CompareNoCase(m_providerKey) == 0) {
            reader.ReadValue(value);
            m_provider = Unquoted(value);
        }
        return state;
    }
    // Tested ahead of the switch, so that these two headers also end a models section or a search
    // for one.
    if (section && key.CompareNoCase("[OEM URLS]") == 0) return kRest;
    if (section && key.CompareNoCase("[Strings]") == 0) return kStrings;
    switch (state) {
    case kStart:
        if (section && key.CompareNoCase("[Version]") == 0) return kVersion;
        if (section && key.CompareNoCase("[Manufacturer]") == 0) return kManufacturer;
        return state;
    case kVersion:
        if (section) {
            if (key.CompareNoCase("[Manufacturer]") == 0) return kManufacturer;
            // The header is judged again as if from kStart, so that it is not lost. That state
            // makes no further call, so the recursion is one level deep.
            return ReadInfLine(kStart, line, modelsSection, reject);
        }
        if (key.CompareNoCase("Class") == 0) {
            CString value;
            reader.ReadValue(value);
            // Any other class ends the reading and refuses the file; a file with no Class line is
            // not refused here.
            if (value.CompareNoCase("Printer") != 0) {
                *reject = true;
                return kStop;
            }
        } else if (key.CompareNoCase("Provider") == 0) {
            reader.ReadValue(m_provider);
            m_providerKey.Empty();
            if (m_provider.Left(1) == "%" && m_provider.GetLength() >= 2)
                m_providerKey = m_provider.Mid(1, m_provider.GetLength() - 2);
        }
        return state;
    case kManufacturer:
        if (section) return ReadInfLine(kStart, line, modelsSection, reject);
        {
            CString value;
            reader.ReadValue(value);
            // The first entry under [Manufacturer] decides: "Kavro=KavroModels,NTx86" gives
            // "[KavroModels]", as reading stops at the comma.
            modelsSection = "[" + value + "]";
        }
        return kFindModels;
    case kFindModels:
        return section && key.CompareNoCase(modelsSection) == 0 ? kModels : state;
    case kModels:
        if (section) return kRest;
        // A "%name%" key is stored unexpanded, since [Strings] is applied to the provider alone.
        // It then differs from a plain driver name, and UninstallOemInfs keeps the file.
        m_models.Add(reader.m_keyKind == 3 ? Unquoted(key) : key);
        return state;
    default:
        return state;
    }
}

// Leaves provider and models in the members for the caller. A null wantedProvider accepts any
// provider.
int CInfCatalog::ParseInfText(std::string_view text, LPCSTR wantedProvider) {
    m_provider.Empty();
    m_providerKey.Empty();
    m_models.RemoveAll();
    State state = kStart;
    CString modelsSection;
    bool reject = false;
    // A NUL ends a line too, and the explicit length of 2 keeps it in the search set. UTF-16 text
    // therefore falls into scraps that name no section, and the file fails the provider test.
    for (size_t at = 0; at < text.size() && state != kStop;) {
        // A line longer than the reader's buffer is taken in pieces, each read as a line.
        size_t end = text.find_first_of(std::string_view("\n\0", 2), at);
        size_t lineEnd = end == std::string_view::npos ? text.size() : end;
        size_t pieceEnd = std::min(lineEnd, at + kInfPieceSize);
        std::string piece(text.substr(at, pieceEnd - at));
        // The terminator is skipped only when the piece reached it. For a 300-character line at 0
        // the next starts are 258 and then 301.
        at = pieceEnd == lineEnd ? lineEnd + 1 : pieceEnd;
        if (!piece.empty() && piece.back() == '\r') piece.pop_back();
        state = ReadInfLine(state, piece.c_str(), modelsSection, &reject);
    }
    if (reject) return 0;
    if (wantedProvider && m_provider.CompareNoCase(wantedProvider) != 0) return 0;
    return 1;
}

int CInfCatalog::ParseInfFile(LPCSTR path, LPCSTR wantedProvider) {
    // Cleared before the file is opened, because the early returns would otherwise leave the
    // previous file's models in place.
    m_provider.Empty();
    m_providerKey.Empty();
    m_models.RemoveAll();
    HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                              nullptr);
    if (file == INVALID_HANDLE_VALUE) return 0;
    DWORD size = GetFileSize(file, nullptr);
    std::string text;
    bool read = size != INVALID_FILE_SIZE && size <= kInfFileLimit;
    if (read) {
        text.resize(size);
        DWORD got = 0;
        // A short read refuses the file: a cut list of models could look like one made of family
        // drivers alone.
        read = size == 0 || (ReadFile(file, text.data(), size, &got, nullptr) && got == size);
    }
    CloseHandle(file);
    return read ? ParseInfText(text, wantedProvider) : 0;
}

int CInfCatalog::ScanInfFolder(LPCSTR folder, LPCSTR wantedProvider) {
    // Returns -1 when the folder does not exist, 0 when no file fits, otherwise the number of
    // entries. Entries of an earlier scan are gone afterwards.
    Clear();
    m_folder = WithoutBackslash(folder);
    DWORD attributes = GetFileAttributesA(m_folder);
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) return -1;
    WIN32_FIND_DATAA data;
    HANDLE find = FindFirstFileA(m_folder + "\\*.inf", &data);
    if (find == INVALID_HANDLE_VALUE) return 0;
    do {
        if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
        if (!ParseInfFile(m_folder + "\\" + data.cFileName, wantedProvider)) continue;
        auto* entry = new CInfFileEntry;
        entry->m_fileName = data.cFileName;
        // A copy is needed because the next ParseInfFile empties m_models.
        entry->m_models.Copy(m_models);
        m_entries.push_back(entry);
        m_fileNames.Add(data.cFileName);
    } while (FindNextFileA(find, &data));
    FindClose(find);
    return GetCount();
}

int CInfCatalog::GetEntryModels(int index, CStringArray& out) const {
    out.RemoveAll();
    if (index >= 0 && index < GetCount()) out.Copy(m_entries[static_cast<size_t>(index)]->m_models);
    return 1;
}

int CInfCatalog::GetEntryFileName(int index, LPSTR out) const {
    // The buffer must hold MAX_PATH characters. It is made empty before the index is checked, so a
    // bad index leaves "" and not old text.
    out[0] = '\0';
    if (index < 0 || index >= GetCount()) return 0;
    lstrcpynA(out, m_entries[static_cast<size_t>(index)]->m_fileName, MAX_PATH);
    return 1;
}

// ------------------------------------------------------------------------------ removal

int UninstallOemInfs(CInfCatalog& catalog, const CStringArray& driverNames, LPCSTR folder, int count) {
    // The folder must be the one the catalogue scanned and end with a backslash, since the file
    // name is appended directly.
    int result = 1;
    const int kind = GetOsKind();
    for (int i = 0; i < count; ++i) {
        result = 1;
        CStringArray models;
        char name[MAX_PATH] = {};
        catalog.GetEntryModels(i, models);
        if (!catalog.GetEntryFileName(i, name) || !name[0]) continue;
        // A file that names no model at all may be one the reader did not understand: it may
        // serve other products, so it stays.
        if (models.GetSize() == 0) continue;
        // The file goes only when all its models are family drivers. Models A and B against
        // drivers A and C give 1 of 2, so it stays.
        INT_PTR matching = 0;
        for (INT_PTR m = 0; m < models.GetSize(); ++m)
            for (INT_PTR d = 0; d < driverNames.GetSize(); ++d)
                if (models[m] == driverNames[d]) {
                    // Leaving the inner loop here counts a model once even if the driver list
                    // names it twice; otherwise the total could miss or falsely reach the number
                    // of models.
                    ++matching;
                    break;
                }
        if (matching != models.GetSize()) continue;
        CString inf = CString(folder) + name;
        // The last three characters are swapped: "oem3.inf" gives "oem3.PNF".
        CString pnf = inf.Left(inf.GetLength() - 3) + "PNF";
        // This clears a read-only mark, which would make DeleteFileA fail.
        SetFileAttributesA(inf, FILE_ATTRIBUTE_ARCHIVE);
        SetFileAttributesA(pnf, FILE_ATTRIBUTE_ARCHIVE);
        if (kind == 6 && (g_osSubKind == 8 || g_osSubKind == 9)) {
            if (HMODULE setup = LoadLibraryA("SETUPAPI.DLL")) {
                using UninstallProc = BOOL(WINAPI*)(PCSTR, DWORD, PVOID);
                // Looked up at run time because older Windows versions lack this export. It takes
                // the bare file name, not a path. If it is missing or fails, the plain deletion
                // below takes over.
                auto call = reinterpret_cast<UninstallProc>(GetProcAddress(setup, "SetupUninstallOEMInfA"));
                BOOL done = call && call(name, SUOI_FORCEDELETE, nullptr);
                FreeLibrary(setup);
                if (done) continue;
            }
        }
        if (kind == 10) continue;
        result = DeleteFileA(inf) ? 1 : 0;
        // The twin may not exist, so its result is not counted.
        DeleteFileA(pnf);
    }
    return result;
}

int CleanupInfFiles() {
    CStringArray names;
    // The list comes from ReadProgramIni, which must have run; with no names no file can match.
    SplitNames(UninstApp()->m_settings.driverList, names);
    char windows[MAX_PATH] = {};
    if (!GetWindowsDirectoryA(windows, MAX_PATH)) return 0;
    CString root = windows;
    CInfCatalog catalog;
    int result = 1, otherResult = 1;
    int found = 0;
    CString other = root + "\\inf\\other\\";
    int count = catalog.ScanInfFolder(other, kMakerProvider);
    // A missing folder (-1) and one without family files (0) are both passed over without an
    // error.
    if (count > 0) {
        found += count;
        result = otherResult = UninstallOemInfs(catalog, names, other, count);
    }
    CString inf = root + "\\inf\\";
    count = catalog.ScanInfFolder(inf, kMakerProvider);
    if (count > 0) {
        found += count;
        result = UninstallOemInfs(catalog, names, inf, count);
        if (result && !otherResult) return result;
    }
    if (found == 0) {
        // Where the system keeps its INF files when the Windows directory holds none.
        ReadMachineString("SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", "SystemRoot", root);
        CString systemInf = root + "\\inf\\";
        count = catalog.ScanInfFolder(systemInf, kMakerProvider);
        if (count > 0) result = UninstallOemInfs(catalog, names, systemInf, count);
    }
    if (IsWin9xKind(GetOsKind())) {
        // Windows 9x keeps its index of driver information in these two files and builds it anew
        // when they are gone.
        for (LPCSTR database : {"%s\\INF\\DrvData.BIN", "%s\\INF\\DrvIDX.BIN"}) {
            CString path;
            path.Format(database, windows);
            // Setting the attributes doubles as the test for existence: for a missing file it
            // fails and the result stays as it was.
            if (SetFileAttributesA(path, FILE_ATTRIBUTE_ARCHIVE)) result = DeleteFileA(path) ? 1 : 0;
        }
    }
    return result;
}
