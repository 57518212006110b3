// Winsock 1.1 and network identity. The socket types and the address calls (in_addr,
// hostent, inet_addr, inet_ntoa, htons ...) are the C library's, which have Winsock's names
// and layout for what the system uses; gethostname and gethostbyname answer for the
// simulated machine and its network.
#pragma once

#include <arpa/inet.h>
#include <netdb.h>
#include <unistd.h>

#include "winsim/api/base.h"
#include "winsim/api/error.h"

typedef UINT_PTR SOCKET;
#define INVALID_SOCKET ((SOCKET)(~0))
#define SOCKET_ERROR (-1)

#define WSADESCRIPTION_LEN 256
#define WSASYS_STATUS_LEN 128

typedef struct WSAData {
    WORD wVersion;
    WORD wHighVersion;
    char szDescription[WSADESCRIPTION_LEN + 1];
    char szSystemStatus[WSASYS_STATUS_LEN + 1];
    unsigned short iMaxSockets;
    unsigned short iMaxUdpDg;
    char* lpVendorInfo;
} WSADATA, *LPWSADATA;

typedef struct hostent HOSTENT, *PHOSTENT, *LPHOSTENT;
typedef struct in_addr IN_ADDR, *PIN_ADDR, *LPIN_ADDR;

WINSIM_API int WINAPI WSAStartup(WORD version, LPWSADATA data);
WINSIM_API int WINAPI WSACleanup(void);
WINSIM_API int WINAPI WSAGetLastError(void);
WINSIM_API void WINAPI WSASetLastError(int error);

// The network provider: the remote name of a connected device ("LPT1:" -> "\\SERVER\PRN").
WINSIM_API DWORD WINAPI WNetGetConnectionA(LPCSTR local_name, LPSTR remote_name, LPDWORD length);
