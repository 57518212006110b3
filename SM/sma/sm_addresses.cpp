// This computer's IPv4 addresses, in the order of its host entry, as "%d.%d.%d.%d".
#include "sm_internal.h"

#include <cstdio>
#include <cstring>

// Looks up the computer's own name through Winsock and writes at most max addresses to out,
// returning the count, or 0 when startup or lookup fails.
DWORD SmHostAddresses(char (*out)[16], DWORD max) {
    WSADATA data;
    if (WSAStartup(MAKEWORD(1, 1), &data) != 0) return 0;
    DWORD count = 0;
    char host[128];
    if (gethostname(host, sizeof host) == 0) {
        struct hostent* entry = gethostbyname(host);
        if (entry && entry->h_addrtype == AF_INET && entry->h_length == 4) {
            for (char** a = entry->h_addr_list; *a && count < max; ++a, ++count) {
                // Unsigned, since a plain char could turn 192 into -64.
                const unsigned char* b = reinterpret_cast<const unsigned char*>(*a);
                std::snprintf(out[count], 16, "%d.%d.%d.%d", b[0], b[1], b[2], b[3]);
            }
        }
    }
    WSACleanup();
    return count;
}
