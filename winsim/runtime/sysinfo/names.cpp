// The computer's and the user's names.
#include <windows.h>

#include <cstring>
#include <string>

#include "winsim/internal/machine.h"
#include "winsim/internal/text.h"

extern "C" {

// Windows keeps the NetBIOS name in upper case; *size is the length on success and the size
// needed (with the terminator) when the buffer is too small.
BOOL WINAPI GetComputerNameA(LPSTR buffer, LPDWORD size) {
    if (!size) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const winsim::MachineConfig* m = winsim::CurrentMachine();
    std::string name = winsim::UpperAnsi(m ? m->name : "WINSIM", winsim::AnsiCodePage());
    if (!buffer || *size < name.size() + 1) {
        *size = static_cast<DWORD>(name.size() + 1);
        SetLastError(ERROR_BUFFER_OVERFLOW);
        return FALSE;
    }
    std::memcpy(buffer, name.c_str(), name.size() + 1);
    *size = static_cast<DWORD>(name.size());
    return TRUE;
}

// *size counts the terminator, on success as well as when the buffer is too small.
BOOL WINAPI GetUserNameA(LPSTR buffer, LPDWORD size) {
    if (!size) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const winsim::MachineConfig* m = winsim::CurrentMachine();
    std::string user = m ? m->user : "USER";
    if (!buffer || *size < user.size() + 1) {
        *size = static_cast<DWORD>(user.size() + 1);
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    std::memcpy(buffer, user.c_str(), user.size() + 1);
    *size = static_cast<DWORD>(user.size() + 1);
    return TRUE;
}

}  // extern "C"
