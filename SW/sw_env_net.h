// The environment settings dialog (120), the consumables information dialog (121) and the
// network settings dialog (144) of the status window (included by sw.h).
#pragma once

inline constexpr DWORD IDD_SW_CONSUMABLES = 121;
inline constexpr DWORD IDD_SW_NETWORK_SETTINGS = 144;

// Dialog 120: the display, watch and sound radios, the check boxes and the help button.
enum SwEnvironmentControl {
    IDC_ENV_SHOW_GROUP = 1000,
    IDC_ENV_SHOW_NEVER = 1001,
    IDC_ENV_SHOW_AT_PRINT = 1002,
    IDC_ENV_SHOW_ON_ERROR = 1003,
    IDC_ENV_SOUND_GROUP = 1004,
    IDC_ENV_SOUND_ALL = 1005,
    IDC_ENV_SOUND_ERROR = 1006,
    IDC_ENV_SOUND_NONE = 1007,
    IDC_ENV_ALWAYS_ON_TOP = 1009,
    IDC_ENV_WATCH_GROUP = 1010,
    IDC_ENV_WATCH_ALWAYS = 1011,
    IDC_ENV_WATCH_PRINTING = 1012,
    IDC_ENV_WATCH_SHOWN = 1013,
    IDC_ENV_TIME_NOTIFY = 1134,
    IDC_ENV_HELP = 1193,
};
inline constexpr DWORD HELP_TOPIC_ENVIRONMENT = 2000;

// Dialog 121: the help button; the rows' controls are in its row table.
inline constexpr int IDC_CONSUMABLES_HELP = 1071;
inline constexpr DWORD HELP_TOPIC_CONSUMABLES = 4050;
inline constexpr DWORD SW_OPERATION_KEY_CONSUMABLES_READ = 57;
// Texts and pictures of the rows.
enum SwConsumablesResource {
    IDS_CONSUMABLE_NEAR_END = 2600,
    IDS_CONSUMABLE_REPLACE = 2601,
    IDS_CONSUMABLE_UNUSABLE = 2602,
    IDS_CONSUMABLE_USABLE = 2603,
    IDS_CONSUMABLE_NOT_SET = 2604,
    IDS_CONSUMABLE_UNKNOWN = 2605,
    IDS_WASTE_REPLACE = 2607,
    IDS_WASTE_NOT_SET = 2608,
    IDB_TONER_BLACK = 605,
    IDB_TONER_BLACK_NEAR_END = 606,
    IDB_TONER_YELLOW = 607,
    IDB_TONER_YELLOW_NEAR_END = 608,
    IDB_TONER_MAGENTA = 609,
    IDB_TONER_MAGENTA_NEAR_END = 610,
    IDB_TONER_CYAN = 611,
    IDB_TONER_CYAN_NEAR_END = 612,
    IDB_TONER_UNKNOWN = 613,
    IDB_TONER_EMPTY = 614,
    IDB_REPLACE_MARK = 615,
};

// How one row of dialog 121 shows: its picture (toner rows; 0 none), its mark (0 none) and
// the string of its text.
typedef struct ConsumableRowState {
    WORD picture;
    WORD mark;
    UINT text;
} ConsumableRowState;
inline constexpr DWORD kConsumableRowCount = 9;  // four toners, four drums, the waste toner
// The state of a row (0 to 8 in the order black, cyan, magenta, yellow toner, black, cyan,
// magenta, yellow drum, waste toner) from a read record, or from none (the read failed).
BOOL ConsumableRowStateOf(DWORD row, const ConsumablesStatusRecord* record,
                          ConsumableRowState* state);

// Dialog 144.
enum SwNetworkControl {
    IDC_NET_METHOD = 1300,
    IDC_NET_RARP = 1301,
    IDC_NET_BOOTP = 1302,
    IDC_NET_DHCP = 1303,
    IDC_NET_IP_ADDRESS = 1304,
    IDC_NET_SUBNET_MASK = 1305,
    IDC_NET_GATEWAY = 1306,
    IDC_NET_HELP = 1307,
    IDC_NET_IP_LABEL = 1308,
    IDC_NET_MASK_LABEL = 1309,
    IDC_NET_GATEWAY_LABEL = 1310,
    IDC_NET_PASSWORD_LABEL = 1312,
    IDC_NET_PASSWORD = 1313,
};
inline constexpr DWORD HELP_TOPIC_NETWORK = 5070;
inline constexpr DWORD SW_OPERATION_KEY_NETWORK_READ = 26;
inline constexpr DWORD SW_OPERATION_KEY_NETWORK_WRITE = 27;
enum SwNetworkString {
    IDS_NET_BAD_IP_ADDRESS = 2150,
    IDS_NET_BAD_SUBNET_MASK = 2151,
    IDS_NET_BAD_GATEWAY = 2152,
    IDS_NET_BAD_PASSWORD = 2153,
    IDS_NET_WARNING_TITLE = 2154,
    IDS_NET_METHOD_MANUAL = 2155,
    IDS_NET_METHOD_AUTOMATIC = 2156,
};
// Items of the address method combo box.
inline constexpr int SW_NET_METHOD_MANUAL = 0;
inline constexpr int SW_NET_METHOD_AUTOMATIC = 1;
// The longest root password the dialog takes, without its zero.
inline constexpr DWORD kRootPasswordMax = 15;

// The dialog's working record: addresses most significant part first, flags 1 on, and the
// scrambled password with its zero.
typedef struct NetworkSettings {
    BYTE ipAddress[4];
    BYTE subnetMask[4];
    BYTE gateway[4];
    DWORD rarp, bootp, dhcp;
    char password[kRootPasswordMax + 1];
} NetworkSettings;
// Which address lines BuildNetworkSettings writes (the controls that are enabled).
inline constexpr DWORD SW_NET_LINE_IP_ADDRESS = 0x1;
inline constexpr DWORD SW_NET_LINE_SUBNET_MASK = 0x2;
inline constexpr DWORD SW_NET_LINE_GATEWAY = 0x4;

// 1 when the text (zero-terminated) holds all six keys; the password is not touched.
BOOL ParseNetworkSettings(LPCSTR text, NetworkSettings* settings);
// The text to write: the enabled address lines, the three flags and the password line; FALSE
// when it does not fit in size bytes with its zero.
BOOL BuildNetworkSettings(const NetworkSettings* settings, DWORD addressLines, LPSTR out,
                          size_t size);
BOOL IsValidHostAddress(const BYTE address[4]);
// The printable characters (32 to 126) the password takes.
BOOL IsRootPasswordChar(BYTE c);
BOOL IsRootPasswordText(LPCSTR text);
// The typed password, each character combined with the printer's one-byte mask, into out
// (kRootPasswordMax + 1 bytes) with its zero; FALSE for a text the password does not take.
BOOL ScrambleRootPassword(LPCSTR typed, LPSTR out);

INT_PTR CALLBACK EnvironmentDialog(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK ConsumablesDialog(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK NetworkSettingsDialog(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
