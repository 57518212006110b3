// The network settings dialog (144): how the printer gets its TCP/IP address, its address,
// subnet mask and gateway, read as a settings text (request 31) and written back with the
// administrator password that the printer checks (request 32). The password is never logged
// or shown; every copy of it, typed, scrambled or inside the text, is wiped after use.
#include <cstdio>
#include <cstring>

#include "sw.h"

// ---- the password field -------------------------------------------------------------------

// The password field takes only the printable characters, typed, pasted or set: every other
// character (a double-byte one whole) is dropped. Returns whether anything was dropped.
static BOOL FilterPasswordText(LPSTR text) {
    BOOL dropped = FALSE;
    char* out = text;
    for (const char* p = text; *p;) {
        const char* next = CharNextA(p);
        if (next == p + 1 && IsRootPasswordChar(static_cast<BYTE>(*p)))
            *out++ = *p;
        else
            dropped = TRUE;
        p = next > p ? next : p + 1;
    }
    *out = '\0';
    return dropped;
}

static WNDPROC g_passwordProc = NULL;

static LRESULT CALLBACK PasswordEditProc(HWND edit, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_CHAR:
            if (wParam != VK_BACK && !IsRootPasswordChar(static_cast<BYTE>(wParam))) return 0;
            break;
        case WM_SETTEXT:
        case EM_REPLACESEL: {
            LPCSTR given = reinterpret_cast<LPCSTR>(lParam);
            if (!given) break;
            char text[256];
            CopyText(text, sizeof text, given);
            FilterPasswordText(text);
            LRESULT result = CallWindowProcA(g_passwordProc, edit, message, wParam,
                                             reinterpret_cast<LPARAM>(text));
            WipeBytes(text, sizeof text);
            return result;
        }
        case WM_PASTE: {
            LRESULT result = CallWindowProcA(g_passwordProc, edit, message, wParam, lParam);
            char text[256] = "";
            CallWindowProcA(g_passwordProc, edit, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text));
            if (FilterPasswordText(text))
                CallWindowProcA(g_passwordProc, edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text));
            WipeBytes(text, sizeof text);
            return result;
        }
    }
    return CallWindowProcA(g_passwordProc, edit, message, wParam, lParam);
}

// ---- the dialog -----------------------------------------------------------------------------

static int SelectedMethod(HWND dialog) {
    return static_cast<int>(SendDlgItemMessageA(dialog, IDC_NET_METHOD, CB_GETCURSEL, 0, 0));
}

static void EnableItems(HWND dialog, const int* ids, size_t count, BOOL enable) {
    for (size_t i = 0; i < count; ++i) EnableWindow(GetDlgItem(dialog, ids[i]), enable);
}

// Which controls the address method and the check boxes leave to the user.
static void ApplyNetworkEnabling(HWND dialog) {
    BOOL automatic = SelectedMethod(dialog) == SW_NET_METHOD_AUTOMATIC;
    BOOL rarp = IsChecked(dialog, IDC_NET_RARP);
    BOOL bootOrDhcp = IsChecked(dialog, IDC_NET_BOOTP) || IsChecked(dialog, IDC_NET_DHCP);
    BOOL ip = !automatic || (!rarp && !bootOrDhcp);
    BOOL maskAndGateway = !automatic || rarp || !bootOrDhcp;
    static const int kChecks[] = {IDC_NET_RARP, IDC_NET_BOOTP, IDC_NET_DHCP};
    static const int kIp[] = {IDC_NET_IP_ADDRESS, IDC_NET_IP_LABEL};
    static const int kMaskAndGateway[] = {IDC_NET_SUBNET_MASK, IDC_NET_GATEWAY, IDC_NET_MASK_LABEL,
                                          IDC_NET_GATEWAY_LABEL};
    EnableItems(dialog, kChecks, 3, automatic);
    EnableItems(dialog, kIp, 2, ip);
    EnableItems(dialog, kMaskAndGateway, 4, maskAndGateway);
}

static DWORD PackAddress(const BYTE address[4]) {
    return MAKEIPADDRESS(address[0], address[1], address[2], address[3]);
}

static void UnpackAddress(HWND dialog, int control, BYTE out[4]) {
    DWORD value = 0;
    SendDlgItemMessageA(dialog, control, IPM_GETADDRESS, 0, reinterpret_cast<LPARAM>(&value));
    out[0] = static_cast<BYTE>(FIRST_IPADDRESS(value));
    out[1] = static_cast<BYTE>(SECOND_IPADDRESS(value));
    out[2] = static_cast<BYTE>(THIRD_IPADDRESS(value));
    out[3] = static_cast<BYTE>(FOURTH_IPADDRESS(value));
}

static void FillMethods(HWND dialog) {
    HWND combo = GetDlgItem(dialog, IDC_NET_METHOD);
    for (UINT id : {UINT(IDS_NET_METHOD_MANUAL), UINT(IDS_NET_METHOD_AUTOMATIC)}) {
        char text[128] = "";
        LoadStringA(g_sw.hInstance, id, text, sizeof text);
        SendMessageA(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
    }
    SendMessageA(combo, CB_SETCURSEL, SW_NET_METHOD_MANUAL, 0);
}

// Reads the printer's settings into the controls; FALSE when they do not read.
static BOOL LoadNetworkSettings(HWND dialog) {
    char text[kNetworkSettingsCapacity];
    DWORD size = sizeof text;
    if (!ReadNetworkSettings(text, &size)) return FALSE;
    // Only what the printer returned is text, at most one byte short of the buffer.
    text[size < sizeof text ? size : sizeof text - 1] = '\0';
    NetworkSettings settings = {};
    if (!ParseNetworkSettings(text, &settings)) return FALSE;
    BOOL automatic = settings.rarp || settings.bootp || settings.dhcp;
    SendDlgItemMessageA(dialog, IDC_NET_METHOD, CB_SETCURSEL,
                        automatic ? SW_NET_METHOD_AUTOMATIC : SW_NET_METHOD_MANUAL, 0);
    CheckDlgButton(dialog, IDC_NET_RARP, settings.rarp ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(dialog, IDC_NET_BOOTP, settings.bootp ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(dialog, IDC_NET_DHCP, settings.dhcp ? BST_CHECKED : BST_UNCHECKED);
    SendDlgItemMessageA(dialog, IDC_NET_IP_ADDRESS, IPM_SETADDRESS, 0, PackAddress(settings.ipAddress));
    SendDlgItemMessageA(dialog, IDC_NET_SUBNET_MASK, IPM_SETADDRESS, 0, PackAddress(settings.subnetMask));
    SendDlgItemMessageA(dialog, IDC_NET_GATEWAY, IPM_SETADDRESS, 0, PackAddress(settings.gateway));
    return TRUE;
}

static void NetworkWarning(HWND dialog, UINT textId) {
    char title[128] = "", text[512] = "";
    LoadStringA(g_sw.hInstance, IDS_NET_WARNING_TITLE, title, sizeof title);
    LoadStringA(g_sw.hInstance, textId, text, sizeof text);
    MessageBoxA(dialog, text, title, MB_OK | MB_ICONWARNING);
}

// The first address the printer would refuse, as the string of its warning; 0 when none.
static UINT BadAddressText(const NetworkSettings& settings, DWORD lines) {
    static const BYTE kNoGateway[4] = {0, 0, 0, 0};
    static const BYTE kAllOnes[4] = {255, 255, 255, 255};
    if ((lines & SW_NET_LINE_IP_ADDRESS) && !IsValidHostAddress(settings.ipAddress))
        return IDS_NET_BAD_IP_ADDRESS;
    if ((lines & SW_NET_LINE_GATEWAY) && std::memcmp(settings.gateway, kNoGateway, 4) != 0 &&
        !IsValidHostAddress(settings.gateway))
        return IDS_NET_BAD_GATEWAY;
    if ((lines & SW_NET_LINE_SUBNET_MASK) && std::memcmp(settings.subnetMask, kAllOnes, 4) == 0)
        return IDS_NET_BAD_SUBNET_MASK;
    return 0;
}

// A wrong password leaves the field empty for the next try.
static void AskPasswordAgain(HWND dialog) {
    NetworkWarning(dialog, IDS_NET_BAD_PASSWORD);
    SetDlgItemTextA(dialog, IDC_NET_PASSWORD, "");
    SetFocus(GetDlgItem(dialog, IDC_NET_PASSWORD));
}

// OK: checks the fields, writes the settings; TRUE when the dialog ends.
static BOOL SaveNetworkSettings(HWND dialog) {
    DWORD lines = 0;
    if (IsWindowEnabled(GetDlgItem(dialog, IDC_NET_IP_ADDRESS))) lines |= SW_NET_LINE_IP_ADDRESS;
    if (IsWindowEnabled(GetDlgItem(dialog, IDC_NET_SUBNET_MASK))) lines |= SW_NET_LINE_SUBNET_MASK;
    if (IsWindowEnabled(GetDlgItem(dialog, IDC_NET_GATEWAY))) lines |= SW_NET_LINE_GATEWAY;
    NetworkSettings settings = {};
    if (SelectedMethod(dialog) == SW_NET_METHOD_AUTOMATIC) {
        settings.rarp = IsChecked(dialog, IDC_NET_RARP);
        settings.bootp = IsChecked(dialog, IDC_NET_BOOTP);
        settings.dhcp = IsChecked(dialog, IDC_NET_DHCP);
    }
    UnpackAddress(dialog, IDC_NET_IP_ADDRESS, settings.ipAddress);
    UnpackAddress(dialog, IDC_NET_SUBNET_MASK, settings.subnetMask);
    UnpackAddress(dialog, IDC_NET_GATEWAY, settings.gateway);
    if (UINT bad = BadAddressText(settings, lines)) {
        NetworkWarning(dialog, bad);
        return FALSE;
    }
    char typed[64] = "";
    GetDlgItemTextA(dialog, IDC_NET_PASSWORD, typed, sizeof typed);
    // A byte the printer cannot take (one that the mask would turn into a line break, say)
    // never reaches the settings text.
    BOOL scrambled = ScrambleRootPassword(typed, settings.password);
    WipeBytes(typed, sizeof typed);
    if (!scrambled) {
        AskPasswordAgain(dialog);
        return FALSE;
    }
    char text[kNetworkSettingsCapacity];
    BOOL built = BuildNetworkSettings(&settings, lines, text, sizeof text);
    WipeBytes(&settings, sizeof settings);
    BOOL written = built && WriteNetworkSettings(text, sizeof text);
    DWORD error = GetLastError();
    WipeBytes(text, sizeof text);
    if (written) return TRUE;
    if (built && error == DEVREQ_ERROR_PASSWORD_MISMATCH) {
        AskPasswordAgain(dialog);
        return FALSE;
    }
    ShowOperationError(dialog, SW_OPERATION_KEY_NETWORK_WRITE);
    return TRUE;
}

static void InitNetworkDialog(HWND dialog, BOOL* readFailed) {
    FillMethods(dialog);
    HWND password = GetDlgItem(dialog, IDC_NET_PASSWORD);
    SendMessageA(password, EM_LIMITTEXT, kRootPasswordMax, 0);
    g_passwordProc = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrA(password, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(PasswordEditProc)));
    *readFailed = !LoadNetworkSettings(dialog);
    if (*readFailed) {
        SendDlgItemMessageA(dialog, IDC_NET_METHOD, CB_SETCURSEL, SW_NET_METHOD_AUTOMATIC, 0);
        EnableWindow(GetDlgItem(dialog, IDOK), FALSE);
    }
    ApplyNetworkEnabling(dialog);
}

INT_PTR CALLBACK NetworkSettingsDialog(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_INITDIALOG: {
            BOOL readFailed = FALSE;
            InitNetworkDialog(dialog, &readFailed);
            CentreDialog(GetParent(dialog), dialog);
            if (readFailed) ShowOperationError(dialog, SW_OPERATION_KEY_NETWORK_READ);
            return TRUE;
        }
        case WM_HELP:
        case WM_CONTEXTMENU:
            return HandleDialogHelp(dialog, message, wParam, lParam, IDD_SW_NETWORK_SETTINGS, FALSE);
        case WM_COMMAND:
            switch (LOWORD(wParam)) {
                case IDOK:
                    if (SaveNetworkSettings(dialog)) EndDialog(dialog, 1);
                    return TRUE;
                case IDCANCEL:
                    EndDialog(dialog, 2);
                    return TRUE;
                case IDC_NET_HELP:
                    ShowHelp(dialog, HELP_CONTEXT, HELP_TOPIC_NETWORK);
                    return TRUE;
                case IDC_NET_METHOD:
                    if (HIWORD(wParam) == CBN_SELCHANGE) ApplyNetworkEnabling(dialog);
                    return TRUE;
                case IDC_NET_RARP:
                case IDC_NET_BOOTP:
                case IDC_NET_DHCP:
                    if (HIWORD(wParam) == BN_CLICKED) ApplyNetworkEnabling(dialog);
                    return TRUE;
            }
            break;
        case WM_DESTROY:
            // The password field is emptied before it goes, so no copy of the text outlives it.
            SetDlgItemTextA(dialog, IDC_NET_PASSWORD, "");
            return FALSE;
    }
    return FALSE;
}
