// Device requests of the status window through SmPsw_DeviceRequest2.
#include <cstring>

#include "sw.h"

DWORD PaperMaskOf(DWORD cassettes) {
    if (cassettes == 0) return 6;
    DWORD mask = 0x2;
    if (cassettes >= 2) mask |= 0x4;
    if (cassettes >= 3) mask |= 0x8;
    return mask;
}

BOOL ReadDeviceConfig(DeviceConfigRecord* record) {
    if (!record) return FALSE;
    std::memset(record, 0, sizeof *record);
    if (!g_sw.context || !g_sw.psm.DeviceRequest2) return FALSE;
    DWORD size = sizeof *record;
    if (!g_sw.psm.DeviceRequest2(g_sw.context, DEVREQ_READ_DEVICE_CONFIG, NULL, 0, record, &size))
        return FALSE;
    g_sw.networkStatus = record->dwNetworkStatus != 0;
    g_sw.networkDevice = record->dwConnectionKind == CONNECTION_KIND_NETWORK;
    g_sw.paperMask = PaperMaskOf(record->dwNumCassette);
    return TRUE;
}
