// The program's INI file (read from a working copy) and the family names formed from the
// program's own file name.
#include "resource.h"
#include "uninst.h"

namespace {

// Given as the default when a key is read, so that a missing key can be told from one with an
// empty value.
constexpr LPCSTR kSentinel = "item not found!!";
constexpr DWORD kSectionSize = 32767;
constexpr DWORD kValueSize = 2048;

// A whole section as one TAB-separated list: NULs and ";" become TABs and the list ends at the
// first empty entry.
CString ReadSectionList(LPCSTR section, LPCSTR path) {
    CString text;
    // The two extra characters hold the closing NULs written below, even when the section fills
    // the whole buffer.
    LPSTR buffer = text.GetBuffer(kSectionSize + 2);
    DWORD got = GetPrivateProfileSectionA(section, buffer, kSectionSize, path);
    buffer[got] = buffer[got + 1] = '\0';
    // Lines "A" and "B" arrive as A, NUL, B, NUL and become "A", TAB, "B" with TABs behind. The
    // first double TAB marks the end, leaving the two names. An empty section starts with that
    // pair and gives "".
    for (DWORD i = 0; i < got + 2; ++i)
        if (buffer[i] == '\0' || buffer[i] == ';') buffer[i] = '\t';
    text.ReleaseBuffer(static_cast<int>(got + 2));
    int end = text.Find("\t\t");
    return end < 0 ? text : text.Left(end);
}

int CountListNames(const CString& list) {
    // Counts separators from the second character on, so three names with two TABs give 3. An
    // empty list still counts as 1, while SplitNames gives no name for it.
    int count = 1;
    for (int i = 1; i < list.GetLength(); ++i)
        if (list[i] == '\t') ++count;
    return count;
}


// The fallback comes back when the key is missing; a key with nothing after "=" gives "". At most
// size - 1 characters are kept. The path should be a full one, as Windows looks for a bare name in
// its own folder.
CString ReadValue(LPCSTR section, LPCSTR key, LPCSTR fallback, DWORD size, LPCSTR path) {
    CString value;
    GetPrivateProfileStringA(section, key, fallback, value.GetBuffer(static_cast<int>(size)), size, path);
    value.ReleaseBuffer();
    return value;
}

// A required key; a missing one is reported with its section and key.
bool ReadRequired(LPCSTR section, LPCSTR key, CString& out, LPCSTR path, bool emptyIsMissing = false) {
    out = ReadValue(section, key, kSentinel, kValueSize, path);
    // With emptyIsMissing the comparison covers just the characters that were read. An empty value
    // compares zero characters, counts as equal and so as missing; the start of the sentinel, such
    // as "item", does too. Otherwise an empty value is accepted.
    bool missing = emptyIsMissing ? strncmp(out, kSentinel, static_cast<size_t>(out.GetLength())) == 0
                                  : out == kSentinel;
    if (missing) UninstApp()->m_messages.ShowMessage(IDS_PROFILE_ERROR, nullptr, {section, key});
    return !missing;
}

}  // namespace

// The TAB-separated names of a list (none for an empty list).
void SplitNames(const CString& list, CStringArray& out) {
    // Names are added to what the array already holds, which ReadProgramIni uses to join two
    // lists. Two TABs in a row give an empty name between them.
    if (list.IsEmpty()) return;
    int start = 0;
    for (;;) {
        int tab = list.Find('\t', start);
        out.Add(tab < 0 ? list.Mid(start) : list.Mid(start, tab - start));
        if (tab < 0) break;
        start = tab + 1;
    }
}

// Swaps the ending of a path: "C:\Tools\ABCDEUN.EXE" with ".INI" gives the name "ABCDEUN.INI" and
// the same name in C:\Tools. The given path must exist, but the one formed from it is not checked.
int SplitModulePath(LPCSTR path, LPCSTR extension, CString& name, CString& fullPath) {
    name.Empty();
    fullPath.Empty();
    if (!path || GetFileAttributesA(path) == INVALID_FILE_ATTRIBUTES) return 0;
    CString whole = path;
    // Without a backslash this is -1, which makes the folder empty and the base the whole text.
    int slash = whole.ReverseFind('\\');
    CString folder = whole.Left(slash + 1);
    CString base = whole.Mid(slash + 1);
    int dot = base.ReverseFind('.');
    if (dot >= 0) base = base.Left(dot);
    name = base + extension;
    fullPath = folder + name;
    return !name.IsEmpty() && !fullPath.IsEmpty();
}

void CProductNames::Clear() {
    // A string field added to the class must be listed here too, or it keeps its old value when
    // ReadProductNames runs again.
    for (CString* s : {&m_prefix, &m_driverName, &m_programName, &m_iniName, &m_programPath, &m_iniPath,
                       &m_configFile9x, &m_configFileNT4, &m_configFile2k, &m_statusLib9x, &m_statusLibNT4,
                       &m_statusLib2k, &m_statusProgram9x, &m_statusProgramNT4, &m_statusProgram2k,
                       &m_messageLib9x, &m_messageLibNT4, &m_messageLib2k, &m_monitorLib9x, &m_monitorLibNT4,
                       &m_monitorLib2k, &m_familyKey, &m_monitorName, &m_infName9x, &m_infNameNT,
                       &m_statusWindowClass, &m_launcherWindowClass, &m_title, &m_manualModelDir,
                       &m_manualInstallDir, &m_manualIndexFile})
        s->Empty();
    for (CString& s : m_familyLibraries) s.Empty();
}

int CProductNames::BuildProductNames() {
    // The names below are formed from these fields, so ReadProductNames has to fill them first;
    // one empty field stops the work before any name is built.
    if (m_driverName.IsEmpty() || m_prefix.IsEmpty() || m_programName.IsEmpty() || m_programPath.IsEmpty() ||
        m_iniName.IsEmpty() || m_iniPath.IsEmpty())
        return 0;
    // With the prefix "ABCDE" this gives "ABCDEINA.DAT", the key "SOFTWARE\Kavro\ABCDE" and the
    // window class "PSWABCDEWindowClass".
    const CString& p = m_prefix;
    m_configFile9x = p + "INA.DAT";
    m_configFileNT4 = p + "INN.DAT";
    m_configFile2k = p + "INK.DAT";
    m_statusLib9x = p + "STA.DLL";
    m_statusLibNT4 = p + "STU.DLL";
    m_statusLib2k = p + "STU.DLL";
    m_statusProgram9x = p + "SWA.BIN";
    m_statusProgramNT4 = p + "SWN.EXE";
    m_statusProgram2k = p + "SWK.EXE";
    m_messageLib9x = p + "MU.DLL";
    m_messageLibNT4 = p + "MU.DLL";
    m_messageLib2k = p + "MUI.DLL";
    m_monitorLib9x = p + "LMA.DLL";
    m_monitorLibNT4 = p + "LMN.DLL";
    m_monitorLib2k = p + "LMK.DLL";
    m_familyKey.Format("SOFTWARE\\Kavro\\%s", (LPCSTR)p);
    m_monitorName.Format("%s Monitor", (LPCSTR)p);
    m_infName9x.Format("Kavro%sus9.inf", (LPCSTR)p);
    m_infNameNT.Format("Kavro%susm.inf", (LPCSTR)p);
    m_statusWindowClass.Format("PSW%sWindowClass", (LPCSTR)p);
    m_launcherWindowClass.Format("%slaunch_notifyicon", (LPCSTR)p);
    CString format;
    format.LoadString(IDS_UNINSTALLER_TITLE);
    // The resource text serves as the format and gets one argument, the driver name, so a
    // translation must keep exactly that one text placeholder.
    m_title.Format(format, (LPCSTR)m_driverName);
    const LPCSTR libraries[] = {"LMA.DLL", "EMA.DLL", "SMA.DLL", "PMA.DLL", "PTA.DLL"};
    for (int i = 0; i < 5; ++i) m_familyLibraries[i] = p + libraries[i];
    return 1;
}

int CUninstallerApp::ReadProductNames() {
    CProductNames& n = m_names;
    n.Clear();
    char module[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, module, MAX_PATH);
    CString base, unused;
    if (!SplitModulePath(module, ".EXE", n.m_programName, n.m_programPath) ||
        !SplitModulePath(module, ".INI", n.m_iniName, n.m_iniPath) || !SplitModulePath(module, "", base, unused))
        return 0;
    // The first five characters of the program's own file name are the family prefix. Renaming the
    // program therefore changes which files, keys and windows are looked for.
    n.m_prefix = base.Left(5);
    // Read from the INI file beside the program, as the working copy is made later, in
    // ReadProgramIni. Without a driver name the call fails.
    n.m_driverName = ReadValue("Profiles", "PDL_NAME", "", 260, n.m_iniPath);
    if (n.m_driverName.IsEmpty()) return 0;
    n.m_manualModelDir = ReadValue("MasterInstManualPath", "ModelDir", "", 260, n.m_iniPath);
    n.m_manualInstallDir = ReadValue("MasterInstManualPath", "InstallDir", "", 260, n.m_iniPath);
    n.m_manualIndexFile = ReadValue("MasterInstManualPath", "IndexFile", "", 260, n.m_iniPath);
    return n.BuildProductNames();
}

int CUninstallerApp::ReadProgramIni() {
    // ReadProductNames must have run, since it sets this path. On failure 0 is returned, and
    // settings read up to then stay filled.
    CString source = m_names.m_iniPath;
    if (!CreateTempFolder()) {
        m_messages.ShowMessage(IDS_FILE_NOT_FOUND, nullptr);
        return 0;
    }
    // The copy goes into the folder this run made, and never over a file someone put there.
    CString copy = m_tempFolder + "\\" + m_names.m_iniName;
    if (!CopyFileA(source, copy, TRUE)) {
        m_messages.ShowMessage(IDS_FILE_NOT_FOUND, nullptr);
        return 0;
    }
    m_workingCopy = copy;
    // The copy takes over the attributes of its source; a read-only mark would keep it from being
    // deleted.
    SetFileAttributesA(copy, FILE_ATTRIBUTE_NORMAL);
    // This points into m_workingCopy, so that string must not change while the function runs.
    LPCSTR ini = m_workingCopy;
    UninstallSettings& s = m_settings;

    s.driverList = ReadSectionList("Uninstall Drivers", ini);
    m_driverCount = CountListNames(s.driverList);
    s.oldDriverList = ReadSectionList("Uninstall Old Drivers", ini);
    m_oldDriverCount = CountListNames(s.oldDriverList);

    // Not a required key: when it is missing, the sentinel text itself becomes the setting.
    s.messageDebugUI = ReadValue("Profiles", "MessageDebugUI", kSentinel, kValueSize, ini);
    m_messageDebugUI = s.messageDebugUI;
    s.messageDebugInterval = static_cast<int>(GetPrivateProfileIntA("Profiles", "MessageDebugInterval", 5000, ini));
    m_messageDebugInterval = s.messageDebugInterval;

    if (!ReadRequired("Borderline Driver Versions", "PRT_2KXP", s.printerBorderline, ini) ||
        !ReadRequired("Borderline Driver Versions", "FAX_2KXP", s.faxBorderline, ini) ||
        !ReadRequired("Borderline Driver Versions", "OLD_VER", s.oldVersion, ini) ||
        !ReadRequired("PDL", "PDL", s.pdl, ini))
        return 0;

    s.placeholderList.Empty();
    // One "A" for each counted name, so counts of 2 and 1 give three, separated by TABs.
    for (int i = 0; i < m_driverCount + m_oldDriverCount; ++i) s.placeholderList += i ? "\tA" : "A";
    s.placeholderListCopy = s.placeholderList;
    CStringArray names;
    SplitNames(s.driverList, names);
    SplitNames(s.oldDriverList, names);
    s.borderlineList.Empty();
    for (INT_PTR i = 0; i < names.GetSize(); ++i) {
        if (i) s.borderlineList += '\t';
        // Entries follow the order of the joined names, current drivers first and old ones after.
        // A name holding "(FAX)" in capitals gets the fax limit, any other the printer limit; both
        // limits must have been read above.
        s.borderlineList += names[i].Find("(FAX)") >= 0 ? s.faxBorderline : s.printerBorderline;
    }

    struct KeyTemplate {
        LPCSTR key;
        CString* value;
    };
    const KeyTemplate templates[] = {{"KEY_PRINTER", &s.keyPrinter},   {"KEY_PRINTER2", &s.keyPrinter2},
                                     {"KEY_BEFORE", &s.keyBefore},     {"KEY_BEFORE2", &s.keyBefore2},
                                     {"KEY_BEFORE3", &s.keyBefore3},   {"KEY_PDRVCAP", &s.keyPdrvCap},
                                     {"KEY_PDRVCAP2", &s.keyPdrvCap2}};
    // An empty template is refused like a missing one, and the first such key ends the reading.
    for (const KeyTemplate& t : templates)
        if (!ReadRequired("Registrys", t.key, *t.value, ini, true)) return 0;

    s.modelKeyList = ReadSectionList("Registrys Key", ini);
    // Keeps the list from being empty, so that code splitting it finds at least one name.
    if (s.modelKeyList.IsEmpty()) s.modelKeyList = "Non Printer";
    s.qbxModules = ReadSectionList("QBX Modules", ini);
    s.mervModules = ReadSectionList("MERV Modules", ini);

    if (!ReadRequired("Profiles", "PDL_NAME", s.driverName, ini) ||
        !ReadRequired("Profiles", "UninstallLevel", s.uninstallLevel, ini))
        return 0;

    s.trvDel = ReadValue("Profiles", "TRV_DEL", "ON", kValueSize, ini);
    s.qbxService = ReadValue("Profiles", "QBXService", "DEFAULT_STOP", kValueSize, ini);
    // Read for completeness; no step depends on them.
    UINT drivers = GetPrivateProfileIntA("GetDrvInfo", "DrvNum", 0, ini);
    m_driverFiles.RemoveAll();
    // Keys run from DrvFile_1 and stop at 32 even if DrvNum is larger. A missing one adds an empty
    // string, which keeps the positions in step with the numbers.
    for (UINT i = 1; i <= 32 && i <= drivers; ++i) {
        CString key;
        key.Format("DrvFile_%u", i);
        m_driverFiles.Add(ReadValue("GetDrvInfo", key, "", kValueSize, ini));
    }
    for (LPCSTR key : {"HZK5_VER_9xMe", "HZK5_VER_NT40", "HZK5_VER_2KXP"})
        ReadValue("Borderline HZK5 Driver Versions", key, "0.00", kValueSize, ini);
    for (LPCSTR key : {"NetWorkPrinter", "AUTHORITYCHECK"}) ReadValue("Profiles", key, "ON", kValueSize, ini);

    s.checkJobMonitor = ReadValue("Profiles", "CheckJobMonitor", "OFF", 32, ini);
    s.delRestoreFile = ReadValue("Profiles", "DelRestoreFile", "OFF", 32, ini);
    // "ON" in any case switches the step on; any other text counts as off, as does a missing key
    // through its default.
    m_checkJobMonitor = s.checkJobMonitor.CompareNoCase("ON") == 0;
    m_delRestoreFile = s.delRestoreFile.CompareNoCase("ON") == 0;
    return 1;
}
