// Where a benchmark finds the machines' programs: ZQR4W_BIN_DIR, or else the build's bin folder
// beside the benchmarks' own.
#pragma once

#include <cstdlib>
#include <filesystem>

namespace bench {

inline void DefaultBinDir() {
    if (std::getenv("ZQR4W_BIN_DIR")) return;
    auto bin = std::filesystem::canonical("/proc/self/exe").parent_path().parent_path() / "bin";
    ::setenv("ZQR4W_BIN_DIR", bin.c_str(), 1);
}

}  // namespace bench
