// A stand-in "ZQR4WSMA.DLL" for the status window's tests: the nine SmPsw_ entry points the
// window binds. Each call appends one line to C:\SWSMA.LOG ("OpenPrinter Kavro LPT1:",
// "JobRequest 0x80E 0", ...) and answers as HKEY_LOCAL_MACHINE "SOFTWARE\ZQR4WTest\SWSMA"
// says: "OpenFails" (1: SmPsw_OpenPrinter fails), "StatusResult" (what SmPsw_GetPrinterStatus
// returns, 1 by default), "Cassettes" (the cassette count of device request 2, 2 by default)
// and "ConfigFails" (1: device request 2 fails).
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "device_requests.h"

namespace {

// Its address serves as the handle: SmPsw_OpenPrinter gives it out and SmPsw_ClosePrinter compares
// against it. With a single static instance, a second open overwrites the printer name of the
// first.
struct StandInContext {
    char printer[300];
};
StandInContext g_context;

// The registry is read again on every call, so a changed value takes effect at the next request
// without reloading the DLL. A missing key or value yields the fallback.
DWORD Script(const char* name, DWORD fallback) {
    HKEY key = NULL;
    DWORD value = fallback, cb = sizeof value;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\ZQR4WTest\\SWSMA", 0, KEY_READ, &key) ==
        ERROR_SUCCESS) {
        // A failed query may leave the buffer undefined, for instance when the stored data is
        // longer than four bytes, so the fallback is put back.
        if (RegQueryValueExA(key, name, NULL, NULL, reinterpret_cast<BYTE*>(&value), &cb) !=
            ERROR_SUCCESS)
            value = fallback;
        RegCloseKey(key);
    }
    return value;
}

void Log(const std::string& line) {
    // Opening, appending and closing for each line, with sharing allowed, lets another process
    // read the log while the DLL stays loaded. If the file cannot be opened the line is dropped
    // and the caller's answer is unaffected.
    HANDLE file = CreateFileA("C:\\SWSMA.LOG", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              NULL, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE) return;
    SetFilePointer(file, 0, NULL, FILE_END);
    std::string text = line + "\n";
    DWORD written = 0;
    WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, NULL);
    CloseHandle(file);
}

std::string Hex(DWORD v) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", static_cast<unsigned>(v));
    return text;
}

}  // namespace

#define SMA_EXPORT extern "C" __attribute__((visibility("default")))

SMA_EXPORT BOOL WINAPI SmPsw_OpenPrinter(HWND owner, LPSTR printer, LPSTR port, void** context) {
    // Logged before the scripted failure is looked up, so refused opens leave a line too. The line
    // ends with the owner window handle in decimal.
    Log(std::string("OpenPrinter ") + (printer ? printer : "") + " " + (port ? port : "") + " " +
        std::to_string(reinterpret_cast<UINT_PTR>(owner)));
    if (Script("OpenFails", 0)) return FALSE;
    std::snprintf(g_context.printer, sizeof g_context.printer, "%s", printer ? printer : "");
    if (context) *context = &g_context;
    return TRUE;
}

// The log tells whether the caller hands back the pointer it got from the open; the call succeeds
// either way.
SMA_EXPORT BOOL WINAPI SmPsw_ClosePrinter(void* context) {
    Log(std::string("ClosePrinter ") + (context == &g_context ? "context" : "other"));
    return TRUE;
}

SMA_EXPORT BOOL WINAPI SmPsw_GetPrinterStatus(void*, BOOL notify) {
    Log("GetPrinterStatus " + std::to_string(notify));
    return Script("StatusResult", 1) != 0;
}

SMA_EXPORT BOOL WINAPI SmPsw_JobRequest(void*, DWORD code, DWORD parameter) {
    Log("JobRequest " + Hex(code) + " " + std::to_string(parameter));
    return TRUE;
}

SMA_EXPORT BOOL WINAPI SmPsw_DeviceRequest(void*, DWORD code, LPVOID, DWORD, LPVOID, LPDWORD) {
    Log("DeviceRequest " + std::to_string(code));
    return FALSE;
}

SMA_EXPORT BOOL WINAPI SmPsw_DeviceRequest2(void*, DWORD code, LPVOID, DWORD, LPVOID output,
                                            LPDWORD size) {
    Log("DeviceRequest2 " + std::to_string(code));
    // ConfigFails is looked up only for the configuration request. On entry *size is the buffer's
    // capacity; a refusal leaves both the buffer and *size untouched.
    if (code != DEVREQ_READ_DEVICE_CONFIG || Script("ConfigFails", 0) || !output || !size ||
        *size < sizeof(DeviceConfigRecord))
        return FALSE;
    // Zeroed first, so every field but the cassette count reads as 0.
    DeviceConfigRecord config = {};
    config.dwNumCassette = Script("Cassettes", 2);
    std::memcpy(output, &config, sizeof config);
    *size = sizeof config;
    return TRUE;
}

SMA_EXPORT BOOL WINAPI SmPsw_ChangePrinterName(void*, LPSTR name) {
    Log(std::string("ChangePrinterName ") + (name ? name : ""));
    return TRUE;
}

SMA_EXPORT BOOL WINAPI SmPsw_StartPolling(void*) {
    Log("StartPolling");
    return TRUE;
}

SMA_EXPORT BOOL WINAPI SmPsw_StopPolling(void*) {
    Log("StopPolling");
    return TRUE;
}
