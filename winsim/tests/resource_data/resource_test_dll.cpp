// RSRCTEST.DLL: a module that carries the resources of resource_test.rc, for the resource tests.
#include <windows.h>

WINSIM_API int WINAPI RsrcTestProbe(void) {
    return 42;
}
