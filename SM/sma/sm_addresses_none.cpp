// Stand-in until the platform has Windows Sockets: the computer's name is its only address.
#include "sm_internal.h"

DWORD SmHostAddresses(char (*)[16], DWORD) {
    return 0;
}
