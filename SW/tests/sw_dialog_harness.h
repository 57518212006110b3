// Running the status window's settings dialogs in the test process: a started Japanese machine,
// a printer behind a stand-in SmPsw_DeviceRequest2 that decodes each request's bytes into its
// settings (and can fail any code), and a driver that acts on the dialog and its message boxes
// from inside the dialog's modal loop, one step per timer tick.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "sw.h"
#include "winsim/internal/text.h"
#include "winsim/internal/ui.h"
#include "winsim/testlib.h"

namespace swtest {

inline std::string Ansi932(const char* utf8) {
    return winsim::FromUtf16(winsim::Utf8ToUtf16(utf8), 932);
}

// ---- the printer ------------------------------------------------------------------------------

struct Request {
    DWORD code;
    std::vector<BYTE> input;
};

struct FakePrinter {
    DeviceConfigRecord config{};
    DWORD sleep = 30;
    DWORD userMode = 0;
    std::map<DWORD, WORD> settings;     // printer settings 17, 18, 19
    std::vector<DWORD> settingReplies;  // bytes of the next setting replies (default 2)
    SHORT positions[6] = {};
    std::vector<DWORD> resettable;
    std::vector<DWORD> resets;
    std::map<std::tuple<WORD, WORD, WORD>, WORD> engine;
    std::map<DWORD, DWORD> failing;  // code -> last error
    std::vector<Request> log;
    DWORD token = 0;

    std::vector<DWORD> Codes() const {
        std::vector<DWORD> out;
        for (const auto& r : log) out.push_back(r.code);
        return out;
    }
    bool Sent(DWORD code) const {
        for (const auto& r : log)
            if (r.code == code) return true;
        return false;
    }
};

inline FakePrinter& Printer() {
    static FakePrinter printer;
    return printer;
}

inline DWORD WordAt(const std::vector<BYTE>& bytes, size_t offset) {
    DWORD v = 0;
    if (offset + 4 <= bytes.size()) std::memcpy(&v, bytes.data() + offset, 4);
    return v;
}
inline WORD HalfAt(const std::vector<BYTE>& bytes, size_t offset) {
    WORD v = 0;
    if (offset + 2 <= bytes.size()) std::memcpy(&v, bytes.data() + offset, 2);
    return v;
}

inline BOOL WINAPI FakeDeviceRequest2(PswPrinterContext*, DWORD code, LPVOID input, DWORD inputSize,
                                      LPVOID output, LPDWORD outputSize) {
    FakePrinter& p = Printer();
    Request r{code, {}};
    if (input) r.input.assign(static_cast<BYTE*>(input), static_cast<BYTE*>(input) + inputSize);
    p.log.push_back(r);
    if (auto f = p.failing.find(code); f != p.failing.end()) {
        SetLastError(f->second);
        return FALSE;
    }
    std::vector<BYTE> reply;
    auto put = [&](const void* data, size_t size) {
        const BYTE* b = static_cast<const BYTE*>(data);
        reply.insert(reply.end(), b, b + size);
    };
    const std::vector<BYTE>& in = r.input;
    switch (code) {
        case DEVREQ_READ_DEVICE_CONFIG:
            put(&p.config, sizeof p.config);
            break;
        case DEVREQ_READ_SETTING: {
            WORD value = p.settings[WordAt(in, 0)];
            DWORD length = 2;
            if (!p.settingReplies.empty()) {
                length = p.settingReplies.front();
                p.settingReplies.erase(p.settingReplies.begin());
            }
            put(&value, length < 2 ? length : 2);
            break;
        }
        case DEVREQ_WRITE_SETTING:
            p.settings[WordAt(in, 0)] = HalfAt(in, 12);
            break;
        case DEVREQ_READ_SLEEP:
            put(&p.sleep, 4);
            break;
        case DEVREQ_WRITE_SLEEP:
            p.sleep = WordAt(in, 0);
            break;
        case DEVREQ_READ_USER_MODE:
            put(&p.userMode, 4);
            break;
        case DEVREQ_WRITE_USER_MODE:
            p.userMode = WordAt(in, 0);
            break;
        case DEVREQ_READ_POSITION_ADJUSTMENT: {
            DWORD size = 20, zero = 0;
            put(&size, 4);
            put(p.positions, sizeof p.positions);
            put(&zero, 4);
            break;
        }
        case DEVREQ_WRITE_POSITION_ADJUSTMENT:
            for (int i = 0; i < 6; ++i) p.positions[i] = static_cast<SHORT>(HalfAt(in, 4 + 2 * i));
            break;
        case DEVREQ_READ_RESETTABLE_PARTS:
            put(p.resettable.data(), p.resettable.size() * 4);
            break;
        case DEVREQ_RESET_COUNTER:
            p.resets.push_back(WordAt(in, 0));
            break;
        case DEVREQ_READ_ENGINE_PARAMETER: {
            WORD value = p.engine[{HalfAt(in, 8), HalfAt(in, 10), HalfAt(in, 12)}];
            put(&value, 2);
            break;
        }
        case DEVREQ_WRITE_ENGINE_PARAMETER:
            p.engine[{HalfAt(in, 8), HalfAt(in, 10), HalfAt(in, 12)}] = HalfAt(in, 16);
            break;
        case DEVREQ_BEGIN_SETTINGS_LOCK:
            p.token = 0x5A5A;
            put(&p.token, 4);
            break;
        case DEVREQ_END_SETTINGS_LOCK:
            p.token = 0;
            break;
        default:
            SetLastError(ERROR_INVALID_FUNCTION);
            return FALSE;
    }
    DWORD capacity = outputSize ? *outputSize : 0;
    DWORD n = static_cast<DWORD>(reply.size() < capacity ? reply.size() : capacity);
    if (output && n) std::memcpy(output, reply.data(), n);
    if (outputSize) *outputSize = n;
    return TRUE;
}

// The codes that change the printer.
inline bool IsWriteCode(DWORD code) {
    for (DWORD w : {12u, 14u, 18u, 20u, 27u, 34u, 45u})
        if (code == w) return true;
    return false;
}

// ---- windows ----------------------------------------------------------------------------------

// The visible dialogs of this thread: message boxes (they hold the text control 0xFFFF) or not.
inline std::vector<HWND> ThreadBoxes(bool messageBoxes) {
    struct Scan {
        bool messageBoxes;
        std::vector<HWND> found;
    } scan{messageBoxes, {}};
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND w, LPARAM p) -> BOOL {
            auto* s = reinterpret_cast<Scan*>(p);
            char cls[32] = "";
            GetClassNameA(w, cls, sizeof cls);
            if (std::strcmp(cls, "#32770") == 0 && IsWindowVisible(w) &&
                (GetDlgItem(w, 0xFFFF) != NULL) == s->messageBoxes)
                s->found.push_back(w);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&scan));
    return scan.found;
}

inline std::string TextOf(HWND window) {
    char text[1024] = "";
    GetWindowTextA(window, text, sizeof text);
    return text;
}

// What a message box showed and how it was answered.
struct BoxSeen {
    std::string title, text;
};

// A step of the driver: false to be tried again at the next tick.
using Step = std::function<bool()>;

struct DriverState {
    std::vector<Step> steps;
    size_t next = 0;
    int idleTicks = 0;
    bool running = false;
};
inline DriverState*& Driver() {
    static DriverState* driver = nullptr;
    return driver;
}

inline void CALLBACK DriverTick(HWND, UINT, UINT_PTR, DWORD) {
    DriverState* d = Driver();
    if (!d || d->running) return;
    if (d->next < d->steps.size()) {
        d->running = true;
        Step& step = d->steps[d->next];
        if (step()) {
            ++d->next;
            d->idleTicks = 0;
        } else if (++d->idleTicks > 500) {
            ADD_FAILURE() << "step " << d->next << " never became ready";
            d->next = d->steps.size();
        }
        d->running = false;
        return;
    }
    // Every step ran but something is still open: a test that went wrong; close it all.
    if (++d->idleTicks > 300) {
        ADD_FAILURE() << "a dialog or box stayed open after the last step";
        for (HWND w : ThreadBoxes(true))
            PostMessageA(w, WM_COMMAND, IDNO, 0), PostMessageA(w, WM_COMMAND, IDOK, 0);
        for (HWND w : ThreadBoxes(false)) PostMessageA(w, WM_COMMAND, IDCANCEL, 0);
        d->idleTicks = 0;
    }
}

// Runs a dialog through RunDialog while the steps act on it; returns when it has closed.
inline void RunDialogWith(DWORD dialogId, std::vector<Step> steps) {
    DriverState state;
    state.steps = std::move(steps);
    Driver() = &state;
    UINT_PTR timer = SetTimer(NULL, 0, 10, DriverTick);
    EXPECT_FALSE(RunDialog(g_sw.hInstance, NULL, dialogId, 0));
    KillTimer(NULL, timer);
    Driver() = nullptr;
    EXPECT_EQ(state.next, state.steps.size())
        << "dialog " << dialogId << " closed before its last step";
}

// The settings dialog now open (not a message box); NULL while none is.
inline HWND OpenDialog() {
    std::vector<HWND> found = ThreadBoxes(false);
    return found.empty() ? NULL : found.back();
}

// Steps: act on the open dialog once it is there (and no box covers it).
inline Step OnDialog(std::function<void(HWND)> act) {
    return [act] {
        HWND d = OpenDialog();
        if (!d || !ThreadBoxes(true).empty()) return false;
        act(d);
        return true;
    };
}

// Answers the message box once it shows, recording it.
inline Step AnswerBox(BoxSeen* seen, int button) {
    return [seen, button] {
        std::vector<HWND> boxes = ThreadBoxes(true);
        if (boxes.empty()) return false;
        if (seen) {
            seen->title = TextOf(boxes.back());
            char text[1024] = "";
            GetDlgItemTextA(boxes.back(), 0xFFFF, text, sizeof text);
            seen->text = text;
        }
        PostMessageA(boxes.back(), WM_COMMAND, static_cast<WPARAM>(button), 0);
        return true;
    };
}

inline Step Press(int id) {
    return OnDialog([id](HWND d) { PostMessageA(GetDlgItem(d, id), BM_CLICK, 0, 0); });
}

inline bool Checked(HWND d, int id) {
    return IsDlgButtonChecked(d, id) == BST_CHECKED;
}
inline bool Enabled(HWND d, int id) {
    return IsWindowEnabled(GetDlgItem(d, id)) != FALSE;
}
inline std::string ItemText(HWND d, int id) {
    return TextOf(GetDlgItem(d, id));
}
inline void Click(HWND d, int id) {
    SendMessageA(GetDlgItem(d, id), BM_CLICK, 0, 0);
}

// The help calls recorded so far, "command=0x.. data=0x.." details.
inline std::vector<std::string> HelpCalls() {
    std::vector<std::string> out;
    for (const auto& call : winsim::ui::ReadRecorded(winsim::ui::AutomationFolder()))
        if (call.kind == "help") out.push_back(call.details);
    return out;
}

// ---- the environment --------------------------------------------------------------------------

inline constexpr const char* kPrinterName = "QLM4820";
inline constexpr const char* kPswKey = "Software\\Kavro\\ZQR4W\\QLM4820\\PSW";

class DialogEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        winsim::testing::MachineOptions options;
        options.name = "CLIENTPC";
        options.user = "Alice";
        machine_ = std::make_unique<winsim::testing::Machine>(options);
        machine_->Attach();
        g_sw.hInstance = GetModuleHandleA(NULL);
        CopyText(g_sw.printerName, sizeof g_sw.printerName, kPrinterName);
        // The presentation library names the help file of the help buttons.
        const char* bin = std::getenv("ZQR4W_BIN_DIR");
        ASSERT_NE(bin, nullptr);
        std::filesystem::copy_file(
            std::filesystem::path(bin) / "ZQR4WPMA.DLL",
            machine_->HostPath(machine_->SystemDirectory() + "\\ZQR4WPMA.DLL"),
            std::filesystem::copy_options::overwrite_existing);
        HMODULE library = LoadLibraryA("ZQR4WPMA.DLL");
        ASSERT_NE(library, nullptr);
        g_sw.psm.GetFileName =
            reinterpret_cast<PFN_PSM_GetFileName>(GetProcAddress(library, "PSM_GetFileName"));
    }
    void TearDown() override { machine_.reset(); }

  private:
    std::unique_ptr<winsim::testing::Machine> machine_;
};

// Each test starts with a fresh printer behind the bound request entry.
class SettingsDialogTest : public ::testing::Test {
  protected:
    void SetUp() override {
        Printer() = FakePrinter{};
        g_sw.context = reinterpret_cast<PswPrinterContext*>(0x1000);
        g_sw.psm.DeviceRequest2 = FakeDeviceRequest2;
        g_sw.force = FALSE;
    }
    void TearDown() override {
        g_sw.context = NULL;
        g_sw.psm.DeviceRequest2 = NULL;
    }
    FakePrinter& printer() { return Printer(); }
};

}  // namespace swtest
