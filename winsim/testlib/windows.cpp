/*
 * Gives tests direct access to a machine's windows: look-ups, waits, and messages sent, posted or
 * injected. Each query asks the machine again through the control functions, so results are
 * snapshots and nothing is cached here. The waits repeat Find until their condition holds, and
 * Find relies on List through Info. A failed control call is thrown as std::runtime_error, while a
 * window that does not exist is an empty optional.
 */
#include "winsim/testlib/windows.h"

#include <stdexcept>

#include "winsim/internal/window_control.h"

namespace winsim::testing {
namespace {

[[noreturn]] void Throw(const std::string& what) {
    throw std::runtime_error("winsim test library: " + what);
}

std::string Named(std::string_view class_name, std::string_view title) {
    return "window of class '" + std::string(class_name) + "'" +
           (title.empty() ? "" : " and title '" + std::string(title) + "'");
}

}  // namespace

std::vector<proto::WindowRecord> Windows::List() const {
    std::string error;
    auto list = control::ListAllWindows(dir_, &error);
    if (!list) Throw(error);
    return list->windows;
}

uint32_t Windows::Foreground() const {
    std::string error;
    auto list = control::ListAllWindows(dir_, &error);
    if (!list) Throw(error);
    return list->foreground;
}

// Three outcomes are kept apart: no optional means the query failed and throws, a zero handle
// means no such window, and anything else is looked up for its full record. A window that closes
// between the two steps also gives nullopt.
std::optional<proto::WindowRecord> Windows::Find(std::string_view class_name,
                                                 std::string_view title) const {
    std::string error;
    auto hwnd =
        control::FindTopLevelWindow(dir_, std::string(class_name), std::string(title), &error);
    if (!hwnd) Throw(error);
    if (!*hwnd) return std::nullopt;
    return Info(*hwnd);
}

std::optional<proto::WindowRecord> Windows::Info(uint32_t hwnd) const {
    for (auto& w : List())
        if (w.hwnd == hwnd) return w;
    return std::nullopt;
}

proto::WindowRecord Windows::WaitFor(std::string_view class_name, std::string_view title,
                                     std::chrono::milliseconds timeout) const {
    std::optional<proto::WindowRecord> found;
    // The testing:: prefix is needed because the member of the same name hides the free function.
    // The predicate stores what it found, so the record returned is the one that ended the wait.
    if (!testing::WaitFor([&] { return (found = Find(class_name, title)).has_value(); }, timeout))
        Throw("no " + Named(class_name, title) + " appeared");
    return *found;
}

proto::WindowRecord Windows::WaitVisible(std::string_view class_name, std::string_view title,
                                         std::chrono::milliseconds timeout) const {
    std::optional<proto::WindowRecord> found;
    if (!testing::WaitFor(
            [&] { return (found = Find(class_name, title)).has_value() && found->visible; },
            timeout))
        Throw("no visible " + Named(class_name, title) + " appeared");
    return *found;
}

// Succeeds at once if no such window ever existed, so a test that means "it closed" should first
// have seen it open.
void Windows::WaitGone(std::string_view class_name, std::string_view title,
                       std::chrono::milliseconds timeout) const {
    if (!testing::WaitFor([&] { return !Find(class_name, title).has_value(); }, timeout))
        Throw("the " + Named(class_name, title) + " is still there");
}

// Waits for the window's answer. Zero is an ordinary result; a failed send throws, whether the
// call itself failed or the reply carries an error.
int64_t Windows::Send(uint32_t hwnd, uint32_t message, uint64_t wparam, int64_t lparam,
                      std::chrono::milliseconds timeout) const {
    proto::MessageRecord m;
    m.hwnd = hwnd;
    m.message = message;
    m.wparam = wparam;
    m.lparam = lparam;
    std::string error;
    auto r = control::SendToWindow(dir_, m, static_cast<uint32_t>(timeout.count()), &error);
    if (!r) Throw(error);
    if (r->error)
        Throw("the send to window " + std::to_string(hwnd) + " failed with error " +
              std::to_string(r->error));
    return r->result;
}

// Unlike Send, this brings back no result from the window, so success says nothing about how the
// message was handled.
void Windows::Post(uint32_t hwnd, uint32_t message, uint64_t wparam, int64_t lparam) const {
    proto::MessageRecord m;
    m.hwnd = hwnd;
    m.message = message;
    m.wparam = wparam;
    m.lparam = lparam;
    std::string error;
    if (!control::PostToWindow(dir_, m, &error)) Throw(error);
}

int64_t Windows::CopyData(uint32_t hwnd, uint64_t dwdata, const std::vector<uint8_t>& bytes) const {
    std::string error;
    auto r = control::SendToWindow(dir_, control::CopyData(hwnd, dwdata, bytes), 20000, &error);
    if (!r) Throw(error);
    if (r->error)
        Throw("WM_COPYDATA to window " + std::to_string(hwnd) + " failed with error " +
              std::to_string(r->error));
    return r->result;
}

// SettingChange builds a record that carries the text; its message and wparam are then replaced,
// so they must be set after that call.
uint32_t Windows::Broadcast(uint32_t message, uint64_t wparam, std::string_view text) const {
    proto::MessageRecord m = control::SettingChange(std::string(text));
    m.message = message;
    m.wparam = wparam;
    return Inject(m);
}

// Only an empty optional is a failure. A count of zero is returned to the caller like any other.
uint32_t Windows::Inject(const proto::MessageRecord& message) const {
    std::string error;
    auto n = control::InjectSystemMessage(dir_, message, 5000, &error);
    if (!n) Throw(error);
    return *n;
}

}  // namespace winsim::testing
