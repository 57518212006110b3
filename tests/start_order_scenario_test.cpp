// The orders in which a user brings up the computer, the printer and the status window, and
// the changes made while the window is open (a rename, a port move, a print server's spooler
// restarted), each a row on fresh simulated machines with the real spooler, status manager,
// status window and the simulated printer. Every row checks that the window's headline follows
// the printer (its jam and the jam's clearing) and that each job printed once. Short random
// pauses between the steps stand for a user's quickness; the seed is printed with a failure.
#include <gtest/gtest.h>

#if __has_include("winsim/testlib_spool.h") && __has_include("simulated_printer.h")

#include <windows.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <ostream>
#include <memory>
#include <random>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "scenario_support.h"
#include "shared_printer_scenario.h"
#include "simulated_printer.h"
#include "status_manager_names.h"
#include "winsim/testlib.h"
#include "winsim/testlib/ui.h"
#include "winsim/testlib/windows.h"
#include "winsim/testlib_spool.h"

namespace scenario {
namespace {

namespace fs = std::filesystem;
namespace spool = winsim::testing::spool;
using winsim::testing::Machine;
using winsim::testing::Ui;
using winsim::testing::WaitFor;
using winsim::testing::Windows;

const char kPrinter[] = "Kavro QLM4820";
const char kRenamed[] = "Kavro Two";
const char kProgram[] = "\"C:\\WINDOWS\\SYSTEM\\ZQR4WSWA.EXE\"";
const int kHeadlinePane = 503;
const char kReady[] = "印刷できます";
const char kPrinting[] = "印刷中です";
const char kJammed[] = "紙がつまりました";
const auto kWait = std::chrono::seconds(60);

// The printer's devices: the one it starts on, and another port's for a move.
const char* const kPorts[] = {"LPT1:", "LPT2:"};

bool ProgramsBuilt() {
    return Built({"ZQR4WLMA.DLL", "ZQR4WSMA.DLL", "ZQR4WPTA.DLL", "ZQR4WEMA.DLL", "ZQR4WPMA.DLL",
                  "ZQR4WSWA.EXE", "ZQR4WRPA.EXE", "zqr4w-job", "zqr4w-printer", "winsim"});
}

// A user's pauses between steps, drawn from a seed that the failure message names.
class Pauses {
  public:
    Pauses() {
        const char* fixed = std::getenv("START_ORDER_SEED");
        seed_ = fixed ? static_cast<unsigned>(std::strtoul(fixed, nullptr, 10))
                      : std::random_device{}();
        rng_.seed(seed_);
    }
    unsigned Seed() const { return seed_; }
    void Short() { std::this_thread::sleep_for(std::chrono::milliseconds(Draw(0, 300))); }
    // Up to a few machine seconds at the scenarios' time scale of 20.
    void FewSeconds() { std::this_thread::sleep_for(std::chrono::milliseconds(Draw(50, 250))); }

  private:
    int Draw(int low, int high) { return std::uniform_int_distribution<int>(low, high)(rng_); }
    unsigned seed_ = 0;
    std::mt19937 rng_;
};

// The simulated printers behind one machine's ports, and what they printed.
class Devices {
  public:
    explicit Devices(Machine& m) : m_(m) {}
    zqr4w::printer::SimulatedPrinter& On(const std::string& port) {
        auto& p = printers_[port];
        if (!p) {
            p = std::make_unique<zqr4w::printer::SimulatedPrinter>(m_.Dir(), port);
            std::string error;
            // Three sheets a minute: a job of a few pages is still printing when the window
            // opens. No sleep: a sleeping printer would change the headline.
            if (!p->Start(BinDir() / "zqr4w-printer", {"--speed", "3"}, &error))
                ADD_FAILURE() << "the printer on " << port << " did not start: " << error;
            else if (!p->Command("set sleep 0x802D"))
                ADD_FAILURE() << "the printer on " << port << " keeps its sleep";
        }
        return *p;
    }
    bool Running(const std::string& port) const { return printers_.count(port) != 0; }
    // How often each job was printed whole, by the spooler's job id, over every device.
    std::map<uint32_t, int> WholeJobs() const {
        std::map<uint32_t, int> whole;
        std::regex done("done ([0-9]+) printed ([0-9]+) pages");
        for (const auto& [port, p] : printers_) {
            std::string jobs = p->Jobs();
            for (auto it = std::sregex_iterator(jobs.begin(), jobs.end(), done);
                 it != std::sregex_iterator(); ++it)
                ++whole[static_cast<uint32_t>(std::stoul((*it)[1]))];
        }
        return whole;
    }
    void Clear() { printers_.clear(); }

  private:
    Machine& m_;
    std::map<std::string, std::unique_ptr<zqr4w::printer::SimulatedPrinter>> printers_;
};

// The headline of a printer's status window on a machine, or "" while the window is not
// there or does not answer.
std::string Headline(Machine& m, const std::string& title) {
    auto found = Windows(m).Find(kPswWindowClass, title);
    if (!found) return "";
    try {
        Ui ui(m);
        auto tree = ui.Describe(found->hwnd);
        const auto* pane = tree.FindId(kHeadlinePane);
        if (!pane) return "";
        std::vector<winsim::ui::ShotItem> items;
        ui.Shot(found->hwnd, m.Dir() / "headline.png", &items);
        for (const auto& item : items)
            if (item.kind == "text" && item.hwnd == pane->hwnd) return item.text;
    } catch (const std::exception&) {
    }
    return "";
}

// Waits until the window shows the headline; the last one seen goes with a failure.
::testing::AssertionResult ShowsHeadline(Machine& m, const std::string& title,
                                         const std::string& want) {
    std::string seen;
    if (WaitFor([&] { return (seen = Headline(m, title)) == want; }, kWait))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "the window \"" << title << "\" shows \"" << seen << "\", not \"" << want << "\"";
}

// A job of the driver's format, printed on the machine; its id.
uint32_t PrintJob(Machine& m, const std::string& printer, int pages, const std::string& name) {
    fs::path out = m.Dir() / (name + ".prn");
    std::string command = Quote((BinDir() / "zqr4w-job").string()) + " " + Quote(out.string()) +
                          " --pages " + std::to_string(pages) + " >/dev/null";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return spool::PrintFile(m, printer, out, name);
}

// Every job was printed once, and none more than once.
void ExpectPrintedOnce(const Devices& devices, const std::vector<uint32_t>& jobs) {
    EXPECT_TRUE(WaitFor(
        [&] {
            auto whole = devices.WholeJobs();
            for (uint32_t job : jobs)
                if (whole[job] == 0) return false;
            return true;
        },
        kWait))
        << "a job did not print";
    for (const auto& [job, times] : devices.WholeJobs())
        EXPECT_EQ(times, 1) << "job " << job << " printed " << times << " times";
}

// The window follows a jam at the printer and its clearing.
void ExpectFollowsJam(Machine& m, const std::string& title,
                      zqr4w::printer::SimulatedPrinter& printer, Pauses& pauses) {
    ASSERT_TRUE(printer.Jam("front"));
    EXPECT_TRUE(ShowsHeadline(m, title, kJammed));
    pauses.Short();
    ASSERT_TRUE(printer.Clear());
    EXPECT_TRUE(ShowsHeadline(m, title, kReady));
}

// A row of a table: skipped when the programs are not built; its pauses' seed goes with every
// failure.
template <typename Row>
class StartOrderRow : public ::testing::TestWithParam<Row> {
  protected:
    void SetUp() override {
        if (!ProgramsBuilt()) GTEST_SKIP() << "the family's programs are not all built";
    }
    Pauses pauses_;
    ::testing::ScopedTrace seed_{__FILE__, __LINE__,
                                 "seed " + std::to_string(pauses_.Seed()) + " (START_ORDER_SEED)"};
};

// The printer's cable goes to another port, where a printer already shows a jam: the window
// on `watcher` shows that printer's jam and its clearing.
void ExpectFollowsMove(Machine& server, Devices& devices, const std::string& port, Machine& watcher,
                       const std::string& title) {
    ASSERT_TRUE(devices.On(port).Jam("front"));
    spool::MovePrinter(server, kPrinter, port);
    EXPECT_TRUE(ShowsHeadline(watcher, title, kJammed));
    ASSERT_TRUE(devices.On(port).Clear());
    EXPECT_TRUE(ShowsHeadline(watcher, title, kReady));
}

// ---- one computer: the printer, the computer and the window in every order ------------------

enum class PrinterOn { BeforeComputer, AfterComputer };
enum class WindowAt { HiddenWindowAppears, SecondsLater, WhileJobPrints };
enum class Change { None, Rename, MovePort };

struct LocalRow {
    const char* name;
    PrinterOn printer;
    WindowAt window;
    Change change;
};

const LocalRow kLocalRows[] = {
    {"PrinterFirstWindowAtOnce", PrinterOn::BeforeComputer, WindowAt::HiddenWindowAppears,
     Change::None},
    {"PrinterFirstWindowLater", PrinterOn::BeforeComputer, WindowAt::SecondsLater, Change::None},
    {"ComputerFirstWindowLater", PrinterOn::AfterComputer, WindowAt::SecondsLater, Change::None},
    {"WindowWhileAJobPrints", PrinterOn::BeforeComputer, WindowAt::WhileJobPrints, Change::None},
    {"RenameWithWindowOpen", PrinterOn::BeforeComputer, WindowAt::SecondsLater, Change::Rename},
    {"RenameAfterAnEarlyWindow", PrinterOn::BeforeComputer, WindowAt::HiddenWindowAppears,
     Change::Rename},
    {"PortMoveWithWindowOpen", PrinterOn::BeforeComputer, WindowAt::SecondsLater, Change::MovePort},
};

void PrintTo(const LocalRow& row, std::ostream* out) {
    *out << row.name;
}

class LocalStartOrder : public StartOrderRow<LocalRow> {};

TEST_P(LocalStartOrder, TheWindowFollowsThePrinterAndEachJobPrintsOnce) {
    const LocalRow& row = GetParam();
    Pauses& pauses = pauses_;
    Machine m({.edition = "98", .time_scale = 20, .start = false});
    spool::InstallFamily(m, {{kPrinter, kPorts[0]}});
    Devices devices(m);
    std::vector<uint32_t> jobs;

    if (row.printer == PrinterOn::BeforeComputer) devices.On(kPorts[0]);
    m.Start();
    if (row.window == WindowAt::HiddenWindowAppears) {
        // Quick off the mark: the window starts the moment the status manager's window is there.
        ASSERT_TRUE(WaitFor([&] { return Windows(m).Find(kSmWindowClass).has_value(); }, kWait));
        m.Run(std::string(kProgram) + " =D" + kPrinter + " =P" + kPorts[0] + " =L1");
    }
    ASSERT_TRUE(spool::WaitForSpooler(m, kWait));
    pauses.Short();
    if (row.printer == PrinterOn::AfterComputer) devices.On(kPorts[0]);
    if (row.window == WindowAt::WhileJobPrints) {
        jobs.push_back(PrintJob(m, kPrinter, 4, "first"));
        ASSERT_TRUE(WaitFor(
            [&] { return devices.On(kPorts[0]).Jobs().find("printed 1 ") != std::string::npos; },
            kWait));
    }
    if (row.window != WindowAt::HiddenWindowAppears) {
        pauses.FewSeconds();
        m.Run(std::string(kProgram) + " =D" + kPrinter + " =P" + kPorts[0] + " =L1");
    }
    ASSERT_TRUE(Windows(m).WaitVisible(kPswWindowClass, kPrinter, kWait).hwnd);
    if (row.window == WindowAt::WhileJobPrints) {
        EXPECT_TRUE(ShowsHeadline(m, kPrinter, kPrinting));
    }
    EXPECT_TRUE(ShowsHeadline(m, kPrinter, kReady));
    pauses.Short();
    ExpectFollowsJam(m, kPrinter, devices.On(kPorts[0]), pauses);

    std::string printer = kPrinter;
    std::string port = kPorts[0];
    pauses.Short();
    if (row.change == Change::Rename) {
        spool::Rename(m, kPrinter, kRenamed);
        printer = kRenamed;
        ASSERT_TRUE(Windows(m).WaitVisible(kPswWindowClass, printer, kWait).hwnd)
            << "the window keeps the old name";
        ExpectFollowsJam(m, printer, devices.On(port), pauses);
    } else if (row.change == Change::MovePort) {
        port = kPorts[1];
        ExpectFollowsMove(m, devices, port, m, printer);
    }
    pauses.Short();
    jobs.push_back(PrintJob(m, printer, 1, "last"));
    ExpectPrintedOnce(devices, jobs);
    EXPECT_TRUE(ShowsHeadline(m, printer, kReady));
}

INSTANTIATE_TEST_SUITE_P(Rows, LocalStartOrder, ::testing::ValuesIn(kLocalRows),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- a print server and a client watching its shared printer -----------------------------

enum class ServerChange { SpoolerRestart, Rename, MovePort };

struct SharedRow {
    const char* name;
    bool push;
    ServerChange change;
};

const SharedRow kSharedRows[] = {
    {"PushClientAcrossASpoolerRestart", true, ServerChange::SpoolerRestart},
    {"PollClientAcrossASpoolerRestart", false, ServerChange::SpoolerRestart},
    {"PushClientAcrossARename", true, ServerChange::Rename},
    {"PushClientAcrossAPortMove", true, ServerChange::MovePort},
};

void PrintTo(const SharedRow& row, std::ostream* out) {
    *out << row.name;
}

class SharedStartOrder : public StartOrderRow<SharedRow> {};

TEST_P(SharedStartOrder, TheClientsWindowFollowsThePrinterAndEachJobPrintsOnce) {
    const SharedRow& row = GetParam();
    Pauses& pauses = pauses_;
    winsim::testing::Network net;
    Machine& server = net.Add({.name = "PRINTSRV", .time_scale = 20, .start = false});
    Machine& client = net.Add({.name = "CLIENTPC", .time_scale = 20, .start = false});
    spool::InstallFamily(server, {{kPrinter, kPorts[0], kShare}});
    spool::InstallFamily(client, {});
    if (row.push) {
        SetFamilyOption(server, kPrinter, kOptPollingMode, 0);
        SetFamilyOption(client, kRemotePrinterKey, kOptPollingMode, 0);
    }
    Devices devices(server);
    devices.On(kPorts[0]);
    server.Start();
    client.Start();
    ASSERT_TRUE(spool::WaitForSpooler(server, kWait));
    ASSERT_TRUE(spool::WaitForSpooler(client, kWait));
    ASSERT_TRUE(RemoteStatusServerListening(client, "PRINTSRV", kWait));
    pauses.Short();
    client.Run(std::string(kProgram) + " =D" + kRemotePrinter + " =L1");
    ASSERT_TRUE(Windows(client).WaitVisible(kPswWindowClass, kRemotePrinter, kWait).hwnd);
    EXPECT_TRUE(ShowsHeadline(client, kRemotePrinter, kReady));
    std::vector<uint32_t> jobs;
    std::string printer = kPrinter;
    std::string port = kPorts[0];

    pauses.Short();
    if (row.change == ServerChange::SpoolerRestart) {
        server.Stop();
        pauses.FewSeconds();
        server.Start();
        ASSERT_TRUE(spool::WaitForSpooler(server, kWait));
    } else if (row.change == ServerChange::Rename) {
        spool::Rename(server, kPrinter, kRenamed);
        printer = kRenamed;
    } else {
        port = kPorts[1];
        ExpectFollowsMove(server, devices, port, client, kRemotePrinter);
    }
    pauses.Short();
    ExpectFollowsJam(client, kRemotePrinter, devices.On(port), pauses);
    jobs.push_back(PrintJob(server, printer, 1, "after"));
    ExpectPrintedOnce(devices, jobs);
    EXPECT_TRUE(ShowsHeadline(client, kRemotePrinter, kReady));
}

INSTANTIATE_TEST_SUITE_P(Rows, SharedStartOrder, ::testing::ValuesIn(kSharedRows),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace scenario

#endif
