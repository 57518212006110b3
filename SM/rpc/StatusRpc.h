/* StatusRpc: the status remote procedure call interface between the status managers of
   two computers. UUID 4ab9fe79-2da6-4685-8c72-836767cbf3db, version 1.0, NDR.

   Every procedure takes an explicit binding handle first. The data buffers are always
   STATUSRPC_BUFFER_SIZE bytes and travel in both directions on every call. Strings are
   UTF-16 and terminated. The sizes are 0 to STATUSRPC_BUFFER_SIZE; the server's stub refuses
   a call with any other size before the manager routine runs.

   Client side (the status manager): call RpcJobRequest ... RpcDeviceRequest2 with a binding;
   a failed call raises an RPC exception (RpcTryExcept).

   Server side (the remote status server): define the manager routines RpcJobRequest_s ...
   RpcDeviceRequest2_s (or define STATUSRPC_SERVER_SIDE before including this header and write
   them under their plain names), midl_user_allocate and midl_user_free, and register
   StatusRpc_v1_0_s_ifspec. */
#pragma once

#include <rpc.h>

#define STATUSRPC_BUFFER_SIZE 32768

#ifdef __cplusplus
extern "C" {
#endif

extern RPC_IF_HANDLE StatusRpc_v1_0_c_ifspec;
extern RPC_IF_HANDLE StatusRpc_v1_0_s_ifspec;

/* Stub memory: from the program's general-purpose heap. */
void* __RPC_USER midl_user_allocate(size_t size);
void __RPC_USER midl_user_free(void* block);

/* 0: a job request (job code, its parameter, the printer's share name on the server, the
   caller's computer name). 1 done, 0 not done. */
small RpcJobRequest(handle_t Binding, LONG JobCode, LONG JobParameter, const WCHAR* ShareName,
                    const WCHAR* ComputerName);
/* 1: a status poll (last sequence taken, client kind, share name, the computer whose
   mailslot receives the status). 1 done, 0 not done. */
small RpcPollStatus(handle_t Binding, LONG LastSequence, LONG ClientKind, const WCHAR* ShareName,
                    const WCHAR* ComputerName);
/* 2: a device request with its results through the server's registry. 1 done, 0 not done.
   OutputSize may be null: no output then. */
small RpcDeviceRequest(handle_t Binding, LONG RequestCode, BYTE* InputBuffer, LONG InputSize,
                       BYTE* OutputBuffer, LONG* OutputSize, const WCHAR* ShareName,
                       const WCHAR* PrinterName);
/* 3: a device request with its results through the server's shared memory. 0 done, else an
   error code. */
LONG RpcDeviceRequest2(handle_t Binding, LONG RequestCode, BYTE* InputBuffer, LONG InputSize,
                       BYTE* OutputBuffer, LONG* OutputSize, const WCHAR* ShareName,
                       const WCHAR* PrinterName);

/* The manager routines the server stub calls. */
small RpcJobRequest_s(handle_t Binding, LONG JobCode, LONG JobParameter, const WCHAR* ShareName,
                      const WCHAR* ComputerName);
small RpcPollStatus_s(handle_t Binding, LONG LastSequence, LONG ClientKind, const WCHAR* ShareName,
                      const WCHAR* ComputerName);
small RpcDeviceRequest_s(handle_t Binding, LONG RequestCode, BYTE* InputBuffer, LONG InputSize,
                         BYTE* OutputBuffer, LONG* OutputSize, const WCHAR* ShareName,
                         const WCHAR* PrinterName);
LONG RpcDeviceRequest2_s(handle_t Binding, LONG RequestCode, BYTE* InputBuffer, LONG InputSize,
                         BYTE* OutputBuffer, LONG* OutputSize, const WCHAR* ShareName,
                         const WCHAR* PrinterName);

#ifdef __cplusplus
}
#endif

#ifdef STATUSRPC_SERVER_SIDE
#define RpcJobRequest RpcJobRequest_s
#define RpcPollStatus RpcPollStatus_s
#define RpcDeviceRequest RpcDeviceRequest_s
#define RpcDeviceRequest2 RpcDeviceRequest2_s
#endif
