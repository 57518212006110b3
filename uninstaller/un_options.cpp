// The command line of silent runs, its rules, the selection file and the log.
#include "resource.h"
#include "uninst.h"

// Turns the argument text into flags and name lists, checks how they combine, and logs the run.
// ParseUninstallOptions must come first: it clears the flags and sets them option by option, and
// for /P and /D it has TakeListPath find the file and ReadDeleteList read it.
// ValidateUninstallOptions and GetSelectionMode work on what it left behind, where an empty
// m_listIniPath after /P or /D means that no list file was found. The log class stands apart and
// holds its file until CloseLog or its destructor.
CUninstallOptions::CUninstallOptions(LPCSTR arguments) : m_commandLine(arguments) {}

// "/P" and "/D": the path between the first and the last double quote of the rest of the line.
void CUninstallOptions::TakeListPath(CString& rest) {
    int first = rest.Find('"');
    if (first < 0) {
        m_listIniPath.Empty();
        return;
    }
    int last = rest.ReverseFind('"');
    // With rest as P "C:\A.INI" /S / the quotes are at 2 and 11, which gives C:\A.INI. A lone
    // quote gives an empty path, and ReadDeleteList then turns to its default file.
    m_listIniPath = last > first ? rest.Mid(first + 1, last - first - 1) : CString();
    m_listIniPath.Trim(" ");
    // The quoted text is cut off so that a slash inside it is not taken for the next option.
    rest = rest.Mid(last + 1);
}

void CUninstallOptions::ParseUninstallOptions() {
    m_help = m_silent = m_allPrinters = m_cleanup = 0;
    m_printerList = m_driverList = m_log = m_skipCompanionChecks = 0;
    int slash = m_commandLine.Find('/');
    if (slash < 0) return;
    // Options match in either case; the paths are upper-cased too, which Windows file names allow.
    m_commandLine.MakeUpper();
    // The added slash ends the last option: /L finds the end of its path, and the loop finishes on
    // an empty rest.
    CString rest = m_commandLine.Mid(slash + 1) + " /";
    while (!rest.IsEmpty()) {
        // Just the first character counts, so /SILENT acts as /S.
        switch (rest[0]) {
            case '?': m_help = 1; break;
            case 'S': m_silent = 1; break;
            case 'A': m_allPrinters = 1; break;
            case 'P':
                TakeListPath(rest);
                ReadDeleteList("Delete Printer Name");
                m_printerList = 1;
                break;
            case 'D':
                TakeListPath(rest);
                ReadDeleteList("Delete Driver Name");
                m_driverList = 1;
                break;
            case 'L': {
                int end = rest.Find('/', 1);
                // The path runs to the next slash and needs no quotes: L C:\U.LOG /S gives
                // C:\U.LOG.
                m_logPath = end < 0 ? rest.Mid(1) : rest.Mid(1, end - 1);
                m_logPath.Trim(" ");
                m_log = 1;
                break;
            }
            case 'C': m_cleanup = 1; break;
            case 'E': m_skipCompanionChecks = 1; break;
            default: break;
        }
        int next = rest.Find('/');
        if (next < 0) break;
        rest = rest.Mid(next + 1);
    }
}

static BOOL FileExists(LPCSTR path) {
    WIN32_FIND_DATAA found;
    HANDLE find = FindFirstFileA(path, &found);
    if (find == INVALID_HANDLE_VALUE) return FALSE;
    FindClose(find);
    return TRUE;
}

void CUninstallOptions::ReadDeleteList(LPCSTR section) {
    // Both lists are cleared, whichever section is read.
    m_printerNames.Empty();
    m_driverNames.Empty();
    if (m_listIniPath.IsEmpty()) {
        char windows[MAX_PATH] = {};
        GetWindowsDirectoryA(windows, MAX_PATH);
        CString path = windows;
        if (path.IsEmpty() || path[path.GetLength() - 1] != '\\') path += '\\';
        path += "UninstSi.ini";
        if (!FileExists(path)) return;
        m_listIniPath = path;
    } else if (!FileExists(m_listIniPath)) {
        m_listIniPath.Empty();
        return;
    }
    const DWORD kKeysSize = 32767;
    CString keys;
    LPSTR buffer = keys.GetBuffer(kKeysSize);
    // A null key asks for the names of the section's keys, each ended by a null; the loop below
    // steps from one to the next.
    DWORD got = GetPrivateProfileStringA(section, nullptr, "", buffer, kKeysSize, m_listIniPath);
    bool printers = lstrcmpiA(section, "Delete Printer Name") == 0;
    bool drivers = lstrcmpiA(section, "Delete Driver Name") == 0;
    for (LPCSTR key = buffer; got && *key && key < buffer + got; key += lstrlenA(key) + 1) {
        char value[1024] = {};
        GetPrivateProfileStringA(section, key, "", value, sizeof value, m_listIniPath);
        if (value[0] == '\0' || value[0] == ';') continue;
        if (printers) m_printerNames = m_printerNames + value + "\t";
        if (drivers) m_driverNames = m_driverNames + value + "\t";
    }
    keys.ReleaseBuffer(0);
}

// The driver list wins over the printer list, and that over /A: /A with /D gives 2. Without a
// choice the result is -1.
int CUninstallOptions::GetSelectionMode() const {
    if (m_driverList) return 2;
    if (m_printerList) return 1;
    if (m_allPrinters) return 0;
    return -1;
}

int CUninstallOptions::ValidateUninstallOptions() {
    int broken = 0;
    if (m_silent) {
        // The flags are 0 or 1, so the sum counts the choices: /A with /C gives 2 and is refused.
        if (m_allPrinters + m_printerList + m_driverList + m_cleanup >= 2) {
            m_errorText.LoadString(IDS_SILENT_ERROR1);
            return 1;
        }
        if ((m_printerList || m_driverList) && m_listIniPath.IsEmpty()) {
            m_errorText.LoadString(IDS_FILE_NOT_FOUND);
            return 1;
        }
        if (m_printerList && m_printerNames.IsEmpty()) {
            m_errorText.LoadString(IDS_SILENT_ERROR2);
            broken = 1;
        }
        if (m_driverList && m_driverNames.IsEmpty()) {
            m_errorText.LoadString(IDS_SILENT_ERROR3);
            broken = 1;
        }
    } else {
        struct NeedsSilent {
            const int* flag;
            LPCSTR name;
        };
        const NeedsSilent options[] = {{&m_printerList, "[/P]"}, {&m_driverList, "[/D]"}, {&m_cleanup, "[/C]"},
                                       {&m_log, "[/L]"},         {&m_allPrinters, "[/A]"}, {&m_skipCompanionChecks, "[/E]"}};
        for (const NeedsSilent& o : options) {
            if (!*o.flag) continue;
            CString format;
            format.LoadString(IDS_SILENT_ERROR4);
            // A later hit replaces the text, so /P with /L names [/L].
            m_errorText.Format(format, o.name);
            broken = 1;
        }
    }
    if (m_silent && !m_allPrinters && !m_cleanup && !m_driverList && !m_printerList) {
        m_errorText.LoadString(IDS_SILENT_ERROR5);
        broken = 1;
    }
    return broken;
}

// ------------------------------------------------------------------------------------ log

CUninstallLog::CUninstallLog(LPCSTR path) : m_path(path) {
    auto* file = new CStdioFile;
    // modeCreate empties a log left by an earlier run.
    if (file->Open(path, CFile::modeCreate | CFile::modeReadWrite | CFile::typeText))
        m_file = file;
    else
        delete file;
}

CUninstallLog::~CUninstallLog() {
    CloseLog();
}

void CUninstallLog::WriteLogLine(LPCSTR text) {
    if (!m_file) return;
    SYSTEMTIME now;
    GetLocalTime(&now);
    CString line;
    line.Format("%04u/%02u/%02u:%02u:%02u:%02u\t", now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute,
                now.wSecond);
    // Appended, not formatted, so a percent sign in the text stays as it is.
    line += text;
    line += "\n";
    try {
        m_file->WriteString(line);
        m_file->Flush();  // a line written is on the disk, whatever ends the run
    } catch (CFileException* e) {
        e->Delete();
    }
}

void CUninstallLog::CloseLog() {
    if (!m_file) return;
    // Abort closes without throwing, which the destructor needs.
    m_file->Abort();
    delete m_file;
    m_file = nullptr;
}
