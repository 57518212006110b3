// ZQR4WRPA.EXE on simulated machines: one instance per machine, driven by the status
// manager's three events, listening with its endpoints in the endpoint mapper; and calls
// from another computer through the StatusRpc client stubs, relayed to a stand-in hidden
// window (RPAWND.EXE) or refused.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "StatusRpc.h"
#include "ext_monitor_table.h"
#include "status_manager_names.h"
#include "rpa_test_registry.h"
#include "winsim/testlib.h"

namespace {

using namespace winsim::testing;
using namespace rpa_test;

RPC_CSTR U(const char* s) {
    return reinterpret_cast<RPC_CSTR>(const_cast<char*>(s));
}

// What the endpoint mapper of the machine this process runs on says for StatusRpc on
// PRINTSRV over the sequence.
RPC_STATUS Resolve(const char* protseq) {
    std::string text = std::string(protseq) + ":PRINTSRV";
    RPC_BINDING_HANDLE b = nullptr;
    if (RpcBindingFromStringBindingA(U(text.c_str()), &b) != RPC_S_OK) return RPC_S_INVALID_BINDING;
    RPC_STATUS s = RpcEpResolveBinding(b, StatusRpc_v1_0_c_ifspec);
    if (s == RPC_S_OK) s = RpcMgmtIsServerListening(b);
    RpcBindingFree(&b);
    return s;
}

bool Listening() {
    return Resolve("ncacn_ip_tcp") == RPC_S_OK && Resolve("ncacn_nb_nb") == RPC_S_OK;
}
bool Unregistered() {
    return Resolve("ncacn_ip_tcp") == EPT_S_NOT_REGISTERED &&
           Resolve("ncacn_nb_nb") == EPT_S_NOT_REGISTERED;
}

const char kRecordKey[] = "SOFTWARE\\Kavro\\ZQR4W\\RpaWnd";

// The requests RPAWND.EXE recorded: the code and the record.
std::vector<std::pair<DWORD, std::vector<BYTE>>> RecordedRequests() {
    std::vector<std::pair<DWORD, std::vector<BYTE>>> out;
    DWORD count = ReadDword(kRecordKey, "Count", 0);
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kRecordKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return out;
    for (DWORD i = 0; i < count; ++i) {
        std::string name = "Request" + std::to_string(i);
        std::vector<BYTE> bytes(4 + 3 * 32768);
        DWORD cb = static_cast<DWORD>(bytes.size());
        if (RegQueryValueExA(key, name.c_str(), nullptr, nullptr, bytes.data(), &cb) !=
                ERROR_SUCCESS ||
            cb < 4)
            continue;
        DWORD code;
        std::memcpy(&code, bytes.data(), 4);
        out.push_back({code, std::vector<BYTE>(bytes.begin() + 4, bytes.begin() + cb)});
    }
    RegCloseKey(key);
    return out;
}

class RpaServer : public ::testing::Test {
  protected:
    void SetUp() override {
        server_ = &net_.Add({.name = "PRINTSRV"});
        client_ = &net_.Add({.name = "CLIENTPC"});
        server_->InstallProgram("ZQR4WRPA.EXE");
        server_->InstallProgram("RPAWND.EXE");
        server_->Attach();
    }
    void TearDown() override {
        // Closed while the machine that made them is attached.
        CloseEvents();
        server_->Detach();
        client_->Detach();
    }
    void CloseEvents() {
        for (HANDLE* e : {&start_, &stop_, &terminate_})
            if (*e) CloseHandle(*e), *e = nullptr;
    }
    // The status manager's events, as SmSpl_Init makes them.
    void CreateEvents() {
        start_ = CreateEventA(nullptr, FALSE, FALSE, kRpcEventStart);
        stop_ = CreateEventA(nullptr, FALSE, FALSE, kRpcEventStop);
        terminate_ = CreateEventA(nullptr, FALSE, FALSE, kRpcEventTerminate);
        ASSERT_TRUE(start_ && stop_ && terminate_);
    }
    uint32_t RunServer() {
        uint32_t pid = server_->Run("ZQR4WRPA.EXE");
        EXPECT_TRUE(WaitFor([] {
            HANDLE m = OpenMutexA(SYNCHRONIZE, FALSE, kRpcServerMutex);
            if (m) CloseHandle(m);
            return m != nullptr;
        })) << "no instance mutex; exit code "
            << server_->WaitExit(pid, std::chrono::milliseconds(1)).value_or(STILL_ACTIVE);
        return pid;
    }
    uint32_t Threads(uint32_t pid) {
        for (const auto& p : server_->Processes())
            if (p.pid == pid) return p.threads;
        return 0;
    }

    Network net_;
    Machine* server_ = nullptr;
    Machine* client_ = nullptr;
    HANDLE start_ = nullptr;
    HANDLE stop_ = nullptr;
    HANDLE terminate_ = nullptr;
};

TEST_F(RpaServer, ASecondCopyEndsAtOnce) {
    CreateEvents();
    uint32_t first = RunServer();
    EXPECT_EQ(server_->RunAndWait("ZQR4WRPA.EXE"), 1u);
    EXPECT_TRUE(server_->IsRunning(first));
    SetEvent(terminate_);
    EXPECT_EQ(server_->WaitExit(first), 0u);
}

// Without the status manager's events nothing could ever drive the server: it ends instead
// of waiting (or spinning) on handles that cannot signal, and leaves its mutex free.
TEST_F(RpaServer, WithoutItsEventsItEnds) {
    EXPECT_EQ(server_->RunAndWait("ZQR4WRPA.EXE"), 0u);
    HANDLE m = OpenMutexA(SYNCHRONIZE, FALSE, kRpcServerMutex);
    EXPECT_EQ(m, nullptr);
    if (m) CloseHandle(m);
}

TEST_F(RpaServer, StartStopStartAndTerminate) {
    CreateEvents();
    uint32_t pid = RunServer();
    EXPECT_EQ(Resolve("ncacn_ip_tcp"), EPT_S_NOT_REGISTERED);
    SetEvent(start_);
    ASSERT_TRUE(WaitFor(Listening));
    SetEvent(start_);  // a start while listening changes nothing
    SetEvent(stop_);
    ASSERT_TRUE(WaitFor(Unregistered));
    // The main thread must be back in its wait before the next two signals: a stop and a start
    // both pending would be taken start first, and the stop would then end the listening.
    ASSERT_TRUE(WaitFor([&] { return Threads(pid) == 1 && server_->PendingWaits() >= 1; }));
    SetEvent(stop_);  // nor does a stop while stopped
    // The interface is still registered with the run time; the next start listens anyway.
    SetEvent(start_);
    ASSERT_TRUE(WaitFor(Listening));
    SetEvent(terminate_);
    EXPECT_EQ(server_->WaitExit(pid), 0u);
    EXPECT_TRUE(Unregistered());
}

// A stop that comes while the listen thread waits out its start delay withdraws the start:
// the server does not begin listening once the delay is over.
TEST_F(RpaServer, AStopDuringTheStartDelayIsNotLost) {
    CreateEvents();
    uint32_t pid = RunServer();
    ASSERT_TRUE(WaitFor([&] { return Threads(pid) == 1 && server_->PendingWaits() >= 1; }));
    server_->StopClock();
    SetEvent(start_);
    // The listen thread waits out its delay (the main thread waits for the events).
    ASSERT_TRUE(WaitFor([&] { return Threads(pid) == 2 && server_->PendingWaits() == 2; }));
    SetEvent(stop_);
    server_->AdvanceClock(std::chrono::milliseconds(3000));
    // Either the thread ends without listening, or (the fault) it registers and listens.
    ASSERT_TRUE(WaitFor([&] { return Threads(pid) == 1 || Resolve("ncacn_ip_tcp") == RPC_S_OK; }));
    EXPECT_TRUE(Unregistered());
    // A start after that listens as usual; a terminate ends the program.
    server_->StartClock();
    SetEvent(start_);
    EXPECT_TRUE(WaitFor(Listening));
    SetEvent(terminate_);
    EXPECT_EQ(server_->WaitExit(pid), 0u);
}

TEST_F(RpaServer, TerminateDuringTheStartDelayEndsAtOnce) {
    CreateEvents();
    uint32_t pid = RunServer();
    server_->StopClock();
    SetEvent(start_);
    ASSERT_TRUE(WaitFor([&] { return Threads(pid) == 2; }));
    SetEvent(terminate_);
    EXPECT_EQ(server_->WaitExit(pid), 0u);
    server_->StartClock();
    EXPECT_TRUE(Unregistered());
}

// ---- calls from another computer ----------------------------------------------------------

class RpaRemoteCalls : public RpaServer {
  protected:
    void SetUp() override {
        RpaServer::SetUp();
        AddPrinter("QLM Printer");
        AddShare("QLM", "QLM Printer");
        window_ = server_->Run("RPAWND.EXE");
        ASSERT_TRUE(
            WaitFor([] { return ReadDword(kFamilyMonitorKey, kHiddenWindowValue, 0) != 0; }));
        CreateEvents();
        rpa_ = RunServer();
        SetEvent(start_);
        ASSERT_TRUE(WaitFor(Listening));
        // The server keeps the events open; the test goes over to the client computer.
        CloseEvents();
        server_->Detach();
        client_->Attach();
        std::string text = "ncacn_ip_tcp:PRINTSRV";
        ASSERT_EQ(RpcBindingFromStringBindingA(U(text.c_str()), &binding_), RPC_S_OK);
        ASSERT_EQ(RpcEpResolveBinding(binding_, StatusRpc_v1_0_c_ifspec), RPC_S_OK);
    }
    void TearDown() override {
        if (binding_) RpcBindingFree(&binding_);
        RpaServer::TearDown();
    }
    // Looks at the server's registry, then comes back to the client.
    template <class F>
    void OnServer(F look) {
        client_->Detach();
        server_->Attach();
        look();
        server_->Detach();
        client_->Attach();
    }

    uint32_t window_ = 0;
    uint32_t rpa_ = 0;
    RPC_BINDING_HANDLE binding_ = nullptr;
};

TEST_F(RpaRemoteCalls, EachProcedureIsRelayedToTheHiddenWindow) {
    EXPECT_EQ(RpcJobRequest(binding_, 0x800, 17, u"QLM", u"CLIENTPC"), 1);
    EXPECT_EQ(RpcPollStatus(binding_, 5, 2, u"QLM", u"CLIENTPC"), 1);
    std::vector<BYTE> input(STATUSRPC_BUFFER_SIZE), output(STATUSRPC_BUFFER_SIZE);
    LONG outSize = 32;
    // Code 2: the stand-in raises "Acquired"; the values are those the server already had.
    EXPECT_EQ(RpcDeviceRequest(binding_, 2, input.data(), 0, output.data(), &outSize, u"QLM",
                               u"NoInternalPrinter"),
              0);  // no "dwNumCassette" yet: incomplete
    EXPECT_EQ(outSize, 0);
    input[0] = 1, input[1] = 2, input[2] = 3;
    outSize = 64;
    EXPECT_EQ(RpcDeviceRequest2(binding_, 21, input.data(), 3, output.data(), &outSize, u"QLM",
                                u"NoInternalPrinter"),
              0);
    EXPECT_EQ(outSize, 3);
    EXPECT_EQ(output[0], 3);
    EXPECT_EQ(output[2], 1);

    OnServer([] {
        auto requests = RecordedRequests();
        ASSERT_EQ(requests.size(), 4u);
        EXPECT_EQ(requests[0].first, 5u);
        const BYTE job[] = {0, 8, 0, 0, 17, 0, 0, 0, 16, 0, 0, 0, 0, 0, 0, 0, 'Q', 'L', 'M', 0};
        EXPECT_EQ(requests[0].second, std::vector<BYTE>(job, job + sizeof job));
        EXPECT_EQ(requests[1].first, 6u);
        const BYTE poll[] = {5, 0,   0,   0,   2, 0,   0,   0,   16,  0,   0,   0,   20,  0, 0,
                             0, 'Q', 'L', 'M', 0, 'C', 'L', 'I', 'E', 'N', 'T', 'P', 'C', 0};
        EXPECT_EQ(requests[1].second, std::vector<BYTE>(poll, poll + sizeof poll));
        EXPECT_EQ(requests[2].first, 9u);
        EXPECT_EQ(requests[3].first, 11u);
    });
}

TEST_F(RpaRemoteCalls, TheResultValueDecides) {
    OnServer([] { SetDword(kRecordKey, "Answer", 2); });
    EXPECT_EQ(RpcJobRequest(binding_, 0x801, 0, u"QLM", u"CLIENTPC"), 0);
    EXPECT_EQ(RpcPollStatus(binding_, 0, 0, u"QLM", u"CLIENTPC"), 0);
    OnServer([] { SetDword(kRecordKey, "Answer", 0); });
    EXPECT_EQ(RpcJobRequest(binding_, 0x801, 0, u"QLM", u"CLIENTPC"), 1);
}

// The caller is who the run time says it is: a poll that would send the status to a third
// computer, and calls for a share that this computer does not have, reach nothing.
TEST_F(RpaRemoteCalls, RefusedCallsReachNothing) {
    EXPECT_EQ(RpcPollStatus(binding_, 0, 0, u"QLM", u"THIRDPC"), 0);
    EXPECT_EQ(RpcPollStatus(binding_, 0, 0, u"QLM", u"PRINTSRV"), 0);
    EXPECT_EQ(RpcJobRequest(binding_, 0x800, 1, u"NOSUCH", u"CLIENTPC"), 0);
    EXPECT_EQ(RpcJobRequest(binding_, 0x800, 1, u"QLM\\PSW", u"CLIENTPC"), 0);
    std::vector<BYTE> input(STATUSRPC_BUFFER_SIZE), output(STATUSRPC_BUFFER_SIZE);
    LONG outSize = 16;
    EXPECT_EQ(
        RpcDeviceRequest2(binding_, 21, input.data(), 0, output.data(), &outSize, u"NOSUCH", u"P"),
        ERROR_ACCESS_DENIED);
    EXPECT_EQ(outSize, 0);
    // Still served: the same caller for its own computer.
    EXPECT_EQ(RpcPollStatus(binding_, 0, 0, u"QLM", u"clientpc"), 1);
    OnServer([] {
        auto requests = RecordedRequests();
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].first, 6u);
        EXPECT_EQ(ReadDword(kFamilyMonitorKey, "NOSUCH", 99), 99u);
    });
}

}  // namespace
