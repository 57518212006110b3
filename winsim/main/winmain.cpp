// main() for programs with WinMain: the instance is the main program's module handle
// (dlopen(NULL)), the command line is what follows the program name in the Windows command
// line, and the show command is the one the starter gave (SW_SHOWDEFAULT without one).
#include <windows.h>

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

#include "winsim/common/machine_config.h"
#include "winsim/internal/hostlink.h"
#include "winsim/internal/process.h"

int main() {
    if (!winsim::hostlink::OnMachine()) {
        std::fprintf(stderr, "winsim: this program runs on a simulated machine only (WINSIM_MACHINE is not set)\n");
        return 1;
    }
    auto instance = reinterpret_cast<HINSTANCE>(::dlopen(nullptr, RTLD_LAZY | RTLD_NOLOAD));
    LPSTR line = GetCommandLineA();
    LPSTR args = line + (winsim::ArgumentsOf(line).data() - line);
    const char* show = std::getenv(winsim::kEnvShowWindow);
    int code = WinMain(instance, nullptr, args, show && *show ? std::atoi(show) : 10);
    ExitProcess(static_cast<UINT>(code));
}
