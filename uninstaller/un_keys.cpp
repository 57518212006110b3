// The registry key templates of the program INI and the model keys that fill them, the
// printer-number entry of older drivers, and the two registry primitives every removal uses.
#include <vector>

#include "uninst.h"

namespace {

// The seven templates in a fixed order: KEY_PRINTER and KEY_PRINTER2 take the bare model key,
// the other five the fax variant.
CString* TemplateSlot(UninstallSettings& s, int index) {
    CString* slots[kKeyTemplateCount] = {&s.keyPrinter, &s.keyPrinter2, &s.keyPdrvCap, &s.keyPdrvCap2,
                                         &s.keyBefore,  &s.keyBefore2,  &s.keyBefore3};
    return slots[index];
}

// The templates as read from the INI, kept while a removal has them formatted.
CString g_savedTemplates[kKeyTemplateCount];
BOOL g_templatesSaved = FALSE;

// The maker's key itself, which the removals drop only when it has no subkeys left.
bool IsMakerKeyPath(LPCSTR path) {
    CString key = path ? path : "";
    while (!key.IsEmpty() && key[key.GetLength() - 1] == '\\') key.Delete(key.GetLength() - 1);
    return key.CompareNoCase("SOFTWARE\\Kavro") == 0;
}

}  // namespace

int MayDeleteKey(LPCSTR path, BOOL onlyWhenEmpty) {
    if (IsFamilyKeyPath(path) || (onlyWhenEmpty && IsMakerKeyPath(path))) return 1;
    ReportNotRemoved("registry key", path, "the key templates and model key name no key of the family's");
    return 0;
}

CString FormatKeyTemplate(LPCSTR keyTemplate, LPCSTR modelKey) {
    // The template is text from the INI: only "%s" takes the model key, any other "%" stays.
    CString text = keyTemplate;
    CString out;
    for (int i = 0; i < text.GetLength(); ++i) {
        if (text[i] == '%' && i + 1 < text.GetLength() && text[i + 1] == 's') {
            out += modelKey;
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

int FindListedModelKey(LPCSTR modelKeyList, LPCSTR driver, CString& modelKey) {
    // Entries are "driver name,model key", joined by TABs; the whole name before the "," must
    // match, so a name never takes the key of a longer name that begins with it.
    if (!driver || !*driver) return 0;
    CString list = modelKeyList;
    for (int at = 0; at <= list.GetLength();) {
        int tab = list.Find('\t', at);
        CString entry = tab < 0 ? list.Mid(at) : list.Mid(at, tab - at);
        int comma = entry.Find(',');
        if (comma >= 0 && entry.Left(comma) == driver) {
            modelKey = entry.Mid(comma + 1);
            return 1;
        }
        if (tab < 0) break;
        at = tab + 1;
    }
    return 0;
}

CString PdlModelKey(LPCSTR pdl, LPCSTR driver) {
    CString name = driver ? driver : "";
    if (CString(pdl) != "PCL") return pdl;
    if (name.Find("PCL6") >= 0) return "PCL6";
    if (name.Find("PCL5c") >= 0) return "PCL5c";
    return "PCL5e";
}

void ApplyModelKey(LPCSTR driver, CString& modelKey) {
    UninstallSettings& s = UninstApp()->m_settings;
    if (!g_templatesSaved) {
        for (int i = 0; i < kKeyTemplateCount; ++i) g_savedTemplates[i] = *TemplateSlot(s, i);
        g_templatesSaved = TRUE;
    }
    CString key, other;
    if (FindListedModelKey(s.modelKeyList, driver, key)) {
        other = key;
        if (CString(driver).Find("(FAX)") >= 0 && key != "NONE") other += "_FAX";
    } else {
        key = other = PdlModelKey(s.pdl, driver);
    }
    for (int i = 0; i < kKeyTemplateCount; ++i) {
        CString* slot = TemplateSlot(s, i);
        *slot = FormatKeyTemplate(g_savedTemplates[i], i < 2 ? key : other);
    }
    modelKey = key;
}

void ResetRegistryKeyTemplates(LPCSTR modelKey) {
    // The templates come back from the copy ApplyModelKey kept: turning the model key back into
    // "%s" would also change a template that holds the model key's text elsewhere.
    (void)modelKey;
    if (!g_templatesSaved) return;
    UninstallSettings& s = UninstApp()->m_settings;
    for (int i = 0; i < kKeyTemplateCount; ++i) *TemplateSlot(s, i) = g_savedTemplates[i];
    g_templatesSaved = FALSE;
}

int DeleteRegistryTree(HKEY root, LPCSTR path) {
    HKEY key = nullptr;
    LONG opened = RegOpenKeyExA(root, path, 0, KEY_ALL_ACCESS, &key);
    if (opened == ERROR_FILE_NOT_FOUND) return 1;
    if (opened != ERROR_SUCCESS) return 0;
    int result = 1;
    for (;;) {
        char name[520];
        DWORD length = sizeof name;
        LONG read = RegEnumKeyExA(key, 0, name, &length, nullptr, nullptr, nullptr, nullptr);
        if (read == ERROR_NO_MORE_ITEMS) break;
        if (read != ERROR_SUCCESS) {
            result = 0;
            break;
        }
        CString sub = CString(path) + "\\" + name;
        if (DeleteRegistryTree(root, sub) != 1) {
            result = 0;
            break;
        }
        LONG deleted = RegDeleteKeyA(key, name);
        if (deleted != ERROR_SUCCESS && deleted != ERROR_FILE_NOT_FOUND) {
            result = 0;
            break;
        }
    }
    RegCloseKey(key);
    return result;
}

int DeleteKeyWithTree(HKEY root, LPCSTR path) {
    if (!MayDeleteKey(path, FALSE)) return 0;
    if (!DeleteRegistryTree(root, path)) return 0;
    LONG deleted = RegDeleteKeyA(root, path);
    return deleted == ERROR_SUCCESS || deleted == ERROR_FILE_NOT_FOUND;
}

int IsRegistryKeyEmpty(HKEY root, LPCSTR path) {
    HKEY key = nullptr;
    LONG opened = RegOpenKeyExA(root, path, 0, KEY_ALL_ACCESS, &key);
    if (opened == ERROR_FILE_NOT_FOUND) return 1;
    if (opened != ERROR_SUCCESS) return 0;
    char name[520];
    DWORD length = sizeof name;
    LONG read = RegEnumKeyExA(key, 0, name, &length, nullptr, nullptr, nullptr, nullptr);
    RegCloseKey(key);
    return read == ERROR_NO_MORE_ITEMS;
}

void DeleteKeyWhenEmpty(HKEY root, LPCSTR path) {
    if (IsRegistryKeyEmpty(root, path) && MayDeleteKey(path, TRUE)) RegDeleteKeyA(root, path);
}

int DeletePrinterNumberEntry(LPCSTR driver) {
    UninstallSettings& s = UninstApp()->m_settings;
    HKEY key = nullptr;
    if (!MayDeleteKey(s.keyPdrvCap2, FALSE)) return 0;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, s.keyPdrvCap2, 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) return 0;
    DWORD size = 0;
    // A value without a byte holds no printer number: it counts as missing.
    if (RegQueryValueExA(key, driver, nullptr, nullptr, nullptr, &size) != ERROR_SUCCESS || size < 1) {
        RegCloseKey(key);
        return 0;
    }
    std::vector<BYTE> value(size);
    if (RegQueryValueExA(key, driver, nullptr, nullptr, value.data(), &size) != ERROR_SUCCESS || size < 1) {
        RegCloseKey(key);
        return 0;
    }
    CString printerKey;
    printerKey.Format("Printer%u", static_cast<unsigned>(value[0]));
    RegDeleteValueA(key, driver);
    // The key stays while other drivers still keep their numbers in it.
    DWORD values = 0;
    BOOL hasValues = RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr,
                                      nullptr, nullptr, nullptr) != ERROR_SUCCESS ||
                     values > 0;
    RegCloseKey(key);
    DeleteKeyWithTree(HKEY_LOCAL_MACHINE, s.keyPdrvCap + printerKey);
    if (!hasValues && IsRegistryKeyEmpty(HKEY_LOCAL_MACHINE, s.keyPdrvCap2)) {
        DeleteKeyWhenEmpty(HKEY_LOCAL_MACHINE, s.keyPdrvCap2);
        DeleteKeyWhenEmpty(HKEY_LOCAL_MACHINE, kMakerKey);
    }
    return 1;
}
