// RPC bodies from the network through the unmarshaller of StatusRpc's definition: the first
// byte picks the procedure and the side (request or reply), the rest is the body. A body
// that is taken must give values that lie inside it and marshal back to a body that is
// taken again with the same values.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "StatusRpc_def.h"
#include "winsim/internal/rpc.h"

using namespace winsim::rpc;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const WINSIM_NDR_PROC& proc = statusrpc::kProcs[data[0] % statusrpc::kProcCount];
    const NdrSide side = (data[0] & 0x80) ? NdrSide::Reply : NdrSide::Request;
    std::span<const uint8_t> body(data + 1, size - 1);
    std::vector<NdrValue> values;
    if (UnmarshalBody(proc, side, body, values) != RPC_S_OK) return 0;

    // Rebuild the arguments from the values, as a stub would, and marshal them again.
    std::vector<LONG> longs(proc.param_count);
    std::vector<std::vector<WCHAR>> strings(proc.param_count);
    std::vector<std::vector<BYTE>> buffers(proc.param_count);
    std::vector<void*> pointers(proc.param_count, nullptr);
    std::vector<void*> slots(proc.param_count, nullptr);
    for (unsigned i = 0; i < proc.param_count; ++i) {
        const NdrValue& v = values[i];
        if (!v.bytes.empty() && (v.bytes.data() < body.data() ||
                                 v.bytes.data() + v.bytes.size() > body.data() + body.size()))
            __builtin_trap();
        switch (proc.params[i].kind) {
            case WINSIM_NDR_LONG:
                longs[i] = v.number;
                slots[i] = &longs[i];
                break;
            case WINSIM_NDR_WSTRING:
                if (v.kind == WINSIM_NDR_VOID) {
                    strings[i] = {0};
                } else {
                    if (v.units == 0 || v.bytes.size() != v.units * 2) __builtin_trap();
                    for (std::size_t u = 0; u < v.units; ++u)
                        strings[i].push_back(
                            static_cast<WCHAR>(v.bytes[2 * u] | (v.bytes[2 * u + 1] << 8)));
                    if (strings[i].back() != 0) __builtin_trap();
                }
                pointers[i] = strings[i].data();
                slots[i] = &pointers[i];
                break;
            case WINSIM_NDR_FIXED_BYTES:
                buffers[i].assign(proc.params[i].size, 0);
                if (!v.bytes.empty())
                    std::memcpy(buffers[i].data(), v.bytes.data(), v.bytes.size());
                pointers[i] = buffers[i].data();
                slots[i] = &pointers[i];
                break;
            case WINSIM_NDR_UNIQUE_LONG:
                longs[i] = v.number;
                pointers[i] = v.null ? nullptr : &longs[i];
                slots[i] = &pointers[i];
                break;
        }
    }
    Bytes again;
    LONG result = side == NdrSide::Reply ? values.back().number : 0;
    if (MarshalBody(proc, side, slots.data(), result, again) != RPC_S_OK) __builtin_trap();
    std::vector<NdrValue> second;
    if (UnmarshalBody(proc, side, again, second) != RPC_S_OK) __builtin_trap();
    if (again.size() != body.size()) __builtin_trap();
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (values[i].number != second[i].number || values[i].null != second[i].null ||
            values[i].units != second[i].units ||
            values[i].bytes.size() != second[i].bytes.size() ||
            !std::equal(values[i].bytes.begin(), values[i].bytes.end(), second[i].bytes.begin()))
            __builtin_trap();
    }
    return 0;
}
