// The reader of module files and resource containers, and the template readers behind it:
// any bytes give a clean result or a clean refusal.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "winsim/internal/resources.h"

namespace res = winsim::resources;

namespace {

void ReadTemplates(std::span<const std::uint8_t> data) {
    (void)res::ParseDialog(data);
    (void)res::ParseMenu(data);
    (void)res::ParseAccelerators(data);
    (void)res::ParseIconGroup(data);
    (void)res::FindVersionValue(data, "\\");
    (void)res::FindVersionValue(data, "\\StringFileInfo\\041104b0\\ProductVersion");
    for (unsigned i = 0; i < 16; ++i) (void)res::StringOfBlock(data, i);
}

void ReadImage(std::span<const std::uint8_t> section) {
    std::string error;
    auto image = res::ResourceImage::FromSection(section, &error);
    if (!image) return;
    for (const auto& r : image->All()) ReadTemplates(r.data);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::span<const std::uint8_t> input(data, size);
    std::string error;
    if (auto section = res::ReadSectionFromElf(input, &error)) ReadImage(*section);
    ReadImage(input);  // the input as a section
    ReadTemplates(input);
    return 0;
}
