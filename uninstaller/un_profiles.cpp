// The colour profiles of a removed printer: its associations go before the printer, and once
// no other printer uses a profile, the profile leaves the colour system, its file and its
// colour-registry entries. The colour calls come from MSCMS.DLL at run time; an edition without
// them has nothing to undo there.
#include <icm.h>

#include <functional>
#include <vector>

#include "uninst.h"

namespace {

// Works on a list of bare file names that GetPrinterColorProfiles must fill while the printer
// still exists. The same list then serves the disassociation and, after the printer's deletion,
// UninstallPrinterProfiles, which asks IsProfileUnusedByOthers about each name, has
// DeleteIcmAssociationValues clear the registry and then removes the file. The number from
// GetOsKind decides where names are read and how the registry is cleaned: by a value named after
// the file, or by a search through numbered values below one maker's key. A missing library, key
// or value mostly counts as nothing to do, so a result of 1 does not prove that something was
// removed.
constexpr LPCSTR kPrintersKey = "System\\CurrentControlSet\\Control\\Print\\Printers";
constexpr LPCSTR kServersKey =
    "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Print\\Providers\\LanMan Print Services\\Servers";
// Lies below a printer's own key; its "Files" value lists the profile names.
constexpr LPCSTR kIcmSubkey = "CopyFiles\\ICM";
constexpr LPCSTR kMakerTag = "Kavro Inc.";

// Two key paths below HKEY_LOCAL_MACHINE. Callers go through both, as a profile's name does not
// tell which of them holds it.
struct ColourKeys {
    LPCSTR monitors;
    LPCSTR printers;
};

ColourKeys ColourRegistry(int kind) {
    if (kind == 6 || kind == 10)
        return {"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ICM\\mntr",
                "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ICM\\prtr"};
    return {"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\ICM\\mntr",
            "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\ICM\\prtr"};
}

CString SystemFolder() {
    char system[MAX_PATH] = {};
    GetSystemDirectoryA(system, MAX_PATH);
    return system;
}

// The colour folder as the colour system names it; the spooler's "COLOR" folder when the
// edition has no colour calls. Windows 98 keeps its profiles in the system folder's COLOR,
// which the spooler's folder name would miss.
CString ColourFolder(HMODULE mscms) {
    typedef BOOL(WINAPI * GetColorDirectoryFn)(PCSTR, PSTR, PDWORD);
    // Stays null without the library or the function, and the fixed folder below is used.
    auto get = mscms ? reinterpret_cast<GetColorDirectoryFn>(GetProcAddress(mscms, "GetColorDirectoryA")) : nullptr;
    char folder[MAX_PATH] = {};
    DWORD size = sizeof folder;
    if (get && get(nullptr, folder, &size) && folder[0]) return folder;
    return SystemFolder() + "\\Spool\\Drivers\\COLOR";
}

// A key opened directly, else one name at a time (some registries refuse a long path).
HKEY OpenKeyPath(HKEY root, const CString& path, REGSAM access) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(root, path, 0, access, &key) == ERROR_SUCCESS) return key;
    HKEY at = root;
    int start = 0;
    while (start < path.GetLength()) {
        int end = path.Find('\\', start);
        if (end < 0) end = path.GetLength();
        HKEY next = nullptr;
        LONG opened = RegOpenKeyExA(at, path.Mid(start, end - start), 0, access, &next);
        // The parent is closed before the result is looked at, so a failed step leaves no key
        // open. The caller's root is not closed here.
        if (at != root) RegCloseKey(at);
        if (opened != ERROR_SUCCESS) return nullptr;
        at = next;
        start = end + 1;
    }
    // The caller owns the returned key and must close it.
    return at == root ? nullptr : at;
}

// The names of a REG_MULTI_SZ block, read only within its size.
void AddPlainNames(const std::vector<char>& data, DWORD size, ProfileList& out) {
    // For "A.icm", null, "B.icm", null, null the size is 13: names start at 0 and 6, and the null
    // at 12 ends the loop. A last name without its null is cut at the end of the block.
    LPCSTR at = data.data();
    LPCSTR end = data.data() + size;
    while (at < end && *at) {
        size_t length = strnlen(at, static_cast<size_t>(end - at));
        CString name(at, static_cast<int>(length));
        // The names are later joined to a folder and deleted, so one that carries a path is left
        // out here.
        if (IsPlainProfileName(name)) out.Add(name);
        at += length + 1;
    }
}

int ProfilesFromDevice(LPCSTR printer, ProfileList& out) {
    ENUMTYPEA record{};
    record.dwSize = sizeof record;
    record.dwVersion = ENUM_TYPE_VERSION;
    record.dwFields = ET_DEVICENAME;
    record.pDeviceName = printer;
    DWORD size = 0, count = 0;
    // This call fails for want of a buffer, as expected; what matters is the size and count it
    // leaves.
    EnumColorProfilesA(nullptr, &record, nullptr, &size, &count);
    if (count == 0 || size == 0) return 0;
    std::vector<char> buffer;
    try {
        buffer.assign(size + 1, '\0');
    } catch (const std::bad_alloc&) {
        return 0;
    }
    DWORD got = size;
    if (!EnumColorProfilesA(nullptr, &record, reinterpret_cast<PBYTE>(buffer.data()), &got, &count)) return 0;
    AddPlainNames(buffer, size, out);
    return 1;
}

// Returns 1 once the "Files" value has been read, even if no name in it was usable, and 0 without
// the key or the value.
int ProfilesFromRegistry(LPCSTR printer, ProfileList& out) {
    CString converted = printer;
    // A registry key name cannot hold a backslash, so the connection \\SRV\Laser is looked up as
    // ,,SRV,Laser.
    converted.Replace('\\', ',');
    HKEY key = OpenKeyPath(HKEY_LOCAL_MACHINE, CString(kPrintersKey) + "\\" + converted + "\\" + kIcmSubkey, KEY_READ);
    CString name = printer;
    if (!key && converted.Find(',') >= 0 && name.Left(2) == "\\\\") {
        // If that key is missing, \\SRV\Laser is split into the server SRV, between position 2 and
        // the next backslash, and the share Laser, after the last one. They lead to the key
        // Servers\SRV\Printers\Laser\CopyFiles\ICM.
        int slash = name.Find('\\', 2);
        CString server = slash < 0 ? name.Mid(2) : name.Mid(2, slash - 2);
        CString share = name.Mid(name.ReverseFind('\\') + 1);
        key = OpenKeyPath(HKEY_LOCAL_MACHINE,
                          CString(kServersKey) + "\\" + server + "\\Printers\\" + share + "\\" + kIcmSubkey, KEY_READ);
    }
    if (!key) return 0;
    DWORD size = 0, type = 0;
    int result = 0;
    if (RegQueryValueExA(key, "Files", nullptr, &type, nullptr, &size) == ERROR_SUCCESS) {
        // The two spare nulls end the list even if the stored value lacks its own.
        std::vector<char> data(size + 2, '\0');
        DWORD got = size;
        if (RegQueryValueExA(key, "Files", nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &got) ==
            ERROR_SUCCESS) {
            AddPlainNames(data, got < size ? got : size, out);
            result = 1;
        }
    }
    RegCloseKey(key);
    return result;
}

// Two digits with a leading zero: 7 gives profile07. The numbers in use run from 0 to 99.
CString ProfileValueName(int number) {
    CString name;
    name.Format("%s%02d", "profile", number);
    return name;
}

// Returns 0 for a missing value, one that is not REG_SZ and one over 260 bytes; callers take that
// as the end of the numbered list. The 261st byte stays null, so a text stored without its end is
// still terminated.
int ReadProfileValue(HKEY key, int number, CString& text) {
    char value[261] = {};
    DWORD size = 260, type = 0;
    if (RegQueryValueExA(key, ProfileValueName(number), nullptr, &type, reinterpret_cast<BYTE*>(value), &size) !=
            ERROR_SUCCESS ||
        type != REG_SZ)
        return 0;
    text = value;
    return 1;
}

// Tells whether a value name begins with "profile" in either case. Other values, such as a maker's
// tag, do not count.
int HasProfileValues(HKEY key) {
    char name[MAX_PATH];
    for (DWORD i = 0;; ++i) {
        DWORD length = sizeof name;
        if (RegEnumValueA(key, i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) return 0;
        if (CString(name).Left(7).CompareNoCase("profile") == 0) return 1;
    }
}

// A key with neither subkeys nor profile values: nothing of another profile is lost with it.
bool IsKeyUnused(HKEY parent, LPCSTR name) {
    HKEY key = nullptr;
    // A key that cannot be opened or queried counts as used, so it is kept.
    if (RegOpenKeyExA(parent, name, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    DWORD subkeys = 1;
    bool unused = RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, nullptr, nullptr,
                                   nullptr, nullptr, nullptr) == ERROR_SUCCESS &&
                  subkeys == 0 && !HasProfileValues(key);
    RegCloseKey(key);
    return unused;
}

// Adds to the list without clearing it. Key names have at most 255 characters, so the buffer holds
// each of them.
void SubkeyNames(HKEY key, CStringArray& names) {
    char name[MAX_PATH];
    for (DWORD i = 0;; ++i) {
        DWORD length = sizeof name;
        if (RegEnumKeyExA(key, i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        names.Add(name);
    }
}

// The keys below `path` at `depth` levels down, level by level in index order, until `visit`
// says the search is over. `path` lists the names from the colour registry key down.
bool WalkLevels(HKEY root, const CStringArray& path, int depth, const std::function<bool(const CStringArray&)>& visit) {
    CString joined;
    for (INT_PTR i = 0; i < path.GetSize(); ++i) joined += (i ? "\\" : "") + path[i];
    HKEY key = nullptr;
    if (RegOpenKeyExA(root, joined, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    CStringArray names;
    SubkeyNames(key, names);
    // The names are copied and the key is closed before going down, so no handle stays open
    // through the recursion.
    RegCloseKey(key);
    for (INT_PTR i = 0; i < names.GetSize(); ++i) {
        CStringArray below;
        below.Append(path);
        below.Add(names[i]);
        // From M\C with depth 3 the calls pass M\C\a with 2 and M\C\a\b with 1, and there
        // M\C\a\b\c goes to visit. The keys in between are not offered to it.
        if (depth <= 1 ? visit(below) : WalkLevels(root, below, depth - 1, visit)) return true;
    }
    return false;
}

}  // namespace

// Accepts a bare file name: "a.icm" passes, while null, an empty text, "..", "x\a.icm" and
// "C:a.icm" do not. Joined to a folder, an accepted name stays directly inside it.
int IsPlainProfileName(LPCSTR name) {
    CString text = name ? name : "";
    return !text.IsEmpty() && text != "." && text != ".." && text.FindOneOf("\\/:") < 0;
}

// The list is cleared first, so after a failure it holds nothing of an earlier printer. A result
// of 1 means the source was read; the list may still be empty.
int GetPrinterColorProfiles(LPCSTR printer, ProfileList& out) {
    out.RemoveAll();
    if (!printer || !*printer) return 0;
    return GetOsKind() == 10 ? ProfilesFromDevice(printer, out) : ProfilesFromRegistry(printer, out);
}

// Returns 1 whatever happens: results of the single calls are ignored, so one failure does not
// keep the remaining profiles attached.
int DisassociatePrinterProfiles(LPCSTR printer, const ProfileList& list) {
    HMODULE mscms = LoadLibraryA("MSCMS.DLL");
    if (!mscms) return 1;
    typedef BOOL(WINAPI * DisassociateFn)(PCSTR, PCSTR, PCSTR);
    auto disassociate =
        reinterpret_cast<DisassociateFn>(GetProcAddress(mscms, "DisassociateColorProfileFromDeviceA"));
    for (INT_PTR i = 0; disassociate && i < list.GetSize(); ++i) disassociate(nullptr, list[i], printer);
    FreeLibrary(mscms);
    return 1;
}

// The wide-character counterpart, for associations that hold for the whole system. It returns 0
// for a null printer, and 1 if the library or the function is missing.
int WcsDisassociatePrinterProfiles(LPCSTR printer, const ProfileList& list) {
    if (!printer) return 0;
    HMODULE mscms = LoadLibraryA("MSCMS.DLL");
    if (!mscms) return 1;
    typedef BOOL(WINAPI * WcsDisassociateFn)(WCS_PROFILE_MANAGEMENT_SCOPE, PCWSTR, PCWSTR);
    auto disassociate =
        reinterpret_cast<WcsDisassociateFn>(GetProcAddress(mscms, "WcsDisassociateColorProfileFromDevice"));
    int result = 1;
    if (disassociate) {
        WCHAR device[520] = {};
        MultiByteToWideChar(CP_ACP, 0, printer, -1, device, 520);
        // A name too long for the buffer would be left without an end, so the last place is set to
        // null by hand.
        device[519] = 0;
        for (INT_PTR i = 0; i < list.GetSize(); ++i) {
            WCHAR profile[520] = {};
            MultiByteToWideChar(CP_ACP, 0, list[i], -1, profile, 520);
            profile[519] = 0;
            result = disassociate(WCS_PROFILE_MANAGEMENT_SCOPE_SYSTEM_WIDE, profile, device) ? 1 : 0;
        }
    }
    FreeLibrary(mscms);
    return result;
}

// Returns 1 if no other printer or connection lists the profile. When the printers cannot be
// enumerated the answer is 0, so the profile stays.
int IsProfileUnusedByOthers(LPCSTR printer, LPCSTR profile) {
    DWORD needed = 0, count = 0;
    const DWORD flags = PRINTER_ENUM_LOCAL | PRINTER_ENUM_CONNECTIONS;
    if (!EnumPrintersA(flags, nullptr, 4, nullptr, 0, &needed, &count) && GetLastError() != ERROR_INSUFFICIENT_BUFFER)
        return 0;
    std::vector<BYTE> block;
    try {
        // The 256 spare bytes leave room if the list grows a little between the two calls.
        block.assign(needed + 256, 0);
    } catch (const std::bad_alloc&) {
        return 0;  // nothing shows the profile unused
    }
    if (!EnumPrintersA(flags, nullptr, 4, block.data(), static_cast<DWORD>(block.size()), &needed, &count)) return 0;
    auto* printers = reinterpret_cast<const PRINTER_INFO_4A*>(block.data());
    for (DWORD i = 0; i < count; ++i) {
        // The printer being removed may still be listed and must not count as a user of its own
        // profile. With a null printer, none is left out.
        if (!printers[i].pPrinterName || (printer && lstrcmpiA(printers[i].pPrinterName, printer) == 0)) continue;
        ProfileList others;
        GetPrinterColorProfiles(printers[i].pPrinterName, others);
        for (INT_PTR p = 0; p < others.GetSize(); ++p)
            if (others[p].CompareNoCase(profile) == 0) return 0;
    }
    return 1;
}

int UninstallPrinterProfiles(LPCSTR printer, const ProfileList& list) {
    HMODULE mscms = LoadLibraryA("MSCMS.DLL");
    if (!mscms) return 1;
    typedef BOOL(WINAPI * UninstallFn)(PCSTR, PCSTR, BOOL);
    auto uninstall = reinterpret_cast<UninstallFn>(GetProcAddress(mscms, "UninstallColorProfileA"));
    // Without this function nothing is removed, neither files nor registry values.
    if (uninstall) {
        const CString colour = ColourFolder(mscms);
        const CString driverFolder = SystemFolder() + "\\Spool\\Drivers\\W32X86";
        for (INT_PTR i = 0; i < list.GetSize(); ++i) {
            // A profile shared with another printer keeps its file and its registry entries.
            if (!IsPlainProfileName(list[i]) || !IsProfileUnusedByOthers(printer, list[i])) continue;
            CString path = colour + "\\" + list[i];
            DeleteIcmAssociationValues(path);
            // TRUE asks the colour system to delete the file as well. If it refuses, the file is
            // deleted directly, along with a copy of that name in the driver folder.
            if (!uninstall(nullptr, path, TRUE)) {
                DeleteFileLeniently(path);
                DeleteFileLeniently(driverFolder + "\\" + list[i]);
            }
        }
    }
    // The function pointers are valid until this call, so it comes after the last use.
    FreeLibrary(mscms);
    return 1;
}

int DeleteIcmAssociationValues(LPCSTR path) {
    if (!path || !*path) return 0;
    const int kind = GetOsKind();
    const ColourKeys keys = ColourRegistry(kind);
    // These kinds name the value after the profile's file. The others go through the tagged search
    // below, which tries both keys as well.
    if (kind == 3 || kind == 6 || kind == 10) {
        CString name = FileNamePart(path);
        for (LPCSTR keyPath : {keys.monitors, keys.printers}) {
            HKEY key = nullptr;
            if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, keyPath, 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) continue;
            RegDeleteValueA(key, name);
            RegCloseKey(key);
        }
        return 1;
    }
    RemoveTaggedIcmProfiles(keys.monitors, path);
    RemoveTaggedIcmProfiles(keys.printers, path);
    return 1;
}

// Finds the maker's key, removes the profile from the first key below it that lists it, and then
// deletes keys this left unused. Returns 0 if keyPath cannot be opened, otherwise 1, even when no
// profile was found.
int RemoveTaggedIcmProfiles(LPCSTR keyPath, LPCSTR profile) {
    HKEY root = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, keyPath, 0, KEY_ALL_ACCESS, &root) != ERROR_SUCCESS) return 0;
    // The maker's own key: the first whose tag is the maker's.
    CString tagged;
    char name[33];
    for (DWORD i = 0; tagged.IsEmpty(); ++i) {
        DWORD length = sizeof name;
        if (RegEnumKeyExA(root, i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        HKEY maker = nullptr;
        if (RegOpenKeyExA(root, name, 0, KEY_READ, &maker) != ERROR_SUCCESS) continue;
        char tag[33] = {};
        // One byte less than the buffer, so the tag ends in a null. A longer tag fails the query
        // and does not match.
        DWORD size = 32;
        if (RegQueryValueExA(maker, "ManufacturerTag", nullptr, nullptr, reinterpret_cast<BYTE*>(tag), &size) ==
                ERROR_SUCCESS &&
            lstrcmpiA(tag, kMakerTag) == 0)
            tagged = name;
        RegCloseKey(maker);
    }
    if (tagged.IsEmpty()) {
        RegCloseKey(root);
        return 1;
    }
    // The key that held the profile, as names from the colour registry key down.
    CStringArray holder;
    // Takes the result of RemoveProfileValue: 0 for not found here, 1 for removed with others
    // left, 2 for removed as the last one.
    int removed = 0;
    // Returning true ends the search in WalkLevels. The path is copied to holder, because the
    // climb below starts from it.
    auto tryKey = [&](const CStringArray& path) {
        CString joined;
        for (INT_PTR i = 0; i < path.GetSize(); ++i) joined += (i ? "\\" : "") + path[i];
        HKEY key = nullptr;
        if (RegOpenKeyExA(root, joined, 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) return false;
        removed = RemoveProfileValue(key, profile);
        RegCloseKey(key);
        if (!removed) return false;
        holder.RemoveAll();
        holder.Append(path);
        return true;
    };
    CStringArray top;
    top.Add(tagged);
    CStringArray children;
    if (HKEY maker = nullptr; RegOpenKeyExA(root, tagged, 0, KEY_READ, &maker) == ERROR_SUCCESS) {
        SubkeyNames(maker, children);
        RegCloseKey(maker);
    }
    for (INT_PTR i = 0; i < children.GetSize() && !removed; ++i) {
        CStringArray child;
        child.Append(top);
        child.Add(children[i]);
        // Values are looked for in the child itself and then in keys exactly three levels below
        // it, for a maker M in M\C and in M\C\a\b\c.
        if (!tryKey(child)) WalkLevels(root, child, 3, tryKey);
    }
    // With other profiles left in the key, the result is 1 and no key is deleted.
    if (removed == 2) {
        // Up from the key that held the values to the maker's key, while each is left unused.
        while (holder.GetSize() > 0) {
            // From M\C\a\b\c the parent is M\C\a\b and c is tested. Once holder is down to M, the
            // parent path is empty and root itself is the parent.
            CString parentPath;
            for (INT_PTR i = 0; i + 1 < holder.GetSize(); ++i) parentPath += (i ? "\\" : "") + holder[i];
            HKEY parent = nullptr;
            if (parentPath.IsEmpty())
                parent = root;
            else if (RegOpenKeyExA(root, parentPath, 0, KEY_ALL_ACCESS, &parent) != ERROR_SUCCESS)
                break;
            CString last = holder[holder.GetSize() - 1];
            // The test comes first because RegDeleteKey on Windows 9x would take subkeys along.
            bool deleted = IsKeyUnused(parent, last) && RegDeleteKeyA(parent, last) == ERROR_SUCCESS;
            if (parent != root) RegCloseKey(parent);
            // A key that stays is a subkey of its parent, so the keys above it are in use too.
            if (!deleted) break;
            holder.RemoveAt(holder.GetSize() - 1);
        }
    }
    RegCloseKey(root);
    return 1;
}

// Returns 0 if the profile is not listed or its value cannot be deleted, 1 if other profile values
// remain and 2 if none does. Folders and case are ignored in the comparison.
int RemoveProfileValue(HKEY key, LPCSTR profile) {
    const CString wanted = FileNamePart(profile);
    int found = -1;
    for (int i = 0; i <= 99 && found < 0; ++i) {
        CString text;
        // The numbers run without gaps from profile00, so the first one that cannot be read ends
        // the search.
        if (!ReadProfileValue(key, i, text)) return 0;
        if (FileNamePart(text).CompareNoCase(wanted) == 0) found = i;
    }
    if (found < 0) return 0;
    if (RegDeleteValueA(key, ProfileValueName(found)) != ERROR_SUCCESS) return 0;
    // Later values move down by one, as a gap would hide them from the next search. With a, b and
    // c in 00 to 02, removing b deletes 01, writes c to 01 and deletes 02.
    for (int next = found + 1; next <= 99; ++next) {
        CString text;
        if (!ReadProfileValue(key, next, text)) break;
        RegSetValueExA(key, ProfileValueName(next - 1), 0, REG_SZ, reinterpret_cast<const BYTE*>((LPCSTR)text),
                       static_cast<DWORD>(text.GetLength() + 1));
        RegDeleteValueA(key, ProfileValueName(next));
    }
    return HasProfileValues(key) ? 1 : 2;
}
