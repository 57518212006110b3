// The uninstaller's Delete on machines with the family installed, driven as a person or a
// setup script would: the printer list, the questions, the removal of a printer with its share,
// keys and default, the driver once no printer uses it, printers with jobs, silent runs and
// their logs, faults of the spooler, and the progress dialog's localization check.
#include <gtest/gtest.h>

#include <windows.h>
#include <winsvc.h>

#include <algorithm>

#include "scenario_support.h"
#include "service_support.h"
#include "uninstaller_delete_support.h"
#include "uninstaller_support.h"
#include "winsim/testlib/ui.h"

namespace {

using winsim::testing::Machine;
using winsim::testing::MachineOptions;
using winsim::testing::Ui;
using winsim::testing::WaitFor;
using namespace uninst;
namespace sp = winsim::testing::spool;


// QLM-A (the default) and QLM-B shared as QLMB on the family driver, Other on another maker's.
std::vector<std::string> TwoPrinters() {
    // The tests rely on this split of roles: QLM-A is the default and has no share, so its removal
    // moves the default and asks the plain question, while QLM-B brings the question about its
    // share. Other keeps a second driver in use that must survive.
    return {"--about-version", "2.10",   "--printer", "QLM-A", "--port",  "LPT1:", "--printer", "QLM-B",
            "--port",          "LPT1:", "--share",   "QLMB",  "--default", "QLM-A", "--other",  "Other"};
}

// Reads the profile of the machine this process is attached to, so callers attach first. A missing
// key gives an empty string. For "device" the result is the printer, driver and port separated by
// commas, and callers cut it at the first comma.
std::string Profile(const char* section, const char* key) {
    char text[1100] = {};
    GetProfileStringA(section, key, "", text, sizeof text);
    return text;
}
// With a null key name the call returns all key names of the section, each ended by a null, with
// one more null at the end. For QLM-A and QLM-B the buffer holds "QLM-A", null, "QLM-B", null: the
// loop starts names at 0 and 6 and stops at 12. An empty section gives an empty list.
std::vector<std::string> ProfileKeys(const char* section) {
    char text[4096] = {};
    DWORD n = GetProfileStringA(section, nullptr, "", text, sizeof text);
    std::vector<std::string> keys;
    for (const char* at = text; at < text + n && *at; at += std::strlen(at) + 1) keys.push_back(at);
    return keys;
}
class UninstallerDelete : public ::testing::TestWithParam<Edition> {};

// The list, a declined question, one printer removed with its keys and the default moving on,
// then the shared one with its share, and with it the unused driver.
TEST_P(UninstallerDelete, RemovesPrintersOneByOneAndTheDriverWithTheLast) {
    REQUIRE_BUILT();
    // Both editions run the same steps. This flag picks the places where they differ: the registry
    // paths of keys and shares, and the service that depends on the spooler.
    const bool nt = std::string(GetParam().edition) != "98";
    // The last argument puts SVCPROBE.EXE on the machine before it starts; the service created
    // below runs that program.
    auto machine = DeleteMachine(GetParam().edition, TwoPrinters(), KeyTemplates(), nt);
    Machine& m = *machine;
    // This process stays attached until the end of the test, because the registry, profile, driver
    // and service checks between the steps are made by its own Windows calls.
    m.Attach();
    // On XP a service that depends on the spooler stops with it and starts again at the end.
    if (nt) {
        SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
        // The dependency argument is a list of names ended by an empty one. The written null and
        // the one the literal adds make the two nulls that close the list after "Spooler".
        SC_HANDLE watch = CreateServiceA(manager, "SpoolWatch", "Spool watch", SERVICE_ALL_ACCESS,
                                         SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL,
                                         "%SystemRoot%\\system32\\SVCPROBE.EXE", nullptr, nullptr, "Spooler\0",
                                         nullptr, nullptr);
        ASSERT_NE(watch, nullptr);
        ASSERT_TRUE(StartServiceA(watch, 0, nullptr));
        CloseServiceHandle(watch);
        CloseServiceHandle(manager);
        // The service must really run before the uninstaller starts, or its stopped state later on
        // would prove nothing.
        ASSERT_TRUE(WaitFor([] { return scenario::ServiceState("SpoolWatch") == SERVICE_RUNNING; }));
    }
    const std::string keyA = "SOFTWARE\\Kavro\\QLM4820\\Printer\\QLM-A";
    ASSERT_TRUE(KeyExists(HKEY_CURRENT_USER, keyA));
    // The user's key exists on both editions, the machine-wide one on Windows 98 only. The checks
    // after the removal expect both to be gone, which on XP is already true of the second.
    EXPECT_EQ(KeyExists(HKEY_LOCAL_MACHINE, keyA), !nt);

    uint32_t pid = m.Run("ZQR4WUN.EXE");
    Ui ui(m);
    uint32_t dlg = ui.WaitWindow("#32770", "プリンタの削除");
    ASSERT_TRUE(WaitFor([&] { return RowTexts(ui, dlg).size() == 2; }));
    auto tree = ui.Describe(dlg);
    auto list = *tree.FindId(kList);
    EXPECT_EQ(list.columns, (std::vector<std::string>{"プリンタ名", "ドライバ名", "バージョン"}));
    EXPECT_EQ(RowTexts(ui, dlg), (std::vector<std::string>{"QLM-A", "QLM-B"}));
    // The row's text is the first column, so its cells hold only the driver and the version.
    EXPECT_EQ(list.items[0].cells, (std::vector<std::string>{kDriver, "2.10"}));
    EXPECT_EQ(list.items[0].image, 3);  // the default printer's picture
    EXPECT_EQ(list.items[1].image, 0);  // a local printer's, with the sharing hand drawn over it
    // Nothing is selected yet, and Delete stays disabled until a row is. That is why each later
    // step waits for the button after selecting.
    EXPECT_FALSE(ui.Describe(dlg).FindId(kDelete)->enabled);
    ui.Shot(dlg, scenario::BinDir().parent_path() / (std::string("uninst_delete_list_") + GetParam().edition + ".png"));

    // No keeps the printer and its row.
    ui.Select(dlg, kList, "QLM-A");
    ASSERT_TRUE(WaitFor([&] { return ui.Describe(dlg).FindId(kDelete)->enabled; }));
    ui.Click(dlg, kDelete);
    Box box = AnswerBox(ui, "No");
    EXPECT_EQ(box.title, kTitleWarning);
    EXPECT_EQ(box.text, "プリンタ 'QLM-A' を削除してもよろしいですか?");
    // Exit is enabled again once the removal has ended, so this wait marks the point from which
    // the printers and rows can be compared.
    ASSERT_TRUE(WaitFor([&] { return ui.Describe(dlg).FindId(kExit)->enabled; }));
    EXPECT_TRUE(HasPrinter(m, "QLM-A"));
    EXPECT_EQ(RowTexts(ui, dlg).size(), 2u);

    // Yes removes it.
    ui.Select(dlg, kList, "QLM-A");
    ASSERT_TRUE(WaitFor([&] { return ui.Describe(dlg).FindId(kDelete)->enabled; }));
    ui.Shot(dlg, scenario::BinDir().parent_path() / (std::string("uninst_delete_selected_") + GetParam().edition + ".png"));
    ui.Click(dlg, kDelete);
    box = AnswerBox(ui, "Yes");
    EXPECT_EQ(box.text, "プリンタ 'QLM-A' を削除してもよろしいですか?");
    // The row's disappearance is the signal that the removal is through. The text after the
    // condition is evaluated only when the wait fails; it then reports the exit code, or 999 if
    // the program still runs, whether the printer exists, and the box that blocks the run.
    ASSERT_TRUE(WaitFor([&] { return RowTexts(ui, dlg) == std::vector<std::string>{"QLM-B"}; }))
        << "exit " << m.WaitExit(pid, std::chrono::milliseconds(10)).value_or(999) << " printer " << HasPrinter(m, "QLM-A")
        << " boxes " << ui.MessageBoxes().size() << " " << (ui.MessageBoxes().empty() ? "" : ui.Answer("OK"));
    EXPECT_FALSE(HasPrinter(m, "QLM-A"));
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, "System\\CurrentControlSet\\control\\Print\\Printers\\QLM-A"));
    auto devices = ProfileKeys("Devices");
    EXPECT_EQ(std::count(devices.begin(), devices.end(), "QLM-A"), 0);
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, keyA));
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, keyA));
    EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, "SOFTWARE\\Kavro\\QLM4820\\Printer\\QLM-B"));
    // The default is the last device listed.
    std::string last = nt ? ValueNames(HKEY_CURRENT_USER, "Software\\Microsoft\\Windows NT\\CurrentVersion\\Devices").back()
                          : devices.back();
    std::string device = Profile("windows", "device");
    EXPECT_EQ(device.substr(0, device.find(',')), last);
    // QLM-B still uses the family driver, so removing QLM-A must leave it installed.
    EXPECT_TRUE(DriverInstalled(kDriver));

    // The shared printer asks with its share, and goes with it; the driver goes too.
    ui.Select(dlg, kList, "QLM-B");
    ASSERT_TRUE(WaitFor([&] { return ui.Describe(dlg).FindId(kDelete)->enabled; }));
    ui.Click(dlg, kDelete);
    box = AnswerBox(ui, "Yes");
    EXPECT_EQ(box.text,
              "プリンタ 'QLM-B' を 'QLMB' として共有しています。このプリンタは使用中の可能性があります。\n"
              "プリンタを削除すると共有できなくなります。削除してもよろしいですか?");
    // The last family printer takes the driver with it, and on XP the spooler stops for that, so
    // this wait is given 30 seconds.
    ASSERT_TRUE(WaitFor([&] { return RowTexts(ui, dlg).empty(); }, std::chrono::seconds(30)));
    EXPECT_FALSE(HasPrinter(m, "QLM-B"));
    if (nt)
        EXPECT_EQ(ValueNames(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Services\\LanmanServer\\Shares").size(), 0u);
    else
        EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Network\\LanMan\\QLMB"));
    EXPECT_FALSE(DriverInstalled(kDriver));
    // The driver of the printer Other is not of the family and has to outlive the removal of the
    // family's driver.
    EXPECT_TRUE(DriverInstalled("Brennic Laser"));
    if (nt) {
        // The dependent service is still down while the list is open; it is started again only
        // when the uninstaller leaves, as the check after the exit shows.
        EXPECT_EQ(scenario::ServiceState("SpoolWatch"), SERVICE_STOPPED);
    }
    EXPECT_TRUE(HasPrinter(m, "Other"));
    ui.Shot(dlg, scenario::BinDir().parent_path() / (std::string("uninst_delete_empty_") + GetParam().edition + ".png"));

    ui.Click(dlg, kExit);
    EXPECT_EQ(m.WaitExit(pid), 0u);
    if (nt) {
        EXPECT_EQ(scenario::ServiceState("SpoolWatch"), SERVICE_RUNNING);
    }
    m.Detach();
}

INSTANTIATE_TEST_SUITE_P(Editions, UninstallerDelete, ::testing::Values(Edition{"98"}, Edition{"XP"}),
                         [](const auto& info) { return std::string("Win") + info.param.edition; });

// A job that the spooler holds for the printer while this process keeps its document open.
class HeldJob {
  public:
    explicit HeldJob(const char* printer) {
        // If the printer cannot be opened the handle stays null and no document is started. The
        // constructor reports nothing, so a test waits for the job to appear in the printer's
        // queue before it relies on it.
        OpenPrinterA(const_cast<LPSTR>(printer), &handle_, nullptr);
        DOC_INFO_1A doc{const_cast<LPSTR>("Held"), nullptr, const_cast<LPSTR>("RAW")};
        if (handle_) StartDocPrinterA(handle_, 1, reinterpret_cast<LPBYTE>(&doc));
    }
    ~HeldJob() {
        if (!handle_) return;
        // The document was never ended, so it is aborted to discard the job before the handle is
        // closed.
        AbortPrinter(handle_);
        ClosePrinter(handle_);
    }

  private:
    HANDLE handle_ = nullptr;
};

const std::string kJobsText =
    "印刷が完了していないか、印刷ジョブが残っています。プリンタ 'QLM-A' の削除は中止します。";

// The same printer is tried twice: alone, where the refusal is final, and together with QLM-B,
// where the refusal becomes a question whether to go on. In both runs QLM-A stays with its job.
TEST(UninstallerDeleteJobs, APrinterWithJobsStaysAndTheOthersMayGoOn) {
    REQUIRE_BUILT();
    auto machine = DeleteMachine("XP", TwoPrinters());
    Machine& m = *machine;
    m.Attach();
    HeldJob job("QLM-A");
    // The uninstaller must find the job when it looks, so it is started only after the spooler
    // lists one.
    ASSERT_TRUE(WaitFor([&] { return !sp::Jobs(m, "QLM-A").empty(); }));
    uint32_t pid = m.Run("ZQR4WUN.EXE");
    Ui ui(m);
    uint32_t dlg = ui.WaitWindow("#32770", "プリンタの削除");
    ASSERT_TRUE(WaitFor([&] { return RowTexts(ui, dlg).size() == 2; }));

    // Alone: message 11.
    ui.Select(dlg, kList, "QLM-A");
    ASSERT_TRUE(WaitFor([&] { return ui.Describe(dlg).FindId(kDelete)->enabled; }));
    ui.Click(dlg, kDelete);
    Box box = AnswerBox(ui, "OK");
    EXPECT_EQ(box.title, kTitleWarning);
    EXPECT_EQ(box.text, kJobsText);
    ASSERT_TRUE(WaitFor([&] { return ui.Describe(dlg).FindId(kExit)->enabled; }));

    // With the other one: message 18 around it; Yes goes on with QLM-B.
    ui.Click(dlg, kSelectAll);
    ASSERT_TRUE(WaitFor([&] { return ui.Describe(dlg).FindId(kDelete)->enabled; }));
    ui.Click(dlg, kDelete);
    box = AnswerBox(ui, "Yes");
    EXPECT_EQ(box.text, kJobsText + "\nプリンタの削除を続けますか?");
    box = AnswerBox(ui, "Yes");  // message 13 of the shared QLM-B
    EXPECT_NE(box.text.find("'QLMB'"), std::string::npos);
    ASSERT_TRUE(WaitFor([&] { return RowTexts(ui, dlg) == std::vector<std::string>{"QLM-A"}; }));
    EXPECT_TRUE(HasPrinter(m, "QLM-A"));
    EXPECT_FALSE(HasPrinter(m, "QLM-B"));
    // QLM-A remains and uses the family driver, so the driver stays although QLM-B is gone.
    EXPECT_TRUE(DriverInstalled(kDriver));
    ui.Click(dlg, kExit);
    // One printer could not be removed, and that decides the exit code: 1, even though the later
    // removal of QLM-B succeeded.
    EXPECT_EQ(m.WaitExit(pid), 1u);
    m.Detach();
}

// A silent run removes the selected printers, logs each, and ends with the exit code.
struct SilentCase {
    const char* name;
    const char* edition;
    const char* args;
    bool job;                        // QLM-A holds a job
    // Named in the order in which the test asks for them, QLM-A before QLM-B, because the two
    // lists are compared element by element.
    std::vector<std::string> left;   // family printers left
    uint32_t exit;
};
void PrintTo(const SilentCase& c, std::ostream* os) {
    *os << c.name;
}
class UninstallerDeleteSilent : public ::testing::TestWithParam<SilentCase> {};

// The exit code, the printers left and the log are checked against each other: a printer has a
// removal entry exactly when it is gone, and the warning title appears exactly when a job was
// held.
TEST_P(UninstallerDeleteSilent, RemovesTheSelectionAndLogsIt) {
    REQUIRE_BUILT();
    const SilentCase& c = GetParam();
    auto machine = DeleteMachine(c.edition, TwoPrinters());
    Machine& m = *machine;
    // Both selection files are written for each case; the case's arguments decide which of them,
    // if either, the run reads.
    WriteFile(m, "C:\\SEL.INI", "[Delete Printer Name]\r\nPrinter1=QLM-B\r\n");
    WriteFile(m, "C:\\DRV.INI", "[Delete Driver Name]\r\nDriver1=Kavro QLM4820\r\n");
    m.Attach();
    std::unique_ptr<HeldJob> job;
    if (c.job) {
        // The job is made before the run starts and kept until the checks are over, so QLM-A is
        // busy during the whole removal.
        job = std::make_unique<HeldJob>("QLM-A");
        ASSERT_TRUE(WaitFor([&] { return !sp::Jobs(m, "QLM-A").empty(); }));
    }
    uint32_t pid = m.Run(std::string("ZQR4WUN.EXE ") + c.args + " /L C:\\UN.LOG");
    EXPECT_EQ(m.WaitExit(pid, std::chrono::seconds(40)), c.exit);
    std::vector<std::string> left;
    for (const char* p : {"QLM-A", "QLM-B"})
        if (HasPrinter(m, p)) left.push_back(p);
    EXPECT_EQ(left, c.left);
    EXPECT_TRUE(HasPrinter(m, "Other"));
    auto log = LogTexts(m, "C:\\UN.LOG");
    ASSERT_FALSE(log.empty());
    while (!log.empty() && log.back().empty()) log.pop_back();
    EXPECT_EQ(log.back(), kDone);
    // In the PrinterList case only QLM-A is left, so it must have no entry, while QLM-B must have
    // one, with an empty line before it and the answer "Yes" after it, which the silent run gives
    // by itself.
    for (const char* p : {"QLM-A", "QLM-B"}) {
        bool gone = std::find(left.begin(), left.end(), p) == left.end();
        auto at = std::find(log.begin(), log.end(), std::string("プリンタ ") + p + " が削除されました。");
        ASSERT_EQ(at != log.end(), gone) << p;
        if (gone) {
            EXPECT_EQ(*(at - 1), "");
            EXPECT_EQ(*(at + 1), "Yes");
        }
    }
    auto warning = std::find(log.begin(), log.end(), kTitleWarning);
    EXPECT_EQ(warning != log.end(), c.job);
    if (c.job && warning != log.end()) {
        EXPECT_EQ(*(warning + 1), kJobsText);
    }
    m.Detach();
}

// /A takes both family printers. The printer file names only QLM-B, so QLM-A stays with exit code
// 0; the driver file names the family driver, which both use, so both go. A held job keeps QLM-A
// and turns the code into 1.
INSTANTIATE_TEST_SUITE_P(
    Runs, UninstallerDeleteSilent,
    ::testing::Values(SilentCase{"All98", "98", "/S /A", false, {}, 0},
                      SilentCase{"AllXp", "XP", "/S /A", false, {}, 0},
                      SilentCase{"PrinterList", "XP", "/S /P \"C:\\SEL.INI\"", false, {"QLM-A"}, 0},
                      SilentCase{"DriverList", "98", "/S /D \"C:\\DRV.INI\"", false, {}, 0},
                      SilentCase{"JobLeft98", "98", "/S /A", true, {"QLM-A"}, 1},
                      SilentCase{"JobLeftXp", "XP", "/S /A", true, {"QLM-A"}, 1}),
    [](const auto& info) { return std::string(info.param.name); });

// A printer whose DeletePrinter fails stays as it was, shared under its name.
TEST(UninstallerDeleteFaults, AFailedDeleteKeepsThePrinterShared) {
    REQUIRE_BUILT();
    auto machine = DeleteMachine("98", TwoPrinters());
    Machine& m = *machine;
    // The fault is set for QLM-B alone and takes effect when the uninstaller calls for its
    // deletion, after the user has already agreed.
    sp::FailPrinter(m, "QLM-B", sp::PrinterCall::Delete, ERROR_ACCESS_DENIED);
    uint32_t pid = m.Run("ZQR4WUN.EXE");
    Ui ui(m);
    uint32_t dlg = ui.WaitWindow("#32770", "プリンタの削除");
    ASSERT_TRUE(WaitFor([&] { return RowTexts(ui, dlg).size() == 2; }));
    ui.Select(dlg, kList, "QLM-B");
    ASSERT_TRUE(WaitFor([&] { return ui.Describe(dlg).FindId(kDelete)->enabled; }));
    ui.Click(dlg, kDelete);
    AnswerBox(ui, "Yes");
    Box box = AnswerBox(ui, "OK");
    EXPECT_EQ(box.text, "プリンタ 'QLM-B' を削除することができませんでした。プリンタ 'QLM-B' の削除は中止します。");
    ASSERT_TRUE(WaitFor([&] { return ui.Describe(dlg).FindId(kExit)->enabled; }));
    auto printers = sp::Printers(m);
    auto b = std::find_if(printers.begin(), printers.end(), [](auto& p) { return p.name == "QLM-B"; });
    ASSERT_NE(b, printers.end());
    // The share name and the shared attribute are both compared, so a printer that survived but
    // lost its share on the way would fail here.
    EXPECT_EQ(b->share, "QLMB");
    EXPECT_TRUE(b->attributes & PRINTER_ATTRIBUTE_SHARED);
    EXPECT_EQ(RowTexts(ui, dlg).size(), 2u);

    // A share that will not go leaves the printer as it is too.
    sp::ClearFaults(m);
    sp::FailShareDelete(m, "QLMB", 2310);
    ui.Select(dlg, kList, "QLM-B");
    ASSERT_TRUE(WaitFor([&] { return ui.Describe(dlg).FindId(kDelete)->enabled; }));
    ui.Click(dlg, kDelete);
    AnswerBox(ui, "Yes");
    box = AnswerBox(ui, "OK");
    EXPECT_NE(box.text.find("削除することができませんでした"), std::string::npos);
    ASSERT_TRUE(WaitFor([&] { return ui.Describe(dlg).FindId(kExit)->enabled; }));
    EXPECT_TRUE(HasPrinter(m, "QLM-B"));
    ui.Click(dlg, kExit);
    EXPECT_EQ(m.WaitExit(pid), 1u);
}

// A library of the driver that another program holds open on Windows 98 stops the removal
// before anything changes.
TEST(UninstallerDeleteFaults, ADriverFileInUseStopsTheRemoval) {
    REQUIRE_BUILT();
    auto words = TwoPrinters();
    // The library is added to the driver's dependent files, which makes it part of what the
    // removal has to check.
    words.insert(words.end(), {"--dependent", "ZQR4WXTR.DLL"});
    auto machine = DeleteMachine("98", words);
    Machine& m = *machine;
    m.Attach();
    // A share mode of 0 refuses other attempts to open the file while this handle is open, so the
    // library counts as in use until CloseHandle at the end.
    HANDLE held = CreateFileA((m.SystemDirectory() + "\\ZQR4WXTR.DLL").c_str(), GENERIC_READ, 0, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    uint32_t pid = m.Run("ZQR4WUN.EXE");
    Ui ui(m);
    uint32_t dlg = ui.WaitWindow("#32770", "プリンタの削除");
    ASSERT_TRUE(WaitFor([&] { return RowTexts(ui, dlg).size() == 2; }));
    ui.Click(dlg, kSelectAll);
    ASSERT_TRUE(WaitFor([&] { return ui.Describe(dlg).FindId(kDelete)->enabled; }));
    ui.Click(dlg, kDelete);
    Box box = AnswerBox(ui, "Yes");
    EXPECT_EQ(box.text, "プリンタ 'QLM-A' を削除してもよろしいですか?");
    // The first printer was confirmed before the file was found in use. Both printers and both
    // rows are compared afterwards, to show that the agreed removal changed nothing either.
    box = AnswerBox(ui, "OK");
    EXPECT_EQ(box.text, "削除しようとしているプリンタが使用中です。\nコンピュータを再起動してから、削除してください。");
    // The loop ends there: QLM-B is not asked about.
    ASSERT_TRUE(WaitFor([&] { return ui.Describe(dlg).FindId(kExit)->enabled; }));
    EXPECT_TRUE(ui.MessageBoxes().empty());
    EXPECT_TRUE(HasPrinter(m, "QLM-A"));
    EXPECT_TRUE(HasPrinter(m, "QLM-B"));
    EXPECT_EQ(RowTexts(ui, dlg).size(), 2u);
    ui.Click(dlg, kExit);
    EXPECT_EQ(m.WaitExit(pid), 1u);
    CloseHandle(held);
    m.Detach();
}

// The list sorts its rows: the row a person picks is the printer that goes.
TEST(UninstallerDeleteRows, TheSelectedRowIsThePrinterRemovedWhateverTheOrderOfInstallation) {
    REQUIRE_BUILT();
    // ZQ-Z is installed first but listed second. If the program took the row's position for the
    // order of installation, choosing row two would remove ZQ-A.
    auto machine = DeleteMachine("XP", {"--about-version", "2.10", "--printer", "ZQ-Z", "--printer", "ZQ-A"});
    Machine& m = *machine;
    uint32_t pid = m.Run("ZQR4WUN.EXE");
    Ui ui(m);
    uint32_t dlg = ui.WaitWindow("#32770", "プリンタの削除");
    ASSERT_TRUE(WaitFor([&] { return RowTexts(ui, dlg) == std::vector<std::string>{"ZQ-A", "ZQ-Z"}; }));
    ui.Select(dlg, kList, "ZQ-Z");
    ASSERT_TRUE(WaitFor([&] { return ui.Describe(dlg).FindId(kDelete)->enabled; }));
    ui.Click(dlg, kDelete);
    Box box = AnswerBox(ui, "Yes");
    EXPECT_EQ(box.text, "プリンタ 'ZQ-Z' を削除してもよろしいですか?");
    ASSERT_TRUE(WaitFor([&] { return RowTexts(ui, dlg) == std::vector<std::string>{"ZQ-A"}; }));
    EXPECT_FALSE(HasPrinter(m, "ZQ-Z"));
    EXPECT_TRUE(HasPrinter(m, "ZQ-A"));
    ui.Click(dlg, kExit);
    EXPECT_EQ(m.WaitExit(pid), 0u);
}

// NT 4.0 and Vista keep the driver of the last printer.
class UninstallerDeleteKeepsDriver : public ::testing::TestWithParam<Edition> {};

TEST_P(UninstallerDeleteKeepsDriver, WhenTheLastPrinterGoes) {
    REQUIRE_BUILT();
    auto machine = DeleteMachine(GetParam().edition, {"--about-version", "2.10", "--printer", "QLM-A"});
    Machine& m = *machine;
    // The silent run removes the only family printer, the case in which Windows 98 and XP would
    // remove the driver as well.
    uint32_t pid = m.Run("ZQR4WUN.EXE /S /A");
    EXPECT_EQ(m.WaitExit(pid, std::chrono::seconds(40)), 0u);
    EXPECT_FALSE(HasPrinter(m, "QLM-A"));
    m.Attach();
    EXPECT_TRUE(DriverInstalled(kDriver));
    m.Detach();
}

INSTANTIATE_TEST_SUITE_P(Editions, UninstallerDeleteKeepsDriver, ::testing::Values(Edition{"NT4"}, Edition{"Vista"}),
                         [](const auto& info) { return std::string(info.param.edition); });

// The localization check steps the progress dialog through its texts.
TEST(UninstallerProgressDebug, StepsThroughTheStatusTexts) {
    REQUIRE_BUILT();
    auto machine = DeleteMachine("XP", {"--about-version", "2.10", "--printer", "QLM-A"},
                                 KeyTemplates({{"Profiles.MessageDebugUI", "1"}, {"Profiles.MessageDebugInterval", "0"}}));
    Machine& m = *machine;
    uint32_t pid = m.Run("ZQR4WUN.EXE");
    Ui ui(m);
    uint32_t dlg = ui.WaitWindow("#32770", "プリンタの削除");
    ASSERT_TRUE(WaitFor([&] { return ui.Describe(dlg).FindId(1103)->visible; }));
    ui.Click(dlg, 1103);
    Box box = AnswerBox(ui, "Yes");
    EXPECT_EQ(box.title, "Localization check");
    EXPECT_EQ(box.text, "Do you check status sequences?");
    uint32_t progress = ui.WaitWindow("#32770", "Kavro QLM4820 Uninstaller");
    // Each step shows its own box, and the progress dialog rests on that step until it is
    // answered. The status text and the bar are therefore read while the box is open.
    ASSERT_TRUE(WaitFor([&] { return !ui.MessageBoxes().empty(); }));
    EXPECT_EQ(ui.Describe(progress).FindId(1010)->text, "プリンタをチェックしています...");
    EXPECT_EQ(ui.Describe(progress).FindId(1009)->Prop("pos"), "1");
    ui.Shot(progress, scenario::BinDir().parent_path() / "uninst_progress.png");
    box = AnswerBox(ui, "Yes");
    EXPECT_EQ(box.title, " Localization check [1 / 4]");
    ASSERT_TRUE(WaitFor([&] { return !ui.MessageBoxes().empty(); }));
    EXPECT_EQ(ui.Describe(progress).FindId(1010)->text, "プリンタを削除しています...");
    EXPECT_EQ(ui.Describe(progress).FindId(1009)->Prop("pos"), "20");
    // Yes went on from step 1 to step 2, with the bar moving from 1 to 20. Cancel leaves the
    // sequence before steps 3 and 4 and brings back the opening question, which No then ends.
    box = AnswerBox(ui, "Cancel");
    EXPECT_EQ(box.title, " Localization check [2 / 4]");
    box = AnswerBox(ui, "No");
    EXPECT_EQ(box.text, "Do you check status sequences?");
    // The child list is tested first, so the Exit button is looked up only in a description that
    // has content.
    ASSERT_TRUE(WaitFor([&] { return !ui.Describe(dlg).children.empty() && ui.Describe(dlg).FindId(kExit)->enabled; }));
    ui.Click(dlg, kExit);
    EXPECT_EQ(m.WaitExit(pid), 0u);
}


// Windows 98: the driver's name and version decide whether the per-printer keys go; the
// plug-and-play keys go one printer's instance at a time.
struct KeysCase {
    const char* name;
    const char* driver;
    const char* oldVersion;
    // Tells whether the keys of the removed printer go. The printer-number entry behaves the other
    // way round: in the case Older the printer's keys stay and that entry goes, in the other two
    // the keys go and the entry stays.
    bool keysGo;
};
void PrintTo(const KeysCase& c, std::ostream* os) {
    *os << c.name;
}
class UninstallerDeleteKeys98 : public ::testing::TestWithParam<KeysCase> {};

TEST_P(UninstallerDeleteKeys98, FollowTheDriverAndTheIdentifier) {
    REQUIRE_BUILT();
    const KeysCase& c = GetParam();
    // The entry that joins the driver's name to QLM4820 applies to the fax driver as well, so its
    // keys also lie under the QLM4820 key and one set of paths serves all the cases.
    auto ini = KeyTemplates({{"Uninstall Drivers.", c.driver},
                             {"Borderline Driver Versions.OLD_VER", c.oldVersion},
                             {"Registrys Key.", std::string(c.driver) + ",QLM4820"},
                             {"Registrys.KEY_PDRVCAP", "SOFTWARE\\Kavro\\%s\\Cap\\"},
                             {"Registrys.KEY_PDRVCAP2", "SOFTWARE\\Kavro\\%s\\Cap2"}});
    auto machine = DeleteMachine("98", {"--about-version", "2.10", "--driver", c.driver, "--printer", "QLM-A",
                                        "--printer", "QLM-B", "--default", "QLM-A"},
                                 ini);
    Machine& m = *machine;
    // Only QLM-A is named, so the first run can show that the keys of one printer go while those
    // of its neighbour on the same driver stay.
    WriteFile(m, "C:\\SEL.INI", "[Delete Printer Name]\r\nPrinter1=QLM-A\r\n");
    m.Attach();
    const std::string model = "SOFTWARE\\Kavro\\QLM4820", keyA = model + "\\Printer\\QLM-A";
    const std::string device = "Enum\\LPTENUM\\KAVROQLM4820";
    // The printer number an older driver keeps.
    {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, (model + "\\Cap2").c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                                  nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        // The number 2 is stored under the driver's name and belongs with the key Printer2 created
        // next; the end of the test looks at that key.
        BYTE number = 2;
        RegSetValueExA(key, c.driver, 0, REG_BINARY, &number, 1);
        RegCloseKey(key);
        ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, (model + "\\Cap\\Printer2").c_str(), 0, nullptr, 0,
                                  KEY_ALL_ACCESS, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        RegCloseKey(key);
    }
    // The plug-and-play keys are checked before the run, since their absence afterwards counts as
    // a removal only if they were there.
    ASSERT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, device + "\\0000"));
    ASSERT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, "Enum\\Root\\Printer\\0000"));

    uint32_t pid = m.Run("ZQR4WUN.EXE /S /P \"C:\\SEL.INI\"");
    ASSERT_EQ(m.WaitExit(pid, std::chrono::seconds(40)), 0u);
    EXPECT_FALSE(HasPrinter(m, "QLM-A"));
    EXPECT_EQ(KeyExists(HKEY_LOCAL_MACHINE, keyA), !c.keysGo);
    EXPECT_EQ(KeyExists(HKEY_CURRENT_USER, keyA), !c.keysGo);
    EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, model + "\\Printer\\QLM-B"));
    // QLM-A was installed first and has instance 0000, QLM-B has 0001. Just the first may go, both
    // under the port's device and under Root.
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, device + "\\0000"));
    EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, device + "\\0001"));
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, "Enum\\Root\\Printer\\0000"));
    EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, "Enum\\Root\\Printer\\0001"));
    // QLM-A was the default, so the default has to move to QLM-B. Five characters are the length
    // of that name, which leaves out the driver and port after the comma.
    EXPECT_EQ(Profile("windows", "device").substr(0, 5), "QLM-B");

    pid = m.Run("ZQR4WUN.EXE /S /A");
    ASSERT_EQ(m.WaitExit(pid, std::chrono::seconds(40)), 0u);
    EXPECT_FALSE(HasPrinter(m, "QLM-B"));
    // With the second printer the last instance goes, and then the device key above it must be
    // gone as well, together with the driver.
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, device));
    EXPECT_FALSE(DriverInstalled(c.driver));
    // The printer-number entry goes with an older driver only.
    EXPECT_EQ(KeyExists(HKEY_LOCAL_MACHINE, model + "\\Cap\\Printer2"), c.keysGo);
    m.Detach();
}

// Current and Older differ only in the borderline version, 0.50 against 2.00, and that alone
// reverses the result. OlderFax keeps 2.00 but has another driver name, and its keys go again.
INSTANTIATE_TEST_SUITE_P(Drivers, UninstallerDeleteKeys98,
                         ::testing::Values(KeysCase{"Current", "Kavro QLM4820", "0.50", true},
                                           KeysCase{"Older", "Kavro QLM4820", "2.00", false},
                                           KeysCase{"OlderFax", "Kavro QLM4820 (fax)", "2.00", true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
