// StatusRpc's server stub: the interface the server registers. The run time unmarshals each
// call by the definition into stub memory (midl_user_allocate), refuses a body that does
// not follow it with a fault before any manager routine runs, calls the manager routine of
// the procedure and marshals its results back.
#include "StatusRpc_def.h"

namespace {

const WINSIM_RPC_PROC kManagers[] = {
    reinterpret_cast<WINSIM_RPC_PROC>(&RpcJobRequest_s),
    reinterpret_cast<WINSIM_RPC_PROC>(&RpcPollStatus_s),
    reinterpret_cast<WINSIM_RPC_PROC>(&RpcDeviceRequest_s),
    reinterpret_cast<WINSIM_RPC_PROC>(&RpcDeviceRequest2_s),
};

const WINSIM_RPC_INTERFACE kServerInterface = {
    statusrpc::kInterfaceId, statusrpc::kNdr, statusrpc::kProcCount, statusrpc::kProcs, kManagers,
    &midl_user_allocate,     &midl_user_free,
};

}  // namespace

RPC_IF_HANDLE StatusRpc_v1_0_s_ifspec = const_cast<WINSIM_RPC_INTERFACE*>(&kServerInterface);
