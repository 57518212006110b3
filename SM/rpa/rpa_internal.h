// The remote status server ZQR4WRPA.EXE: it serves StatusRpc to the status managers of other
// computers and relays each admitted call to the local status manager's hidden window.
// rpa_core holds everything but WinMain, so the tests run the pieces in their own process.
#pragma once

#include <windows.h>

#include "StatusRpc.h"
#include "device_request_result.h"
#include "ext_monitor_table.h"
#include "sm_request_records.h"
#include "status_manager_names.h"

// ---- limits ------------------------------------------------------------------------------

// A share name that arrives from another computer becomes part of registry paths; longer
// names than a share can have (NNLEN) are refused before any path is formed.
inline constexpr DWORD kRpaMaxShareName = 80;
inline constexpr DWORD kRpaMaxComputerName = 15;   // MAX_COMPUTERNAME_LENGTH
inline constexpr DWORD kRpaPrinterNameSize = 260;  // a share's "Path", zero included
inline constexpr DWORD kRpaRebuildSize = 260;      // output rebuilt from the registry
inline constexpr DWORD kRpaObjectNameSize = 260;

// Failure codes of the second device relay that are not the device's own.
inline constexpr LONG kRpaNoHiddenWindow = ERROR_INVALID_HANDLE;  // 6
inline constexpr LONG kRpaNoMemory = ERROR_NOT_ENOUGH_MEMORY;     // 8
inline constexpr LONG kRpaRefused = ERROR_ACCESS_DENIED;          // 5
inline constexpr LONG kRpaBadSize = ERROR_INVALID_PARAMETER;      // 87

// ---- names and strings (rpa_names.cpp) ---------------------------------------------------

// A zeroed process-heap copy of a UTF-16 string in the active code page; NULL when the
// string is missing, cannot be converted whole (a character the code page lacks) or memory
// runs out. *noMemory tells the last apart.
LPSTR RpaToAnsi(const WCHAR* text, BOOL* noMemory);
void RpaFree(LPVOID block);
LPVOID RpaAlloc(SIZE_T bytes);  // zero-filled, from the process heap

// A share name fit to name registry keys and values: 1 to kRpaMaxShareName bytes, whole
// double-byte characters, no control characters and none of the characters a share name
// cannot hold (among them "\", which would reach other keys), and not the hidden window's
// value name, which lives beside the result values.
BOOL IsAcceptableShareName(LPCSTR share);
// A computer name as the mailslot names take it: 1 to 15 bytes, no "\" and no blanks.
BOOL IsAcceptableComputerName(LPCSTR computer);

// TRUE when the request's result value is missing or 0.
BOOL ReadRequestResult(LPCSTR share);

// ---- admission (rpa_admission.cpp) -------------------------------------------------------

typedef enum RpaAdmission {
    RPA_ADMITTED = 0,
    RPA_REFUSED_CALLER,       // the run time names no machine of this network for the caller
    RPA_REFUSED_NAME,         // the share name cannot be a share's name
    RPA_REFUSED_NO_SHARE,     // this computer has no such share
    RPA_REFUSED_NOT_PRINTER,  // the share is not a printer share, or names no printer
    RPA_REFUSED_NOT_FAMILY,   // the shared printer is not one of the family's
    RPA_REFUSED_PASSWORD,     // the share has a password, which the interface cannot carry
    RPA_REFUSED_COMPUTER,     // a poll for another computer than the caller
} RpaAdmission;

const char* RpaAdmissionText(RpaAdmission admission);

// Decides whether the caller (the computer name that the RPC run time gave for the call) may
// use the shared printer `share`; for a status poll `pollComputer` is the computer that is to
// receive the status, which must be the caller itself (else NULL). On admission `printer`
// (kRpaPrinterNameSize bytes) receives the shared printer's name.
RpaAdmission AdmitSharedPrinterCall(LPCSTR caller, LPCSTR share, LPCSTR pollComputer,
                                    LPSTR printer);

// The caller's computer name from the RPC run time; FALSE when it names none.
BOOL InquireCallerComputer(handle_t binding, LPSTR out, DWORD outSize);

// ---- device results read back (rpa_readback.cpp) -----------------------------------------

// Clears the flag that the request's outcome will raise.
void ClearDeviceResultFlag(LPCSTR printer, DWORD code, BYTE firstInput);

typedef enum RpaReadBack {
    RPA_READBACK_DONE = 0,    // the results were there; output and length are set
    RPA_READBACK_NOT_DONE,    // the flag is not raised (or a write was not confirmed)
    RPA_READBACK_INCOMPLETE,  // the flag is raised but a value cannot be read or is too long
    RPA_READBACK_NO_RESULTS,  // the code leaves nothing to read back
} RpaReadBack;

// Reads a device request's outcome for `printer` back from the registry: for a code with a
// result key the output rebuilt into `area` (kRpaRebuildSize zeroed bytes) and its length;
// for codes 5 and 12 whether the write was confirmed (length 0).
RpaReadBack ReadBackDeviceResult(LPCSTR printer, DWORD code, BYTE firstInput, BYTE* area,
                                 DWORD* length);

// ---- relays (rpa_relays.cpp) -------------------------------------------------------------

// How a request reaches the hidden window: WM_COPYDATA with the code and the record, sent
// synchronously; FALSE when the published handle names no window (a status manager that has
// ended leaves its last handle behind). The tests put a stand-in here.
typedef BOOL (*RpaSendFunction)(HWND window, DWORD code, const void* record, DWORD size);
extern RpaSendFunction g_pfnRpaSend;
BOOL SendRequestToHiddenWindow(HWND window, DWORD code, const void* record, DWORD size);

// The four relays, given the caller's computer name as the run time identified it.
small RelayJobRequest(LPCSTR caller, LONG code, LONG parameter, const WCHAR* share,
                      const WCHAR* computer);
small RelayPollStatus(LPCSTR caller, LONG lastSequence, LONG clientKind, const WCHAR* share,
                      const WCHAR* computer);
small RelayDeviceRequest(LPCSTR caller, LONG code, BYTE* input, LONG inputSize, BYTE* output,
                         LONG* outputSize, const WCHAR* share, const WCHAR* printerCopy);
LONG RelayDeviceRequest2(LPCSTR caller, LONG code, BYTE* input, LONG inputSize, BYTE* output,
                         LONG* outputSize, const WCHAR* share, const WCHAR* printerCopy);

// Held from each request's send to the read-back of its outcome, so that two relays for one
// share never read each other's result value.
void RpaRelayLockInit(void);
extern CRITICAL_SECTION g_rpaRelayLock;

// ---- the program (rpa_server.cpp) --------------------------------------------------------

typedef enum RpaListenState {
    RPA_IDLE = 0,   // not listening, no listen thread on its way
    RPA_STARTING,   // a listen thread waits out its start delay or registers
    RPA_LISTENING,  // the run time listens
} RpaListenState;

// The program's entry: exit code 1 when another instance runs, else 0.
int RpcServerMain(void);
// What the main thread does for each of its events (exposed for the tests).
void OnRpcStart(void);
void OnRpcStop(void);
void OnRpcTerminate(void);
RpaListenState RpaCurrentListenState(void);
