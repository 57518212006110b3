// Mailslots: read by the process that made them, written by anyone on this machine or on
// another machine of the network (by name, by address, or "*" for the whole workgroup).
// Messages keep their boundaries; a read takes one whole message or fails without taking it.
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
    // A read still waiting when the mailslot closes fails rather than waiting forever.
    ~Mailslot() override {
        for (auto& r : readers) {
            if (r.deadline) TheHost().CancelDeadline(r.deadline);
            r.reply.Reply<proto::MailslotRead>({ERROR_INVALID_HANDLE, {}});
        }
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

// Gives waiting readers what fits them, in the order they came.
void Serve(Mailslot& slot) {
    while (!slot.readers.empty() && !slot.messages.empty()) {
        Mailslot::Reader r = slot.readers.front();
        slot.readers.pop_front();
        if (r.deadline) TheHost().CancelDeadline(r.deadline);
        if (!TheHost().FindClient(r.client)) continue;  // its thread went: the message stays
        if (slot.messages.front().size() > r.buffer_size) {
            r.reply.Reply<proto::MailslotRead>({ERROR_INSUFFICIENT_BUFFER, {}});
            continue;
        }
        r.reply.Reply<proto::MailslotRead>({0, std::move(slot.messages.front())});
        slot.messages.pop_front();
    }
}

bool DeliverLocal(const std::string& name, const wire::Bytes& message) {
    auto slot = FindSlot(name);
    if (!slot) return false;
    if (slot->max_message && message.size() > slot->max_message) return true;  // too big: dropped
    slot->messages.push_back(message);
    Serve(*slot);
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
    Names()[key] = slot;
    call.Reply<proto::CreateMailslot>({0, call.process()->AddHandle(slot, false)});
});

RegisterHandler<proto::MailslotRead> mailslot_read([](Call& call, proto::MailslotRead::Request& r) {
    auto slot = HandleAs<Mailslot>(call, r.handle);
    if (!slot) return call.Reply<proto::MailslotRead>({ERROR_INVALID_HANDLE, {}});
    if (!slot->messages.empty() || slot->read_timeout == 0) {
        if (slot->messages.empty()) return call.Reply<proto::MailslotRead>({ERROR_SEM_TIMEOUT, {}});
        if (slot->messages.front().size() > r.buffer_size)
            return call.Reply<proto::MailslotRead>({ERROR_INSUFFICIENT_BUFFER, {}});
        call.Reply<proto::MailslotRead>({0, std::move(slot->messages.front())});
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
                    reply.Reply<proto::MailslotRead>({ERROR_SEM_TIMEOUT, {}});
                    return;
                }
            });
    }
    slot->readers.push_back(std::move(reader));
});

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
    if (r.target == "*") return call.Reply<proto::MailslotOpen>({0});
    auto peer = network::Resolve(call.host(), r.target);
    if (peer && peer->self && !FindSlot(r.name))
        return call.Reply<proto::MailslotOpen>({ERROR_FILE_NOT_FOUND});
    call.Reply<proto::MailslotOpen>({0});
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
