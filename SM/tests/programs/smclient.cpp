// SMCLIENT.EXE: a client of the status manager for its scenario tests. It loads
// "ZQR4WSMA.DLL", opens one printer with SmPsw_OpenPrinter2, makes one request and reports
// the outcome under HKEY_LOCAL_MACHINE "SOFTWARE\ZQR4WTest\SMCLIENT\<tag>":
//   job TAG PRINTER CODE PARAMETER      SmPsw_JobRequest                   -> Result
//   status TAG PRINTER NOTIFY           SmPsw_GetPrinterStatus             -> Result
//   dev TAG PRINTER CODE CAPACITY [IN]  SmPsw_DeviceRequest                -> Result Length Word0
//   dev2 TAG PRINTER CODE CAPACITY [IN] SmPsw_DeviceRequest2               -> Result Error Length Word0
//                                       (IN: an input of that many zero bytes; none without)
//   hold TAG                            takes the device-request mutex, reports Holding, waits
// Numbers are decimal or 0x-hexadecimal. The exit code is 0 on success, 1 on failure, 2 when
// the library or an export is missing.
#include <windows.h>

#include <cstdlib>
#include <sstream>
#include <string>

#include <cstring>

#include "device_request_result.h"
#include "spl_port_entry.h"
#include "status_manager_names.h"

namespace {

struct Context;
typedef BOOL(WINAPI* PFN_OPEN2)(LPSTR, LPSTR, Context**);
typedef BOOL(WINAPI* PFN_CLOSE2)(Context*);
typedef BOOL(WINAPI* PFN_JOB)(Context*, DWORD, DWORD);
typedef BOOL(WINAPI* PFN_STATUS)(Context*, BOOL);
typedef BOOL(WINAPI* PFN_DEV2)(Context*, DWORD, LPVOID, DWORD, LPVOID, LPDWORD);

std::string g_tag;

void Report(const char* name, DWORD value) {
    HKEY key = NULL;
    std::string path = "SOFTWARE\\ZQR4WTest\\SMCLIENT\\" + g_tag;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, NULL, 0, KEY_ALL_ACCESS, NULL, &key,
                        NULL) != ERROR_SUCCESS)
        return;
    RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), 4);
    RegCloseKey(key);
}

DWORD Number(const std::string& text) {
    return static_cast<DWORD>(std::strtoul(text.c_str(), NULL, 0));
}

template <typename T>
T Export(HMODULE library, const char* name) {
    return reinterpret_cast<T>(reinterpret_cast<void*>(GetProcAddress(library, name)));
}

int Hold() {
    HANDLE mutex = CreateMutexA(NULL, FALSE, kDeviceRequestMutexName);
    if (!mutex || WaitForSingleObject(mutex, INFINITE) == WAIT_FAILED) return 1;
    Report("Holding", 1);
    Sleep(120000);
    return 0;
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR commandLine, int) {
    std::istringstream words(commandLine ? commandLine : "");
    std::string verb, printer, a, b, c;
    words >> verb >> g_tag >> printer >> a >> b >> c;
    if (verb == "hold") return Hold();
    HMODULE library = LoadLibraryA(kStatusManagerFileName);
    if (!library) return 2;
    auto open2 = Export<PFN_OPEN2>(library, "SmPsw_OpenPrinter2");
    auto close2 = Export<PFN_CLOSE2>(library, "SmPsw_ClosePrinter2");
    auto job = Export<PFN_JOB>(library, "SmPsw_JobRequest");
    auto status = Export<PFN_STATUS>(library, "SmPsw_GetPrinterStatus");
    auto dev = Export<PFN_DEV2>(library, "SmPsw_DeviceRequest");
    auto dev2 = Export<PFN_DEV2>(library, "SmPsw_DeviceRequest2");
    if (!open2 || !close2 || !job || !status || !dev || !dev2) return 2;
    Context* context = NULL;
    BOOL ok = open2(printer.data(), NULL, &context);
    Report("Opened", ok);
    if (ok && verb == "job") ok = job(context, Number(a), Number(b));
    if (ok && verb == "status") ok = status(context, Number(a));
    if (ok && (verb == "dev" || verb == "dev2")) {
        static BYTE in[kDeviceRequestDataSize], out[kDeviceRequestDataSize];
        DWORD inputSize = c.empty() ? 0 : Number(c);
        if (inputSize > sizeof in) inputSize = sizeof in;
        DWORD length = Number(b);
        ok = (verb == "dev" ? dev : dev2)(context, Number(a), inputSize ? in : NULL, inputSize, out,
                                          &length);
        if (verb == "dev2") Report("Error", ok ? 0 : GetLastError());
        Report("Length", length);
        DWORD word0 = 0;
        std::memcpy(&word0, out, 4);
        Report("Word0", word0);
    }
    Report("Result", ok);
    if (context) close2(context);
    FreeLibrary(library);
    return ok ? 0 : 1;
}
