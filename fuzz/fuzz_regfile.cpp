// .reg files are outside input (a person's file, `winsim reg import`). Any file is either
// refused with a message or applied; what it applied exports and imports again cleanly.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "winsim/api/error.h"
#include "winsim/common/machine_config.h"
#include "winsim/internal/registry.h"

namespace {

class Scratch {
public:
    Scratch() : dir_(std::filesystem::temp_directory_path() / ("winsim-fuzz-regfile-" + std::to_string(::getpid()))) {}
    ~Scratch() {
        reg_.reset();
        std::filesystem::remove_all(dir_);
    }
    // A fresh store now and then keeps it small over a long run.
    winsim::registry::MachineRegistry& Registry() {
        if (!reg_ || ++uses_ % 256 == 0) {
            reg_.reset();
            std::filesystem::remove_all(dir_);
            std::filesystem::create_directories(dir_);
            winsim::MachineConfig machine;
            machine.name = "FUZZ";
            std::string error;
            if (!machine.Save(dir_, &error)) std::abort();
            reg_ = winsim::registry::MachineRegistry::Open(dir_, &error);
            if (!reg_) std::abort();
        }
        return *reg_;
    }

private:
    std::filesystem::path dir_;
    std::unique_ptr<winsim::registry::MachineRegistry> reg_;
    unsigned uses_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Scratch scratch;
    auto& reg = scratch.Registry();
    std::string_view input(reinterpret_cast<const char*>(data), size);
    std::string error;
    LONG e = reg.Import(input, &error);
    if (e != ERROR_SUCCESS) {
        if (error.empty()) std::abort();  // every refusal says why
        return 0;
    }
    for (const char* root : {"HKEY_LOCAL_MACHINE", "HKEY_USERS"}) {
        std::string exported;
        if (reg.Export(root, winsim::registry::RegFormat::Regedit4, &exported) != ERROR_SUCCESS) std::abort();
        if (reg.Import(exported, &error) != ERROR_SUCCESS) {
            std::fprintf(stderr, "the export of %s does not import: %s\n", root, error.c_str());
            std::abort();
        }
    }
    return 0;
}
