// Message queues of the machine's threads: posted messages, sent messages, timers and the
// quit flag, and the requests that wait on them (GetMessage, SendMessage, MsgWait).
//
// A thread's pumping requests form a stack: each entry remembers how many pushed sends the
// thread was handling when it was made (its depth). The host gives a sent message (pushed,
// one at a time) or a posted one only to the top entry and only while the thread handles no
// more sends than that entry's depth: otherwise the thread is inside a window procedure, or in
// a wait that does not pump, and is left alone, as on Windows. So a thread blocked in
// SendMessage handles what is sent to it meanwhile and A -> B -> A completes.
//
// A thread may have a channel (a packet socket it reads): the receiver of its send then
// answers there, one hop, and tells the host only that the send ended; the host gives the
// channel's writing end to each receiving process once, with the first such push. Once the
// host has handed a sender's send to a receiver thread with a channel, it introduces the
// receiver's channel to the sender (DirectRoute): the sender's later sends without time-out
// to that window go straight to the receiver's channel, one hop each way, and the sender
// tells the host (DirectSendStarted) so that it can fail the send if the receiver's thread
// ends first. The receiver reads its channel only while it pumps, and a sender that sent a
// SendNotifyMessage through the host forgets its routes until the host introduces them
// again after a send it routed itself, which keeps one sender's messages in order.
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <deque>
#include <set>

#include "host.h"
#include "windows_state.h"
#include "winsim/api/error.h"

namespace winsim::host::messages {
namespace {

using proto::MessageRecord;

constexpr uint32_t kBroadcast = 0xffff;
constexpr uint32_t kThreadOnly = 0xffffffffu;
constexpr uint32_t kWmQuit = 0x0012, kWmTimer = 0x0113;
constexpr uint32_t kQsPostMessage = 0x0008, kQsTimer = 0x0010, kQsSendMessage = 0x0040,
                   kQsAllPostMessage = 0x0100;

struct PendingSend {
    uint64_t id = 0;
    MessageRecord message;
    uint32_t target_tid = 0;
    uint32_t from_pid = 0, from_tid = 0;
    bool notify = false;
    bool answered = false;
    uint64_t reply_channel = 0;  // the sender's client, whose channel takes the answer
    uint64_t token = 0;
    bool answered_directly = false;
    bool want_route = false, want_route_fd = false;  // the sender asks for a DirectRoute
    uint64_t deadline = 0;
    std::function<void(uint32_t error, int64_t result, const wire::Bytes& data)> complete;
};
using SendPtr = std::shared_ptr<PendingSend>;

struct Queue;

// MsgWaitForMultipleObjects' part of the queue: satisfied when the queue holds input its
// mask names, or once a message sent meanwhile has been handled (QS_SENDMESSAGE).
struct QueueWake : Object {
    proto::ObjectType Type() const override { return proto::ObjectType::None; }
    bool Waitable() const override { return true; }
    bool IsSignalledFor(const Thread&) const override;
    uint32_t tid = 0;
    uint32_t mask = 0;
    int depth = 0;
    bool sent_handled = false;
};

enum class EntryKind { Get, SendWait, MsgWait };

struct Entry {
    uint64_t id = 0;
    EntryKind kind = EntryKind::Get;
    int depth = 0;
    uint64_t client = 0;
    Deferred reply;
    proto::GetMessage::Request get;
    std::shared_ptr<QueueWake> wake;
};

struct Timer {
    uint32_t hwnd = 0;
    uint64_t id = 0;
    uint32_t elapse = 0;
    uint64_t proc = 0;
    uint64_t deadline = 0;
    bool due = false;
};

struct Queue {
    uint32_t tid = 0;
    std::deque<MessageRecord> posted;
    std::deque<SendPtr> incoming;
    std::map<uint64_t, SendPtr> pushed;  // being handled by the thread
    int handling = 0;
    std::vector<Entry> stack;
    bool quit = false;
    uint32_t quit_code = 0;
    std::map<std::pair<uint32_t, uint64_t>, Timer> timers;
    uint64_t next_timer_id = 0x7f00;
    int64_t last_pumped_ns = 0;       // when the thread last entered or left a call that pumps
    int64_t last_pumped_real_ns = 0;  // the same in real time
};

struct ReplyChannel {
    int write_end = -1;
    std::set<uint32_t> given;  // the processes (pids) that hold its writing end
};

// A send written straight to a receiver's channel, known by its sender's channel and token.
struct DirectSend {
    uint64_t sender = 0;    // the sender's client (its channel)
    uint64_t token = 0;
    uint64_t receiver = 0;  // the receiver's client (its channel)
    uint32_t receiver_tid = 0;
    bool operator==(const DirectSend& o) const {
        return sender == o.sender && token == o.token && receiver == o.receiver;
    }
};

struct State {
    std::map<uint32_t, Queue> queues;
    std::map<uint64_t, SendPtr> sends;  // every send not answered yet
    std::map<uint64_t, ReplyChannel> channels;  // by the reading thread's client
    std::vector<DirectSend> direct;        // started (DirectSendStarted), not ended yet
    std::vector<DirectSend> ended_first;   // ended before their DirectSendStarted came
    uint64_t next_send = 1;
    uint64_t next_entry = 1;
};

State& S() {
    static State s;
    return s;
}

Queue* FindQueue(uint32_t tid) {
    auto it = S().queues.find(tid);
    return it == S().queues.end() ? nullptr : &it->second;
}

// The queue of a live thread of the machine (made on first use).
Queue* QueueOf(uint32_t tid) {
    if (Queue* q = FindQueue(tid)) return q;
    auto t = TheHost().FindThread(tid);
    if (!t || t->ended) return nullptr;
    Queue& q = S().queues[tid];
    q.tid = tid;
    q.last_pumped_ns = t->started_ns;  // a thread starting up is not hung
    q.last_pumped_real_ns = t->started_real_ns;
    return &q;
}

uint32_t NowMs() {
    return static_cast<uint32_t>(TheHost().MachineNowNs() / 1000000);
}

bool InRange(uint32_t message, uint32_t min, uint32_t max) {
    if (min == 0 && max == 0) return true;
    return message >= min && message <= max;
}

bool HwndMatches(uint32_t hwnd, uint32_t filter) {
    if (filter == 0) return true;
    if (filter == kThreadOnly) return hwnd == 0;
    return hwnd == filter;
}

bool AnyTimerDue(const Queue& q) {
    for (const auto& [k, t] : q.timers)
        if (t.due) return true;
    return false;
}

bool QueueWake::IsSignalledFor(const Thread&) const {
    Queue* q = FindQueue(tid);
    if (!q || q->handling != depth) return false;
    if (sent_handled) return true;
    if ((mask & (kQsPostMessage | kQsAllPostMessage)) && (!q->posted.empty() || q->quit))
        return true;
    if ((mask & kQsTimer) && AnyTimerDue(*q)) return true;
    return false;
}

// Finishes a send once: the sender gets its answer, later answers are dropped.
void Finish(const SendPtr& s, uint32_t error, int64_t result, const wire::Bytes& data) {
    if (s->answered) return;
    s->answered = true;
    if (s->deadline) TheHost().CancelDeadline(s->deadline);
    s->deadline = 0;
    S().sends.erase(s->id);
    if (s->complete) {
        auto complete = std::move(s->complete);
        complete(error, result, data);
    }
}

std::optional<proto::GetMessage::Reply> Take(Queue& q, const proto::GetMessage::Request& r) {
    proto::GetMessage::Reply reply;
    for (auto it = q.posted.begin(); it != q.posted.end(); ++it) {
        if (!HwndMatches(it->hwnd, r.hwnd) || !InRange(it->message, r.min, r.max)) continue;
        reply.kind = proto::GotKind::Message;
        reply.message = *it;
        if (r.remove) q.posted.erase(it);
        return reply;
    }
    if (q.quit) {
        reply.kind = proto::GotKind::Quit;
        reply.quit_code = q.quit_code;
        reply.message.message = kWmQuit;
        reply.message.wparam = q.quit_code;
        reply.message.time = NowMs();
        if (r.remove) q.quit = false;
        return reply;
    }
    if (InRange(kWmTimer, r.min, r.max)) {
        for (auto& [k, t] : q.timers) {
            if (!t.due || !HwndMatches(t.hwnd, r.hwnd)) continue;
            if (r.remove) t.due = false;
            reply.kind = proto::GotKind::Message;
            reply.message.hwnd = t.hwnd;
            reply.message.message = kWmTimer;
            reply.message.wparam = t.id;
            reply.message.lparam = static_cast<int64_t>(t.proc);
            reply.message.time = NowMs();
            return reply;
        }
    }
    return std::nullopt;
}

void Pump(uint32_t tid);

// Pushes a send to the thread that handles it, with the sender's reply channel when it
// asked for one (its writing end the first time this process gets it).
void PushSend(uint64_t client, const PendingSend& s) {
    proto::IncomingSend in{s.id, s.message, s.from_pid, s.from_tid, s.notify, 0, 0};
    int fd = -1;
    Client* c = TheHost().FindClient(client);
    auto ch = S().channels.find(s.reply_channel);
    if (s.reply_channel && c && c->process && ch != S().channels.end()) {
        in.reply_channel = s.reply_channel;
        in.token = s.token;
        if (ch->second.given.insert(c->process->pid).second) fd = ch->second.write_end;
    }
    TheHost().SendFrame(client, proto::FrameKind::Push, static_cast<uint16_t>(proto::Code::IncomingSend),
                        0, wire::Encode(in), fd);
    // The sender asked to be introduced: the receiver's channel (this client's) takes its
    // next sends to this window.
    auto own = S().channels.find(client);
    if (!s.want_route || !in.reply_channel || own == S().channels.end()) return;
    Client* sender = TheHost().FindClient(s.reply_channel);
    if (!sender || !sender->process) return;
    int route_fd = -1;
    if (own->second.given.insert(sender->process->pid).second || s.want_route_fd) route_fd = own->second.write_end;
    TheHost().SendFrame(s.reply_channel, proto::FrameKind::Push, static_cast<uint16_t>(proto::Code::DirectRoute), 0,
                        wire::Encode(proto::DirectRoute{s.message.hwnd, s.target_tid, client}), route_fd);
}

// Writes a packet to the channel of a thread's client; false when it has none or it is full.
bool WriteToChannel(uint64_t client, const proto::ChannelPacket& packet) {
    auto ch = S().channels.find(client);
    if (ch == S().channels.end()) return false;
    wire::Bytes record = wire::Encode(packet);
    ssize_t n;
    do n = ::send(ch->second.write_end, record.data(), record.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    while (n < 0 && errno == EINTR);
    return n == static_cast<ssize_t>(record.size());
}

void FailDirect(const DirectSend& d) {
    proto::ChannelPacket failed;
    failed.kind = proto::PacketKind::Answer;
    failed.token = d.token;
    failed.error = ERROR_INVALID_WINDOW_HANDLE;
    WriteToChannel(d.sender, failed);
}

void PopEntry(uint32_t tid, uint64_t entry_id) {
    Queue* q = FindQueue(tid);
    if (!q) return;
    q->last_pumped_ns = TheHost().MachineNowNs();
    q->last_pumped_real_ns = clock::RealNowNs();
    std::erase_if(q->stack, [&](const Entry& e) { return e.id == entry_id; });
}

// Gives the thread what its top request can take now.
void Pump(uint32_t tid) {
    for (;;) {
        Queue* q = FindQueue(tid);
        if (!q || q->stack.empty()) return;
        Entry& top = q->stack.back();
        if (q->handling != top.depth) return;
        if (!q->incoming.empty()) {
            SendPtr s = q->incoming.front();
            q->incoming.pop_front();
            if (s->answered && !s->notify) continue;  // timed out or its sender went
            if (s->message.hwnd && !windows::Find(s->message.hwnd)) {
                Finish(s, ERROR_INVALID_WINDOW_HANDLE, 0, {});
                continue;
            }
            ++q->handling;
            q->pushed[s->id] = s;
            PushSend(top.client, *s);
            return;
        }
        if (top.kind == EntryKind::Get) {
            auto got = Take(*q, top.get);
            if (!got && top.get.wait) return;
            if (!got) got = proto::GetMessage::Reply{};
            Deferred reply = top.reply;
            q->stack.pop_back();
            reply.Reply<proto::GetMessage>(*got);
            continue;
        }
        if (top.kind == EntryKind::MsgWait) {
            auto wake = top.wake;
            TheHost().Signalled(wake);  // answers and pops the entry when satisfied
            Queue* again = FindQueue(tid);
            if (!again || again->stack.empty() || again->stack.back().wake != wake) continue;
        }
        return;
    }
}

// Something arrived for the thread: its top request may take it.
void Poke(uint32_t tid) {
    Pump(tid);
}

void ArmTimer(Queue& q, Timer& t);

void TimerFired(uint32_t tid, std::pair<uint32_t, uint64_t> key) {
    Queue* q = FindQueue(tid);
    if (!q) return;
    auto it = q->timers.find(key);
    if (it == q->timers.end()) return;
    it->second.deadline = 0;
    it->second.due = true;  // one due flag: a late reader gets one WM_TIMER, not a pile
    ArmTimer(*q, it->second);
    Poke(tid);
}

void ArmTimer(Queue& q, Timer& t) {
    uint32_t tid = q.tid;
    auto key = std::make_pair(t.hwnd, t.id);
    t.deadline = TheHost().AddDeadline(TheHost().MachineNowNs() + int64_t{t.elapse} * 1000000,
                                       [tid, key] { TimerFired(tid, key); });
}

void DropTimer(Timer& t) {
    if (t.deadline) TheHost().CancelDeadline(t.deadline);
    t.deadline = 0;
}

// A new send for the thread that owns the target window (or for no one).
SendPtr NewSend(Call& call, const MessageRecord& m, uint32_t target_tid, bool notify) {
    auto s = std::make_shared<PendingSend>();
    s->id = S().next_send++;
    s->message = m;
    s->message.time = NowMs();
    s->target_tid = target_tid;
    s->from_pid = call.process() ? call.process()->pid : 0;
    s->from_tid = call.thread() ? call.thread()->tid : 0;
    s->notify = notify;
    S().sends[s->id] = s;
    return s;
}

// As on Windows, a thread appears hung when it does not wait in a call that handles sent
// messages now and has not entered or left one for 5 s, of machine and of real time: it is
// busy inside a window procedure or in a wait that does not pump. A thread waiting for a send
// it wrote to a receiver's channel handles sends meanwhile.
constexpr int64_t kHungAfterNs = int64_t{5000} * 1000000;

bool AppearsHung(const Queue& q) {
    if (!q.stack.empty() && q.handling == q.stack.back().depth) return false;
    for (const DirectSend& d : S().direct) {
        Client* sender = TheHost().FindClient(d.sender);
        if (sender && sender->thread && sender->thread->tid == q.tid) return false;
    }
    // Both clocks: on a machine whose clock runs faster than real time, a thread that spends
    // a quarter of a second painting is not hung for its peers, whose work takes real time too.
    return TheHost().MachineNowNs() - q.last_pumped_ns >= kHungAfterNs &&
           clock::RealNowNs() - q.last_pumped_real_ns >= kHungAfterNs;
}

void Deliver(const SendPtr& s, uint32_t timeout_ms, uint32_t flags = 0) {
    Queue* q = QueueOf(s->target_tid);
    if (!q) {
        Finish(s, ERROR_INVALID_WINDOW_HANDLE, 0, {});
        return;
    }
    // SMTO_ABORTIFHUNG looks once, when the send starts: a receiver that appears hung fails
    // it at once, as a time-out, and never sees the message.
    if ((flags & proto::kSendAbortIfHung) && AppearsHung(*q)) {
        Finish(s, ERROR_TIMEOUT, 0, {});
        return;
    }
    if (timeout_ms != proto::kInfinite) {
        std::weak_ptr<PendingSend> weak = s;
        auto expire = [weak] {
            if (auto live = weak.lock()) {
                live->deadline = 0;
                Finish(live, ERROR_TIMEOUT, 0, {});
            }
        };
        // A machine's own threads wait in machine time; the `winsim` command and the test
        // library wait in real time, so a stopped clock does not hold them forever.
        Host& host = TheHost();
        int64_t span = int64_t{timeout_ms} * 1000000;
        s->deadline = s->from_tid ? host.AddDeadline(host.MachineNowNs() + span, expire)
                                  : host.AddRealDeadline(clock::RealNowNs() + span, expire);
    }
    q->incoming.push_back(s);
    Poke(s->target_tid);
}

// A pumping request of the caller, on top of its thread's stack.
Entry& PushEntry(Queue& q, EntryKind kind, Call& call, Deferred reply) {
    q.last_pumped_ns = TheHost().MachineNowNs();
    q.last_pumped_real_ns = clock::RealNowNs();
    Entry e;
    e.id = S().next_entry++;
    e.kind = kind;
    e.depth = q.handling;
    e.client = call.client().id;
    e.reply = reply;
    q.stack.push_back(std::move(e));
    return q.stack.back();
}

// The caller waits for sends: an entry on its stack that lets it handle sends meanwhile.
uint64_t PushSendWait(Call& call, Deferred reply) {
    Queue* q = call.thread() ? QueueOf(call.thread()->tid) : nullptr;
    return q ? PushEntry(*q, EntryKind::SendWait, call, reply).id : 0;
}

// Answers the sender (unless the receiver did on the sender's reply channel) and ends its
// wait.
std::function<void(uint32_t, int64_t, const wire::Bytes&)> ReplyTo(Deferred reply,
                                                                   uint32_t sender_tid,
                                                                   uint64_t entry,
                                                                   std::weak_ptr<PendingSend> send = {}) {
    return [reply, sender_tid, entry, send](uint32_t error, int64_t result, const wire::Bytes& data) {
        PopEntry(sender_tid, entry);
        auto s = send.lock();
        if (!s || !s->answered_directly) reply.Reply<proto::SendMessage>({error, result, data});
        if (sender_tid) Pump(sender_tid);
    };
}

// Sends one message to every top-level window (hidden and disabled ones too) and answers
// once all have handled it. The host's own windows answer at once.
void Broadcast(Call& call, const MessageRecord& m, uint32_t timeout_ms, bool notify,
               std::function<void(uint32_t windows)> done) {
    auto left = std::make_shared<uint32_t>(1);
    auto count = std::make_shared<uint32_t>(0);
    auto one_done = [left, count, done] {
        if (--*left == 0) done(*count);
    };
    for (uint32_t hwnd : windows::TopLevel()) {
        windows::Window* w = windows::Find(hwnd);
        if (!w) continue;
        ++*count;
        if (w->host_owned) continue;
        MessageRecord copy = m;
        copy.hwnd = hwnd;
        SendPtr s = NewSend(call, copy, w->record.tid, notify);
        if (!notify) {
            ++*left;
            s->complete = [one_done](uint32_t, int64_t, const wire::Bytes&) { one_done(); };
        }
        Deliver(s, timeout_ms);
    }
    one_done();
}

RegisterHandler<proto::SendMessage> send_message([](Call& call, proto::SendMessage::Request& r) {
    windows::EnsureHostWindows(call.host());
    bool notify = (r.flags & proto::kSendNotify) != 0;
    uint32_t sender_tid = call.thread() ? call.thread()->tid : 0;
    if (r.message.hwnd == kBroadcast) {
        Deferred reply = call.Defer();
        if (notify) {
            Broadcast(call, r.message, proto::kInfinite, true, [](uint32_t) {});
            return reply.Reply<proto::SendMessage>({0, 1, {}});
        }
        uint64_t entry = PushSendWait(call, reply);
        auto answer = ReplyTo(reply, sender_tid, entry);
        Broadcast(call, r.message, r.timeout_ms, false, [answer](uint32_t) { answer(0, 1, {}); });
        return;
    }
    windows::Window* w = windows::Find(r.message.hwnd);
    if (!w) return call.Reply<proto::SendMessage>({ERROR_INVALID_WINDOW_HANDLE, 0, {}});
    if (w->host_owned) return call.Reply<proto::SendMessage>({0, 0, {}});
    SendPtr s = NewSend(call, r.message, w->record.tid, notify);
    if (notify) {
        call.Reply<proto::SendMessage>({0, 1, {}});
        return Deliver(s, proto::kInfinite);
    }
    if ((r.flags & proto::kSendAnswerDirect) && r.timeout_ms == proto::kInfinite &&
        S().channels.count(call.client().id)) {
        s->reply_channel = call.client().id;
        s->token = r.token;
        s->want_route = (r.flags & proto::kSendWantRoute) != 0;
        s->want_route_fd = (r.flags & proto::kSendWantRouteFd) != 0;
    }
    Deferred reply = call.Defer();
    // SMTO_BLOCK: the sender waits without handling what is sent to it meanwhile.
    uint64_t entry = (r.flags & proto::kSendBlock) ? 0 : PushSendWait(call, reply);
    s->complete = ReplyTo(reply, sender_tid, entry, s);
    Deliver(s, r.timeout_ms, r.flags);
    if (sender_tid) Pump(sender_tid);
});

RegisterHandler<proto::OpenReplyChannel> open_reply_channel([](Call& call,
                                                               proto::OpenReplyChannel::Request&) {
    if (!call.thread() || S().channels.count(call.client().id))
        return call.Reply<proto::OpenReplyChannel>({ERROR_INVALID_PARAMETER});
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0)
        return call.Reply<proto::OpenReplyChannel>({ERROR_NOT_ENOUGH_MEMORY});
    // Room for answers waiting to be read (a receiver sends at most 64 KiB in one).
    int size = 4 << 20;
    ::setsockopt(pair[1], SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
    S().channels[call.client().id].write_end = pair[1];
    call.Reply<proto::OpenReplyChannel>({0, call.client().id}, pair[0]);
    ::close(pair[0]);
});

// The channel of a connection that closed goes (the receivers' copies fail their writes);
// the direct sends it was to handle fail, and those it made are forgotten.
OnClientClosed reply_channel_of_closed_client([](Client& c) {
    auto& st = S();
    std::vector<DirectSend> failed;
    std::erase_if(st.direct, [&](const DirectSend& d) {
        if (d.receiver == c.id && d.sender != c.id) failed.push_back(d);
        return d.receiver == c.id || d.sender == c.id;
    });
    std::erase_if(st.ended_first, [&](const DirectSend& d) { return d.receiver == c.id || d.sender == c.id; });
    for (const DirectSend& d : failed) FailDirect(d);
    auto it = S().channels.find(c.id);
    if (it == S().channels.end()) return;
    ::close(it->second.write_end);
    S().channels.erase(it);
});

// A process that ends holds no channel's writing end any more (its pid may come again).
OnProcessEnd reply_channels_of_ended_process([](Process& p) {
    for (auto& [id, ch] : S().channels) ch.given.erase(p.pid);
});

// The thread ended a send it handled: a MsgWait that waits for that (QS_SENDMESSAGE) may end.
void SendHandled(Queue& q) {
    if (!q.stack.empty() && q.stack.back().kind == EntryKind::MsgWait && q.handling == q.stack.back().depth &&
        (q.stack.back().wake->mask & kQsSendMessage))
        q.stack.back().wake->sent_handled = true;
}

// The end of a send that came on the receiver's channel: the host forgets it, and writes the
// answer to the sender's channel when the receiver could not.
void DirectEnded(Call& call, const proto::ReplyMessage::Request& r) {
    if (!r.direct) {
        proto::ChannelPacket answer;
        answer.token = r.token;
        answer.result = r.result;
        answer.data = r.data;
        WriteToChannel(r.channel, answer);
    }
    if (r.early) return;
    DirectSend d{r.channel, r.token, call.client().id, 0};
    auto& st = S();
    if (auto it = std::find(st.direct.begin(), st.direct.end(), d); it != st.direct.end()) st.direct.erase(it);
    else if (st.ended_first.size() < 4096) st.ended_first.push_back(d);
    Queue* q = call.thread() ? FindQueue(call.thread()->tid) : nullptr;
    if (!q) return;
    SendHandled(*q);
    Pump(q->tid);
}

RegisterHandler<proto::ReplyMessage> reply_message([](Call& call, proto::ReplyMessage::Request& r) {
    if (r.send_id == 0 && r.token && r.channel) {
        DirectEnded(call, r);
        return call.Reply<proto::ReplyMessage>({0});
    }
    Queue* q = call.thread() ? FindQueue(call.thread()->tid) : nullptr;
    if (!q) return call.Reply<proto::ReplyMessage>({ERROR_INVALID_PARAMETER});
    auto it = q->pushed.find(r.send_id);
    if (it == q->pushed.end()) return call.Reply<proto::ReplyMessage>({ERROR_INVALID_PARAMETER});
    SendPtr s = it->second;
    if (!r.early) {
        q->pushed.erase(it);
        --q->handling;
        SendHandled(*q);
    }
    uint32_t tid = q->tid;
    if (r.direct && s->reply_channel) s->answered_directly = true;
    Finish(s, 0, r.result, r.data);
    call.Reply<proto::ReplyMessage>({0});
    Pump(tid);
});

// A sender wrote a send to a receiver's channel: kept until the receiver ends it, failed at
// once when the receiver's thread is gone already.
RegisterHandler<proto::DirectSendStarted> direct_send_started([](Call& call,
                                                                 proto::DirectSendStarted::Request& r) {
    auto& st = S();
    DirectSend d{call.client().id, r.token, r.channel, 0};
    if (auto it = std::find(st.ended_first.begin(), st.ended_first.end(), d); it != st.ended_first.end()) {
        st.ended_first.erase(it);
        return call.Reply<proto::DirectSendStarted>({0});
    }
    Client* receiver = TheHost().FindClient(r.channel);
    Thread* t = receiver && receiver->thread ? receiver->thread.get() : nullptr;
    if (!t || t->ended || !st.channels.count(r.channel)) {
        FailDirect(d);
        return call.Reply<proto::DirectSendStarted>({ERROR_INVALID_WINDOW_HANDLE});
    }
    d.receiver_tid = t->tid;
    st.direct.push_back(d);
    call.Reply<proto::DirectSendStarted>({0});
});

RegisterHandler<proto::PostMessage> post_message([](Call& call, proto::PostMessage::Request& r) {
    windows::EnsureHostWindows(call.host());
    MessageRecord m = r.message;
    m.time = NowMs();
    auto post_to = [&](uint32_t tid) {
        Queue* q = QueueOf(tid);
        if (!q) return false;
        q->posted.push_back(m);
        Poke(tid);
        return true;
    };
    if (r.thread) {
        m.hwnd = 0;
        if (!post_to(r.thread)) return call.Reply<proto::PostMessage>({ERROR_INVALID_THREAD_ID});
        return call.Reply<proto::PostMessage>({0});
    }
    if (m.hwnd == kBroadcast) {
        for (uint32_t hwnd : windows::TopLevel()) {
            windows::Window* w = windows::Find(hwnd);
            if (!w || w->host_owned) continue;
            m.hwnd = hwnd;
            post_to(w->record.tid);
        }
        return call.Reply<proto::PostMessage>({0});
    }
    windows::Window* w = windows::Find(m.hwnd);
    if (!w) return call.Reply<proto::PostMessage>({ERROR_INVALID_WINDOW_HANDLE});
    if (!w->host_owned && !post_to(w->record.tid))
        return call.Reply<proto::PostMessage>({ERROR_INVALID_WINDOW_HANDLE});
    call.Reply<proto::PostMessage>({0});
});

RegisterHandler<proto::GetMessage> get_message([](Call& call, proto::GetMessage::Request& r) {
    Queue* q = call.thread() ? QueueOf(call.thread()->tid) : nullptr;
    if (!q) return call.Reply<proto::GetMessage>({});
    PushEntry(*q, EntryKind::Get, call, call.Defer()).get = r;
    Pump(q->tid);
});

RegisterHandler<proto::MsgWait> msg_wait([](Call& call, proto::MsgWait::Request& r) {
    Queue* q = call.thread() ? QueueOf(call.thread()->tid) : nullptr;
    if (!q) return call.Reply<proto::MsgWait>({proto::kWaitFailed, ERROR_INVALID_PARAMETER});
    Waiter w;
    w.client = call.client().id;
    w.thread = std::static_pointer_cast<Thread>(call.thread()->shared_from_this());
    w.wait_all = r.wait_all;
    for (uint32_t h : r.handles) {
        ObjectPtr o = call.process()->FindHandle(h);
        if (!o || !o->Waitable())
            return call.Reply<proto::MsgWait>({proto::kWaitFailed, ERROR_INVALID_HANDLE});
        w.objects.push_back(std::move(o));
    }
    auto wake = std::make_shared<QueueWake>();
    wake->tid = q->tid;
    wake->mask = r.wake_mask;
    wake->depth = q->handling;
    w.objects.push_back(wake);
    Deferred reply = call.Defer();
    Entry& e = PushEntry(*q, EntryKind::MsgWait, call, reply);
    e.wake = wake;
    uint64_t entry = e.id;
    uint32_t tid = q->tid;
    w.done = [reply, tid, entry](uint32_t result) {
        PopEntry(tid, entry);
        reply.Reply<proto::MsgWait>({result, 0});
        Pump(tid);
    };
    call.host().Wait(std::move(w), r.timeout_ms);
    Pump(tid);
});

RegisterHandler<proto::SetTimer> set_timer([](Call& call, proto::SetTimer::Request& r) {
    if (!call.thread()) return call.Reply<proto::SetTimer>({ERROR_ACCESS_DENIED, 0});
    uint32_t tid = call.thread()->tid;
    if (r.hwnd) {
        windows::Window* w = windows::Find(r.hwnd);
        if (!w) return call.Reply<proto::SetTimer>({ERROR_INVALID_WINDOW_HANDLE, 0});
        // Another thread of the window's process may set its timers; the timer fires on the
        // window's own thread.
        if (w->record.pid != call.process()->pid)
            return call.Reply<proto::SetTimer>({ERROR_ACCESS_DENIED, 0});
        tid = w->record.tid;
    }
    Queue* q = QueueOf(tid);
    if (!q) return call.Reply<proto::SetTimer>({ERROR_INVALID_WINDOW_HANDLE, 0});
    uint64_t id = r.id;
    if (!r.hwnd && (id == 0 || !q->timers.count({0, id}))) id = ++q->next_timer_id;
    Timer& t = q->timers[{r.hwnd, id}];
    DropTimer(t);
    t.hwnd = r.hwnd;
    t.id = id;
    t.elapse = std::clamp<uint32_t>(r.elapse_ms, 10, 0x7fffffff);
    t.proc = r.timer_proc;
    t.due = false;
    ArmTimer(*q, t);
    call.Reply<proto::SetTimer>({0, r.hwnd ? (id ? id : 1) : id});
});

RegisterHandler<proto::KillTimer> kill_timer([](Call& call, proto::KillTimer::Request& r) {
    if (!call.thread()) return call.Reply<proto::KillTimer>({ERROR_ACCESS_DENIED});
    uint32_t tid = call.thread()->tid;
    if (r.hwnd) {
        windows::Window* w = windows::Find(r.hwnd);
        if (!w) return call.Reply<proto::KillTimer>({ERROR_INVALID_WINDOW_HANDLE});
        tid = w->record.tid;
    }
    Queue* q = FindQueue(tid);
    auto it = q ? q->timers.find({r.hwnd, r.id}) : decltype(q->timers)::iterator{};
    if (!q || it == q->timers.end()) return call.Reply<proto::KillTimer>({ERROR_INVALID_PARAMETER});
    DropTimer(it->second);
    q->timers.erase(it);
    call.Reply<proto::KillTimer>({0});
});

RegisterHandler<proto::PostQuit> post_quit([](Call& call, proto::PostQuit::Request& r) {
    Queue* q = call.thread() ? QueueOf(call.thread()->tid) : nullptr;
    if (!q) return;
    q->quit = true;
    q->quit_code = r.code;
    call.Reply<proto::PostQuit>({});
    Poke(q->tid);
});

RegisterHandler<proto::InjectMessage> inject_message([](Call& call,
                                                        proto::InjectMessage::Request& r) {
    windows::EnsureHostWindows(call.host());
    Deferred reply = call.Defer();
    if (r.message.hwnd && r.message.hwnd != kBroadcast) {
        windows::Window* w = windows::Find(r.message.hwnd);
        if (!w) return reply.Reply<proto::InjectMessage>({0});
        if (w->host_owned) return reply.Reply<proto::InjectMessage>({1});
        SendPtr s = NewSend(call, r.message, w->record.tid, false);
        s->complete = [reply](uint32_t error, int64_t, const wire::Bytes&) {
            reply.Reply<proto::InjectMessage>({error ? 0u : 1u});
        };
        return Deliver(s, r.timeout_ms);
    }
    Broadcast(call, r.message, r.timeout_ms, false,
              [reply](uint32_t n) { reply.Reply<proto::InjectMessage>({n}); });
});

// A thread that ends fails every send waiting on it and every send it was waiting for.
OnThreadEnd queue_of_ended_thread([](Thread& t) {
    auto& s = S();
    std::vector<DirectSend> failed;
    std::erase_if(s.direct, [&](const DirectSend& d) {
        if (d.receiver_tid != t.tid) return false;
        failed.push_back(d);
        return true;
    });
    for (const DirectSend& d : failed) FailDirect(d);
    auto it = s.queues.find(t.tid);
    if (it == s.queues.end()) return;
    Queue q = std::move(it->second);
    s.queues.erase(it);
    for (auto& [k, timer] : q.timers) DropTimer(timer);
    for (auto& send : q.incoming) Finish(send, ERROR_INVALID_WINDOW_HANDLE, 0, {});
    for (auto& [id, send] : q.pushed) Finish(send, ERROR_INVALID_WINDOW_HANDLE, 0, {});
    // Sends this thread was waiting for: nobody reads their answers now.
    for (auto& [id, send] : std::map<uint64_t, SendPtr>(s.sends))
        if (send->from_tid == t.tid && !send->notify) send->complete = nullptr;
});

// A window that goes takes its posted messages and timers; sends to it fail.
struct DestroyedHook {
    DestroyedHook() {
        windows::SetDestroyedHook([](uint32_t hwnd, uint32_t tid) {
            Queue* q = FindQueue(tid);
            if (!q) return;
            std::erase_if(q->posted, [&](const MessageRecord& m) { return m.hwnd == hwnd; });
            for (auto it = q->timers.begin(); it != q->timers.end();) {
                if (it->first.first == hwnd) {
                    DropTimer(it->second);
                    it = q->timers.erase(it);
                } else {
                    ++it;
                }
            }
            std::vector<SendPtr> failed;
            std::erase_if(q->incoming, [&](const SendPtr& s) {
                if (s->message.hwnd != hwnd) return false;
                failed.push_back(s);
                return true;
            });
            for (auto& s : failed) Finish(s, ERROR_INVALID_WINDOW_HANDLE, 0, {});
        });
    }
} destroyed_hook;

}  // namespace
}  // namespace winsim::host::messages
