// Mailslots: the reader's end is a host object (messages wait in the host, where writers of
// this and other machines put them); the writer's end is a handle of this process naming
// the target and the name, each WriteFile one message.
#include <windows.h>

#include <cstring>

#include "winsim/internal/files.h"
#include "winsim/internal/hostlink.h"
#include "winsim/internal/mailslot.h"

namespace winsim::mailslot {
namespace {

namespace proto = winsim::proto;
using hostlink::Call;

bool ReadMessage(uint32_t host_handle, void* buffer, DWORD size, DWORD* done) {
    if (done) *done = 0;
    auto r = Call<proto::MailslotRead>({host_handle, size});
    if (r.error) {
        SetLastError(r.error);
        return false;
    }
    if (!r.message.empty()) std::memcpy(buffer, r.message.data(), r.message.size());
    if (done) *done = static_cast<DWORD>(r.message.size());
    return true;
}

bool WriteMessage(const Path& path, const void* buffer, DWORD size, DWORD* done) {
    if (done) *done = 0;
    proto::MailslotWrite::Request r;
    r.target = path.target;
    r.name = path.name;
    if (size)
        r.message.assign(static_cast<const uint8_t*>(buffer),
                         static_cast<const uint8_t*>(buffer) + size);
    auto reply = Call<proto::MailslotWrite>(r);
    if (reply.error) {
        SetLastError(reply.error);
        return false;
    }
    if (done) *done = size;
    return true;
}

// The reader's end: a host handle (CloseHandle closes the mailslot). ReadFile takes one
// whole message.
class Server final : public StreamObject {
  public:
    explicit Server(uint32_t handle) : proxy_(handle, proto::ObjectType::Mailslot) {}
    const char* TypeName() const override { return "mailslot"; }
    uint64_t HostId() const override { return proxy_.handle(); }
    uint32_t handle() const { return proxy_.handle(); }
    bool Read(void* buffer, DWORD size, DWORD* done, const uint64_t*) override {
        return ReadMessage(handle(), buffer, size, done);
    }
    bool Write(const void*, DWORD, DWORD* done, const uint64_t*) override {
        if (done) *done = 0;
        SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    DWORD FileType() const override { return FILE_TYPE_UNKNOWN; }

  private:
    hostlink::HostObject proxy_;
};

// The writer's end: WriteFile sends one message.
class Client final : public StreamObject {
  public:
    explicit Client(Path path) : path_(std::move(path)) {}
    const char* TypeName() const override { return "mailslot client"; }
    const Path& path() const { return path_; }
    bool Read(void*, DWORD, DWORD* done, const uint64_t*) override {
        if (done) *done = 0;
        SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    bool Write(const void* buffer, DWORD size, DWORD* done, const uint64_t*) override {
        return WriteMessage(path_, buffer, size, done);
    }
    DWORD FileType() const override { return FILE_TYPE_UNKNOWN; }

  private:
    Path path_;
};

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) !=
            std::tolower(static_cast<unsigned char>(prefix[i])))
            return false;
    return true;
}

// CreateFileA("\\\\X\\mailslot\\name") opens the writer's end.
DeviceOpenerRegistration opener([](std::string_view name, DWORD, DWORD, DWORD, DWORD,
                                   bool inheritable, bool* handled) -> HANDLE {
    if (!ParsePath(name)) return INVALID_HANDLE_VALUE;
    *handled = true;
    return OpenForWrite(name, inheritable);
});

}  // namespace

std::optional<Path> ParsePath(std::string_view path) {
    if (path.size() < 3 || path[0] != '\\' || path[1] != '\\') return std::nullopt;
    std::size_t slash = path.find('\\', 2);
    if (slash == std::string_view::npos || slash == 2) return std::nullopt;
    std::string_view rest = path.substr(slash + 1);
    if (!StartsWithNoCase(rest, "mailslot\\") || rest.size() == 9) return std::nullopt;
    return Path{std::string(path.substr(2, slash - 2)), std::string(rest.substr(9))};
}

HANDLE OpenForWrite(std::string_view text, bool inheritable) {
    auto path = ParsePath(text);
    if (!path) {
        SetLastError(ERROR_INVALID_NAME);
        return INVALID_HANDLE_VALUE;
    }
    auto r = Call<proto::MailslotOpen>({path->target, path->name});
    if (r.error) {
        SetLastError(r.error);
        return INVALID_HANDLE_VALUE;
    }
    SetLastError(0);
    return InsertHandle(std::make_shared<Client>(*path), inheritable);
}

}  // namespace winsim::mailslot

using namespace winsim::mailslot;
namespace proto = winsim::proto;
using winsim::hostlink::Call;

extern "C" {

HANDLE WINAPI CreateMailslotA(LPCSTR name, DWORD max_message_size, DWORD read_timeout,
                              LPSECURITY_ATTRIBUTES) {
    auto path = name ? ParsePath(name) : std::nullopt;
    if (!path || path->target != ".") {
        SetLastError(ERROR_INVALID_NAME);
        return INVALID_HANDLE_VALUE;
    }
    auto r = Call<proto::CreateMailslot>({path->name, max_message_size, read_timeout});
    if (r.error) {
        SetLastError(r.error);
        return INVALID_HANDLE_VALUE;
    }
    HANDLE h = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(r.handle));
    winsim::InsertHandleAt(h, std::make_shared<Server>(r.handle));
    SetLastError(0);
    return h;
}

static std::shared_ptr<Server> ServerOf(HANDLE h) {
    auto s = winsim::LookupHandleAs<Server>(h);
    if (!s) SetLastError(ERROR_INVALID_HANDLE);
    return s;
}

BOOL WINAPI GetMailslotInfo(HANDLE mailslot, LPDWORD max_message_size, LPDWORD next_size,
                            LPDWORD message_count, LPDWORD read_timeout) {
    auto s = ServerOf(mailslot);
    if (!s) return FALSE;
    auto r = Call<proto::MailslotInfo>({s->handle(), false, 0});
    if (r.error) {
        SetLastError(r.error);
        return FALSE;
    }
    if (max_message_size) *max_message_size = r.max_message;
    if (next_size) *next_size = r.next_size;
    if (message_count) *message_count = r.count;
    if (read_timeout) *read_timeout = r.read_timeout;
    return TRUE;
}

BOOL WINAPI SetMailslotInfo(HANDLE mailslot, DWORD read_timeout) {
    auto s = ServerOf(mailslot);
    if (!s) return FALSE;
    auto r = Call<proto::MailslotInfo>({s->handle(), true, read_timeout});
    if (r.error) {
        SetLastError(r.error);
        return FALSE;
    }
    return TRUE;
}

}  // extern "C"
