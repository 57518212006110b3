// The Linux main of a class library program: AfxWinMain, then the application object's
// destructor before the process ends (ending a process skips the destructors of globals, and
// on Windows the C run-time's exit runs them), so what it writes at the end is written.
#include <afxwin.h>

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

#include "winsim/common/machine_config.h"
#include "winsim/internal/hostlink.h"
#include "winsim/internal/process.h"

int main() {
    if (!winsim::hostlink::OnMachine()) {
        std::fprintf(
            stderr,
            "winsim: this program runs on a simulated machine only (WINSIM_MACHINE is not set)\n");
        return 1;
    }
    auto instance = reinterpret_cast<HINSTANCE>(::dlopen(nullptr, RTLD_LAZY | RTLD_NOLOAD));
    LPSTR line = GetCommandLineA();
    LPSTR args = line + (winsim::ArgumentsOf(line).data() - line);
    const char* show = std::getenv(winsim::kEnvShowWindow);
    int code =
        AfxWinMain(instance, nullptr, args, show && *show ? std::atoi(show) : SW_SHOWDEFAULT);
    if (CWinApp* app = AfxGetApp()) app->~CWinApp();
    ExitProcess(static_cast<UINT>(code));
}
