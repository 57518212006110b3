// The service control manager of NT machines: services in the registry, their states with the
// pending phases, controls through the service's own dispatcher, dependencies, the errors of
// the calls, the start of automatic services at boot, and the command interpreter's and the
// network command's service verbs. The test process is a process of the machine.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "winsim/testlib.h"

namespace {

using winsim::testing::Machine;
using winsim::testing::MachineOptions;
using winsim::testing::WaitFor;

// Drives the service control manager of a simulated machine from the test process, with a probe
// program as the service behind each entry. A test creates services, may tune the probe through
// registry values before the start, then starts and stops them and polls until the state expected
// is reached, since starts and stops finish in another process. Further tests list the database,
// run the net commands and restart the machine. The process has to be attached to the machine
// before the first service call, and a dependent service has to be stopped before the one it
// needs.
constexpr const char* kProbe = "C:\\WINDOWS\\system32\\SVCPROBE.EXE";

// Owns one handle, of the manager or of a service, since CloseServiceHandle takes both, and closes
// it at the end of the scope. A null handle from a failed call is kept and not closed, so tests
// can check h.
struct Sc {
    SC_HANDLE h;
    explicit Sc(SC_HANDLE handle) : h(handle) {}
    ~Sc() {
        if (h) CloseServiceHandle(h);
    }
    operator SC_HANDLE() const { return h; }
};

// 0 stands for a failed query. It is no service state, SERVICE_STOPPED being 1, so a failure
// cannot pass for a state that a test waits for.
DWORD StateOf(SC_HANDLE s) {
    SERVICE_STATUS st{};
    return QueryServiceStatus(s, &st) ? st.dwCurrentState : 0;
}

// Polls because a start or stop call returns before the service has finished the change; the limit
// is 20 seconds.
bool WaitState(SC_HANDLE s, DWORD state) {
    return WaitFor([&] { return StateOf(s) == state; }, std::chrono::seconds(20));
}

// Writes a value into the service's own key. The key is opened and not created, so the service
// must exist already. A failed ASSERT leaves only this helper, and the calling test goes on with a
// failure recorded.
void SetDword(const std::string& service, const char* value, DWORD v) {
    HKEY key;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE,
                            ("SYSTEM\\CurrentControlSet\\Services\\" + service).c_str(), 0,
                            KEY_WRITE, &key),
              ERROR_SUCCESS);
    RegSetValueExA(key, value, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), sizeof v);
    RegCloseKey(key);
}

// Each test gets a fresh fixture and so its own XP machine, which is why the tests can all reuse
// the name ProbeA. Programs are installed before the process attaches.
class Services : public ::testing::Test {
  protected:
    Services() {
        m_.InstallProgram("SVCPROBE.EXE");
        m_.InstallProgram("KPROBE.EXE");
        m_.Attach();
    }
    // Returns a raw handle for the caller to wrap in Sc. The manager handle closes on return,
    // which leaves the service handle valid. Tests read GetLastError after a failed Create, so the
    // error has to survive that close. deps is a list of names ended by an empty one.
    SC_HANDLE Create(const char* name, DWORD start = SERVICE_DEMAND_START,
                     const char* deps = nullptr) {
        Sc manager(OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
        return CreateServiceA(manager, name, name, SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS,
                              start, SERVICE_ERROR_NORMAL, kProbe, nullptr, nullptr, deps, nullptr,
                              nullptr);
    }
    // Asks for full access to an existing service. As in Create, the manager handle closes before
    // the caller reads the last error.
    SC_HANDLE Open(const char* name) {
        Sc manager(OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
        return OpenServiceA(manager, name, SERVICE_ALL_ACCESS);
    }
    Machine m_{MachineOptions{.edition = "XP"}};
};

// Uses its own machine, since the fixture is fixed to XP. Even the weakest right,
// SC_MANAGER_CONNECT, is refused.
TEST(ServicesOn9x, TheManagerIsNotImplemented) {
    Machine m({.edition = "98"});
    m.Attach();
    SetLastError(0);
    EXPECT_EQ(OpenSCManagerA(nullptr, nullptr, SC_MANAGER_CONNECT), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CALL_NOT_IMPLEMENTED));
}

// Takes one service from creation to deletion and tries the calls that are wrong for each state on
// the way.
TEST_F(Services, AServiceGoesThroughItsStatesAndAnswersTheCallsErrors) {
    Sc a(Create("ProbeA"));
    ASSERT_TRUE(a.h) << GetLastError();
    SetLastError(0);
    EXPECT_EQ(Create("ProbeA"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SERVICE_EXISTS));
    EXPECT_EQ(Open("NoSuchService"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SERVICE_DOES_NOT_EXIST));

    EXPECT_EQ(StateOf(a), static_cast<DWORD>(SERVICE_STOPPED));
    SERVICE_STATUS st{};
    EXPECT_FALSE(ControlService(a, SERVICE_CONTROL_STOP, &st));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SERVICE_NOT_ACTIVE));

    // Set before the start so that the query right after StartServiceA can still find the service
    // in its pending phase.
    SetDword("ProbeA", "ProbeStartMs", 300);
    ASSERT_TRUE(StartServiceA(a, 0, nullptr));
    EXPECT_EQ(StateOf(a), static_cast<DWORD>(SERVICE_START_PENDING));
    // A second start is refused with the same error while the first is pending as when the service
    // is running.
    EXPECT_FALSE(StartServiceA(a, 0, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SERVICE_ALREADY_RUNNING));
    ASSERT_TRUE(WaitState(a, SERVICE_RUNNING));
    EXPECT_FALSE(StartServiceA(a, 0, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SERVICE_ALREADY_RUNNING));

    DWORD need = 0;
    // The sizing call: need covers the structure and the strings it points to, all of which end up
    // in the one buffer.
    EXPECT_FALSE(QueryServiceConfigA(a, nullptr, 0, &need));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    std::vector<char> buffer(need);
    auto* config = reinterpret_cast<LPQUERY_SERVICE_CONFIGA>(buffer.data());
    ASSERT_TRUE(QueryServiceConfigA(a, config, need, &need));
    EXPECT_STREQ(config->lpBinaryPathName, kProbe);
    EXPECT_EQ(config->dwStartType, static_cast<DWORD>(SERVICE_DEMAND_START));

    ASSERT_TRUE(ControlService(a, SERVICE_CONTROL_STOP, &st));
    ASSERT_TRUE(WaitState(a, SERVICE_STOPPED));
    // The service's program was started by the manager and has ended with it.
    EXPECT_TRUE(WaitFor([&] {
        // Reaching SERVICE_STOPPED does not mean the process is gone, so its end is waited for
        // separately.
        for (const auto& p : m_.Processes())
            if (p.program.find("SVCPROBE") != std::string::npos) return false;
        return true;
    }));
    EXPECT_TRUE(DeleteService(a));
    // The name must stop resolving after the deletion, even though a still holds an open handle to
    // the service.
    EXPECT_EQ(Open("ProbeA"), nullptr);
}

TEST_F(Services, DependenciesStartFirstAndKeepAServiceFromStopping) {
    Sc a(Create("ProbeA"));
    // The written \0 and the literal's own terminator together make the double null that ends a
    // dependency list.
    Sc b(Create("ProbeB", SERVICE_DEMAND_START, "ProbeA\0"));
    ASSERT_TRUE(a.h && b.h);
    // count starts at 7 so that the 0 expected below has to be written by the call.
    DWORD need = 0, count = 7;
    // Succeeds without a buffer because ProbeB is stopped and only active dependents are asked
    // for, so there is nothing to return. Once B runs, the same call fails with ERROR_MORE_DATA.
    ASSERT_TRUE(EnumDependentServicesA(a, SERVICE_ACTIVE, nullptr, 0, &need, &count));
    EXPECT_EQ(count, 0u);

    // Starting B starts A first.
    ASSERT_TRUE(StartServiceA(b, 0, nullptr));
    ASSERT_TRUE(WaitState(b, SERVICE_RUNNING));
    // Read without a wait: once B is running, the service it depends on must already be running
    // too.
    EXPECT_EQ(StateOf(a), static_cast<DWORD>(SERVICE_RUNNING));

    EXPECT_FALSE(EnumDependentServicesA(a, SERVICE_ACTIVE, nullptr, 0, &need, &count));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MORE_DATA));
    std::vector<char> buffer(need);
    auto* list = reinterpret_cast<LPENUM_SERVICE_STATUSA>(buffer.data());
    ASSERT_TRUE(EnumDependentServicesA(a, SERVICE_ACTIVE, list, need, &need, &count));
    ASSERT_EQ(count, 1u);
    EXPECT_STREQ(list[0].lpServiceName, "ProbeB");
    EXPECT_EQ(list[0].ServiceStatus.dwCurrentState, static_cast<DWORD>(SERVICE_RUNNING));

    SERVICE_STATUS st{};
    EXPECT_FALSE(ControlService(a, SERVICE_CONTROL_STOP, &st));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DEPENDENT_SERVICES_RUNNING));
    ASSERT_TRUE(ControlService(b, SERVICE_CONTROL_STOP, &st));
    // The control call may return while B is still stopping, and until B has stopped, A would go
    // on refusing with ERROR_DEPENDENT_SERVICES_RUNNING.
    ASSERT_TRUE(WaitState(b, SERVICE_STOPPED));
    ASSERT_TRUE(ControlService(a, SERVICE_CONTROL_STOP, &st));
    ASSERT_TRUE(WaitState(a, SERVICE_STOPPED));
}

// The names an enumeration of the whole database gives for a state, in its order, and the size
// of its largest entry.
std::vector<std::string> Listed(SC_HANDLE manager, DWORD state, size_t* largest = nullptr) {
    DWORD need = 0, count = 0, resume = 0;
    // Expected to fail for want of room, so at least one service must match the state; an empty
    // result would not give ERROR_MORE_DATA.
    EXPECT_FALSE(EnumServicesStatusA(manager, SERVICE_WIN32, state, nullptr, 0, &need, &count, &resume));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MORE_DATA));
    EXPECT_EQ(count, 0u);
    std::vector<char> buffer(need);
    auto* list = reinterpret_cast<LPENUM_SERVICE_STATUSA>(buffer.data());
    EXPECT_TRUE(EnumServicesStatusA(manager, SERVICE_WIN32, state, list, need, &need, &count, &resume));
    EXPECT_EQ(resume, 0u);
    std::vector<std::string> names;
    for (DWORD i = 0; i < count; ++i) {
        // The name lies in the local buffer, so it is copied into a string before the buffer goes.
        names.push_back(list[i].lpServiceName);
        // Only ever raised, so the caller starts it at 0. An entry counts as the structure plus
        // both strings with their terminators: ProbeA with the same display name adds 7 + 7 bytes
        // to the structure.
        if (largest)
            *largest = std::max(*largest, sizeof(ENUM_SERVICE_STATUSA) + std::strlen(list[i].lpServiceName) + 1 +
                                              std::strlen(list[i].lpDisplayName) + 1);
    }
    return names;
}

bool Has(const std::vector<std::string>& names, const char* name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// Only ProbeB is started, which puts one probe in the active list and two in the inactive one.
TEST_F(Services, TheDatabaseIsListedByStateAndPagedThroughByTheResumeHandle) {
    Sc a(Create("ProbeA"));
    Sc b(Create("ProbeB"));
    Sc c(Create("ProbeC"));
    ASSERT_TRUE(a.h && b.h && c.h);
    ASSERT_TRUE(StartServiceA(b, 0, nullptr));
    ASSERT_TRUE(WaitState(b, SERVICE_RUNNING));
    Sc manager(OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ENUMERATE_SERVICE));
    ASSERT_TRUE(manager.h);

    size_t largest = 0;
    const auto all = Listed(manager, SERVICE_STATE_ALL, &largest);
    const auto active = Listed(manager, SERVICE_ACTIVE);
    const auto inactive = Listed(manager, SERVICE_INACTIVE);
    // Looked up by name and not compared as a whole list, so other services in the machine's
    // database do no harm.
    for (const char* name : {"ProbeA", "ProbeB", "ProbeC"}) EXPECT_TRUE(Has(all, name)) << name;
    EXPECT_TRUE(Has(active, "ProbeB"));
    EXPECT_FALSE(Has(active, "ProbeA"));
    EXPECT_TRUE(Has(inactive, "ProbeA"));
    EXPECT_TRUE(Has(inactive, "ProbeC"));
    EXPECT_FALSE(Has(inactive, "ProbeB"));
    // Every service is either active or inactive, so the two lists together have to be as long as
    // the full one.
    EXPECT_EQ(active.size() + inactive.size(), all.size());

    // A buffer for the largest entry: each call returns what fits, says what the rest needs and
    // moves the resume handle on; the last call succeeds and sets it back to 0.
    std::vector<char> buffer(largest);
    auto* list = reinterpret_cast<LPENUM_SERVICE_STATUSA>(buffer.data());
    std::vector<std::string> paged;
    DWORD resume = 0, need = 0, count = 0;
    int calls = 0;
    // Each call must deliver at least one entry, so all.size() calls are enough; the bound ends
    // the loop if the handle never comes back to 0.
    for (int call = 0; call <= static_cast<int>(all.size()); ++call) {
        ++calls;
        BOOL done = EnumServicesStatusA(manager, SERVICE_WIN32, SERVICE_STATE_ALL, list,
                                        static_cast<DWORD>(buffer.size()), &need, &count, &resume);
        ASSERT_GE(count, 1u);
        for (DWORD i = 0; i < count; ++i) paged.push_back(list[i].lpServiceName);
        if (done) {
            EXPECT_EQ(resume, 0u);
            break;
        }
        ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MORE_DATA));
        // The resume handle is expected to count the entries delivered so far: if the first call
        // returns two, it reads 2 and the next call goes on with the third.
        EXPECT_EQ(resume, paged.size());
        EXPECT_GT(need, 0u);
    }
    EXPECT_EQ(paged, all);
    // Shows that the buffer really was too small for the whole list, so paging took place.
    EXPECT_GT(calls, 1);

    SetLastError(0);
    // Valid state masks are 1 for active, 2 for inactive and 3 for both; 0 selects nothing and 4
    // lies outside them.
    EXPECT_FALSE(EnumServicesStatusA(manager, SERVICE_WIN32, 0, nullptr, 0, &need, &count, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_FALSE(EnumServicesStatusA(manager, SERVICE_WIN32, 4, nullptr, 0, &need, &count, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    // Connecting alone does not include the right to enumerate, so the handle opens but the
    // listing is denied.
    Sc connect(OpenSCManagerA(nullptr, nullptr, SC_MANAGER_CONNECT));
    EXPECT_FALSE(EnumServicesStatusA(connect, SERVICE_WIN32, SERVICE_STATE_ALL, nullptr, 0, &need, &count, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));

    SERVICE_STATUS st{};
    ASSERT_TRUE(ControlService(b, SERVICE_CONTROL_STOP, &st));
    ASSERT_TRUE(WaitState(b, SERVICE_STOPPED));
}

// The counterpart of the wait for the process's end in the first test: the state is already
// SERVICE_STOPPED while the program is still in the process list. The linger value has to outlast
// the time from the stop to that look.
TEST_F(Services, AStoppedServicesProcessMayLinger) {
    Sc a(Create("ProbeA"));
    SetDword("ProbeA", "ProbeLingerMs", 4000);
    ASSERT_TRUE(StartServiceA(a, 0, nullptr));
    ASSERT_TRUE(WaitState(a, SERVICE_RUNNING));
    SERVICE_STATUS st{};
    ASSERT_TRUE(ControlService(a, SERVICE_CONTROL_STOP, &st));
    ASSERT_TRUE(WaitState(a, SERVICE_STOPPED));
    bool alive = false;
    for (const auto& p : m_.Processes())
        if (p.program.find("SVCPROBE") != std::string::npos) alive = true;
    EXPECT_TRUE(alive);
}

// Run directly, the probe has no manager to connect to, and its exit code is the error it got.
TEST_F(Services, AProgramNotStartedByTheManagerHasNoDispatcher) {
    EXPECT_EQ(m_.RunAndWait("SVCPROBE.EXE"),
              static_cast<uint32_t>(ERROR_FAILED_SERVICE_CONTROLLER_CONNECT));
}

// The steps build on each other, each beginning with the states the one before left, so their
// order matters. Code 0 means done, 2 that net refused, and 9009 that the interpreter found no
// such program. With /Y, stopping A takes B down as well, but starting A later leaves B stopped,
// as a start pulls in only what a service depends on.
TEST_F(Services, NetStopAndStartThroughTheCommandInterpreter) {
    Sc a(Create("ProbeA"));
    Sc b(Create("ProbeB", SERVICE_DEMAND_START, "ProbeA\0"));
    struct Step {
        const char* line;
        uint32_t code;
        DWORD a_state, b_state;
    } steps[] = {
        {"CMD.EXE /C net start \"ProbeB\"", 0, SERVICE_RUNNING, SERVICE_RUNNING},
        {"NET.EXE start ProbeB", 2, SERVICE_RUNNING, SERVICE_RUNNING},  // already started
        {"CMD.EXE /C net stop \"ProbeA\"", 2, SERVICE_RUNNING,
         SERVICE_RUNNING},  // a dependent, not confirmed
        {"CMD.EXE /C net stop \"ProbeA\" /Y", 0, SERVICE_STOPPED, SERVICE_STOPPED},
        {"CMD.EXE /C net stop \"ProbeA\" /Y", 2, SERVICE_STOPPED, SERVICE_STOPPED},  // not started
        {"CMD.EXE /C net start \"ProbeA\" /Y", 0, SERVICE_RUNNING, SERVICE_STOPPED},
        {"NET.EXE stop NoSuchService", 2, SERVICE_RUNNING, SERVICE_STOPPED},
        {"CMD.EXE /C nosuchprogram", 9009, SERVICE_RUNNING, SERVICE_STOPPED},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.line);
        EXPECT_EQ(m_.RunAndWait(s.line, std::chrono::seconds(60)), s.code);
        // The states are read without a wait, so a net command must not end before the services
        // have settled.
        EXPECT_EQ(StateOf(a), s.a_state);
        EXPECT_EQ(StateOf(b), s.b_state);
    }
    // The current folder comes first: a NET.EXE there wins over the system's.
    m_.Install(std::filesystem::path(std::getenv("ZQR4W_BIN_DIR")) / "KPROBE.EXE", "C:\\WINDOWS");
    std::filesystem::rename(m_.HostPath("C:\\WINDOWS\\KPROBE.EXE"),
                            m_.HostPath("C:\\WINDOWS\\NET.EXE"));
    // The renamed KPROBE.EXE ends with the number it is given, so an exit code of 7 shows that it
    // ran in place of the system's NET.EXE.
    EXPECT_EQ(m_.RunAndWait("CMD.EXE /C net exit 7"), 7u);
}

// The test never calls StartServiceA, so a running service at the end can only come from the
// machine's start.
TEST(ServicesAtBoot, AutomaticServicesStartWithTheMachine) {
    Machine m({.edition = "2000"});
    m.InstallProgram("SVCPROBE.EXE");
    m.Attach();
    {
        // The inner scope closes both handles before the process detaches and the machine stops.
        Sc manager(OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
        Sc a(CreateServiceA(manager, "ProbeAuto", "Probe at boot", SERVICE_ALL_ACCESS,
                            SERVICE_WIN32_OWN_PROCESS, SERVICE_AUTO_START, SERVICE_ERROR_NORMAL,
                            "%SystemRoot%\\system32\\SVCPROBE.EXE", nullptr, nullptr, nullptr,
                            nullptr, nullptr));
        ASSERT_TRUE(a.h);
        // Automatic start takes effect at boot; creating the service does not run it.
        EXPECT_EQ(StateOf(a), static_cast<DWORD>(SERVICE_STOPPED));
    }
    // The process leaves the machine before the stop and joins it again only after the new start.
    // The service entry has to outlast the restart to be opened below.
    m.Detach();
    m.Stop();
    m.Start();
    m.Attach();
    Sc manager(OpenSCManagerA(nullptr, nullptr, SC_MANAGER_CONNECT));
    Sc a(OpenServiceA(manager, "ProbeAuto", SERVICE_QUERY_STATUS));
    ASSERT_TRUE(a.h);
    // The boot may still be bringing the service up when the process attaches, so its state is
    // waited for.
    EXPECT_TRUE(WaitState(a, SERVICE_RUNNING));
}

}  // namespace
