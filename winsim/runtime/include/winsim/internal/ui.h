// The user interface area's internal interface: the automation model (a window as a tree of
// controls with their states and items), its wire format between the owner process and the
// `winsim` command, the hooks the window manager calls, and the records of the notification
// area and of sounds, help and flashing kept per machine.
//
// Automation protocol. A client (the `winsim` command, the test library) attached to the
// machine sends WM_COPYDATA to a window, dwData = kAutomationMagic, the bytes a Request in
// EncodeRequest's format. The owner thread answers it before any window procedure sees it
// (PreDispatch): it writes the Reply to the file the request names (in <machine>/run/ui/) and
// returns TRUE. Actions post real input messages (mouse, keys, characters) to the owner's own
// queue, followed by a posted kDoneMessageName thread message; when that is retrieved, every
// input before it has been handled, and the owner makes the done file the request named (in
// the same folder).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "winsim/api/base.h"

namespace winsim::ui {

inline constexpr ULONG_PTR kAutomationMagic = 0x414D5357;  // "WSMA"
inline constexpr const char* kDoneMessageName = "WinsimAutomationDone";

// One entry of a list, combo box, tab, toolbar, status bar, list view row or menu.
struct UiItem {
    std::string text;
    int id = 0;                      // menu and toolbar commands
    bool selected = false;
    bool checked = false;
    bool enabled = true;
    bool focused = false;
    bool separator = false;
    bool popup = false;
    std::vector<std::string> cells;  // list view sub-items
    std::vector<UiItem> children;    // a popup menu's items
    int image = -1;                  // a list view row's image, -1 for none
    bool operator==(const UiItem&) const = default;
};

// One window and its children.
struct UiNode {
    uint32_t hwnd = 0;
    std::string class_name;
    int id = 0;
    std::string text;
    uint32_t style = 0;
    uint32_t ex_style = 0;
    bool visible = false;
    bool enabled = true;
    bool focus = false;
    int checked = -1;  // BST_ value for check boxes and radio buttons, -1 for other windows
    std::vector<std::pair<std::string, std::string>> props;  // control values: "limit", "pos" ...
    std::vector<std::string> columns;                        // list view headers
    std::vector<UiItem> items;
    std::vector<UiItem> menu;  // the window's menu bar, or a popup menu's items
    std::vector<UiNode> children;

    std::string Prop(std::string_view name) const;
    const UiNode* FindId(int id) const;  // this node or a descendant with that control id
    const UiNode* FindClass(std::string_view class_name) const;
    bool operator==(const UiNode&) const = default;
};

std::string EncodeNode(const UiNode& node);
std::optional<UiNode> DecodeNode(std::string_view text);
std::string NodeToText(const UiNode& node);  // the indented tree `winsim describe` prints
std::string NodeToJson(const UiNode& node);

// What a window drew for a picture (`winsim shot ... --items`): a text (UTF-8) or an icon,
// its rectangle in the picture, the window that drew it.
struct ShotItem {
    std::string kind;  // "text" or "icon"
    uint32_t hwnd = 0;
    int left = 0, top = 0, right = 0, bottom = 0;
    std::string text;        // texts: UTF-8
    uint32_t color = 0;      // texts: COLORREF
    int font_height = 0;     // texts: lfHeight as the font was made
    int font_pixels = 0;     // texts: the characters' height in pixels
    int weight = 0;          // texts: FW_NORMAL, FW_BOLD ...
    std::string module;      // icons: the module it came from ("" when made from bitmaps)
    std::string resource;    // icons: "402" or a resource name
    int width = 0, height = 0;  // icons: the size drawn
    bool operator==(const ShotItem&) const = default;
};
std::string EncodeShotItems(const std::vector<ShotItem>& items);
std::optional<std::vector<ShotItem>> DecodeShotItems(std::string_view text);
std::string ShotItemToText(const ShotItem& item);  // one line of `winsim shot --items`

// A request: its verb ("describe", "click", "type", "select", "menu", "key", "pick") and
// arguments, the reply file, and the file made once posted input has been handled.
struct Request {
    std::string verb;
    std::vector<std::string> args;
    std::string reply_file;  // a name in <machine>/run/ui/
    std::string done_file;   // a name in <machine>/run/ui/, or empty
};
std::string EncodeRequest(const Request& request);
std::optional<Request> DecodeRequest(std::string_view text);

// The reply file: "ok" or "error", a message, and the payload (EncodeNode for describe).
struct Reply {
    bool ok = false;
    std::string message;
    std::string payload;
    bool waits = false;  // input was posted: the client waits for done_file
};
std::string EncodeReply(const Reply& reply);
std::optional<Reply> DecodeReply(std::string_view text);

// <machine>/run/ui of this process's machine, or of the machine folder given; made on demand.
std::filesystem::path AutomationFolder();
std::filesystem::path AutomationFolderOf(const std::filesystem::path& machine_dir);

// ---- hooks for the window manager
// Called with every message before a window procedure runs for it (sent or dispatched).
// Returns true when the message was the user interface area's own (an automation request or
// its done marker) and *result holds the answer; the procedure is then not called. Also keeps
// the thread's key state when key messages pass.
bool PreDispatch(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam, LRESULT* result);
// Registers BUTTON, EDIT, STATIC, LISTBOX, COMBOBOX, the common controls and the dialog and
// menu classes in this process (once; later calls do nothing).
void RegisterBuiltinClasses();

// ---- keys: "Enter", "Tab", "Shift+Tab", "Ctrl+S", "Alt+F", "F1", "a" ...
struct KeyStroke {
    std::vector<UINT> modifiers;  // VK_SHIFT, VK_CONTROL, VK_MENU in the order pressed
    UINT vk = 0;
    char ch = 0;  // the character WM_CHAR carries for it, 0 for none
};
std::optional<std::vector<KeyStroke>> ParseKeys(std::string_view keys);  // space separated
void SetKeyDown(UINT vk, bool down);  // the calling thread's key state

// ---- records kept per machine (in the automation folder)
struct TrayIcon {
    uint32_t hwnd = 0;
    uint32_t id = 0;
    uint32_t callback = 0;
    uint32_t pid = 0;
    bool has_icon = false;
    std::string tip;
};
std::vector<TrayIcon> ReadTrayIcons(const std::filesystem::path& folder);
// One recorded call: kind "sound", "help", "flash" or "beep", the machine time and the details.
struct RecordedCall {
    std::string kind;
    uint32_t tick = 0;
    std::string details;
};
std::vector<RecordedCall> ReadRecorded(const std::filesystem::path& folder);
// Settable answers: "sound_devices" (waveOutGetNumDevs, default 1), "sound_playing" (an
// asynchronous sound still plays: PlaySoundA with SND_NOSTOP fails, default 0).
void SetAnswer(const std::filesystem::path& folder, std::string_view name, std::string_view value);
std::string Answer(const std::filesystem::path& folder, std::string_view name, std::string_view fallback);

}  // namespace winsim::ui
