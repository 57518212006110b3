// The RPC run time between machines of one network: a server process on one machine
// (RPCPROBE.EXE) registers with its machine's endpoint mapper, this test process calls it as
// a process of another machine, over TCP and over the NetBIOS-style transport, and the
// server sees which machine calls.
#include <rpc.h>

#include <string>

#include <gtest/gtest.h>

// The test process is only a client; the managers are RPCPROBE.EXE's.
#define PROBE_CLIENT_ONLY
#include "rpc_probe.h"
#include "winsim/internal/control.h"
#include "winsim/testlib.h"

namespace {

using namespace winsim::testing;

RPC_CSTR U(const char* s) {
    return reinterpret_cast<RPC_CSTR>(const_cast<char*>(s));
}

RPC_BINDING_HANDLE Bind(const std::string& text) {
    RPC_BINDING_HANDLE b = nullptr;
    EXPECT_EQ(RpcBindingFromStringBindingA(U(text.c_str()), &b), RPC_S_OK) << text;
    return b;
}

// Resolves a fresh binding (the server may still be starting).
RPC_STATUS Resolve(const std::string& text) {
    RPC_BINDING_HANDLE b = Bind(text);
    RPC_STATUS s = RpcEpResolveBinding(b, probe::Spec());
    RpcBindingFree(&b);
    return s;
}

// The server registers its endpoints before it starts listening: a test waits for both.
bool Serving(const std::string& text) {
    RPC_BINDING_HANDLE b = Bind(text);
    bool serving = RpcEpResolveBinding(b, probe::Spec()) == RPC_S_OK && RpcMgmtIsServerListening(b) == RPC_S_OK;
    RpcBindingFree(&b);
    return serving;
}

std::string Who(RPC_BINDING_HANDLE b) {
    BYTE who[PROBE_WHO_SIZE] = {};
    EXPECT_EQ(ProbeWho(b, who), 1);
    return reinterpret_cast<char*>(who);
}

void SetProtseqs(Machine& m, std::vector<std::string> protseqs) {
    auto config = winsim::MachineConfig::Load(m.Dir(), nullptr);
    ASSERT_TRUE(config);
    config->rpc_protseqs = std::move(protseqs);
    ASSERT_TRUE(config->Save(m.Dir(), nullptr));
}

TEST(RpcNetwork, CallsAcrossMachinesOverBothTransports) {
    Network net;
    Machine& server = net.Add({.name = "PRINTSRV"});
    Machine& client = net.Add({.name = "CLIENTPC"});
    server.InstallProgram("RPCPROBE.EXE");
    uint32_t pid = server.Run("RPCPROBE.EXE serve");
    client.Attach();
    const std::string client_id = "CLIENTPC|" + client.Config().addresses.front();

    for (const char* protseq : {"ncacn_ip_tcp", "ncacn_nb_nb"}) {
        std::string text = std::string(protseq) + ":PRINTSRV";
        ASSERT_TRUE(WaitFor([&] { return Serving(text); })) << text;
        RPC_BINDING_HANDLE b = Bind(text);
        ASSERT_EQ(RpcEpResolveBinding(b, probe::Spec()), RPC_S_OK);
        EXPECT_EQ(RpcMgmtIsServerListening(b), RPC_S_OK) << text;
        EXPECT_EQ(ProbeAdd(b, 20, 22), 42) << text;
        EXPECT_EQ(Who(b), client_id) << text;
        RpcBindingFree(&b);
    }
    // The server machine's map holds the server's two endpoints.
    auto host = winsim::control::Connect(server.Dir(), nullptr);
    ASSERT_TRUE(host);
    auto map = host->Call<winsim::proto::RpcEpList>({});
    ASSERT_TRUE(map);
    EXPECT_NE(map->port, 0u);
    ASSERT_EQ(map->entries.size(), 2u);
    for (const auto& e : map->entries) {
        EXPECT_EQ(e.interface_uuid, "2f0e6a31-0b5c-4c1d-9a3e-517b2044c68d");
        EXPECT_EQ(e.pid, pid);
    }

    // By the server's address too; the resolved binding names its endpoint.
    std::string by_address = "ncacn_ip_tcp:" + server.Config().addresses.front();
    RPC_BINDING_HANDLE b = Bind(by_address);
    ASSERT_EQ(RpcEpResolveBinding(b, probe::Spec()), RPC_S_OK);
    RPC_CSTR text = nullptr;
    ASSERT_EQ(RpcBindingToStringBindingA(b, &text), RPC_S_OK);
    const std::string full = reinterpret_cast<char*>(text);
    EXPECT_TRUE(full.starts_with(by_address + "["));
    RpcStringFreeA(&text);
    EXPECT_EQ(Who(b), client_id);
    // An interface the server does not have: nothing registered, and refused if called.
    RPC_BINDING_HANDLE other = Bind("ncacn_ip_tcp:PRINTSRV");
    EXPECT_EQ(RpcEpResolveBinding(other, probe::UnknownSpec()), EPT_S_NOT_REGISTERED);
    RpcBindingFree(&other);

    // Stopped: the server runs but does not listen, and has unregistered its endpoints.
    EXPECT_EQ(ProbeStopListening(b), RPC_S_OK);
    EXPECT_EQ(RpcMgmtIsServerListening(b), RPC_S_NOT_LISTENING);
    EXPECT_TRUE(WaitFor([&] { return Resolve("ncacn_ip_tcp:PRINTSRV") == EPT_S_NOT_REGISTERED; }));
    EXPECT_EQ(Resolve("ncacn_nb_nb:PRINTSRV"), EPT_S_NOT_REGISTERED);

    // Gone: nobody answers at its endpoint, and a call there raises.
    server.Kill(pid);
    server.WaitExit(pid);
    RPC_BINDING_HANDLE fixed = Bind(full);
    EXPECT_TRUE(WaitFor([&] { return RpcMgmtIsServerListening(fixed) == RPC_S_SERVER_UNAVAILABLE; }));
    EXPECT_EQ(RaisedBy([&] { ProbeAdd(fixed, 1, 2); }), RPC_S_SERVER_UNAVAILABLE);
    RpcBindingFree(&fixed);
    // The binding whose endpoint came from the mapper forgets it and asks the mapper again,
    // which has nothing now.
    EXPECT_EQ(RpcMgmtIsServerListening(b), RPC_S_SERVER_UNAVAILABLE);
    EXPECT_EQ(RaisedBy([&] { ProbeAdd(b, 1, 2); }), EPT_S_NOT_REGISTERED);
    // Started again (on a new dynamic endpoint): the same binding finds it through the mapper.
    server.Run("RPCPROBE.EXE serve");
    EXPECT_TRUE(WaitFor([&] {
        return RpcEpResolveBinding(b, probe::Spec()) == RPC_S_OK && RpcMgmtIsServerListening(b) == RPC_S_OK;
    }));
    EXPECT_EQ(ProbeAdd(b, 2, 2), 4);
    RpcBindingFree(&b);
    // The named-pipe binding the status manager also composes finds nobody.
    RPC_BINDING_HANDLE pipe = Bind("ncacn_np:PRINTSRV[\\pipe\\ZQR4W]");
    EXPECT_EQ(RpcMgmtIsServerListening(pipe), RPC_S_SERVER_UNAVAILABLE);
    RpcBindingFree(&pipe);
    client.Detach();
}

TEST(RpcNetwork, MachinesWithoutNetbiosStillTalkOverTcp) {
    Network net;
    Machine& server = net.Add({.name = "PRINTSRV", .start = false});
    Machine& client = net.Add({.name = "CLIENTPC", .start = false});
    SetProtseqs(server, {"ncacn_ip_tcp"});
    SetProtseqs(client, {"ncacn_ip_tcp", "ncacn_np"});
    server.Start();
    client.Start();
    server.InstallProgram("RPCPROBE.EXE");
    server.Run("RPCPROBE.EXE serve");
    client.Attach();

    EXPECT_EQ(RpcNetworkIsProtseqValidA(U("ncacn_nb_nb")), RPC_S_PROTSEQ_NOT_SUPPORTED);
    EXPECT_EQ(RpcNetworkIsProtseqValidA(U("ncacn_ip_tcp")), RPC_S_OK);
    RPC_BINDING_HANDLE nb = nullptr;
    EXPECT_EQ(RpcBindingFromStringBindingA(U("ncacn_nb_nb:PRINTSRV"), &nb),
              RPC_S_PROTSEQ_NOT_SUPPORTED);

    ASSERT_TRUE(WaitFor([&] { return Serving("ncacn_ip_tcp:PRINTSRV"); }));
    RPC_BINDING_HANDLE b = Bind("ncacn_ip_tcp:PRINTSRV");
    EXPECT_EQ(ProbeAdd(b, 1, 2), 3);
    EXPECT_EQ(Who(b), "CLIENTPC|" + client.Config().addresses.front());
    RpcBindingFree(&b);
    client.Detach();

    // The server registered no NetBIOS endpoint: a machine that has the sequence finds none.
    Machine& third = net.Add({.name = "THIRDPC"});
    third.Attach();
    EXPECT_EQ(Resolve("ncacn_nb_nb:PRINTSRV"), EPT_S_NOT_REGISTERED);
    EXPECT_EQ(Resolve("ncacn_ip_tcp:PRINTSRV"), RPC_S_OK);
    EXPECT_EQ(Resolve("ncacn_ip_tcp:NOSUCHPC"), RPC_S_SERVER_UNAVAILABLE);
    third.Detach();
}

}  // namespace
