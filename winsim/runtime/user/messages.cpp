// Messages: the thread's queue lives in the host. A send to a window of this thread calls
// its procedure directly; to another thread it goes through the host, which pushes it to
// the receiver while the receiver pumps (GetMessage, PeekMessage, its own SendMessage,
// MsgWaitForMultipleObjects). Data behind lParam (WM_COPYDATA's bytes, a string, the buffer
// of WM_GETTEXT) travels with the message and is rebuilt in the receiver for the call.
//
// Each thread that sends or pumps has a channel, a packet socket it reads. A send without
// time-out asks for its answer there: the receiver writes it there (one hop, not two through
// the host) and tells the host with a notice that the send ended. Once the host has handed
// one such send to a receiver thread, it introduces that thread's channel (DirectRoute), and
// later sends to the window are written straight to it, one hop each way; the sender tells
// the host (DirectSendStarted), which fails the send if the receiver's thread ends first. A
// thread reads its channel only in the calls that handle sent messages, so a send, whichever
// way it came, is handled at the moments Windows would handle it.
#include <windows.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "winsim/internal/user.h"
#include "winsim/internal/hostlink.h"
#include "winsim/internal/machine.h"
#include "winsim/internal/text.h"
#include "winsim/internal/ui.h"
#include "winsim/internal/paint.h"

namespace winsim::user {
namespace {

namespace proto = winsim::proto;
using hostlink::Call;

// The sends from other threads this thread is handling, innermost last.
struct InSend {
    uint64_t id = 0;
    bool notify = false;
    bool replied = false;
    uint64_t reply_channel = 0;  // the sender's, when it takes the answer there
    uint64_t token = 0;
    bool answered_directly = false;
};
thread_local std::vector<InSend> t_in_send;
thread_local MSG t_last_message{};

// Whether the thread is in a call that handles sent messages (GetMessage, PeekMessage,
// SendMessage, MsgWaitForMultipleObjects) and not inside a window procedure it called for
// one. A send the host pushes at another moment (it may, briefly, after an answer came on
// the reply channel before the host heard that the send ended) waits in t_deferred for the
// thread's next such call.
thread_local bool t_pumping = false;
thread_local std::vector<proto::IncomingSend> t_deferred;

class Pumping {
  public:
    explicit Pumping(bool on) : saved_(t_pumping) { t_pumping = on; }
    ~Pumping() { t_pumping = saved_; }
    Pumping(const Pumping&) = delete;
    Pumping& operator=(const Pumping&) = delete;

  private:
    bool saved_;
};

// Packets on a channel are at most this size; a send or an answer with more data (a large
// WM_COPYDATA, a long WM_GETTEXT) goes through the host.
constexpr std::size_t kMaxPacket = 65536;
// The windows a thread keeps a route to; past that it forgets them all and learns again.
constexpr std::size_t kMaxRoutes = 1024;

// This thread's channel: its reading end and name, the tokens of its sends waiting
// (innermost last), the answers read for an outer one while an inner one waited, and the
// windows whose sends go straight to their thread's channel.
struct ReplyChannel {
    int fd = -1;
    uint64_t id = 0;
    uint64_t generation = 0;
    bool unavailable = false;
    uint64_t next_token = 1;
    std::vector<uint64_t> waiting;
    std::map<uint64_t, proto::ChannelPacket> answers;
    std::map<uint32_t, uint64_t> routes;  // window -> its thread's channel
    std::vector<uint8_t> buffer;
    void Reset(uint64_t g) {
        if (fd >= 0) ::close(fd);
        fd = -1;
        id = 0;
        generation = g;
        unavailable = false;
        waiting.clear();
        answers.clear();
        routes.clear();
    }
    ~ReplyChannel() {
        if (fd >= 0) ::close(fd);
    }
};
// Made on first use, gone with the thread's other objects: a send after that (from a
// destructor at exit) goes through the host.
thread_local ReplyChannel* t_channel_of_thread = nullptr;
thread_local bool t_channel_gone = false;
struct ChannelOwner {
    ~ChannelOwner() {
        delete t_channel_of_thread;
        t_channel_of_thread = nullptr;
        t_channel_gone = true;
    }
};
thread_local ChannelOwner t_channel_owner;

ReplyChannel* ThreadChannel() {
    if (t_channel_gone) return nullptr;
    if (!t_channel_of_thread) {
        (void)&t_channel_owner;  // registers the clean-up at the thread's end
        t_channel_of_thread = new ReplyChannel;
    }
    return t_channel_of_thread;
}

// The channel, opened on first use; -1 when the host gives none.
int OwnChannel() {
    ReplyChannel* channel = ThreadChannel();
    if (!channel) return -1;
    ReplyChannel& ch = *channel;
    uint64_t generation = hostlink::AttachGeneration();
    if (ch.generation != generation) ch.Reset(generation);
    if (ch.fd >= 0 || ch.unavailable) return ch.fd;
    int fd = -1;
    auto r = Call<proto::OpenReplyChannel>({}, &fd);
    if (r.error || fd < 0) {
        if (fd >= 0) ::close(fd);
        ch.unavailable = true;
        return -1;
    }
    ch.fd = fd;
    ch.id = r.channel;
    return fd;
}

// The writing ends of other threads' reply channels that this process was given, by the
// sender's connection.
struct PeerChannels {
    std::mutex mutex;
    uint64_t generation = 0;
    std::map<uint64_t, int> fds;
};
PeerChannels& Peers() {
    static auto* peers = new PeerChannels;
    return *peers;
}

void ForgetPeersOfOtherHost(PeerChannels& p) {
    uint64_t generation = hostlink::AttachGeneration();
    if (p.generation == generation) return;
    for (auto& [id, fd] : p.fds) ::close(fd);
    p.fds.clear();
    p.generation = generation;
}

void KeepPeerChannel(uint64_t channel, int fd) {
    PeerChannels& p = Peers();
    std::lock_guard lock(p.mutex);
    ForgetPeersOfOtherHost(p);
    // The channels of threads that have ended (their reading end closed) go now and then.
    if (p.fds.size() >= 64) {
        for (auto it = p.fds.begin(); it != p.fds.end();) {
            pollfd pf{it->second, 0, 0};
            if (::poll(&pf, 1, 0) == 1 && (pf.revents & (POLLHUP | POLLERR))) {
                ::close(it->second);
                it = p.fds.erase(it);
            } else {
                ++it;
            }
        }
    }
    auto [it, added] = p.fds.emplace(channel, fd);
    if (!added) {
        ::close(it->second);
        it->second = fd;
    }
}

enum class PeerWrite { Sent, Full, NoChannel, Gone };

// Writes a packet to another thread's channel.
PeerWrite WriteToPeer(uint64_t channel, const proto::ChannelPacket& packet) {
    wire::Bytes record = wire::Encode(packet);
    if (record.size() > kMaxPacket) return PeerWrite::Full;
    PeerChannels& p = Peers();
    std::lock_guard lock(p.mutex);
    ForgetPeersOfOtherHost(p);
    auto it = p.fds.find(channel);
    if (it == p.fds.end()) return PeerWrite::NoChannel;
    ssize_t n;
    do n = ::send(it->second, record.data(), record.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    while (n < 0 && errno == EINTR);
    if (n == static_cast<ssize_t>(record.size())) return PeerWrite::Sent;
    if (n < 0 && errno != EAGAIN) {  // the reading thread has gone
        ::close(it->second);
        p.fds.erase(it);
        return PeerWrite::Gone;
    }
    return PeerWrite::Full;
}

// Writes an answer to the sender's channel; false when it cannot go that way.
bool AnswerDirectly(uint64_t channel, uint64_t token, LRESULT result, const wire::Bytes& data,
                    uint32_t error = 0) {
    proto::ChannelPacket answer;
    answer.kind = proto::PacketKind::Answer;
    answer.token = token;
    answer.error = error;
    answer.result = static_cast<int64_t>(result);
    answer.data = data;
    return WriteToPeer(channel, answer) == PeerWrite::Sent;
}

// Tells the host how a send ended (a notice: nothing comes back).
void NoteReply(const proto::ReplyMessage::Request& r) {
    if (hostlink::Connection* c = hostlink::TryThreadConnection()) c->Notify<proto::ReplyMessage>(r);
}

bool IsStringMessage(UINT msg) {
    return msg == WM_SETTEXT || msg == WM_SETTINGCHANGE || msg == WM_DEVMODECHANGE;
}

// The record of a message for another thread, with the data its lParam points to.
proto::MessageRecord Marshal(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    proto::MessageRecord m;
    m.hwnd = H(hwnd);
    m.message = msg;
    m.wparam = wparam;
    m.lparam = lparam;
    if (msg == WM_COPYDATA && lparam) {
        auto* cds = reinterpret_cast<const COPYDATASTRUCT*>(lparam);
        m.kind = proto::DataKind::CopyData;
        m.copydata_id = cds->dwData;
        if (cds->lpData && cds->cbData) {
            auto* p = static_cast<const uint8_t*>(cds->lpData);
            m.data.assign(p, p + cds->cbData);
        }
    } else if (IsStringMessage(msg)) {
        m.kind = proto::DataKind::String;
        if (lparam) {
            const char* s = reinterpret_cast<const char*>(lparam);
            m.data.assign(s, s + std::strlen(s));
        }
        m.lparam = lparam ? 1 : 0;
    } else if (msg == WM_GETTEXT) {
        m.kind = proto::DataKind::GetText;
    }
    return m;
}

// Calls the receiver's procedure with the message rebuilt around local copies of its data.
LRESULT Unmarshalled(const proto::MessageRecord& m, wire::Bytes* reply_data) {
    WPARAM wparam = static_cast<WPARAM>(m.wparam);
    LPARAM lparam = static_cast<LPARAM>(m.lparam);
    switch (m.kind) {
        case proto::DataKind::CopyData: {
            wire::Bytes data = m.data;
            COPYDATASTRUCT cds{static_cast<ULONG_PTR>(m.copydata_id),
                               static_cast<DWORD>(data.size()),
                               data.empty() ? nullptr : data.data()};
            return CallProc(m.hwnd, m.message, wparam, reinterpret_cast<LPARAM>(&cds));
        }
        case proto::DataKind::String: {
            std::string text(m.data.begin(), m.data.end());
            return CallProc(m.hwnd, m.message, wparam,
                            m.lparam ? reinterpret_cast<LPARAM>(text.c_str()) : 0);
        }
        case proto::DataKind::GetText: {
            std::size_t size = std::min<std::size_t>(wparam, 1u << 20);
            std::vector<char> buffer(size + 1, 0);
            LRESULT n = CallProc(m.hwnd, m.message, size, reinterpret_cast<LPARAM>(buffer.data()));
            std::size_t len = strnlen(buffer.data(), size);
            reply_data->assign(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(len));
            return n;
        }
        default:
            return CallProc(m.hwnd, m.message, wparam, lparam);
    }
}

void HandleIncoming(const proto::IncomingSend& in);

// Handles the sends pushed while the thread did not pump; each pumping call begins so.
void HandleDeferred() {
    while (!t_deferred.empty()) {
        proto::IncomingSend in = std::move(t_deferred.front());
        t_deferred.erase(t_deferred.begin());
        HandleIncoming(in);
    }
}

void HandleIncoming(const proto::IncomingSend& in) {
    if (in.send_id == 0) {
        // It came on this thread's channel, from a route the host made for a window of this
        // thread: a window destroyed since fails it, as the host would.
        auto local = FindLocal(in.message.hwnd);
        if (!local || local->tid != GetCurrentThreadId()) {
            bool direct = AnswerDirectly(in.reply_channel, in.token, 0, {}, ERROR_INVALID_WINDOW_HANDLE);
            NoteReply({0, 0, {}, false, direct, in.reply_channel, in.token});
            return;
        }
    }
    t_in_send.push_back({in.send_id, in.notify, false, in.reply_channel, in.token, false});
    wire::Bytes data;
    LRESULT result;
    {
        Pumping inside_procedure(false);
        result = Unmarshalled(in.message, &data);
    }
    InSend done = t_in_send.back();
    t_in_send.pop_back();
    bool direct = done.answered_directly;
    if (!done.replied && !in.notify && in.reply_channel)
        direct = AnswerDirectly(in.reply_channel, in.token, result, data);
    proto::ReplyMessage::Request r{in.send_id, result, {}, false, direct, in.reply_channel, in.token};
    if (!direct) r.data = std::move(data);
    NoteReply(r);
}

// Reads what the channel holds: answers (kept for the sends still waiting) and sends
// (handled now while the thread pumps, else kept for its next pumping call); true once the
// answer named by token is among them.
bool ReadChannel(uint64_t token) {
    ReplyChannel* channel = t_channel_of_thread;
    if (!channel || channel->fd < 0) return false;
    ReplyChannel& ch = *channel;
    if (ch.buffer.empty()) ch.buffer.resize(kMaxPacket + 1);
    for (;;) {
        ssize_t n = ::recv(ch.fd, ch.buffer.data(), ch.buffer.size(), MSG_DONTWAIT);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        proto::ChannelPacket p;
        if (!wire::Decode(ch.buffer.data(), static_cast<std::size_t>(n), p)) continue;
        if (p.kind == proto::PacketKind::Send) {
            proto::IncomingSend in{0, std::move(p.message), p.from_pid, p.from_tid, false, p.reply_channel, p.token};
            if (!t_pumping) {
                t_deferred.push_back(std::move(in));
                continue;
            }
            HandleIncoming(in);
            HandleDeferred();
            // The procedure's own calls may have read the awaited answer meanwhile.
            if (token && ch.answers.count(token)) return true;
            continue;
        }
        if (p.kind != proto::PacketKind::Answer) continue;
        if (std::find(ch.waiting.begin(), ch.waiting.end(), p.token) == ch.waiting.end())
            continue;  // its send ended another way meanwhile
        uint64_t got = p.token;
        ch.answers[got] = std::move(p);
        if (got == token) return true;
    }
    return token && ch.answers.count(token) != 0;
}

// Ends the wait of the send named by token: the answer read for it, if one came, goes into
// reply (an answer that the host's reply overtook goes too); false when none came.
bool TakeAnswer(ReplyChannel& ch, uint64_t token, proto::SendMessage::Reply& reply) {
    std::erase(ch.waiting, token);
    auto answer = ch.answers.extract(token);
    if (answer.empty()) return false;
    reply.error = answer.mapped().error;
    reply.result = answer.mapped().result;
    reply.data = std::move(answer.mapped().data);
    return true;
}

// A pumping call to the host that handles what comes on the thread's channel meanwhile.
template <class M>
typename M::Reply PumpingCall(const typename M::Request& request) {
    int channel = OwnChannel();
    if (channel < 0) return Call<M>(request);
    uint64_t generation = hostlink::AttachGeneration();
    hostlink::Connection* c = hostlink::TryThreadConnection();
    wire::Bytes body;
    bool by_side = false;
    typename M::Reply reply{};
    if (c && c->ExchangeOr(static_cast<uint16_t>(M::kCode), wire::Encode(request), body, channel,
                           [] { return ReadChannel(0); }, &by_side) &&
        wire::Decode(body.data(), body.size(), reply))
        return reply;
    // As hostlink::Call: a test that detached this process ends the call quietly.
    if (!hostlink::OnMachine() || generation != hostlink::AttachGeneration()) return typename M::Reply{};
    hostlink::HostLost();
}

void OnIncomingSend(const uint8_t* body, std::size_t size, int fd) {
    proto::IncomingSend in;
    bool ok = wire::Decode(body, size, in);
    if (fd >= 0) {
        if (ok && in.reply_channel) KeepPeerChannel(in.reply_channel, fd);
        else ::close(fd);
    }
    if (!ok) return;
    if (!t_pumping) {
        t_deferred.push_back(std::move(in));
        return;
    }
    HandleIncoming(in);
    // Back in the pumping call: what came while the procedure ran is due now (the host
    // sends nothing more before it is answered).
    HandleDeferred();
}

// The host introduced the channel of a window's thread: this thread's next sends without
// time-out to the window go there.
void OnDirectRoute(const uint8_t* body, std::size_t size, int fd) {
    proto::DirectRoute route;
    bool ok = wire::Decode(body, size, route);
    if (fd >= 0) {
        if (ok) KeepPeerChannel(route.channel, fd);
        else ::close(fd);
    }
    ReplyChannel* ch = t_channel_of_thread;
    if (!ok || !ch || ch->fd < 0 || ch->generation != hostlink::AttachGeneration()) return;
    if (ch->routes.size() >= kMaxRoutes) ch->routes.clear();
    ch->routes[route.hwnd] = route.channel;
}

struct RegisterIncoming {
    RegisterIncoming() {
        hostlink::RegisterPushHandler(proto::Code::IncomingSend, &OnIncomingSend);
        hostlink::RegisterPushHandler(proto::Code::DirectRoute, &OnDirectRoute);
    }
} register_incoming;

// Writes a send to the channel of the window's thread and waits there for its answer; false
// when there is no route or the send cannot go that way now (*want_fd: this process lacks
// the channel's writing end), and the caller sends through the host.
bool SendDirect(const proto::MessageRecord& m, proto::SendMessage::Reply& reply, bool* want_fd) {
    ReplyChannel& ch = *t_channel_of_thread;
    auto route = ch.routes.find(m.hwnd);
    if (route == ch.routes.end() || !ch.id) return false;
    uint64_t channel = route->second;
    hostlink::Connection* c = hostlink::TryThreadConnection();
    if (!c) return false;
    proto::ChannelPacket p;
    p.kind = proto::PacketKind::Send;
    p.token = ch.next_token++;
    p.reply_channel = ch.id;
    p.from_pid = GetCurrentProcessId();
    p.from_tid = GetCurrentThreadId();
    p.message = m;
    uint64_t token = p.token;
    ch.waiting.push_back(token);
    PeerWrite w = WriteToPeer(channel, p);
    if (w != PeerWrite::Sent) {
        std::erase(ch.waiting, token);
        if (w == PeerWrite::Gone || w == PeerWrite::NoChannel) ch.routes.erase(m.hwnd);
        *want_fd = w == PeerWrite::NoChannel;
        return false;
    }
    uint64_t generation = hostlink::AttachGeneration();
    bool ok = c->Notify<proto::DirectSendStarted>({m.hwnd, channel, token}) &&
              c->WaitOr(ch.fd, [token] { return ReadChannel(token); });
    if (!TakeAnswer(ch, token, reply) || !ok) {
        if (hostlink::OnMachine() && generation == hostlink::AttachGeneration()) hostlink::HostLost();
        reply = {};
        return true;
    }
    if (reply.error == ERROR_INVALID_WINDOW_HANDLE) ch.routes.erase(m.hwnd);
    return true;
}

// A send to a window of another thread; false with the last error set when it failed.
bool SendThroughHost(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam, uint32_t timeout,
                     uint32_t flags, LRESULT* result) {
    // SMTO_BLOCK: sends that come meanwhile wait for the thread's next pumping call.
    bool block = (flags & proto::kSendBlock) != 0;
    if (!block) HandleDeferred();
    Pumping pumping(!block);
    proto::SendMessage::Request r;
    r.message = Marshal(hwnd, msg, wparam, lparam);
    r.timeout_ms = timeout;
    r.flags = flags;
    proto::SendMessage::Reply reply;
    int channel = OwnChannel();
    bool answer_direct =
        channel >= 0 && timeout == proto::kInfinite && !(flags & proto::kSendNotify) && hwnd != HWND_BROADCAST;
    // A send the host queues goes before this thread's later sends only if they go through
    // the host too: the routes are learnt again after it.
    if ((flags & proto::kSendNotify) && channel >= 0) t_channel_of_thread->routes.clear();
    bool want_fd = false;
    if (answer_direct && SendDirect(r.message, reply, &want_fd)) {
        // answered on the channel
    } else if (!answer_direct) {
        reply = PumpingCall<proto::SendMessage>(r);
    } else {
        ReplyChannel& ch = *t_channel_of_thread;
        r.flags |= proto::kSendAnswerDirect;
        if (!ch.routes.count(r.message.hwnd)) r.flags |= proto::kSendWantRoute;
        if (want_fd) r.flags |= proto::kSendWantRoute | proto::kSendWantRouteFd;
        r.token = ch.next_token++;
        uint64_t token = r.token;
        ch.waiting.push_back(token);
        uint64_t generation = hostlink::AttachGeneration();
        hostlink::Connection* c = hostlink::TryThreadConnection();
        wire::Bytes body;
        bool by_channel = false;
        bool ok = c && c->ExchangeOr(static_cast<uint16_t>(proto::SendMessage::kCode), wire::Encode(r), body,
                                     channel, [token] { return ReadChannel(token); }, &by_channel);
        proto::SendMessage::Reply direct;
        bool answered = TakeAnswer(ch, token, direct);
        if (by_channel) {
            if (answered) reply = std::move(direct);
        } else if (!ok || !wire::Decode(body.data(), body.size(), reply)) {
            // As hostlink::Call: a test that detached this process ends the call quietly.
            if (hostlink::OnMachine() && generation == hostlink::AttachGeneration()) hostlink::HostLost();
            reply = {};
        }
    }
    if (reply.error) {
        SetLastError(reply.error);
        if (result) *result = 0;
        return false;
    }
    if (msg == WM_GETTEXT && lparam && wparam) {
        std::size_t n = std::min<std::size_t>(reply.data.size(), wparam - 1);
        std::memcpy(reinterpret_cast<char*>(lparam), reply.data.data(), n);
        reinterpret_cast<char*>(lparam)[n] = 0;
    }
    if (result) *result = static_cast<LRESULT>(reply.result);
    return true;
}

bool OnThisThread(HWND hwnd) {
    auto local = FindLocal(H(hwnd));
    return local && local->tid == GetCurrentThreadId();
}

void FillMsg(LPMSG msg, const proto::GetMessage::Reply& r) {
    if (!msg) return;
    msg->hwnd = W(r.message.hwnd);
    msg->message = r.message.message;
    msg->wParam = static_cast<WPARAM>(r.message.wparam);
    msg->lParam = static_cast<LPARAM>(r.message.lparam);
    msg->time = r.message.time;
    msg->pt = POINT{0, 0};
    t_last_message = *msg;
}

// A posted message for a window or (hwnd null) for a thread.
BOOL Post(DWORD thread_id, HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    proto::PostMessage::Request r;
    r.thread = thread_id;
    r.message.hwnd = H(hwnd);
    r.message.message = msg;
    r.message.wparam = wparam;
    r.message.lparam = lparam;
    auto reply = Call<proto::PostMessage>(r);
    if (reply.error) {
        SetLastError(reply.error);
        return FALSE;
    }
    return TRUE;
}

uint32_t Filter(HWND hwnd) {
    return hwnd == reinterpret_cast<HWND>(-1) ? 0xffffffffu : H(hwnd);
}

// WM_PAINT comes when nothing is posted for the filter (a due timer waits behind it).
bool PaintInstead(LPMSG msg, HWND hwnd, UINT min, UINT max) {
    HWND target = winsim::paint::NextToPaint(hwnd, min, max);
    if (!target) return false;
    HandleDeferred();
    Pumping pumping(true);
    auto peek = PumpingCall<proto::GetMessage>({Filter(hwnd), min, max, false, false});
    if (peek.kind == proto::GotKind::Quit) return false;
    if (peek.kind == proto::GotKind::Message && peek.message.message != WM_TIMER) return false;
    if (msg) {
        *msg = MSG{};
        msg->hwnd = target;
        msg->message = WM_PAINT;
        msg->time = GetTickCount();
        t_last_message = *msg;
    }
    return true;
}

// A posted message of the painting (an invalidation from another process).
bool Absorbed(const proto::GetMessage::Reply& r) {
    return winsim::paint::AbsorbPosted(W(r.message.hwnd), r.message.message, static_cast<WPARAM>(r.message.wparam),
                                       static_cast<LPARAM>(r.message.lparam));
}

// A button pressed over a child tells its parent, and that one its own parent, up to a
// top-level window or a child made with WS_EX_NOPARENTNOTIFY: WM_PARENTNOTIFY with the
// button message and the point in the receiver's client co-ordinates, before the child
// itself hears of the button.
void NotifyParentsOfButton(HWND hwnd, UINT msg, LPARAM lparam) {
    POINT screen{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
    if (!ClientToScreen(hwnd, &screen)) return;
    for (auto w = Info(hwnd); w && (w->style & WS_CHILD) && !(w->ex_style & WS_EX_NOPARENTNOTIFY) && w->parent;) {
        HWND parent = W(w->parent);
        POINT p = screen;
        ScreenToClient(parent, &p);
        SendMessageA(parent, WM_PARENTNOTIFY, MAKEWPARAM(msg, 0), MAKELPARAM(p.x, p.y));
        w = Info(parent);
    }
}

}  // namespace

LRESULT CallProc(uint32_t hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    auto local = FindLocal(hwnd);
    if (!local) return 0;
    LRESULT ui_result = 0;  // the user interface area's automation requests come first
    if (winsim::ui::PreDispatch(W(hwnd), msg, wparam, lparam, &ui_result)) return ui_result;
    if (!local->proc) return DefWindowProcA(W(hwnd), msg, wparam, lparam);
    return local->proc(W(hwnd), msg, wparam, lparam);
}

}  // namespace winsim::user

using namespace winsim::user;
namespace proto = winsim::proto;
using winsim::hostlink::Call;

extern "C" {

LRESULT WINAPI SendMessageA(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    if (hwnd != HWND_BROADCAST && OnThisThread(hwnd)) return CallProc(H(hwnd), msg, wparam, lparam);
    LRESULT result = 0;
    SendThroughHost(hwnd, msg, wparam, lparam, proto::kInfinite, 0, &result);
    return result;
}

LRESULT WINAPI SendMessageTimeoutA(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam, UINT flags,
                                   UINT timeout, PDWORD_PTR result) {
    if (hwnd != HWND_BROADCAST && OnThisThread(hwnd)) {
        LRESULT r = CallProc(H(hwnd), msg, wparam, lparam);
        if (result) *result = static_cast<DWORD_PTR>(r);
        return TRUE;
    }
    LRESULT r = 0;
    uint32_t how = ((flags & SMTO_ABORTIFHUNG) ? proto::kSendAbortIfHung : 0) |
                   ((flags & SMTO_BLOCK) ? proto::kSendBlock : 0);
    bool ok = SendThroughHost(hwnd, msg, wparam, lparam, timeout, how, &r);
    if (result) *result = static_cast<DWORD_PTR>(r);
    return ok ? TRUE : FALSE;
}

BOOL WINAPI SendNotifyMessageA(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    if (hwnd != HWND_BROADCAST && OnThisThread(hwnd)) {
        CallProc(H(hwnd), msg, wparam, lparam);
        return TRUE;
    }
    return SendThroughHost(hwnd, msg, wparam, lparam, proto::kInfinite, proto::kSendNotify, nullptr)
               ? TRUE
               : FALSE;
}

BOOL WINAPI PostThreadMessageA(DWORD thread_id, UINT msg, WPARAM wparam, LPARAM lparam) {
    return Post(thread_id, nullptr, msg, wparam, lparam);
}

BOOL WINAPI PostMessageA(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    if (!hwnd) return PostThreadMessageA(GetCurrentThreadId(), msg, wparam, lparam);
    return Post(0, hwnd, msg, wparam, lparam);
}

void WINAPI PostQuitMessage(int exit_code) {
    Call<proto::PostQuit>({static_cast<uint32_t>(exit_code)});
}

BOOL WINAPI GetMessageA(LPMSG msg, HWND hwnd, UINT min, UINT max) {
    for (;;) {
        if (PaintInstead(msg, hwnd, min, max)) return TRUE;
        HandleDeferred();
        Pumping pumping(true);
        auto r = PumpingCall<proto::GetMessage>({Filter(hwnd), min, max, true, true});
        if (r.kind == proto::GotKind::Message && Absorbed(r)) continue;
        FillMsg(msg, r);
        return r.kind == proto::GotKind::Quit ? FALSE : TRUE;
    }
}

BOOL WINAPI PeekMessageA(LPMSG msg, HWND hwnd, UINT min, UINT max, UINT remove) {
    for (;;) {
        if (PaintInstead(msg, hwnd, min, max)) return TRUE;
        HandleDeferred();
        Pumping pumping(true);
        auto r = PumpingCall<proto::GetMessage>({Filter(hwnd), min, max, (remove & PM_REMOVE) != 0, false});
        if (r.kind == proto::GotKind::None) return FALSE;
        if (r.kind == proto::GotKind::Message && (remove & PM_REMOVE) && Absorbed(r)) continue;
        FillMsg(msg, r);
        return TRUE;
    }
}

BOOL WINAPI TranslateMessage(const MSG*) {
    return FALSE;
}

LRESULT WINAPI DispatchMessageA(const MSG* msg) {
    if (!msg) return 0;
    if (msg->message == WM_TIMER && msg->lParam) {
        auto proc = reinterpret_cast<TIMERPROC>(msg->lParam);
        proc(msg->hwnd, WM_TIMER, msg->wParam, GetTickCount());
        return 0;
    }
    if (!msg->hwnd) {
        LRESULT ui_result = 0;  // a thread message of the user interface area (automation)
        winsim::ui::PreDispatch(nullptr, msg->message, msg->wParam, msg->lParam, &ui_result);
        return 0;
    }
    auto local = FindLocal(H(msg->hwnd));
    if (!local || local->tid != GetCurrentThreadId()) return 0;
    if (msg->message >= WM_MOUSEMOVE && msg->message <= WM_MBUTTONDBLCLK) {
        POINT p{GET_X_LPARAM(msg->lParam), GET_Y_LPARAM(msg->lParam)};
        if (ClientToScreen(msg->hwnd, &p)) SetCursorPoint(p);
    }
    if (msg->message == WM_LBUTTONDOWN || msg->message == WM_MBUTTONDOWN || msg->message == WM_RBUTTONDOWN)
        NotifyParentsOfButton(msg->hwnd, msg->message, msg->lParam);
    return CallProc(H(msg->hwnd), msg->message, msg->wParam, msg->lParam);
}

BOOL WINAPI ReplyMessage(LRESULT result) {
    if (t_in_send.empty()) return FALSE;
    InSend& s = t_in_send.back();
    if (s.replied || s.notify) return FALSE;
    s.replied = true;
    s.answered_directly = s.reply_channel && AnswerDirectly(s.reply_channel, s.token, result, {});
    NoteReply({s.id, result, {}, true, s.answered_directly, s.reply_channel, s.token});
    return TRUE;
}

BOOL WINAPI InSendMessage(void) {
    return t_in_send.empty() ? FALSE : TRUE;
}

DWORD WINAPI InSendMessageEx(LPVOID) {
    if (t_in_send.empty()) return ISMEX_NOSEND;
    const InSend& s = t_in_send.back();
    return (s.notify ? ISMEX_NOTIFY : ISMEX_SEND) | (s.replied ? ISMEX_REPLIED : 0);
}

DWORD WINAPI MsgWaitForMultipleObjectsEx(DWORD count, const HANDLE* handles, DWORD timeout,
                                         DWORD wake_mask, DWORD flags) {
    if (count > MAXIMUM_WAIT_OBJECTS - 1 || (count && !handles)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
    }
    if ((wake_mask & QS_PAINT) && !(flags & MWMO_WAITALL) && winsim::paint::ThreadNeedsPaint())
        return WAIT_OBJECT_0 + count;
    proto::MsgWait::Request r;
    r.wait_all = (flags & MWMO_WAITALL) != 0;
    r.timeout_ms = timeout;
    r.wake_mask = wake_mask;
    for (DWORD i = 0; i < count; ++i) {
        uint32_t h = winsim::hostlink::HostHandleOf(handles[i]);
        if (!h) {
            SetLastError(ERROR_INVALID_HANDLE);
            return WAIT_FAILED;
        }
        r.handles.push_back(h);
    }
    HandleDeferred();
    Pumping pumping(true);
    auto reply = PumpingCall<proto::MsgWait>(r);
    if (reply.result == proto::kWaitFailed) SetLastError(reply.error);
    return reply.result;
}

DWORD WINAPI MsgWaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL wait_all,
                                       DWORD timeout, DWORD wake_mask) {
    return MsgWaitForMultipleObjectsEx(count, handles, timeout, wake_mask,
                                       wait_all ? MWMO_WAITALL : 0);
}

BOOL WINAPI WaitMessage(void) {
    return MsgWaitForMultipleObjectsEx(0, nullptr, INFINITE, QS_ALLINPUT, 0) == WAIT_OBJECT_0
               ? TRUE
               : FALSE;
}

DWORD WINAPI GetQueueStatus(UINT flags) {
    MSG m;
    DWORD status = 0;
    if ((flags & (QS_POSTMESSAGE | QS_ALLPOSTMESSAGE)) &&
        PeekMessageA(&m, nullptr, 0, 0, PM_NOREMOVE) && m.message != WM_TIMER &&
        m.message != WM_PAINT)
        status |= QS_POSTMESSAGE;
    if ((flags & QS_TIMER) && PeekMessageA(&m, nullptr, WM_TIMER, WM_TIMER, PM_NOREMOVE))
        status |= QS_TIMER;
    if ((flags & QS_PAINT) && winsim::paint::ThreadNeedsPaint()) status |= QS_PAINT;
    return status;
}

LONG WINAPI GetMessageTime(void) {
    return static_cast<LONG>(t_last_message.time);
}
DWORD WINAPI GetMessagePos(void) {
    return 0;
}

// Registered messages are the same in every process of the machine: the value comes from
// the name (without case), in the range Windows gives them.
UINT WINAPI RegisterWindowMessageA(LPCSTR name) {
    if (!name || !*name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const winsim::MachineConfig* m = winsim::CurrentMachine();
    std::string upper = winsim::UpperAnsi(name, m ? m->codepage : 1252);
    uint32_t h = 2166136261u;
    for (unsigned char c : upper) h = (h ^ c) * 16777619u;
    return 0xC000u + h % 0x3FFFu;
}

UINT_PTR WINAPI SetTimer(HWND hwnd, UINT_PTR id, UINT elapse, TIMERPROC proc) {
    auto r = Call<proto::SetTimer>({H(hwnd), id, elapse, reinterpret_cast<uint64_t>(proc)});
    if (r.error) {
        SetLastError(r.error);
        return 0;
    }
    return static_cast<UINT_PTR>(r.id);
}

BOOL WINAPI KillTimer(HWND hwnd, UINT_PTR id) {
    auto r = Call<proto::KillTimer>({H(hwnd), id});
    if (r.error) {
        SetLastError(r.error);
        return FALSE;
    }
    return TRUE;
}

}  // extern "C"
