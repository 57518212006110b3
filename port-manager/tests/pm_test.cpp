// The port manager over a logging owning monitor, on a machine of its own (threads and the
// registry are winsim's).
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "pm_fakes.h"
#include "winsim/testlib.h"

using namespace pmtest;

namespace {

// Every monitor key the tests make goes under this path. A monitor's settings are values in its
// own key, and the ports it serves are subkeys there.
const char kMonitors[] = "System\\CurrentControlSet\\control\\Print\\Monitors";

// Each test gets a fresh fixture, so registry keys, open ports and the owner's log never carry
// over from one test to the next.
class PortManagerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The machine has to be attached first, so that PmStartup and all calls after it run
        // against its registry and threads.
        machine_.Attach();
        PmStartup();
    }
    void TearDown() override {
        // The shutdown comes before the count because it closes ports a test left open; counted
        // earlier, their nodes would show up as leaks.
        PmShutdown();
        EXPECT_EQ(LiveAllocations(), 0);
    }

    // Gives nullptr on failure and leaves the last error as PmOpenPortEx set it, so a test can
    // read it straight after. The name is copied because the call takes a writable string; names
    // over 63 characters would be cut.
    HANDLE Open(const char* name) {
        char copy[64];
        snprintf(copy, sizeof copy, "%s", name);
        HANDLE h = nullptr;
        return PmOpenPortEx(copy, nullptr, &h, &owner_.table) ? h : nullptr;
    }

    // Asks through the same control code a client would use, with exactly 4 bytes of room. It uses
    // EXPECT and not ASSERT because a gtest ASSERT can only stand in a function returning void.
    DWORD KindOf(HANDLE h) {
        DWORD kind = 99, returned = 0;
        EXPECT_TRUE(PmGetPrinterDataFromPort(h, PM_CONTROL_PORT_KIND, nullptr, nullptr, 0,
                                             reinterpret_cast<LPSTR>(&kind), 4, &returned));
        EXPECT_EQ(returned, 4u);
        return kind;
    }

    // Makes the monitor's key, or opens it if it exists, then adds one value and one port. A null
    // value or port skips that part. A failed ASSERT here leaves only this helper, and the calling
    // test goes on.
    static void SetMonitorValue(const char* monitor, const char* value, DWORD data,
                                const char* port) {
        std::string key = std::string(kMonitors) + "\\" + monitor;
        HKEY h;
        ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                                  nullptr, &h, nullptr),
                  ERROR_SUCCESS);
        if (value) RegSetValueExA(h, value, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&data), 4);
        HKEY p;
        // The port is listed by the mere existence of a subkey with its name, so the new key is
        // closed at once with nothing in it.
        if (port && RegCreateKeyExA(h, port, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &p, nullptr) ==
                        ERROR_SUCCESS)
            RegCloseKey(p);
        RegCloseKey(h);
    }

    winsim::testing::Machine machine_;
    FakeOwner owner_;
};

}  // namespace

// The names sit on both sides of each rule: USB001 and USB-01 count as USB, while USB000, USB01
// and USB0001 do not. Letter case makes no difference, as usb002 and usbprn07 show.
TEST_F(PortManagerTest, PortKindTableAndTimeOuts) {
    struct Case {
        const char* name;
        DWORD kind;
    } cases[] = {
        {"USB001", PM_KIND_USB},       {"usb002", PM_KIND_USB},
        {"USB-01", PM_KIND_USB},       {"USB001,extra", PM_KIND_USB},
        {"USB000", PM_KIND_OTHER},     {"USB01", PM_KIND_OTHER},
        {"USBABC", PM_KIND_OTHER},     {"USB0001", PM_KIND_OTHER},
        {"USBPRN1", PM_KIND_USBPRN},   {"usbprn07", PM_KIND_USBPRN},
        {"lpt-usb1", PM_KIND_LPT_USB}, {"LPT_USB001", PM_KIND_LPT_USB},
        {"TS001", PM_KIND_TS},         {"ts1", PM_KIND_TS},
        {"LPT1:", PM_KIND_OTHER},      {"FILE:", PM_KIND_OTHER},
    };
    for (const Case& c : cases) {
        // Cleared before the open, so that entry 0 below is the first setting made for this port
        // and not one from the case before.
        owner_.timeouts.clear();
        HANDLE h = Open(c.name);
        ASSERT_NE(h, nullptr) << c.name;
        EXPECT_EQ(KindOf(h), c.kind) << c.name;
        // This must be an ASSERT, since the next lines index the vector. A USB port has its
        // time-outs set twice during the open, any other port once.
        ASSERT_EQ(owner_.timeouts.size(), c.kind == PM_KIND_USB ? 2u : 1u) << c.name;
        EXPECT_EQ(owner_.timeouts[0].ReadTotalTimeoutConstant, 100u);
        // For USB001 the last entry is the second one, with a write constant of 10000. For LPT1:
        // the first and last entry are the same, with 100 for both reading and writing.
        EXPECT_EQ(owner_.timeouts.back().WriteTotalTimeoutConstant,
                  c.kind == PM_KIND_USB ? 10000u : 100u);
        EXPECT_TRUE(PmClosePort(h));
    }
}

// The cases pin the lowest number that counts for each value name: 2 for ZOLTCompliant2 (1 fails)
// and 21 for ZOLTCompliant (20 fails). Below it, the port falls back to the kind its name gives.
TEST_F(PortManagerTest, CompliantPortMonitorMakesKindThree) {
    struct Case {
        const char* name;
        const char* value;
        DWORD data;
        DWORD kind;
    } cases[] = {
        {"USB001", "ZOLTCompliant2", 2, PM_KIND_COMPLIANT},  // the registry test comes first
        {"USB001", "ZOLTCompliant2", 3, PM_KIND_COMPLIANT},
        {"USB001", "ZOLTCompliant2", 1, PM_KIND_USB},
        {"USB001", "ZOLTCompliant", 21, PM_KIND_COMPLIANT},
        {"USB001", "ZOLTCompliant", 20, PM_KIND_USB},
    };
    int i = 0;
    for (const Case& c : cases) {
        std::string monitor = "Monitor " + std::to_string(i++);
        SetMonitorValue(monitor.c_str(), c.value, c.data, c.name);
        HANDLE h = Open(c.name);
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(KindOf(h), c.kind) << monitor;
        PmClosePort(h);
        std::string key = std::string(kMonitors) + "\\" + monitor;
        // The key must go, with its port subkey, before the next case. Otherwise the third case,
        // which expects a plain USB port, would still find USB001 under the compliant monitor of
        // the first.
        SHDeleteKeyA(HKEY_LOCAL_MACHINE, key.c_str());
    }
    // A compliant monitor that does not list the port does not count.
    SetMonitorValue("Other", "ZOLTCompliant2", 2, "USB002");
    HANDLE h = Open("USB001");
    EXPECT_EQ(KindOf(h), DWORD(PM_KIND_USB));
    PmClosePort(h);
}

TEST_F(PortManagerTest, SecondDocumentOnAUsbClassPortIsRefused) {
    struct Case {
        const char* name;
        bool refused;
    } cases[] = {{"USBPRN1", true}, {"USB001", true}, {"LPT_USB1", true}, {"LPT1:", false}};
    for (const Case& c : cases) {
        HANDLE h = Open(c.name);
        // Drops the entries made by the open, so the log check below sees the document calls
        // alone.
        owner_.log.clear();
        EXPECT_TRUE(PmStartDocPort(h, nullptr, 1, 1, nullptr));
        // Clears the error, so that the code read below can only come from the second start.
        SetLastError(0);
        EXPECT_EQ(PmStartDocPort(h, nullptr, 2, 1, nullptr) != 0, !c.refused) << c.name;
        if (c.refused) {
            EXPECT_EQ(GetLastError(), DWORD(PM_ERROR_DOCUMENT_OPEN));
            // The log holds job 1 alone, so job 2 was turned away before the owner's start
            // function was called.
            EXPECT_EQ(owner_.log, (std::vector<std::string>{"start 1"}));
        }
        EXPECT_TRUE(PmEndDocPort(h));
        EXPECT_TRUE(PmStartDocPort(h, nullptr, 3, 1, nullptr))
            << c.name << ": the mark went with the end";
        // A failed start does not leave the port marked.
        EXPECT_TRUE(PmEndDocPort(h));
        owner_.failStartDoc = true;
        EXPECT_FALSE(PmStartDocPort(h, nullptr, 4, 1, nullptr));
        EXPECT_EQ(GetLastError(), DWORD(PM_ERROR_OWNER_CALL));
        owner_.failStartDoc = false;
        EXPECT_TRUE(PmStartDocPort(h, nullptr, 5, 1, nullptr));
        EXPECT_TRUE(PmEndDocPort(h));
        PmClosePort(h);
    }
}

TEST_F(PortManagerTest, ControlCodes) {
    HANDLE usb = Open("USB001");
    HANDLE lpt = Open("LPT1:");
    char out[32] = {};
    DWORD returned = 7;
    // 0x40A with 2 bytes of room.
    EXPECT_FALSE(PmGetPrinterDataFromPort(usb, PM_CONTROL_PORT_KIND, nullptr, nullptr, 0, out, 2,
                                          &returned));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
    // 0x404 writes the input buffer to the port; 0x405 just answers.
    char input[] = "hello";
    // Cleared after the failed kind query, so the list compared at the end covers just the five
    // calls that follow.
    owner_.log.clear();
    EXPECT_TRUE(
        PmGetPrinterDataFromPort(lpt, PM_CONTROL_WRITE, nullptr, input, 5, nullptr, 0, nullptr));
    EXPECT_TRUE(PmGetPrinterDataFromPort(lpt, PM_CONTROL_PRESENT, nullptr, nullptr, 0, nullptr, 0,
                                         nullptr));
    // 0x11 on a kind-6 port becomes the device id query; elsewhere, and other ids, go unchanged.
    EXPECT_TRUE(
        PmGetPrinterDataFromPort(usb, PM_CONTROL_DEVICE_ID, nullptr, nullptr, 0, out, 32, nullptr));
    EXPECT_TRUE(PmGetPrinterDataFromPort(lpt, PM_CONTROL_DEVICE_ID, nullptr, nullptr, 0, out, 32,
                                         &returned));
    EXPECT_TRUE(PmGetPrinterDataFromPort(lpt, 0x1234, nullptr, nullptr, 0, out, 32, &returned));
    // Five calls leave four entries, because the presence query is answered without the owner. The
    // same code 0x11 shows up as 0x16000c for the USB port and unchanged for LPT1:.
    EXPECT_EQ(owner_.log, (std::vector<std::string>{"write 5", "get-data 0x16000c", "get-data 0x11",
                                                    "get-data 0x1234"}));
    PmClosePort(usb);
    PmClosePort(lpt);
}

TEST_F(PortManagerTest, VersionQuery) {
    HANDLE lpt = Open("LPT1:");
    char out[16] = {};
    // Starts at a value other than 0, so the check below proves that the failing call wrote the
    // zero itself.
    DWORD returned = 7;
    EXPECT_FALSE(
        PmGetPrinterDataFromPort(lpt, PM_CONTROL_VERSION, nullptr, nullptr, 0, out, 16, &returned));
    EXPECT_EQ(GetLastError(), DWORD(PM_ERROR_NOT_COMPLIANT));
    EXPECT_EQ(returned, 0u);
    PmClosePort(lpt);

    SetMonitorValue("Kavro Port", "ZOLTCompliant2", 2, "LPT1:");
    std::string key = std::string(kMonitors) + "\\Kavro Port";
    HKEY k;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_ALL_ACCESS, &k), ERROR_SUCCESS);
    // The size counts the ending null: 11 characters and 1 make 12.
    RegSetValueExA(k, "Driver", 0, REG_SZ, reinterpret_cast<const BYTE*>("KAVROPM.DLL"), 12);
    RegCloseKey(k);
    HANDLE compliant = Open("LPT1:");
    ASSERT_EQ(KindOf(compliant), DWORD(PM_KIND_COMPLIANT));
    // With 8 bytes of room the call fails but reports the 16 it needs. The room is tested before
    // the port is looked up, or this call would already give ERROR_FILE_NOT_FOUND like the next
    // one.
    EXPECT_FALSE(PmGetPrinterDataFromPort(compliant, PM_CONTROL_VERSION, nullptr, nullptr, 0, out,
                                          8, &returned));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(returned, 16u);
    EXPECT_FALSE(PmGetPrinterDataFromPort(compliant, PM_CONTROL_VERSION, nullptr, nullptr, 0, out,
                                          16, &returned));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));  // the spooler lists no such port
    // Now the port leads to a monitor name, the name to its registry key, and the Driver value
    // there to the file whose version is read.
    owner_.listedMonitor = "Kavro Port";
    ASSERT_TRUE(PmGetPrinterDataFromPort(compliant, PM_CONTROL_VERSION, nullptr, nullptr, 0, out,
                                         16, &returned));
    EXPECT_EQ(returned, 16u);
    DWORD v[4];
    memcpy(v, out, 16);
    EXPECT_EQ(v[0], 1u);
    EXPECT_EQ(v[3], 4u);
    EXPECT_EQ(owner_.versionPath, machine_.SystemDirectory() + "\\KAVROPM.DLL");
    PmClosePort(compliant);
}

TEST_F(PortManagerTest, HandlesAreCheckedAgainstTheNodeList) {
    // A zeroed node on the stack with the right signature: a check of the signature alone would
    // accept it, so only a search of the list can refuse it.
    PortNode forged = {};
    forged.dwSignature = PM_SIGNATURE;  // looks like a node, is not one of the list
    DWORD count = 5;
    BYTE buffer[4];
    // Lambdas without captures convert to plain function pointers, so calls with different
    // parameters fit one table. Those that have no count to give ignore the pointer.
    struct Call {
        const char* name;
        BOOL (*run)(HANDLE, DWORD*, BYTE*);
    } calls[] = {
        {"write", [](HANDLE h, DWORD* n, BYTE* b) { return PmWritePort(h, b, 4, n); }},
        {"read", [](HANDLE h, DWORD* n, BYTE* b) { return PmReadPort(h, b, 4, n); }},
        {"data",
         [](HANDLE h, DWORD* n, BYTE* b) {
             return PmGetPrinterDataFromPort(h, 0x40A, nullptr, nullptr, 0,
                                             reinterpret_cast<LPSTR>(b), 4, n);
         }},
        {"start",
         [](HANDLE h, DWORD*, BYTE*) { return PmStartDocPort(h, nullptr, 1, 1, nullptr); }},
        {"end", [](HANDLE h, DWORD*, BYTE*) { return PmEndDocPort(h); }},
        {"close", [](HANDLE h, DWORD*, BYTE*) { return PmClosePort(h); }},
        {"time-outs", [](HANDLE h, DWORD*, BYTE*) { return PmSetPortTimeOuts(h, nullptr, 0); }},
    };
    for (HANDLE h : {static_cast<HANDLE>(nullptr), static_cast<HANDLE>(&forged)}) {
        for (const Call& c : calls) {
            // Set again before each call, as a zero left by the previous one would hide a function
            // that does not clear its count.
            count = 5;
            EXPECT_FALSE(c.run(h, &count, buffer)) << c.name;
            EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE)) << c.name;
            if (std::string(c.name) == "write" || std::string(c.name) == "read" ||
                std::string(c.name) == "data") {
                EXPECT_EQ(count, 0u) << c.name;
            }
        }
    }
    HANDLE h = Open("LPT1:");
    PmClosePort(h);
    EXPECT_FALSE(PmWritePort(h, buffer, 4, &count));  // a closed port is no longer a node
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
}

TEST_F(PortManagerTest, OneOpenPerPortName) {
    HANDLE first = Open("LPT1:");
    ASSERT_NE(first, nullptr);
    // The names differ only in case, so this shows that the search for an open port ignores case.
    EXPECT_EQ(Open("lpt1:"), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_BUSY));
    PmClosePort(first);

    // Opens of one name from several threads at once: one node.
    std::atomic<int> opened{0};
    std::vector<std::thread> threads;
    // Sized before the threads start, so each writes its own slot and the vector never moves; no
    // lock is needed.
    std::vector<HANDLE> handles(8);
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&, i] {
            char name[] = "COM1:";
            if (PmOpenPortEx(name, nullptr, &handles[i], &owner_.table)) ++opened;
        });
    // The joins come before the count is read and before the locals that the threads hold by
    // reference go away.
    for (auto& t : threads) t.join();
    // The winning handle is not closed here; the shutdown in TearDown closes it, and the
    // allocation count there covers it.
    EXPECT_EQ(opened, 1);
}

TEST_F(PortManagerTest, FailedOpenLeavesNoNodeAndKeepsTheOwnersError) {
    owner_.failOpen = true;
    owner_.openError = ERROR_ACCESS_DENIED;
    EXPECT_EQ(Open("LPT1:"), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
    // An owner that fails without setting an error gets PM_ERROR_OWNER_CALL instead, so the caller
    // never sees a failure with code 0.
    owner_.openError = 0;
    EXPECT_EQ(Open("LPT1:"), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(PM_ERROR_OWNER_CALL));
    owner_.failOpen = false;
    // A node left by either failed open would make this one fail with ERROR_BUSY.
    HANDLE h = Open("LPT1:");
    EXPECT_NE(h, nullptr);
    PmClosePort(h);
}

TEST_F(PortManagerTest, ShutdownClosesWhatIsStillOpen) {
    Open("LPT1:");
    Open("LPT2:");
    owner_.log.clear();
    PmShutdown();
    EXPECT_EQ(owner_.log, (std::vector<std::string>{"close", "close"}));
    EXPECT_EQ(LiveAllocations(), 0);
    // Started again because TearDown shuts the port manager down once more.
    PmStartup();
}

TEST_F(PortManagerTest, InitFillsTheTable) {
    MONITOR m;
    // Fills every pointer with a non-null pattern, so the entries expected to be null below must
    // have been written as null by the call.
    memset(&m, 0xAB, sizeof m);
    PmFillMonitorTable(&m);
    EXPECT_TRUE(m.pfnOpenPortEx && m.pfnStartDocPort && m.pfnWritePort && m.pfnReadPort &&
                m.pfnEndDocPort && m.pfnClosePort && m.pfnGetPrinterDataFromPort &&
                m.pfnSetPortTimeOuts);
    EXPECT_FALSE(m.pfnEnumPorts || m.pfnOpenPort || m.pfnAddPort || m.pfnConfigurePort ||
                 m.pfnDeletePort);
    EXPECT_TRUE(PmKeepRegistryRoot("System\\Root"));
    EXPECT_TRUE(PmKeepRegistryRoot(""));
}
