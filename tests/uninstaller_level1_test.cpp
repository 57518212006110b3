// The uninstaller's Delete at UninstallLevel "1": each printer goes with the question of a local
// printer; the driver stays while another printer uses it and goes from every environment with
// the last one, with the help viewer's index file beside its help file.
#include "uninstaller_delete_support.h"

namespace {

using namespace uninst;
using winsim::testing::WaitFor;

class UninstallerLevelOne : public ::testing::TestWithParam<const char*> {};

TEST_P(UninstallerLevelOne, EachPrinterGoesAndTheDriverWithTheLast) {
    REQUIRE_BUILT();
    auto machine = DeleteMachine(GetParam(), {"--printer", "QLM-A", "--port", "LPT1:", "--printer", "QLM-B", "--port", "LPT1:"},
                                 KeyTemplates({{"Profiles.UninstallLevel", "1"}}));
    Machine& m = *machine;
    m.Attach();
    const std::string help = DriverHelpFile("QLM-A");
    ASSERT_GE(help.size(), 4u);
    const std::string gid = help.substr(0, help.size() - 4) + ".GID";
    WriteFile(m, gid, "index");
    m.Detach();

    uint32_t pid = m.Run("ZQR4WUN.EXE");
    Ui ui(m);
    uint32_t dlg = ui.WaitWindow("#32770", "プリンタの削除");
    ASSERT_TRUE(WaitFor([&] { return RowTexts(ui, dlg).size() == 2; }));
    for (const char* printer : {"QLM-A", "QLM-B"}) {
        ui.Select(dlg, kList, printer);
        ASSERT_TRUE(WaitFor([&] { return ui.Describe(dlg).FindId(kDelete)->enabled; }));
        ui.Click(dlg, kDelete);
        EXPECT_EQ(AnswerBox(ui, "Yes").text, std::string("プリンタ '") + printer + "' を削除してもよろしいですか?");
        ASSERT_TRUE(WaitFor([&] { return ui.Describe(dlg).FindId(kExit)->enabled; }, std::chrono::seconds(30)));
        m.Attach();
        EXPECT_FALSE(HasPrinter(m, printer));
        // The driver stays while QLM-B uses it.
        EXPECT_EQ(DriverInstalled(kDriver), std::string(printer) == "QLM-A") << printer;
        EXPECT_EQ(std::filesystem::exists(m.HostPath(gid)), std::string(printer) == "QLM-A") << printer;
        m.Detach();
    }
    EXPECT_TRUE(RowTexts(ui, dlg).empty());
    ui.Click(dlg, kExit);
    EXPECT_EQ(m.WaitExit(pid), 0u);
}

INSTANTIATE_TEST_SUITE_P(Editions, UninstallerLevelOne, ::testing::Values("98", "XP"),
                         [](const auto& info) { return std::string("Win") + info.param; });

}  // namespace
