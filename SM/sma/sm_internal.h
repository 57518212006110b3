// Internal declarations of the status manager "ZQR4WSMA.DLL": its process-wide state, the
// spooler side's printer records, port entries and client contexts, and the functions that
// the files of the library call in each other. One file per concern:
//   sm_entry.cpp           DllEntryPoint and the four SmSpl_ exports
//   sm_globals.cpp         process-wide state, the lock, StopThreadWait
//   sm_memory*.cpp         heap blocks and text copies
//   sm_printers.cpp        printer records, port entries, enumeration, re-sync, shares
//   sm_ports.cpp           opening and closing a port's device, the slot calls of requests
//   sm_removal.cpp         removal, port change and rename of a printer
//   sm_extmon.cpp          binding "ZQR4WEMA.DLL" to an entry
//   sm_contexts.cpp        PswPrinterContext list (shared with the client side)
//   sm_settings.cpp        per-printer registry values, object names, share paths
//   sm_device_results.cpp  device request results in the registry and their defaults
//   sm_key_tree.cpp        a renamed printer's registry tree
//   sm_slot_names.cpp      mailslot names
//   sm_slot_form.cpp       the UTF-16 slot form of a status record
//   sm_slot_io.cpp         one mailslot write
//   sm_slot_write.cpp      status and short messages to mailslots
//   sm_slot_assembly.cpp   reassembling received fragments
//   sm_addresses.cpp       this computer's IPv4 addresses
//   sm_launch_rules.cpp    whether a status window is started
//   sm_delivery.cpp        OnExtMonitorStatus, DeliverToStatusWindow, LaunchStatusWindow
//   sm_status_copy.cpp     reference-counted status copies
//   sm_window.cpp          the hidden window and its thread
//   sm_window_calls.cpp    finding, sending and posting to windows
//   sm_device_watch.cpp    printers whose watchers wait for the device to open
//   sm_requests.cpp        WM_COPYDATA requests and the hidden window's other messages
//   sm_device_requests.cpp requests 8 to 11
//   sm_rpc_server.cpp      starting the remote status server
//   sm_spooler.cpp         spooler client calls
//   sm_client_open.cpp     SmPsw_OpenPrinter/2, SmPsw_ClosePrinter/2
//   sm_client_requests.cpp the client side's status, job and device requests
//   sm_client_remote.cpp   printers of other computers: bindings, reception, remote calls
#pragma once

#include <windows.h>

#include "job_request_codes.h"
#include "sm_logic.h"

// ---- process-wide state ------------------------------------------------------------------

// An entry whose binding to the extension monitor is in progress on some thread.
inline constexpr LONG SPL_ENTRY_BINDING = 0x4;

typedef struct SmGlobals {
    CRITICAL_SECTION lock;  // printer records, port entries, contexts, status mailslot writes
    BOOL lockReady;
    HINSTANCE hInstance;
    ZolmonCallbacks callbacks;
    HANDLE hEventStart, hEventStop, hEventTerminate;
    HANDLE hWindowThread;
    volatile HWND hWindow;
    HANDLE hWindowReady;  // set by the window thread once the window is published or gone
    char computerName[16];
    UINT codePage;
    volatile LONG rpcRunning;
    volatile LONG sharedPrinterCount;
    volatile LONG resyncing;
    volatile LONG terminating;
    volatile LONG spoolerSide;
    SplPrinterRecord* printers;
    SplPortEntry* entries;
    PswPrinterContext* contexts;
    DWORD rememberedLaunchMode;  // always 0 in the spooler process
    LPSTR rememberedPrinter;
} SmGlobals;

extern SmGlobals g_sm;

void SmProcessAttach(HINSTANCE instance);
void SmProcessDetach(void);
void SmLock(void);
void SmUnlock(void);
void SmReadComputerIdentity(void);
BOOL StopThreadWait(HANDLE* place, DWORD timeoutMs);
// Keeps this library loaded for good (a thread of it outlived its stop).
void SmPinLibrary(void);

// ---- status copies -----------------------------------------------------------------------

struct SmStatusCopy {
    volatile LONG refs;
    DWORD tick;  // arrival; base of the mailslot sequence numbers
    DWORD cb;
    BYTE data[1];
};

SmStatusCopy* SmNewStatusCopy(const void* record, DWORD cb, DWORD tick);
void SmReleaseStatusCopy(SmStatusCopy* copy);
// The entry's copy with a reference taken under the lock, or none.
SmStatusCopy* SmAcquireEntryStatus(SplPortEntry* entry);
// Takes over `copy` (none frees the entry's copy) and keeps the entry's tick with it.
void SmReplaceEntryStatus(SplPortEntry* entry, SmStatusCopy* copy);
BOOL SmEntryHasStatus(SplPortEntry* entry);

// ---- printer records and port entries ----------------------------------------------------

SplPrinterRecord* EnsurePrinterRecord(LPCSTR printer, LPCSTR port);
BOOL DeletePrinterRecord(SplPrinterRecord* record);
SplPrinterRecord* FindPrinterRecord(LPCSTR printer);
SplPrinterRecord* FirstPrinterRecord(void);
SplPrinterRecord* FindPrinterRecordByShare(LPCSTR share);
SplPrinterRecord* FindPrinterRecordByShareOrName(LPCSTR name);
SplPortEntry* EnsurePortEntry(LPCSTR printer, LPCSTR port);
BOOL DeletePortEntry(SplPortEntry* entry);
SplPortEntry* FindPortEntry(LPCSTR printer, LPCSTR port);
SplPortEntry* FindFirstPortEntry(LPCSTR printer);
SplPortEntry* FindRecordEntry(SplPrinterRecord* record);  // (printer name, watch port)
void SmAddRefEntry(SplPortEntry* entry);
void SmReleaseEntry(SplPortEntry* entry);
BOOL SmEntryTest(SplPortEntry* entry, LONG flag);
void SmEntrySet(SplPortEntry* entry, LONG flag);
void SmEntryClear(SplPortEntry* entry, LONG flag);
BOOL SmEntryTrySet(SplPortEntry* entry, LONG flag);  // FALSE when already set

BOOL IsFamilyPrinter(LPCSTR printerKeyName);
BOOL EnumFamilyPrinters(void);
BOOL FindShareOfPrinter(LPCSTR printer, LPSTR* place);
BOOL UpdatePrinterShare(SplPrinterRecord* record);
BOOL AddPrinterRecord(LPCSTR printer, LPCSTR port);
BOOL SyncPrinterList(DWORD clientKind);
BOOL SetPrinterShare(SplPrinterRecord* record, LPCSTR share);  // through the count step
void ClearAllSharesAndRecount(void);
void UpdateEveryPrinterShare(void);
BOOL RemovePrinter(SplPrinterRecord* record);
void RemovePrinterAtTerminate(SplPrinterRecord* record);

// Closes the entry's device when it is open and not closing: marks it under the lock, calls
// the close slot outside it. TRUE when this call closed it; a close that another thread is
// making is waited for, so the device is closed whenever this returns.
BOOL SmCloseEntryDevice(SplPortEntry* entry, BOOL freeStatus);
// The same, but a close that another thread is making is left to it.
BOOL SmCloseEntryDeviceNoWait(SplPortEntry* entry);
void SmUnbindEntryLibrary(SplPortEntry* entry);
BOOL BindExtMonitor(SplPortEntry* entry, LPCSTR printer, LPCSTR port, HANDLE hPort,
                    LPMONITOR pMonitor);
// Passes a job code to the entry's control slot while the device is open and not closing.
BOOL SmControlEntry(SplPortEntry* entry, DWORD code, DWORD parameter);
// Calls the device request slot while the device is open and not closing; *called tells
// whether it was called. The returned length is clamped to the capacity.
BOOL SmDeviceRequestEntry(SplPortEntry* entry, DWORD code, LPVOID input, DWORD cbInput,
                          LPVOID output, DWORD capacity, DWORD* length, BOOL* called);
BOOL SmEntryDeviceOpen(SplPortEntry* entry);  // open and not closing
void SmControlEveryOpenDevice(DWORD code, DWORD parameter);
BOOL SmLanguageMonitorLoaded(void);
BOOL SplOpenPrinter(LPCSTR printer, LPCSTR port, HANDLE hPort, LPMONITOR pMonitor,
                    SplPortEntry** place);
BOOL SplClosePort(LPCSTR port);
BOOL ChangePrinterPort(SplPrinterRecord* record, LPCSTR newPort);
BOOL RenamePrinter(SplPrinterRecord* record, LPCSTR newName, DWORD clientKind);
LPSTR PortOfPrinter(LPCSTR printer);

// ---- shared printer count ----------------------------------------------------------------

void SmApplyShareStep(int step, BOOL atTerminate);

// ---- client contexts ---------------------------------------------------------------------

PswPrinterContext* CreatePswContext(LPCSTR printer, LPCSTR port, DWORD clientKind);
BOOL DeletePswContext(PswPrinterContext* context);
PswPrinterContext* FindPswContext(LPCSTR printer);
PswPrinterContext* FindPswContextByKind(LPCSTR printer, DWORD kind);
PswPrinterContext* FindPswContextByPort(LPCSTR printer, LPCSTR port);
PswPrinterContext* FindPswContextFrom(PswPrinterContext* from, LPCSTR printer, LPCSTR port);
PswPrinterContext* FindPswContextByPortKind(LPCSTR printer, LPCSTR port, DWORD kind);
PswPrinterContext* TakeClientContext(LPCSTR printer, LPCSTR port, DWORD kind);
DWORD FirstClientKindOf(LPCSTR printer);

// ---- mailslot writes ------------------------------------------------------------------

// One message to a mailslot by name: open existing for writing, one write, close. FALSE when
// nobody reads that mailslot.
BOOL SmWriteSlotMessage(LPCSTR slotName, const void* message, DWORD size);
HANDLE SmOpenSlotForWrite(LPCSTR slotName);

HANDLE OpenStatusSlot(LPCSTR target, LPCSTR server, LPCSTR name, DWORD kind);
BOOL SendStatusFragments(LPCSTR slotName, const void* record, DWORD cb, DWORD tick);
BOOL WriteShortSlot(LPCSTR target, LPCSTR server, LPCSTR name, DWORD kind, DWORD code);
void SendShortToAllAddresses(LPCSTR target, LPCSTR name, DWORD kind, const void* message,
                             DWORD size);
void SendStatusToAllAddresses(LPCSTR target, LPCSTR name, DWORD kind, const void* record, DWORD cb,
                              DWORD tick, BOOL always);
// Short status `code` to "*" for the share: this computer's name, then each address.
void SendShortToDomain(LPCSTR share, DWORD kind, DWORD code);
// The entry's copy to the client named from target, this computer, name and kind.
void SendCopyToClient(SplPortEntry* entry, LPCSTR target, LPCSTR name, DWORD kind);

// This computer's IPv4 addresses as "%d.%d.%d.%d", up to `max`; the count found.
DWORD SmHostAddresses(char (*out)[16], DWORD max);

// ---- status delivery ---------------------------------------------------------------------

BOOL WINAPI OnExtMonitorStatus(LPVOID context, const PrinterStatusRecord* record);
BOOL SendToStatusWindow(ULONG_PTR code, const void* data, DWORD cb, SplPrinterRecord* record);
DWORD FanOutToSlotClients(LPCSTR target, SplPrinterRecord* record, SplPortEntry* entry,
                          PswPrinterContext* first);
HWND DeliverToStatusWindow(ULONG_PTR code, const void* data, DWORD cb, LPCSTR printer, LPCSTR port,
                           BOOL notify, DWORD clientKind);
HWND LaunchStatusWindow(LPCSTR printer, LPCSTR port, BOOL notify, BOOL lookFirst);

BOOL ExecuteDeviceRequest(const DeviceRequestView* request, BOOL remote);
// Requests 10 and 11: the result goes to the requester's shared DeviceRequestResult.
void ExecuteSharedDeviceRequest(const void* data, DWORD cb, BOOL remote);

// ---- window calls ------------------------------------------------------------------------

HWND SmFindStatusWindow(LPCSTR printer);
BOOL SmTaskbarExists(void);
BOOL SmSendCopyData(HWND window, ULONG_PTR code, const void* data, DWORD cb);  // the hidden window
// To a status window, with a time-out: FALSE when it did not answer in time.
BOOL SmSendToStatusWindow(HWND window, ULONG_PTR code, const void* data, DWORD cb);
BOOL SmSendStatusWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
BOOL SmPostMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT SmSendMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
void SmCloseHiddenWindow(void);  // asks the window thread to destroy the window
DWORD WINAPI SmWindowThread(LPVOID unused);

// ---- the device watch ------------------------------------------------------------------------

// The hidden window's timer that asks again for the devices its printers' watchers wait for.
inline constexpr UINT_PTR kDeviceWatchTimer = 1;
// The printer's watchers wait for its device: the hidden window asks for it until it is open.
void SmAwaitDevice(SplPrinterRecord* record);
// Every shared printer in push mode: its clients on other computers wait for its status.
void SmAwaitDeviceForPushClients(void);
// The printer's status window has gone: only push-mode clients still wait.
void SmEndDeviceWait(SplPrinterRecord* record);
// Starts the hidden window's timer; called on the window's thread.
void SmArmDeviceWatch(void);
// One round of the timer: the query for each printer still waiting; FALSE when none waits
// any more and the timer can stop.
BOOL SmRetryAwaitedDevices(void);
// The printer's window missed its newest status: the timer sends it again.
void SmOweStatus(SplPrinterRecord* record);
// One round of the timer for the windows that missed a status.
void SmResendOwedStatuses(void);

// ---- requests ----------------------------------------------------------------------------

void DispatchCopyData(ULONG_PTR code, const void* data, DWORD cb);
void OnStartRpcServerMessage(void);
void OnStopRpcServerMessage(void);
void OnPowerBroadcast(BOOL resume);  // 0x810 to every open device
void OnSettingChange(LPCSTR section);
void OnEndSession(void);
BOOL StartRpcServerProcess(void);

// ---- spooler client calls -----------------------------------------------------------------

// Opens the printer and asks it for "GetStatus:" + name, which makes the language monitor
// call SmSpl_OpenPrinter for it.
BOOL SmQueryGetStatus(LPCSTR printer);
void SmClosePrinterHandle(HANDLE printer);
// Sets PRINTER_ATTRIBUTE_ENABLE_BIDI in the printer's level-2 information.
void SmEnablePrinterBidi(LPCSTR printer);

// ---- client side (SmPsw_ exports) ----------------------------------------------------------

// TRUE when the context is in the list (under the lock).
BOOL IsPswContextListed(PswPrinterContext* context);
// Decides whether the printer is served by another computer: its server (without "\\") and
// share as heap strings.
BOOL GetRemotePrinterServer(LPCSTR printer, LPCSTR port, LPSTR* server, LPSTR* share);
// Printers of other computers: bindings to the print server's remote status server, the
// mailslot reader and poll threads, and the remote requests. Without them (the stand-in)
// every call fails cleanly and a network printer cannot be opened.
BOOL ClientRemoteBind(PswPrinterContext* context);              // the three bindings
BOOL ClientRemoteStartThreads(PswPrinterContext* context);      // reader, poll (polling mode)
BOOL ClientRemoteFirstPoll(PswPrinterContext* context);         // push mode: one poll now
void ClientRemoteUnbind(PswPrinterContext* context);            // frees the bindings
BOOL ClientRemoteJobRequest(PswPrinterContext* context, DWORD code, DWORD parameter);
BOOL ClientRemoteDeviceRequest(PswPrinterContext* context, DWORD code, const BYTE* input,
                               DWORD cbInput, BYTE* output, DWORD capacity, DWORD* length);
// The error code (0 done); *length the returned length.
DWORD ClientRemoteDeviceRequest2(PswPrinterContext* context, DWORD code, const BYTE* input,
                                 DWORD cbInput, BYTE* output, DWORD capacity, DWORD* length);
// The device requests' data: code 3 gives one 32-byte record per paper source; code 11
// reads the flash data for identifiers 0 and 10 and the service settings for 12.
inline constexpr DWORD kPaperSources = 5;
inline constexpr DWORD kPaperRecordSize = 32;
inline constexpr DWORD kFlashDataIds[] = {0, 10};
inline constexpr DWORD kServiceSettingsId = 12;
// The result flag of a device request code: its key under the printer and its name
// ("Acquired" or "Written"); FALSE for a code without one.
BOOL ResultFlagOf(DWORD code, BYTE first, LPCSTR* key, LPCSTR* flag);
// Delivers ShortStatus 3 (no connection with the print server) to the context's status
// window and forgets the sequence numbers, so the next status is taken whole.
void ClientRemoteReportNoConnection(PswPrinterContext* context);
// Waits for a thread of a context while messages sent to this thread are still handled;
// FALSE (the handle kept in place) when it has not ended in time.
BOOL ClientStopThreadWait(HANDLE* place, DWORD timeoutMs);
extern "C" BOOL WINAPI SmPsw_StartPolling(PswPrinterContext* pContext);
