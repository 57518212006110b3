// The firewall exception of the remote status server. Its removal comes later; until then
// there is no firewall to ask.
#include "uninst.h"

bool CFirewallException::IsFirewallAvailable() {
    return false;
}
int CFirewallException::QueryRpcServerException(LPCSTR) {
    return 0;
}
bool CFirewallException::RemoveRpcServerException(LPCSTR) {
    return true;
}
