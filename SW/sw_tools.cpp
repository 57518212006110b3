// Hidden key sequences, the hidden items of the Options menu and the tool plug-ins of the status
// window. A typed sequence adds the service mode item (181), the special management mode item
// (180) or the Tools sub-menu to the Options menu; each goes again after its one use. Tools are
// libraries listed under the family's "TOOL" key, started in this process with the window, its
// status manager context and SmPsw_DeviceRequest2, and unloaded once their window is gone.
#include "sw.h"

// ---- key sequences ------------------------------------------------------------------------------

// One row: four keys of two accepted character codes each, with the progress flags between
// them, and the menu text of the item that the completed sequence adds.
typedef struct HiddenKeySequence {
    DWORD unused;
    DWORD first[2];
    DWORD started;
    DWORD second[2];
    DWORD secondMatched;
    DWORD third[2];
    DWORD thirdMatched;
    DWORD fourth[2];
    DWORD spare;
    DWORD textId;
} HiddenKeySequence;
static_assert(sizeof(HiddenKeySequence) == 56);

// Service "SRVM", special management "ADMN", Tools "TOOL", each key in either case; row 3 has
// no keys and adds nothing.
static HiddenKeySequence g_sequences[kHiddenRowCount] = {
    {0, {'S', 's'}, 0, {'R', 'r'}, 0, {'V', 'v'}, 0, {'M', 'm'}, 0, IDS_SW_SERVICE_MODE_ITEM},
    {0, {'A', 'a'}, 0, {'D', 'd'}, 0, {'M', 'm'}, 0, {'N', 'n'}, 0, IDS_SW_SPECIAL_MODE_ITEM},
    {0, {'T', 't'}, 0, {'O', 'o'}, 0, {'O', 'o'}, 0, {'L', 'l'}, 0, IDS_SW_TOOLS_ITEM},
    {0, {0, 0}, 0, {0, 0}, 0, {0, 0}, 0, {0, 0}, 0, 0},
};
static DWORD g_sequenceRow = 0;
static BOOL g_sequenceActive = FALSE;

static BOOL Accepts(const DWORD key[2], UINT character) {
    return character != 0 && (key[0] == character || key[1] == character);
}

static void ForgetSequences() {
    for (HiddenKeySequence& row : g_sequences) {
        row.started = 0;
        row.secondMatched = 0;
        row.thirdMatched = 0;
        row.spare = 0;
    }
    g_sequenceActive = FALSE;
}

void OnHiddenKey(HWND window, UINT character) {
    if (!g_sequenceActive) {
        for (DWORD r = 0; r < kHiddenRowCount; ++r) {
            if (!Accepts(g_sequences[r].first, character)) continue;
            g_sequenceRow = r;
            g_sequences[r].started = 1;
            g_sequenceActive = TRUE;
            if (window) SetTimer(window, SW_TIMER_KEY_SEQUENCE, kKeySequenceMs, NULL);
            return;
        }
        return;
    }
    HiddenKeySequence& row = g_sequences[g_sequenceRow];
    if (!row.secondMatched && Accepts(row.second, character)) {
        row.secondMatched = 1;
    } else if (row.secondMatched && !row.thirdMatched && Accepts(row.third, character)) {
        row.thirdMatched = 1;
    } else if (row.secondMatched && row.thirdMatched && Accepts(row.fourth, character)) {
        InsertHiddenMenuItem(window, static_cast<int>(g_sequenceRow));
        ForgetSequences();
        if (!window) return;  // the menu alone (no window, no timer)
        KillTimer(window, SW_TIMER_KEY_SEQUENCE);
        DrawMenuBar(window);
        UpdateCommandState(TRUE);
    }
}

void OnKeySequenceTimer(HWND window) {
    if (window) KillTimer(window, SW_TIMER_KEY_SEQUENCE);
    ForgetSequences();
}

// ---- hidden menu items ----------------------------------------------------------------------

// Positions of the inserted items in the Options menu, by row (0: absent).
static UINT g_hiddenPosition[kHiddenRowCount] = {0, 0, 0, 0};
static HMENU g_toolsMenu = NULL;

static HMENU OptionsMenu(HWND window) {
    HMENU bar = window ? GetMenu(window) : NULL;
    if (!bar) bar = g_sw.hMenu;
    return bar ? GetSubMenu(bar, kOptionsMenuIndex) : NULL;
}

// The kept positions follow an item put in or taken out before them.
static void ShiftHiddenPositions(UINT from, int by, int except) {
    for (int r = 0; r < kHiddenRowCount; ++r)
        if (r != except && g_hiddenPosition[r] && g_hiddenPosition[r] >= from)
            g_hiddenPosition[r] = static_cast<UINT>(static_cast<int>(g_hiddenPosition[r]) + by);
}

static BOOL InsertHiddenItem(HMENU options, int row, UINT position, UINT flags, UINT_PTR item) {
    char text[128];
    if (LoadStringA(g_sw.hInstance, g_sequences[row].textId, text, sizeof text) <= 0) return FALSE;
    if (!InsertMenuA(options, position, MF_BYPOSITION | flags, item, text)) return FALSE;
    ShiftHiddenPositions(position, 1, row);
    g_hiddenPosition[row] = position;
    return TRUE;
}

UINT HiddenItemPosition(int row) {
    return row >= 0 && row < kHiddenRowCount ? g_hiddenPosition[row] : 0;
}

HMENU ToolsMenu() {
    return g_toolsMenu;
}

BOOL InsertHiddenMenuItem(HWND window, int row) {
    HMENU options = OptionsMenu(window);
    if (!options) return FALSE;
    switch (row) {
        case SW_HIDDEN_SERVICE: {
            if (g_hiddenPosition[SW_HIDDEN_SERVICE]) return FALSE;
            UINT special = g_hiddenPosition[SW_HIDDEN_SPECIAL];
            UINT position = special ? special + 1 : kHiddenBasePosition;
            return InsertHiddenItem(options, row, position, MF_STRING, IDM_SW_SERVICE_MODE);
        }
        case SW_HIDDEN_SPECIAL:
            if (g_hiddenPosition[SW_HIDDEN_SPECIAL]) return FALSE;
            return InsertHiddenItem(options, row, kHiddenBasePosition, MF_STRING, IDM_SW_SPECIAL_MODE);
        case SW_HIDDEN_TOOLS: {
            if (g_hiddenPosition[SW_HIDDEN_TOOLS]) return FALSE;
            if (!g_toolsMenu && !BuildToolsMenu()) return FALSE;
            if (GetMenuItemCount(g_toolsMenu) <= 0) {
                // Sub-keys but no usable tool: no Tools item.
                DestroyMenu(g_toolsMenu);
                g_toolsMenu = NULL;
                return FALSE;
            }
            UINT position = kHiddenBasePosition;
            if (g_hiddenPosition[SW_HIDDEN_SERVICE]) ++position;
            if (g_hiddenPosition[SW_HIDDEN_SPECIAL]) ++position;
            return InsertHiddenItem(options, row, position, MF_POPUP,
                                    reinterpret_cast<UINT_PTR>(g_toolsMenu));
        }
    }
    return FALSE;
}

static void ForgetHiddenItem(HWND window, int row) {
    UINT position = g_hiddenPosition[row];
    if (!position) return;
    g_hiddenPosition[row] = 0;
    ShiftHiddenPositions(position, -1, row);
    if (window) DrawMenuBar(window);
}

void RemoveServiceModeItem(HWND window) {
    if (HMENU options = OptionsMenu(window)) DeleteMenu(options, IDM_SW_SERVICE_MODE, MF_BYCOMMAND);
    ForgetHiddenItem(window, SW_HIDDEN_SERVICE);
}

void RemoveSpecialModeItem(HWND window) {
    if (HMENU options = OptionsMenu(window)) DeleteMenu(options, IDM_SW_SPECIAL_MODE, MF_BYCOMMAND);
    ForgetHiddenItem(window, SW_HIDDEN_SPECIAL);
}

void RemoveToolsMenu(HWND window) {
    HMENU options = OptionsMenu(window);
    char text[128];
    int position = -1;
    if (options && LoadStringA(g_sw.hInstance, IDS_SW_TOOLS_ITEM, text, sizeof text) > 0)
        position = FindMenuItemByText(options, text);
    if (position >= 0 && GetSubMenu(options, position) == g_toolsMenu) {
        DeleteMenu(options, static_cast<UINT>(position), MF_BYPOSITION);  // destroys the popup too
    } else if (g_toolsMenu) {
        DestroyMenu(g_toolsMenu);
    }
    g_toolsMenu = NULL;
    ForgetHiddenItem(window, SW_HIDDEN_TOOLS);
}

int FindMenuItemByText(HMENU menu, LPCSTR text) {
    if (!menu || !text) return -1;
    int count = GetMenuItemCount(menu);
    for (int i = 0; i < count; ++i) {
        char item[kToolTextMax];
        if (GetMenuStringA(menu, static_cast<UINT>(i), item, sizeof item, MF_BYPOSITION) > 0 &&
            lstrcmpiA(item, text) == 0)
            return i;
    }
    return -1;
}

// ---- the Tools sub-menu -----------------------------------------------------------------------

typedef struct ToolMenuEntry {
    struct ToolMenuEntry* next;
    UINT commandId;
    char path[kToolTextMax];
} ToolMenuEntry;

typedef struct OpenToolEntry {
    struct OpenToolEntry* next;
    HMODULE library;
    HWND window;
} OpenToolEntry;

static ToolMenuEntry* g_toolEntries = NULL;
static OpenToolEntry* g_openTools = NULL;
static OpenToolEntry* g_closedTools = NULL;

BOOL AddToolMenuEntry(LPCSTR text, LPCSTR path, UINT commandId) {
    if (!text || !path || FindMenuItemByText(g_toolsMenu, text) >= 0) return FALSE;
    ToolMenuEntry* entry = static_cast<ToolMenuEntry*>(LocalAlloc(LPTR, sizeof(ToolMenuEntry)));
    if (!entry) return FALSE;
    entry->commandId = commandId;
    CopyText(entry->path, sizeof entry->path, path);
    entry->next = g_toolEntries;
    g_toolEntries = entry;
    return TRUE;
}

static BOOL IsDigitName(LPCSTR name) {
    if (!*name) return FALSE;
    for (LPCSTR c = name; *c; ++c)
        if (*c < '0' || *c > '9') return FALSE;
    return TRUE;
}

// A text value of at most kToolTextMax bytes with its zero; anything else counts as missing.
static BOOL ReadToolText(HKEY key, LPCSTR name, LPSTR out) {
    DWORD type = 0, size = kToolTextMax;
    if (RegQueryValueExA(key, name, NULL, &type, reinterpret_cast<BYTE*>(out), &size) != ERROR_SUCCESS ||
        type != REG_SZ)
        return FALSE;
    out[size < kToolTextMax ? size : kToolTextMax - 1] = '\0';
    return TRUE;
}

BOOL BuildToolsMenu() {
    HKEY tools = NULL;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kToolsKey, 0, KEY_READ, &tools) != ERROR_SUCCESS) return FALSE;
    DWORD subKeys = 0;
    if (RegQueryInfoKeyA(tools, NULL, NULL, NULL, &subKeys, NULL, NULL, NULL, NULL, NULL, NULL, NULL) !=
            ERROR_SUCCESS ||
        subKeys == 0) {
        RegCloseKey(tools);
        return FALSE;
    }
    if (!g_toolsMenu) g_toolsMenu = CreatePopupMenu();
    if (!g_toolsMenu) {
        RegCloseKey(tools);
        return FALSE;
    }
    UINT service = g_hiddenPosition[SW_HIDDEN_SERVICE];
    UINT id = service ? service + 1 : 1;
    for (DWORD index = 0;; ++index) {
        char name[kToolKeyNameMax + 1];
        DWORD length = sizeof name;
        LONG result = RegEnumKeyExA(tools, index, name, &length, NULL, NULL, NULL, NULL);
        if (result == ERROR_MORE_DATA) continue;  // a name longer than 64 characters
        if (result != ERROR_SUCCESS) break;
        // Ids stay below the first command of the menu.
        if (id >= kFirstMenuCommand) break;
        if (!IsDigitName(name)) continue;
        HKEY tool = NULL;
        if (RegOpenKeyExA(tools, name, 0, KEY_READ, &tool) != ERROR_SUCCESS) continue;
        char text[kToolTextMax], path[kToolTextMax];
        if (ReadToolText(tool, "MenuName", text) && ReadToolText(tool, "Path", path) &&
            AddToolMenuEntry(text, path, id) && AppendMenuA(g_toolsMenu, MF_STRING, id, text))
            ++id;
        RegCloseKey(tool);
    }
    RegCloseKey(tools);
    return TRUE;
}

static ToolMenuEntry* FindToolEntry(UINT commandId) {
    for (ToolMenuEntry* entry = g_toolEntries; entry; entry = entry->next)
        if (entry->commandId == commandId) return entry;
    return NULL;
}

void FreeToolMenuEntries() {
    while (g_toolEntries) {
        ToolMenuEntry* next = g_toolEntries->next;
        LocalFree(g_toolEntries);
        g_toolEntries = next;
    }
}

// ---- starting and releasing tools -------------------------------------------------------------

typedef HWND(WINAPI* PFN_ToolMain)(HWND, PswPrinterContext*, PFN_SmPsw_DeviceRequest);

BOOL LaunchTool(HWND window, UINT command) {
    ToolMenuEntry* entry = FindToolEntry(LOWORD(command));
    if (!entry || !g_sw.context) return FALSE;
    HMODULE library = LoadLibraryA(entry->path);
    if (!library) return FALSE;
    PFN_ToolMain toolMain = reinterpret_cast<PFN_ToolMain>(GetProcAddress(library, kToolEntryName));
    if (!toolMain) {
        FreeLibrary(library);
        return FALSE;
    }
    HWND tool = toolMain(window, g_sw.context, g_sw.psm.DeviceRequest2);
    if (!tool) {
        FreeLibrary(library);
        return TRUE;
    }
    OpenToolEntry* open = static_cast<OpenToolEntry*>(LocalAlloc(LPTR, sizeof(OpenToolEntry)));
    if (!open) {
        // Nowhere to keep it: close the tool, and keep its code loaded while its window lives.
        SendMessageA(tool, WM_CLOSE, 0, 0);
        if (!IsWindow(tool)) FreeLibrary(library);
        return FALSE;
    }
    open->library = library;
    open->window = tool;
    open->next = g_openTools;
    g_openTools = open;
    return TRUE;
}

static void StartReleaseTimer(HWND window) {
    if (!g_closedTools || !window) return;
    SetTimer(window, SW_TIMER_TOOL_RELEASE, kToolReleaseMs, NULL);
    g_sw.toolTimer = TRUE;
}

BOOL MarkToolClosed(HWND tool) {
    BOOL moved = FALSE;
    for (OpenToolEntry** link = &g_openTools; *link;) {
        OpenToolEntry* entry = *link;
        if (entry->window != tool) {
            link = &entry->next;
            continue;
        }
        *link = entry->next;
        entry->next = g_closedTools;
        g_closedTools = entry;
        moved = TRUE;
    }
    return moved;
}

// A closed tool's library is freed only once its window is gone: a window that is still there
// may yet run the library's code. Those are looked at again on the next round; nothing waits.
void ReleaseClosedTools() {
    for (OpenToolEntry** link = &g_closedTools; *link;) {
        OpenToolEntry* entry = *link;
        if (entry->window && IsWindow(entry->window)) {
            link = &entry->next;
            continue;
        }
        *link = entry->next;
        FreeLibrary(entry->library);
        LocalFree(entry);
    }
}

BOOL ToolsWaitingRelease() {
    return g_closedTools != NULL;
}

void FreeToolEntries() {
    ReleaseClosedTools();
    FreeToolMenuEntries();
}

void OnToolClosed(HWND window, HWND tool) {
    MarkToolClosed(tool);
    StartReleaseTimer(window);
}

void OnToolReleaseTimer(HWND window) {
    KillTimer(window, SW_TIMER_TOOL_RELEASE);
    g_sw.toolTimer = FALSE;
    ReleaseClosedTools();
    StartReleaseTimer(window);
}

void ReleaseTools() {
    FreeToolEntries();
    if (g_toolsMenu && !g_hiddenPosition[SW_HIDDEN_TOOLS]) DestroyMenu(g_toolsMenu);
    g_toolsMenu = NULL;
    for (UINT& position : g_hiddenPosition) position = 0;
    ForgetSequences();
}

// ---- commands -----------------------------------------------------------------------------------

// A hidden mode's command counts only while its item is in the menu: a command sent without
// the key sequence (another program's WM_COMMAND) opens nothing.
BOOL OnHiddenCommand(HWND window, UINT command) {
    switch (command) {
        case IDM_SW_SPECIAL_MODE:
            if (!g_hiddenPosition[SW_HIDDEN_SPECIAL]) return TRUE;
            RunMaintenanceCode(window);
            RemoveSpecialModeItem(window);
            UpdateCommandState(TRUE);
            return TRUE;
        case IDM_SW_SERVICE_MODE:
            if (!g_hiddenPosition[SW_HIDDEN_SERVICE]) return TRUE;
            RunDialog(g_sw.hInstance, window, IDD_SW_SERVICE_MODE, 0);
            RemoveServiceModeItem(window);
            return TRUE;
    }
    if (!FindToolEntry(LOWORD(command))) return FALSE;
    if (LaunchTool(window, command)) {
        RemoveToolsMenu(window);
        FreeToolMenuEntries();
    }
    return TRUE;
}
