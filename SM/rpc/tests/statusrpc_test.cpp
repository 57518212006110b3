// StatusRpc's stubs: the exact bytes each procedure sends and how each reply is taken back
// (through the real client stubs against a scripted server), the bodies the server stub
// refuses before any manager routine runs, and calls through both stubs.
#include "StatusRpc.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "winsim/internal/rpc.h"

namespace {

using winsim::rpc::Bytes;
using winsim::rpc::Frame;
using winsim::rpc::FrameType;

// Atomic because the manager routines run on the server's threads while the tests read the count
// on their own.
std::atomic<int> g_manager_calls{0};
// Not locked: a test reads it only after the call that filled it has returned.
std::vector<LONG> g_last;  // the numbers the last manager routine was given

}  // namespace

// The stubs leave these two for the program to define. They must stay a matching pair, as the run
// time frees with one what it took from the other.
extern "C" void* __RPC_USER midl_user_allocate(size_t size) {
    return std::malloc(size);
}
extern "C" void __RPC_USER midl_user_free(void* block) {
    std::free(block);
}

small RpcJobRequest_s(handle_t, LONG code, LONG parameter, const WCHAR* share, const WCHAR*) {
    ++g_manager_calls;
    g_last = {code, parameter};
    // The result depends on the share's first letter, so a 1 at the caller also shows that the
    // string arrived.
    return share[0] == u'S' ? 1 : 0;
}
small RpcPollStatus_s(handle_t, LONG sequence, LONG kind, const WCHAR*, const WCHAR*) {
    ++g_manager_calls;
    g_last = {sequence, kind};
    return 1;
}
small RpcDeviceRequest_s(handle_t, LONG code, BYTE* input, LONG input_size, BYTE* output,
                         LONG* output_size, const WCHAR*, const WCHAR*) {
    ++g_manager_calls;
    // -99 marks a null output size, which a caller could not send as a number since negative sizes
    // are refused.
    g_last = {code, input_size, output_size ? *output_size : -99};
    if (output_size) {
        // Copies up to the smaller of input size and capacity, adding 1 to each byte so the output
        // cannot be mistaken for the input. Input 10, 20 with room for 32768 gives 11, 21 and a
        // size of 2.
        for (LONG i = 0; i < input_size && i < *output_size; ++i)
            output[i] = static_cast<BYTE>(input[i] + 1);
        *output_size = input_size < *output_size ? input_size : *output_size;
    }
    return 1;
}
LONG RpcDeviceRequest2_s(handle_t, LONG code, BYTE* input, LONG input_size, BYTE*,
                         LONG* output_size, const WCHAR*, const WCHAR*) {
    ++g_manager_calls;
    g_last = {code, input_size};
    input[0] = 0x77;  // the input buffer travels back too
    if (output_size) *output_size = 0;
    // Two distinct results, 0 for code 10 and 31 for the rest, let the tests check success and an
    // error code.
    return code == 10 ? 0 : 31;
}

namespace {

RPC_CSTR U(const char* s) {
    return reinterpret_cast<RPC_CSTR>(const_cast<char*>(s));
}

// Golden bytes are written out: "03 00 00 00", with Fill for the long runs of the buffers.
Bytes Hex(const char* text) {
    Bytes out;
    for (const char* p = text; *p;) {
        if (*p == ' ') {
            ++p;
            continue;
        }
        // Digits are taken two at a time, so spaces may stand only between whole bytes: "0a 1f"
        // gives 10 and 31.
        out.push_back(static_cast<uint8_t>(std::stoi(std::string(p, 2), nullptr, 16)));
        p += 2;
    }
    return out;
}
Bytes Fill(std::size_t n, uint8_t first = 0, uint8_t step = 0) {
    Bytes out(n);
    // Values wrap at 256: with first 0xa0 and step 3 the bytes run a0, a3, a6 and reach 00 at
    // index 32.
    for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(first + step * i);
    return out;
}
Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// A server that hands each request's frame to the test and sends back the test's reply.
class ScriptedServer {
  public:
    // Port 0 in the zeroed address lets the system pick a free port, which getsockname then reads
    // back for Binding. The socket is listening before the constructor ends, so a client may
    // connect before AnswerOnce has reached accept.
    ScriptedServer() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        EXPECT_EQ(::listen(fd_, 4), 0);
        socklen_t len = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
    }
    ~ScriptedServer() { ::close(fd_); }
    std::string Binding() const { return "ncacn_ip_tcp:127.0.0.1[" + std::to_string(port_) + "]"; }

    // Takes one connection's one request and answers it with a Response carrying `reply`.
    std::future<Frame> AnswerOnce(Bytes reply) {
        // The answer needs a thread of its own, as the client call blocks the test's thread until
        // the reply comes. The task uses this object's socket, so the server must outlive it: the
        // tests declare the future after the server, and its destructor waits for the task.
        return std::async(std::launch::async, [this, reply] {
            int c = ::accept(fd_, nullptr, nullptr);
            Frame request;
            EXPECT_TRUE(winsim::rpc::ReadFrame(c, request));
            Frame answer;
            // The reply starts from the request's header, so it keeps the identity of the call it
            // answers; only the type is changed.
            answer.header = request.header;
            answer.header.type = static_cast<uint8_t>(FrameType::Response);
            answer.body = reply;
            winsim::rpc::WriteFrame(c, answer);
            ::close(c);
            return request;
        });
    }

  private:
    int fd_ = -1;
    uint16_t port_ = 0;
};

// The caller owns the handle and frees it with RpcBindingFree.
RPC_BINDING_HANDLE Bind(const std::string& text) {
    RPC_BINDING_HANDLE b = nullptr;
    EXPECT_EQ(RpcBindingFromStringBindingA(U(text.c_str()), &b), RPC_S_OK);
    return b;
}

// "SH" and "PC1" as NDR strings, the second one aligned after the first.
const char* kShareSH = "03000000 00000000 03000000 5300 4800 0000";
// An NDR string is a maximum count, an offset and an actual count, then the characters with their
// terminator. "SH" takes 12 + 6 = 18 bytes, so after two longs it ends at byte 26, and two bytes
// of padding bring the next count to 28, a multiple of 4.
const char* kPad2 = "0000";
const char* kComputerPC1 = "04000000 00000000 04000000 5000 4300 3100 0000";

// Numbers go out least significant byte first: 0x12345678 as 78 56 34 12 and -1 as ff ff ff ff.
// The scripted replies hold both 1 and 0, which shows that the result comes from the reply. The
// Japanese name shows that counts are in UTF-16 units, not bytes: two characters and the
// terminator make 3.
TEST(StatusRpcWire, JobRequestAndPollStatusBytes) {
    struct Case {
        const char* what;
        std::function<small(RPC_BINDING_HANDLE)> call;
        Bytes request;
        Bytes reply;
        small result;
    } cases[] = {
        {"RpcJobRequest(3, 17, SH, PC1)",
         [](RPC_BINDING_HANDLE b) { return RpcJobRequest(b, 3, 17, u"SH", u"PC1"); },
         Cat({Hex("03000000 11000000"), Hex(kShareSH), Hex(kPad2), Hex(kComputerPC1)}), Hex("01"),
         1},
        {"RpcPollStatus(0x12345678, -1, SH, PC1)",
         [](RPC_BINDING_HANDLE b) { return RpcPollStatus(b, 0x12345678, -1, u"SH", u"PC1"); },
         Cat({Hex("78563412 ffffffff"), Hex(kShareSH), Hex(kPad2), Hex(kComputerPC1)}), Hex("00"),
         0},
        {"RpcPollStatus with a Japanese share name",
         [](RPC_BINDING_HANDLE b) { return RpcPollStatus(b, 1, 0, u"\u30d7\u30ea", u"A"); },
         Hex("01000000 00000000 03000000 00000000 03000000 d730 ea30 0000 0000 02000000 00000000 "
             "02000000 4100 0000"),
         Hex("01"), 1},
    };
    for (const auto& c : cases) {
        ScriptedServer server;
        RPC_BINDING_HANDLE b = Bind(server.Binding());
        // The answering task has to be started before the call, which would otherwise wait for a
        // reply nobody sends.
        auto seen = server.AnswerOnce(c.reply);
        EXPECT_EQ(c.call(b), c.result) << c.what;
        Frame request = seen.get();
        EXPECT_EQ(request.body, c.request) << c.what;
        EXPECT_EQ(request.header.type, static_cast<uint8_t>(FrameType::Request));
        EXPECT_EQ(request.header.version_major, 1);
        EXPECT_EQ(request.header.version_minor, 0);
        EXPECT_EQ(winsim::rpc::UuidString(winsim::rpc::GetUuid(request.header.interface_uuid)),
                  "4ab9fe79-2da6-4685-8c72-836767cbf3db");
        RpcBindingFree(&b);
    }
}

// The two rows differ in the output size. When present it travels as a non-zero referent followed
// by the value, 260 as 04 01 00 00; when null it is a zero referent with nothing after it. The
// results differ in width too: one byte for procedure 2, four for procedure 3.
TEST(StatusRpcWire, DeviceRequestBytesBothWays) {
    // The two patterns differ, so swapped buffers would show. All 32768 input bytes are expected
    // on the wire although the calls give an input size of 5.
    const Bytes in_pattern = Fill(32768, 0x10, 1), out_pattern = Fill(32768, 0xa0, 3);
    const Bytes strings = Cat({Hex(kShareSH), Hex(kPad2), Hex(kComputerPC1)});
    struct Case {
        const char* what;
        unsigned procedure;
        bool with_size;
        Bytes request;
        Bytes reply;
        LONG result;
        LONG size_after;
    } cases[] = {
        {"RpcDeviceRequest(9, in 5 bytes, capacity 260)", 2, true,
         Cat({Hex("09000000 00800000"), in_pattern, Hex("05000000 00800000"), Fill(32768),
              Hex("00000200 04010000"), strings}),
         Cat({Hex("00800000"), in_pattern, Hex("00800000"), out_pattern, Hex("00000200 a0000000"),
              Hex("01")}),
         1, 160},
        {"RpcDeviceRequest2(10, in 5 bytes, no output size)", 3, false,
         Cat({Hex("0a000000 00800000"), in_pattern, Hex("05000000 00800000"), Fill(32768),
              Hex("00000000"), strings}),
         Cat({Hex("00800000"), in_pattern, Hex("00800000"), out_pattern, Hex("00000000"),
              Hex("1f000000")}),
         31, 0},
    };
    for (const auto& c : cases) {
        ScriptedServer server;
        RPC_BINDING_HANDLE b = Bind(server.Binding());
        auto seen = server.AnswerOnce(c.reply);
        std::vector<BYTE> input(in_pattern.begin(), in_pattern.end()), output(32768, 0);
        // Goes out as the capacity 260 and comes back as the reply's a0, which is 160. The row
        // with a null pointer does not use it.
        LONG size = 260;
        LONG* size_ptr = c.with_size ? &size : nullptr;
        LONG result =
            c.procedure == 2
                ? RpcDeviceRequest(b, 9, input.data(), 5, output.data(), size_ptr, u"SH", u"PC1")
                : RpcDeviceRequest2(b, 10, input.data(), 5, output.data(), size_ptr, u"SH", u"PC1");
        EXPECT_EQ(result, c.result) << c.what;
        Frame request = seen.get();
        EXPECT_EQ(request.body.size(), c.request.size()) << c.what;
        // EXPECT_TRUE on the comparison keeps a failure from printing two bodies of over 65000
        // bytes.
        EXPECT_TRUE(request.body == c.request) << c.what;
        EXPECT_EQ(request.header.procedure, c.procedure);
        EXPECT_TRUE(std::equal(output.begin(), output.end(), out_pattern.begin())) << c.what;
        if (c.with_size) {
            EXPECT_EQ(size, c.size_after) << c.what;
        }
        RpcBindingFree(&b);
    }
}

// The client has to check a whole reply before it stores any of it. Most of the replies carry two
// valid buffers and go wrong only after them, so a stub that copied as it read would already have
// overwritten the caller's 9s.
TEST(StatusRpcWire, BadRepliesRaiseBadStubDataAndLeaveTheCallersMemory) {
    // Despite its name this is the front of a reply: both buffers with their counts, 65544 bytes.
    // A cut at 40000 falls inside the second buffer, which starts at 32776.
    const Bytes good_tail = Cat({Hex("00800000"), Fill(32768, 1), Hex("00800000"), Fill(32768, 2)});
    struct Case {
        const char* what;
        Bytes reply;
    } cases[] = {
        {"empty", {}},
        {"truncated buffer", Bytes(good_tail.begin(), good_tail.begin() + 40000)},
        {"buffer count not 32768", Cat({Hex("ff7f0000"), Fill(32768 + 4 + 32768 + 4 + 4 + 1)})},
        {"size over 32768", Cat({good_tail, Hex("00000200 01800000 01")})},
        {"size negative", Cat({good_tail, Hex("00000200 ffffffff 01")})},
        {"pointer gone null", Cat({good_tail, Hex("00000000 01")})},
        {"no result", Cat({good_tail, Hex("00000200 05000000")})},
        {"a byte too many", Cat({good_tail, Hex("00000200 05000000 01 00")})},
    };
    for (const auto& c : cases) {
        ScriptedServer server;
        RPC_BINDING_HANDLE b = Bind(server.Binding());
        auto seen = server.AnswerOnce(c.reply);
        std::vector<BYTE> input(32768, 9), output(32768, 9);
        // The pointer sent is not null, which is what makes a null one in the reply an error.
        LONG size = 100;
        RPC_STATUS caught = 0;
        RpcTryExcept {
            RpcDeviceRequest(b, 2, input.data(), 0, output.data(), &size, u"S", u"P");
        }
        // A filter of 1 takes every exception, so an unexpected code is caught as well and fails
        // the comparison below.
        RpcExcept(1) {
            caught = RpcExceptionCode();
        }
        RpcEndExcept;
        seen.get();
        EXPECT_EQ(caught, RPC_X_BAD_STUB_DATA) << c.what;
        EXPECT_EQ(size, 100) << c.what;
        EXPECT_TRUE(std::all_of(output.begin(), output.end(), [](BYTE x) { return x == 9; }))
            << c.what;
        EXPECT_TRUE(std::all_of(input.begin(), input.end(), [](BYTE x) { return x == 9; }))
            << c.what;
        RpcBindingFree(&b);
    }
}

// The real server stub in this process, on 127.0.0.1.
class StatusRpcServer : public ::testing::Test {
  protected:
    // Runs once for the whole suite, and the server goes on listening for both tests. The
    // "already" results are accepted because registration and listening belong to the process and
    // may be left from an earlier run of the suite.
    static void SetUpTestSuite() {
        ASSERT_EQ(RpcServerUseProtseqA(U("ncacn_ip_tcp"), 1, nullptr), RPC_S_OK);
        RPC_STATUS s = RpcServerRegisterIf(StatusRpc_v1_0_s_ifspec, nullptr, nullptr);
        ASSERT_TRUE(s == RPC_S_OK || s == RPC_S_TYPE_ALREADY_REGISTERED);
        // TRUE makes the call return at once; otherwise it would block here until the server was
        // stopped.
        s = RpcServerListen(1, RPC_C_LISTEN_MAX_CALLS_DEFAULT, TRUE);
        ASSERT_TRUE(s == RPC_S_OK || s == RPC_S_ALREADY_LISTENING);
        RPC_BINDING_VECTOR* v = nullptr;
        // No endpoint was named above, so the run time chose the port and the tests have to ask
        // for it.
        ASSERT_EQ(RpcServerInqBindings(&v), RPC_S_OK);
        RPC_CSTR text = nullptr;
        RpcBindingToStringBindingA(v->BindingH[0], &text);
        // The text is copied before the run time's string is freed.
        binding_ = reinterpret_cast<char*>(text);
        RpcStringFreeA(&text);
        RpcBindingVectorFree(&v);
    }
    static std::string binding_;
};
std::string StatusRpcServer::binding_;

TEST_F(StatusRpcServer, CallsThroughBothStubs) {
    RPC_BINDING_HANDLE b = Bind(binding_);
    EXPECT_EQ(RpcJobRequest(b, 4, 99, u"SHARE", u"PC"), 1);
    EXPECT_EQ(g_last, (std::vector<LONG>{4, 99}));
    EXPECT_EQ(RpcPollStatus(b, 1234, 2, u"SHARE", u"PC"), 1);
    EXPECT_EQ(g_last, (std::vector<LONG>{1234, 2}));

    std::vector<BYTE> input(32768, 0), output(32768, 0);
    input[0] = 10;
    input[1] = 20;
    // Goes in as the capacity of the output buffer and comes back as the number of bytes the
    // manager wrote, here 2.
    LONG size = 32768;
    EXPECT_EQ(RpcDeviceRequest(b, 9, input.data(), 2, output.data(), &size, u"SHARE",
                               u"NoInternalPrinter"),
              1);
    EXPECT_EQ(size, 2);
    EXPECT_EQ(output[0], 11);
    EXPECT_EQ(output[1], 21);
    // A null output size reaches the manager as null.
    EXPECT_EQ(RpcDeviceRequest(b, 9, input.data(), 2, output.data(), nullptr, u"SHARE", u"P"), 1);
    EXPECT_EQ(g_last, (std::vector<LONG>{9, 2, -99}));
    // 32768 is the largest input size the definition allows, and the call with size 0 further down
    // is the smallest.
    EXPECT_EQ(RpcDeviceRequest2(b, 10, input.data(), 32768, output.data(), &size, u"SHARE", u"P"),
              0);
    // The manager's write to its own copy of the input has replaced the 10 put here earlier, since
    // that buffer is part of the reply.
    EXPECT_EQ(input[0], 0x77);
    EXPECT_EQ(size, 0);
    EXPECT_EQ(RpcDeviceRequest2(b, 11, input.data(), 0, output.data(), nullptr, u"SHARE", u"P"),
              31);
    RpcBindingFree(&b);
}

// Sends a raw request to the server and returns its answer.
Frame Send(const std::string& binding, uint16_t procedure, const Bytes& body) {
    auto colon = binding.find(':'), open = binding.find('[');
    std::string address = binding.substr(colon + 1, open - colon - 1);
    uint16_t port = static_cast<uint16_t>(std::stoi(binding.substr(open + 1)));
    int fd = winsim::rpc::ConnectTcp(address, port, "");
    EXPECT_GE(fd, 0);
    // The frame is built by hand to get past the client stub, which would not produce the
    // malformed bodies the next test needs.
    Frame request;
    request.header.type = static_cast<uint8_t>(FrameType::Request);
    request.header.procedure = procedure;
    request.header.version_major = 1;
    winsim::rpc::PutUuid(request.header.interface_uuid,
                         *winsim::rpc::ParseUuid("4ab9fe79-2da6-4685-8c72-836767cbf3db"));
    request.body = body;
    Frame reply;
    EXPECT_TRUE(winsim::rpc::WriteFrame(fd, request));
    EXPECT_TRUE(winsim::rpc::ReadFrame(fd, reply));
    ::close(fd);
    return reply;
}

void Put32(Bytes& b, std::size_t at, uint32_t v) {
    // Overwrites four bytes in place, lowest first, so 32769 becomes 01 80 00 00. The body keeps
    // its length, and the position must leave room for all four.
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

TEST_F(StatusRpcServer, MalformedBodiesAreFaultsWithoutAManagerCall) {
    // The share's maximum count is at byte 8, its offset at 12, its actual count at 16 and its
    // characters from 20. Byte 22 is therefore the "H" and byte 24 the terminator, the places the
    // string cases change.
    const Bytes job = Cat({Hex("03000000 11000000"), Hex(kShareSH), Hex(kPad2), Hex(kComputerPC1)});
    // Device request: code @0, input @4 (count) @8 (bytes), input size @32776, output @32780
    // (count) @32784 (bytes), output size @65552 (referent) @65556, share @65560, printer after.
    const Bytes device =
        Cat({Hex("09000000 00800000"), Fill(32768), Hex("05000000 00800000"), Fill(32768),
             Hex("00000200 00010000"), Hex(kShareSH), Hex(kPad2), Hex(kComputerPC1)});
    // The body is taken by value, so each case alters its own copy and the two good bodies stay as
    // they are.
    auto with = [](Bytes b, std::function<void(Bytes&)> change) {
        change(b);
        return b;
    };
    struct Case {
        const char* what;
        uint16_t procedure;
        Bytes body;
    } cases[] = {
        {"empty", 0, {}},
        {"truncated in the first string", 0, Bytes(job.begin(), job.begin() + 18)},
        {"truncated by one byte", 0, Bytes(job.begin(), job.end() - 1)},
        {"actual count over max count", 0, with(job, [](Bytes& b) { Put32(b, 16, 4); })},
        {"offset not 0", 0, with(job, [](Bytes& b) { Put32(b, 12, 1); })},
        {"actual count beyond the body", 0,
         with(job,
              [](Bytes& b) {
                  // Both counts are raised together so that the actual one does not exceed the
                  // maximum; what is wrong is then only that the body is far too short for them.
                  Put32(b, 8, 0x10000000);
                  Put32(b, 16, 0x10000000);
              })},
        {"zero actual count", 0, with(job, [](Bytes& b) { Put32(b, 16, 0); })},
        {"string without terminator", 0, with(job, [](Bytes& b) { b[24] = 'X'; })},
        {"terminator inside the string", 0, with(job, [](Bytes& b) { b[22] = 0; })},
        {"a byte left over", 0, Cat({job, Hex("00")})},
        {"input size negative", 2, with(device, [](Bytes& b) { Put32(b, 32776, 0xffffffff); })},
        {"input size over 32768", 3, with(device, [](Bytes& b) { Put32(b, 32776, 32769); })},
        {"output size negative", 2, with(device, [](Bytes& b) { Put32(b, 65556, 0x80000000); })},
        {"output size over 32768", 3, with(device, [](Bytes& b) { Put32(b, 65556, 40000); })},
        {"input buffer count not 32768", 2, with(device, [](Bytes& b) { Put32(b, 4, 32767); })},
        {"output buffer count not 32768", 3,
         with(device, [](Bytes& b) { Put32(b, 32780, 65536); })},
        {"buffers cut short", 2, Bytes(device.begin(), device.begin() + 50000)},
    };
    // The unchanged bodies are taken: the table's faults come from what each case changed.
    int before = g_manager_calls;
    EXPECT_EQ(Send(binding_, 0, job).header.type, static_cast<uint8_t>(FrameType::Response));
    EXPECT_EQ(Send(binding_, 2, device).header.type, static_cast<uint8_t>(FrameType::Response));
    // Exactly two calls prove that the counter sees the managers, without which the unchanged
    // counts below would mean nothing.
    EXPECT_EQ(g_manager_calls, before + 2);
    for (const auto& c : cases) {
        // Taken anew for each case, so a manager call is blamed on the body that caused it.
        int calls = g_manager_calls;
        Frame reply = Send(binding_, c.procedure, c.body);
        EXPECT_EQ(reply.header.type, static_cast<uint8_t>(FrameType::Fault)) << c.what;
        EXPECT_EQ(reply.header.status, static_cast<uint32_t>(RPC_X_BAD_STUB_DATA)) << c.what;
        EXPECT_EQ(g_manager_calls, calls) << c.what;
    }
    // Procedures beyond the definition.
    Frame reply = Send(binding_, 4, job);
    // The procedures are numbered 0 to 3, so 4 is the first one beyond them. The body is a good
    // one, which leaves the number as the only reason to refuse the call.
    EXPECT_EQ(reply.header.status, static_cast<uint32_t>(RPC_S_PROCNUM_OUT_OF_RANGE));
}

}  // namespace
