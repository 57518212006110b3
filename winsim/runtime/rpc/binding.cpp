// Binding handles and string bindings: "[ObjUuid@]ProtSeq:NetworkAddr[Endpoint,Options]".
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <map>

#include "runtime.h"
#include "winsim/internal/machine.h"

namespace winsim::rpc {
namespace {

// Turns string bindings into binding handles and back. Text passes through Parse, CheckProtseq and
// CheckEndpoint before RpcBindingFromStringBindingA fills a Binding, and AddBinding then moves it
// into one process-wide table that owns it. A handle is simply the address of that Binding, so
// calls look it up with FindBinding first and never dereference a handle the table does not hold.
// The table has its own mutex; the fields of one Binding are composed or copied under that
// Binding's mutex. Strings given to callers are malloc copies that RpcStringFreeA releases.
struct Handles {
    std::mutex mutex;
    std::map<RPC_BINDING_HANDLE, std::unique_ptr<Binding>> live;
};

// The table is allocated once and never deleted, so it stays usable while other static objects are
// destroyed at process exit.
Handles& TheHandles() {
    static Handles* handles = new Handles;
    return *handles;
}

// Each thread has its own current call, null until SetCurrentServerCall is used on that thread.
// The pointer does not own the Binding.
thread_local Binding* t_call = nullptr;

bool AllDigits(const std::string& s) {
    // Five digits are enough for 65535 and keep the callers' strtol far from overflow. "99999"
    // passes here and fails their range check; "000080" fails here on length alone.
    if (s.empty() || s.size() > 5) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

RPC_CSTR CopyString(std::string_view s) {
    // The memory must come from malloc because RpcStringFreeA uses free. An empty string still
    // takes one byte for the terminator, so a null result means only that memory ran out.
    auto* out = static_cast<char*>(std::malloc(s.size() + 1));
    if (!out) return nullptr;
    std::memcpy(out, s.data(), s.size());
    out[s.size()] = 0;
    return reinterpret_cast<RPC_CSTR>(out);
}

std::string Text(RPC_CSTR s) {
    // Null and "" become the same value, so callers test only for empty.
    return s ? reinterpret_cast<const char*>(s) : "";
}

struct Parts {
    std::string object_uuid, protseq, address, endpoint, options;
};

RPC_STATUS Parse(std::string_view text, Parts& out) {
    // Only the first colon separates; later ones stay in the address or the bracketed part.
    auto colon = text.find(':');
    if (colon == std::string_view::npos) return RPC_S_INVALID_STRING_BINDING;
    std::string_view head = text.substr(0, colon), rest = text.substr(colon + 1);
    if (auto at = head.find('@'); at != std::string_view::npos) {
        out.object_uuid = std::string(head.substr(0, at));
        head = head.substr(at + 1);
        // An empty UUID before '@' is accepted and counts as no object UUID.
        if (!out.object_uuid.empty() && !ParseUuid(out.object_uuid))
            return RPC_S_INVALID_STRING_UUID;
    }
    if (head.empty()) return RPC_S_INVALID_STRING_BINDING;
    out.protseq = std::string(head);
    auto open = rest.find('[');
    // Without a bracket, open is npos and substr takes everything to the end.
    out.address = std::string(rest.substr(0, open));
    if (out.address.find_first_of("]@") != std::string::npos) return RPC_S_INVALID_STRING_BINDING;
    if (open == std::string_view::npos) return RPC_S_OK;
    std::string_view inside = rest.substr(open + 1);
    // The empty test must come first, since back() on an empty view is undefined; text ending in
    // "[" gets here that way.
    if (inside.empty() || inside.back() != ']') return RPC_S_INVALID_STRING_BINDING;
    inside.remove_suffix(1);
    // The closing bracket is already removed, so another one means a second or nested section, as
    // in "[1][2]".
    if (inside.find_first_of("[]") != std::string_view::npos) return RPC_S_INVALID_STRING_BINDING;
    auto comma = inside.find(',');
    std::string_view ep = inside.substr(0, comma);
    // The nine-character prefix is optional and its case is ignored: "[endpoint=135]" and "[135]"
    // both give "135". It is looked for only before the first comma.
    if (ep.size() >= 9 && EqualNoCase(ep.substr(0, 9), "endpoint=")) ep.remove_prefix(9);
    out.endpoint = std::string(ep);
    if (comma != std::string_view::npos) out.options = std::string(inside.substr(comma + 1));
    return RPC_S_OK;
}

}  // namespace

Binding::~Binding() {
    // Kept connections belong to their Binding, so they are closed with it.
    for (int fd : idle) ::close(fd);
}

std::optional<Protseq> ProtseqOf(std::string_view name) {
    if (EqualNoCase(name, kTcp)) return Protseq::Tcp;
    if (EqualNoCase(name, kNetbios)) return Protseq::Netbios;
    if (EqualNoCase(name, kPipe)) return Protseq::Pipe;
    return std::nullopt;
}

const char* ProtseqName(Protseq p) {
    switch (p) {
        case Protseq::Tcp:
            return kTcp;
        case Protseq::Netbios:
            return kNetbios;
        case Protseq::Pipe:
            return kPipe;
    }
    return "";
}

RPC_STATUS CheckProtseq(const char* name) {
    if (!name) return RPC_S_INVALID_RPC_PROTSEQ;
    std::string_view n(name);
    if (!ProtseqOf(n)) {
        // Separates a plausible but unhandled name from nonsense. "ncadg_x" is not supported,
        // while "ncacn_" with nothing after its six characters is invalid. Unlike ProtseqOf, these
        // prefix tests respect case.
        bool shaped = n.starts_with("ncacn_") || n.starts_with("ncadg_") || n == "ncalrpc";
        return shaped && n.size() > 6 ? RPC_S_PROTSEQ_NOT_SUPPORTED : RPC_S_INVALID_RPC_PROTSEQ;
    }
    return MachineSupports(Self(), n) ? RPC_S_OK : RPC_S_PROTSEQ_NOT_SUPPORTED;
}

RPC_STATUS CheckEndpoint(Protseq p, const std::string& ep) {
    // An empty endpoint is valid here: it means not yet known, and ResolveEndpoint can fill it in
    // later.
    if (ep.empty()) return RPC_S_OK;
    switch (p) {
        case Protseq::Tcp: {
            if (!AllDigits(ep)) return RPC_S_INVALID_ENDPOINT_FORMAT;
            long port = std::strtol(ep.c_str(), nullptr, 10);
            // AllDigits lets 0 to 99999 through, so "0" and "65536" are turned away here.
            return port >= 1 && port <= 65535 ? RPC_S_OK : RPC_S_INVALID_ENDPOINT_FORMAT;
        }
        case Protseq::Netbios: {
            if (!AllDigits(ep)) return RPC_S_INVALID_ENDPOINT_FORMAT;
            long n = std::strtol(ep.c_str(), nullptr, 10);
            return n >= 1 && n <= 255 ? RPC_S_OK : RPC_S_INVALID_ENDPOINT_FORMAT;
        }
        case Protseq::Pipe:
            // The prefix is six characters long and a name must follow it, so the prefix alone
            // fails.
            return ep.size() > 6 && EqualNoCase(ep.substr(0, 6), "\\pipe\\")
                       ? RPC_S_OK
                       : RPC_S_INVALID_ENDPOINT_FORMAT;
    }
    return RPC_S_INVALID_ENDPOINT_FORMAT;
}

RPC_BINDING_HANDLE AddBinding(std::unique_ptr<Binding> binding) {
    auto& h = TheHandles();
    std::lock_guard lock(h.mutex);
    // The address is taken before the move, which leaves binding null.
    RPC_BINDING_HANDLE handle = binding.get();
    h.live[handle] = std::move(binding);
    return handle;
}

Binding* FindBinding(RPC_BINDING_HANDLE handle) {
    auto& h = TheHandles();
    // The lock covers only the lookup. The returned pointer is borrowed and stays valid until
    // FreeBinding removes the handle.
    std::lock_guard lock(h.mutex);
    auto it = h.live.find(handle);
    return it == h.live.end() ? nullptr : it->second.get();
}

bool FreeBinding(RPC_BINDING_HANDLE handle) {
    // Declared before the lock so that it is destroyed after it: the Binding's destructor closes
    // its sockets with the table already unlocked.
    std::unique_ptr<Binding> gone;
    auto& h = TheHandles();
    std::lock_guard lock(h.mutex);
    auto it = h.live.find(handle);
    if (it == h.live.end()) return false;
    gone = std::move(it->second);
    h.live.erase(it);
    return true;
}

// Takes no lock itself; RpcBindingToStringBindingA holds b.mutex around the call.
std::string ComposeString(const Binding& b) {
    std::string s;
    if (!b.object_uuid.empty()) s += b.object_uuid + "@";
    s += ProtseqName(b.protseq);
    s += ":";
    s += b.server_side ? b.caller.address : b.network_address;
    // A server-side binding shows just the caller's address. For a client, options without an
    // endpoint give "[,x=1]", which Parse reads back as an empty endpoint.
    if (!b.server_side && (!b.endpoint.empty() || !b.options.empty())) {
        s += "[" + b.endpoint;
        if (!b.options.empty()) s += "," + b.options;
        s += "]";
    }
    return s;
}

Binding* CurrentServerCall() {
    return t_call;
}
void SetCurrentServerCall(Binding* binding) {
    t_call = binding;
}

const MachineConfig* Self() {
    return CurrentMachine();
}
std::filesystem::path SelfDir() {
    return CurrentMachineDir();
}

}  // namespace winsim::rpc

using namespace winsim::rpc;

WINSIM_API RPC_STATUS RPC_ENTRY RpcStringBindingComposeA(RPC_CSTR ObjUuid, RPC_CSTR ProtSeq,
                                                         RPC_CSTR NetworkAddr, RPC_CSTR Endpoint,
                                                         RPC_CSTR Options,
                                                         RPC_CSTR* StringBinding) {
    if (!StringBinding) return RPC_S_INVALID_ARG;
    *StringBinding = nullptr;
    std::string uuid = Text(ObjUuid), protseq = Text(ProtSeq), address = Text(NetworkAddr),
                endpoint = Text(Endpoint), options = Text(Options);
    if (protseq.empty()) return RPC_S_INVALID_RPC_PROTSEQ;
    if (!uuid.empty() && !ParseUuid(uuid)) return RPC_S_INVALID_STRING_UUID;
    // The delimiters cannot appear inside the parts: the result would not parse back.
    auto clean = [](const std::string& s, const char* bad) {
        return s.find_first_of(bad) == std::string::npos;
    };
    // The address may hold a colon because Parse splits at the first one, which always follows the
    // protocol sequence.
    if (!clean(protseq, ":@[],") || !clean(address, "[]@") || !clean(endpoint, "[],"))
        return RPC_S_INVALID_STRING_BINDING;
    std::string s;
    if (!uuid.empty()) s += uuid + "@";
    s += protseq + ":" + address;
    if (!endpoint.empty() || !options.empty()) {
        s += "[" + endpoint;
        if (!options.empty()) s += "," + options;
        s += "]";
    }
    *StringBinding = CopyString(s);
    return *StringBinding ? RPC_S_OK : RPC_S_OUT_OF_MEMORY;
}

WINSIM_API RPC_STATUS RPC_ENTRY RpcStringBindingParseA(RPC_CSTR StringBinding, RPC_CSTR* ObjUuid,
                                                       RPC_CSTR* Protseq, RPC_CSTR* NetworkAddr,
                                                       RPC_CSTR* Endpoint,
                                                       RPC_CSTR* NetworkOptions) {
    // The order must match values below, since the copy loop pairs the two arrays by index.
    RPC_CSTR* outs[] = {ObjUuid, Protseq, NetworkAddr, Endpoint, NetworkOptions};
    // Clearing every output before the first check means the cleanup below can only free strings
    // made in this call.
    for (auto* o : outs)
        if (o) *o = nullptr;
    if (!StringBinding) return RPC_S_INVALID_STRING_BINDING;
    Parts parts;
    if (RPC_STATUS s = Parse(reinterpret_cast<const char*>(StringBinding), parts); s != RPC_S_OK)
        return s;
    const std::string* values[] = {&parts.object_uuid, &parts.protseq, &parts.address,
                                   &parts.endpoint, &parts.options};
    for (int i = 0; i < 5; ++i) {
        // A null output pointer means the caller does not want that part.
        if (!outs[i]) continue;
        *outs[i] = CopyString(*values[i]);
        if (!*outs[i]) {
            // Works on a half-filled set, because RpcStringFreeA skips null pointers and null
            // strings.
            for (auto* o : outs) RpcStringFreeA(o);
            return RPC_S_OUT_OF_MEMORY;
        }
    }
    return RPC_S_OK;
}

WINSIM_API RPC_STATUS RPC_ENTRY RpcStringFreeA(RPC_CSTR* String) {
    if (String && *String) {
        std::free(*String);
        *String = nullptr;
    }
    return RPC_S_OK;
}

WINSIM_API RPC_STATUS RPC_ENTRY RpcBindingFromStringBindingA(RPC_CSTR StringBinding,
                                                             RPC_BINDING_HANDLE* Binding) {
    if (!Binding) return RPC_S_INVALID_ARG;
    *Binding = nullptr;
    if (!StringBinding) return RPC_S_INVALID_STRING_BINDING;
    Parts parts;
    if (RPC_STATUS s = Parse(reinterpret_cast<const char*>(StringBinding), parts); s != RPC_S_OK)
        return s;
    // Must precede the dereference of ProtseqOf below: success here proves that the optional holds
    // a value.
    if (RPC_STATUS s = CheckProtseq(parts.protseq.c_str()); s != RPC_S_OK) return s;
    // The full name is needed because the parameter Binding hides the type.
    auto b = std::make_unique<winsim::rpc::Binding>();
    b->protseq = *ProtseqOf(parts.protseq);
    if (RPC_STATUS s = CheckEndpoint(b->protseq, parts.endpoint); s != RPC_S_OK) return s;
    b->object_uuid = parts.object_uuid;
    b->network_address = parts.address;
    b->endpoint = parts.endpoint;
    b->options = parts.options;
    *Binding = AddBinding(std::move(b));
    return RPC_S_OK;
}

WINSIM_API RPC_STATUS RPC_ENTRY RpcBindingToStringBindingA(RPC_BINDING_HANDLE Binding,
                                                           RPC_CSTR* StringBinding) {
    if (!StringBinding) return RPC_S_INVALID_ARG;
    *StringBinding = nullptr;
    auto* b = FindBinding(Binding);
    if (!b) return RPC_S_INVALID_BINDING;
    std::string text;
    {
        std::lock_guard lock(b->mutex);
        text = ComposeString(*b);
    }
    *StringBinding = CopyString(text);
    return *StringBinding ? RPC_S_OK : RPC_S_OUT_OF_MEMORY;
}

WINSIM_API RPC_STATUS RPC_ENTRY RpcBindingCopy(RPC_BINDING_HANDLE SourceBinding,
                                               RPC_BINDING_HANDLE* DestinationBinding) {
    if (!DestinationBinding) return RPC_S_INVALID_ARG;
    *DestinationBinding = nullptr;
    auto* b = FindBinding(SourceBinding);
    if (!b) return RPC_S_INVALID_BINDING;
    // Idle connections and the call counter are left out: two Bindings sharing a descriptor would
    // both close it.
    auto copy = std::make_unique<winsim::rpc::Binding>();
    {
        std::lock_guard lock(b->mutex);
        copy->server_side = b->server_side;
        copy->object_uuid = b->object_uuid;
        copy->protseq = b->protseq;
        copy->network_address = b->network_address;
        copy->endpoint = b->endpoint;
        // Carried along so that the copy, too, can drop a mapper-given endpoint when its server is
        // unreachable.
        copy->endpoint_from_mapper = b->endpoint_from_mapper;
        copy->options = b->options;
        copy->caller = b->caller;
    }
    *DestinationBinding = AddBinding(std::move(copy));
    return RPC_S_OK;
}

WINSIM_API RPC_STATUS RPC_ENTRY RpcBindingFree(RPC_BINDING_HANDLE* Binding) {
    if (!Binding) return RPC_S_INVALID_ARG;
    auto* b = FindBinding(*Binding);
    // Server-side handles are refused, and the caller's variable keeps its value on any failure.
    if (!b || b->server_side) return RPC_S_INVALID_BINDING;
    FreeBinding(*Binding);
    *Binding = nullptr;
    return RPC_S_OK;
}

WINSIM_API RPC_STATUS RPC_ENTRY RpcNetworkIsProtseqValidA(RPC_CSTR Protseq) {
    return CheckProtseq(reinterpret_cast<const char*>(Protseq));
}
