// Mailslots: read by the process that made them, written by anyone on this machine or on
// another machine of the network (by name, by address, or "*" for the whole workgroup).
// Messages keep their boundaries; a read takes one whole message or fails without taking it.
//
// Each mailslot has a channel, a datagram socket pair: the reader holds its reading end, and
// the writers of this machine get its writing end when they open the name, so a local write
// and its read need no round trip through the host. The host keeps the messages that cannot
// go through the channel (too big for it, or the channel full) and those it relays itself
// once it holds any, so that they keep their order; a reader takes them after the channel's.
// The host also keeps a reading end to see whether the channel holds a message, so that a
// read that waits is woken by a direct write as well.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <deque>

#include "host.h"
#include "network_state.h"
#include "winsim/api/error.h"

namespace winsim::host::mailslots {
namespace {

struct Mailslot : Object {
    proto::ObjectType Type() const override { return proto::ObjectType::Mailslot; }
    std::string name;
    uint32_t max_message = 0;
    uint32_t read_timeout = 0;
    std::deque<wire::Bytes> messages;
    struct Reader {
        uint64_t client = 0;
        Deferred reply;
        uint32_t buffer_size = 0;
        uint64_t deadline = 0;
        uint64_t id = 0;
    };
    std::deque<Reader> readers;
    uint64_t next_reader = 1;
    int channel_read = -1, channel_write = -1;
    bool watching = false;
    // A read still waiting when the mailslot closes fails rather than waiting forever.
    ~Mailslot() override {
        for (auto& r : readers) {
            if (r.deadline) TheHost().CancelDeadline(r.deadline);
            r.reply.Reply<proto::MailslotRead>({ERROR_INVALID_HANDLE, {}, false});
        }
        if (watching) TheHost().UnwatchFd(channel_read);
        if (channel_read >= 0) ::close(channel_read);
        if (channel_write >= 0) ::close(channel_write);
    }
    bool ChannelHasMessage() const {
        pollfd p{channel_read, POLLIN, 0};
        return ::poll(&p, 1, 0) == 1 && (p.revents & POLLIN);
    }
};

std::map<std::string, std::weak_ptr<Mailslot>>& Names() {
    static std::map<std::string, std::weak_ptr<Mailslot>> names;
    return names;
}

// Names compare without case; a leading "\" is not part of the name.
std::string Key(std::string name) {
    while (!name.empty() && name.front() == '\\') name.erase(name.begin());
    for (auto& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return name;
}

std::shared_ptr<Mailslot> FindSlot(const std::string& name) {
    auto it = Names().find(Key(name));
    if (it == Names().end()) return nullptr;
    auto slot = it->second.lock();
    if (!slot) Names().erase(it);
    return slot;
}

void Unwatch(Mailslot& slot) {
    if (!slot.watching) return;
    TheHost().UnwatchFd(slot.channel_read);
    slot.watching = false;
}

// The channel holds a message: every waiting reader looks there (one takes it, the others
// ask again).
void WakeForChannel(Mailslot& slot) {
    Unwatch(slot);
    while (!slot.readers.empty()) {
        Mailslot::Reader r = slot.readers.front();
        slot.readers.pop_front();
        if (r.deadline) TheHost().CancelDeadline(r.deadline);
        r.reply.Reply<proto::MailslotRead>({0, {}, true});
    }
}

// Gives waiting readers what fits them, in the order they came.
void Serve(Mailslot& slot) {
    while (!slot.readers.empty() && !slot.messages.empty()) {
        Mailslot::Reader r = slot.readers.front();
        slot.readers.pop_front();
        if (r.deadline) TheHost().CancelDeadline(r.deadline);
        if (!TheHost().FindClient(r.client)) continue;  // its thread went: the message stays
        if (slot.messages.front().size() > r.buffer_size) {
            r.reply.Reply<proto::MailslotRead>({ERROR_INSUFFICIENT_BUFFER, {}, false});
            continue;
        }
        r.reply.Reply<proto::MailslotRead>({0, std::move(slot.messages.front()), false});
        slot.messages.pop_front();
    }
    if (slot.readers.empty()) Unwatch(slot);
}

// Waits for a direct write while readers wait (level-triggered: while the channel holds a
// message).
void WatchChannel(const std::shared_ptr<Mailslot>& slot) {
    if (slot->watching || slot->channel_read < 0) return;
    std::weak_ptr<Mailslot> weak = slot;
    slot->watching = true;
    TheHost().WatchFd(slot->channel_read, [weak](uint32_t) {
        if (auto s = weak.lock()) WakeForChannel(*s);
    });
}

bool DeliverLocal(const std::string& name, const wire::Bytes& message) {
    auto slot = FindSlot(name);
    if (!slot) return false;
    if (slot->max_message && message.size() > slot->max_message) return true;  // too big: dropped
    // Through the channel while the host holds none: the reader then finds it in order.
    if (slot->messages.empty() && slot->channel_write >= 0 &&
        message.size() <= proto::kMailslotChannelMax &&
        ::send(slot->channel_write, message.data(), message.size(), MSG_DONTWAIT | MSG_NOSIGNAL) ==
            static_cast<ssize_t>(message.size()))
        return true;
    slot->messages.push_back(message);
    Serve(*slot);
    return true;
}

// The channel's two ends: non-blocking (a full channel sends the writer to the host), with
// room for as many messages as the system lets one socket queue.
bool OpenChannel(Mailslot& slot) {
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, pair) != 0) return false;
    int size = 4 << 20;
    ::setsockopt(pair[1], SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
    slot.channel_read = pair[0];
    slot.channel_write = pair[1];
    return true;
}

RegisterHandler<proto::CreateMailslot> create_mailslot([](Call& call,
                                                          proto::CreateMailslot::Request& r) {
    if (!call.process()) return call.Reply<proto::CreateMailslot>({ERROR_ACCESS_DENIED, 0});
    std::string key = Key(r.name);
    if (key.empty()) return call.Reply<proto::CreateMailslot>({ERROR_INVALID_NAME, 0});
    if (FindSlot(key)) return call.Reply<proto::CreateMailslot>({ERROR_ALREADY_EXISTS, 0});
    auto slot = std::make_shared<Mailslot>();
    slot->name = r.name;
    slot->max_message = r.max_message;
    slot->read_timeout = r.read_timeout;
    if (!OpenChannel(*slot)) return call.Reply<proto::CreateMailslot>({ERROR_NOT_ENOUGH_MEMORY, 0});
    Names()[key] = slot;
    call.Reply<proto::CreateMailslot>({0, call.process()->AddHandle(slot, false)},
                                      slot->channel_read);
});

RegisterHandler<proto::MailslotRead> mailslot_read([](Call& call, proto::MailslotRead::Request& r) {
    auto slot = HandleAs<Mailslot>(call, r.handle);
    if (!slot) return call.Reply<proto::MailslotRead>({ERROR_INVALID_HANDLE, {}, false});
    if (slot->messages.empty() && slot->ChannelHasMessage())
        return call.Reply<proto::MailslotRead>({0, {}, true});
    if (!slot->messages.empty() || slot->read_timeout == 0) {
        if (slot->messages.empty())
            return call.Reply<proto::MailslotRead>({ERROR_SEM_TIMEOUT, {}, false});
        if (slot->messages.front().size() > r.buffer_size)
            return call.Reply<proto::MailslotRead>({ERROR_INSUFFICIENT_BUFFER, {}, false});
        call.Reply<proto::MailslotRead>({0, std::move(slot->messages.front()), false});
        slot->messages.pop_front();
        return;
    }
    Mailslot::Reader reader{call.client().id, call.Defer(), r.buffer_size, 0, slot->next_reader++};
    if (slot->read_timeout != proto::kInfinite) {
        std::weak_ptr<Mailslot> weak = slot;
        uint64_t id = reader.id;
        reader.deadline = call.host().AddDeadline(
            call.host().MachineNowNs() + int64_t{slot->read_timeout} * 1000000, [weak, id] {
                auto s = weak.lock();
                if (!s) return;
                for (auto it = s->readers.begin(); it != s->readers.end(); ++it) {
                    if (it->id != id) continue;
                    Deferred reply = it->reply;
                    s->readers.erase(it);
                    if (s->readers.empty()) Unwatch(*s);
                    reply.Reply<proto::MailslotRead>({ERROR_SEM_TIMEOUT, {}, false});
                    return;
                }
            });
    }
    slot->readers.push_back(std::move(reader));
    WatchChannel(slot);
});

// What the host holds; the reader adds what its channel holds.
RegisterHandler<proto::MailslotInfo> mailslot_info([](Call& call, proto::MailslotInfo::Request& r) {
    auto slot = HandleAs<Mailslot>(call, r.handle);
    if (!slot) return call.Reply<proto::MailslotInfo>({ERROR_INVALID_HANDLE, 0, 0, 0, 0});
    if (r.set_timeout) slot->read_timeout = r.read_timeout;
    uint32_t next =
        slot->messages.empty() ? 0xffffffffu : static_cast<uint32_t>(slot->messages.front().size());
    call.Reply<proto::MailslotInfo>({0, slot->max_message, next,
                                     static_cast<uint32_t>(slot->messages.size()),
                                     slot->read_timeout});
});

RegisterHandler<proto::MailslotOpen> mailslot_open([](Call& call, proto::MailslotOpen::Request& r) {
    if (r.target == "*") return call.Reply<proto::MailslotOpen>({0, 0});
    auto peer = network::Resolve(call.host(), r.target);
    if (peer && peer->self) {
        auto slot = FindSlot(r.name);
        if (!slot) return call.Reply<proto::MailslotOpen>({ERROR_FILE_NOT_FOUND, 0});
        return call.Reply<proto::MailslotOpen>({0, slot->max_message}, slot->channel_write);
    }
    call.Reply<proto::MailslotOpen>({0, 0, true});
});

RegisterHandler<proto::MailslotWrite> mailslot_write([](Call& call,
                                                        proto::MailslotWrite::Request& r) {
    Host& host = call.host();
    if (r.target == "*") {
        // Every machine of this workgroup, this one included; like a datagram, it succeeds
        // whoever reads.
        std::string from = host.Config().name;
        for (auto& m : network::Machines(host)) {
            bool same = m.workgroup.size() == host.Config().workgroup.size() &&
                        std::equal(m.workgroup.begin(), m.workgroup.end(),
                                   host.Config().workgroup.begin(), [](char a, char b) {
                                       return std::toupper(static_cast<unsigned char>(a)) ==
                                              std::toupper(static_cast<unsigned char>(b));
                                   });
            if (!same) continue;
            if (m.self)
                DeliverLocal(r.name, r.message);
            else
                network::DeliverRemote(host, m, {r.name, r.message, from});
        }
        return call.Reply<proto::MailslotWrite>({0});
    }
    auto peer = network::Resolve(host, r.target);
    if (peer && peer->self) {
        if (!DeliverLocal(r.name, r.message))
            return call.Reply<proto::MailslotWrite>({ERROR_FILE_NOT_FOUND});
        return call.Reply<proto::MailslotWrite>({0});
    }
    if (peer) network::DeliverRemote(host, *peer, {r.name, r.message, host.Config().name});
    call.Reply<proto::MailslotWrite>({0});
});

RegisterHandler<proto::MailslotDeliver> mailslot_deliver([](Call& call,
                                                            proto::MailslotDeliver::Request& r) {
    DeliverLocal(r.name, r.message);
    call.Reply<proto::MailslotDeliver>({0});
});

}  // namespace
}  // namespace winsim::host::mailslots
