// The maker's companion products as the installer lays them down: each answers the command
// lines the uninstaller gives it, as its log shows, and the NT service of the driver service
// starts with the machine and stops on request.
#include <gtest/gtest.h>

#if __has_include("winsim/testlib_spool.h")

#include <windows.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "scenario_support.h"
#include "winsim/testlib.h"
#include "winsim/testlib_spool.h"

using namespace winsim::testing;
using namespace std::chrono_literals;

namespace {

std::string Log(Machine& m) {
    std::ifstream in(m.HostPath("C:\\COMPANIONS.LOG"), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

bool Has(Machine& m, const std::string& line) {
    return Log(m).find(line + "\r\n") != std::string::npos;
}

class Companions : public ::testing::TestWithParam<const char*> {};

TEST_P(Companions, EachAnswersItsCommandLine) {
    if (!scenario::Built({"install-family", "AuQBX.EXE", "VELK2MPA.DLL"}))
        GTEST_SKIP() << "not built";
    Machine m({.edition = GetParam(), .time_scale = 5, .start = false});
    std::string command = (scenario::BinDir() / "install-family").string() + " '" +
                          m.Dir().string() + "' --kit 2 --companions yes >/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    m.Start();
    ASSERT_TRUE(spool::WaitForSpooler(m, 30s));
    const std::string qbx = "C:\\Program Files\\Kavro\\QBX";
    bool nt = winsim::IsNT(m.Config().edition);

    // The driver service's dispatcher window, closed by "-stop".
    uint32_t dispatcher = m.Run("\"" + qbx + "\\AuQBX.EXE\"");
    m.Attach();
    ASSERT_TRUE(WaitFor([] { return FindWindowA("QbxAppClass", "QbxDispatcher") != nullptr; }));
    EXPECT_EQ(m.RunAndWait("\"" + qbx + "\\AuQBX.EXE\" -stop"), 0u);
    EXPECT_TRUE(m.WaitExit(dispatcher).has_value());
    EXPECT_TRUE(Has(m, "AuQBX.EXE -stop"));
    EXPECT_TRUE(Has(m, "AuQBX.EXE window closed"));
    EXPECT_EQ(m.RunAndWait("\"" + qbx + "\\AuQBX.EXE\" -remove"), 0u);
    EXPECT_TRUE(Has(m, "AuQBX.EXE remove"));

    // The uninstall string's program with " -f", and the information service's two programs.
    EXPECT_EQ(m.RunAndWait("\"" + qbx + "\\QBXUNINST.EXE\" -f -s"), 0u);
    EXPECT_TRUE(Has(m, "QBXUNINST.EXE -f -s"));
    HKEY key;
    EXPECT_NE(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Kavro\\QBX", 0, KEY_READ, &key),
              ERROR_SUCCESS);
    EXPECT_EQ(m.RunAndWait("\"C:\\Program Files\\Kavro\\MERV\\ZvqMERV.EXE\" -remove"), 0u);
    EXPECT_TRUE(Has(m, "ZvqMERV.EXE remove"));
    EXPECT_EQ(m.RunAndWait(m.SystemDirectory() + "\\MervUninst.EXE -s"), 0u);
    EXPECT_TRUE(Has(m, "MervUninst.EXE -s"));

    // The manager's window and the job monitor's mutex, while they run.
    uint32_t manager = m.Run("\"C:\\Program Files\\Kavro\\Wexmoor\\WEXMGR.EXE\"");
    EXPECT_TRUE(WaitFor([] { return FindWindowA(nullptr, "WexmoorII Manager") != nullptr; }));
    uint32_t monitor = m.Run("\"C:\\Program Files\\Kavro\\JobMonitor\\JOBMON.EXE\"");
    EXPECT_TRUE(WaitFor([] {
        HANDLE h = OpenMutexA(MUTEX_ALL_ACCESS, FALSE, "JobMonitor Mutex STlist");
        if (h) CloseHandle(h);
        return h != nullptr;
    }));
    m.Kill(manager);
    m.Kill(monitor);

    // The earlier family's library.
    HMODULE velk = LoadLibraryA((m.SystemDirectory() + "\\VELK2MPA.DLL").c_str());
    ASSERT_NE(velk, nullptr);
    auto uninstall = reinterpret_cast<BOOL(WINAPI*)()>(GetProcAddress(velk, "PMUninstall"));
    ASSERT_NE(uninstall, nullptr);
    EXPECT_TRUE(uninstall());
    EXPECT_TRUE(Has(m, "VELK2MPA.DLL PMUninstall"));
    FreeLibrary(velk);

    if (nt) {
        // The service started with the machine; the network command stops it.
        EXPECT_TRUE(WaitFor([&] { return Has(m, "KBSSVC.EXE service running"); }));
        EXPECT_EQ(m.RunAndWait("CMD.EXE /C net stop \"Kavro Brimlo Suite Service\" /Y", 60s), 0u);
        EXPECT_TRUE(Has(m, "KBSSVC.EXE service stop"));
    }
    m.Detach();
}

INSTANTIATE_TEST_SUITE_P(Editions, Companions, ::testing::Values("98", "XP"),
                         [](const auto& info) { return std::string("W") + info.param; });

}  // namespace

#endif
