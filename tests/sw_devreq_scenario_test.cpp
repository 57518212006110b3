// The status window's device requests end to end on a Windows 98 computer with the family
// installed, the real spooler and status manager, the extension monitor stand-in and the
// simulated printer on LPT1: SWPROBE.EXE sends each request through the window's own client
// functions, and the printer's shell arranges failures, the lock, cassettes and history and
// shows what it was sent. A failure with an operation key shows the window's warning.
#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "shared_printer_scenario.h"
#include "sw_scenario_fixture.h"

namespace scenario {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using winsim::testing::Machine;

// Runs SWPROBE.EXE (program: its path on the machine) for one client function on a printer;
// the probe's lines, its result line first.
std::vector<std::string> RunProbe(Machine& m, const std::string& program,
                                  const std::string& printer, const std::string& call) {
    fs::remove(m.HostPath("C:\\SWPROBE.LOG"));
    m.RunAndWait(program + " \"" + printer + "\" " + call, 60s);
    std::ifstream in(m.HostPath("C:\\SWPROBE.LOG"));
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

class DeviceRequestScenario : public StatusWindowTest {
  protected:
    void SetUp() override {
        if (!StatusWindowProgramsBuilt({"SWPROBE.EXE"}))
            GTEST_SKIP() << "the family's programs are not all built";
        ASSERT_EQ(Boot(), "");
        m_->Install(BinDir() / "SWPROBE.EXE", "C:\\SWTEST");
    }

    // Runs one client function; the probe's lines (its result line first).
    std::vector<std::string> Probe(const std::string& call) {
        return RunProbe(*m_, "C:\\SWTEST\\SWPROBE.EXE", kPrinter, call);
    }
    // The requests of one code the printer answered since the last look.
    std::vector<std::string> Requests(uint32_t code) {
        std::vector<std::string> out;
        std::istringstream lines(Shell("requests"));
        for (std::string line; std::getline(lines, line);)
            if (line.rfind(std::to_string(code) + " ", 0) == 0) out.push_back(line);
        return out;
    }
};

TEST_F(DeviceRequestScenario, EveryRequestEndToEnd) {
    struct Step {
        const char* shell;  // a printer shell command first, or NULL
        const char* call;
        std::vector<std::string> lines;  // the probe's lines, the result line first
        const char* printer;             // a line that `settings` or `counters` then shows
    } steps[] = {
        {"option cassettes 2", "ReadDeviceConfig",
         {"ReadDeviceConfig result=1 error=0x0", "cassettes 2 mask 0x6 network-status 1 network-device 0"}, NULL},
        {"option cassettes 3", "ReadDeviceConfig",
         {"ReadDeviceConfig result=1 error=0x0", "cassettes 3 mask 0xe network-status 1 network-device 0"}, NULL},
        {NULL, "WriteSleepWord 30", {"WriteSleepWord result=1 error=0x0"}, "sleep 0x1e"},
        {NULL, "ReadSleepWord", {"ReadSleepWord result=1 error=0x0", "sleep 0x1e"}, NULL},
        {NULL, "WriteCalibrationTimer 0x8A1E", {"WriteCalibrationTimer result=1 error=0x0"},
         "calibration-timer 0x8a1e"},
        {NULL, "ReadCalibrationTimer", {"ReadCalibrationTimer result=1 error=0x0", "calibration-timer 0x8a1e"}, NULL},
        {NULL, "ChangeUserModeBits 0x200 0x200", {"ChangeUserModeBits result=1 error=0x0", "user-mode 0x200"},
         "user-mode 0x200"},
        {NULL, "ChangeUserModeBits 0x8000 0x8000", {"ChangeUserModeBits result=1 error=0x0", "user-mode 0x8200"},
         "user-mode 0x8200"},
        {"lock hold", "ChangeUserModeBits 0x200 0", {"ChangeUserModeBits result=0 error=0x200000ce"},
         "user-mode 0x8200"},
        {"lock release", "WriteLogState 51 1 C:\\LOG\\OP.LOG", {"WriteLogState result=1 error=0x0"}, NULL},
        {NULL, "ReadLogState 50", {"ReadLogState result=1 error=0x0", "state 1 path C:\\LOG\\OP.LOG length 524"}, NULL},
        {"toner K 75", "TonerUsagePercent 0xFFFFFF05", {"TonerUsagePercent result=1 error=0x0", "percent 2500 entries 1"}, NULL},
        {NULL, "ResetCounter 714517", {"ResetCounter result=1 error=0x0"}, "part 714517 0/100000"},
        {"history clear", "ReadErrorHistory 2", {"ReadErrorHistory result=1 error=0x0", "entries 0"}, NULL},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.call);
        if (s.shell) Shell(s.shell);
        EXPECT_EQ(Probe(s.call), s.lines);
        if (s.printer) {
            std::string shown = Shell("settings") + Shell("counters");
            EXPECT_NE(shown.find(s.printer), std::string::npos) << shown;
        }
    }
    // Under a lock held elsewhere neither the read nor the write of the word was sent.
    std::string requests = Shell("requests");
    EXPECT_NE(requests.find("45 4 01000000 error 0x200000ce"), std::string::npos) << requests;
    EXPECT_EQ(Requests(17).size(), 2u);
    EXPECT_EQ(Requests(18).size(), 2u);

    // Three history entries read with two wanted: the newest two.
    for (int i = 1; i <= 3; ++i) Shell("history add " + std::to_string(300 + i) + " " + std::to_string(i));
    EXPECT_EQ(Probe("ReadErrorHistory 2"),
              (std::vector<std::string>{"ReadErrorHistory result=1 error=0x0", "entries 2", "entry 303 3",
                                        "entry 302 2"}));

    // Group B with a failing third row stops there; group D writes every row past it.
    Shell("fail-item 3/6/2");
    Shell("requests");
    EXPECT_EQ(Probe("WriteGroup B 1")[0], "WriteGroup result=0 error=0x200000d1");
    Shell("fail-request clear");
    Shell("fail-item 3/14/175");
    EXPECT_EQ(Probe("WriteGroup D 1")[0], "WriteGroup result=1 error=0x0");
    EXPECT_EQ(Requests(34).size(), 3u + 12u);
}

TEST_F(DeviceRequestScenario, TheNetworkPasswordIsCheckedAndKeptOnlyByThePrinter) {
    const std::string plain = "Zx9pw";
    Shell("password " + plain);
    EXPECT_EQ(Probe("WriteNetworkSettings 10.1.2.3 wrong")[0],
              "WriteNetworkSettings result=0 error=0x200000cd");
    auto read = Probe("ReadNetworkSettings");
    ASSERT_GE(read.size(), 2u);
    EXPECT_NE(read[1].find("192.168.0.100"), std::string::npos) << read[1];
    EXPECT_EQ(Probe("WriteNetworkSettings 10.1.2.3 " + plain)[0], "WriteNetworkSettings result=1 error=0x0");
    read = Probe("ReadNetworkSettings");
    ASSERT_GE(read.size(), 2u);
    EXPECT_EQ(read[1], "IP Address : 10.1.2.3");

    // Neither the plain nor the scrambled password is in a file of the machine but the
    // printer's state file (the probe's own command line is the test's, not the window's).
    std::string scrambled;
    for (char c : plain) scrambled += static_cast<char>(static_cast<unsigned char>(c) ^ 0x80);
    fs::path state = printer_->StateFile();
    for (const auto& entry : fs::recursive_directory_iterator(m_->Dir())) {
        if (!entry.is_regular_file() || fs::equivalent(entry.path(), state)) continue;
        if (entry.path().filename() == "machine.ini") continue;
        std::ifstream in(entry.path(), std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(bytes.find(scrambled), std::string::npos) << entry.path();
        EXPECT_EQ(bytes.find("ROOT_PWD. : " + plain), std::string::npos) << entry.path();
    }
    std::string requests = Shell("requests");
    EXPECT_EQ(requests.find(scrambled), std::string::npos);
    EXPECT_NE(requests.find(" hidden error 0x200000cd\n"), std::string::npos) << requests;
}

TEST_F(DeviceRequestScenario, AFailedReadShowsTheWarningOfItsOperation) {
    struct Case {
        const char* shell;
        const char* call;
        const char* text;
        const char* picture;
    } cases[] = {
        {"fail-request 13", "ReadSleepWord --error 10", "プリンタの情報を取得できませんでした。", "warning-read.png"},
        {"fail-request 14", "WriteSleepWord 30 --error 11", "プリンタに情報を設定できませんでした。", NULL},
        {"fail-request 50", "ReadLogState 50 --error 63", "ログ保存の設定内容を取得できませんでした。", NULL},
        {"fail-request 54", "StartEngineOperation 4 --error 61", "", NULL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        Shell(c.shell);
        uint32_t pid = m_->Run(std::string("C:\\SWTEST\\SWPROBE.EXE \"") + kPrinter + "\" " + c.call);
        uint32_t box = ui_->WaitWindow("#32770", "警告", 60s);
        ASSERT_NE(box, 0u);
        auto node = ui_->Describe(box);
        const auto* text = node.FindId(0xFFFF);
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(text->text, c.text);
        ASSERT_NE(node.FindId(IDOK), nullptr);
        EXPECT_EQ(node.FindId(IDCANCEL), nullptr);
        if (c.picture) {
            fs::path folder = BinDir().parent_path() / "sw-window-shots";
            fs::create_directories(folder);
            ui_->Shot(box, folder / c.picture);
        }
        ui_->Answer("OK", "警告");
        EXPECT_EQ(m_->WaitExit(pid, 60s), std::optional<uint32_t>(1u));
        Shell("fail-request clear");
    }
}

// The reads from a client computer of the shared printer answer as on the print server; with
// the server's remote status server gone they fail with 1341.
class SharedDeviceRequests : public SharedPrinterComputers {
  protected:
    std::vector<std::string> Probe(Machine& m, const std::string& printer, const std::string& call) {
        return RunProbe(m, "SWPROBE.EXE", printer, call);
    }
};

TEST_F(SharedDeviceRequests, AClientReadsWhatTheServerReads) {
    StartComputers(false);
    if (IsSkipped()) return;
    if (!Built({"SWPROBE.EXE"})) GTEST_SKIP() << "SWPROBE.EXE is not built";
    server_->InstallProgram("SWPROBE.EXE");
    client_->InstallProgram("SWPROBE.EXE");
    ASSERT_TRUE(printer_->Command("history add 301 4"));
    const char* calls[] = {"ReadDeviceConfig", "ReadSleepWord", "ReadUserModeWord", "ReadErrorHistory 2",
                           "TonerUsagePercent 0xFFFFFF05", "ReadLogState 52"};
    for (const char* call : calls) {
        SCOPED_TRACE(call);
        auto local = Probe(*server_, kSharedPrinter, call);
        ASSERT_FALSE(local.empty());
        EXPECT_NE(local[0].find("result=1"), std::string::npos) << local[0];
        EXPECT_EQ(Probe(*client_, kRemotePrinter, call), local);
    }
    uint32_t rpa = RpaPid();
    ASSERT_NE(rpa, 0u);
    server_->Kill(rpa);
    auto lines = Probe(*client_, kRemotePrinter, "ReadSleepWord");
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "ReadSleepWord result=0 error=0x53d");
}

}  // namespace
}  // namespace scenario
