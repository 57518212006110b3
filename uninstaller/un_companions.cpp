// The companion products' checks after a removal and their service at the end of a run. The
// products' own removal comes later; until then no product asks to go and no service was
// stopped at start-up.
#include "uninst.h"

int Tool_QBXModuleUninstallCheck(LPCSTR, int) {
    return 0;
}
int MervModuleUninstallCheck() {
    return 0;
}
void RunQbxUninstaller() {}
void RunMervUninstaller() {}
int Tool_QBXServiceStopAndStart(int, int) {
    return 0;
}
int Tool_QBXServiceControl(int, int) {
    return 0;
}
