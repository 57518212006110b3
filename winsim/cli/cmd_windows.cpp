// winsim windows | send | post | copydata | broadcast
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "command.h"
#include "winsim/internal/window_control.h"

namespace winsim::cli {
namespace {

// Messages by name, for SEND/POST (a number works too, and WM_USER+N / WM_APP+N).
struct MessageName {
    const char* name;
    uint32_t value;
};
// ParseMessage compares these names exactly, case included; a message without an entry can still
// be given by number.
constexpr MessageName kMessages[] = {
    {"WM_NULL", 0x0000},         {"WM_CLOSE", 0x0010},          {"WM_QUIT", 0x0012},
    {"WM_SETTEXT", 0x000C},      {"WM_GETTEXT", 0x000D},        {"WM_COMMAND", 0x0111},
    {"WM_SYSCOMMAND", 0x0112},   {"WM_TIMER", 0x0113},          {"WM_QUERYENDSESSION", 0x0011},
    {"WM_ENDSESSION", 0x0016},   {"WM_SETTINGCHANGE", 0x001A},  {"WM_DEVMODECHANGE", 0x001B},
    {"WM_DEVICECHANGE", 0x0219}, {"WM_POWERBROADCAST", 0x0218}, {"WM_USER", 0x0400},
    {"WM_APP", 0x8000},
};

// Takes the whole text as one number: decimal, hex with 0x, or octal with a leading 0. Empty text
// is refused up front, since strtoull would leave end at the terminator and it would pass as 0. A
// minus sign is accepted and wraps, so -1 becomes all ones.
bool ParseNumber(const std::string& text, uint64_t& out) {
    if (text.empty()) return false;
    char* end = nullptr;
    out = std::strtoull(text.c_str(), &end, 0);
    return *end == 0;
}

bool ParseMessage(const std::string& text, uint32_t& out) {
    std::string base = text;
    uint64_t offset = 0;
    // WM_USER+5 splits into WM_USER and 5 and gives 0x0405. An offset works on a name only:
    // 0x400+5 matches no name, and the number parse below stops at the plus and refuses it.
    if (auto plus = text.find('+'); plus != std::string::npos) {
        base = text.substr(0, plus);
        if (!ParseNumber(text.substr(plus + 1), offset)) return false;
    }
    for (const auto& m : kMessages)
        if (base == m.name) {
            out = m.value + static_cast<uint32_t>(offset);
            return true;
        }
    uint64_t v = 0;
    // Parses the whole text again, not base, and keeps a plain number within 16 bits.
    if (!ParseNumber(text, v) || v > 0xffff) return false;
    out = static_cast<uint32_t>(v);
    return true;
}

// HWND MSG [WPARAM [LPARAM]] after DIR.
bool ParseMessageArgs(const Args& a, proto::MessageRecord& m, std::string& problem) {
    // The caller must have checked that a holds at least three words, as a[1] and a[2] are read
    // unchecked. A WPARAM or LPARAM left out stays 0. On failure problem holds the text to show,
    // and m may already have its message set.
    uint64_t hwnd = 0, wparam = 0, lparam = 0;
    // The comma operator sets problem first and then returns false. A handle above 32 bits is
    // refused here, so the cast below cannot cut it short.
    if (!ParseNumber(a[1], hwnd) || hwnd > 0xffffffffu)
        return problem = "not a window handle: '" + a[1] + "'", false;
    if (!ParseMessage(a[2], m.message)) return problem = "not a message: '" + a[2] + "'", false;
    if (a.size() > 3 && !ParseNumber(a[3], wparam))
        return problem = "not a number: '" + a[3] + "'", false;
    if (a.size() > 4 && !ParseNumber(a[4], lparam))
        return problem = "not a number: '" + a[4] + "'", false;
    m.hwnd = static_cast<uint32_t>(hwnd);
    m.wparam = wparam;
    // An LPARAM typed as -1 was parsed as the largest 64-bit value and becomes -1 again here.
    m.lparam = static_cast<int64_t>(lparam);
    return true;
}

int WindowsCommand(const Args& a) {
    if (a.size() != 1) return Fail("usage: winsim windows DIR");
    std::string error;
    auto list = control::ListAllWindows(a[0], &error);
    if (!list) return Fail(error);
    const MachineText text(a[0]);
    std::printf("%-10s %7s %7s %-4s %-4s %-4s %-4s %-24s %s\n", "HWND", "PID", "THREAD", "VIS",
                "MIN", "ENA", "FG", "CLASS", "TITLE");
    for (const auto& w : list->windows) {
        std::printf("0x%08x %7u %7u %-4s %-4s %-4s %-4s %-24s \"%s\"%s\n", w.hwnd, w.pid, w.tid,
                    w.visible ? "yes" : "no", w.show_state == 1 ? "yes" : "no",
                    w.enabled ? "yes" : "no", w.hwnd == list->foreground ? "yes" : "no",
                    text.Out(w.class_name).c_str(), text.Out(w.title).c_str(),
                    w.parent ? (" child of 0x" +
                                [&] {
                                    // The temporary strings in this call, the one built here
                                    // included, live until printf has returned, so their c_str
                                    // pointers stay valid for it.
                                    char b[16];
                                    std::snprintf(b, sizeof b, "%08x", w.parent);
                                    return std::string(b);
                                }())
                                   .c_str()
                             : "");
    }
    return 0;
}

int SendCommand(const Args& a) {
    if (a.size() < 3 || a.size() > 5)
        return Fail("usage: winsim send DIR HWND MSG [WPARAM [LPARAM]]");
    proto::MessageRecord m;
    std::string error;
    if (!ParseMessageArgs(a, m, error)) return Fail(error);
    // Two separate failures follow: no answer at all, with the reason in error, and an answer
    // whose own error field is set. Only past both is the message's result printed, as a signed
    // number.
    auto r = control::SendToWindow(a[0], m, 20000, &error);
    if (!r) return Fail(error);
    if (r->error) return Fail("the send failed with error " + std::to_string(r->error));
    std::printf("%lld\n", static_cast<long long>(r->result));
    return 0;
}

int PostCommand(const Args& a) {
    if (a.size() < 3 || a.size() > 5)
        return Fail("usage: winsim post DIR HWND MSG [WPARAM [LPARAM]]");
    proto::MessageRecord m;
    std::string error;
    if (!ParseMessageArgs(a, m, error)) return Fail(error);
    // A post has no result to show, so success prints nothing.
    if (!control::PostToWindow(a[0], m, &error)) return Fail(error);
    return 0;
}

int CopyDataCommand(const Args& a) {
    if (a.size() != 4) return Fail("usage: winsim copydata DIR HWND DWDATA FILE");
    uint64_t hwnd = 0, dwdata = 0;
    if (!ParseNumber(a[1], hwnd) || hwnd > 0xffffffffu)
        return Fail("not a window handle: '" + a[1] + "'");
    if (!ParseNumber(a[2], dwdata)) return Fail("not a number: '" + a[2] + "'");
    std::ifstream in(a[3], std::ios::binary);
    if (!in) return Fail("cannot read " + a[3]);
    // The extra parentheses around the first iterator keep this line from being read as a function
    // declaration. The file is read whole, and its bytes are then moved into the message, so bytes
    // is not to be used after the send.
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
    std::string error;
    auto r = control::SendToWindow(
        a[0], control::CopyData(static_cast<uint32_t>(hwnd), dwdata, std::move(bytes)), 20000,
        &error);
    if (!r) return Fail(error);
    if (r->error) return Fail("WM_COPYDATA failed with error " + std::to_string(r->error));
    std::printf("%lld\n", static_cast<long long>(r->result));
    return 0;
}

int BroadcastCommand(const Args& a) {
    const char* usage =
        "usage: winsim broadcast DIR setting TEXT | devmode NAME | power suspend|resume | "
        "endsession [logoff]";
    if (a.size() < 2) return Fail(usage);
    // The branches below only build messages and the loop at the end sends them, so a wrong word
    // sends nothing.
    std::vector<proto::MessageRecord> messages;
    const std::string& what = a[1];
    if (what == "setting" && a.size() == 3)
        messages.push_back(control::SettingChange(a[2]));
    else if (what == "devmode" && a.size() == 3)
        messages.push_back(control::DevModeChange(a[2]));
    else if (what == "power" && a.size() == 3 && (a[2] == "suspend" || a[2] == "resume"))
        messages.push_back(control::PowerBroadcast(
            a[2] == "suspend" ? 4 : 7));  // PBT_APMSUSPEND, PBT_APMRESUMESUSPEND
    else if (what == "device" && a.size() == 3) {
        uint64_t event = 0;
        if (!ParseNumber(a[2], event)) return Fail(usage);
        proto::MessageRecord m;
        // 0xffff is HWND_BROADCAST, the handle that stands for the top-level windows.
        m.hwnd = 0xffff;
        m.message = 0x0219;  // WM_DEVICECHANGE
        m.wparam = event;
        messages.push_back(m);
    } else if (what == "endsession" && a.size() <= 3) {
        bool logoff = a.size() == 3 && a[2] == "logoff";
        // The two go out in this order, the true one first, so one endsession prints two lines.
        messages.push_back(control::EndSession(true, logoff));
        messages.push_back(control::EndSession(false, logoff));
    } else {
        return Fail(usage);
    }
    std::string error;
    for (const auto& m : messages) {
        // A failure ends the loop at once; a message injected before it is not taken back.
        auto n = control::InjectSystemMessage(a[0], m, 5000, &error);
        if (!n) return Fail(error);
        std::printf("0x%04x: %u windows\n", m.message, *n);
    }
    return 0;
}

RegisterCommand windows_cmd(
    {"windows",
     "  winsim windows DIR          the machine's windows: handle, process, thread, visible,\n"
     "                             minimised, enabled, foreground, class, title",
     WindowsCommand});
RegisterCommand send_cmd(
    {"send",
     "  winsim send DIR HWND MSG [WPARAM [LPARAM]]\n"
     "                             SendMessage (MSG: a number, WM_CLOSE, WM_USER+5, ...)",
     SendCommand});
RegisterCommand post_cmd({"post", "  winsim post DIR HWND MSG [WPARAM [LPARAM]]   PostMessage",
                          PostCommand});
RegisterCommand copydata_cmd(
    {"copydata", "  winsim copydata DIR HWND DWDATA FILE   WM_COPYDATA with the file's bytes",
     CopyDataCommand});
RegisterCommand broadcast_cmd(
    {"broadcast",
     "  winsim broadcast DIR setting devices | devmode NAME | power suspend|resume |\n"
     "                   device EVENT | endsession [logoff]\n"
     "                             a system message to every top-level window",
     BroadcastCommand});

}  // namespace
}  // namespace winsim::cli
