// The window manager seen from outside a machine's processes (the `winsim` command, the test
// library): the windows of a machine, and messages sent, posted and broadcast to them
// through a control connection. Every function says what went wrong in *error and returns
// nothing (or false) on failure.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "winsim/proto/host_protocol.h"

namespace winsim::control {

struct WindowList {
    std::vector<proto::WindowRecord> windows;  // every window, top-level ones in z-order
    uint32_t foreground = 0;
};
std::optional<WindowList> ListAllWindows(const std::filesystem::path& dir, std::string* error);

// The first top-level window of the class and title (either may be empty: any), or 0.
std::optional<uint32_t> FindTopLevelWindow(const std::filesystem::path& dir,
                                           const std::string& class_name, const std::string& title,
                                           std::string* error);

struct SendResult {
    uint32_t error = 0;  // ERROR_INVALID_WINDOW_HANDLE, ERROR_TIMEOUT, ...
    int64_t result = 0;
};
// message.hwnd names the window (0xffff: every top-level window).
std::optional<SendResult> SendToWindow(const std::filesystem::path& dir,
                                       const proto::MessageRecord& message, uint32_t timeout_ms,
                                       std::string* error);
bool PostToWindow(const std::filesystem::path& dir, const proto::MessageRecord& message,
                  std::string* error);
// Sends a system message to every top-level window (or one window); answers how many got it.
std::optional<uint32_t> InjectSystemMessage(const std::filesystem::path& dir,
                                            const proto::MessageRecord& message,
                                            uint32_t timeout_ms, std::string* error);

// The records of the usual system messages: WM_SETTINGCHANGE with a text, WM_DEVMODECHANGE
// with a device name, WM_POWERBROADCAST, WM_QUERYENDSESSION / WM_ENDSESSION, WM_COPYDATA.
proto::MessageRecord SettingChange(const std::string& text);
proto::MessageRecord DevModeChange(const std::string& device);
proto::MessageRecord PowerBroadcast(uint32_t event);
proto::MessageRecord EndSession(bool query, bool logoff);
proto::MessageRecord CopyData(uint32_t hwnd, uint64_t dwdata, std::vector<uint8_t> bytes,
                              uint32_t from = 0);

}  // namespace winsim::control
