// A stand-in status window of one printer on its own thread (class "PSWZQR4WWindowClass",
// titled with the printer), recording what it is sent: the launch mode of WM_USER+4, the
// WM_COPYDATA codes with their data, and the other WM_USER messages.
#pragma once

#include <windows.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "status_manager_names.h"
#include "winsim/testlib.h"

namespace smtest {

// The window's thread records and the test's thread reads: the lists are guarded by mu_, while the
// launch mode and ready flag are atomic.
class RecordingStatusWindow {
  public:
    // Waits up to 10 seconds for the window, so that window() is normally usable on return. A show
    // value of 0 leaves it hidden.
    explicit RecordingStatusWindow(const char* printer, int show = 0) : printer_(printer) {
        thread_ = std::thread([this, show] { Run(show); });
        winsim::testing::WaitFor([this] { return ready_.load(); }, std::chrono::seconds(10));
    }
    // A window can be destroyed only by its own thread, so WM_CLOSE is posted; the default
    // handling destroys the window, WM_DESTROY posts the quit message, and the ended loop lets
    // join return.
    ~RecordingStatusWindow() {
        PostMessageA(window_, WM_CLOSE, 0, 0);
        thread_.join();
    }
    HWND window() const { return window_; }
    // Stays -1 until a launch mode arrives.
    std::atomic<int> lastMode{-1};

    struct Copy {
        ULONG_PTR code;
        std::string data;
        DWORD tick;  // the machine's tick count when it arrived
    };
    // Returns a snapshot, so the caller can walk it while more data arrives.
    std::vector<Copy> Copies() {
        std::lock_guard lock(mu_);
        return copies_;
    }
    std::vector<UINT> Messages() {
        std::lock_guard lock(mu_);
        return messages_;
    }

  private:
    static LRESULT CALLBACK Proc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
        // Null for messages sent during CreateWindowExA, since the pointer is stored afterwards;
        // those get only default handling.
        auto* self = reinterpret_cast<RecordingStatusWindow*>(GetWindowLongPtrA(w, GWLP_USERDATA));
        if (self && m == kPswMsgLaunchMode) self->lastMode = static_cast<int>(wp);
        if (self && m == WM_COPYDATA) {
            auto* c = reinterpret_cast<const COPYDATASTRUCT*>(lp);
            std::lock_guard lock(self->mu_);
            // The bytes are copied because the sender's data is valid only while WM_COPYDATA is
            // being handled.
            self->copies_.push_back(
                {c->dwData, std::string(static_cast<const char*>(c->lpData), c->cbData),
                 GetTickCount()});
        }
        if (self && m >= WM_USER && m < WM_APP && m != kPswMsgLaunchMode) {
            std::lock_guard lock(self->mu_);
            self->messages_.push_back(m);
        }
        if (m == WM_DESTROY) PostQuitMessage(0);
        return DefWindowProcA(w, m, wp, lp);
    }
    void Run(int show) {
        WNDCLASSA wc = {};
        wc.lpfnWndProc = Proc;
        wc.lpszClassName = kPswWindowClass;
        RegisterClassA(&wc);
        window_ = CreateWindowExA(0, kPswWindowClass, printer_.c_str(), WS_OVERLAPPEDWINDOW, 0, 0,
                                  200, 100, NULL, NULL, NULL, NULL);
        SetWindowLongPtrA(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        if (show) ShowWindow(window_, show);
        // Set after the object pointer is stored, so messages sent once the constructor sees it
        // are recorded.
        ready_ = true;
        MSG msg;
        while (GetMessageA(&msg, NULL, 0, 0) > 0) DispatchMessageA(&msg);
        UnregisterClassA(kPswWindowClass, NULL);
    }
    std::string printer_;
    // Started in the constructor's body, when the members declared below, which Run uses, are
    // already initialised.
    std::thread thread_;
    HWND window_ = NULL;
    std::atomic<bool> ready_{false};
    std::mutex mu_;
    std::vector<Copy> copies_;
    std::vector<UINT> messages_;
};

}  // namespace smtest
