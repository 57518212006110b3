// RPAWND.EXE: stands in for the spooler-side status manager's hidden window in the remote
// status server's tests. It makes the window "ZQR4WSMWindow" of class "ZQR4WSMWindowClass",
// publishes its handle as "LP Window handle", records every WM_COPYDATA request under
// "SOFTWARE\Kavro\ZQR4W\RpaWnd" ("Count", and "Request<n>" = the code as 4 bytes followed by
// the record) and answers as the spooler side does:
//   5, 6  the result value named by the share := "Answer" (a DWORD the test sets; 0 when none)
//   9     device code 2: "Acquired" := 1 under the shared printer's "\Driver\Config"
//   11    the shared memory: ok, no error, the echo, and the input reversed as output
// It ends on WM_CLOSE or when the event "RPAWND_STOP" is set.
#include <windows.h>

#include <cstdio>
#include <cstring>

#include "device_request_result.h"
#include "ext_monitor_table.h"
#include "sm_logic.h"
#include "sm_request_records.h"
#include "status_manager_names.h"

namespace {

// The key carries traffic both ways: this process writes the requests here, and a test leaves
// "Answer" here for the replies.
const char kRecordKey[] = "SOFTWARE\\Kavro\\ZQR4W\\RpaWnd";

// The registry is read again for every job or poll request, so a test can change the answer
// between two requests without restarting this process. A missing key or value yields the initial
// 0.
DWORD ReadAnswer(void) {
    HKEY key;
    DWORD answer = 0, cb = sizeof answer;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kRecordKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return 0;
    RegQueryValueExA(key, "Answer", NULL, NULL, reinterpret_cast<LPBYTE>(&answer), &cb);
    RegCloseKey(key);
    return answer;
}

// "Count" is both the number of requests so far and the index of the next one: the first goes to
// "Request0" and leaves "Count" at 1. The record is written before the raised count, so a test
// that waits for the count to rise finds the record in place.
void RecordRequest(DWORD code, const BYTE* data, DWORD size) {
    HKEY key;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, kRecordKey, 0, NULL, 0, KEY_ALL_ACCESS, NULL, &key,
                        NULL) != ERROR_SUCCESS)
        return;
    DWORD count = 0, cb = sizeof count;
    RegQueryValueExA(key, "Count", NULL, NULL, reinterpret_cast<LPBYTE>(&count), &cb);
    // Static storage keeps this large buffer off the stack. It can be shared between calls because
    // requests are handled one after another on the thread that pumps the window.
    static BYTE copy[4 + 2 * kDeviceRequestIoMax + 1024];
    // A record too long for the space behind the four code bytes is cut to fit, and the stored
    // value is then shorter than the request.
    DWORD n = size + 4 <= sizeof copy ? size : static_cast<DWORD>(sizeof copy - 4);
    std::memcpy(copy, &code, 4);
    // An empty request may come with a null pointer, which memcpy must not be given even for zero
    // bytes.
    if (n) std::memcpy(copy + 4, data, n);
    char name[32];
    std::snprintf(name, sizeof name, "Request%lu", static_cast<unsigned long>(count));
    RegSetValueExA(key, name, 0, REG_BINARY, copy, n + 4);
    ++count;
    RegSetValueExA(key, "Count", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&count), sizeof count);
    RegCloseKey(key);
}

// A share that GetSharePath cannot resolve gets no answer, and neither does any code other than 2.
void AnswerDeviceInRegistry(const DeviceRequestView& v) {
    char printer[kSharePathSize];
    std::string_view share = v.name;
    char shareName[260] = {};
    // The view's text need not end in a zero, so at most 259 characters go into the zeroed
    // 260-byte array and the last byte remains the terminator.
    std::memcpy(shareName, share.data(), share.size() < 259 ? share.size() : 259);
    if (!GetSharePath(shareName, printer)) return;
    if (v.code == 2) {
        BYTE done = kFlagDone;
        WriteDriverValue(HKEY_LOCAL_MACHINE, printer, kDriverConfigKey, kFlagAcquired, REG_BINARY,
                         &done, 1);
    }
}

void AnswerDeviceInSharedMemory(const DeviceRequestView& v) {
    char name[260];
    if (!MakeGlobalObjectName(name, kDeviceRequestMappingName, sizeof name)) return;
    // The mapping is opened, not created: unless another process already holds it, the request
    // goes unanswered.
    HANDLE mapping = OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, name);
    if (!mapping) return;
    auto* result =
        static_cast<DeviceRequestResult*>(MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, 0));
    if (result) {
        result->dwOk = 1;
        result->dwErrorCode = 0;
        result->dwCode = v.code;
        // Input 01 02 03 goes back as 03 02 01. With no input the loop does not run and the length
        // below is 0.
        for (DWORD i = 0; i < v.cbInput; ++i) result->Data[i] = v.input[v.cbInput - 1 - i];
        result->dwDataLength = v.cbInput;
        UnmapViewOfFile(result);
    }
    CloseHandle(mapping);
}

// The code picks the record reader, and a record its reader refuses is left unanswered. Job and
// poll requests only set the share here and are answered together at the end; device requests
// leave it empty and so skip that step.
void Answer(DWORD code, const BYTE* data, DWORD size) {
    JobRequestView job;
    StatusWatchView poll;
    DeviceRequestView device;
    std::string_view share;
    if (code == SM_REQUEST_REMOTE_JOB &&
        ReadJobRequestRecord(data, size, &job) == RequestFault::None)
        share = job.name;
    else if (code == SM_REQUEST_REMOTE_POLL &&
             ReadStatusWatchRecord(data, size, &poll) == RequestFault::None)
        share = poll.text1;
    else if (code == SM_REQUEST_REMOTE_DEVICE_REGISTRY &&
             ReadDeviceRequestRecord(data, size, &device) == RequestFault::None)
        AnswerDeviceInRegistry(device);
    else if (code == SM_REQUEST_REMOTE_DEVICE_SHARED &&
             ReadDeviceRequestRecord(data, size, &device) == RequestFault::None)
        AnswerDeviceInSharedMemory(device);
    if (!share.empty()) {
        char name[260] = {};
        std::memcpy(name, share.data(), share.size() < 259 ? share.size() : 259);
        WriteRequestResult(name, ReadAnswer());
    }
}

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_COPYDATA: {
            auto* copy = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
            if (copy) {
                const BYTE* data = static_cast<const BYTE*>(copy->lpData);
                // Recording comes first, so a request that Answer refuses can still be seen by the
                // test. The sender of WM_COPYDATA is blocked until this returns, by which time any
                // answer has been written.
                RecordRequest(static_cast<DWORD>(copy->dwData), data, copy->cbData);
                Answer(static_cast<DWORD>(copy->dwData), data, copy->cbData);
            }
            return 0;
        }
        case WM_CLOSE:
            // DestroyWindow brings WM_DESTROY, whose quit message ends the loop in WinMain.
            DestroyWindow(window);
            return 0;
        case WM_DESTROY:
            PostQuitMessage(0);
            return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    WNDCLASSA wc;
    std::memset(&wc, 0, sizeof wc);
    wc.lpfnWndProc = WindowProc;
    wc.hInstance = instance;
    wc.lpszClassName = kSmWindowClass;
    if (!RegisterClassA(&wc)) return 2;
    HWND window =
        CreateWindowExA(0, kSmWindowClass, kSmWindowTitle, WS_OVERLAPPEDWINDOW | WS_DISABLED, 0, 0,
                        0, 0, NULL, NULL, instance, NULL);
    if (!window) return 3;
    // Window handles have only 32 significant bits, even in a 64-bit process, so the cut to a
    // DWORD loses nothing.
    DWORD handle = static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(window));
    if (!WriteFamilyMonitorValue(kHiddenWindowValue, REG_BINARY, &handle, sizeof handle)) return 4;
    HANDLE stop = CreateEventA(NULL, TRUE, FALSE, "RPAWND_STOP");
    for (;;) {
        DWORD woken = MsgWaitForMultipleObjects(1, &stop, FALSE, INFINITE, QS_ALLINPUT);
        if (woken == WAIT_OBJECT_0) break;
        MSG msg;
        // The queue has to be emptied, because the wait above does not wake again for messages
        // that were already seen. PeekMessage is also where WM_COPYDATA sent by another process
        // reaches WindowProc.
        while (PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) return 0;
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
    }
    DestroyWindow(window);
    return 0;
}
