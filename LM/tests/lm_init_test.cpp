// InitializeMonitorEx and DllEntryPoint over fake libraries, on a machine (the job-watch thread
// and its event are winsim's): what is loaded, called and freed, in which order, and what a
// failed step leaves behind.
#include <gtest/gtest.h>

#include "lm_fakes.h"
#include "winsim/testlib.h"

using namespace lmtest;

LM_EXPORT BOOL WINAPI InitializeMonitorEx(LPSTR pRegistryRoot, LPMONITOR pMonitor);
LM_EXPORT BOOL WINAPI DllEntryPoint(HINSTANCE hInstance, DWORD dwReason, LPVOID pReserved);

namespace {

// The fake library functions are plain functions without a context argument, so they reach this
// record through the global g_calls. It is replaced before a test or table case starts, so the log
// covers one initialization. The root starts as "(none)" to tell a port manager that was not
// called from one that got a null pointer.
struct Calls {
    std::vector<std::string> log;
    bool smInitOk = true, pmInitOk = true;
    ZolmonCallbacks callbacks{};
    std::string root = "(none)";
};
Calls g_calls;

// The callback table is copied by value, so a test can compare the pointers after
// InitializeMonitorEx has returned, however long the caller's table lives. The call is logged
// before the result is chosen, so a refusal shows in the log too.
BOOL WINAPI SmInit(const ZolmonCallbacks* c) {
    g_calls.log.push_back("SmSpl_Init");
    g_calls.callbacks = *c;
    return g_calls.smInitOk;
}
BOOL WINAPI SmOpen(LPSTR, LPSTR, HANDLE, LPMONITOR, SplPortEntry**) {
    return FALSE;
}
BOOL WINAPI SmClose(LPSTR) {
    return TRUE;
}
BOOL WINAPI SmTerminate() {
    g_calls.log.push_back("SmSpl_Terminate");
    return TRUE;
}
BOOL WINAPI PmInit(LPSTR root, LPMONITOR m) {
    g_calls.log.push_back("PM InitializeMonitorEx");
    g_calls.root = root ? root : "(null)";
    return g_calls.pmInitOk;
}

// Function pointers of different signatures have to share one map type. The step through void
// (*)(void), the generic function pointer, keeps compilers from warning about a cast between
// unrelated signatures. The pointer must be cast back to its real type before it is called.
template <typename F>
FARPROC Fn(F f) {
    return reinterpret_cast<FARPROC>(reinterpret_cast<void (*)(void)>(f));
}

// Without SmSpl_ClosePort the library still loads but one export lookup fails, a different failure
// from a library that is absent.
FakeModule StatusManager(bool withClosePort = true) {
    FakeModule m{"ZQR4WSMA.DLL", {}};
    m.exports = {{"SmSpl_Init", Fn(SmInit)},
                 {"SmSpl_OpenPrinter", Fn(SmOpen)},
                 {"SmSpl_Terminate", Fn(SmTerminate)}};
    if (withClosePort) m.exports["SmSpl_ClosePort"] = Fn(SmClose);
    return m;
}

FakeModule PortManager(bool withInit = true) {
    FakeModule m{"ZQR4WPTA.DLL", {}};
    if (withInit) m.exports["InitializeMonitorEx"] = Fn(PmInit);
    return m;
}

class InitTest : public ::testing::Test {
  protected:
    // The order matters: the machine is attached and the fake system reset before DllEntryPoint
    // runs, so whatever process attach sets up starts from a fresh state.
    void SetUp() override {
        machine_.Attach();
        ResetSystem();
        g_calls = Calls();
        DllEntryPoint(nullptr, DLL_PROCESS_ATTACH, nullptr);
    }
    void TearDown() override {
        // Detach has to come before the checks, since it is what releases the libraries and memory
        // of a successful start. A module that was not loaded passes as well, with 0 loads and 0
        // frees.
        DllEntryPoint(nullptr, DLL_PROCESS_DETACH, nullptr);
        EXPECT_EQ(System().liveAllocations, 0);
        for (const auto& m : System().modules) EXPECT_EQ(m.loads, m.frees) << m.name;
        g_Lm = LmModuleState();
    }
    FakeModule& Module(const char* name) {
        // The result refers into System().modules, so it dangles once a test assigns a new module
        // list.
        for (auto& m : System().modules)
            if (m.name == name) return m;
        throw std::runtime_error("no module");
    }
    // The job-watch thread is gone and its event closed.
    static bool WatchStopped() {
        return !g_Lm.hWatchThread && !g_Lm.hWakeEvent && !g_Lm.bWatchRunning;
    }

    winsim::testing::Machine machine_;
};

}  // namespace

TEST_F(InitTest, FillsTheSpoolersTableAfterBothLibrariesStarted) {
    System().modules = {StatusManager(), PortManager()};
    MONITOR table;
    // With every byte set to 0xAB, an entry that InitializeMonitorEx left alone would read as
    // non-null. The checks for missing functions further down therefore prove that those entries
    // were written as null.
    memset(&table, 0xAB, sizeof table);
    char root[] = "System\\CurrentControlSet\\Control\\Print\\Monitors\\ZQR4W Monitor";
    ASSERT_TRUE(InitializeMonitorEx(root, &table));
    EXPECT_EQ(g_calls.log, (std::vector<std::string>{"PM InitializeMonitorEx", "SmSpl_Init"}));
    EXPECT_EQ(g_calls.root, root);
    EXPECT_EQ(g_calls.callbacks.pfnDeleteJob, ZOLMON_DeleteJob);
    EXPECT_EQ(g_calls.callbacks.pfnDeletePrinter, ZOLMON_DeletePrinter);
    EXPECT_EQ(g_calls.callbacks.pfnPrinterNameChange, ZOLMON_PrinterNameChange);
    EXPECT_TRUE(table.pfnOpenPortEx && table.pfnStartDocPort && table.pfnWritePort &&
                table.pfnReadPort && table.pfnEndDocPort && table.pfnClosePort &&
                table.pfnGetPrinterDataFromPort);
    EXPECT_FALSE(table.pfnEnumPorts || table.pfnOpenPort || table.pfnAddPort ||
                 table.pfnConfigurePort || table.pfnDeletePort || table.pfnSetPortTimeOuts);
    EXPECT_NE(g_Lm.hWatchThread, nullptr);

    // Detaching inside the test lets it look at the state after unloading.
    DllEntryPoint(nullptr, DLL_PROCESS_DETACH, nullptr);
    EXPECT_TRUE(WatchStopped());
    EXPECT_EQ(g_calls.log.back(), "SmSpl_Terminate");
    EXPECT_EQ(Module("ZQR4WSMA.DLL").frees, 1);
    EXPECT_EQ(Module("ZQR4WPTA.DLL").frees, 1);
    DllEntryPoint(nullptr, DLL_PROCESS_ATTACH, nullptr);  // for TearDown
}

TEST_F(InitTest, EmptyRootIsNotCopied) {
    System().modules = {StatusManager(), PortManager()};
    MONITOR table;
    char empty[] = "";
    ASSERT_TRUE(InitializeMonitorEx(empty, &table));
    // The fake port manager records "(null)" for a null pointer, so an empty root arrives there as
    // null and not as an empty string.
    EXPECT_EQ(g_calls.root, "(null)");
}

// The expected calls show how far each start got. A missing library or export is found before
// either library's start function runs, so the first four logs are empty. A refusing port manager
// keeps SmSpl_Init from being called at all.
TEST_F(InitTest, FailedStepsLeaveNothingLoadedAndNoThread) {
    struct Case {
        const char* name;
        std::vector<FakeModule> modules;
        bool pmInitOk, smInitOk;
        std::vector<std::string> calls;
    } cases[] = {
        {"no status manager", {PortManager()}, true, true, {}},
        {"status manager without SmSpl_ClosePort",
         {StatusManager(false), PortManager()},
         true,
         true,
         {}},
        {"no port manager", {StatusManager()}, true, true, {}},
        {"port manager without InitializeMonitorEx",
         {StatusManager(), PortManager(false)},
         true,
         true,
         {}},
        {"port manager refuses",
         {StatusManager(), PortManager()},
         false,
         true,
         {"PM InitializeMonitorEx"}},
        {"status manager refuses",
         {StatusManager(), PortManager()},
         true,
         false,
         {"PM InitializeMonitorEx", "SmSpl_Init"}},
    };
    // There is no detach between cases, so each failed call has to clean up by itself before the
    // next case replaces the module list.
    for (const Case& c : cases) {
        System().modules = c.modules;
        g_calls = Calls();
        g_calls.pmInitOk = c.pmInitOk;
        g_calls.smInitOk = c.smInitOk;
        MONITOR table{};
        char root[] = "Root";
        EXPECT_FALSE(InitializeMonitorEx(root, &table)) << c.name;
        EXPECT_EQ(g_calls.log, c.calls) << c.name;  // the status manager is not terminated
        EXPECT_TRUE(WatchStopped()) << c.name;
        EXPECT_EQ(g_Lm.hStatusManager, nullptr) << c.name;
        EXPECT_EQ(g_Lm.hPortManager, nullptr) << c.name;
        EXPECT_EQ(g_Lm.pRegistryRoot, nullptr) << c.name;
        EXPECT_EQ(table.pfnOpenPortEx, nullptr) << c.name;
        for (const auto& m : System().modules)
            EXPECT_EQ(m.loads, m.frees) << c.name << ": " << m.name;
    }
}

TEST_F(InitTest, NoTableNoStart) {
    System().modules = {StatusManager(), PortManager()};
    // The missing table is noticed before any library is loaded, which the load count of 0 shows.
    EXPECT_FALSE(InitializeMonitorEx(nullptr, nullptr));
    EXPECT_EQ(Module("ZQR4WSMA.DLL").loads, 0);
}
