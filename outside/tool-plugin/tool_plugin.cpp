// The tool plug-in stand-in "ZQR4WTOL.DLL": a tool that the status window lists under its Tools
// sub-menu. ToolMain opens a small window whose button sends device request 8 (the printer's
// version text) through the SmPsw_DeviceRequest2 and context it was given and shows the answer;
// closing the window destroys it and tells the status window with 0x811 and the window's handle.
// Built a second time as "ZQR4WTLN.DLL" without the ToolMain export (TOOL_WITHOUT_ENTRY).
//
// DIR/devices/ZQR4WTOL.testctl (DIR: the machine folder), one "key=value" a line:
//   mode=window|null       ToolMain opens its window, or returns NULL (default window)
//   notify=send|post|none  how 0x811 reaches the status window (default send)
//   linger-ms=N            the window stays N ms after 0x811 before it is destroyed (default 0)
// Every call, request, notice and the library's attach and detach are appended to
// DIR/devices/ZQR4WTOL.log, one line each.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

constexpr UINT kToolClosed = 0x811;
constexpr UINT kVersionRequest = 8;
constexpr DWORD kVersionSize = 260;
constexpr int kButtonId = 100;
constexpr int kTextId = 101;
constexpr UINT_PTR kLingerTimer = 1;
constexpr const char* kClassName = "ZQR4WSampleToolWindow";
constexpr UINT IDS_TOOL_TITLE = 1;   // "サンプルツール"
constexpr UINT IDS_TOOL_BUTTON = 2;  // "バージョン取得"

typedef BOOL(WINAPI* DeviceRequestFn)(void*, DWORD, LPVOID, DWORD, LPVOID, LPDWORD);

struct Controls {
    std::string mode = "window";
    std::string notify = "send";
    DWORD lingerMs = 0;
};

HINSTANCE g_module = nullptr;
HWND g_status = nullptr;
void* g_context = nullptr;
DeviceRequestFn g_request = nullptr;
Controls g_controls;
bool g_notified = false;

std::string DeviceFile(const char* name) {
    const char* machine = std::getenv("WINSIM_MACHINE");
    if (!machine || !*machine) return {};
    return std::string(machine) + "/devices/" + name;
}

void Log(const std::string& line) {
    std::string file = DeviceFile("ZQR4WTOL.log");
    if (file.empty()) return;
    std::ofstream out(file, std::ios::app | std::ios::binary);
    out << line << "\n";
}

std::string Hex(const void* p) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(p)));
    return text;
}

Controls ReadControls() {
    Controls c;
    std::ifstream in(DeviceFile("ZQR4WTOL.testctl"));
    std::string line;
    while (std::getline(in, line)) {
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
        size_t eq = line.find('=');
        if (eq == std::string::npos || line[0] == '#') continue;
        std::string key = line.substr(0, eq), value = line.substr(eq + 1);
        if (key == "mode") c.mode = value;
        else if (key == "notify") c.notify = value;
        else if (key == "linger-ms") c.lingerMs = static_cast<DWORD>(std::strtoul(value.c_str(), nullptr, 10));
    }
    return c;
}

void Notify(HWND window) {
    if (g_notified) return;
    g_notified = true;
    Log("notify " + g_controls.notify + " " + Hex(window));
    if (g_controls.notify == "send")
        SendMessageA(g_status, kToolClosed, reinterpret_cast<WPARAM>(window), 0);
    else if (g_controls.notify == "post")
        PostMessageA(g_status, kToolClosed, reinterpret_cast<WPARAM>(window), 0);
}

void AskVersion(HWND window) {
    char text[kVersionSize] = "";
    DWORD size = sizeof text;
    BOOL ok = g_request && g_request(g_context, kVersionRequest, nullptr, 0, text, &size);
    text[sizeof text - 1] = '\0';
    Log(std::string("request 8 ") + (ok ? "ok " : "failed ") + (ok ? text : ""));
    SetDlgItemTextA(window, kTextId, ok ? text : "-----");
}

LRESULT CALLBACK ToolWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_COMMAND:
            if (LOWORD(wParam) == kButtonId) AskVersion(hwnd);
            return 0;
        case WM_CLOSE:
            Log("close");
            if (g_controls.lingerMs) {
                Notify(hwnd);
                SetTimer(hwnd, kLingerTimer, g_controls.lingerMs, nullptr);
                return 0;
            }
            DestroyWindow(hwnd);
            return 0;
        case WM_TIMER:
            if (wParam == kLingerTimer) {
                KillTimer(hwnd, kLingerTimer);
                DestroyWindow(hwnd);
            }
            return 0;
        case WM_DESTROY:
            Log("destroyed");
            Notify(hwnd);
            return 0;
    }
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

HWND OpenToolWindow() {
    WNDCLASSA cls{};
    cls.lpfnWndProc = ToolWindowProc;
    cls.hInstance = g_module;
    cls.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    cls.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    cls.lpszClassName = kClassName;
    RegisterClassA(&cls);  // a second start finds it registered
    char title[128] = "Sample Tool", button[128] = "Version";
    LoadStringA(g_module, IDS_TOOL_TITLE, title, sizeof title);
    LoadStringA(g_module, IDS_TOOL_BUTTON, button, sizeof button);
    HWND window = CreateWindowExA(0, kClassName, title, WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_VISIBLE,
                                  CW_USEDEFAULT, CW_USEDEFAULT, 300, 130, nullptr, nullptr, g_module, nullptr);
    if (!window) return nullptr;
    HFONT font = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
    HWND push = CreateWindowExA(0, "BUTTON", button, WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, 12, 12, 120, 24,
                                window, reinterpret_cast<HMENU>(kButtonId), g_module, nullptr);
    HWND text = CreateWindowExA(0, "STATIC", "", WS_CHILD | WS_VISIBLE | SS_LEFT, 12, 48, 260, 20, window,
                                reinterpret_cast<HMENU>(kTextId), g_module, nullptr);
    SendMessageA(push, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
    SendMessageA(text, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
    return window;
}

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        g_module = module;
        Log("attach");
    } else if (reason == DLL_PROCESS_DETACH) {
        Log("detach");
    }
    return TRUE;
}

// The build without the entry keeps the code under another name, so GetProcAddress of
// "ToolMain" fails on it.
#ifdef TOOL_WITHOUT_ENTRY
#define ToolMain SampleToolStart
#endif
extern "C" HWND WINAPI ToolMain(HWND status, void* context, FARPROC request) {
    g_status = status;
    g_context = context;
    g_request = reinterpret_cast<DeviceRequestFn>(request);
    g_controls = ReadControls();
    g_notified = false;
    Log("ToolMain window=" + Hex(status) + " context=" + (context ? "set" : "null") +
        " request=" + (request ? "set" : "null") +
        " manager=" + (GetModuleHandleA("ZQR4WSMA.DLL") ? "loaded" : "absent"));
    if (g_controls.mode == "null") return nullptr;
    HWND window = OpenToolWindow();
    Log("window " + Hex(window));
    return window;
}
