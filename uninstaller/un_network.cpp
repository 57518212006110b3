// Removal of a printer connection. It comes later; until then a connection is reported as not
// removed.
#include "uninst.h"

int Tool_DeleteNetworkPrinter(LPCSTR, LPCSTR, int) {
    return kRemoveFailed;
}
