// What the family installed beside its printers and drivers: the configuration file with the
// family's version text, and the family-wide removal steps. The steps come later; until then
// each leaves its part in place.
#include "uninst.h"

CString GetFamilyConfigPath(int osKind) {
    char system[MAX_PATH] = {};
    GetSystemDirectoryA(system, MAX_PATH);
    CString path = system;
    const CProductNames& n = UninstApp()->m_names;
    if (IsWin9xKind(osKind)) return path + "\\" + n.m_configFile9x;
    if (osKind == 5) return path + "\\Spool\\Drivers\\w32x86\\2\\" + n.m_configFileNT4;
    if (osKind == 6 || osKind == 10) return path + "\\Spool\\Drivers\\w32x86\\3\\" + n.m_configFile2k;
    return path;
}

CFamilyRemover::CFamilyRemover() {
    m_osKind = GetOsKind();
    m_configPath = GetFamilyConfigPath(m_osKind);
}

void CFamilyRemover::ReadAboutVersion(CString& out) const {
    char text[260] = {};
    GetPrivateProfileStringA("VersionInfo", "AboutDLGVersion", "0.00", text, sizeof text, m_configPath);
    out = text;
}

void CFamilyRemover::DeleteUninstallEntry() {}
void CFamilyRemover::DeleteFamilyKey() {}
void CFamilyRemover::CallPMUninstall() {}
void CFamilyRemover::DeletePrintMonitorKey() {}
void CFamilyRemover::DeleteEmptyMakerKey() {}
void CFamilyRemover::DeleteFamilyMonitorKey() {}
void CFamilyRemover::DeleteFamilyFiles() {}
void CFamilyRemover::CleanWininitNewEntries9x() {}
void CFamilyRemover::DeleteNewFiles9x() {}
void CFamilyRemover::DeleteProgramGroup() {}
void CFamilyRemover::DeleteManualShortcuts() {}
void CFamilyRemover::DeleteManualFolder() {}
