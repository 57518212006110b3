// The checks every name, folder and key from the program INI, the registry and the family
// configuration file passes before a removal deletes anything with it. A damaged or tampered
// value must not reach beyond the family's own items: a name is one plain name, a folder is
// never a drive root, a Windows folder, the Program Files or the maker's folder or a parent of
// one, a key lies below the maker's key and is none of the maker's other products' keys. What
// a check refuses stays, and the run says so: a log line in silent runs and exit code 1.
#include <cctype>
#include <cstring>

#include "uninst.h"

namespace {

constexpr LPCSTR kMakerFolderName = "Kavro";
constexpr LPCSTR kMakerKeyPath = "SOFTWARE\\Kavro";
// The keys of the maker's other products beside the family's.
constexpr LPCSTR kOtherProductKeys[] = {"QBX", "MERV", "Trevok", "Fyndle", "PrnUninst", "ZOLT Print Monitor"};

CString TrimmedFolder(CString path) {
    while (path.GetLength() > 3 && path[path.GetLength() - 1] == '\\') path.Delete(path.GetLength() - 1);
    return path;
}

// 1 when `inner` is `outer` or lies below it (both canonical).
bool IsSameOrBelow(const CString& inner, const CString& outer) {
    if (outer.IsEmpty() || inner.GetLength() < outer.GetLength()) return false;
    if (inner.Left(outer.GetLength()).CompareNoCase(outer) != 0) return false;
    if (inner.GetLength() == outer.GetLength()) return true;
    return outer[outer.GetLength() - 1] == '\\' || inner[outer.GetLength()] == '\\';
}

// The folders no value may name for emptying, canonical.
void ProtectedFolders(CStringArray& out) {
    char path[MAX_PATH] = {};
    if (GetWindowsDirectoryA(path, MAX_PATH)) out.Add(CanonicalFolder(path));
    if (GetSystemDirectoryA(path, MAX_PATH)) out.Add(CanonicalFolder(path));
    // The Program Files folder the system names, and its usual place where it names another.
    CString programFiles[2] = {CanonicalFolder("C:\\Program Files"), CString()};
    char named[MAX_PATH] = {};
    DWORD size = MAX_PATH;
    if (GetProgramFilesDir(named, &size)) programFiles[1] = CanonicalFolder(named);
    for (const CString& folder : programFiles) {
        if (folder.IsEmpty()) continue;
        out.Add(folder);
        out.Add(folder + "\\" + kMakerFolderName);
    }
    for (INT_PTR i = out.GetSize(); i-- > 0;)
        if (out[i].IsEmpty()) out.RemoveAt(i);
}

}  // namespace

int IsPlainName(LPCSTR name) {
    return name && *name && !std::strpbrk(name, "\\/:") && std::strstr(name, "..") == nullptr;
}

CString CanonicalFolder(LPCSTR path) {
    if (!path || !std::isalpha(static_cast<unsigned char>(path[0])) || path[1] != ':' || path[2] != '\\')
        return CString();
    if (std::strchr(path, '/')) return CString();
    CString folder = TrimmedFolder(path);
    if (folder.GetLength() == 3) return folder;
    // Every part after the drive is one name: no empty part, no "." or "..".
    CString rest = folder.Mid(3);
    for (int at = 0; at <= rest.GetLength();) {
        int slash = rest.Find('\\', at);
        CString part = slash < 0 ? rest.Mid(at) : rest.Mid(at, slash - at);
        CString bare = part;
        bare.Trim(" .");
        if (part.IsEmpty() || bare.IsEmpty() || part.Find(':') >= 0) return CString();
        if (slash < 0) break;
        at = slash + 1;
    }
    return folder;
}

int IsProtectedFolder(LPCSTR path) {
    CString folder = CanonicalFolder(path);
    if (folder.IsEmpty() || folder.GetLength() <= 3) return 1;
    CStringArray guarded;
    ProtectedFolders(guarded);
    for (INT_PTR i = 0; i < guarded.GetSize(); ++i)
        if (IsSameOrBelow(guarded[i], folder)) return 1;
    return 0;
}

int IsRemovableFolder(LPCSTR path) {
    return !CanonicalFolder(path).IsEmpty() && !IsProtectedFolder(path);
}

int IsInsideFolder(LPCSTR path, LPCSTR folder) {
    CString inner = CanonicalFolder(path), outer = CanonicalFolder(folder);
    return !inner.IsEmpty() && !outer.IsEmpty() && inner.CompareNoCase(outer) != 0 && IsSameOrBelow(inner, outer);
}

int IsFamilyKeyPath(LPCSTR path) {
    CString key = path ? path : "";
    while (!key.IsEmpty() && key[key.GetLength() - 1] == '\\') key.Delete(key.GetLength() - 1);
    if (key.IsEmpty() || key[0] == '\\' || key.Find("\\\\") >= 0) return 0;
    CString maker = kMakerKeyPath;
    if (key.GetLength() <= maker.GetLength() + 1 || key.Left(maker.GetLength() + 1).CompareNoCase(maker + "\\") != 0)
        return 0;
    CString below = key.Mid(maker.GetLength() + 1);
    int slash = below.Find('\\');
    CString first = slash < 0 ? below : below.Left(slash);
    CString bare = first;
    bare.Trim();
    if (bare.IsEmpty()) return 0;
    for (LPCSTR product : kOtherProductKeys)
        if (first.CompareNoCase(product) == 0) return 0;
    return 1;
}

BOOL ReadRegistryText(HKEY key, LPCSTR name, CString& out, DWORD maxChars, BOOL allowEmpty) {
    out.Empty();
    DWORD type = 0, size = 0;
    if (RegQueryValueExA(key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) return FALSE;
    // Text of the expected kind only; a value longer than the caller's buffer is no value.
    if (type != REG_SZ || size == 0 || size > maxChars + 1) return FALSE;
    CString text;
    LPSTR buffer = text.GetBuffer(static_cast<int>(size) + 1);
    DWORD got = size;
    LONG read = RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &got);
    buffer[read == ERROR_SUCCESS && got <= size ? got : 0] = '\0';
    text.ReleaseBuffer();
    if (read != ERROR_SUCCESS || type != REG_SZ || (text.IsEmpty() && !allowEmpty)) return FALSE;
    out = text;
    return TRUE;
}

BOOL ReadMachineText(LPCSTR keyPath, LPCSTR name, CString& out, DWORD maxChars, BOOL allowEmpty) {
    out.Empty();
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, keyPath, 0, KEY_READ, &key) != ERROR_SUCCESS) return FALSE;
    BOOL read = ReadRegistryText(key, name, out, maxChars, allowEmpty);
    RegCloseKey(key);
    return read;
}

void ReportNotRemoved(LPCSTR what, LPCSTR value, LPCSTR reason) {
    CUninstallerApp* app = UninstApp();
    app->m_exitCode = 1;
    CString line;
    line.Format("Not removed: %s \"%s\": %s", what, value ? value : "", reason);
    for (INT_PTR i = 0; i < app->m_notRemoved.GetSize(); ++i)
        if (app->m_notRemoved[i] == line) return;
    app->m_notRemoved.Add(line);
    app->WriteLogLine(line);
}

void ReportKept(LPCSTR what, LPCSTR value, LPCSTR reason) {
    CString line;
    line.Format("Kept: %s \"%s\": %s", what, value ? value : "", reason);
    UninstApp()->WriteLogLine(line);
}
