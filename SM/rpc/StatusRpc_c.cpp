// StatusRpc's client stubs: each hands its arguments to the run time's stub engine, which
// marshals them by the definition, calls the server the binding names and unmarshals the
// reply (or raises the call's failure).
#include "StatusRpc_def.h"

namespace {

// The three null members are those the server's interface fills with its manager table and its two
// memory routines; calling out needs none of them.
const WINSIM_RPC_INTERFACE kClientInterface = {
    statusrpc::kInterfaceId,
    statusrpc::kNdr,
    statusrpc::kProcCount,
    statusrpc::kProcs,
    nullptr,
    nullptr,
    nullptr,
};

}  // namespace

// The handle type is not const but the interface is, so nothing may write through this pointer.
RPC_IF_HANDLE StatusRpc_v1_0_c_ifspec = const_cast<WINSIM_RPC_INTERFACE*>(&kClientInterface);

using winsim::rpc::ClientCall;

small RpcJobRequest(handle_t Binding, LONG JobCode, LONG JobParameter, const WCHAR* ShareName,
                    const WCHAR* ComputerName) {
    // The number is the procedure's row in kProcs, and the template argument has to be that row's
    // result type.
    return ClientCall<small>(StatusRpc_v1_0_c_ifspec, 0, Binding, JobCode, JobParameter, ShareName,
                             ComputerName);
}

small RpcPollStatus(handle_t Binding, LONG LastSequence, LONG ClientKind, const WCHAR* ShareName,
                    const WCHAR* ComputerName) {
    return ClientCall<small>(StatusRpc_v1_0_c_ifspec, 1, Binding, LastSequence, ClientKind,
                             ShareName, ComputerName);
}

small RpcDeviceRequest(handle_t Binding, LONG RequestCode, BYTE* InputBuffer, LONG InputSize,
                       BYTE* OutputBuffer, LONG* OutputSize, const WCHAR* ShareName,
                       const WCHAR* PrinterName) {
    // Both buffers must be a full STATUSRPC_BUFFER_SIZE long whatever InputSize says: the table
    // sends them whole, and the reply overwrites both.
    return ClientCall<small>(StatusRpc_v1_0_c_ifspec, 2, Binding, RequestCode, InputBuffer,
                             InputSize, OutputBuffer, OutputSize, ShareName, PrinterName);
}

LONG RpcDeviceRequest2(handle_t Binding, LONG RequestCode, BYTE* InputBuffer, LONG InputSize,
                       BYTE* OutputBuffer, LONG* OutputSize, const WCHAR* ShareName,
                       const WCHAR* PrinterName) {
    // The parameter table is the one procedure 2 uses, but the result is a LONG, four bytes in the
    // reply instead of one.
    return ClientCall<LONG>(StatusRpc_v1_0_c_ifspec, 3, Binding, RequestCode, InputBuffer,
                            InputSize, OutputBuffer, OutputSize, ShareName, PrinterName);
}
