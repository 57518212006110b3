// zqr4w-chartpack: writes the family's chart pack, and with --damaged DIR also damaged packs
// for tests: bad-footer.bin (footer not "ROOT"), bad-entry.bin (the first entry's magic
// broken), past-end.bin (a test chart reaching past the end of the file), short.bin (the
// pack cut in the middle of its directory).
//     zqr4w-chartpack OUT [--damaged DIR]
#include <cstdio>
#include <fstream>
#include <string>

#include "chartpack.h"

namespace {

bool Write(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) std::fprintf(stderr, "zqr4w-chartpack: cannot write %s\n", path.c_str());
    return static_cast<bool>(out);
}

void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

int main(int argc, char** argv) {
    using namespace zqr4w::driver;
    const char* usage = "usage: zqr4w-chartpack OUT [--damaged DIR]\n";
    for (int i = 1; i < argc; ++i)
        if (std::string(argv[i]) == "-h" || std::string(argv[i]) == "--help") {
            std::fputs(usage, stdout);
            return 0;
        }
    std::string damaged;
    if (argc == 4 && std::string(argv[2]) == "--damaged") damaged = argv[3];
    // The file comes first: an option there would become a file's name.
    if ((argc != 2 && damaged.empty()) || argc < 2 || argv[1][0] == '-') {
        std::fputs(usage, stderr);
        return 2;
    }
    auto members = FamilyChartMembers();
    ChartPackLayout layout;
    auto pack = BuildChartPack(members, &layout);
    if (!Write(argv[1], pack)) return 1;
    if (damaged.empty()) return 0;
    auto bad_footer = pack;
    bad_footer[layout.footer] = 'r';
    auto bad_entry = pack;
    bad_entry[layout.entries[0] + 3] = '_';
    auto past_end = pack;
    Put32(past_end, layout.entries[10] + 16, static_cast<uint32_t>(pack.size()));  // ZQR4WCH1.BIN
    std::vector<uint8_t> cut(pack.begin(), pack.begin() + static_cast<long>(layout.entries[6]));
    cut.insert(cut.end(), pack.end() - 12, pack.end());
    bool ok = Write(damaged + "/bad-footer.bin", bad_footer) && Write(damaged + "/bad-entry.bin", bad_entry) &&
              Write(damaged + "/past-end.bin", past_end) && Write(damaged + "/short.bin", cut);
    return ok ? 0 : 1;
}
