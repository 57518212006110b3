// Menu help (the status bar text of a selected menu item) and the toolbar tooltips. Both give
// the identifier of a string of this library; the status window loads the text itself and
// keeps its previous text when the string is absent (PSM_NO_TEXT and a few others are).
#include "presentation.h"
#include "ui_calls.h"

struct IdMapRow {
    UINT key;
    UINT stringId;
};

static UINT LookUp(const IdMapRow* rows, size_t count, UINT key, UINT otherwise) {
    for (size_t i = 0; i < count; ++i)
        if (rows[i].key == key) return rows[i].stringId;
    return otherwise;
}

static const IdMapRow kToolTips[] = {
    {100, 5100}, {101, 5101}, {103, 5103}, {104, 5106}, {111, 5104}, {112, 5105},
};

PSM_EXPORT UINT WINAPI PSM_GetToolTipText(UINT command) {
    return LookUp(kToolTips, sizeof kToolTips / sizeof kToolTips[0], command, PSM_NO_TEXT);
}

// Help of the menu commands and of the system menu's commands.
static const IdMapRow kCommandHelp[] = {
    {100, 5011},         {101, 5012},      {103, 5013},        {104, 5014},     {110, 5021},
    {111, 5027},         {112, 5024},      {120, 5030},        {121, 5031},     {122, 5033},
    {123, 5034},         {124, 5035},      {126, 5049},        {127, 5032},     {128, 5053},
    {140, 5039},         {141, 5041},      {142, 5042},        {143, 5038},     {144, 5054},
    {145, 5055},         {146, 5056},      {147, 5043},        {148, 5048},     {149, 5044},
    {150, 5040},         {152, 5046},      {153, 5045},        {170, 5051},     {173, 5052},
    {180, 5028},         {181, 5025},      {SC_SIZE, 5003},    {SC_MOVE, 5002}, {SC_MINIMIZE, 5004},
    {SC_MAXIMIZE, 5005}, {SC_CLOSE, 5006}, {SC_RESTORE, 5001},
};

// Help of the popups of the window's menu bar, by position: Job, Options, Help.
static const UINT kMenuBarHelp[] = {5010, 5020, 5050};
static const UINT kSystemMenuHelp = 5000;  // position 0 of any other popup parent

// Sub-menus whose help is chosen by their text, in the order they are compared.
static const IdMapRow kSubmenuHelp[] = {
    {6800, 5025}, {6801, 5022}, {6802, 5026}, {6804, 5023}, {6803, 5028},
};

static const int kMenuTextMax = 260;  // 259 characters and the terminator

// The help of a sub-menu, found by comparing the text of the item at this position of the
// menu with the library's sub-menu names. 0 when the menu has no text there.
static UINT GetSubmenuHelpText(UINT position, HMENU menu) {
    if (PmMenuItemText(menu, position, NULL, 0) <= 0) return 0;
    char text[kMenuTextMax];
    if (PmMenuItemText(menu, position, text, kMenuTextMax) <= 0) return PSM_NO_TEXT;
    for (const IdMapRow& row : kSubmenuHelp) {
        char name[kMenuTextMax];
        if (LoadStringA(g_module, row.key, name, kMenuTextMax) <= 0) continue;
        if (lstrcmpiA(text, name) == 0) return row.stringId;
    }
    return PSM_NO_TEXT;
}

PSM_EXPORT UINT WINAPI PSM_GetMenuHelpText(HWND window, UINT item, UINT flags, HMENU menu) {
    if (flags & MF_POPUP) {
        HMENU bar = window ? PmWindowMenu(window) : NULL;
        if (bar && menu == bar) {
            return item < sizeof kMenuBarHelp / sizeof kMenuBarHelp[0] ? kMenuBarHelp[item]
                                                                       : PSM_NO_TEXT;
        }
        if (item == 0) return kSystemMenuHelp;
    } else {
        UINT help = LookUp(kCommandHelp, sizeof kCommandHelp / sizeof kCommandHelp[0], item, 0);
        if (help) return help;
    }
    return GetSubmenuHelpText(item, menu);
}
