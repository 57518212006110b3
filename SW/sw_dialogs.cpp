// Shared pieces of the status window's dialogs.
#include "sw.h"

BOOL ReadAddPaperPRC() {
    HKEY h = NULL;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Kavro\\ZQR4W\\LangDepend", 0, KEY_READ, &h) !=
        ERROR_SUCCESS)
        return FALSE;
    DWORD value = 0, type = 0, size = sizeof value;
    BOOL set = RegQueryValueExA(h, "AddPaperPRC", NULL, &type, reinterpret_cast<BYTE*>(&value),
                                &size) == ERROR_SUCCESS &&
               type == REG_DWORD && size == sizeof value && value == 1;
    RegCloseKey(h);
    return set;
}

// ---- the runner -----------------------------------------------------------------------------

// The dialogs come with their own parts of the program; until then no identifier is known and
// no dialog runs.
BOOL RunDialog(HINSTANCE instance, HWND parent, DWORD dialogId, LPARAM parameter) {
    (void)instance;
    (void)parent;
    (void)dialogId;
    (void)parameter;
    return TRUE;
}

// ---- placing and measuring ----------------------------------------------------------------------

// One axis of CentreDialog: the start of a span of the given length centred on the parent's
// span, kept inside the work area's span.
static LONG CentreSpan(LONG parentStart, LONG parentEnd, LONG length, LONG workStart, LONG workEnd) {
    LONG centred = parentStart + ((parentEnd - parentStart) - length) / 2;
    LONG start = centred;
    if (start < workStart) {
        start = workStart;
        LONG end = centred + length;
        if (end > workEnd && (end - workEnd) < (workStart - centred)) start = workEnd - length;
    } else if (start + length > workEnd) {
        start = workEnd - length;
    }
    return start;
}

BOOL CentreDialog(HWND parent, HWND dialog) {
    if (!parent || !dialog) return FALSE;
    RECT p, d, work;
    if (!GetWindowRect(parent, &p) || !GetWindowRect(dialog, &d)) return FALSE;
    if (!SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0)) return FALSE;
    LONG width = d.right - d.left, height = d.bottom - d.top;
    LONG left = CentreSpan(p.left, p.right, width, work.left, work.right);
    LONG top = CentreSpan(p.top, p.bottom, height, work.top, work.bottom);
    return MoveWindow(dialog, left, top, width, height, TRUE);
}

BOOL MeasureText(HWND window, LPCSTR text, RECT* rectangle) {
    if (!window || !text || !rectangle) return FALSE;
    HDC dc = GetDC(window);
    if (!dc) return FALSE;
    HGDIOBJ font = reinterpret_cast<HGDIOBJ>(SendMessageA(window, WM_GETFONT, 0, 0));
    HGDIOBJ old = font ? SelectObject(dc, font) : NULL;
    SetRectEmpty(rectangle);
    DrawTextA(dc, text, -1, rectangle, DT_CALCRECT | DT_NOPREFIX);
    if (old) SelectObject(dc, old);
    ReleaseDC(window, dc);
    return TRUE;
}

// ---- the information popup (dialog 116) ---------------------------------------------------------

static HWND g_infoPopup = NULL;

// Sizes the popup to its text (the margins of the text inside the frame), places the text at
// (26, 24) and centres the popup over the tab control.
static void FitInfoPopup(HWND dialog) {
    HWND label = GetDlgItem(dialog, IDC_SW_INFO_TEXT);
    char text[512] = "";
    if (label) GetWindowTextA(label, text, sizeof text);
    RECT extent;
    if (!MeasureText(dialog, text, &extent)) return;
    LONG textWidth = extent.right - extent.left, textHeight = extent.bottom - extent.top;
    LONG width = textWidth + 52 + 2 * (GetSystemMetrics(SM_CXEDGE) + GetSystemMetrics(SM_CXBORDER));
    LONG height = textHeight + 62 + GetSystemMetrics(SM_CYCAPTION) +
                  2 * (GetSystemMetrics(SM_CYEDGE) + GetSystemMetrics(SM_CYBORDER));
    SetWindowPos(dialog, NULL, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    if (label)
        SetWindowPos(label, NULL, 26, 24, textWidth, textHeight, SWP_NOZORDER | SWP_NOACTIVATE);
    CentreDialog(g_sw.hTab ? g_sw.hTab : GetParent(dialog), dialog);
}

INT_PTR CALLBACK ShowInfoPopup(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    (void)wParam;
    (void)lParam;
    switch (message) {
        case WM_INITDIALOG:
            FitInfoPopup(dialog);
            return TRUE;
        case WM_CLOSE:
            DestroyWindow(dialog);
            return TRUE;
        case WM_DESTROY:
            if (g_infoPopup == dialog) g_infoPopup = NULL;
            return FALSE;
    }
    return FALSE;
}

HWND OpenInfoPopup(HWND owner) {
    if (g_infoPopup && IsWindow(g_infoPopup)) return g_infoPopup;
    g_infoPopup = CreateDialogParamA(g_sw.hInstance, MAKEINTRESOURCEA(IDD_SW_INFO_POPUP), owner,
                                     ShowInfoPopup, 0);
    if (g_infoPopup) ShowWindow(g_infoPopup, SW_SHOW);
    return g_infoPopup;
}

void CloseInfoPopup() {
    if (g_infoPopup && IsWindow(g_infoPopup)) SendMessageA(g_infoPopup, WM_CLOSE, 0, 0);
    g_infoPopup = NULL;
}
