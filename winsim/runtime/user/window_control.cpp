// The window manager's control operations for the `winsim` command and the test library.
#include "winsim/internal/window_control.h"

#include "winsim/internal/control.h"
#include "winsim/internal/text.h"

namespace winsim::control {
namespace {

// Builds window message records and carries them, along with window queries, to the host reached
// through a directory. The builders only fill in a record and send nothing; the caller passes the
// result to a send, post or inject function. Those functions and the two queries go through one
// helper, which connects anew for each request, so no connection or other state is kept here
// between calls. An empty optional means that no reply came back.
constexpr uint32_t kWmSettingChange = 0x001A, kWmDevModeChange = 0x001B, kWmPowerBroadcast = 0x0218,
                   kWmQueryEndSession = 0x0011, kWmEndSession = 0x0016, kWmCopyData = 0x004A;
constexpr uint32_t kEndSessionLogoff = 0x80000000u;

// M names the exchange and supplies its Request and Reply types. When Connect fails, the error
// text is left to it; the text set here covers only a connection that was made but gave no reply.
// A reply that reports an error still counts as success here, so callers must look inside it.
template <class M>
std::optional<typename M::Reply> Ask(const std::filesystem::path& dir,
                                     const typename M::Request& request, std::string* error) {
    auto c = Connect(dir, error);
    if (!c) return std::nullopt;
    auto reply = c->Call<M>(request);
    if (!reply && error) *error = "the host of " + dir.string() + " did not answer";
    return reply;
}

// The text travels as bytes in data, with no terminating null added; lparam is just 1, not an
// address. The target 0xffff is HWND_BROADCAST.
proto::MessageRecord Text(uint32_t message, const std::string& text) {
    proto::MessageRecord m;
    m.hwnd = 0xffff;
    m.message = message;
    m.kind = proto::DataKind::String;
    m.data.assign(text.begin(), text.end());
    m.lparam = 1;
    return m;
}

}  // namespace

std::optional<WindowList> ListAllWindows(const std::filesystem::path& dir, std::string* error) {
    proto::ListWindows::Request r;
    r.all = true;
    auto reply = Ask<proto::ListWindows>(dir, r, error);
    if (!reply) return std::nullopt;
    return WindowList{std::move(reply->windows), reply->foreground};
}

// An empty class name or title clears its has_ flag rather than asking for an empty match, so a
// search for a window with an empty title can't be expressed.
std::optional<uint32_t> FindTopLevelWindow(const std::filesystem::path& dir,
                                           const std::string& class_name, const std::string& title,
                                           std::string* error) {
    proto::FindWindow::Request r;
    r.has_class = !class_name.empty();
    r.class_name = class_name;
    r.has_title = !title.empty();
    r.title = title;
    auto reply = Ask<proto::FindWindow>(dir, r, error);
    if (!reply) return std::nullopt;
    return reply->hwnd;
}

// The host's error code is handed back inside SendResult, so a filled optional alone does not mean
// the send succeeded.
std::optional<SendResult> SendToWindow(const std::filesystem::path& dir,
                                       const proto::MessageRecord& message, uint32_t timeout_ms,
                                       std::string* error) {
    proto::SendMessage::Request r;
    r.message = message;
    r.timeout_ms = timeout_ms;
    auto reply = Ask<proto::SendMessage>(dir, r, error);
    if (!reply) return std::nullopt;
    return SendResult{reply->error, reply->result};
}

// Folds both failures into false; only the text tells them apart. A reply with error 1400 gives
// "no such window (error 1400)".
bool PostToWindow(const std::filesystem::path& dir, const proto::MessageRecord& message,
                  std::string* error) {
    proto::PostMessage::Request r;
    r.message = message;
    auto reply = Ask<proto::PostMessage>(dir, r, error);
    if (!reply) return false;
    if (reply->error) {
        if (error) *error = "no such window (error " + std::to_string(reply->error) + ")";
        return false;
    }
    return true;
}

std::optional<uint32_t> InjectSystemMessage(const std::filesystem::path& dir,
                                            const proto::MessageRecord& message,
                                            uint32_t timeout_ms, std::string* error) {
    proto::InjectMessage::Request r;
    r.message = message;
    r.timeout_ms = timeout_ms;
    auto reply = Ask<proto::InjectMessage>(dir, r, error);
    if (!reply) return std::nullopt;
    return reply->windows;
}

proto::MessageRecord SettingChange(const std::string& text) {
    return Text(kWmSettingChange, text);
}
proto::MessageRecord DevModeChange(const std::string& device) {
    return Text(kWmDevModeChange, device);
}

proto::MessageRecord PowerBroadcast(uint32_t event) {
    proto::MessageRecord m;
    m.hwnd = 0xffff;
    m.message = kWmPowerBroadcast;
    m.wparam = event;
    return m;
}

// The query form carries wparam 0 and the ending form wparam 1, meaning the session really ends.
// EndSession(false, true) gives message 0x0016, wparam 1 and lparam 0x80000000.
proto::MessageRecord EndSession(bool query, bool logoff) {
    proto::MessageRecord m;
    m.hwnd = 0xffff;
    m.message = query ? kWmQueryEndSession : kWmEndSession;
    m.wparam = query ? 0 : 1;
    m.lparam = logoff ? kEndSessionLogoff : 0;
    return m;
}

// The sender's handle goes in wparam, as WM_COPYDATA expects. Bytes are taken by value and moved
// into the record, so a caller that moves its vector in avoids a copy.
proto::MessageRecord CopyData(uint32_t hwnd, uint64_t dwdata, std::vector<uint8_t> bytes,
                              uint32_t from) {
    proto::MessageRecord m;
    m.hwnd = hwnd;
    m.message = kWmCopyData;
    m.wparam = from;
    m.kind = proto::DataKind::CopyData;
    m.copydata_id = dwdata;
    m.data = std::move(bytes);
    m.lparam = 1;
    return m;
}

}  // namespace winsim::control
