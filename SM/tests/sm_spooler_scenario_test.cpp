// The status manager's spooler side in a process of a simulated Windows 98 machine, loaded
// the way the language monitor loads it: SmSpl_Init makes the three events, copies
// "ZQR4WRPA.BIN" to "ZQR4WRPA.EXE" without overwriting and starts it (up to 30 tries), and
// SmSpl_Terminate tells it to end and lets the library go.
#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <fstream>

#include "sm_test_registry.h"
#include "status_manager_names.h"
#include "winsim/testlib.h"

namespace {

namespace fs = std::filesystem;
using winsim::testing::Machine;
using winsim::testing::MachineOptions;

fs::path BinDir() {
    const char* dir = std::getenv("ZQR4W_BIN_DIR");
    return dir ? fs::path(dir) : fs::path();
}

// Installs a file of the build into the system folder under another name.
void InstallAs(Machine& m, const char* built, const char* windowsName) {
    fs::copy_file(BinDir() / built, m.HostPath(m.SystemDirectory() + "\\" + windowsName),
                  fs::copy_options::overwrite_existing);
}

bool EventExists(const char* name) {
    HANDLE e = OpenEventA(EVENT_ALL_ACCESS, FALSE, name);
    if (e) CloseHandle(e);
    return e != NULL;
}

class SpoolerSideScenario : public ::testing::Test {
  protected:
    void SetUp() override {
        m_ = std::make_unique<Machine>(MachineOptions{.name = "PC1", .time_scale = 20});
        m_->InstallProgram("ZQR4WSMA.DLL");
        m_->InstallProgram("SMHOST.EXE");
        m_->Attach();
    }
    void TearDown() override { m_.reset(); }
    fs::path SystemFile(const char* name) {
        return m_->HostPath(m_->SystemDirectory() + "\\" + name);
    }
    uint32_t StartHost() {
        // The events exist before the host makes them, so the test can wait on them.
        ready_ = CreateEventA(NULL, TRUE, FALSE, "SMHOST_READY");
        stop_ = CreateEventA(NULL, TRUE, FALSE, "SMHOST_STOP");
        running_ = CreateEventA(NULL, TRUE, FALSE, "RPASTUB_RUNNING");
        listening_ = CreateEventA(NULL, FALSE, FALSE, "RPASTUB_LISTENING");
        terminated_ = CreateEventA(NULL, TRUE, FALSE, "RPASTUB_TERMINATED");
        return m_->Run("SMHOST.EXE");
    }
    static bool Fired(HANDLE event) { return WaitForSingleObject(event, 20000) == WAIT_OBJECT_0; }
    std::unique_ptr<Machine> m_;
    HANDLE ready_ = NULL, stop_ = NULL;
    // The stub's events, held so they outlive the stub.
    HANDLE running_ = NULL, listening_ = NULL, terminated_ = NULL;
};

TEST_F(SpoolerSideScenario, CopiesTheShippedServerProgram) {
    InstallAs(*m_, "RPASTUB.EXE", "ZQR4WRPA.BIN");
    uint32_t host = StartHost();
    ASSERT_EQ(WaitForSingleObject(ready_, 120000), WAIT_OBJECT_0);
    ASSERT_TRUE(fs::exists(SystemFile("ZQR4WRPA.EXE")));
    EXPECT_EQ(fs::file_size(SystemFile("ZQR4WRPA.EXE")), fs::file_size(SystemFile("ZQR4WRPA.BIN")));
    SetEvent(stop_);
    EXPECT_TRUE(m_->WaitExit(host, std::chrono::seconds(60)));
}

TEST_F(SpoolerSideScenario, StartsTheRemoteStatusServerAndDrivesItWithTheEvents) {
    InstallAs(*m_, "RPASTUB.EXE", "ZQR4WRPA.EXE");
    {
        std::ofstream bin(SystemFile("ZQR4WRPA.BIN"), std::ios::binary);
        bin << "not the program";
    }
    auto before = fs::file_size(SystemFile("ZQR4WRPA.EXE"));
    uint32_t host = StartHost();
    ASSERT_EQ(WaitForSingleObject(ready_, 60000), WAIT_OBJECT_0);
    EXPECT_TRUE(EventExists(kRpcEventStart));
    EXPECT_TRUE(EventExists(kRpcEventStop));
    EXPECT_TRUE(EventExists(kRpcEventTerminate));
    // An existing program stays as it was.
    EXPECT_EQ(fs::file_size(SystemFile("ZQR4WRPA.EXE")), before);
    EXPECT_TRUE(Fired(running_));
    EXPECT_TRUE(Fired(listening_));  // started, so told to listen

    SetEvent(stop_);
    auto code = m_->WaitExit(host, std::chrono::seconds(60));
    ASSERT_TRUE(code);
    EXPECT_EQ(*code, 0u);
    EXPECT_TRUE(Fired(terminated_));
}

TEST_F(SpoolerSideScenario, TheLastSharedPrinterStopsTheServerAtTheEnd) {
    smtest::AddSpoolerPrinter("Color 1", "LPT1:");
    smtest::AddShare("COLOR1", "Color 1");

    InstallAs(*m_, "RPASTUB.EXE", "ZQR4WRPA.EXE");
    HANDLE stopped = CreateEventA(NULL, FALSE, FALSE, "RPASTUB_STOPPED");
    uint32_t host = StartHost();
    ASSERT_EQ(WaitForSingleObject(ready_, 60000), WAIT_OBJECT_0);
    EXPECT_TRUE(Fired(listening_));
    // The printer record made its settings.
    HKEY psw;
    EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Kavro\\ZQR4W\\Color 1\\PSW", 0,
                            KEY_QUERY_VALUE, &psw),
              ERROR_SUCCESS);
    RegCloseKey(psw);
    SetEvent(stop_);
    EXPECT_TRUE(m_->WaitExit(host, std::chrono::seconds(60)));
    EXPECT_TRUE(Fired(stopped));
    EXPECT_TRUE(Fired(terminated_));
    CloseHandle(stopped);
}

TEST_F(SpoolerSideScenario, WithoutTheServerProgramStartStillSucceedsAfterThirtyTries) {
    int64_t before = m_->MachineTimeMs();
    uint32_t host = StartHost();
    ASSERT_EQ(WaitForSingleObject(ready_, 120000), WAIT_OBJECT_0);
    int64_t took = m_->MachineTimeMs() - before;
    // Two settling pauses of 500 ms and 30 tries 500 ms apart.
    EXPECT_GE(took, 1000 + 30 * 500);
    EXPECT_FALSE(fs::exists(SystemFile("ZQR4WRPA.EXE")));
    SetEvent(stop_);
    auto code = m_->WaitExit(host, std::chrono::seconds(60));
    ASSERT_TRUE(code);
    EXPECT_EQ(*code, 0u);  // SmSpl_Init returned TRUE
}

}  // namespace
