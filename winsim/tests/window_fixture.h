// A test process attached to a machine that makes its own windows and looks at them as a
// person does: it pumps its queue while the automation (describe, shot, input) asks its
// windows from another thread, so the requests take the real path through the host.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <utility>
#include <vector>

#include "winsim/testlib.h"
#include "winsim/testlib/ui.h"

namespace winsim::testing {

class WindowFixture : public ::testing::Test {
  protected:
    explicit WindowFixture(MachineOptions options = MachineOptions{.edition = "98"}) : machine_(std::move(options)) {}
    void SetUp() override { machine_.Attach(); }
    void TearDown() override {
        for (auto it = windows_.rbegin(); it != windows_.rend(); ++it)
            if (IsWindow(*it)) DestroyWindow(*it);
        for (const auto& c : classes_) UnregisterClassA(c.c_str(), nullptr);
    }

    // A visible top-level window of a class of its own (the procedure given, else the default
    // one), destroyed with its class after the test.
    HWND MakeWindow(const char* class_name, const char* title, RECT at, WNDPROC proc = DefWindowProcA,
                    HBRUSH background = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1),
                    DWORD style = WS_OVERLAPPEDWINDOW | WS_VISIBLE) {
        WNDCLASSA wc{};
        wc.lpfnWndProc = proc;
        wc.lpszClassName = class_name;
        wc.hbrBackground = background;
        if (RegisterClassA(&wc)) classes_.push_back(class_name);
        HWND hwnd = CreateWindowExA(0, class_name, title, style, at.left, at.top, at.right - at.left,
                                    at.bottom - at.top, nullptr, nullptr, nullptr, nullptr);
        EXPECT_NE(hwnd, nullptr) << class_name;
        windows_.push_back(hwnd);
        return hwnd;
    }

    // Handles what the queue holds (WM_PAINT included) until nothing is left.
    static void Pump() {
        MSG m;
        for (int guard = 0; guard < 1000 && PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE); ++guard) {
            TranslateMessage(&m);
            DispatchMessageA(&m);
        }
    }

    // Runs `request` (an automation call) on another thread while this thread pumps.
    template <class F>
    auto WhilePumping(F request) {
        auto future = std::async(std::launch::async, std::move(request));
        while (future.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) {
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
            Pump();
        }
        return future.get();
    }

    ui::UiNode Describe(HWND hwnd) {
        Ui ui(machine_);
        return WhilePumping([&] { return ui.Describe(Handle(hwnd)); });
    }

    static uint32_t Handle(HWND hwnd) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(hwnd)); }

    Machine machine_;

  private:
    std::vector<HWND> windows_;
    std::vector<std::string> classes_;
};

}  // namespace winsim::testing
