// ZQR4WRPA.EXE, the remote status server: started by the spooler-side status manager without
// arguments, it runs without a window until the status manager tells it to terminate.
#include "rpa_internal.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    return RpcServerMain();
}
