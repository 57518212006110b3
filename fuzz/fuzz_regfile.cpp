// .reg files are outside input (a person's file, `winsim reg import`). Any file is either
// refused with a message or applied; what it applied exports and imports again cleanly.
// The store is the machine's registry layout in memory, and every input's changes are undone
// after it, so each input starts from the same fresh store and costs no disk writes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "winsim/api/error.h"
#include "winsim/common/machine_config.h"
#include "winsim/internal/registry.h"

namespace {

winsim::registry::MachineRegistry& Registry() {
    static std::unique_ptr<winsim::registry::MachineRegistry> reg = [] {
        winsim::MachineConfig machine;
        machine.name = "FUZZ";
        std::string error;
        auto r = winsim::registry::MachineRegistry::OpenInMemory(machine, &error);
        if (!r) std::abort();
        return r;
    }();
    return *reg;
}

void Check(winsim::registry::MachineRegistry& reg, std::string_view input) {
    std::string error;
    LONG e = reg.Import(input, &error);
    if (e != ERROR_SUCCESS) {
        if (error.empty()) std::abort();  // every refusal says why
        return;
    }
    for (const char* root : {"HKEY_LOCAL_MACHINE", "HKEY_USERS"}) {
        std::string exported;
        if (reg.Export(root, winsim::registry::RegFormat::Regedit4, &exported) != ERROR_SUCCESS) std::abort();
        if (reg.Import(exported, &error) != ERROR_SUCCESS) {
            std::fprintf(stderr, "the export of %s does not import: %s\n", root, error.c_str());
            std::abort();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto& reg = Registry();
    if (reg.HoldChanges() != ERROR_SUCCESS) std::abort();
    Check(reg, std::string_view(reinterpret_cast<const char*>(data), size));
    reg.DiscardChanges();
    return 0;
}
