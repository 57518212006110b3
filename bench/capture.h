// A console reporter that also keeps each benchmark's adjusted real time, so a benchmark's
// main can print its ratio against the baseline measured in the same run. Run with
// --benchmark_repetitions (and --benchmark_enable_random_interleaving, which spreads a noisy
// spell of the machine over every benchmark alike), the time kept is the median.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace bench {

class Capture : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& r : runs) {
            if (r.run_type == Run::RT_Aggregate) {
                if (r.aggregate_name == "median") {
                    times[r.run_name.str()] = r.GetAdjustedRealTime();
                    medians_.insert(r.run_name.str());
                }
                continue;
            }
            std::string name = r.benchmark_name();
            if (!medians_.count(name)) times[name] = r.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;

private:
    std::set<std::string> medians_;
};

}  // namespace bench
