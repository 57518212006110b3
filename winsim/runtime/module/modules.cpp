#include "winsim/internal/modules.h"

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <climits>

namespace winsim {

std::optional<std::filesystem::path> ModuleHostPath(HMODULE module) {
    if (module == nullptr || module == reinterpret_cast<HMODULE>(dlopen(nullptr, RTLD_LAZY | RTLD_NOLOAD))) {
        char buf[PATH_MAX];
        ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
        if (n <= 0) return std::nullopt;
        return std::filesystem::path(std::string(buf, static_cast<std::size_t>(n)));
    }
    link_map* map = nullptr;
    if (dlinfo(reinterpret_cast<void*>(module), RTLD_DI_LINKMAP, &map) != 0 || !map || !map->l_name) return std::nullopt;
    return std::filesystem::path(map->l_name);
}

void DetachAllModules() {}

}  // namespace winsim
