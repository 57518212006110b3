// The endpoint mapper's client side.
#include "runtime.h"

namespace winsim::rpc {

RPC_STATUS ResolveEndpoint(Binding&, const RPC_SYNTAX_IDENTIFIER&) { return EPT_S_NOT_REGISTERED; }

}  // namespace winsim::rpc

WINSIM_API RPC_STATUS RPC_ENTRY RpcEpRegisterA(RPC_IF_HANDLE, RPC_BINDING_VECTOR*, UUID_VECTOR*, RPC_CSTR) {
    return EPT_S_CANT_PERFORM_OP;
}
WINSIM_API RPC_STATUS RPC_ENTRY RpcEpUnregister(RPC_IF_HANDLE, RPC_BINDING_VECTOR*, UUID_VECTOR*) {
    return EPT_S_CANT_PERFORM_OP;
}
