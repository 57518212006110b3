// The machine's clock in this process (see winsim/proto/clock_page.h): what GetTickCount,
// QueryPerformanceCounter and the timers of other areas read. Off a machine it is the real
// monotonic clock.
#pragma once

#include <cstdint>

namespace winsim {

int64_t MachineNowNs();

}  // namespace winsim
