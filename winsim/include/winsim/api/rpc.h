// The RPC run time: string bindings, protocol sequences, the endpoint mapper, listening, the
// management calls, exceptions and the stub engine that interface stubs call.
//
// Protocol sequences: "ncacn_ip_tcp" (TCP on the machines' own addresses), "ncacn_nb_nb"
// (a NetBIOS-style transport: local stream sockets named by computer name and a numeric
// endpoint, one name space per network) and "ncacn_np" (client side only; nobody serves
// named pipes here, so connecting fails). A machine may declare a sequence unsupported with
// machine.ini's `rpc_protseqs` list.
//
// Exceptions are C++ exceptions under the RpcTryExcept macros; code that uses the macros
// reads like Windows code:
//
//     RpcTryExcept {
//         done = RpcPollStatus(binding, ...);
//     }
//     RpcExcept(1) {
//         error = RpcExceptionCode();
//     }
//     RpcEndExcept
#pragma once

#include "winsim/api/base.h"
#include "winsim/api/error.h"

#define RPC_ENTRY
#define __RPC_USER
#define __RPC_FAR
#define __RPC_API
#define __RPC_STUB

typedef LONG RPC_STATUS;
typedef unsigned char* RPC_CSTR;
typedef void* RPC_BINDING_HANDLE;
typedef RPC_BINDING_HANDLE handle_t;
typedef void* RPC_IF_HANDLE;
typedef void* RPC_AUTHZ_HANDLE;
typedef void* RPC_MGR_EPV;
typedef unsigned char boolean;
typedef signed char small;

typedef struct _RPC_VERSION {
    USHORT MajorVersion;
    USHORT MinorVersion;
} RPC_VERSION;

typedef struct _RPC_SYNTAX_IDENTIFIER {
    GUID SyntaxGUID;
    RPC_VERSION SyntaxVersion;
} RPC_SYNTAX_IDENTIFIER, *PRPC_SYNTAX_IDENTIFIER;

typedef struct _RPC_BINDING_VECTOR {
    ULONG Count;
    RPC_BINDING_HANDLE BindingH[1];
} RPC_BINDING_VECTOR;

typedef struct _UUID_VECTOR {
    ULONG Count;
    UUID* Uuid[1];
} UUID_VECTOR;

typedef RPC_STATUS RPC_ENTRY RPC_IF_CALLBACK_FN(RPC_IF_HANDLE InterfaceUuid, void* Context);

#define RPC_C_LISTEN_MAX_CALLS_DEFAULT 1234
#define RPC_C_PROTSEQ_MAX_REQS_DEFAULT 10
#define RPC_C_AUTHN_LEVEL_NONE 1
#define RPC_C_AUTHN_LEVEL_CONNECT 2
#define RPC_C_AUTHN_NONE 0
#define RPC_C_AUTHN_WINNT 10
#define RPC_C_AUTHZ_NONE 0
#define RPC_C_AUTHZ_NAME 1
#define RPC_IF_AUTOLISTEN 0x0001
#ifndef EXCEPTION_EXECUTE_HANDLER
#define EXCEPTION_EXECUTE_HANDLER 1
#define EXCEPTION_CONTINUE_SEARCH 0
#endif

// ------------------------------------------------------------------------- string bindings

// "[ObjUuid@]ProtSeq:NetworkAddr[Endpoint,Options]"; every part may be null or empty but
// the protocol sequence. Strings the run time returns are freed with RpcStringFreeA.
WINSIM_API RPC_STATUS RPC_ENTRY RpcStringBindingComposeA(RPC_CSTR ObjUuid, RPC_CSTR ProtSeq,
                                                         RPC_CSTR NetworkAddr, RPC_CSTR Endpoint,
                                                         RPC_CSTR Options, RPC_CSTR* StringBinding);
WINSIM_API RPC_STATUS RPC_ENTRY RpcStringBindingParseA(RPC_CSTR StringBinding, RPC_CSTR* ObjUuid,
                                                       RPC_CSTR* Protseq, RPC_CSTR* NetworkAddr,
                                                       RPC_CSTR* Endpoint,
                                                       RPC_CSTR* NetworkOptions);
WINSIM_API RPC_STATUS RPC_ENTRY RpcStringFreeA(RPC_CSTR* String);
WINSIM_API RPC_STATUS RPC_ENTRY RpcBindingFromStringBindingA(RPC_CSTR StringBinding,
                                                             RPC_BINDING_HANDLE* Binding);
WINSIM_API RPC_STATUS RPC_ENTRY RpcBindingToStringBindingA(RPC_BINDING_HANDLE Binding,
                                                           RPC_CSTR* StringBinding);
WINSIM_API RPC_STATUS RPC_ENTRY RpcBindingCopy(RPC_BINDING_HANDLE SourceBinding,
                                               RPC_BINDING_HANDLE* DestinationBinding);
WINSIM_API RPC_STATUS RPC_ENTRY RpcBindingFree(RPC_BINDING_HANDLE* Binding);
// RPC_S_OK, RPC_S_PROTSEQ_NOT_SUPPORTED (unknown here, or declared unsupported by the
// machine) or RPC_S_INVALID_RPC_PROTSEQ (not a protocol sequence at all).
WINSIM_API RPC_STATUS RPC_ENTRY RpcNetworkIsProtseqValidA(RPC_CSTR Protseq);

// ----------------------------------------------------------------------------------- server

WINSIM_API RPC_STATUS RPC_ENTRY RpcServerUseProtseqA(RPC_CSTR Protseq, unsigned int MaxCalls,
                                                     void* SecurityDescriptor);
WINSIM_API RPC_STATUS RPC_ENTRY RpcServerUseProtseqEpA(RPC_CSTR Protseq, unsigned int MaxCalls,
                                                       RPC_CSTR Endpoint, void* SecurityDescriptor);
WINSIM_API RPC_STATUS RPC_ENTRY RpcServerInqBindings(RPC_BINDING_VECTOR** BindingVector);
WINSIM_API RPC_STATUS RPC_ENTRY RpcBindingVectorFree(RPC_BINDING_VECTOR** BindingVector);
WINSIM_API RPC_STATUS RPC_ENTRY RpcServerRegisterIf(RPC_IF_HANDLE IfSpec, UUID* MgrTypeUuid,
                                                    RPC_MGR_EPV* MgrEpv);
WINSIM_API RPC_STATUS RPC_ENTRY RpcServerRegisterIfEx(RPC_IF_HANDLE IfSpec, UUID* MgrTypeUuid,
                                                      RPC_MGR_EPV* MgrEpv, unsigned int Flags,
                                                      unsigned int MaxCalls,
                                                      RPC_IF_CALLBACK_FN* IfCallback);
WINSIM_API RPC_STATUS RPC_ENTRY RpcServerUnregisterIf(RPC_IF_HANDLE IfSpec, UUID* MgrTypeUuid,
                                                      unsigned int WaitForCallsToComplete);
WINSIM_API RPC_STATUS RPC_ENTRY RpcServerListen(unsigned int MinimumCallThreads,
                                                unsigned int MaxCalls, unsigned int DontWait);
// Binding null: this process's server (a remote stop is refused with RPC_S_ACCESS_DENIED).
WINSIM_API RPC_STATUS RPC_ENTRY RpcMgmtStopServerListening(RPC_BINDING_HANDLE Binding);
// RPC_S_OK when the server listens, RPC_S_NOT_LISTENING when it runs but does not,
// RPC_S_SERVER_UNAVAILABLE when nobody answers. Binding null: this process's server.
WINSIM_API RPC_STATUS RPC_ENTRY RpcMgmtIsServerListening(RPC_BINDING_HANDLE Binding);
WINSIM_API RPC_STATUS RPC_ENTRY RpcMgmtWaitServerListen(void);

// ------------------------------------------------------------------------ endpoint mapper
// Each machine's host service keeps its endpoint map; another machine's map is asked over
// the network.
WINSIM_API RPC_STATUS RPC_ENTRY RpcEpRegisterA(RPC_IF_HANDLE IfSpec,
                                               RPC_BINDING_VECTOR* BindingVector,
                                               UUID_VECTOR* UuidVector, RPC_CSTR Annotation);
WINSIM_API RPC_STATUS RPC_ENTRY RpcEpUnregister(RPC_IF_HANDLE IfSpec,
                                                RPC_BINDING_VECTOR* BindingVector,
                                                UUID_VECTOR* UuidVector);
// Fills in the endpoint of a binding that has none; EPT_S_NOT_REGISTERED when the server's
// machine has nothing registered for the interface and protocol sequence.
WINSIM_API RPC_STATUS RPC_ENTRY RpcEpResolveBinding(RPC_BINDING_HANDLE Binding,
                                                    RPC_IF_HANDLE IfSpec);

// ------------------------------------------------------------------------- caller identity
// In a manager routine, with the binding handle the routine was given (or null for the
// call running on this thread): the caller's machine, from the address its connection
// comes from. *Privs receives the caller's computer name (valid during the call),
// *AuthnLevel RPC_C_AUTHN_LEVEL_CONNECT, *AuthnSvc RPC_C_AUTHN_WINNT, *AuthzSvc
// RPC_C_AUTHZ_NAME; ServerPrincName, when asked, a copy of this machine's name to be freed
// with RpcStringFreeA. RPC_S_NO_CALL_ACTIVE outside a call.
WINSIM_API RPC_STATUS RPC_ENTRY RpcBindingInqAuthClientA(RPC_BINDING_HANDLE ClientBinding,
                                                         RPC_AUTHZ_HANDLE* Privs,
                                                         RPC_CSTR* ServerPrincName,
                                                         ULONG* AuthnLevel, ULONG* AuthnSvc,
                                                         ULONG* AuthzSvc);
// winsim's own call for the same: the caller's computer name (as the network lists it,
// "" when its address belongs to no known machine) and its IPv4 address in dotted form
// ("" for a transport without addresses). Either buffer may be null. Both strings are cut
// to their buffers with a terminator; RPC_S_STRING_TOO_LONG says one did not fit.
WINSIM_API RPC_STATUS RPC_ENTRY WinsimRpcInqCallerMachineA(RPC_BINDING_HANDLE ClientBinding,
                                                           LPSTR ComputerName,
                                                           DWORD ComputerNameSize, LPSTR Address,
                                                           DWORD AddressSize);

// ------------------------------------------------------------------------------ exceptions

WINSIM_API void RPC_ENTRY RpcRaiseException(RPC_STATUS Exception);

#ifdef __cplusplus
// What RpcRaiseException and the client stubs throw.
struct WinsimRpcException {
    RPC_STATUS code;
};

#define RpcTryExcept try {
#define RpcExcept(expr)                                       \
    }                                                         \
    catch (const WinsimRpcException& winsim_rpc_exception_) { \
        if (!(expr)) throw;                                   \
        {
#define RpcEndExcept \
    }                \
    }
#define RpcExceptionCode() (winsim_rpc_exception_.code)
#endif

// ----------------------------------------------------------------------------- stub engine
// An interface is a table: its identity, and per procedure the kinds and directions of its
// parameters after the binding handle. The client stub of a procedure hands its arguments
// (args[i] points at parameter i) to WinsimNdrClientCall, which marshals them, makes the
// call and unmarshals the reply into them; the server's run time unmarshals a request by
// the same table and calls the manager routine through the procedure's invoke thunk.
//
// Wire form (NDR, little-endian, each item aligned to its size from the body's start):
//   LONG           4 bytes
//   SMALL          1 byte (results only)
//   WSTRING        [in, string, ref] UTF-16: max count, offset 0, actual count (units with
//                  the terminator), the units
//   FIXED_BYTES    [in, out, size_is(size)] byte array: max count (= size), size bytes
//   UNIQUE_LONG    [in, out, unique] LONG*: referent id (0 for null), then the LONG
// A request carries the "in" parameters in order, a reply the "out" parameters in order and
// then the result. Every count is checked against the table and the body's length.
enum WinsimNdrKind {
    WINSIM_NDR_VOID = 0,
    WINSIM_NDR_LONG = 1,
    WINSIM_NDR_SMALL = 2,
    WINSIM_NDR_WSTRING = 3,
    WINSIM_NDR_FIXED_BYTES = 4,
    WINSIM_NDR_UNIQUE_LONG = 5,
};
#define WINSIM_NDR_IN 1
#define WINSIM_NDR_OUT 2

typedef struct _WINSIM_NDR_PARAM {
    unsigned char kind;       // WinsimNdrKind
    unsigned char direction;  // WINSIM_NDR_IN | WINSIM_NDR_OUT
    unsigned char has_range;  // LONG and UNIQUE_LONG values must lie in [range_min, range_max]
    ULONG size;               // FIXED_BYTES: the constant size of the array
    LONG range_min;
    LONG range_max;
} WINSIM_NDR_PARAM;

typedef void (*WINSIM_RPC_PROC)(void);
// Calls a manager routine with the unmarshalled arguments (args laid out as for the client).
typedef LONG (*WINSIM_NDR_INVOKE)(WINSIM_RPC_PROC Manager, RPC_BINDING_HANDLE Binding,
                                  void* const* Args);

typedef struct _WINSIM_NDR_PROC {
    const char* name;
    unsigned char result;  // WINSIM_NDR_SMALL or WINSIM_NDR_LONG
    unsigned short param_count;
    const WINSIM_NDR_PARAM* params;
    WINSIM_NDR_INVOKE invoke;  // server side; null in a client-only table
} WINSIM_NDR_PROC;

typedef struct _WINSIM_RPC_INTERFACE {
    RPC_SYNTAX_IDENTIFIER InterfaceId;
    RPC_SYNTAX_IDENTIFIER TransferSyntax;
    unsigned short proc_count;
    const WINSIM_NDR_PROC* procs;
    const WINSIM_RPC_PROC* default_epv;  // server side: the manager routines, by procedure
    void* (*allocate)(size_t);           // server side: midl_user_allocate
    void (*release)(void*);              // server side: midl_user_free
} WINSIM_RPC_INTERFACE;

// Raises the call's failure as an exception (RPC_S_SERVER_UNAVAILABLE, RPC_S_CALL_FAILED,
// RPC_X_BAD_STUB_DATA, the server's fault code, ...); returns the procedure's result.
WINSIM_API LONG RPC_ENTRY WinsimNdrClientCall(RPC_IF_HANDLE IfSpec, unsigned int Procedure,
                                              RPC_BINDING_HANDLE Binding, void* const* Args);

#ifdef __cplusplus
#include <cstddef>
#include <type_traits>
#include <utility>

namespace winsim::rpc {

// The C++ type a parameter kind has in the stubs' prototypes, so the prototypes can be
// checked against the interface table at compile time.
template <class T>
constexpr unsigned char KindOf() {
    if constexpr (std::is_same_v<T, LONG>)
        return WINSIM_NDR_LONG;
    else if constexpr (std::is_same_v<T, small>)
        return WINSIM_NDR_SMALL;
    else if constexpr (std::is_same_v<T, const WCHAR*>)
        return WINSIM_NDR_WSTRING;
    else if constexpr (std::is_same_v<T, BYTE*>)
        return WINSIM_NDR_FIXED_BYTES;
    else if constexpr (std::is_same_v<T, LONG*>)
        return WINSIM_NDR_UNIQUE_LONG;
    else
        return WINSIM_NDR_VOID;
}

// True when a prototype R(handle_t, A...) matches the procedure's row of the table.
template <class R, class... A>
constexpr bool Matches(R (*)(RPC_BINDING_HANDLE, A...), const WINSIM_NDR_PROC& proc) {
    if (proc.param_count != sizeof...(A) || proc.result != KindOf<R>()) return false;
    const unsigned char kinds[] = {KindOf<A>()..., 0};
    for (std::size_t i = 0; i < sizeof...(A); ++i)
        if (kinds[i] == WINSIM_NDR_VOID || kinds[i] != proc.params[i].kind) return false;
    return true;
}

// A client stub's body: the arguments by address, the call, the result as the prototype's.
template <class R, class... A>
R ClientCall(RPC_IF_HANDLE ifspec, unsigned int procedure, RPC_BINDING_HANDLE binding, A... args) {
    void* const slots[] = {static_cast<void*>(&args)..., nullptr};
    return static_cast<R>(WinsimNdrClientCall(ifspec, procedure, binding, slots));
}

template <class R, class... A, std::size_t... I>
LONG InvokeWith(R (*fn)(RPC_BINDING_HANDLE, A...), RPC_BINDING_HANDLE binding, void* const* args,
                std::index_sequence<I...>) {
    return static_cast<LONG>(fn(binding, *static_cast<A*>(args[I])...));
}

// The invoke thunk of a procedure whose manager routine has the prototype F.
template <class F>
struct Invoker;
template <class R, class... A>
struct Invoker<R (*)(RPC_BINDING_HANDLE, A...)> {
    static LONG Invoke(WINSIM_RPC_PROC manager, RPC_BINDING_HANDLE binding, void* const* args) {
        auto fn = reinterpret_cast<R (*)(RPC_BINDING_HANDLE, A...)>(manager);
        return InvokeWith(fn, binding, args, std::index_sequence_for<A...>{});
    }
};

}  // namespace winsim::rpc
#endif
