// The remote status server with the real spooler-side status manager: SMHOST.EXE loads
// ZQR4WSMA.DLL as the language monitor does, SmSpl_Init starts ZQR4WRPA from its shipped
// copy and tells it to listen, and a client computer's calls reach the status manager's own
// hidden window, whose answers (through the result value and the shared memory) come back.
#include <gtest/gtest.h>

#include <windows.h>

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

// A resolved binding to StatusRpc on PRINTSRV, or null while nothing is registered.
RPC_BINDING_HANDLE Bind() {
    RPC_BINDING_HANDLE b = nullptr;
    if (RpcBindingFromStringBindingA(U("ncacn_ip_tcp:PRINTSRV"), &b) != RPC_S_OK) return nullptr;
    if (RpcEpResolveBinding(b, StatusRpc_v1_0_c_ifspec) != RPC_S_OK ||
        RpcMgmtIsServerListening(b) != RPC_S_OK)
        RpcBindingFree(&b);
    return b;
}

TEST(RpaSpoolerSide, CallsFromAnotherComputerReachTheStatusManager) {
    Network net;
    Machine& server = net.Add({.name = "PRINTSRV", .time_scale = 20});
    Machine& client = net.Add({.name = "CLIENTPC"});
    server.InstallProgram("ZQR4WSMA.DLL");
    server.InstallProgram("SMHOST.EXE");
    server.InstallProgram("ZQR4WRPA.BIN");
    // The status manager copies the shipped file only when the program is missing; the
    // program is installed as well, because a copy made by CopyFileA does not run here yet
    // (it loses the file's permission to execute).
    server.InstallProgram("ZQR4WRPA.EXE");
    server.Attach();
    // A shared family printer that the status manager knows but has no port open for.
    AddPrinter("Color 1");
    AddShare("COLOR1", "Color 1");
    HANDLE ready = CreateEventA(nullptr, TRUE, FALSE, "SMHOST_READY");
    HANDLE stop = CreateEventA(nullptr, TRUE, FALSE, "SMHOST_STOP");
    uint32_t host = server.Run("SMHOST.EXE");
    ASSERT_EQ(WaitForSingleObject(ready, 120000), WAIT_OBJECT_0);
    server.Detach();

    client.Attach();
    RPC_BINDING_HANDLE b = nullptr;
    ASSERT_TRUE(WaitFor([&] { return (b = Bind()) != nullptr; }, std::chrono::seconds(30)));
    // The printer's device is not open: the poll and the job request are done (result 0),
    // the device requests find no device (nothing in the registry; error 6 in the shared
    // memory).
    EXPECT_EQ(RpcPollStatus(b, 0, 0, u"COLOR1", u"CLIENTPC"), 1);
    EXPECT_EQ(RpcJobRequest(b, 0x801, 0, u"COLOR1", u"CLIENTPC"), 1);
    std::vector<BYTE> input(STATUSRPC_BUFFER_SIZE), output(STATUSRPC_BUFFER_SIZE);
    LONG outSize = 32;
    EXPECT_EQ(RpcDeviceRequest(b, 2, input.data(), 0, output.data(), &outSize, u"COLOR1",
                               u"NoInternalPrinter"),
              0);
    EXPECT_EQ(outSize, 0);
    outSize = 32;
    EXPECT_EQ(RpcDeviceRequest2(b, 2, input.data(), 0, output.data(), &outSize, u"COLOR1",
                                u"NoInternalPrinter"),
              ERROR_INVALID_HANDLE);
    EXPECT_EQ(outSize, 0);
    // Refused before the status manager sees it.
    EXPECT_EQ(RpcPollStatus(b, 0, 0, u"COLOR1", u"THIRDPC"), 0);
    client.Detach();

    // The status manager's end terminates the server.
    server.Attach();
    SetEvent(stop);
    EXPECT_TRUE(server.WaitExit(host, std::chrono::seconds(60)));
    EXPECT_TRUE(WaitFor([&] {
        for (const auto& p : server.Processes())
            if (p.program.find("ZQR4WRPA") != std::string::npos) return false;
        return true;
    }));
    CloseHandle(ready);
    CloseHandle(stop);
    server.Detach();
    RpcBindingFree(&b);
}

}  // namespace
