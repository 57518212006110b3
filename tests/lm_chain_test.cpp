// The family's job path on a Windows 98 machine, through real processes: the spooler loads
// ZQR4WLMA, which starts the status manager and the port manager; jobs printed from another
// process go through the language monitor's framing (and its spool files for collated copies
// and reverse order) to the extension monitor, the port manager, the system port monitor and
// the simulated printer.
#include <gtest/gtest.h>

#if __has_include("winsim/testlib_spool.h") && __has_include("simulated_printer.h")

#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>

#include "local_printer_scenario.h"
#include "scenario_support.h"
#include "simulated_printer.h"
#include "winsim/testlib.h"
#include "winsim/testlib_spool.h"

namespace fs = std::filesystem;
using namespace winsim::testing;
using namespace scenario;
using namespace std::chrono_literals;

namespace {

const char* const kPrinter = kLocalPrinter;

using LanguageMonitorChain = LocalPrinterMachine;

}  // namespace

TEST_F(LanguageMonitorChain, SpoolerLoadsTheLanguageMonitorWithItsTwoLibraries) {
    std::vector<std::string> modules;
    for (const auto& p : machine_->Processes())
        if (p.program.find("SPOOL32.EXE") != std::string::npos)
            for (const auto& m : p.modules) modules.push_back(m.name);
    for (const char* name : {"ZQR4WLMA.DLL", "ZQR4WSMA.DLL", "ZQR4WPTA.DLL"})
        EXPECT_NE(std::find(modules.begin(), modules.end(), name), modules.end()) << name;
    machine_->Attach();
    for (const char* name :
         {"ZQR4WSM_EVENT_RPC_START", "ZQR4WSM_EVENT_RPC_STOP", "ZQR4WSM_EVENT_RPC_TERMINATE"}) {
        HANDLE e = OpenEventA(EVENT_MODIFY_STATE, FALSE, name);
        EXPECT_NE(e, nullptr) << name;
        if (e) CloseHandle(e);
    }
}

// The status manager's start inside the spooler: the remote status server copied from its
// shipped name and started, the hidden window published; the machine's orderly stop ends
// them all without a kill (the status manager's end tells the server to go).
TEST_F(LanguageMonitorChain, TheSpoolerSideStartsTheServerPublishesItsWindowAndStopsInOrder) {
    EXPECT_TRUE(fs::exists(machine_->HostPath("C:\\WINDOWS\\SYSTEM\\ZQR4WRPA.EXE")));
    auto server_runs = [&] {
        for (const auto& p : machine_->Processes())
            if (p.program.find("ZQR4WRPA.EXE") != std::string::npos) return true;
        return false;
    };
    EXPECT_TRUE(WaitFor(server_runs, 30s)) << "ZQR4WRPA.EXE was not started";
    machine_->Attach();
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Kavro\\ZQR4W\\Monitors\\ZQR4W Monitor",
                            0, KEY_READ, &key),
              ERROR_SUCCESS);
    uint32_t published = 0;
    DWORD size = sizeof published, type = 0;
    EXPECT_EQ(RegQueryValueExA(key, "LP Window handle", nullptr, &type,
                               reinterpret_cast<BYTE*>(&published), &size),
              ERROR_SUCCESS);
    RegCloseKey(key);
    EXPECT_EQ(type, static_cast<DWORD>(REG_BINARY));
    EXPECT_EQ(size, 4u);
    HWND hidden = FindWindowA("ZQR4WSMWindowClass", "ZQR4WSMWindow");
    ASSERT_NE(hidden, nullptr);
    EXPECT_EQ(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(hidden)), published);
    machine_->Detach();
    printer_->Stop();
    EXPECT_EQ(machine_->Stop(10000), 0u) << "a process of the machine had to be killed at its stop";
}

TEST_F(LanguageMonitorChain, FivePageJobIsPrinted) {
    EXPECT_GT(PrintJob({"--pages", "5"}, "five pages"), 0u);
    ASSERT_TRUE(WaitForSheets(1)) << printer_->Jobs();
    EXPECT_EQ(PrintedSheets(), (std::vector<int>{5}));
    EXPECT_TRUE(spool::WaitForNoJobs(*machine_, kPrinter, 30s));
}

TEST_F(LanguageMonitorChain, CollatedCopiesAndReverseOrderGoThroughTheSpoolFiles) {
    PrintJob({"--pages", "3", "--copies", "2", "--collate"}, "collated");
    ASSERT_TRUE(WaitForSheets(1)) << printer_->Jobs();
    PrintJob({"--pages", "3", "--reverse"}, "reversed");
    ASSERT_TRUE(WaitForSheets(2)) << printer_->Jobs();
    PrintJob({"--pages", "2", "--copies", "3"}, "printer copies");
    ASSERT_TRUE(WaitForSheets(3)) << printer_->Jobs();
    EXPECT_EQ(PrintedSheets(), (std::vector<int>{6, 3, 6}));
    // The spool files are gone with their documents.
    size_t left = 0;
    for (const auto& e : fs::recursive_directory_iterator(machine_->Dir() / "c")) {
        std::string name = e.path().filename().string();
        left += name.rfind("QPT", 0) == 0 || name.rfind("QPP", 0) == 0;
    }
    EXPECT_EQ(left, 0u);
}

// The printer takes the pages no faster than it prints them: a jammed printer takes what its
// page memory holds and no more, so the job stays in the spooler, printing. Deleted there, it
// ends at the printer as cancelled, with the pages it never took dropped; the next job prints
// whole once the jam is cleared.
TEST_F(LanguageMonitorChain, AJammedPrinterHoldsTheJobInTheSpoolerUntilItIsDeleted) {
    ASSERT_TRUE(printer_->Jam("inside"));
    uint32_t job = PrintJob({"--pages", "12"}, "held");
    ASSERT_GT(job, 0u);
    std::regex received("job " + std::to_string(job) + " printed 0 received ([0-9]+)");
    std::smatch m;
    std::string jobs;
    ASSERT_TRUE(WaitFor(
        [&] {
            jobs = printer_->Jobs();
            return std::regex_search(jobs, m, received) && std::stoi(m[1]) > 0;
        },
        30s))
        << jobs;
    EXPECT_LT(std::stoi(m[1]), 12) << jobs;
    auto queued = spool::Jobs(*machine_, kPrinter);
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ(queued[0].id, job);
    EXPECT_NE(queued[0].status & JOB_STATUS_PRINTING, 0u);

    spool::ControlJob(*machine_, kPrinter, job, spool::JobCommand::Cancel);
    EXPECT_TRUE(WaitFor(
        [&] {
            jobs = printer_->Jobs();
            return jobs.find("done " + std::to_string(job) + " printed 0 cancelled") !=
                   std::string::npos;
        },
        30s))
        << jobs;
    EXPECT_TRUE(spool::WaitForNoJobs(*machine_, kPrinter, 30s));
    ASSERT_TRUE(printer_->Clear());
    PrintJob({"--pages", "3"}, "after");
    ASSERT_TRUE(WaitForSheets(1)) << printer_->Jobs();
    EXPECT_EQ(PrintedSheets(), (std::vector<int>{3}));
    EXPECT_EQ(printer_->Jobs().find("job "), std::string::npos) << printer_->Jobs();
}

// A printer on a network path passes its bytes straight to the port's own monitor: the client's
// language monitor neither frames them nor binds an extension monitor, and the print server's
// family printer prints the job.
TEST(LanguageMonitorPassThrough, NetworkPortGoesStraightToTheServersPrinter) {
    if (!LocalFamilyBuilt())
        GTEST_SKIP() << "the family's spooler-side libraries are not all built";
    Network net;
    Machine& server =
        net.Add({.name = "SERVER", .edition = "98", .time_scale = 20, .start = false});
    Machine& client =
        net.Add({.name = "CLIENT", .edition = "98", .time_scale = 20, .start = false});
    spool::InstallFamily(server, {{kPrinter, "LPT1:", "SHARE"}});
    spool::InstallFamily(client, {{kPrinter, "\\\\SERVER\\SHARE"}});
    server.Start();
    zqr4w::printer::SimulatedPrinter printer(server.Dir(), "LPT1:");
    std::string error;
    ASSERT_TRUE(printer.Start(BinDir() / "zqr4w-printer", {"--speed", "6000"}, &error)) << error;
    client.Start();
    ASSERT_TRUE(spool::WaitForSpooler(server, 30s));
    ASSERT_TRUE(spool::WaitForSpooler(client, 30s));

    fs::path out = client.Dir() / "job.prn";
    std::string command = (BinDir() / "zqr4w-job").string() + " '" + out.string() + "' --pages 2";
    ASSERT_EQ(std::system(command.c_str()), 0);
    spool::PrintFile(client, kPrinter, out, "through the share");
    ASSERT_TRUE(
        WaitFor([&] { return printer.Jobs().find("printed 2 pages") != std::string::npos; }, 30s))
        << printer.Jobs();
    for (const auto& p : client.Processes())
        for (const auto& m : p.modules) EXPECT_NE(m.name, "ZQR4WEMA.DLL") << p.program;
}

// The real libraries without the port manager: the start fails and leaves the status manager
// unloaded.
TEST(LanguageMonitorDll, WithoutThePortManagerTheStartFailsAndFreesTheStatusManager) {
    if (!LocalFamilyBuilt())
        GTEST_SKIP() << "the family's spooler-side libraries are not all built";
    Machine m({.edition = "98", .time_scale = 20});
    m.InstallProgram("ZQR4WLMA.DLL");
    m.InstallProgram("ZQR4WSMA.DLL");
    m.Attach();
    HMODULE lm = LoadLibraryA("ZQR4WLMA.DLL");
    ASSERT_NE(lm, nullptr);
    auto init = reinterpret_cast<PFN_INITIALIZEMONITOREX>(
        reinterpret_cast<void (*)(void)>(GetProcAddress(lm, "InitializeMonitorEx")));
    ASSERT_NE(init, nullptr);
    MONITOR table{};
    char root[] = "System\\CurrentControlSet\\control\\Print\\Monitors\\ZQR4W Monitor";
    EXPECT_FALSE(init(root, &table));
    EXPECT_EQ(GetModuleHandleA("ZQR4WSMA.DLL"), nullptr);
    EXPECT_EQ(table.pfnOpenPortEx, nullptr);
    EXPECT_TRUE(FreeLibrary(lm));
}

#else

TEST(LanguageMonitorChain, WaitsForTheSpoolerTestLibrary) {
    GTEST_SKIP() << "winsim's spooler test library is not in this build";
}

#endif
