// zqr4w-job: writes a job stream of the family's packet format to a file, for printing with
// `winsim print` and for the language monitor's tests.
//     zqr4w-job OUT [--pages N] [--bands N] [--band-bytes N] [--copies N] [--collate]
//                   [--reverse] [--doc NAME] [--mono] [--seed N]
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "jobstream.h"

namespace {

constexpr const char* kUsage =
    "usage: zqr4w-job OUT [--pages N] [--bands N] [--band-bytes N] [--copies N] [--collate]\n"
    "                 [--reverse] [--doc NAME] [--mono] [--seed N]\n";

bool IsHelp(const std::string& a) {
    return a == "-h" || a == "--help";
}

}  // namespace

int main(int argc, char** argv) {
    using namespace zqr4w::driver;
    for (int i = 1; i < argc; ++i)
        if (IsHelp(argv[i])) {
            std::fputs(kUsage, stdout);
            return 0;
        }
    // The file comes first: an option there would become a file's name.
    if (argc < 2 || argv[1][0] == '-') {
        std::fputs(kUsage, stderr);
        return 2;
    }
    JobOptions options;
    int pages = 1, bands = 4;
    size_t band_bytes = 4096;
    uint32_t seed = 1;
    for (int i = 2; i < argc; ++i) {
        std::string a = argv[i];
        auto next = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "zqr4w-job: %s needs a value\n", a.c_str());
                std::exit(2);
            }
            return argv[++i];
        };
        if (a == "--pages")
            pages = std::atoi(next().c_str());
        else if (a == "--bands")
            bands = std::atoi(next().c_str());
        else if (a == "--band-bytes")
            band_bytes = std::strtoull(next().c_str(), nullptr, 10);
        else if (a == "--copies")
            options.copies = static_cast<uint32_t>(std::atoi(next().c_str()));
        else if (a == "--collate")
            options.collate = true;
        else if (a == "--reverse")
            options.reverse = true;
        else if (a == "--mono")
            options.four_planes = false;
        else if (a == "--seed")
            seed = static_cast<uint32_t>(std::atoi(next().c_str()));
        else if (a == "--doc") {
            auto name = next();
            options.document.assign(name.begin(), name.end());
        } else {
            std::fprintf(stderr, "zqr4w-job: unknown option %s\n", a.c_str());
            return 2;
        }
    }
    if (pages < 0 || bands < 0 || band_bytes > (64u << 20)) {
        std::fprintf(stderr, "zqr4w-job: bad page or band sizes\n");
        return 2;
    }
    auto job = BuildJob(options, SamplePages(pages, bands, band_bytes, seed));
    std::ofstream out(argv[1], std::ios::binary);
    out.write(reinterpret_cast<const char*>(job.data()), static_cast<std::streamsize>(job.size()));
    if (!out) {
        std::fprintf(stderr, "zqr4w-job: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
