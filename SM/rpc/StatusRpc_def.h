// The definition of StatusRpc, from which both stubs are made: its identity and, per
// procedure in operation-number order, the kind, direction and limits of each parameter
// after the binding handle. The run time's stub engine marshals by this table; the stub
// prototypes in StatusRpc.h are checked against it when the stubs compile.
#pragma once

#include "StatusRpc.h"

namespace statusrpc {

inline constexpr RPC_SYNTAX_IDENTIFIER kInterfaceId = {
    {0x4ab9fe79, 0x2da6, 0x4685, {0x8c, 0x72, 0x83, 0x67, 0x67, 0xcb, 0xf3, 0xdb}}, {1, 0}};
inline constexpr RPC_SYNTAX_IDENTIFIER kNdr = {
    {0x8a885d04, 0x1ceb, 0x11c9, {0x9f, 0xe8, 0x08, 0x00, 0x2b, 0x10, 0x48, 0x60}}, {2, 0}};

// [in] long
inline constexpr WINSIM_NDR_PARAM kLong = {WINSIM_NDR_LONG, WINSIM_NDR_IN, 0, 0, 0, 0};
// [in, range(0, 32768)] long
inline constexpr WINSIM_NDR_PARAM kSize = {WINSIM_NDR_LONG,      WINSIM_NDR_IN, 1, 0, 0,
                                           STATUSRPC_BUFFER_SIZE};
// [in, string, ref] const wchar_t*
inline constexpr WINSIM_NDR_PARAM kName = {WINSIM_NDR_WSTRING, WINSIM_NDR_IN, 0, 0, 0, 0};
// [in, out, size_is(32768)] byte*
inline constexpr WINSIM_NDR_PARAM kBuffer = {
    WINSIM_NDR_FIXED_BYTES, WINSIM_NDR_IN | WINSIM_NDR_OUT, 0, STATUSRPC_BUFFER_SIZE, 0, 0};
// [in, out, unique, range(0, 32768)] long*
inline constexpr WINSIM_NDR_PARAM kOutputSize = {
    WINSIM_NDR_UNIQUE_LONG, WINSIM_NDR_IN | WINSIM_NDR_OUT, 1, 0, 0, STATUSRPC_BUFFER_SIZE};

// RpcJobRequest(job code, parameter, share name, computer name)
inline constexpr WINSIM_NDR_PARAM kJobRequest[] = {kLong, kLong, kName, kName};
// RpcPollStatus(last sequence, client kind, share name, computer name)
inline constexpr WINSIM_NDR_PARAM kPollStatus[] = {kLong, kLong, kName, kName};
// RpcDeviceRequest and RpcDeviceRequest2(code, input, input size, output, output size,
// share name, printer name)
inline constexpr WINSIM_NDR_PARAM kDeviceRequest[] = {kLong,       kBuffer, kSize, kBuffer,
                                                      kOutputSize, kName,   kName};

// The rows; `invoke` calls a manager routine with the procedure's prototype (the client's
// and the server's prototypes are the same).
inline constexpr WINSIM_NDR_PROC kProcs[] = {
    {"RpcJobRequest", WINSIM_NDR_SMALL, 4, kJobRequest,
     &winsim::rpc::Invoker<decltype(&RpcJobRequest)>::Invoke},
    {"RpcPollStatus", WINSIM_NDR_SMALL, 4, kPollStatus,
     &winsim::rpc::Invoker<decltype(&RpcPollStatus)>::Invoke},
    {"RpcDeviceRequest", WINSIM_NDR_SMALL, 7, kDeviceRequest,
     &winsim::rpc::Invoker<decltype(&RpcDeviceRequest)>::Invoke},
    {"RpcDeviceRequest2", WINSIM_NDR_LONG, 7, kDeviceRequest,
     &winsim::rpc::Invoker<decltype(&RpcDeviceRequest2)>::Invoke},
};
inline constexpr unsigned short kProcCount = 4;

// Both sides' prototypes say what the table says.
static_assert(winsim::rpc::Matches(&RpcJobRequest, kProcs[0]));
static_assert(winsim::rpc::Matches(&RpcPollStatus, kProcs[1]));
static_assert(winsim::rpc::Matches(&RpcDeviceRequest, kProcs[2]));
static_assert(winsim::rpc::Matches(&RpcDeviceRequest2, kProcs[3]));
static_assert(winsim::rpc::Matches(&RpcJobRequest_s, kProcs[0]));
static_assert(winsim::rpc::Matches(&RpcPollStatus_s, kProcs[1]));
static_assert(winsim::rpc::Matches(&RpcDeviceRequest_s, kProcs[2]));
static_assert(winsim::rpc::Matches(&RpcDeviceRequest2_s, kProcs[3]));

}  // namespace statusrpc
