// The status window's layout record and its four toolbars.
#include <cstdlib>

#include "presentation.h"
#include "ui_calls.h"

static const WORD kMainMenu = 50;
static const DWORD kClientWidth = 434;
static const DWORD kClientHeight = 406;  // without the status bar

// A column width stored as a decimal string of the library (0 when it does not load).
static WORD ColumnWidth(UINT id) {
    char text[16];
    if (LoadStringA(g_module, id, text, sizeof text) <= 0) return 0;
    return static_cast<WORD>(std::strtoul(text, NULL, 10));
}

PSM_EXPORT BOOL WINAPI PSM_GetPSWInfo(PSWInfo* out) {
    if (!out) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    out->menuId = kMainMenu;
    out->clientWidth = kClientWidth;
    out->clientHeight = kClientHeight;
    out->rcTab = {8, 224, 417, 172};
    out->rcJobList = {20, 284, 338, 98};
    out->rcMyJobList = {20, 284, 338, 98};  // the two job lists share the tab's area
    out->rcJobText = {20, 254, 394, 20};
    out->rcJobToolbar = {369, 284, 46, 22};
    // rcUnused is the caller's.
    out->rcMyJobToolbar = {369, 284, 46, 22};
    out->rcMyJobToolbar2 = {369, 310, 46, 22};
    out->rcRecoveryToolbar = {377, 179, 49, 25};
    out->rcConsumablesToolbar = {380, 16, 48, 24};
    out->rcMessage = {149, 55, 277, 114};  // beside the picture, same y and height
    out->rcHeadline = {70, 12, 298, 30};
    out->rcIcon = {8, 12, 35, 35};
    out->rcPicture = {8, 55, 134, 114};
    out->rcProgress = {20, 254, 394, 20};  // over the job text: one tab shows at a time
    out->lineTop = {1, 0, 433, 0};
    out->lineMiddle = {8, 214, static_cast<WORD>(kClientWidth - 8), 214};
    out->columnWidth1 = ColumnWidth(6901);
    out->columnWidth2 = ColumnWidth(6902);
    return TRUE;
}

// The toolbars: bitmap, images, image size, buttons, and where each sits in its host.
static const PmToolbarSpec kPauseToolbar = {220, 1, 39, 16, 1, {100, 0}, 0, -2, 0, 0};
static const PmToolbarSpec kConsumablesToolbar = {217, 2, 16, 16, 2, {112, 111}, 0, 0, 49, 24};
static const PmToolbarSpec kRecoveryToolbar = {219, 1, 42, 19, 1, {104, 0}, 0, -2, 0, 0};
static const PmToolbarSpec kResumeCancelToolbar = {221, 2, 16, 16, 2, {101, 103}, 0, -2, 0, 0};

static HWND CreateTableToolbar(HWND host, const PmToolbarSpec& spec) {
    if (!host) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return NULL;
    }
    return PmCreateToolbar(host, g_module, spec);
}

PSM_EXPORT HWND WINAPI PSM_CreateToolbar(HWND host, int unused) {
    return CreateTableToolbar(host, kPauseToolbar);
}

PSM_EXPORT HWND WINAPI PSM_CreateToolbar2(HWND host, int unused) {
    return CreateTableToolbar(host, kConsumablesToolbar);
}

PSM_EXPORT HWND WINAPI PSM_CreateToolbar3(HWND host, int unused) {
    return CreateTableToolbar(host, kRecoveryToolbar);
}

PSM_EXPORT HWND WINAPI PSM_CreateToolbar4(HWND host, int unused) {
    return CreateTableToolbar(host, kResumeCancelToolbar);
}
