// A picture of the user interface test dialog (UIPROBE.EXE) through the automation, as the
// `winsim shot` command takes it: the owner renders the dialog and its controls and writes
// the PNG. The picture is kept under the build folder (paint/uiprobe.png) for a person to
// look at.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "winsim/internal/gdi.h"
#include "winsim/testlib.h"
#include "winsim/testlib/ui.h"
#include "winsim/internal/window_control.h"

namespace {

using winsim::testing::Machine;
using winsim::testing::MachineOptions;
using winsim::testing::Ui;

std::filesystem::path PictureFolder() {
    const char* bin = std::getenv("ZQR4W_BIN_DIR");
    auto dir = (bin ? std::filesystem::path(bin).parent_path() : std::filesystem::temp_directory_path()) / "paint";
    std::filesystem::create_directories(dir);
    return dir;
}

TEST(PaintUi, PictureOfTheTestDialogHasItsSizeAndControls) {
    Machine machine(MachineOptions{.edition = "98", .codepage = 932});
    machine.InstallProgram("UIPROBE.EXE");
    machine.Run("UIPROBE.EXE");
    Ui ui(machine);
    uint32_t dialog = ui.WaitWindow("#32770", "テスト設定");
    auto file = PictureFolder() / "uiprobe.png";
    std::filesystem::remove(file);
    // Taken by the `winsim shot` command, as a person takes one.
    const char* bin = std::getenv("ZQR4W_BIN_DIR");
    ASSERT_NE(bin, nullptr);
    std::string command = "'" + (std::filesystem::path(bin) / "winsim").string() + "' shot '" + machine.Dir().string() +
                          "' " + std::to_string(dialog) + " '" + file.string() + "' > /dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    ASSERT_TRUE(std::filesystem::exists(file));

    std::string error;
    auto picture = winsim::gdi::ReadPng(file, &error);
    ASSERT_TRUE(picture) << error;
    // The test library takes the same picture.
    SIZE size = ui.Shot(dialog, PictureFolder() / "uiprobe-testlib.png");
    EXPECT_EQ(picture->Width(), size.cx);
    EXPECT_EQ(picture->Height(), size.cy);
    // The window's size as the window manager has it.
    std::string list_error;
    auto windows = winsim::control::ListAllWindows(machine.Dir(), &list_error);
    ASSERT_TRUE(windows) << list_error;
    bool found = false;
    for (const auto& w : windows->windows)
        if (w.hwnd == dialog) {
            found = true;
            EXPECT_EQ(picture->Width(), w.cx);
            EXPECT_EQ(picture->Height(), w.cy);
        }
    EXPECT_TRUE(found);
    // A dialog face, not an empty picture: most of it is the button face colour, and the
    // caption bar and the white fields of the edits and the list differ from it.
    uint32_t face = winsim::gdi::PixelFromColor(GetSysColor(COLOR_BTNFACE));
    uint32_t window = winsim::gdi::PixelFromColor(GetSysColor(COLOR_WINDOW));
    size_t faces = 0, whites = 0;
    for (uint32_t p : picture->Pixels()) {
        faces += p == face;
        whites += p == window;
    }
    EXPECT_GT(faces, picture->Pixels().size() / 3);
    EXPECT_GT(whites, 1000u);
    // A shot of something that is no window fails with a reason.
    EXPECT_ANY_THROW(ui.Shot(0x7fff0001u, PictureFolder() / "none.png"));
}

}  // namespace
