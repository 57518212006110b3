// Under scripts/bench --smoke (ZQR4W_BENCH_SMOKE=1) a benchmark runs its fewest iterations:
// benchmarks that fix their iteration count take it from Iterations().
#pragma once

#include <cstdlib>

namespace bench {

inline bool Smoke() {
    const char* smoke = std::getenv("ZQR4W_BENCH_SMOKE");
    return smoke && *smoke && *smoke != '0';
}

// A fixed iteration count, or one under --smoke.
inline int Iterations(int full) {
    return Smoke() ? 1 : full;
}

}  // namespace bench
