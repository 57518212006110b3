// The Windows 9x network server calls (SVRAPI.DLL).
#pragma once

#include "winsim/api/base.h"
#include "winsim/api/error.h"

#define NERR_Success 0
#define NERR_NetNameNotFound 2310
// Ends the share of that name (on 9x the spooler's printer shares): 0 or an NERR_ code.
WINSIM_API unsigned WINAPI NetShareDel(const char* pszServer, const char* pszNetName, unsigned short usReserved);
