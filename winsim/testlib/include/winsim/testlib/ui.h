// The test library's user interface operations: see a window as a tree of controls, press,
// type, select, pick menu commands, press keys, answer message boxes, use the notification
// area and read what was recorded, as a person does with `winsim describe`, `click`, `type`,
// `select`, `menu`, `key`, `answer`, `tray` and `recorded`. Every action is real input to the
// window's thread and returns once that thread has handled it. Texts are UTF-8 here; the
// machine's programs see them in its code page. Failures throw std::runtime_error.
//
//     winsim::testing::Ui ui(machine);
//     auto dialog = ui.WaitWindow("#32770", "設定");
//     ui.Type(dialog, IDC_NAME, "テスト");
//     ui.Click(dialog, IDOK);
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "winsim/internal/ui.h"
#include "winsim/testlib.h"

namespace winsim::testing {

class Ui {
  public:
    explicit Ui(const Machine& machine);
    explicit Ui(std::filesystem::path machine_dir);  // for the `winsim` command

    // A visible top-level window of that class (and title, when not empty).
    uint32_t WaitWindow(std::string_view class_name, std::string_view title = {},
                        std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;
    // The window and its children, as its owner sees them.
    ui::UiNode Describe(uint32_t hwnd) const;
    // A picture of the window as it paints itself, written to `file` (PNG); returns its size.
    // With `items`, what was drawn for it: the texts (UTF-8) and icons of each window, in the
    // picture's co-ordinates, in the order they were drawn.
    SIZE Shot(uint32_t hwnd, const std::filesystem::path& file, std::vector<ui::ShotItem>* items = nullptr) const;
    // The node of a control of the window by its id (throws when there is none).
    ui::UiNode Control(uint32_t hwnd, int id) const;

    // how: "", "right", "double", "up", "down", with keys held: "ctrl", "shift", "ctrl+double"
    void Click(uint32_t hwnd, int id, std::string_view how = {}) const;
    void Type(uint32_t hwnd, int id, std::string_view text) const;
    // held: keys held while the item is clicked ("ctrl", "shift", "ctrl+shift").
    void Select(uint32_t hwnd, int id, std::string_view item, std::string_view held = {}) const;
    void Menu(uint32_t hwnd, std::string_view command) const;  // an id or "File/Open"
    void Key(uint32_t hwnd, std::string_view keys) const;      // "Tab", "Ctrl+S", "Alt+F"
    // Picks an item of the popup menu that is open (waits for it to open).
    void Pick(std::string_view text) const;

    // Presses a button of the next or current message box (by its text, "OK", "Yes", or id);
    // returns the message box's text.
    std::string Answer(std::string_view button, std::string_view title = {},
                       std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;
    // The visible message boxes (top-level "#32770" windows that are message boxes).
    std::vector<uint32_t> MessageBoxes() const;

    std::vector<ui::TrayIcon> Tray() const;
    // Clicks a notification area icon (by its tip or "#id"): its callback message with the
    // mouse messages, as the taskbar sends them.
    void TrayClick(std::string_view icon, bool right = true) const;

    std::vector<ui::RecordedCall> Recorded(std::string_view kind = {}) const;
    void SetAnswer(std::string_view name, std::string_view value) const;

    const std::filesystem::path& Dir() const { return dir_; }

  private:
    ui::Reply Request(uint32_t hwnd, const std::string& verb, std::vector<std::string> args, bool act) const;
    std::string ToMachine(std::string_view utf8) const;
    std::string FromMachine(std::string_view text) const;

    std::filesystem::path dir_;
    unsigned codepage_ = 932;
};

}  // namespace winsim::testing
