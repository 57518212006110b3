// ZQR4WPTA.DLL, the family's port manager: a thin layer over the port's owning monitor that
// keeps a checked node per open port, classifies ports and answers a few control queries.
#pragma once

#include <windows.h>

#define PM_EXPORT extern "C" __attribute__((visibility("default")))

#define PM_SIGNATURE 0x54524F50  // "PORT" in memory order

// The port manager's own error codes (the thread's last error).
#define PM_ERROR_OWNER_CALL 0x20000100     // set before each call to the owning monitor
#define PM_ERROR_DOCUMENT_OPEN 0x20000101  // a USB-class port already has a document open
#define PM_ERROR_NOT_COMPLIANT 0x2000000B  // version query on a port that is not of kind 3

// PortKind
#define PM_KIND_OTHER 0
#define PM_KIND_COMPLIANT 3
#define PM_KIND_LPT_USB 4
#define PM_KIND_USBPRN 5
#define PM_KIND_USB 6
#define PM_KIND_TS 7

// PortControlCodes
#define PM_CONTROL_PORT_KIND 0x40A
#define PM_CONTROL_WRITE 0x404
#define PM_CONTROL_PRESENT 0x405
#define PM_CONTROL_VERSION 0x40D
#define PM_CONTROL_DEVICE_ID 0x11
#define PM_IOCTL_PAR_QUERY_DEVICE_ID 0x16000C

typedef struct PortNode {
    DWORD dwSignature;
    struct PortNode* pNext;
    LPSTR pPortName;  // as given to OpenPortEx
    HANDLE hOwner;
    MONITOR Owner;
    DWORD bOpened;
    DWORD bDocumentOpen;
    DWORD dwPortKind;
    DWORD JobId;
    LPSTR pPrinterName;
} PortNode;

// ---- pm_kinds.cpp
DWORD PmPortKindOfName(LPCSTR pPortName);  // the name tests: 4, 6, 5, 7 or 0
BOOL PmIsCompliantPort(LPCSTR pPortName);  // the registry test for kind 3
DWORD PmClassifyPort(LPCSTR pPortName);

// ---- pm_ports.cpp
void PmStartup(void);
void PmShutdown(void);  // closes every node still open
BOOL PmKeepRegistryRoot(LPCSTR pRegistryRoot);
void PmFillMonitorTable(LPMONITOR pMonitor);
BOOL WINAPI PmOpenPortEx(LPSTR pPortName, LPSTR pPrinterName, PHANDLE pHandle, LPMONITOR pMonitor);
BOOL WINAPI PmStartDocPort(HANDLE hPort, LPSTR pPrinterName, DWORD JobId, DWORD Level,
                           LPBYTE pDocInfo);
BOOL WINAPI PmWritePort(HANDLE hPort, LPBYTE pBuffer, DWORD cbBuf, LPDWORD pcbWritten);
BOOL WINAPI PmReadPort(HANDLE hPort, LPBYTE pBuffer, DWORD cbBuffer, LPDWORD pcbRead);
BOOL WINAPI PmEndDocPort(HANDLE hPort);
BOOL WINAPI PmClosePort(HANDLE hPort);
BOOL WINAPI PmSetPortTimeOuts(HANDLE hPort, LPCOMMTIMEOUTS lpCTO, DWORD reserved);
PortNode* PmCheckedNode(HANDLE hPort);  // the node when it is in the list, else NULL

// ---- pm_control.cpp
BOOL WINAPI PmGetPrinterDataFromPort(HANDLE hPort, DWORD ControlID, LPSTR pValueName,
                                     LPSTR lpInBuffer, DWORD cbInBuffer, LPSTR lpOutBuffer,
                                     DWORD cbOutBuffer, LPDWORD lpcbReturned);

// ---- pm_system.cpp: heap, the spooler's port list and library versions (test doubles in tests/)
LPVOID PmAlloc(SIZE_T cb);  // zero-filled
void PmFree(LPVOID p);
LPSTR PmCopyString(LPCSTR s);
// The monitor name that the spooler lists for the port (EnumPortsA level 2), into MAX_PATH bytes.
BOOL PmFindPortMonitor(LPCSTR pPortName, LPSTR pMonitorName);
// major, minor, build, revision of the library: its PMInstalledVersion, else its file version.
BOOL PmReadLibraryVersion(LPCSTR pPath, DWORD adwVersion[4]);
