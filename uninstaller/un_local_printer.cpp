// Removal of one printer of this computer, with the printer queries, default-printer, share
// and plug-and-play key routines that the other removals and the Delete button share.
#include <vector>

#include "uninst.h"

namespace {

// These routines query and change one printer through the spooler and the registry, and
// Tool_DeleteLocalPrinter strings them together. It first collects what can be read only while the
// printer exists: default state, share, driver record and identifier. Then it ends the share,
// deletes the printer, and clears registry keys, driver and registration as far as nothing else
// uses them. The key routines work on templates in the shared settings, so they must run between
// ApplyModelKey and ResetRegistryKeyTemplates. Handles are closed by the routine that opened them,
// except that OpenWithAccess passes its handle to the caller.
constexpr DWORD kQueryAccess = 0x20008;  // read control and printer use
constexpr LPCSTR kPrintersKey = "System\\CurrentControlSet\\Control\\Print\\Printers";
constexpr LPCSTR kNtDevicesKey = "Software\\Microsoft\\Windows NT\\CurrentVersion\\Devices";

// A printer record of the level; empty when it cannot be read.
std::vector<BYTE> ReadPrinter(HANDLE printer, DWORD level) {
    DWORD need = 0;
    // The sizing call has to fail with "insufficient buffer"; any other outcome, even success,
    // leaves no size to work with and gives an empty record.
    if (GetPrinterA(printer, level, nullptr, 0, &need) || GetLastError() != ERROR_INSUFFICIENT_BUFFER || !need)
        return {};
    std::vector<BYTE> record(need, 0);
    if (!GetPrinterA(printer, level, record.data(), need, &need)) return {};
    return record;
}

// Returns null on failure; otherwise the caller must close the handle with ClosePrinter.
HANDLE OpenWithAccess(LPCSTR printer, DWORD access) {
    PRINTER_DEFAULTSA defaults{nullptr, nullptr, access};
    HANDLE handle = nullptr;
    if (!OpenPrinterA(const_cast<LPSTR>(printer), &handle, &defaults)) return nullptr;
    return handle;
}

bool IsUnc(LPCSTR text) {
    // The order of the tests lets null, empty and one-character texts end the check before a byte
    // behind the terminator is read.
    return text && text[0] == '\\' && text[1] == '\\';
}

// The text from the third character up to the next "\".
CString ServerPart(LPCSTR unc) {
    // "\\srv\Lab" becomes "srv\Lab" and then "srv"; a text without a further backslash is kept
    // whole. The caller has to make sure that it begins with two backslashes, since they are cut
    // unseen.
    CString text = CString(unc).Mid(2);
    int slash = text.Find('\\');
    return slash < 0 ? text : text.Left(slash);
}

bool EndsWithFax(const CString& driver) {
    return driver.GetLength() >= 5 && driver.Right(5).CompareNoCase("(FAX)") == 0;
}

}  // namespace

// Shares the printer again under its old name, after its share went and its delete failed.
void ShareAgain(HANDLE printer, const CString& share) {
    std::vector<BYTE> record = ReadPrinter(printer, 2);
    if (record.empty()) return;
    auto* info = reinterpret_cast<PRINTER_INFO_2A*>(record.data());
    CString name = share;
    // The record now points into name's buffer, so name must live, unchanged, until SetPrinterA
    // has returned.
    info->pShareName = name.GetBuffer(name.GetLength());
    info->Attributes |= PRINTER_ATTRIBUTE_SHARED;
    SetPrinterA(printer, 2, record.data(), 0);
    name.ReleaseBuffer();
}


// Answers one question by number: 1 for waiting jobs on a printer without server or network port,
// 2 for a network port, 3 for the share name, 4 for the server name. The out text is written only
// for 3 and 4 and may be null. A printer that cannot be opened or read also gives 0, so 0 does not
// prove the opposite.
int GetPrinterFact(LPCSTR printer, int kind, CString* out) {
    HANDLE handle = OpenWithAccess(printer, kQueryAccess);
    if (!handle) return 0;
    std::vector<BYTE> record = ReadPrinter(handle, 2);
    ClosePrinter(handle);
    if (record.empty()) return 0;
    const auto* p = reinterpret_cast<const PRINTER_INFO_2A*>(record.data());
    bool uncName = IsUnc(p->pPrinterName), uncPort = IsUnc(p->pPortName);
    bool server = p->pServerName && *p->pServerName;
    switch (kind) {
        case 1:
            return !server && !uncPort && p->cJobs != 0;
        case 2:
            return uncPort;
        case 3:
            // A share name alone is not enough, because the name can remain in the record while
            // the shared attribute is off.
            if (p->pShareName && *p->pShareName && (p->Attributes & PRINTER_ATTRIBUTE_SHARED) && !uncName) {
                if (out) *out = p->pShareName;
                return 1;
            }
            return 0;
        case 4:
            if (uncName) {
                // Mid(2) takes the leading backslashes off the server's name, so "\\srv" gives
                // "srv", the same form ServerPart returns.
                if (out) *out = server ? CString(p->pServerName).Mid(2) : ServerPart(p->pPrinterName);
                return 1;
            }
            if (uncPort) {
                if (out) *out = ServerPart(p->pPortName);
                return 1;
            }
            return 0;
        default:
            return 0;
    }
}

int IsDefaultPrinter(LPCSTR printer) {
    int kind = GetOsKind();
    if (kind == 5 || kind == 6) {
        char device[1072] = {};
        if (!GetProfileStringA("windows", "device", "", device, sizeof device)) return 0;
        CString name = device;
        int comma = name.Find(',');
        if (comma >= 0) name = name.Left(comma);
        return name.CompareNoCase(printer) == 0;
    }
    HANDLE handle = OpenWithAccess(printer, kQueryAccess);
    if (!handle) return 0;
    std::vector<BYTE> record = ReadPrinter(handle, 5);
    ClosePrinter(handle);
    if (record.empty()) return 0;
    return (reinterpret_cast<const PRINTER_INFO_5A*>(record.data())->Attributes & PRINTER_ATTRIBUTE_DEFAULT) != 0;
}

// Picks the last listed device as the new default. On NT the result is a full "name,driver,port"
// text, on the other systems just the printer name, which is the form SetDefaultPrinterState
// expects on the same system. Call it after the deletion, or the printer being removed could be
// picked.
int GetNextDefaultDevice(CString& out) {
    if (IsNTKind(GetOsKind())) {
        HKEY key = nullptr;
        if (RegOpenKeyExA(HKEY_CURRENT_USER, kNtDevicesKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return 0;
        CString last;
        for (DWORD i = 0;; ++i) {
            char name[520];
            DWORD length = sizeof name;
            if (RegEnumValueA(key, i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
            last = name;
        }
        if (last.IsEmpty()) {
            RegCloseKey(key);
            return 0;
        }
        char text[552] = {};
        // One byte is held back in the zeroed buffer, so the text ends properly even if the stored
        // value lacks a terminator.
        DWORD size = sizeof text - 1;
        RegQueryValueExA(key, last, nullptr, nullptr, reinterpret_cast<BYTE*>(text), &size);
        RegCloseKey(key);
        out = last + "," + text;
        return 1;
    }
    std::vector<char> names(512);
    DWORD length = 0;
    for (;;) {
        length = GetProfileStringA("Devices", nullptr, "", names.data(), static_cast<DWORD>(names.size()));
        // With a null key name a truncated result has a length of size - 2. For 512 that is 510,
        // and 510 + 2 is not below 512, so the buffer grows by 256 and the list is read again.
        if (length + 2 < names.size()) break;
        names.resize(names.size() + 256);
    }
    if (!length) return 0;
    LPCSTR last = names.data();
    // The names follow one another, each with its own terminator, and an empty name ends the list;
    // the loop steps over length + 1 bytes at a time.
    for (LPCSTR at = names.data(); *at; at += lstrlenA(at) + 1) last = at;
    out = last;
    return 1;
}

// On NT the 0 says nothing about whether the entry was written, so it must not be read as failure.
// On the other systems the result is 1 or the outcome of SetPrinterA.
int SetDefaultPrinterState(LPCSTR device) {
    if (IsNTKind(GetOsKind())) {
        WriteProfileStringA("windows", "device", device);
        DWORD_PTR ignored = 0;
        // The broadcast tells running programs about the new default. The timeout of 1000
        // milliseconds per window keeps a hung program from blocking the removal.
        SendMessageTimeoutA(HWND_BROADCAST, WM_WININICHANGE, 0, 0, SMTO_NORMAL, 1000, &ignored);
        return 0;
    }
    HANDLE handle = OpenWithAccess(device, PRINTER_ALL_ACCESS);
    if (!handle) return 0;
    int result = 0;
    std::vector<BYTE> record = ReadPrinter(handle, 5);
    if (!record.empty()) {
        auto* info = reinterpret_cast<PRINTER_INFO_5A*>(record.data());
        if (info->Attributes & PRINTER_ATTRIBUTE_DEFAULT) {
            result = 1;
        } else {
            // The bit is added to the record just read, so the printer's other level 5 settings
            // are written back as they were.
            info->Attributes |= PRINTER_ATTRIBUTE_DEFAULT;
            result = SetPrinterA(handle, 5, record.data(), 0);
        }
    }
    ClosePrinter(handle);
    return result;
}

DWORD GetPrinterShareInfo9x(HANDLE printer, CString& share) {
    share.Empty();
    std::vector<BYTE> record = ReadPrinter(printer, 2);
    if (record.empty()) return 0;
    const auto* p = reinterpret_cast<const PRINTER_INFO_2A*>(record.data());
    if (p->pShareName) share = p->pShareName;
    return p->Attributes;
}

// A local printer's key bears its name. For a connection the backslashes become commas: in
// "\\srv\Lab" the last backslash is at 5, Mid(2, 3) gives "srv", and the key is ",,srv,Lab" below
// the printers key.
CString PrinterShareKeyNT(LPCSTR printer) {
    CString name = printer;
    int last = name.ReverseFind('\\');
    if (last < 0) return CString(kPrintersKey) + "\\" + name;
    CString server = last > 2 ? name.Mid(2, last - 2) : CString();
    return CString(kPrintersKey) + "\\,," + server + "," + name.Mid(last + 1);
}

// Returns the attributes, or -1 when the key cannot be opened. A missing "Attributes" value gives
// 0, which EndPrinterShare treats as not shared, so callers must keep the two apart.
DWORD GetPrinterShareInfoNT(LPCSTR printer, CString& share) {
    share.Empty();
    CString path = PrinterShareKeyNT(printer);
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, &key) != ERROR_SUCCESS) {
        HKEY printers = nullptr;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kPrintersKey, 0, KEY_READ, &printers) != ERROR_SUCCESS)
            return static_cast<DWORD>(-1);
        // The second attempt opens the same key relative to its parent; Mid drops the parent's
        // path and the backslash behind it.
        LONG opened = RegOpenKeyExA(printers, path.Mid(lstrlenA(kPrintersKey) + 1), 0, KEY_READ, &key);
        RegCloseKey(printers);
        if (opened != ERROR_SUCCESS) return static_cast<DWORD>(-1);
    }
    char text[520] = {};
    DWORD size = sizeof text - 1;
    if (RegQueryValueExA(key, "Share Name", nullptr, nullptr, reinterpret_cast<BYTE*>(text), &size) == ERROR_SUCCESS)
        share = text;
    DWORD attributes = 0;
    size = sizeof attributes;
    if (RegQueryValueExA(key, "Attributes", nullptr, nullptr, reinterpret_cast<BYTE*>(&attributes), &size) !=
        ERROR_SUCCESS)
        attributes = 0;
    RegCloseKey(key);
    return attributes;
}

// Outside Windows 9x nothing is deleted and the answer is still 1, so the caller goes on as if the
// share were gone.
int DeleteShare9x(LPCSTR server, LPCSTR share) {
    if (!IsWin9xKind(GetOsKind())) return 1;
    char system[MAX_PATH] = {};
    GetSystemDirectoryA(system, MAX_PATH);
    HMODULE library = LoadLibraryA(CString(system) + "\\SVRAPI.DLL");
    if (!library) return 0;
    typedef unsigned(WINAPI * NetShareDelFn)(const char*, const char*, unsigned short);
    auto remove = reinterpret_cast<NetShareDelFn>(GetProcAddress(library, "NetShareDel"));
    int result = remove && remove(server, share, 0) == 0;
    FreeLibrary(library);
    return result;
}

// TRUE means the removal may continue, including when there was no share to end. The reshare flag
// is set only where DeleteShare9x really took the share away, so a failed printer deletion knows
// whether to bring it back.
BOOL EndPrinterShare(LPCSTR share, DWORD attributes, int kind, BOOL* reshare) {
    if (reshare) *reshare = FALSE;
    if (!share || !*share || !(attributes & PRINTER_ATTRIBUTE_SHARED)) return TRUE;
    if (!DeleteShare9x(nullptr, share)) return FALSE;
    if (reshare) *reshare = IsWin9xKind(kind);
    return TRUE;
}

// Walks two levels, device and instance, and removes the first instance whose stored identifier
// matches. A missing root key counts as done; a null identifier gives 0, since nothing could be
// matched.
int DeletePnpPrinterKeys9x(LPCSTR keyName, const BYTE* identifier) {
    if (!identifier) return 0;
    HKEY root = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, keyName, 0, KEY_ALL_ACCESS, &root) != ERROR_SUCCESS) return 1;
    bool done = false;
    for (DWORD d = 0; !done; ++d) {
        char device[253];
        DWORD length = sizeof device;
        if (RegEnumKeyExA(root, d, device, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        HKEY deviceKey = nullptr;
        // A key that cannot be opened is skipped and the search goes on with the next index.
        if (RegOpenKeyExA(root, device, 0, KEY_ALL_ACCESS, &deviceKey) != ERROR_SUCCESS) continue;
        for (DWORD i = 0; !done; ++i) {
            char instance[253];
            length = sizeof instance;
            if (RegEnumKeyExA(deviceKey, i, instance, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
                break;
            HKEY instanceKey = nullptr;
            if (RegOpenKeyExA(deviceKey, instance, 0, KEY_READ, &instanceKey) != ERROR_SUCCESS) continue;
            char description[260] = {};
            DWORD size = sizeof description - 1;
            bool described = RegQueryValueExA(instanceKey, "DeviceDesc", nullptr, nullptr,
                                              reinterpret_cast<BYTE*>(description), &size) == ERROR_SUCCESS;
            BYTE id[4] = {};
            size = sizeof id;
            LONG read = RegQueryValueExA(instanceKey, "PrinterID", nullptr, nullptr, id, &size);
            RegCloseKey(instanceKey);
            // An instance described as another model is passed over. One without a readable
            // description is not ruled out: its identifier then decides alone.
            if (described && !IsOwnModelDescription(description)) continue;
            // Only a value of the identifier's four bytes is this printer's; a shorter one
            // would match any identifier that begins with it.
            if (read != ERROR_SUCCESS || size != 4 || memcmp(id, identifier, 4) != 0) continue;
            RegDeleteKeyA(deviceKey, instance);
            // Both loops stop after this hit. Enumerating on would be unreliable, because deleting
            // a subkey shifts the indexes behind it.
            done = true;
        }
        RegCloseKey(deviceKey);
        if (done && IsRegistryKeyEmpty(root, device)) RegDeleteKeyA(root, device);
    }
    RegCloseKey(root);
    return 1;
}

void DeletePrinterKeys9x(const CString& printer, const CString& driver, const CString& version,
                                const BYTE* identifier, BOOL& oldDriver) {
    const UninstallSettings& s = UninstApp()->m_settings;
    if (identifier) DeleteRootPrinterKey9x(identifier);
    // Fax drivers and versions from oldVersion upwards keep their settings under the printer's own
    // key, which is deleted here. Older ones are reported through oldDriver, so that the caller
    // removes their printer-number entry instead.
    BOOL removeKeys = EndsWithFax(driver) || CompareVersions(version, s.oldVersion) >= 0;
    oldDriver = !removeKeys;
    if (removeKeys) {
        DeleteKeyWithTree(HKEY_LOCAL_MACHINE, s.keyPrinter + printer);
        bool rest = true;
        // A missing key counts as empty. If other printers still have keys here and a family
        // driver is in use, the shared keys above are left alone; without such a driver they are
        // still tried, and go only when empty.
        if (IsRegistryKeyEmpty(HKEY_LOCAL_MACHINE, s.keyPrinter2))
            DeleteKeyWhenEmpty(HKEY_LOCAL_MACHINE, s.keyPrinter2);
        else if (IsFamilyDriverInUse())
            rest = false;
        if (rest) {
            DeleteKeyWhenEmpty(HKEY_LOCAL_MACHINE, s.keyBefore3);
            DeleteKeyWhenEmpty(HKEY_LOCAL_MACHINE, s.keyBefore2);
            // The maker's key comes last, because it can be empty only after the keys below it are
            // gone.
            DeleteKeyWhenEmpty(HKEY_LOCAL_MACHINE, kMakerKey);
        }
        DeleteKeyWithTree(HKEY_CURRENT_USER, s.keyPrinter + printer);
    }
    if (identifier) {
        DeletePnpPrinterKeys9x("Enum\\LPTENUM", identifier);
        DeletePnpPrinterKeys9x("Enum\\USBPRINT", identifier);
    }
    if (removeKeys) {
        DeleteKeyWhenEmpty(HKEY_CURRENT_USER, s.keyPrinter2);
        DeleteKeyWhenEmpty(HKEY_CURRENT_USER, kMakerKey);
    }
}

void DeletePrinterKeysNT(const CString& printer) {
    const UninstallSettings& s = UninstApp()->m_settings;
    if (printer.Left(2) != "\\\\") {
        DeleteKeyWithTree(HKEY_CURRENT_USER, s.keyPrinter + printer);
    } else {
        // For "\\srv\Lab" Mid(1) leaves "\srv\Lab", whose first backslash serves as the separator
        // after keyPrinter2. After the printer's key is deleted, the cut at the last backslash
        // gives the server's key, which goes when no other printer of that server is left in it.
        CString key = s.keyPrinter2 + printer.Mid(1);
        DeleteKeyWithTree(HKEY_CURRENT_USER, key);
        DeleteKeyWhenEmpty(HKEY_CURRENT_USER, key.Left(key.ReverseFind('\\')));
    }
    DeleteKeyWhenEmpty(HKEY_CURRENT_USER, s.keyPrinter2);
    DeleteKeyWhenEmpty(HKEY_CURRENT_USER, kMakerKey);
}

// On success the strings of the DRIVER_INFO_3A point into the record itself, so the vector must
// not be changed or dropped while they are in use. On failure it is left empty.
int ReadPrinterDriver3(HANDLE printer, std::vector<BYTE>& record) {
    record.clear();
    DWORD need = 0;
    if (GetPrinterDriverA(printer, nullptr, 3, nullptr, 0, &need) || GetLastError() != ERROR_INSUFFICIENT_BUFFER ||
        !need)
        return 0;
    record.assign(need, 0);
    if (!GetPrinterDriverA(printer, nullptr, 3, record.data(), need, &need)) record.clear();
    return record.empty() ? 0 : 1;
}

// Returns one of the result codes; the window handle is not used. The steps up to EndPrinterShare
// change nothing and can simply return. Once DeletePrinter has succeeded there is no way back, so
// failures of later steps are not reported and the result is kRemoved.
int Tool_DeleteLocalPrinter(HWND, LPCSTR printer, int force) {
    CUninstallerApp* app = UninstApp();
    if (!force && GetPrinterFact(printer, 1, nullptr)) return kJobsPending;
    // Has to be asked now: after the deletion there is no printer left to compare with.
    BOOL wasDefault = IsDefaultPrinter(printer);
    PRINTER_DEFAULTSA all{nullptr, nullptr, PRINTER_ALL_ACCESS};
    HANDLE handle = nullptr;
    if (!OpenPrinterA(const_cast<LPSTR>(printer), &handle, &all))
        return GetLastError() == ERROR_ACCESS_DENIED ? kAccessDenied : kRemoveFailed;
    int kind = GetOsKind();
    CString share;
    DWORD attributes = IsWin9xKind(kind) ? GetPrinterShareInfo9x(handle, share) : GetPrinterShareInfoNT(printer, share);
    if (attributes == static_cast<DWORD>(-1)) {
        ClosePrinter(handle);
        return kRemoveFailed;
    }
    std::vector<BYTE> record;
    if (!ReadPrinterDriver3(handle, record)) {
        ClosePrinter(handle);
        return kRemoveFailed;
    }
    const auto* driverInfo = reinterpret_cast<const DRIVER_INFO_3A*>(record.data());
    // The driver name is copied into its own string because it is used as a key, compared and
    // handed out as a writable buffer later on.
    CString driver = driverInfo->pName ? driverInfo->pName : "";
    // A result of 1 stops the removal while the share and the printer are still untouched.
    if (Tool_CheckLoadDriver(driverInfo->pDependentFiles, printer, driver, 0, 0) == 1) {
        ClosePrinter(handle);
        app->m_messages.ShowMessage(2, nullptr);
        return kDriverInUse;
    }
    CString version;
    // The version is read before the driver can be deleted, as DeletePrinterKeys9x needs it to
    // tell old drivers from newer ones.
    if (!driverInfo->pDriverPath || !GetProductVersion(driverInfo->pDriverPath, version)) {
        ClosePrinter(handle);
        return kRemoveFailed;
    }
    BOOL shareDeleted = FALSE;
    if (!EndPrinterShare(share, attributes, kind, &shareDeleted)) {
        ClosePrinter(handle);
        return kRemoveFailed;
    }
    // The identifier is also read ahead of the deletion. If that fails, a null pointer is passed
    // on later and the identifier-based key removal is skipped.
    BYTE identifier[5] = {};
    BOOL identified = GetPrinterId(printer, identifier);
    CStringArray profiles;
    // The answer from un_later.cpp is 0, so the profile steps here and after the driver removal
    // are passed over.
    BOOL profilesRead = GetPrinterColorProfiles(printer, profiles);
    if (profilesRead) {
        if (kind == 10) WcsDisassociatePrinterProfiles(printer, profiles);
        else DisassociatePrinterProfiles(printer, profiles);
    }
    if (!DeletePrinter(handle)) {
        // The printer stays: it keeps the share it had.
        if (shareDeleted) ShareAgain(handle, share);
        ClosePrinter(handle);
        return kRemoveFailed;
    }
    ClosePrinter(handle);
    if (IsWin9xKind(kind)) {
        Sleep(500);
        PumpWaitingMessages();
    }

    CString modelKey;
    // Fills the model key into the key templates for the routines below. There is no return
    // between here and the reset, and a new one would leave the shared settings formatted for this
    // model.
    ApplyModelKey(driver, modelKey);
    BOOL oldDriver = FALSE, monitorRemoved = FALSE;
    if (IsWin9xKind(kind))
        DeletePrinterKeys9x(printer, driver, version, identified ? identifier : nullptr, oldDriver);
    else
        DeletePrinterKeysNT(printer);

    // The driver is touched only when no other printer needs it, and its deletion is attempted for
    // Windows 9x and kind 6 alone. The companion checks that follow run for the other kinds too.
    if (!IsDriverUsedByOtherPrinter(driver, printer)) {
        if (IsWin9xKind(kind)) {
            CString library;
            // Despite the function's name a nonzero answer means that the monitor is kept. With
            // the 1 from un_later.cpp DeleteLanguageMonitor is not called.
            int monitorShared = GetUnsharedMonitorDll(driverInfo, library);
            if (DeletePrinterDriverA(nullptr, nullptr, driver.GetBuffer(driver.GetLength()))) {
                // ReleaseBuffer is needed on both paths before driver is used as a string again.
                driver.ReleaseBuffer();
                if (oldDriver) DeletePrinterNumberEntry(driver);
                if (!monitorShared) DeleteLanguageMonitor(library, driverInfo->pMonitorName, 0);
                DeleteDependentFiles9x(driverInfo->pDependentFiles);
            } else {
                driver.ReleaseBuffer();
            }
        } else if (kind == 6) {
            CString monitor;
            // This answer is 1 as well in un_later.cpp, so the monitor stays, monitorRemoved
            // remains FALSE and the spooler is not restarted at the end.
            int keepMonitor = CheckMonitorW2K(driver, monitor, 0);
            if (DeleteDriverVersion3(driver)) {
                if (profilesRead) UninstallPrinterProfiles(printer, profiles);
                if (!keepMonitor) {
                    DeleteMonitorW2K(monitor, 0);
                    monitorRemoved = TRUE;
                }
            }
        }
        if (Tool_QBXModuleUninstallCheck(driver, 0) == 1) RunQbxUninstaller();
        if (MervModuleUninstallCheck() == 1) RunMervUninstaller();
    }
    // The registration goes with the last family driver; while one is in use, the uninstaller must
    // stay reachable for it.
    if (!IsFamilyDriverInUse()) RemoveUninstallerRegistration();
    CString device;
    // A new default is chosen only if the deleted printer was the default one, so the user's
    // choice is otherwise left alone. With no device remaining, nothing is set.
    if (wasDefault && GetNextDefaultDevice(device)) SetDefaultPrinterState(device);
    if ((kind == 6 || kind == 10) && monitorRemoved) {
        NetStopService("SPOOLER");
        NetStartService("SPOOLER");
    }
    // Restores the templates so that the next printer's model key can be filled in. The modelKey
    // argument has no effect on the result.
    ResetRegistryKeyTemplates(modelKey);
    return kRemoved;
}
