// The parts of the status manager that need no kernel objects or windows: the records'
// layouts, per-printer settings and device results in the registry, mailslot names, the slot
// form of a status record, fragment reassembly and the rules for starting a status window.
// sm_internal.h adds the process-wide state and everything that needs the rest of the platform.
#pragma once

#include <windows.h>

#include "ext_monitor_table.h"
#include "printer_status_record.h"
#include "short_status.h"
#include "sm_request_records.h"
#include "spl_port_entry.h"
#include "status_manager_names.h"

// ---- printer records and client contexts -------------------------------------------------

typedef struct SplPrinterRecord {
    struct SplPrinterRecord* pNext;
    LPSTR pPrinterName;
    LPSTR pPort;       // "Port" at creation or at the last port change
    LPSTR pWatchPort;  // the same text; finds the entry and matches closing ports
    LPSTR pShareName;  // LanMan share whose Path is the printer name, or none
    HWND hStatusWindow;
    DWORD dwPushMode;  // 1 when OPTION "PollingMode" reads 0
    // 1 while a watcher (a registered status window, or the push-mode clients of a shared
    // printer) waits for the printer's device to open; the hidden window asks for it again.
    DWORD dwAwaitingDevice;
    // 1 when the printer's status window did not take its newest status in time: the hidden
    // window sends the newest one again, since an idle printer sends no next one.
    DWORD dwStatusOwed;
} SplPrinterRecord;

// One opened printer. In the spooler process only printer, port, owner window, last sequence
// and client kind are used; a client process uses all of it.
typedef struct PswPrinterContext {
    DWORD dwSignature;  // 0x504C
    struct PswPrinterContext* pNext;
    LPSTR pPrinterName;
    LPSTR pPortName;
    HWND hOwnerWindow;
    volatile LONG bRemote;
    DWORD bLocalShared;
    HANDLE hReaderThread;
    void* hChosenBinding;
    void* hNetbiosBinding;
    void* hTcpipBinding;
    void* hPipeBinding;
    LPSTR pServerName;
    LPSTR pShareName;
    UINT_PTR uTimer;
    HANDLE hPollThread;
    HANDLE hPollEvent;
    volatile LONG bPollingOn;
    DWORD dwPollingMode;
    DWORD dwTcpip;
    DWORD dwPollingInterval1;
    DWORD dwPollingInterval2;
    DWORD dwMessageInterval;
    DWORD dwLastSequence;
    DWORD dwOpeningRetry;
    DWORD dwRunningRetry;
    DWORD dwRetryInterval;
    LPSTR pPrinterCopy;
    DWORD dwClientKind;
    DWORD dwRefCount;
    volatile LONG bOpen;  // held by SmPsw_OpenPrinter/2 until its last close
    // Threads inside a remote call through the bindings; they are freed only at 0.
    volatile LONG lBindingUsers;
    // Sequence number of the last status fragment the mailslot reader took; 0 after a failed
    // poll, a failed liveness check or a long silence, so the next status is taken whole.
    volatile LONG lSlotSequence;
} PswPrinterContext;

inline constexpr DWORD kPswContextSignature = 0x504C;

// ---- memory ------------------------------------------------------------------------------

LPVOID SmAlloc(SIZE_T bytes);  // zero-filled, from the process heap
void SmFree(LPVOID block);     // accepts none
LPSTR SmStrDup(LPCSTR text);   // none for none
LPSTR SmStrDupN(LPCSTR text, SIZE_T length);

// ---- settings ----------------------------------------------------------------------------

// The printer name as a registry key name: every "\" (outside double-byte characters) -> ",".
BOOL PrinterKeyName(LPCSTR printer, LPSTR out, DWORD outSize);
BOOL PrinterSubKeyPath(LPCSTR printer, LPCSTR subKey, LPSTR out, DWORD outSize);
BOOL ReadPswValue(HKEY root, LPCSTR printer, LPCSTR value, DWORD* place, DWORD defaultValue);
BOOL WritePswValue(HKEY root, LPCSTR printer, LPCSTR value, DWORD data);
BOOL ReadDriverValue(HKEY root, LPCSTR printer, LPCSTR subKey, LPCSTR value, DWORD type,
                     LPVOID place, DWORD size);
BOOL WriteDriverValue(HKEY root, LPCSTR printer, LPCSTR subKey, LPCSTR value, DWORD type,
                      const void* data, DWORD size);
void ReadPrinterOptions(PswPrinterContext* context);
void ReadPushMode(SplPrinterRecord* record);
DWORD ReadShowingValue(LPCSTR printer);
DWORD ReadStatusSense(PswPrinterContext* context);
void CreatePrinterRegistryDefaults(SplPrinterRecord* record);
BOOL MakeGlobalObjectName(LPSTR out, LPCSTR name, DWORD outSize);
// The same, or the plain name (cut to outSize) when the prefixed one cannot be made: every
// side of the device-request mapping names its objects this way.
void MakeDeviceObjectName(LPSTR out, LPCSTR name, DWORD outSize);
BOOL GetSharePath(LPCSTR share, LPSTR out);  // out: 520 zeroed bytes, always terminated
inline constexpr DWORD kSharePathSize = 520;
BOOL WriteRequestResult(LPCSTR valueName, DWORD result);
// A value under the family monitor key, which is made when missing.
BOOL WriteFamilyMonitorValue(LPCSTR name, DWORD type, const void* data, DWORD cb);
// "TCPIP" := 1 for the context's TCP/IP binding, 0 for its NetBIOS one; FALSE for any other.
BOOL WriteTcpipOption(PswPrinterContext* context);
// The published hidden window of the spooler side, or NULL.
HWND ReadHiddenWindowHandle(void);

// A renamed printer's registry tree: copy, and only when whole remove the source.
BOOL CopyPrinterKeyTree(HKEY sourceRoot, LPCSTR sourcePath, HKEY destinationRoot,
                        LPCSTR destinationPath);
BOOL RemovePrinterKeyTree(HKEY parent, LPCSTR name);
BOOL MovePrinterKeyTree(HKEY sourceRoot, LPCSTR sourcePath, HKEY destinationRoot,
                        LPCSTR destinationPath);
// Moves the printer's settings and device results to the key of its new name.
BOOL MovePrinterKeyTreeByName(LPCSTR oldName, LPCSTR newName);
// TRUE for a printer whose key name is one of the family's own keys ("Monitors", "SOUND",
// "TOOL", "LangDepend") or empty.
BOOL IsFamilyOwnKeyName(LPCSTR printer);

// ---- device request results --------------------------------------------------------------

void CreateDriverResultDefaults(LPCSTR printer);
// Stores what a device request returned (ok) or its failure flag, as the result tables say.
void StoreDeviceRequestResults(LPCSTR printer, DWORD code, BOOL remote, BOOL ok, const BYTE* input,
                               DWORD cbInput, const BYTE* output, DWORD cbOutput);
LPCSTR CounterValueName(DWORD counter);

// ---- mailslots ---------------------------------------------------------------------------

BOOL EscapeSlotNameChars(LPCSTR text, LPSTR output, UINT codePage);
// Escaped text cut into pieces of at most 8 bytes joined by "\".
BOOL CutSlotNamePart(LPCSTR escaped, LPSTR output, UINT codePage);
LPSTR BuildStatusSlotName(LPCSTR target, LPCSTR server, LPCSTR name, DWORD kind);
LPSTR BuildStatusSlotNameCp(LPCSTR target, LPCSTR server, LPCSTR name, DWORD kind, UINT cp);

BYTE* StatusToSlotForm(const void* record, DWORD cb, UINT codePage, DWORD* cbOut);
BYTE* StatusFromSlotForm(const void* record, DWORD cb, UINT codePage, DWORD* cbOut);

typedef struct SlotAssembly {
    BYTE* buffer;  // count x 352 bytes while a status is assembled
    DWORD count;
    DWORD length;
    DWORD firstSequence;
    DWORD lastSequence;
    BOOL assembling;
} SlotAssembly;
// Feeds one received fragment; TRUE when it completed a status, which is then in buffer /
// length until SlotAssemblyTake or the next fragment.
BOOL SlotAssemblyFeed(SlotAssembly* a, const void* message, DWORD size);
BYTE* SlotAssemblyTake(SlotAssembly* a, DWORD* length);
// Ends the status being assembled (a malformed message arrived); the sequence stays.
void SlotAssemblyAbandon(SlotAssembly* a);
void SlotAssemblyReset(SlotAssembly* a);

// How a record's share changes SharedPrinterCount: +1 none -> some, -1 some -> none, 0 for
// no change or one share name for another.
int ShareCountStep(BOOL hadShare, BOOL hasShare);

// ---- status delivery ---------------------------------------------------------------------

BOOL IsAutoShowStatus(DWORD statusCode);
BOOL IsStatusForAutoShow(ULONG_PTR code, const void* data, DWORD cb);
BOOL IsJobFromThisComputer(LPCSTR computerName, LPCSTR thisComputer);

// The facts DeliverToStatusWindow decides on, and what it decides.
typedef struct LaunchFacts {
    ULONG_PTR code;        // 1 status record, 2 short status, 3 new name
    BOOL isRecord;         // code 1 with a valid record
    BOOL jobHasComputer;   // the record's CurrentJob names a computer
    BOOL jobFromHere;      // ... and it is this computer
    DWORD jobStatus;       // dwJobStatus of CurrentJob
    BOOL autoShow;         // IsStatusForAutoShow
    DWORD showing;         // PSW "Showing"
    DWORD rememberedMode;  // RememberedLaunchMode
    BOOL notify;
    BOOL spoolerSide;
    BOOL printerKnown;  // spooler side: a printer record of that name exists
    DWORD quit;         // PSW "IsQuitDuringPrinting"
} LaunchFacts;

typedef enum LaunchDecision {
    LAUNCH_REFUSED = 0,   // return 0, nothing started, no context
    LAUNCH_START = 1,     // start the status window
    LAUNCH_NO_START = 2,  // start nothing, but take the client context
} LaunchDecision;

LaunchDecision DecideStatusWindowStart(const LaunchFacts* facts);

// Whether a delivery to a printer without a status window sets "IsQuitDuringPrinting" back
// to 0: a record whose current job has ended, while the value is set. It does so whatever the
// start rules decide for that record, so that the next job can start the window again.
BOOL ClearsQuitDuringPrinting(const LaunchFacts* facts);

// The status window command line; FALSE when it does not fit.
BOOL FormatStatusWindowCommand(LPSTR out, DWORD outSize, LPCSTR systemDir, LPCSTR printer,
                               LPCSTR port, DWORD mode);
