// INI files as other programs leave them: any bytes in the file, read through the list, section
// and value calls with every buffer size, then one write whose value must read back.
#include <unistd.h>
#include <windows.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "winsim/common/machine_config.h"
#include "winsim/internal/machine.h"

namespace {

// A machine of its own for the run, removed when the run ends.
class FuzzMachine {
  public:
    FuzzMachine()
        : dir_(std::filesystem::temp_directory_path() /
               ("winsim-fuzz-ini-" + std::to_string(::getpid()))) {
        std::filesystem::create_directories(dir_ / "c" / "WINDOWS");
        winsim::MachineConfig config;
        config.name = "FUZZ";
        std::string error;
        if (!config.Save(dir_, &error)) std::abort();
        winsim::SetCurrentMachineDirForTesting(dir_);
    }
    ~FuzzMachine() {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    const std::filesystem::path& dir() const { return dir_; }

  private:
    std::filesystem::path dir_;
};

const std::filesystem::path& Machine() {
    static FuzzMachine machine;
    return machine.dir();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    DWORD buffer_size = data[0] % 64;  // small sizes reach the truncation paths
    {
        std::ofstream out(Machine() / "c" / "WINDOWS" / "FUZZ.INI",
                          std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data + 1), static_cast<std::streamsize>(size - 1));
    }
    char small[64], big[4096];
    GetPrivateProfileSectionNamesA(small, buffer_size, "FUZZ.INI");
    DWORD n = GetPrivateProfileSectionNamesA(big, sizeof big, "FUZZ.INI");
    if (n >= sizeof big) std::abort();
    std::string section = n ? std::string(big) : "S";
    GetPrivateProfileStringA(section.c_str(), nullptr, "", small, buffer_size, "FUZZ.INI");
    GetPrivateProfileSectionA(section.c_str(), small, buffer_size, "FUZZ.INI");
    n = GetPrivateProfileStringA(section.c_str(), nullptr, "", big, sizeof big, "FUZZ.INI");
    if (n && big[0]) {
        GetPrivateProfileStringA(section.c_str(), big, "", small, buffer_size, "FUZZ.INI");
        GetPrivateProfileIntA(section.c_str(), big, 0, "FUZZ.INI");
    }
    if (!WritePrivateProfileStringA(section.c_str(), "FuzzKey", "value", "FUZZ.INI")) std::abort();
    n = GetPrivateProfileStringA(section.c_str(), "FUZZKEY", "", big, sizeof big, "FUZZ.INI");
    if (std::string(big, n) != "value") std::abort();
    return 0;
}
