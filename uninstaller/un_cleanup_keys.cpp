// The Cleanup's own registry clean-up: the keys a family driver keeps for one local printer,
// for one printer connection and for every model key, sparing the keys still named after a
// printer that exists.
#include <winspool.h>

#include <vector>

#include "un_remove.h"
#include "uninst.h"

namespace {

// Drops the key when empty; true when it is gone afterwards.
bool DropWhenEmpty(HKEY root, LPCSTR path) {
    if (!IsRegistryKeyEmpty(root, path) || !MayDeleteKey(path, TRUE)) return false;
    LONG r = RegDeleteKeyA(root, path);
    return r == ERROR_SUCCESS || r == ERROR_FILE_NOT_FOUND;
}
CString ParentKey(const CString& path) {
    int slash = path.ReverseFind('\\');
    return slash < 0 ? CString() : path.Left(slash);
}

// The seven templates filled with model keys of the caller's choosing, put back when it ends.
class FilledTemplates {
public:
    FilledTemplates(LPCSTR printerKey, LPCSTR otherKey) : m_s(UninstApp()->m_settings) {
        for (int i = 0; i < 7; ++i) {
            m_saved[i] = *Slot(i);
            *Slot(i) = FormatKeyTemplate(m_saved[i], i < 2 ? printerKey : otherKey);
        }
    }
    ~FilledTemplates() {
        for (int i = 0; i < 7; ++i) *Slot(i) = m_saved[i];
    }
    FilledTemplates(const FilledTemplates&) = delete;
    FilledTemplates& operator=(const FilledTemplates&) = delete;

private:
    CString* Slot(int i) {
        CString* slots[7] = {&m_s.keyPrinter, &m_s.keyPrinter2, &m_s.keyPdrvCap, &m_s.keyPdrvCap2,
                             &m_s.keyBefore,  &m_s.keyBefore2,  &m_s.keyBefore3};
        return slots[i];
    }
    UninstallSettings& m_s;
    CString m_saved[7];
};

// The first family driver name holding `part`, or "".
CString FirstFamilyDriverWith(LPCSTR part) {
    CStringArray names;
    SplitNames(UninstApp()->m_settings.driverList, names);
    for (INT_PTR i = 0; i < names.GetSize(); ++i)
        if (names[i].Find(part) >= 0) return names[i];
    return CString();
}

// Item 1 of the 9x model-key clean-up for one pair of keys. With the model's printer keys gone,
// its KEY_BEFORE3 is dropped when empty too, as a printer's removal drops it: otherwise it would
// stay whenever the model's last printer went while another printer's key was still there.
void DeleteModelKeys9x(const CString& k1, const CString& k2, const CString& before3) {
    DeleteSubkeysExceptPrinters(HKEY_LOCAL_MACHINE, k1);
    if (IsRegistryKeyEmpty(HKEY_LOCAL_MACHINE, k1)) {
        DeleteKeyWhenEmpty(HKEY_LOCAL_MACHINE, k1);
        DeleteKeyWithTree(HKEY_LOCAL_MACHINE, k2);
        DeleteKeyWhenEmpty(HKEY_LOCAL_MACHINE, before3);
    } else if (!IsFamilyDriverInUse()) {
        DeleteKeyWithTree(HKEY_LOCAL_MACHINE, k2);
    }
}

}  // namespace

int PrinterExists(LPCSTR name) {
    DWORD needed = 0, count = 0;
    EnumPrintersA(PRINTER_ENUM_LOCAL, nullptr, 2, nullptr, 0, &needed, &count);
    if (!needed) return 0;
    std::vector<BYTE> buffer(needed);
    if (!EnumPrintersA(PRINTER_ENUM_LOCAL, nullptr, 2, buffer.data(), needed, &needed, &count)) return 0;
    auto* printers = reinterpret_cast<PRINTER_INFO_2A*>(buffer.data());
    for (DWORD i = 0; i < count; ++i)
        if (printers[i].pPrinterName && lstrcmpiA(printers[i].pPrinterName, name) == 0) return 1;
    return 0;
}

int DeleteSubkeysExceptPrinters(HKEY root, LPCSTR keyName) {
    // An empty key name would open the root itself, the maker's key every product's keys.
    if (!MayDeleteKey(keyName, FALSE)) return 0;
    HKEY key = nullptr;
    LONG opened = RegOpenKeyExA(root, keyName, 0, KEY_ALL_ACCESS, &key);
    if (opened == ERROR_FILE_NOT_FOUND) return 1;
    if (opened != ERROR_SUCCESS) return 0;
    int result = 1;
    for (DWORD index = 0;;) {
        char name[520];
        DWORD length = sizeof name;
        LONG read = RegEnumKeyExA(key, index, name, &length, nullptr, nullptr, nullptr, nullptr);
        if (read == ERROR_NO_MORE_ITEMS) break;
        if (read != ERROR_SUCCESS) {
            result = 0;
            break;
        }
        if (PrinterExists(name)) {
            ++index;
            continue;
        }
        if (!DeleteRegistryTree(root, CString(keyName) + "\\" + name)) break;
        LONG deleted = RegDeleteKeyA(key, name);
        if (deleted != ERROR_SUCCESS && deleted != ERROR_FILE_NOT_FOUND) {
            result = 0;
            break;
        }
        // Positions moved with the delete: the walk starts again.
        index = 0;
    }
    RegCloseKey(key);
    return result;
}

int DeleteLocalPrinterKeys(LPCSTR printer, LPCSTR driver, LPCSTR version) {
    CString modelKey;
    ApplyModelKey(driver, modelKey);
    const UninstallSettings& s = UninstApp()->m_settings;
    const int kind = GetOsKind();
    CString driverName = driver;
    if (IsWin9xKind(kind)) {
        // Versions compare as versions, as the local printer removal compares them, so that
        // "1.10" is not taken for older than "1.9".
        bool fax = driverName.GetLength() >= 5 && driverName.Right(5).CompareNoCase("(FAX)") == 0;
        if (fax || CompareVersions(version, s.oldVersion) >= 0) {
            DeleteKeyWithTree(HKEY_LOCAL_MACHINE, s.keyPrinter + printer);
            if (IsRegistryKeyEmpty(HKEY_LOCAL_MACHINE, s.keyPrinter2)) {
                DeleteKeyWithTree(HKEY_LOCAL_MACHINE, s.keyPrinter2);
                DeleteKeyWhenEmpty(HKEY_LOCAL_MACHINE, s.keyBefore3);
                DeleteKeyWhenEmpty(HKEY_LOCAL_MACHINE, s.keyBefore2);
                DeleteKeyWhenEmpty(HKEY_LOCAL_MACHINE, kMakerKey);
            }
            DeleteKeyWithTree(HKEY_CURRENT_USER, s.keyPrinter + printer);
        } else {
            DeletePrinterNumberEntry(driver);
        }
    } else if (IsNTKind(kind)) {
        CString name = printer;
        if (name.Find('\\') >= 0) {
            CString key = s.keyPrinter2 + name;
            DeleteKeyWithTree(HKEY_CURRENT_USER, key);
            DropWhenEmpty(HKEY_CURRENT_USER, ParentKey(key));
        } else {
            DeleteKeyWithTree(HKEY_CURRENT_USER, s.keyPrinter + name);
        }
    }
    if (DropWhenEmpty(HKEY_CURRENT_USER, s.keyPrinter2)) DropWhenEmpty(HKEY_CURRENT_USER, kMakerKey);
    ResetRegistryKeyTemplates(modelKey);
    return 1;
}

int DeleteNetworkPrinterKeys(LPCSTR connection) {
    CString name = connection;
    CString modelKey;
    ApplyModelKey(name.Mid(name.ReverseFind('\\') + 1), modelKey);
    const UninstallSettings& s = UninstApp()->m_settings;
    CString key = s.keyPrinter2 + name.Mid(1);
    DeleteKeyWithTree(HKEY_CURRENT_USER, key);
    DropWhenEmpty(HKEY_CURRENT_USER, ParentKey(key));
    if (DropWhenEmpty(HKEY_CURRENT_USER, s.keyPrinter2)) DropWhenEmpty(HKEY_CURRENT_USER, kMakerKey);
    ResetRegistryKeyTemplates(modelKey);
    return 1;
}

int DeleteModelKeyRegistry() {
    const UninstallSettings& s = UninstApp()->m_settings;
    CString k1 = s.keyPrinter2, k2 = s.keyBefore2, k3 = s.keyPrinter2 + "Driver", before3 = s.keyBefore3;
    CString pcl6 = FirstFamilyDriverWith("PCL6");
    if (IsWin9xKind(GetOsKind())) {
        DeleteModelKeys9x(k1, k2, before3);
        if (!pcl6.IsEmpty()) {
            k1.Replace("PCL5e", "PCL6");
            k2.Replace("PCL5e", "PCL6");
            before3.Replace("PCL5e", "PCL6");
            DeleteModelKeys9x(k1, k2, before3);
        }
        DropWhenEmpty(HKEY_LOCAL_MACHINE, kMakerKey);
        DeleteSubkeysExceptPrinters(HKEY_CURRENT_USER, k1);
        DropWhenEmpty(HKEY_CURRENT_USER, k1);
        DeleteKeyWithTree(HKEY_CURRENT_USER, k3);
    } else {
        DeleteSubkeysExceptPrinters(HKEY_CURRENT_USER, k1);
        DropWhenEmpty(HKEY_CURRENT_USER, k1);
        if (!pcl6.IsEmpty()) {
            k1.Replace("PCL5e", "PCL6");
            DeleteSubkeysExceptPrinters(HKEY_CURRENT_USER, k1);
            DropWhenEmpty(HKEY_CURRENT_USER, k1);
        }
    }
    DropWhenEmpty(HKEY_CURRENT_USER, kMakerKey);
    return 1;
}

int DeleteAllModelKeys() {
    const UninstallSettings& s = UninstApp()->m_settings;
    if (s.modelKeyList.Find(',') < 0 || s.modelKeyList.Find("Non Printer") >= 0) {
        CString key = s.pdl;
        if (key == "PCL") key = FirstFamilyDriverWith("PCL5c").IsEmpty() ? "PCL5e" : "PCL5c";
        FilledTemplates filled(key, key);
        DeleteModelKeyRegistry();
        return 1;
    }
    CStringArray entries;
    SplitNames(s.modelKeyList, entries);
    for (INT_PTR i = 0; i < entries.GetSize(); ++i) {
        const CString& entry = entries[i];
        int comma = entry.Find(',');
        if (comma < 0) continue;
        CString key = entry.Mid(comma + 1);
        CString other = key;
        if (entry.Find("(FAX)") >= 0 && key != "NONE") other += "_FAX";
        FilledTemplates filled(key, other);
        DeleteModelKeyRegistry();
    }
    return 1;
}
