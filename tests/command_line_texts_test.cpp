// What the commands a person types print: -h and --help of the commands beside the system give
// the usage and write nothing, and winsim prints a machine's texts (window titles, printer and
// document names, command lines) as UTF-8 whatever the machine's code page, taking names typed
// in UTF-8 as well.
#include <gtest/gtest.h>

#include <windows.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "scenario_support.h"
#include "winsim/internal/text.h"
#include "winsim/testlib.h"
#include "winsim/testlib/ui.h"
#include "winsim/testlib_spool.h"

namespace {

using winsim::testing::Machine;
using winsim::testing::MachineOptions;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

struct Result {
    int code = -1;
    std::string out;
};

// Runs a shell command line in `folder`; its standard output and exit code.
Result RunIn(const std::string& command, const fs::path& folder) {
    Result r;
    std::string line = "cd " + scenario::Quote(folder.string()) + " && " + command + " 2>/dev/null";
    FILE* pipe = popen(line.c_str(), "r");
    if (!pipe) return r;
    std::array<char, 4096> buffer{};
    for (size_t n; (n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0;) r.out.append(buffer.data(), n);
    int status = pclose(pipe);
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

std::string Winsim(const std::vector<std::string>& words) {
    std::string command = scenario::Quote((scenario::BinDir() / "winsim").string());
    for (const auto& w : words) command += " " + scenario::Quote(w);
    return RunIn(command, fs::temp_directory_path()).out;
}

TEST(CommandHelp, EveryCommandPrintsItsUsageAndWritesNothing) {
    const fs::path bin = scenario::BinDir();
    std::vector<fs::path> commands = {bin / "install-family", bin / "zqr4w-job", bin / "zqr4w-chartpack",
                                      bin / "zqr4w-printer", bin.parent_path() / "presentation" / "pm_make_bitmaps"};
    for (const fs::path& command : commands) {
        if (!fs::exists(command)) continue;
        // The help words first, and after what would be a file's or a machine's place.
        for (const char* words : {"-h", "--help", "OUT --help", "OUT --pages 2 -h"}) {
            SCOPED_TRACE(command.filename().string() + " " + words);
            fs::path folder = fs::temp_directory_path() / ("help-" + std::to_string(::getpid()));
            fs::remove_all(folder);
            fs::create_directories(folder);
            Result r = RunIn(scenario::Quote(command.string()) + " " + words, folder);
            EXPECT_EQ(r.code, 0);
            EXPECT_EQ(r.out.rfind("usage:", 0), 0u) << r.out;
            EXPECT_TRUE(fs::is_empty(folder)) << fs::directory_iterator(folder)->path();
            fs::remove_all(folder);
        }
    }
}

TEST(CommandHelp, AnOptionWhereTheFileBelongsIsAUsageError) {
    const fs::path bin = scenario::BinDir();
    for (const char* tool : {"zqr4w-job", "zqr4w-chartpack"}) {
        if (!fs::exists(bin / tool)) continue;
        SCOPED_TRACE(tool);
        fs::path folder = fs::temp_directory_path() / ("help-" + std::to_string(::getpid()));
        fs::remove_all(folder);
        fs::create_directories(folder);
        EXPECT_EQ(RunIn(scenario::Quote((bin / tool).string()) + " --pages 2", folder).code, 2);
        EXPECT_TRUE(fs::is_empty(folder));
        fs::remove_all(folder);
    }
}

// A Japanese machine (code page 932) with a printer of a Japanese name and the uninstaller's
// dialog open: winsim's listings print them in UTF-8, and the name as printed finds the printer.
TEST(CommandTexts, TheMachinesTextsArePrintedAsUtf8) {
    if (!scenario::Built({"install-family", "SPOOL32.EXE", "ZQR4WUN.EXE", "zqr4w-job"}))
        GTEST_SKIP() << "the family is not built";
    const std::string printer = "カラー QLM4820";
    Machine m(MachineOptions{.edition = "98", .time_scale = 10, .start = false});
    ASSERT_EQ(m.Config().codepage, 932u);
    winsim::testing::spool::InstallFamily(m, {{printer, "FILE:", ""}});
    m.Start();
    ASSERT_TRUE(winsim::testing::spool::WaitForSpooler(m, 30s));

    std::string printers = Winsim({"printers", m.Dir().string()});
    EXPECT_EQ(printers.rfind(printer + "\t", 0), 0u) << printers;

    fs::path job = fs::temp_directory_path() / ("texts-" + std::to_string(::getpid()) + ".prn");
    ASSERT_EQ(RunIn(scenario::Quote((scenario::BinDir() / "zqr4w-job").string()) + " " + scenario::Quote(job.string()),
                  fs::temp_directory_path())
                  .code,
              0);
    m.Attach();
    HANDLE h = nullptr;
    std::string machine_name = winsim::FromUtf16(winsim::Utf8ToUtf16(printer), 932);
    ASSERT_TRUE(OpenPrinterA(machine_name.data(), &h, nullptr));
    // Held, so that the job stays listed.
    ASSERT_TRUE(SetPrinterA(h, 0, nullptr, PRINTER_CONTROL_PAUSE));
    ClosePrinter(h);
    m.Detach();
    std::string printed = Winsim({"print", m.Dir().string(), printer, job.string(), "--doc", "見積書"});
    fs::remove(job);
    EXPECT_FALSE(printed.empty());
    std::string jobs = Winsim({"jobs", m.Dir().string(), printer});
    EXPECT_NE(jobs.find("document=見積書\t"), std::string::npos) << jobs;

    uint32_t pid = m.Run("ZQR4WUN.EXE");
    winsim::testing::Ui ui(m);
    ui.WaitWindow("#32770", "プリンタの削除");
    std::string windows = Winsim({"windows", m.Dir().string()});
    EXPECT_NE(windows.find("\"プリンタの削除\""), std::string::npos) << windows;
    std::string ps = Winsim({"ps", m.Dir().string()});
    EXPECT_NE(ps.find("ZQR4WUN.EXE"), std::string::npos) << ps;
    m.Kill(pid);
}

}  // namespace
