// RPCPROBE.EXE: an RPC server of the Probe interface for the RPC tests, set up the way a
// system server does it: each protocol sequence the machine accepts with a dynamic
// endpoint, the endpoints registered with the machine's endpoint mapper, the interface
// registered, then listening until a caller stops it. Afterwards it unregisters its
// endpoints and stays (so the tests see a server that runs but does not listen) until it
// is killed.
//   serve          as above
#include <windows.h>

#include <cstring>

#include "../rpc_probe.h"

small ProbeWho_s(handle_t binding, BYTE* who) {
    return ProbeWhoManager(binding, who);
}
LONG ProbeAdd_s(handle_t, LONG a, LONG b) {
    return a + b;
}
LONG ProbeRaise_s(handle_t, LONG code) {
    RpcRaiseException(code);
    return 0;
}
LONG ProbeStopListening_s(handle_t) {
    return RpcMgmtStopServerListening(nullptr);
}
LONG ProbeHold_s(handle_t) {
    return 0;
}

namespace {

RPC_CSTR U(const char* s) {
    return reinterpret_cast<RPC_CSTR>(const_cast<char*>(s));
}

int Serve() {
    for (const char* protseq : {"ncacn_nb_nb", "ncacn_ip_tcp"})
        if (RpcNetworkIsProtseqValidA(U(protseq)) == RPC_S_OK)
            RpcServerUseProtseqA(U(protseq), 1, nullptr);
    RPC_BINDING_VECTOR* bindings = nullptr;
    if (RpcServerInqBindings(&bindings) != RPC_S_OK) return 2;
    if (RpcEpRegisterA(probe::Spec(), bindings, nullptr, nullptr) != RPC_S_OK) return 3;
    RpcBindingVectorFree(&bindings);
    if (RpcServerRegisterIf(probe::Spec(), nullptr, nullptr) != RPC_S_OK) return 4;
    if (RpcServerListen(1, RPC_C_LISTEN_MAX_CALLS_DEFAULT, FALSE) != RPC_S_OK) return 5;
    if (RpcServerInqBindings(&bindings) != RPC_S_OK) return 6;
    if (RpcEpUnregister(probe::Spec(), bindings, nullptr) != RPC_S_OK) return 7;
    RpcBindingVectorFree(&bindings);
    Sleep(INFINITE);
    return 0;
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR command_line, int) {
    if (std::strncmp(command_line, "serve", 5) == 0) return Serve();
    return 1;
}
