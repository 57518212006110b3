// WINPROBE.EXE: a Windows program the window and message tests run on their machines. The
// first word of its command line says what to do; its exit code, its window's title and the
// messages it sends back say what happened.
//   copydata-server CLASS TITLE   a window that answers WM_COPYDATA 0x1234 after sending the
//                                 sender (wParam) a WM_COPYDATA "reply:<bytes>" of its own;
//                                 its title becomes "got:<bytes>", its GWLP_USERDATA is
//                                 0x5150; WM_CLOSE ends it
//   copydata-echo CLASS           a window that answers WM_COPYDATA with the sum of its bytes;
//                                 WM_USER + 7 blocks its thread for good, without pumping
//   hang CLASS                    a window whose thread never pumps
//   listen-settings CLASS         a hidden, disabled window; exit 0 on WM_SETTINGCHANGE
//                                 "devices", 3 on one with another text
//   timer-worker CLASS MS         a window whose timer a worker thread sets: exit 0 when
//                                 WM_TIMER comes on the window's own thread, 2 otherwise
//   mailslot-count NAME           read \\.\mailslot\NAME until a message "end": exit = the
//                                 number of other messages (the event "ms-ready-NAME" says
//                                 the mailslot is there)
//   mailslot-sizes NAME           as mailslot-count, but exit 0 only when the messages were
//                                 1, 8, 352 and 424 bytes of the pattern i % 251
//   find CLASS TITLE              exit 0 when FindWindowA finds the window (TITLE - : any), 1 if
//   not
//   move-listener CLASS           a window titled "moved:X,Y" with the last WM_MOVE's point and
//                                 "sized:W,H" after it with the last WM_SIZE's; WM_CLOSE ends it
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

DWORD g_main_thread = 0;
HWND g_window = nullptr;
UINT g_elapse = 0;

std::vector<std::string> Words(const char* line) {
    std::vector<std::string> out;
    std::string word;
    for (const char* p = line;; ++p) {
        if (!*p || *p == ' ') {
            if (!word.empty()) out.push_back(word);
            word.clear();
            if (!*p) break;
        } else {
            word += *p;
        }
    }
    return out;
}

LRESULT CALLBACK CopyDataProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    switch (msg) {
        case WM_COPYDATA: {
            auto* cds = reinterpret_cast<COPYDATASTRUCT*>(lparam);
            std::string got(static_cast<const char*>(cds->lpData), cds->cbData);
            std::string reply = "reply:" + got;
            COPYDATASTRUCT back{cds->dwData + 1, static_cast<DWORD>(reply.size()), reply.data()};
            // The sender is blocked in its own send: this nested send must still complete.
            LRESULT r =
                SendMessageA(reinterpret_cast<HWND>(wparam), WM_COPYDATA,
                             reinterpret_cast<WPARAM>(hwnd), reinterpret_cast<LPARAM>(&back));
            SetWindowTextA(hwnd, ("got:" + got + (r == 0x4321 ? ":ok" : ":bad")).c_str());
            return 0x1234;
        }
        case WM_DESTROY:
            PostQuitMessage(0);
            return 0;
        default:
            return DefWindowProcA(hwnd, msg, wparam, lparam);
    }
}

LRESULT CALLBACK EchoProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    if (msg == WM_COPYDATA) {
        auto* cds = reinterpret_cast<COPYDATASTRUCT*>(lparam);
        LRESULT sum = 0;
        for (DWORD i = 0; i < cds->cbData; ++i) sum += static_cast<unsigned char*>(cds->lpData)[i];
        return sum;
    }
    if (msg == WM_USER + 7) {
        HANDLE never = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        WaitForSingleObject(never, INFINITE);
    }
    if (msg == WM_DESTROY) PostQuitMessage(0);
    return DefWindowProcA(hwnd, msg, wparam, lparam);
}

LRESULT CALLBACK SettingsProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    if (msg == WM_SETTINGCHANGE) {
        const char* text = reinterpret_cast<const char*>(lparam);
        PostQuitMessage(text && std::strcmp(text, "devices") == 0 ? 0 : 3);
        return 0;
    }
    return DefWindowProcA(hwnd, msg, wparam, lparam);
}

LRESULT CALLBACK TimerProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    if (msg == WM_TIMER && wparam == 7) {
        KillTimer(hwnd, 7);
        PostQuitMessage(GetCurrentThreadId() == g_main_thread ? 0 : 2);
        return 0;
    }
    return DefWindowProcA(hwnd, msg, wparam, lparam);
}

// The window's title tells the last WM_MOVE and WM_SIZE it heard.
LRESULT CALLBACK MoveProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    static std::string moved;
    if (msg == WM_MOVE || msg == WM_SIZE) {
        std::string point = std::to_string(static_cast<short>(LOWORD(lparam))) + "," +
                            std::to_string(static_cast<short>(HIWORD(lparam)));
        if (msg == WM_MOVE) moved = "moved:" + point;
        SetWindowTextA(hwnd, (msg == WM_MOVE ? moved : moved + " sized:" + point).c_str());
        return 0;
    }
    if (msg == WM_DESTROY) PostQuitMessage(0);
    return DefWindowProcA(hwnd, msg, wparam, lparam);
}

DWORD WINAPI SetTimerFromWorker(LPVOID parameter) {
    auto* ready = static_cast<HANDLE*>(parameter);
    if (!SetTimer(g_window, 7, g_elapse, nullptr)) return 1;
    SetEvent(*ready);
    return 0;
}

HWND MakeWindow(const std::string& class_name, const std::string& title, WNDPROC proc,
                DWORD style) {
    WNDCLASSA wc{};
    wc.lpfnWndProc = proc;
    wc.lpszClassName = class_name.c_str();
    if (!RegisterClassA(&wc)) return nullptr;
    return CreateWindowExA(0, class_name.c_str(), title.c_str(), style, 0, 0, 200, 100, nullptr,
                           nullptr, nullptr, nullptr);
}

// Messages of a mailslot until "end".
std::vector<std::string> ReadUntilEnd(const std::string& name) {
    std::vector<std::string> got;
    HANDLE slot =
        CreateMailslotA(("\\\\.\\mailslot\\" + name).c_str(), 0, MAILSLOT_WAIT_FOREVER, nullptr);
    if (slot == INVALID_HANDLE_VALUE) return {"failed"};
    SetEvent(CreateEventA(nullptr, TRUE, FALSE, ("ms-ready-" + name).c_str()));
    for (;;) {
        char buffer[1024];
        DWORD n = 0;
        if (!ReadFile(slot, buffer, sizeof buffer, &n, nullptr)) return {"failed"};
        std::string m(buffer, n);
        if (m == "end") return got;
        got.push_back(m);
    }
}

bool IsPattern(const std::string& m, std::size_t size) {
    if (m.size() != size) return false;
    for (std::size_t i = 0; i < size; ++i)
        if (static_cast<unsigned char>(m[i]) != i % 251) return false;
    return true;
}

int Pump() {
    MSG msg;
    while (GetMessageA(&msg, nullptr, 0, 0)) DispatchMessageA(&msg);
    return static_cast<int>(msg.wParam);
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR line, int) {
    auto w = Words(line);
    if (w.empty()) return 100;
    g_main_thread = GetCurrentThreadId();
    const std::string& what = w[0];
    if (what == "copydata-server" && w.size() >= 3) {
        HWND h = MakeWindow(w[1], w[2], CopyDataProc, WS_OVERLAPPEDWINDOW | WS_VISIBLE);
        if (!h) return 101;
        SetWindowLongPtrA(h, GWLP_USERDATA, 0x5150);  // for readers in other processes
        return Pump();
    }
    if (what == "copydata-echo" && w.size() >= 2) {
        if (!MakeWindow(w[1], w[1], EchoProc, WS_OVERLAPPEDWINDOW)) return 101;
        return Pump();
    }
    if (what == "hang" && w.size() >= 2) {
        if (!MakeWindow(w[1], w[1], DefWindowProcA, WS_OVERLAPPEDWINDOW)) return 101;
        HANDLE never = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        WaitForSingleObject(never, INFINITE);
        return 0;
    }
    if (what == "listen-settings" && w.size() >= 2) {
        if (!MakeWindow(w[1], w[1], SettingsProc, WS_OVERLAPPEDWINDOW | WS_DISABLED)) return 101;
        return Pump();
    }
    if (what == "timer-worker" && w.size() >= 3) {
        g_elapse = static_cast<UINT>(std::atoi(w[2].c_str()));
        g_window = MakeWindow(w[1], w[1], TimerProc, WS_OVERLAPPEDWINDOW);
        if (!g_window) return 101;
        HANDLE ready = CreateEventA(nullptr, TRUE, FALSE, ("timer-set-" + w[1]).c_str());
        HANDLE worker = CreateThread(nullptr, 0, SetTimerFromWorker, &ready, 0, nullptr);
        WaitForSingleObject(worker, INFINITE);
        return Pump();
    }
    if (what == "mailslot-count" && w.size() >= 2)
        return static_cast<int>(ReadUntilEnd(w[1]).size());
    if (what == "mailslot-sizes" && w.size() >= 2) {
        auto got = ReadUntilEnd(w[1]);
        std::size_t sizes[] = {1, 8, 352, 424};
        if (got.size() != 4) return 1;
        for (int i = 0; i < 4; ++i)
            if (!IsPattern(got[static_cast<std::size_t>(i)], sizes[i])) return 2 + i;
        return 0;
    }
    if (what == "move-listener" && w.size() >= 2) {
        if (!MakeWindow(w[1], "waiting", MoveProc, WS_OVERLAPPEDWINDOW | WS_VISIBLE)) return 101;
        return Pump();
    }
    if (what == "find" && w.size() >= 3)
        return FindWindowA(w[1].c_str(), w[2] == "-" ? nullptr : w[2].c_str()) ? 0 : 1;
    return 100;
}
