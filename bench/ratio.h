// How a benchmark reports its figures. Each figure is a ratio against a baseline measured in
// the same run, printed on one line with its goal and whether this run met it:
//
//   ratio: cross-process WM_COPYDATA / raw round trip = 1.84 (goal <= 2.00, met)
//
// scripts/bench collects every "ratio: " line into the summary table at its end, so a new
// benchmark joins the table by calling Ratio where it prints its figure.
//
// Under scripts/bench --smoke (ZQR4W_BENCH_SMOKE=1) a benchmark runs its fewest iterations:
// benchmarks that fix their iteration count take it from Iterations().
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

namespace bench {

enum class Goal { AtMost, AtLeast, None };

// Prints the figure `value` of `what` against its goal; returns whether the goal is met.
inline bool Ratio(const std::string& what, double value, Goal goal = Goal::None,
                  double target = 0) {
    bool met = goal == Goal::None || (goal == Goal::AtMost ? value <= target : value >= target);
    if (goal == Goal::None)
        std::printf("ratio: %s = %.2f (no goal)\n", what.c_str(), value);
    else
        std::printf("ratio: %s = %.2f (goal %s %.2f, %s)\n", what.c_str(), value,
                    goal == Goal::AtMost ? "<=" : ">=", target, met ? "met" : "not met");
    std::fflush(stdout);
    return met;
}

inline bool Smoke() {
    const char* smoke = std::getenv("ZQR4W_BENCH_SMOKE");
    return smoke && *smoke && *smoke != '0';
}

// A fixed iteration count, or one under --smoke.
inline int Iterations(int full) {
    return Smoke() ? 1 : full;
}

}  // namespace bench
