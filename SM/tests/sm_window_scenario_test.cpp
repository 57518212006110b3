// The spooler side's hidden window on a machine with windows: SMHOST.EXE stands in for the
// spooler process, opens a printer over the real extension monitor and the simulated
// printer, and the test process plays a status window: it registers with request 3 and gets
// the current status at once and every new one after; request 4 forgets it; the end of the
// spooler side closes the hidden window on its own thread.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include "display_code.h"
#include "ext_monitor_table.h"
#include "simulated_printer.h"
#include "sm_request_records.h"
#include "sm_test_registry.h"
#include "status_manager_names.h"
#include "status_record_reader.h"
#include "winsim/testlib.h"
#include "winsim/testlib/windows.h"

namespace {

namespace fs = std::filesystem;
using winsim::testing::Machine;
using winsim::testing::MachineOptions;
using winsim::testing::WaitFor;

// The status window stand-in: a window of the status window's class titled with the printer
// name, on a thread of its own that pumps its messages and keeps each status it is sent.
class TestStatusWindow {
  public:
    explicit TestStatusWindow(const char* printer) : printer_(printer) {
        thread_ = std::thread([this] { Run(); });
        WaitFor([this] { return window_ != NULL; });
    }
    ~TestStatusWindow() {
        if (window_) PostMessageA(window_, WM_CLOSE, 0, 0);
        thread_.join();
    }
    HWND Handle() const { return window_; }
    // Sends a request to the hidden window from the window's own thread, as the status
    // window's client side does.
    void Request(HWND hidden, DWORD code, std::vector<BYTE> record) {
        std::atomic<bool> done{false};
        pending_ = [&, hidden, code] {
            COPYDATASTRUCT copy = {code, static_cast<DWORD>(record.size()), record.data()};
            SendMessageA(hidden, WM_COPYDATA, reinterpret_cast<WPARAM>(window_.load()),
                         reinterpret_cast<LPARAM>(&copy));
            done = true;
        };
        PostMessageA(window_, WM_APP, 0, 0);
        WaitFor([&] { return done.load(); });
    }
    std::vector<DWORD> Statuses() {
        std::lock_guard lock(mu_);
        return statuses_;
    }
    bool WaitStatus(DWORD code) {
        return WaitFor([&] {
            auto s = Statuses();
            return std::find(s.begin(), s.end(), code) != s.end();
        });
    }
    int Messages(UINT message) {
        std::lock_guard lock(mu_);
        return static_cast<int>(std::count(messages_.begin(), messages_.end(), message));
    }

  private:
    static LRESULT CALLBACK Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
        auto* self = reinterpret_cast<TestStatusWindow*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
        if (self) return self->Handle(hwnd, message, wParam, lParam);
        return DefWindowProcA(hwnd, message, wParam, lParam);
    }
    LRESULT Handle(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
        if (message == WM_COPYDATA) {
            auto* copy = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
            if (copy->dwData == kPswCopyStatus) {
                auto view = PrinterStatusRecordView::Check(copy->lpData, copy->cbData);
                std::lock_guard lock(mu_);
                statuses_.push_back(view ? view->PrinterStatus() : 0xFFFFFFFF);
            }
            return 0;
        }
        if (message == WM_APP && pending_) {
            auto work = std::move(pending_);
            work();
            return 0;
        }
        if (message >= WM_USER && message < WM_APP) {
            std::lock_guard lock(mu_);
            messages_.push_back(message);
        }
        if (message == WM_DESTROY) PostQuitMessage(0);
        return DefWindowProcA(hwnd, message, wParam, lParam);
    }
    void Run() {
        WNDCLASSA wc = {};
        wc.lpfnWndProc = Proc;
        wc.lpszClassName = kPswWindowClass;
        RegisterClassA(&wc);
        HWND hwnd = CreateWindowExA(0, kPswWindowClass, printer_, WS_OVERLAPPEDWINDOW, 0, 0, 100,
                                    100, NULL, NULL, NULL, NULL);
        SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        window_ = hwnd;
        MSG msg;
        while (GetMessageA(&msg, NULL, 0, 0) > 0) DispatchMessageA(&msg);
    }

    const char* printer_;
    std::thread thread_;
    std::atomic<HWND> window_{NULL};
    std::function<void()> pending_;
    std::mutex mu_;
    std::vector<DWORD> statuses_;
    std::vector<UINT> messages_;
};

class HiddenWindowScenario : public ::testing::Test {
  protected:
    void SetUp() override {
        m_ = std::make_unique<Machine>(MachineOptions{.name = "PC1", .time_scale = 20});
        m_->InstallProgram("ZQR4WSMA.DLL");
        m_->InstallProgram("ZQR4WEMA.DLL");
        m_->InstallProgram("SMHOST.EXE");
        m_->Attach();
        const char* bin = std::getenv("ZQR4W_BIN_DIR");
        ASSERT_NE(bin, nullptr);
        printer_ = std::make_unique<zqr4w::printer::SimulatedPrinter>(m_->Dir(), "LPT1:");
        std::string error;
        ASSERT_TRUE(printer_->Start(fs::path(bin) / "zqr4w-printer", {"--speed", "1200"}, &error))
            << error;
        smtest::AddSpoolerPrinter("Color1", "LPT1:");
        if (withServer_) {
            fs::copy_file(fs::path(bin) / "RPASTUB.EXE",
                          m_->HostPath(m_->SystemDirectory() + "\\ZQR4WRPA.EXE"));
            smtest::AddShare("COLOR1", "Color1");
            running_ = CreateEventA(NULL, TRUE, FALSE, "RPASTUB_RUNNING");
            listening_ = CreateEventA(NULL, FALSE, FALSE, "RPASTUB_LISTENING");
            terminated_ = CreateEventA(NULL, TRUE, FALSE, "RPASTUB_TERMINATED");
        }
        ready_ = CreateEventA(NULL, TRUE, FALSE, "SMHOST_READY");
        stop_ = CreateEventA(NULL, TRUE, FALSE, "SMHOST_STOP");
        host_ = m_->Run("SMHOST.EXE open Color1 LPT1: " + printer_->DeviceSocket().string());
        ASSERT_EQ(WaitForSingleObject(ready_, 60000), WAIT_OBJECT_0);
    }
    void TearDown() override {
        if (stop_) SetEvent(stop_);
        if (m_ && host_) m_->WaitExit(host_, std::chrono::seconds(30));
        printer_.reset();
        m_.reset();
    }
    HWND Hidden() {
        HKEY key;
        DWORD handle = 0, cb = 4;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kFamilyMonitorKey, 0, KEY_QUERY_VALUE, &key))
            return NULL;
        RegQueryValueExA(key, kHiddenWindowValue, NULL, NULL, reinterpret_cast<LPBYTE>(&handle),
                         &cb);
        RegCloseKey(key);
        return reinterpret_cast<HWND>(static_cast<UINT_PTR>(handle));
    }
    static std::vector<BYTE> Watch(HWND window) {
        std::vector<BYTE> r(StatusWatchRecordSize("Color1", "LPT1:"));
        FillStatusWatchRecord(r.data(), static_cast<DWORD>(reinterpret_cast<UINT_PTR>(window)), 0,
                              "Color1", "LPT1:");
        return r;
    }

    static bool Fired(HANDLE event) { return WaitForSingleObject(event, 20000) == WAIT_OBJECT_0; }

    std::unique_ptr<Machine> m_;
    std::unique_ptr<zqr4w::printer::SimulatedPrinter> printer_;
    HANDLE ready_ = NULL, stop_ = NULL;
    uint32_t host_ = 0;
    // With the remote status server's stand-in installed as "ZQR4WRPA.EXE" and the printer
    // shared: the stand-in's events.
    bool withServer_ = false;
    HANDLE running_ = NULL, listening_ = NULL, terminated_ = NULL;
};

class HiddenWindowWithServer : public HiddenWindowScenario {
  protected:
    void SetUp() override {
        withServer_ = true;
        HiddenWindowScenario::SetUp();
    }
};

TEST_F(HiddenWindowWithServer, TheServerIsEndedAndStartedAgainThroughTheHiddenWindow) {
    ASSERT_TRUE(Fired(running_));
    ASSERT_TRUE(Fired(listening_));
    winsim::testing::Windows w(*m_);
    uint32_t hidden = w.WaitFor(kSmWindowClass, kSmWindowTitle).hwnd;
    w.Send(hidden, kSmMsgStopRpcServer);
    ASSERT_TRUE(Fired(terminated_));
    ResetEvent(running_);
    ResetEvent(terminated_);
    // Started again, the server hears START once the shares are counted again.
    w.Send(hidden, kSmMsgStartRpcServer);
    EXPECT_TRUE(Fired(running_));
    EXPECT_TRUE(Fired(listening_));
    // A second start while it runs starts nothing.
    ResetEvent(running_);
    w.Send(hidden, kSmMsgStartRpcServer);
    EXPECT_EQ(WaitForSingleObject(running_, 500), static_cast<DWORD>(WAIT_TIMEOUT));
}

TEST_F(HiddenWindowScenario, TheHiddenWindowIsPublished) {
    winsim::testing::Windows w(*m_);
    auto hidden = w.WaitFor(kSmWindowClass, kSmWindowTitle);
    EXPECT_EQ(reinterpret_cast<UINT_PTR>(Hidden()), hidden.hwnd);
    EXPECT_FALSE(hidden.visible);
}

TEST_F(HiddenWindowScenario, AStatusWindowGetsTheCurrentStatusAtOnceAndEveryNewOne) {
    TestStatusWindow window("Color1");
    ASSERT_NE(window.Handle(), nullptr);
    window.Request(Hidden(), SM_REQUEST_WATCH, Watch(window.Handle()));
    EXPECT_TRUE(window.WaitStatus(DISPLAY_READY));
    ASSERT_TRUE(printer_->Jam("cassette2"));
    EXPECT_TRUE(window.WaitStatus(DISPLAY_PAPER_JAM));

    // Request 4 forgets the window; the spooler side goes on watching the printer.
    std::vector<BYTE> name(std::begin("Color1"), std::end("Color1"));
    window.Request(Hidden(), SM_REQUEST_UNWATCH, name);
    ASSERT_TRUE(printer_->Clear());
    EXPECT_TRUE(window.WaitStatus(DISPLAY_READY));  // found by its title all the same
}

TEST_F(HiddenWindowScenario, TheEndClosesTheHiddenWindowAndTellsTheStatusWindow) {
    TestStatusWindow window("Color1");
    window.Request(Hidden(), SM_REQUEST_WATCH, Watch(window.Handle()));
    SetEvent(stop_);
    auto code = m_->WaitExit(host_, std::chrono::seconds(30));
    ASSERT_TRUE(code);
    EXPECT_EQ(*code, 0u);
    host_ = 0;
    winsim::testing::Windows w(*m_);
    EXPECT_FALSE(w.Find(kSmWindowClass, kSmWindowTitle));
    EXPECT_TRUE(WaitFor([&] { return window.Messages(kPswMsgClose) == 1; }));
}

}  // namespace
