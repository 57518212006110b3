// The print spooler of NT machines is the service "Spooler": installed as spoolsv.exe (2000 on)
// or SPOOLSS.EXE (NT 4.0), started at boot by the service manager, so its process's module
// name is its ImagePath's file name; "net stop spooler /Y" stops a service that depends on
// it first and ends the spooler's process, "net start spooler" brings it back with its
// printers.
#include <gtest/gtest.h>

#if __has_include("winsim/testlib_spool.h")

#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "scenario_support.h"
#include "service_support.h"
#include "winsim/testlib.h"
#include "winsim/testlib_spool.h"

using namespace winsim::testing;
using namespace std::chrono_literals;

namespace {

bool Runs(Machine& m, const std::string& program) {
    for (const auto& p : m.Processes()) {
        std::string tail = p.program.substr(p.program.find_last_of('\\') + 1);
        if (lstrcmpiA(tail.c_str(), program.c_str()) == 0) return true;
    }
    return false;
}

struct EditionCase {
    const char* edition;
    const char* program;
};

class SpoolerService : public ::testing::TestWithParam<EditionCase> {};

TEST_P(SpoolerService, TheServiceManagerStartsStopsAndRestartsTheSpooler) {
    const EditionCase& c = GetParam();
    Machine m({.edition = c.edition, .time_scale = 5, .start = false});
    spool::InstallFamily(m, {{"Kavro QLM4820", "FILE:"}});
    m.InstallProgram("SVCPROBE.EXE");
    m.Start();
    ASSERT_TRUE(spool::WaitForSpooler(m, 30s));
    m.Attach();
    ASSERT_TRUE(WaitFor([&] { return scenario::ServiceState("Spooler") == SERVICE_RUNNING; }, 20s));
    EXPECT_TRUE(Runs(m, c.program));

    // The configuration names the program whose module runs.
    SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    SC_HANDLE spooler = OpenServiceA(manager, "SPOOLER", SERVICE_QUERY_CONFIG);
    ASSERT_NE(spooler, nullptr);
    char buffer[1024];
    DWORD need = 0;
    ASSERT_TRUE(QueryServiceConfigA(spooler, reinterpret_cast<LPQUERY_SERVICE_CONFIGA>(buffer),
                                    sizeof buffer, &need));
    std::string image = reinterpret_cast<LPQUERY_SERVICE_CONFIGA>(buffer)->lpBinaryPathName;
    EXPECT_EQ(image.substr(image.find_last_of('\\') + 1), c.program);
    CloseServiceHandle(spooler);

    // A service that depends on the spooler.
    SC_HANDLE dependent = CreateServiceA(
        manager, "SpoolWatch", "Spool watch", SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS,
        SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL, "%SystemRoot%\\system32\\SVCPROBE.EXE", nullptr,
        nullptr, "Spooler\0", nullptr, nullptr);
    ASSERT_NE(dependent, nullptr);
    ASSERT_TRUE(StartServiceA(dependent, 0, nullptr));
    ASSERT_TRUE(
        WaitFor([&] { return scenario::ServiceState("SpoolWatch") == SERVICE_RUNNING; }, 20s));
    CloseServiceHandle(dependent);
    CloseServiceHandle(manager);

    EXPECT_EQ(m.RunAndWait("CMD.EXE /C net stop \"SPOOLER\" /Y", 60s), 0u);
    EXPECT_EQ(scenario::ServiceState("SpoolWatch"), static_cast<DWORD>(SERVICE_STOPPED));
    EXPECT_EQ(scenario::ServiceState("Spooler"), static_cast<DWORD>(SERVICE_STOPPED));
    EXPECT_TRUE(WaitFor([&] { return !Runs(m, c.program); }, 20s));

    EXPECT_EQ(m.RunAndWait("CMD.EXE /C net start \"SPOOLER\" /Y", 60s), 0u);
    EXPECT_EQ(scenario::ServiceState("Spooler"), static_cast<DWORD>(SERVICE_RUNNING));
    ASSERT_TRUE(spool::WaitForSpooler(m, 30s));
    auto printers = spool::Printers(m);
    ASSERT_EQ(printers.size(), 1u);
    EXPECT_EQ(printers[0].name, "Kavro QLM4820");
    m.Detach();
}

INSTANTIATE_TEST_SUITE_P(Editions, SpoolerService,
                         ::testing::Values(EditionCase{"NT4", "SPOOLSS.EXE"},
                                           EditionCase{"XP", "spoolsv.exe"}),
                         [](const auto& info) { return std::string(info.param.edition); });

}  // namespace

#endif
