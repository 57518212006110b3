// Shell link files as other programs and computers leave them: any bytes are read as a link;
// what reads as one is written again (single-byte strings) and must read back with the same
// strings and target.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "winsim/internal/link_file.h"

using namespace winsim;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto fields = shell::ReadLinkFile(std::span<const uint8_t>(data, size));
    if (!fields) return 0;
    const std::string& target = fields->local_path.empty() ? fields->network_path : fields->local_path;
    auto bytes = shell::WriteLinkFile(target, *fields, {}, false);
    if (!bytes) return 0;
    auto again = shell::ReadLinkFile(*bytes);
    if (!again) std::abort();
    if (again->description != fields->description || again->arguments != fields->arguments ||
        again->working_dir != fields->working_dir || again->icon_location != fields->icon_location ||
        again->relative_path != fields->relative_path || again->icon_index != fields->icon_index)
        std::abort();
    const std::string& back = again->local_path.empty() ? again->network_path : again->local_path;
    if (back != target) std::abort();
    return 0;
}
