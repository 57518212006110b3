// Printers of other computers before the remote status reception is built: no binding can be
// made, so a network printer cannot be opened and a remote request fails cleanly.
#include "sm_internal.h"

BOOL ClientRemoteBind(PswPrinterContext*) {
    return FALSE;
}
BOOL ClientRemoteStartThreads(PswPrinterContext*) {
    return FALSE;
}
BOOL ClientRemoteFirstPoll(PswPrinterContext*) {
    return FALSE;
}
void ClientRemoteUnbind(PswPrinterContext*) {}
BOOL ClientRemoteJobRequest(PswPrinterContext*, DWORD, DWORD) {
    return FALSE;
}
BOOL ClientRemoteDeviceRequest(PswPrinterContext*, DWORD, const BYTE*, DWORD, BYTE*, DWORD,
                               DWORD* length) {
    if (length) *length = 0;
    return FALSE;
}
DWORD ClientRemoteDeviceRequest2(PswPrinterContext*, DWORD, const BYTE*, DWORD, BYTE*, DWORD,
                                 DWORD* length) {
    if (length) *length = 0;
    return ERROR_SERVER_DISABLED;
}
