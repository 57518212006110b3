// The host reads frames from every process of its machine: a stream of frame headers and
// bodies, each body decoded as the request its code names. Nothing may read past a body.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "winsim/proto/host_protocol.h"

namespace {

namespace proto = winsim::proto;

// A body that decodes as a request must still decode after being encoded again, or the run traps.
// Only success is checked, not that the two requests are equal.
template <class M>
void Try(const uint8_t* body, std::size_t size) {
    typename M::Request request;
    if (winsim::wire::Decode(body, size, request)) {
        auto again = winsim::wire::Encode(request);
        typename M::Request back;
        if (!winsim::wire::Decode(again.data(), again.size(), back)) __builtin_trap();
    }
    // The same bytes also go through the reply decoder, whatever the request decoder made of them.
    // The result is ignored because a refusal is a valid outcome.
    typename M::Reply reply;
    winsim::wire::Decode(body, size, reply);
}

// The fold compares the code with each listed type's kCode in turn, so a code that matches none
// decodes nothing and its body is simply skipped.
template <class... M>
void DecodeAs(uint16_t code, const uint8_t* body, std::size_t size) {
    ((code == static_cast<uint16_t>(M::kCode) ? Try<M>(body, size) : void()), ...);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    while (size >= sizeof(proto::FrameHeader)) {
        proto::FrameHeader h;
        // Copied out because the input may not be aligned for a FrameHeader.
        std::memcpy(&h, data, sizeof h);
        data += sizeof h;
        size -= sizeof h;
        // Checked before the body is touched: with 10 bytes left, a header claiming 12 ends the
        // run.
        if (h.size > proto::kMaxFrameBody || h.size > size) break;
        DecodeAs<proto::Hello, proto::Echo, proto::CreateEvent, proto::CreateMutex, proto::CreateSemaphore,
                 proto::OpenObject, proto::CloseObject, proto::EventOp, proto::ReleaseMutex, proto::ReleaseSemaphore,
                 proto::Wait, proto::DuplicateHandle, proto::CreateMapping, proto::MapView, proto::UnmapView,
                 proto::ObjectInfo, proto::CreateProcess, proto::ProcessExiting, proto::OpenProcess, proto::GetExitCode,
                 proto::TerminateProcess, proto::ThreadCreated, proto::ThreadExiting, proto::TerminateThread,
                 proto::ListProcesses, proto::SetModules, proto::ClockChanged, proto::WaitProcess, proto::KillProcess,
                 proto::Shutdown, proto::Status, proto::SendMessage, proto::ReplyMessage, proto::OpenReplyChannel, proto::DirectSendStarted,
                 proto::MailslotRead, proto::MailslotOpen>(h.code, data, h.size);
        // Even an empty body makes progress, since the header was already consumed above.
        data += h.size;
        size -= h.size;
    }
    return 0;
}
