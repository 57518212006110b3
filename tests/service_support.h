// The service manager as the scenarios ask it: the current state of a service of the machine
// the test process is attached to.
#pragma once

#include <windows.h>

namespace scenario {

// SERVICE_STOPPED ... SERVICE_PAUSED, or 0 when the service cannot be queried.
inline DWORD ServiceState(const char* name) {
    SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_CONNECT);
    SC_HANDLE s = manager ? OpenServiceA(manager, name, SERVICE_QUERY_STATUS) : nullptr;
    SERVICE_STATUS st{};
    DWORD state = s && QueryServiceStatus(s, &st) ? st.dwCurrentState : 0;
    if (s) CloseServiceHandle(s);
    if (manager) CloseServiceHandle(manager);
    return state;
}

}  // namespace scenario
