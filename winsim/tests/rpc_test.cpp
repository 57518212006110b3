// The RPC run time in one process: string bindings, protocol sequences, interface
// registration, listening and the management answers, calls over both transports with the
// caller's identity, exceptions, and the named-pipe client that finds nobody.
#include <rpc.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <thread>
#include <string>

#include <gtest/gtest.h>

#include "rpc_probe.h"
#include "winsim/common/machine_config.h"
#include "winsim/internal/machine.h"
#include "winsim/internal/rpc.h"
#include "winsim/testlib.h"

// The held call waits for the test to let it go (a promise, not a sleep).
std::promise<void>* g_hold_entered = nullptr;
// Both globals must be set before a test calls ProbeHold: the manager uses them unchecked on
// another thread. The promise behind g_hold_entered lives on the test's stack, so the held call
// must have ended before the test returns.
std::shared_future<void> g_hold_release;

extern "C" small ProbeWho_s(handle_t binding, BYTE* who) {
    return ProbeWhoManager(binding, who);
}
extern "C" LONG ProbeAdd_s(handle_t, LONG a, LONG b) {
    return a + b;
}
// RpcRaiseException does not come back, so the return only satisfies the signature. The code
// reaches the client as an exception, not as a result.
extern "C" LONG ProbeRaise_s(handle_t, LONG code) {
    RpcRaiseException(code);
    return 0;
}
// The null binding means this process's own server. The manager only asks for the stop; waiting
// here for the server to finish would mean waiting for this very call.
extern "C" LONG ProbeStopListening_s(handle_t) {
    return RpcMgmtStopServerListening(nullptr);
}
// Reports its entry first and blocks second, so a test that saw the entry knows the call occupies
// the server. A promise can be set only once, so each held call needs a fresh pair.
extern "C" LONG ProbeHold_s(handle_t) {
    g_hold_entered->set_value();
    g_hold_release.wait();
    return 7;
}

namespace {

namespace fs = std::filesystem;

// The ANSI calls take unsigned, non-const strings. A null passes through as null, which the
// compose table relies on for parts left out.
RPC_CSTR U(const char* s) {
    return reinterpret_cast<RPC_CSTR>(const_cast<char*>(s));
}
// A null must not reach the std::string constructor. As "(null)" it also differs from an empty
// string, so a comparison can tell the two apart.
std::string S(RPC_CSTR s) {
    return s ? reinterpret_cast<const char*>(s) : "(null)";
}

// Writes a machine's config into a directory named after the process and the tag; the caller
// removes it. An empty protseqs leaves the machine unrestricted. The third part of the address
// stays within 100 to 249: process 4321 gives 4321 % 150 = 121, hence 127.0.221.1.
fs::path MakeMachine(const std::string& tag, std::vector<std::string> protseqs = {}) {
    fs::path dir =
        fs::temp_directory_path() / ("winsim-rpc-test-" + std::to_string(::getpid()) + "-" + tag);
    fs::create_directories(dir);
    winsim::MachineConfig c;
    // The bindings and caller identities expected further down spell this name out, so it can only
    // change together with them.
    c.name = "TESTPC";
    // An address of this process's own, so parallel test processes never meet.
    c.addresses = {"127.0." + std::to_string(100 + ::getpid() % 150) + ".1"};
    c.rpc_protseqs = std::move(protseqs);
    std::string error;
    EXPECT_TRUE(c.Save(dir, &error)) << error;
    return dir;
}

// One server for the whole suite, in the test process itself: one interface, one dynamic endpoint
// per transport. Registration, endpoints and listening state carry over from test to test, so a
// test that changes them has to put back what the others need.
class RpcTest : public ::testing::Test {
  protected:
    // The machine directory comes first because the machine's config decides which protocol
    // sequences are supported.
    static void SetUpTestSuite() {
        dir_ = MakeMachine("main");
        winsim::SetCurrentMachineDirForTesting(dir_);
        ASSERT_EQ(RpcServerUseProtseqA(U("ncacn_ip_tcp"), 10, nullptr), RPC_S_OK);
        ASSERT_EQ(RpcServerUseProtseqA(U("ncacn_nb_nb"), 10, nullptr), RPC_S_OK);
        // Tear-down does not unregister the interface, so a repeated run of the suite in one
        // process finds it registered already.
        RPC_STATUS s = RpcServerRegisterIf(probe::Spec(), nullptr, nullptr);
        ASSERT_TRUE(s == RPC_S_OK || s == RPC_S_TYPE_ALREADY_REGISTERED) << s;
    }
    static void TearDownTestSuite() {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    // Listens with room for 20 calls at a time; TRUE makes the call return at once instead of
    // blocking until a stop. Already listening is the normal answer after a test that left the
    // server running, and then the earlier limit stays in force.
    void SetUp() override {
        RPC_STATUS s = RpcServerListen(1, 20, TRUE);
        ASSERT_TRUE(s == RPC_S_OK || s == RPC_S_ALREADY_LISTENING) << s;
    }

    // A binding to this process's server over a protocol sequence (endpoint from
    // RpcServerInqBindings).
    static RPC_BINDING_HANDLE OwnBinding(const char* protseq) {
        // The endpoints are chosen at run time, so the binding has to be looked up among those the
        // server reports.
        RPC_BINDING_VECTOR* v = nullptr;
        EXPECT_EQ(RpcServerInqBindings(&v), RPC_S_OK);
        RPC_BINDING_HANDLE copy = nullptr;
        // The checks above only record a failure and go on, hence the guard against a null vector.
        for (ULONG i = 0; v && i < v->Count; ++i) {
            RPC_CSTR text = nullptr;
            RpcBindingToStringBindingA(v->BindingH[i], &text);
            // The colon makes the whole sequence name match, not just a prefix of it. Only the
            // first match is copied; a second copy would overwrite the handle and leak it.
            if (S(text).starts_with(std::string(protseq) + ":") && !copy)
                RpcBindingCopy(v->BindingH[i], &copy);
            RpcStringFreeA(&text);
        }
        // Freeing the vector frees its bindings too, which is why the result is a copy. The caller
        // frees that copy.
        if (v) RpcBindingVectorFree(&v);
        EXPECT_NE(copy, nullptr) << protseq;
        return copy;
    }

    // Static because suite set-up and tear-down run without a fixture object.
    static fs::path dir_;
};
fs::path RpcTest::dir_;

TEST(RpcBindingStrings, ComposeAndParseRoundTrip) {
    // Null and empty parts both compose to nothing: the second row passes "" as uuid and options,
    // and its text has neither "@" nor a comma. Options without an endpoint keep the comma, as in
    // "[,a=1]", so that they are not read as an endpoint.
    struct Case {
        const char *uuid, *protseq, *address, *endpoint, *options, *text;
    } cases[] = {
        {nullptr, "ncacn_ip_tcp", "SERVER", nullptr, nullptr, "ncacn_ip_tcp:SERVER"},
        {"", "ncacn_ip_tcp", "127.0.1.1", "1234", "", "ncacn_ip_tcp:127.0.1.1[1234]"},
        {nullptr, "ncacn_np", "PRINTSRV", "\\pipe\\ZQR4W", nullptr,
         "ncacn_np:PRINTSRV[\\pipe\\ZQR4W]"},
        {nullptr, "ncacn_nb_nb", "PRINTSRV", nullptr, nullptr, "ncacn_nb_nb:PRINTSRV"},
        {"4ab9fe79-2da6-4685-8c72-836767cbf3db", "ncacn_ip_tcp", "A", "5", "timeout=3",
         "4ab9fe79-2da6-4685-8c72-836767cbf3db@ncacn_ip_tcp:A[5,timeout=3]"},
        {nullptr, "ncacn_ip_tcp", "", nullptr, "a=1", "ncacn_ip_tcp:[,a=1]"},
    };
    for (const auto& c : cases) {
        RPC_CSTR text = nullptr;
        ASSERT_EQ(RpcStringBindingComposeA(U(c.uuid), U(c.protseq), U(c.address), U(c.endpoint),
                                           U(c.options), &text),
                  RPC_S_OK);
        EXPECT_EQ(S(text), c.text);
        RPC_CSTR uuid, protseq, address, endpoint, options;
        ASSERT_EQ(RpcStringBindingParseA(text, &uuid, &protseq, &address, &endpoint, &options),
                  RPC_S_OK)
            << c.text;
        // Turns only the expected side's null into "". Since S() shows a null as "(null)", the
        // parser has to hand back real empty strings for absent parts.
        auto or_empty = [](const char* s) { return std::string(s ? s : ""); };
        EXPECT_EQ(S(uuid), or_empty(c.uuid));
        EXPECT_EQ(S(protseq), c.protseq);
        EXPECT_EQ(S(address), or_empty(c.address));
        EXPECT_EQ(S(endpoint), or_empty(c.endpoint));
        EXPECT_EQ(S(options), or_empty(c.options));
        // Each returned part is a separate allocation and is freed on its own, as is the composed
        // text.
        for (RPC_CSTR* s : {&text, &uuid, &protseq, &address, &endpoint, &options})
            RpcStringFreeA(s);
    }
    // "endpoint=" in front of the endpoint is the same endpoint.
    RPC_CSTR endpoint = nullptr;
    // A null output pointer means that the part is not wanted.
    ASSERT_EQ(RpcStringBindingParseA(U("ncacn_ip_tcp:A[endpoint=99]"), nullptr, nullptr, nullptr,
                                     &endpoint, nullptr),
              RPC_S_OK);
    EXPECT_EQ(S(endpoint), "99");
    RpcStringFreeA(&endpoint);
}

TEST(RpcBindingStrings, ErrorsAsWindowsGivesThem) {
    // Parsing judges only the syntax, while making a binding also judges the content.
    // "ncacn_ip_tcp:A[70000]" therefore parses, but gives no binding because 70000 is above the
    // highest TCP port, 65535. A known but unsupported sequence and an unknown one have different
    // codes.
    struct Case {
        const char* text;
        RPC_STATUS parse;    // RpcStringBindingParseA
        RPC_STATUS binding;  // RpcBindingFromStringBindingA
    } cases[] = {
        {"", RPC_S_INVALID_STRING_BINDING, RPC_S_INVALID_STRING_BINDING},
        {"ncacn_ip_tcp", RPC_S_INVALID_STRING_BINDING, RPC_S_INVALID_STRING_BINDING},
        {":SERVER", RPC_S_INVALID_STRING_BINDING, RPC_S_INVALID_STRING_BINDING},
        {"not-a-uuid@ncacn_ip_tcp:A", RPC_S_INVALID_STRING_UUID, RPC_S_INVALID_STRING_UUID},
        {"ncacn_ip_tcp:A[12", RPC_S_INVALID_STRING_BINDING, RPC_S_INVALID_STRING_BINDING},
        {"ncacn_ip_tcp:A[12]tail", RPC_S_INVALID_STRING_BINDING, RPC_S_INVALID_STRING_BINDING},
        {"ncacn_ip_tcp:A[[12]]", RPC_S_INVALID_STRING_BINDING, RPC_S_INVALID_STRING_BINDING},
        {"ncacn_http:A", RPC_S_OK, RPC_S_PROTSEQ_NOT_SUPPORTED},
        {"bogus:A", RPC_S_OK, RPC_S_INVALID_RPC_PROTSEQ},
        {"ncacn_ip_tcp:A[http]", RPC_S_OK, RPC_S_INVALID_ENDPOINT_FORMAT},
        {"ncacn_ip_tcp:A[70000]", RPC_S_OK, RPC_S_INVALID_ENDPOINT_FORMAT},
        {"ncacn_np:A[ZQR4W]", RPC_S_OK, RPC_S_INVALID_ENDPOINT_FORMAT},
        {"ncacn_nb_nb:A[300]", RPC_S_OK, RPC_S_INVALID_ENDPOINT_FORMAT},
        {"ncacn_np:A[\\pipe\\ZQR4W]", RPC_S_OK, RPC_S_OK},
    };
    for (const auto& c : cases) {
        RPC_CSTR protseq = nullptr;
        EXPECT_EQ(RpcStringBindingParseA(U(c.text), nullptr, &protseq, nullptr, nullptr, nullptr),
                  c.parse)
            << c.text;
        RpcStringFreeA(&protseq);
        RPC_BINDING_HANDLE b = nullptr;
        EXPECT_EQ(RpcBindingFromStringBindingA(U(c.text), &b), c.binding) << c.text;
        // A handle comes out exactly when the status is RPC_S_OK.
        EXPECT_EQ(b != nullptr, c.binding == RPC_S_OK) << c.text;
        if (b) {
            EXPECT_EQ(RpcBindingFree(&b), RPC_S_OK);
        }
        // Holds on both paths: a refused string never set the handle, and RpcBindingFree clears
        // the one it frees.
        EXPECT_EQ(b, nullptr);
    }
    RPC_CSTR text = nullptr;
    EXPECT_EQ(RpcStringBindingComposeA(nullptr, nullptr, U("A"), nullptr, nullptr, &text),
              RPC_S_INVALID_RPC_PROTSEQ);
    // Brackets inside the address would read back as an endpoint, so composing refuses them.
    EXPECT_EQ(
        RpcStringBindingComposeA(nullptr, U("ncacn_ip_tcp"), U("A[1]"), nullptr, nullptr, &text),
        RPC_S_INVALID_STRING_BINDING);
    EXPECT_EQ(text, nullptr);
    // The address of a plain int stands for a handle the run time never gave out; it has to be
    // recognised as such and refused with a status.
    int junk = 0;
    RPC_BINDING_HANDLE forged = &junk;
    EXPECT_EQ(RpcBindingFree(&forged), RPC_S_INVALID_BINDING);
    EXPECT_EQ(RpcBindingToStringBindingA(forged, &text), RPC_S_INVALID_BINDING);
}

// The original is freed before the copy is read, so a copy that still depended on it would show
// here.
TEST(RpcBindingStrings, BindingGivesItsStringBackAndCopies) {
    RPC_BINDING_HANDLE b = nullptr, copy = nullptr;
    ASSERT_EQ(RpcBindingFromStringBindingA(U("ncacn_ip_tcp:PRINTSRV[4321]"), &b), RPC_S_OK);
    ASSERT_EQ(RpcBindingCopy(b, &copy), RPC_S_OK);
    ASSERT_EQ(RpcBindingFree(&b), RPC_S_OK);
    RPC_CSTR text = nullptr;
    ASSERT_EQ(RpcBindingToStringBindingA(copy, &text), RPC_S_OK);
    EXPECT_EQ(S(text), "ncacn_ip_tcp:PRINTSRV[4321]");
    RpcStringFreeA(&text);
    RpcBindingFree(&copy);
}

TEST(RpcProtseqs, MachineDeclaresWhatItSupports) {
    winsim::MachineConfig c;
    c.name = "ONLYTCP";
    c.rpc_protseqs = {"ncacn_ip_tcp", "ncacn_np"};
    fs::path dir = MakeMachine("onlytcp", c.rpc_protseqs);
    // Reads the list back from disk, so the table below rests on a restriction that really was
    // saved.
    auto loaded = winsim::MachineConfig::Load(dir, nullptr);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->rpc_protseqs, c.rpc_protseqs);

    struct Case {
        const char* protseq;
        RPC_STATUS all;         // a machine without the key
        RPC_STATUS restricted;  // rpc_protseqs=ncacn_ip_tcp,ncacn_np
    } cases[] = {
        {"ncacn_ip_tcp", RPC_S_OK, RPC_S_OK},
        {"ncacn_nb_nb", RPC_S_OK, RPC_S_PROTSEQ_NOT_SUPPORTED},
        {"ncacn_np", RPC_S_OK, RPC_S_OK},
        {"ncacn_http", RPC_S_PROTSEQ_NOT_SUPPORTED, RPC_S_PROTSEQ_NOT_SUPPORTED},
        {"tcp", RPC_S_INVALID_RPC_PROTSEQ, RPC_S_INVALID_RPC_PROTSEQ},
    };
    fs::path plain = MakeMachine("plain");
    // Both machines are asked in every turn, so an answer remembered from the previous machine
    // would fail the next check.
    for (const auto& c : cases) {
        winsim::SetCurrentMachineDirForTesting(plain);
        EXPECT_EQ(RpcNetworkIsProtseqValidA(U(c.protseq)), c.all) << c.protseq;
        winsim::SetCurrentMachineDirForTesting(dir);
        EXPECT_EQ(RpcNetworkIsProtseqValidA(U(c.protseq)), c.restricted) << c.protseq;
    }
    // The restricted machine is still the current one, left so by the loop's last turn; the
    // refusals below depend on that.
    EXPECT_EQ(RpcNetworkIsProtseqValidA(nullptr), RPC_S_INVALID_RPC_PROTSEQ);
    // The declared sequence is refused for servers and clients alike.
    EXPECT_EQ(RpcServerUseProtseqA(U("ncacn_nb_nb"), 1, nullptr), RPC_S_PROTSEQ_NOT_SUPPORTED);
    RPC_BINDING_HANDLE b = nullptr;
    EXPECT_EQ(RpcBindingFromStringBindingA(U("ncacn_nb_nb:A"), &b), RPC_S_PROTSEQ_NOT_SUPPORTED);
    // Drops the override before the directories go, so nothing later looks up a machine in a
    // removed one.
    winsim::SetCurrentMachineDirForTesting({});
    std::error_code ec;
    fs::remove_all(dir, ec);
    fs::remove_all(plain, ec);
}

TEST_F(RpcTest, InterfaceRegisteredTwiceIs1712) {
    EXPECT_EQ(RpcServerRegisterIf(probe::Spec(), nullptr, nullptr), RPC_S_TYPE_ALREADY_REGISTERED);
    EXPECT_EQ(RpcServerRegisterIfEx(probe::Spec(), nullptr, nullptr, 0, 10, nullptr),
              RPC_S_TYPE_ALREADY_REGISTERED);
    EXPECT_EQ(RpcServerUnregisterIf(probe::UnknownSpec(), nullptr, 0), RPC_S_UNKNOWN_IF);
    ASSERT_EQ(RpcServerUnregisterIf(probe::Spec(), nullptr, 1), RPC_S_OK);
    // Puts the interface back, because the other tests of the suite call through it.
    EXPECT_EQ(RpcServerRegisterIf(probe::Spec(), nullptr, nullptr), RPC_S_OK);
}

TEST_F(RpcTest, CallsOverBothTransportsSeeTheCallersMachine) {
    // The address depends on the process id, so the expected identity is built at run time.
    const auto* self = winsim::CurrentMachine();
    ASSERT_NE(self, nullptr);
    struct Case {
        const char* protseq;
        std::string who;
    } cases[] = {
        {"ncacn_ip_tcp", "TESTPC|" + self->addresses.front()},
        {"ncacn_nb_nb", "TESTPC|" + self->addresses.front()},
    };
    for (const auto& c : cases) {
        RPC_BINDING_HANDLE b = OwnBinding(c.protseq);
        EXPECT_EQ(ProbeAdd(b, 40, 2), 42) << c.protseq;
        // Cleared for each transport, so the first answer cannot pass for the second.
        BYTE who[PROBE_WHO_SIZE] = {};
        // The 1 says more than success: the manager returns 0 when its two sources for the
        // caller's name disagree.
        EXPECT_EQ(ProbeWho(b, who), 1) << c.protseq;
        EXPECT_EQ(std::string(reinterpret_cast<char*>(who)), c.who) << c.protseq;
        RpcBindingFree(&b);
    }
    // Outside a call there is no caller.
    char name[16];
    EXPECT_EQ(WinsimRpcInqCallerMachineA(nullptr, name, sizeof name, nullptr, 0),
              RPC_S_NO_CALL_ACTIVE);
}

TEST_F(RpcTest, ManagementAnswersListeningNotListeningAndNobody) {
    RPC_BINDING_HANDLE b = OwnBinding("ncacn_ip_tcp");
    EXPECT_EQ(RpcMgmtIsServerListening(b), RPC_S_OK);
    // A null binding asks about this process's own server.
    EXPECT_EQ(RpcMgmtIsServerListening(nullptr), RPC_S_OK);
    // Stopped from inside a call: the call completes, the server stays reachable but idle.
    EXPECT_EQ(ProbeStopListening(b), RPC_S_OK);
    EXPECT_EQ(RpcMgmtWaitServerListen(), RPC_S_NOT_LISTENING);
    // An idle server still answers this question, unlike a dead endpoint, which gives
    // RPC_S_SERVER_UNAVAILABLE. An ordinary call cannot tell the two apart and raises
    // RPC_S_SERVER_UNAVAILABLE for both.
    EXPECT_EQ(RpcMgmtIsServerListening(b), RPC_S_NOT_LISTENING);
    EXPECT_EQ(RpcMgmtStopServerListening(nullptr), RPC_S_NOT_LISTENING);
    EXPECT_EQ(RaisedBy([&] { ProbeAdd(b, 1, 1); }), RPC_S_SERVER_UNAVAILABLE);
    // The same binding works again afterwards: stopping ends the listening but keeps the
    // endpoints.
    ASSERT_EQ(RpcServerListen(1, 20, TRUE), RPC_S_OK);
    EXPECT_EQ(RpcServerListen(1, 20, TRUE), RPC_S_ALREADY_LISTENING);
    EXPECT_EQ(RpcMgmtIsServerListening(b), RPC_S_OK);
    RpcBindingFree(&b);

    // An endpoint where nobody listens.
    std::string dead = "ncacn_ip_tcp:" + winsim::CurrentMachine()->addresses.front() + "[1]";
    ASSERT_EQ(RpcBindingFromStringBindingA(U(dead.c_str()), &b), RPC_S_OK);
    EXPECT_EQ(RpcMgmtIsServerListening(b), RPC_S_SERVER_UNAVAILABLE);
    RpcBindingFree(&b);
}

TEST_F(RpcTest, FailuresArriveAsExceptionsWithTheirCodes) {
    RPC_BINDING_HANDLE b = OwnBinding("ncacn_ip_tcp");
    // The unknown interface shares the probe's procedure table, so the client can build the call
    // and the refusal has to come from the server. LONG{1} and LONG{2} give the arguments the
    // types that table describes.
    struct Case {
        const char* what;
        std::function<void()> call;
        RPC_STATUS code;
    } cases[] = {
        {"raised by the manager", [&] { ProbeRaise(b, ERROR_ACCESS_DENIED); }, ERROR_ACCESS_DENIED},
        {"raised: too busy", [&] { ProbeRaise(b, RPC_S_SERVER_TOO_BUSY); }, RPC_S_SERVER_TOO_BUSY},
        {"unknown interface",
         [&] { winsim::rpc::ClientCall<LONG>(probe::UnknownSpec(), 1, b, LONG{1}, LONG{2}); },
         RPC_S_UNKNOWN_IF},
        {"null reference pointer", [&] { ProbeWho(b, nullptr); }, RPC_X_NULL_REF_POINTER},
        {"forged binding", [&] { ProbeAdd(reinterpret_cast<RPC_BINDING_HANDLE>(&b), 1, 2); },
         RPC_S_INVALID_BINDING},
    };
    // RaisedBy gives RPC_S_OK when nothing is raised, so a call that quietly succeeds fails its
    // row.
    for (const auto& c : cases) EXPECT_EQ(RaisedBy(c.call), c.code) << c.what;
    // The connection survives a fault: the next call goes through.
    EXPECT_EQ(ProbeAdd(b, 2, 3), 5);
    RpcBindingFree(&b);
}

TEST_F(RpcTest, FilterThatDeclinesPassesTheExceptionOn) {
    RPC_STATUS outer = 0;
    bool inner_ran = false;
    // The inner filter evaluates to false for RPC_S_CALL_FAILED, so its handler is skipped and the
    // search goes on to the outer block, whose filter accepts everything.
    RpcTryExcept {
        RpcTryExcept {
            RpcRaiseException(RPC_S_CALL_FAILED);
        }
        RpcExcept(RpcExceptionCode() == RPC_S_SERVER_UNAVAILABLE) {
            inner_ran = true;
        }
        RpcEndExcept;
    }
    RpcExcept(1) {
        outer = RpcExceptionCode();
    }
    RpcEndExcept;
    EXPECT_FALSE(inner_ran);
    EXPECT_EQ(outer, RPC_S_CALL_FAILED);
}

TEST_F(RpcTest, DeadServerAndNamedPipesRaiseServerUnavailable) {
    std::string dead_tcp = "ncacn_ip_tcp:" + winsim::CurrentMachine()->addresses.front() + "[1]";
    // Making a binding contacts nobody, so it succeeds for all four. The failure shows only on
    // use: as a status from the management question, as an exception from a call.
    for (const char* text : {dead_tcp.c_str(), "ncacn_nb_nb:TESTPC[254]",
                             "ncacn_np:TESTPC[\\pipe\\ZQR4W]", "ncacn_ip_tcp:NOSUCHPC[2000]"}) {
        RPC_BINDING_HANDLE b = nullptr;
        ASSERT_EQ(RpcBindingFromStringBindingA(U(text), &b), RPC_S_OK) << text;
        EXPECT_EQ(RpcMgmtIsServerListening(b), RPC_S_SERVER_UNAVAILABLE) << text;
        EXPECT_EQ(RaisedBy([&] { ProbeAdd(b, 1, 2); }), RPC_S_SERVER_UNAVAILABLE) << text;
        RpcBindingFree(&b);
    }
    // Nobody serves named pipes here.
    EXPECT_EQ(RpcServerUseProtseqEpA(U("ncacn_np"), 1, U("\\pipe\\ZQR4W"), nullptr),
              RPC_S_PROTSEQ_NOT_SUPPORTED);
}

TEST_F(RpcTest, CallsBeyondMaxCallsAreTooBusy) {
    // The call limit is given when listening begins, and a second RpcServerListen is refused
    // meanwhile. The running one must therefore end before the limit can drop from 20 to 1.
    ASSERT_EQ(RpcMgmtStopServerListening(nullptr), RPC_S_OK);
    ASSERT_EQ(RpcMgmtWaitServerListen(), RPC_S_NOT_LISTENING);
    ASSERT_EQ(RpcServerListen(1, 1, TRUE), RPC_S_OK);
    std::promise<void> entered, release;
    g_hold_entered = &entered;
    g_hold_release = release.get_future().share();
    // The second binding uses the other transport, which shows that the limit counts calls for the
    // server as a whole and not per transport.
    RPC_BINDING_HANDLE held = OwnBinding("ncacn_ip_tcp"), other = OwnBinding("ncacn_nb_nb");
    LONG held_result = 0;
    std::thread caller([&] { held_result = ProbeHold(held); });
    // Without this wait ProbeAdd could arrive first and take the only slot.
    entered.get_future().wait();
    EXPECT_EQ(RaisedBy([&] { ProbeAdd(other, 1, 2); }), RPC_S_SERVER_TOO_BUSY);
    release.set_value();
    // The join makes held_result readable here and keeps the promises alive for as long as the
    // manager uses them.
    caller.join();
    EXPECT_EQ(held_result, 7);
    EXPECT_EQ(ProbeAdd(other, 1, 2), 3);
    // Listening must be restarted here to bring the limit back to 20: SetUp accepts a server that
    // already listens and would leave it at 1.
    ASSERT_EQ(RpcMgmtStopServerListening(nullptr), RPC_S_OK);
    EXPECT_EQ(RpcServerListen(1, 20, TRUE), RPC_S_OK);
    RpcBindingFree(&held);
    RpcBindingFree(&other);
}

// As on Windows, threads call through one binding at the same time: a call the server holds
// keeps neither another call nor the management question of another thread waiting.
TEST_F(RpcTest, ThreadsCallThroughOneBindingAtTheSameTime) {
    std::promise<void> entered, release;
    g_hold_entered = &entered;
    g_hold_release = release.get_future().share();
    RPC_BINDING_HANDLE shared = OwnBinding("ncacn_ip_tcp");
    // Leaves the binding with a connection already used, so the calls below do not start from an
    // unused binding.
    EXPECT_EQ(ProbeAdd(shared, 2, 3), 5) << "a connection kept from before";
    auto held = std::async(std::launch::async, [&] { return ProbeHold(shared); });
    entered.get_future().wait();
    auto meanwhile = std::async(std::launch::async, [&] {
        return std::make_pair(ProbeAdd(shared, 1, 2), RpcMgmtIsServerListening(shared));
    });
    // The time limit turns a blocked second call into a failed check instead of a hang.
    bool answered = meanwhile.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    // Released before either result is fetched, since held.get() would otherwise wait forever.
    release.set_value();
    EXPECT_TRUE(answered) << "the second call waited for the first";
    EXPECT_EQ(held.get(), 7);
    auto [sum, listening] = meanwhile.get();
    EXPECT_EQ(sum, 3);
    EXPECT_EQ(listening, RPC_S_OK);
    EXPECT_EQ(ProbeAdd(shared, 4, 4), 8);
    RpcBindingFree(&shared);
}

TEST_F(RpcTest, AListenStoppedAndBegunAgainReturnsTheFirst) {
    // As a server that stops and restarts on its events does: the first listen thread ends
    // although the second listen began before it saw the stop.
    ASSERT_EQ(RpcMgmtStopServerListening(nullptr), RPC_S_OK);
    // FALSE makes RpcServerListen block until the server is stopped, so it needs a thread of its
    // own.
    auto first = std::async(std::launch::async, [] { return RpcServerListen(1, 20, FALSE); });
    // The thread may not have begun listening yet, and a stop sent too early would find nothing to
    // stop.
    ASSERT_TRUE(
        winsim::testing::WaitFor([] { return RpcMgmtIsServerListening(nullptr) == RPC_S_OK; }));
    ASSERT_EQ(RpcMgmtStopServerListening(nullptr), RPC_S_OK);
    // Begins at once, without waiting for the first listen to return. A first listen that only
    // checked whether the server is listening could see this one and never end.
    ASSERT_EQ(RpcServerListen(1, 20, TRUE), RPC_S_OK);
    ASSERT_EQ(first.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(first.get(), RPC_S_OK);
    // The first listen's return must not take the second one down with it.
    EXPECT_EQ(RpcMgmtIsServerListening(nullptr), RPC_S_OK);
}

TEST_F(RpcTest, ExplicitEndpointsAndBindingVectors) {
    // Adds an endpoint while the server is already listening; the call further down reaches it
    // without a new RpcServerListen.
    ASSERT_EQ(RpcServerUseProtseqEpA(U("ncacn_nb_nb"), 1, U("200"), nullptr), RPC_S_OK);
    // Asked again: it is there already.
    EXPECT_EQ(RpcServerUseProtseqEpA(U("ncacn_nb_nb"), 1, U("200"), nullptr), RPC_S_OK);
    EXPECT_EQ(RpcServerUseProtseqEpA(U("ncacn_ip_tcp"), 1, U("x"), nullptr),
              RPC_S_INVALID_ENDPOINT_FORMAT);
    RPC_BINDING_HANDLE b = nullptr;
    ASSERT_EQ(RpcBindingFromStringBindingA(U("ncacn_nb_nb:TESTPC[200]"), &b), RPC_S_OK);
    EXPECT_EQ(ProbeAdd(b, 7, 8), 15);
    RpcBindingFree(&b);

    RPC_BINDING_VECTOR* v = nullptr;
    ASSERT_EQ(RpcServerInqBindings(&v), RPC_S_OK);
    // At least three: the two dynamic endpoints from the suite's set-up and the explicit one added
    // above.
    ASSERT_GE(v->Count, 3u);
    bool found = false;
    for (ULONG i = 0; i < v->Count; ++i) {
        RPC_CSTR text = nullptr;
        ASSERT_EQ(RpcBindingToStringBindingA(v->BindingH[i], &text), RPC_S_OK);
        found = found || S(text) == "ncacn_nb_nb:TESTPC[200]";
        RpcStringFreeA(&text);
    }
    EXPECT_TRUE(found);
    ASSERT_EQ(RpcBindingVectorFree(&v), RPC_S_OK);
    EXPECT_EQ(v, nullptr);
}

}  // namespace
