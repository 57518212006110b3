// The print spooler's client calls and the port monitor interface.
#pragma once

#include "winsim/api/base.h"
#include "winsim/api/error.h"

// The Windows 9x port monitor interface: what a language or port monitor's
// InitializeMonitorEx fills for the spooler, and what the spooler hands a language monitor
// for the port's own monitor.
typedef struct _COMMTIMEOUTS {
    // Longest gap in milliseconds between two received bytes; 0 switches this limit off.
    DWORD ReadIntervalTimeout;
    // The limit for a whole read is this times the bytes asked for, plus the constant: with
    // multiplier 2 and constant 50, a read of 100 bytes may take 250 ms. Both at 0 means no total
    // limit.
    DWORD ReadTotalTimeoutMultiplier;
    DWORD ReadTotalTimeoutConstant;
    DWORD WriteTotalTimeoutMultiplier;
    DWORD WriteTotalTimeoutConstant;
} COMMTIMEOUTS, *LPCOMMTIMEOUTS;

// A table of entry points shared between separately built binaries, so the order and signatures of
// the slots are fixed: a slot inserted in the middle makes the spooler call the wrong function. A
// job passes through them as open, start document, writes, end document, close, with the handle
// from the open call given to the later ones.
typedef struct _MONITOR {
    BOOL(WINAPI* pfnEnumPorts)(LPSTR pName, DWORD Level, LPBYTE pPorts, DWORD cbBuf, LPDWORD pcbNeeded,
                               LPDWORD pcReturned);
    BOOL(WINAPI* pfnOpenPort)(LPSTR pName, PHANDLE pHandle);
    // The open call of a language monitor. pMonitor is the table of the port's own monitor,
    // through which the language monitor reaches the port, so it has to keep what it needs from it
    // for the later calls.
    BOOL(WINAPI* pfnOpenPortEx)(LPSTR pPortName, LPSTR pPrinterName, PHANDLE pHandle, struct _MONITOR* pMonitor);
    // Level tells which DOC_INFO record pDocInfo points to; the BYTE pointer itself carries no
    // type.
    BOOL(WINAPI* pfnStartDocPort)(HANDLE hPort, LPSTR pPrinterName, DWORD JobId, DWORD Level, LPBYTE pDocInfo);
    // Success may still mean a partial write: the caller compares *pcbWritten with cbBuf and goes
    // on from there.
    BOOL(WINAPI* pfnWritePort)(HANDLE hPort, LPBYTE pBuffer, DWORD cbBuf, LPDWORD pcbWritten);
    BOOL(WINAPI* pfnReadPort)(HANDLE hPort, LPBYTE pBuffer, DWORD cbBuffer, LPDWORD pcbRead);
    BOOL(WINAPI* pfnEndDocPort)(HANDLE hPort);
    BOOL(WINAPI* pfnClosePort)(HANDLE hPort);
    BOOL(WINAPI* pfnAddPort)(LPSTR pName, HWND hWnd, LPSTR pMonitorName);
    BOOL(WINAPI* pfnConfigurePort)(LPSTR pName, HWND hWnd, LPSTR pPortName);
    BOOL(WINAPI* pfnDeletePort)(LPSTR pName, HWND hWnd, LPSTR pPortName);
    BOOL(WINAPI* pfnGetPrinterDataFromPort)(HANDLE hPort, DWORD ControlID, LPSTR pValueName, LPSTR lpInBuffer,
                                            DWORD cbInBuffer, LPSTR lpOutBuffer, DWORD cbOutBuffer,
                                            LPDWORD lpcbReturned);
    BOOL(WINAPI* pfnSetPortTimeOuts)(HANDLE hPort, LPCOMMTIMEOUTS lpCTO, DWORD reserved);
} MONITOR, *LPMONITOR;

// The monitor DLL's entry point. The spooler supplies the MONITOR record and the registry path of
// the monitor's settings; the DLL fills in the slots.
typedef BOOL(WINAPI* PFN_INITIALIZEMONITOREX)(LPSTR pRegistryRoot, LPMONITOR pMonitor);

// ---------------------------------------------------------------------------------------------
// The spooler's client calls (winspool). Records filled by the Get/Enum calls are laid out as
// on Windows: the fixed records first, the strings they point to packed behind them inside the
// caller's buffer. A buffer that is too small fails with ERROR_INSUFFICIENT_BUFFER and the
// size needed in *pcbNeeded.

// The device mode record belongs to GDI; the spooler only passes it through.
struct _devicemodeA;
// Left incomplete here, so this header can use pointers to it but code that needs its size or
// members must include the GDI definition.
typedef struct _devicemodeA DEVMODEA, *PDEVMODEA, *LPDEVMODEA;
typedef PVOID PSECURITY_DESCRIPTOR;

#define PRINTER_ENUM_DEFAULT 0x00000001
#define PRINTER_ENUM_LOCAL 0x00000002
// Shares the value 4 with PRINTER_ENUM_FAVORITE, so the two cannot be told apart in a flags word.
#define PRINTER_ENUM_CONNECTIONS 0x00000004
#define PRINTER_ENUM_FAVORITE 0x00000004
#define PRINTER_ENUM_NAME 0x00000008
#define PRINTER_ENUM_REMOTE 0x00000010
#define PRINTER_ENUM_SHARED 0x00000020
#define PRINTER_ENUM_NETWORK 0x00000040
#define PRINTER_ENUM_EXPAND 0x00004000
#define PRINTER_ENUM_CONTAINER 0x00008000
// Covers the eight icon bits 16 to 23; PRINTER_ENUM_ICON8 is the highest of them.
#define PRINTER_ENUM_ICONMASK 0x00ff0000
#define PRINTER_ENUM_ICON8 0x00800000

// Attribute bits, combined in the Attributes member of the printer records. With neither QUEUED
// nor DIRECT set, a job may start printing while it is still being spooled.
#define PRINTER_ATTRIBUTE_QUEUED 0x00000001
#define PRINTER_ATTRIBUTE_DIRECT 0x00000002
#define PRINTER_ATTRIBUTE_DEFAULT 0x00000004
#define PRINTER_ATTRIBUTE_SHARED 0x00000008
#define PRINTER_ATTRIBUTE_NETWORK 0x00000010
#define PRINTER_ATTRIBUTE_HIDDEN 0x00000020
#define PRINTER_ATTRIBUTE_LOCAL 0x00000040
#define PRINTER_ATTRIBUTE_ENABLE_DEVQ 0x00000080
#define PRINTER_ATTRIBUTE_KEEPPRINTEDJOBS 0x00000100
#define PRINTER_ATTRIBUTE_DO_COMPLETE_FIRST 0x00000200
#define PRINTER_ATTRIBUTE_WORK_OFFLINE 0x00000400
#define PRINTER_ATTRIBUTE_ENABLE_BIDI 0x00000800
#define PRINTER_ATTRIBUTE_RAW_ONLY 0x00001000
#define PRINTER_ATTRIBUTE_PUBLISHED 0x00002000

// Bits that can be set together, such as paused and paper out (0x11); a Status of 0 means the
// printer is ready.
#define PRINTER_STATUS_PAUSED 0x00000001
#define PRINTER_STATUS_ERROR 0x00000002
#define PRINTER_STATUS_PENDING_DELETION 0x00000004
#define PRINTER_STATUS_PAPER_JAM 0x00000008
#define PRINTER_STATUS_PAPER_OUT 0x00000010
#define PRINTER_STATUS_OFFLINE 0x00000080
#define PRINTER_STATUS_BUSY 0x00000200
#define PRINTER_STATUS_PRINTING 0x00000400

// Command numbers for SetPrinterA, not bits, so one call carries one command. They go with Level
// 0.
#define PRINTER_CONTROL_PAUSE 1
#define PRINTER_CONTROL_RESUME 2
#define PRINTER_CONTROL_PURGE 3
// With this command, the pPrinter argument holds the PRINTER_STATUS value itself, cast to a
// pointer, instead of the address of a record.
#define PRINTER_CONTROL_SET_STATUS 4

// Needed to pause, purge, change or delete a printer; PRINTER_ACCESS_USE is enough to print. The
// access is chosen when the handle is opened, through PRINTER_DEFAULTSA.
#define PRINTER_ACCESS_ADMINISTER 0x00000004
#define PRINTER_ACCESS_USE 0x00000008
#define PRINTER_ALL_ACCESS (STANDARD_RIGHTS_REQUIRED | PRINTER_ACCESS_ADMINISTER | PRINTER_ACCESS_USE)
#define PRINTER_READ (STANDARD_RIGHTS_READ | PRINTER_ACCESS_USE)
#define PRINTER_WRITE (STANDARD_RIGHTS_WRITE | PRINTER_ACCESS_USE)
#define PRINTER_EXECUTE (STANDARD_RIGHTS_EXECUTE | PRINTER_ACCESS_USE)
// Rights on the print server itself, for a handle that OpenPrinterA gives when the printer name is
// NULL. Their values overlap other rights, so they make sense only on such a handle.
#define SERVER_ACCESS_ADMINISTER 0x00000001
#define SERVER_ACCESS_ENUMERATE 0x00000002
#define SERVER_ALL_ACCESS (STANDARD_RIGHTS_REQUIRED | SERVER_ACCESS_ADMINISTER | SERVER_ACCESS_ENUMERATE)

// Bits that may be combined: a job both spooling and printing reads 0x18. Test single bits rather
// than the whole value.
#define JOB_STATUS_PAUSED 0x00000001
#define JOB_STATUS_ERROR 0x00000002
#define JOB_STATUS_DELETING 0x00000004
#define JOB_STATUS_SPOOLING 0x00000008
#define JOB_STATUS_PRINTING 0x00000010
#define JOB_STATUS_OFFLINE 0x00000020
#define JOB_STATUS_PAPEROUT 0x00000040
#define JOB_STATUS_PRINTED 0x00000080
#define JOB_STATUS_DELETED 0x00000100
#define JOB_STATUS_BLOCKED_DEVQ 0x00000200
#define JOB_STATUS_USER_INTERVENTION 0x00000400
#define JOB_STATUS_RESTART 0x00000800
#define JOB_STATUS_COMPLETE 0x00001000

// Command numbers for SetJobA, apart from the status bits above: JOB_CONTROL_PAUSE and
// JOB_STATUS_PAUSED are both 1, but JOB_CONTROL_DELETE is 5 while JOB_STATUS_DELETING is 4.
#define JOB_CONTROL_PAUSE 1
#define JOB_CONTROL_RESUME 2
#define JOB_CONTROL_CANCEL 3
#define JOB_CONTROL_RESTART 4
#define JOB_CONTROL_DELETE 5
#define JOB_CONTROL_SENT_TO_PRINTER 6
#define JOB_CONTROL_LAST_PAGE_EJECTED 7

// Places in the queue count from 1, so 0 is free to mean that SetJobA leaves the job where it is.
#define JOB_POSITION_UNSPECIFIED 0
#define DEF_PRIORITY 1
#define MIN_PRIORITY 1
// The highest number is the most urgent; jobs start at DEF_PRIORITY, the bottom of the range.
#define MAX_PRIORITY 99

#define PORT_TYPE_WRITE 0x0001
#define PORT_TYPE_READ 0x0002
#define PORT_TYPE_REDIRECTED 0x0004
#define PORT_TYPE_NET_ATTACHED 0x0008

#define DPD_DELETE_UNUSED_FILES 0x00000001
#define DPD_DELETE_SPECIFIC_VERSION 0x00000002
#define DPD_DELETE_ALL_FILES 0x00000004

// Mode bits for DocumentPropertiesA. The DM_IN and DM_OUT names below are second names for the
// same values: DM_IN_BUFFER | DM_OUT_BUFFER is 8 | 2 = 10, which merges the caller's settings and
// writes the result out.
#define DM_UPDATE 1
#define DM_COPY 2
#define DM_PROMPT 4
#define DM_MODIFY 8
#define DM_IN_BUFFER DM_MODIFY
#define DM_IN_PROMPT DM_PROMPT
#define DM_OUT_BUFFER DM_COPY
#define DM_OUT_DEFAULT DM_UPDATE

typedef struct _PRINTER_INFO_1A {
    DWORD Flags;
    LPSTR pDescription;
    LPSTR pName;
    LPSTR pComment;
} PRINTER_INFO_1A, *PPRINTER_INFO_1A, *LPPRINTER_INFO_1A;

// The full record. The strings and the device mode lie in the same buffer as the record, so they
// last as long as that buffer, must not be freed singly, and need more room than
// sizeof(PRINTER_INFO_2A).
typedef struct _PRINTER_INFO_2A {
    LPSTR pServerName;
    LPSTR pPrinterName;
    LPSTR pShareName;
    LPSTR pPortName;
    LPSTR pDriverName;
    LPSTR pComment;
    LPSTR pLocation;
    LPDEVMODEA pDevMode;
    LPSTR pSepFile;
    LPSTR pPrintProcessor;
    LPSTR pDatatype;
    LPSTR pParameters;
    PSECURITY_DESCRIPTOR pSecurityDescriptor;
    DWORD Attributes;
    DWORD Priority;
    DWORD DefaultPriority;
    // StartTime and UntilTime are minutes after midnight UTC, so 08:30 is 510. Equal values put no
    // limit on the hours.
    DWORD StartTime;
    DWORD UntilTime;
    DWORD Status;
    DWORD cJobs;
    DWORD AveragePPM;
} PRINTER_INFO_2A, *PPRINTER_INFO_2A, *LPPRINTER_INFO_2A;

// The light record: names and attributes without the details that would mean asking a remote
// printer, which makes it suited to filling a list.
typedef struct _PRINTER_INFO_4A {
    LPSTR pPrinterName;
    LPSTR pServerName;
    DWORD Attributes;
} PRINTER_INFO_4A, *PPRINTER_INFO_4A, *LPPRINTER_INFO_4A;

typedef struct _PRINTER_INFO_5A {
    LPSTR pPrinterName;
    LPSTR pPortName;
    DWORD Attributes;
    DWORD DeviceNotSelectedTimeout;
    DWORD TransmissionRetryTimeout;
} PRINTER_INFO_5A, *PPRINTER_INFO_5A, *LPPRINTER_INFO_5A;

// Settings fixed when the printer is opened. Too small a DesiredAccess shows up later, when an
// administrative call on the handle is denied.
typedef struct _PRINTER_DEFAULTSA {
    LPSTR pDatatype;
    LPDEVMODEA pDevMode;
    ACCESS_MASK DesiredAccess;
} PRINTER_DEFAULTSA, *PPRINTER_DEFAULTSA, *LPPRINTER_DEFAULTSA;

typedef struct _JOB_INFO_1A {
    DWORD JobId;
    LPSTR pPrinterName;
    LPSTR pMachineName;
    LPSTR pUserName;
    LPSTR pDocument;
    LPSTR pDatatype;
    // When not NULL, this text is shown in place of the state given by the Status bits.
    LPSTR pStatus;
    DWORD Status;
    DWORD Priority;
    DWORD Position;
    DWORD TotalPages;
    DWORD PagesPrinted;
    // In UTC; convert to local time before showing it.
    SYSTEMTIME Submitted;
} JOB_INFO_1A, *PJOB_INFO_1A, *LPJOB_INFO_1A;

typedef struct _JOB_INFO_2A {
    DWORD JobId;
    LPSTR pPrinterName;
    LPSTR pMachineName;
    LPSTR pUserName;
    LPSTR pDocument;
    LPSTR pNotifyName;
    LPSTR pDatatype;
    LPSTR pPrintProcessor;
    LPSTR pParameters;
    LPSTR pDriverName;
    LPDEVMODEA pDevMode;
    LPSTR pStatus;
    PSECURITY_DESCRIPTOR pSecurityDescriptor;
    DWORD Status;
    DWORD Priority;
    DWORD Position;
    DWORD StartTime;
    DWORD UntilTime;
    DWORD TotalPages;
    DWORD Size;
    SYSTEMTIME Submitted;
    // Milliseconds since the job began printing, not a time of day; Submitted has the moment it
    // was queued.
    DWORD Time;
    DWORD PagesPrinted;
} JOB_INFO_2A, *PJOB_INFO_2A, *LPJOB_INFO_2A;

typedef struct _DOC_INFO_1A {
    LPSTR pDocName;
    // NULL sends the output to the printer's port; a name sends it to that file.
    LPSTR pOutputFile;
    // RAW passes the bytes to the printer unchanged; NULL takes the default data type.
    LPSTR pDatatype;
} DOC_INFO_1A, *PDOC_INFO_1A, *LPDOC_INFO_1A;

// AddJobA level 1: the file to write the job into, and the job's id.
typedef struct _ADDJOB_INFO_1A {
    LPSTR Path;
    DWORD JobId;
} ADDJOB_INFO_1A, *PADDJOB_INFO_1A, *LPADDJOB_INFO_1A;

typedef struct _DRIVER_INFO_1A {
    LPSTR pName;
} DRIVER_INFO_1A, *PDRIVER_INFO_1A, *LPDRIVER_INFO_1A;

typedef struct _DRIVER_INFO_2A {
    DWORD cVersion;
    LPSTR pName;
    LPSTR pEnvironment;
    LPSTR pDriverPath;
    LPSTR pDataFile;
    LPSTR pConfigFile;
} DRIVER_INFO_2A, *PDRIVER_INFO_2A, *LPDRIVER_INFO_2A;

// Begins with the six members of DRIVER_INFO_2A in the same order and adds the rest behind them;
// level 6 extends this one in the same way. Keep the shared part identical in the three records.
typedef struct _DRIVER_INFO_3A {
    DWORD cVersion;
    LPSTR pName;
    LPSTR pEnvironment;
    LPSTR pDriverPath;
    LPSTR pDataFile;
    LPSTR pConfigFile;
    LPSTR pHelpFile;
    LPSTR pDependentFiles;  // names, each ended by a NUL, an empty name at the end
    // The language monitor of the driver, NULL when it has none.
    LPSTR pMonitorName;
    LPSTR pDefaultDataType;
} DRIVER_INFO_3A, *PDRIVER_INFO_3A, *LPDRIVER_INFO_3A;

typedef struct _DRIVER_INFO_6A {
    DWORD cVersion;
    LPSTR pName;
    LPSTR pEnvironment;
    LPSTR pDriverPath;
    LPSTR pDataFile;
    LPSTR pConfigFile;
    LPSTR pHelpFile;
    LPSTR pDependentFiles;
    LPSTR pMonitorName;
    LPSTR pDefaultDataType;
    // A list in the form of pDependentFiles: NUL-ended names with an empty one at the end.
    LPSTR pszzPreviousNames;
    FILETIME ftDriverDate;
    // Four 16-bit parts, the major number highest: 5.1.2600.0 is 0x000500010A280000.
    DWORDLONG dwlDriverVersion;
    LPSTR pszMfgName;
    LPSTR pszOEMUrl;
    LPSTR pszHardwareID;
    LPSTR pszProvider;
} DRIVER_INFO_6A, *PDRIVER_INFO_6A, *LPDRIVER_INFO_6A;

typedef struct _DRIVER_DIRECTORY_1A {
    // Holds the path itself, not a pointer to it, unlike the string members of the other records.
    CHAR Directory[MAX_PATH];
} DRIVER_DIRECTORY_1A;

typedef struct _PORT_INFO_1A {
    LPSTR pName;
} PORT_INFO_1A, *PPORT_INFO_1A, *LPPORT_INFO_1A;

typedef struct _PORT_INFO_2A {
    LPSTR pPortName;
    LPSTR pMonitorName;
    LPSTR pDescription;
    // PORT_TYPE bits; a port that can be written and read has 3.
    DWORD fPortType;
    DWORD Reserved;
} PORT_INFO_2A, *PPORT_INFO_2A, *LPPORT_INFO_2A;

typedef struct _MONITOR_INFO_1A {
    LPSTR pName;
} MONITOR_INFO_1A, *PMONITOR_INFO_1A, *LPMONITOR_INFO_1A;

typedef struct _MONITOR_INFO_2A {
    LPSTR pName;
    LPSTR pEnvironment;
    LPSTR pDLLName;
} MONITOR_INFO_2A, *PMONITOR_INFO_2A, *LPMONITOR_INFO_2A;

// The names without a suffix are the ANSI ones: the system is built for ANSI.
typedef PRINTER_INFO_1A PRINTER_INFO_1, *PPRINTER_INFO_1, *LPPRINTER_INFO_1;
typedef PRINTER_INFO_2A PRINTER_INFO_2, *PPRINTER_INFO_2, *LPPRINTER_INFO_2;
typedef PRINTER_INFO_4A PRINTER_INFO_4, *PPRINTER_INFO_4, *LPPRINTER_INFO_4;
typedef PRINTER_INFO_5A PRINTER_INFO_5, *PPRINTER_INFO_5, *LPPRINTER_INFO_5;
typedef PRINTER_DEFAULTSA PRINTER_DEFAULTS, *PPRINTER_DEFAULTS, *LPPRINTER_DEFAULTS;
typedef JOB_INFO_1A JOB_INFO_1, *PJOB_INFO_1, *LPJOB_INFO_1;
typedef JOB_INFO_2A JOB_INFO_2, *PJOB_INFO_2, *LPJOB_INFO_2;
typedef DOC_INFO_1A DOC_INFO_1, *PDOC_INFO_1, *LPDOC_INFO_1;
typedef ADDJOB_INFO_1A ADDJOB_INFO_1, *PADDJOB_INFO_1, *LPADDJOB_INFO_1;
typedef DRIVER_INFO_1A DRIVER_INFO_1, *PDRIVER_INFO_1, *LPDRIVER_INFO_1;
typedef DRIVER_INFO_2A DRIVER_INFO_2, *PDRIVER_INFO_2, *LPDRIVER_INFO_2;
typedef DRIVER_INFO_3A DRIVER_INFO_3, *PDRIVER_INFO_3, *LPDRIVER_INFO_3;
typedef DRIVER_INFO_6A DRIVER_INFO_6, *PDRIVER_INFO_6, *LPDRIVER_INFO_6;
typedef PORT_INFO_1A PORT_INFO_1, *PPORT_INFO_1, *LPPORT_INFO_1;
typedef PORT_INFO_2A PORT_INFO_2, *PPORT_INFO_2, *LPPORT_INFO_2;
typedef MONITOR_INFO_1A MONITOR_INFO_1, *PMONITOR_INFO_1, *LPMONITOR_INFO_1;
typedef MONITOR_INFO_2A MONITOR_INFO_2, *PMONITOR_INFO_2, *LPMONITOR_INFO_2;

// The handle is used by the printer and job calls below and is given back through ClosePrinter,
// not CloseHandle.
WINSIM_API BOOL WINAPI OpenPrinterA(LPSTR pPrinterName, LPHANDLE phPrinter, LPPRINTER_DEFAULTSA pDefault);
WINSIM_API BOOL WINAPI ClosePrinter(HANDLE hPrinter);
// Level chooses the PRINTER_INFO record to fill, and pPrinterEnum must then be read as an array of
// exactly that type with *pcReturned entries. Ask for the size first, then expect it to grow if a
// printer is added between the two calls.
WINSIM_API BOOL WINAPI EnumPrintersA(DWORD Flags, LPSTR Name, DWORD Level, LPBYTE pPrinterEnum, DWORD cbBuf,
                                     LPDWORD pcbNeeded, LPDWORD pcReturned);
WINSIM_API BOOL WINAPI GetPrinterA(HANDLE hPrinter, DWORD Level, LPBYTE pPrinter, DWORD cbBuf, LPDWORD pcbNeeded);
// With Command 0 the record of the given Level is stored, so read it with GetPrinterA first and
// change the members wanted: the others are written back too. With a command, Level is 0.
WINSIM_API BOOL WINAPI SetPrinterA(HANDLE hPrinter, DWORD Level, LPBYTE pPrinter, DWORD Command);
// Returns an error code, not a BOOL: 0 is success, so testing the result as a truth value reads it
// backwards. SetPrinterDataA does the same.
WINSIM_API DWORD WINAPI GetPrinterDataA(HANDLE hPrinter, LPSTR pValueName, LPDWORD pType, LPBYTE pData, DWORD nSize,
                                        LPDWORD pcbNeeded);
WINSIM_API DWORD WINAPI SetPrinterDataA(HANDLE hPrinter, LPSTR pValueName, DWORD Type, LPBYTE pData, DWORD cbData);
// FirstJob counts from 0 and is a place in the queue, not a job id; NoJobs is the largest number
// of jobs to return.
WINSIM_API BOOL WINAPI EnumJobsA(HANDLE hPrinter, DWORD FirstJob, DWORD NoJobs, DWORD Level, LPBYTE pJob,
                                 DWORD cbBuf, LPDWORD pcbNeeded, LPDWORD pcReturned);
WINSIM_API BOOL WINAPI GetJobA(HANDLE hPrinter, DWORD JobId, DWORD Level, LPBYTE pJob, DWORD cbBuf,
                               LPDWORD pcbNeeded);
// To send just a command, pass Level 0 and a NULL pJob; otherwise the record at that Level
// supplies the new settings.
WINSIM_API BOOL WINAPI SetJobA(HANDLE hPrinter, DWORD JobId, DWORD Level, LPBYTE pJob, DWORD Command);
// Returns the job's id, or 0 on failure. The order is then StartPagePrinter, WritePrinter as often
// as needed, EndPagePrinter for the page, and EndDocPrinter to finish the job.
WINSIM_API DWORD WINAPI StartDocPrinterA(HANDLE hPrinter, DWORD Level, LPBYTE pDocInfo);
WINSIM_API BOOL WINAPI StartPagePrinter(HANDLE hPrinter);
WINSIM_API BOOL WINAPI WritePrinter(HANDLE hPrinter, LPVOID pBuf, DWORD cbBuf, LPDWORD pcWritten);
WINSIM_API BOOL WINAPI EndPagePrinter(HANDLE hPrinter);
WINSIM_API BOOL WINAPI EndDocPrinter(HANDLE hPrinter);
// Drops the current document instead of finishing it; EndDocPrinter is the normal end.
WINSIM_API BOOL WINAPI AbortPrinter(HANDLE hPrinter);
// A job spooled through a file: AddJobA gives the file's path and the job's id, the caller
// writes the file, ScheduleJob hands it to the spooler.
WINSIM_API BOOL WINAPI AddJobA(HANDLE hPrinter, DWORD Level, LPBYTE pData, DWORD cbBuf, LPDWORD pcbNeeded);
WINSIM_API BOOL WINAPI ScheduleJob(HANDLE hPrinter, DWORD JobId);
WINSIM_API BOOL WINAPI EnumPortsA(LPSTR pName, DWORD Level, LPBYTE pPorts, DWORD cbBuf, LPDWORD pcbNeeded,
                                  LPDWORD pcReturned);
WINSIM_API BOOL WINAPI EnumMonitorsA(LPSTR pName, DWORD Level, LPBYTE pMonitors, DWORD cbBuf, LPDWORD pcbNeeded,
                                     LPDWORD pcReturned);
// A NULL pEnvironment means that of the running system. The same holds for the other driver calls
// that take it.
WINSIM_API BOOL WINAPI GetPrinterDriverA(HANDLE hPrinter, LPSTR pEnvironment, DWORD Level, LPBYTE pDriverInfo,
                                         DWORD cbBuf, LPDWORD pcbNeeded);
WINSIM_API BOOL WINAPI EnumPrinterDriversA(LPSTR pName, LPSTR pEnvironment, DWORD Level, LPBYTE pDriverInfo,
                                           DWORD cbBuf, LPDWORD pcbNeeded, LPDWORD pcReturned);
WINSIM_API BOOL WINAPI GetPrinterDriverDirectoryA(LPSTR pName, LPSTR pEnvironment, DWORD Level,
                                                  LPBYTE pDriverDirectory, DWORD cbBuf, LPDWORD pcbNeeded);
// With fMode 0 it returns the bytes needed for the device mode, which can exceed sizeof(DEVMODEA)
// because drivers add private data. With a prompt it returns IDOK or IDCANCEL; a negative value is
// an error.
WINSIM_API LONG WINAPI DocumentPropertiesA(HWND hWnd, HANDLE hPrinter, LPSTR pDeviceName, PDEVMODEA pDevModeOutput,
                                           PDEVMODEA pDevModeInput, DWORD fMode);
// Takes a level 2 record whose driver and port must exist already. Returns an open handle, or NULL
// on failure; the caller closes it with ClosePrinter.
WINSIM_API HANDLE WINAPI AddPrinterA(LPSTR pName, DWORD Level, LPBYTE pPrinter);
// Registers files that are already in place: first get the folder from GetPrinterDriverDirectoryA
// and copy them there.
WINSIM_API BOOL WINAPI AddPrinterDriverA(LPSTR pName, DWORD Level, LPBYTE pDriverInfo);
WINSIM_API BOOL WINAPI AddMonitorA(LPSTR pName, DWORD Level, LPBYTE pMonitors);
// May show the monitor's own dialog, with hWnd as its parent; AddPortExA takes the port's data in
// pBuffer and shows nothing.
WINSIM_API BOOL WINAPI AddPortA(LPSTR pName, HWND hWnd, LPSTR pMonitorName);
WINSIM_API BOOL WINAPI AddPortExA(LPSTR pName, DWORD Level, LPBYTE pBuffer, LPSTR pMonitorName);
WINSIM_API BOOL WINAPI DeletePortA(LPSTR pName, HWND hWnd, LPSTR pPortName);
// Jobs still queued hold the printer in the pending deletion state until they are done. The handle
// must still be closed.
WINSIM_API BOOL WINAPI DeletePrinter(HANDLE hPrinter);
WINSIM_API BOOL WINAPI AddPrinterConnectionA(LPSTR pName);
WINSIM_API BOOL WINAPI DeletePrinterConnectionA(LPSTR pName);
// Takes the driver off the list but leaves its files; DeletePrinterDriverExA can remove these too,
// as its DPD flags say. A driver still used by a printer is refused, so delete the printer first.
WINSIM_API BOOL WINAPI DeletePrinterDriverA(LPSTR pName, LPSTR pEnvironment, LPSTR pDriverName);
WINSIM_API BOOL WINAPI DeletePrinterDriverExA(LPSTR pName, LPSTR pEnvironment, LPSTR pDriverName,
                                              DWORD dwDeleteFlag, DWORD dwVersionFlag);
WINSIM_API BOOL WINAPI DeleteMonitorA(LPSTR pName, LPSTR pEnvironment, LPSTR pMonitorName);
// *pcchBuffer counts characters with the closing NUL: room on entry, needed size on return.
WINSIM_API BOOL WINAPI GetDefaultPrinterA(LPSTR pszBuffer, LPDWORD pcchBuffer);
WINSIM_API BOOL WINAPI SetDefaultPrinterA(LPCSTR pszPrinter);

// Plain text replacement: the short names are replaced wherever they appear as a whole word, so a
// class member called GetJob becomes GetJobA in sources that include this header.
#define OpenPrinter OpenPrinterA
#define EnumPrinters EnumPrintersA
#define GetPrinter GetPrinterA
#define SetPrinter SetPrinterA
#define GetPrinterData GetPrinterDataA
#define SetPrinterData SetPrinterDataA
#define EnumJobs EnumJobsA
#define GetJob GetJobA
#define AddJob AddJobA
#define SetJob SetJobA
#define StartDocPrinter StartDocPrinterA
#define EnumPorts EnumPortsA
#define EnumMonitors EnumMonitorsA
#define GetPrinterDriver GetPrinterDriverA
#define EnumPrinterDrivers EnumPrinterDriversA
#define GetPrinterDriverDirectory GetPrinterDriverDirectoryA
#define DocumentProperties DocumentPropertiesA
#define AddPrinter AddPrinterA
#define AddPrinterDriver AddPrinterDriverA
#define AddMonitor AddMonitorA
#define AddPort AddPortA
#define AddPrinterConnection AddPrinterConnectionA
#define DeletePrinterConnection DeletePrinterConnectionA
#define DeletePrinterDriver DeletePrinterDriverA
#define DeletePrinterDriverEx DeletePrinterDriverExA
#define DeleteMonitor DeleteMonitorA
#define GetDefaultPrinter GetDefaultPrinterA
#define SetDefaultPrinter SetDefaultPrinterA
