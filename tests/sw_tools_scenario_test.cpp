// The status window's hidden menus and tool plug-ins as a person meets them, on a Windows 98
// computer with the family installed, the real spooler and status manager and the simulated
// printer on LPT1: typed key sequences add the service and special management items to the
// Options menu, the special management item asks for a maintenance code, and the Tools
// sub-menu starts the sample tool, which is unloaded once its window is gone. Only keys, the
// menu, clicks, answers, descriptions and the tool's own log drive and read the programs.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "sw_scenario_fixture.h"

namespace scenario {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using winsim::testing::Machine;
using winsim::testing::WaitFor;
using winsim::testing::Windows;

const char kService[] = "サービスモード(&V)...";
const char kSpecial[] = "特殊管理モード(&A)...";
const char kTools[] = "ツール(&T)";
const char kToolTitle[] = "サンプルツール";
const char kNoMode[] = "該当するモードがありません。もう一度保守コードを入力してください。";

// The Options menu of a described window.
const winsim::ui::UiItem* OptionsMenu(const winsim::ui::UiNode& tree) {
    return tree.menu.size() > 1 ? &tree.menu[1] : nullptr;
}

std::string Hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", value);
    return text;
}

class ToolsScenario : public StatusWindowTest {
  protected:
    void SetUp() override {
        if (!StatusWindowProgramsBuilt({"ZQR4WSWA.EXE", "ZQR4WTOL.DLL", "ZQR4WTLN.DLL"}))
            GTEST_SKIP() << "the family's programs are not all built";
        StatusWindowBoot boot;
        if (!tools_.empty()) boot.before_start = [&](Machine&) { InstallTools(tools_); };
        ASSERT_EQ(Boot(boot), "");
        fs::create_directories(m_->Dir() / "devices");
    }
    void TearDown() override {
        if (m_) m_->StartClock();
        Shutdown();
    }

    // The Options items as "text id" lines from position 5 on, "popup" for a sub-menu.
    std::vector<std::string> HiddenItems() {
        auto tree = ui_->Describe(window_);
        const auto* options = OptionsMenu(tree);
        std::vector<std::string> out;
        if (!options) return out;
        for (size_t i = 5; i < options->children.size(); ++i) {
            const auto& item = options->children[i];
            if (item.separator) break;
            out.push_back(item.text + " " + (item.popup ? std::string("popup") : std::to_string(item.id)));
        }
        return out;
    }
    bool WaitHidden(const std::vector<std::string>& want) {
        return WaitFor([&] { return HiddenItems() == want; }, 30s);
    }
    void InstallTools(const std::vector<std::vector<std::string>>& tools) {
        std::string command = Quote((BinDir() / "install-family").string()) + " " + Quote(m_->Dir().string());
        for (const auto& tool : tools) {
            command += " --tool";
            for (const auto& word : tool) command += " " + Quote(word);
        }
        command += " >/dev/null";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }
    void ToolControls(const std::string& text) {
        std::ofstream(m_->Dir() / "devices" / "ZQR4WTOL.testctl") << text;
    }
    std::string ToolLog() const {
        std::ifstream in(m_->Dir() / "devices" / "ZQR4WTOL.log");
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    bool LogHas(const std::string& line, std::chrono::milliseconds timeout = 30s) const {
        return WaitFor([&] { return ToolLog().find(line) != std::string::npos; }, timeout);
    }
    // Opens the Tools sub-menu and starts its first tool; the tool's window.
    uint32_t StartTool() {
        ui_->Key(window_, "t o o l");
        EXPECT_TRUE(WaitFor([&] { return !HiddenItems().empty(); }, 30s));
        auto tree = ui_->Describe(window_);
        const auto* options = OptionsMenu(tree);
        if (!options || options->children.size() < 6 || !options->children[5].popup) return 0;
        int id = options->children[5].children.at(0).id;
        ui_->Menu(window_, std::to_string(id));
        if (ToolControls_ == "null") return 0;
        return ui_->WaitWindow("ZQR4WSampleToolWindow", kToolTitle);
    }

    std::string ToolControls_;
    std::vector<std::vector<std::string>> tools_;
};

// With the TOOL sub-keys "1" (the sample tool), "2" ("Sample"), "3" ("SAMPLE", the same name
// in another case) and "1a" (a name that is not all digits).
class ToolPluginScenario : public ToolsScenario {
  protected:
    ToolPluginScenario() { tools_ = {{"1", kToolTitle}, {"2", "Sample"}, {"3", "SAMPLE"}, {"1a", "Letters"}}; }
};

TEST_F(ToolsScenario, HiddenMenusAndTheMaintenanceCode) {
    StartWindow();
    ui_->Key(window_, "x");  // the window has taken its first keys before the clock stops
    m_->StopClock();
    // A first key starts the service row: the special row's keys are not taken meanwhile.
    ui_->Key(window_, "s");
    ui_->Key(window_, "a d m n");
    ui_->Describe(window_);
    EXPECT_TRUE(HiddenItems().empty());
    // 5 s after the first key the progress is forgotten: the special keys then add their item
    // (timers come after posted keys, so they are typed until timer 9 has run).
    m_->AdvanceClock(6s);
    EXPECT_TRUE(HiddenItems().empty());
    ASSERT_TRUE(WaitFor([&] {
        ui_->Key(window_, "a d m n");
        return HiddenItems() == std::vector<std::string>{std::string(kSpecial) + " 180"};
    }, 30s));
    // The service item lands directly below the special one.
    ui_->Key(window_, "s x r v m");  // a wrong key in the middle is ignored
    ASSERT_TRUE(WaitHidden({std::string(kSpecial) + " 180", std::string(kService) + " 181"}));
    ui_->Shot(window_, WindowShotFolder() / "tools-hidden-items.png");

    // The special management item asks for the code: three characters of one are not a code.
    ui_->Menu(window_, "180");
    uint32_t dialog = ui_->WaitWindow("#32770", "特殊管理モード");
    ui_->Type(dialog, 1204, "538");
    ui_->Shot(dialog, WindowShotFolder() / "tools-maintenance-code.png");
    ui_->Click(dialog, IDOK);
    uint32_t box = ui_->WaitWindow("#32770", "警告");
    ui_->Shot(box, WindowShotFolder() / "tools-maintenance-no-mode.png");
    EXPECT_EQ(ui_->Answer("OK", "警告"), kNoMode);
    ASSERT_TRUE(Windows(*m_).Info(dialog)) << "the dialog stays";
    ui_->Type(dialog, 1204, "");  // the field takes the focus
    ui_->Key(dialog, "End Backspace Backspace Backspace");
    ui_->Type(dialog, 1204, "6924");
    ui_->Click(dialog, IDOK);
    ASSERT_TRUE(WaitFor([&] { return !Windows(*m_).Info(dialog); }, 30s));
    // The code opens its dialog; the item goes once that has closed.
    uint32_t cassette = ui_->WaitWindow("#32770", "特殊カセット");
    ui_->Click(cassette, IDCANCEL);
    ASSERT_TRUE(WaitFor([&] { return !Windows(*m_).Info(cassette); }, 30s));
    // Used once: item 180 is gone, the service item moves up.
    ASSERT_TRUE(WaitHidden({std::string(kService) + " 181"}));
    for (const auto& call : ui_->Recorded()) EXPECT_EQ(call.details.find("6924"), std::string::npos);
}

TEST_F(ToolPluginScenario, ToolsStartAndUnloadOnceTheirWindowIsGone) {
    StartWindow();
    ui_->Key(window_, "t o o l");
    ASSERT_TRUE(WaitHidden({std::string(kTools) + " popup"}));
    auto tree = ui_->Describe(window_);
    const auto& tools = OptionsMenu(tree)->children[5].children;
    std::vector<std::string> texts;
    for (const auto& item : tools) texts.push_back(item.text);
    EXPECT_EQ(texts, (std::vector<std::string>{kToolTitle, "Sample"}));

    ui_->Menu(window_, std::to_string(tools.at(0).id));
    uint32_t tool = ui_->WaitWindow("ZQR4WSampleToolWindow", kToolTitle);
    ASSERT_TRUE(LogHas("ToolMain window=" + Hex(window_) + " context=set request=set manager=loaded"))
        << ToolLog();
    EXPECT_TRUE(HiddenItems().empty()) << "the Tools item goes once a tool started";

    ui_->Click(tool, 100);
    ASSERT_TRUE(WaitFor([&] { return ui_->Describe(tool).FindId(101) && !ui_->Describe(tool).FindId(101)->text.empty(); }, 30s));
    // The printer's own version text, as its shell sets it.
    std::string version = ui_->Describe(tool).FindId(101)->text;
    EXPECT_NE(version.find("DCON:"), std::string::npos) << version;
    EXPECT_TRUE(LogHas("request 8 ok " + version)) << ToolLog();
    ui_->Shot(tool, WindowShotFolder() / "tools-sample-tool.png");

    Windows(*m_).Post(tool, WM_CLOSE);
    ASSERT_TRUE(LogHas("detach")) << ToolLog();
    EXPECT_LT(ToolLog().find("notify send"), ToolLog().find("detach"));
}

TEST_F(ToolPluginScenario, ALingeringWindowKeepsItsLibrary) {
    ToolControls("notify=post\nlinger-ms=3000\n");
    StartWindow();
    uint32_t tool = StartTool();
    ASSERT_NE(tool, 0u);
    m_->StopClock();
    Windows(*m_).Post(tool, WM_CLOSE);
    ASSERT_TRUE(LogHas("notify post")) << ToolLog();
    // Timer 10 runs while the window is still there: the library stays, the status window goes
    // on answering.
    m_->AdvanceClock(1s);
    ui_->Describe(window_);
    m_->AdvanceClock(1s);
    EXPECT_FALSE(ui_->Describe(window_).children.empty());
    EXPECT_EQ(ToolLog().find("detach"), std::string::npos) << ToolLog();
    ASSERT_TRUE(Windows(*m_).Info(tool));
    // Once the window is gone, the next round unloads it.
    m_->AdvanceClock(2s);
    ASSERT_TRUE(LogHas("destroyed")) << ToolLog();
    m_->AdvanceClock(1s);
    ASSERT_TRUE(LogHas("detach")) << ToolLog();
}

TEST_F(ToolPluginScenario, AToolWithoutAWindowIsUnloadedAtOnce) {
    ToolControls("mode=null\n");
    ToolControls_ = "null";
    StartWindow();
    StartTool();
    ASSERT_TRUE(LogHas("detach")) << ToolLog();
    std::string log = ToolLog();
    EXPECT_LT(log.find("ToolMain"), log.find("detach"));
    EXPECT_TRUE(HiddenItems().empty());
}

// The codes come from the family's Maintenance key, one value per dialog. Only a missing value
// means the built-in code; a value of text takes its place, and a value that can never be typed
// (over four characters, empty, not text) closes its dialog: neither it nor the built-in code
// opens it.
TEST_F(ToolsScenario, MaintenanceCodesFromTheFamilySetting) {
    m_->Attach();
    HKEY key = NULL;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\Kavro\\ZQR4W\\Maintenance", 0, NULL, 0, KEY_ALL_ACCESS,
                              NULL, &key, NULL),
              ERROR_SUCCESS);
    const DWORD number = 2917;
    RegSetValueExA(key, "CustomCassette", 0, REG_SZ, reinterpret_cast<const BYTE*>("1357"), 5);
    RegSetValueExA(key, "LogSave", 0, REG_SZ, reinterpret_cast<const BYTE*>("12345"), 6);
    RegSetValueExA(key, "TonerConsumption", 0, REG_SZ, reinterpret_cast<const BYTE*>(""), 1);
    RegSetValueExA(key, "ImageDensity", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), sizeof number);
    RegCloseKey(key);
    m_->Detach();
    StartWindow();
    auto tryCode = [&](const char* code, const char* opens = "") {
        ui_->Key(window_, "a d m n");
        EXPECT_TRUE(WaitHidden({std::string(kSpecial) + " 180"}));
        ui_->Menu(window_, "180");
        uint32_t dialog = ui_->WaitWindow("#32770", "特殊管理モード");
        ui_->Type(dialog, 1204, code);
        ui_->Click(dialog, IDOK);
        bool ended = WaitFor([&] { return !Windows(*m_).Info(dialog) || !ui_->MessageBoxes().empty(); }, 30s) &&
                     !Windows(*m_).Info(dialog);
        if (!ended) {
            EXPECT_EQ(ui_->Answer("OK", "警告"), kNoMode);
            ui_->Click(dialog, IDCANCEL);
            EXPECT_TRUE(WaitFor([&] { return !Windows(*m_).Info(dialog); }, 30s));
        } else {
            uint32_t opened = ui_->WaitWindow("#32770", opens);
            ui_->Click(opened, IDCANCEL);
            EXPECT_TRUE(WaitFor([&] { return !Windows(*m_).Info(opened); }, 30s));
        }
        EXPECT_TRUE(WaitHidden({}));
        return ended;
    };
    const struct {
        const char* state;
        const char* code;
        const char* opens;  // the dialog's title, or "" when the code opens nothing
    } cases[] = {
        {"a matching value", "1357", "特殊カセット"},
        {"a value in place of the built-in code", "6924", ""},
        {"a value over four characters", "5382", ""},
        {"a value over four characters, its first four", "1234", ""},
        {"an empty value", "7465", ""},
        {"a value that is not text", "2917", ""},
        {"no value: the built-in code", "8136", "警告表示2"},
    };
    for (const auto& c : cases) EXPECT_EQ(tryCode(c.code, c.opens), *c.opens != '\0') << c.state;
}

}  // namespace
}  // namespace scenario
