// Feeds arbitrary bytes to the checked readers of the hidden window's request records, as
// every one of them would arrive in a WM_COPYDATA, and touches every byte a valid view gives.
#include <cstddef>
#include <cstdint>

#include "sm_request_records.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    size_t sum = 0;
    JobRequestView job;
    if (ReadJobRequestRecord(data, size, &job) == RequestFault::None)
        sum += job.code + job.parameter + job.name.size() + (job.name.empty() ? 0 : job.name[0]);
    StatusWatchView watch;
    if (ReadStatusWatchRecord(data, size, &watch) == RequestFault::None)
        sum += watch.text1.size() + watch.text2.size() + watch.first;
    std::string_view name;
    if (ReadNameRecord(data, size, &name) == RequestFault::None) sum += name.size();
    DeviceRequestView device;
    if (ReadDeviceRequestRecord(data, size, &device) == RequestFault::None) {
        sum += device.name.size() + device.cbOutputCapacity;
        for (DWORD i = 0; i < device.cbInput; ++i) sum += device.input[i];
    }
    if (ReadDeviceRequestName(data, size, &name) == RequestFault::None) sum += name.size();
    volatile size_t sink = sum;
    (void)sink;
    return 0;
}
