// Probe: a small RPC interface for the run time's own tests and the RPCPROBE.EXE server.
// The includer defines the manager routines Probe*_s (the test process for in-process
// servers, RPCPROBE.EXE on a machine).
#pragma once

#include <rpc.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <new>

#define PROBE_WHO_SIZE 64

// 0: the caller's machine as the server sees it: "NAME|ADDRESS" into Who.
inline small ProbeWho(handle_t Binding, BYTE* Who);
// 1: A + B.
inline LONG ProbeAdd(handle_t Binding, LONG A, LONG B);
// 2: raises Code on the server.
inline LONG ProbeRaise(handle_t Binding, LONG Code);
// 3: the server stops listening (the call itself still completes).
inline LONG ProbeStopListening(handle_t Binding);
// 4: the manager holds the call until the test lets it go (in-process servers).
inline LONG ProbeHold(handle_t Binding);

extern "C" {
small ProbeWho_s(handle_t Binding, BYTE* Who);
LONG ProbeAdd_s(handle_t Binding, LONG A, LONG B);
LONG ProbeRaise_s(handle_t Binding, LONG Code);
LONG ProbeStopListening_s(handle_t Binding);
LONG ProbeHold_s(handle_t Binding);
}

namespace probe {

inline constexpr WINSIM_NDR_PARAM kLong = {WINSIM_NDR_LONG, WINSIM_NDR_IN, 0, 0, 0, 0};
inline constexpr WINSIM_NDR_PARAM kWho = {
    WINSIM_NDR_FIXED_BYTES, WINSIM_NDR_OUT, 0, PROBE_WHO_SIZE, 0, 0};
inline constexpr WINSIM_NDR_PARAM kWhoParams[] = {kWho};
inline constexpr WINSIM_NDR_PARAM kAddParams[] = {kLong, kLong};
inline constexpr WINSIM_NDR_PARAM kRaiseParams[] = {kLong};

inline constexpr WINSIM_NDR_PROC kProcs[] = {
    {"ProbeWho", WINSIM_NDR_SMALL, 1, kWhoParams,
     &winsim::rpc::Invoker<decltype(&ProbeWho)>::Invoke},
    {"ProbeAdd", WINSIM_NDR_LONG, 2, kAddParams,
     &winsim::rpc::Invoker<decltype(&ProbeAdd)>::Invoke},
    {"ProbeRaise", WINSIM_NDR_LONG, 1, kRaiseParams,
     &winsim::rpc::Invoker<decltype(&ProbeRaise)>::Invoke},
    {"ProbeStopListening", WINSIM_NDR_LONG, 0, nullptr,
     &winsim::rpc::Invoker<decltype(&ProbeStopListening)>::Invoke},
    {"ProbeHold", WINSIM_NDR_LONG, 0, nullptr, &winsim::rpc::Invoker<decltype(&ProbeHold)>::Invoke},
};
static_assert(winsim::rpc::Matches(&ProbeWho, kProcs[0]));
static_assert(winsim::rpc::Matches(&ProbeAdd, kProcs[1]));
static_assert(winsim::rpc::Matches(&ProbeRaise, kProcs[2]));
static_assert(winsim::rpc::Matches(&ProbeStopListening, kProcs[3]));
static_assert(winsim::rpc::Matches(&ProbeHold, kProcs[4]));

inline void* Allocate(size_t n) {
    return ::operator new(n, std::nothrow);
}
inline void Release(void* p) {
    ::operator delete(p);
}

inline const WINSIM_RPC_PROC kManagers[] = {
    reinterpret_cast<WINSIM_RPC_PROC>(&ProbeWho_s),
    reinterpret_cast<WINSIM_RPC_PROC>(&ProbeAdd_s),
    reinterpret_cast<WINSIM_RPC_PROC>(&ProbeRaise_s),
    reinterpret_cast<WINSIM_RPC_PROC>(&ProbeStopListening_s),
    reinterpret_cast<WINSIM_RPC_PROC>(&ProbeHold_s),
};

inline const WINSIM_RPC_INTERFACE kInterface = {
    {{0x2f0e6a31, 0x0b5c, 0x4c1d, {0x9a, 0x3e, 0x51, 0x7b, 0x20, 0x44, 0xc6, 0x8d}}, {1, 0}},
    {{0x8a885d04, 0x1ceb, 0x11c9, {0x9f, 0xe8, 0x08, 0x00, 0x2b, 0x10, 0x48, 0x60}}, {2, 0}},
    5,
    kProcs,
    kManagers,
    &Allocate,
    &Release,
};
inline RPC_IF_HANDLE Spec() {
    return const_cast<WINSIM_RPC_INTERFACE*>(&kInterface);
}

// An interface nobody registers.
inline const WINSIM_RPC_INTERFACE kUnknown = {
    {{0x00000001, 0x0002, 0x0003, {4, 5, 6, 7, 8, 9, 10, 11}}, {1, 0}},
    {{0x8a885d04, 0x1ceb, 0x11c9, {0x9f, 0xe8, 0x08, 0x00, 0x2b, 0x10, 0x48, 0x60}}, {2, 0}},
    5,
    kProcs,
    nullptr,
    nullptr,
    nullptr,
};
inline RPC_IF_HANDLE UnknownSpec() {
    return const_cast<WINSIM_RPC_INTERFACE*>(&kUnknown);
}

}  // namespace probe

// The client stubs.
inline small ProbeWho(handle_t b, BYTE* who) {
    return winsim::rpc::ClientCall<small>(probe::Spec(), 0, b, who);
}
inline LONG ProbeAdd(handle_t b, LONG x, LONG y) {
    return winsim::rpc::ClientCall<LONG>(probe::Spec(), 1, b, x, y);
}
inline LONG ProbeRaise(handle_t b, LONG code) {
    return winsim::rpc::ClientCall<LONG>(probe::Spec(), 2, b, code);
}
inline LONG ProbeStopListening(handle_t b) {
    return winsim::rpc::ClientCall<LONG>(probe::Spec(), 3, b);
}
inline LONG ProbeHold(handle_t b) {
    return winsim::rpc::ClientCall<LONG>(probe::Spec(), 4, b);
}

// The code a call raises, or RPC_S_OK when it raises none.
inline RPC_STATUS RaisedBy(const std::function<void()>& call) {
    RPC_STATUS caught = RPC_S_OK;
    RpcTryExcept {
        call();
    }
    RpcExcept(1) {
        caught = RpcExceptionCode();
    }
    RpcEndExcept;
    return caught;
}

// The manager routine both servers share: the caller as winsim's call gives it (for the call
// on this thread), checked against what RpcBindingInqAuthClientA says for the binding.
inline small ProbeWhoManager(handle_t binding, BYTE* who) {
    char name[32] = {}, address[24] = {};
    if (WinsimRpcInqCallerMachineA(nullptr, name, sizeof name, address, sizeof address) != RPC_S_OK)
        return 0;
    RPC_AUTHZ_HANDLE privs = nullptr;
    ULONG level = 0;
    if (RpcBindingInqAuthClientA(binding, &privs, nullptr, &level, nullptr, nullptr) != RPC_S_OK ||
        std::strcmp(static_cast<const char*>(privs), name) != 0 ||
        level != RPC_C_AUTHN_LEVEL_CONNECT)
        return 0;
    std::snprintf(reinterpret_cast<char*>(who), PROBE_WHO_SIZE, "%s|%s", name, address);
    return 1;
}

// A process that only calls: managers that are never run, for the interface table.
#ifdef PROBE_CLIENT_ONLY
extern "C" small ProbeWho_s(handle_t, BYTE*) {
    return 0;
}
extern "C" LONG ProbeAdd_s(handle_t, LONG, LONG) {
    return 0;
}
extern "C" LONG ProbeRaise_s(handle_t, LONG) {
    return 0;
}
extern "C" LONG ProbeStopListening_s(handle_t) {
    return 0;
}
extern "C" LONG ProbeHold_s(handle_t) {
    return 0;
}
#endif
