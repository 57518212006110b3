// Printer records and port entries: the spooler registry's family printers, shares and
// SharedPrinterCount with its events, the re-sync, closing a port, the status callback and
// the removal of a printer whose status callback still runs.
#include "sm_core_fixture.h"

#include <thread>

#include "status_record_builder.h"

namespace smtest {
namespace {

class Printers : public SpoolerSide {
  protected:
    void SetUp() override {
        SpoolerSide::SetUp();
        g_sm.hEventStart = CreateEventA(NULL, FALSE, FALSE, kRpcEventStart);
        g_sm.hEventStop = CreateEventA(NULL, FALSE, FALSE, kRpcEventStop);
        g_sm.rpcRunning = 1;
    }
    void TearDown() override { SpoolerSide::TearDown(); }
    // An event that must have fired is waited for; one that must not is only looked at.
    static bool Fired(HANDLE event) { return WaitForSingleObject(event, 5000) == WAIT_OBJECT_0; }
    static bool Signalled(HANDLE event) { return WaitForSingleObject(event, 0) == WAIT_OBJECT_0; }
};

TEST_F(Printers, OnlyLocalFamilyPrintersThatAreNotBeingDeletedGetARecord) {
    AddSpoolerPrinter("Color 1", "LPT1:");
    AddSpoolerPrinter("Other", "LPT2:", false);
    AddSpoolerPrinter("\\\\SRV\\Shared", "LPT3:");  // a connection: its key holds ","
    AddSpoolerPrinter("Going", "LPT4:", true, kSpoolerPendingDeletion);
    ASSERT_TRUE(EnumFamilyPrinters());
    EXPECT_NE(FindPrinterRecord("Color 1"), nullptr);
    EXPECT_NE(FindPortEntry("Color 1", "LPT1:"), nullptr);
    EXPECT_EQ(FindPrinterRecord("Other"), nullptr);
    EXPECT_EQ(FindPrinterRecord("\\\\SRV\\Shared"), nullptr);
    EXPECT_EQ(FindPrinterRecord("Going"), nullptr);
    // The new record got its registry defaults.
    DWORD sense = 0;
    EXPECT_TRUE(ReadPswValue(HKEY_LOCAL_MACHINE, "Color 1", kPswStatusSense, &sense, 0));
    EXPECT_EQ(sense, 2u);
}

TEST_F(Printers, SharedPrinterCountFollowsEveryShareChange) {
    AddSpoolerPrinter("Color 1", "LPT1:");
    AddSpoolerPrinter("Color 2", "LPT2:");
    AddShare("C1", "Color 1");
    ASSERT_TRUE(EnumFamilyPrinters());
    EXPECT_EQ(g_sm.sharedPrinterCount, 1);
    EXPECT_TRUE(Fired(g_sm.hEventStart));  // 0 -> 1 while the server runs
    // Reading the spooler again changes nothing for records that hold their share.
    ASSERT_TRUE(EnumFamilyPrinters());
    EXPECT_EQ(g_sm.sharedPrinterCount, 1);
    EXPECT_FALSE(Signalled(g_sm.hEventStart));

    SplPrinterRecord* one = FindPrinterRecord("Color 1");
    SplPrinterRecord* two = FindPrinterRecord("Color 2");
    AddShare("C2", "Color 2");
    UpdatePrinterShare(two);
    EXPECT_EQ(g_sm.sharedPrinterCount, 2);
    EXPECT_FALSE(Signalled(g_sm.hEventStart));  // 1 -> 2 says nothing

    // One share name for another leaves the count.
    SetPrinterShare(one, "C1B");
    EXPECT_EQ(g_sm.sharedPrinterCount, 2);
    SetPrinterShare(one, NULL);
    SetPrinterShare(two, NULL);
    EXPECT_EQ(g_sm.sharedPrinterCount, 0);
    EXPECT_FALSE(Signalled(g_sm.hEventStop));  // losing a share later never stops the server

    SetPrinterShare(two, "C2");
    EXPECT_TRUE(Fired(g_sm.hEventStart));
    RemovePrinterAtTerminate(two);
    EXPECT_EQ(g_sm.sharedPrinterCount, 0);
    EXPECT_TRUE(Fired(g_sm.hEventStop));  // the last shared printer at the end
}

TEST_F(Printers, RecountAfterTheServerStartsFindsTheSharesAgain) {
    AddSpoolerPrinter("Color 1", "LPT1:");
    AddShare("C1", "Color 1");
    ASSERT_TRUE(EnumFamilyPrinters());
    Signalled(g_sm.hEventStart);
    ClearAllSharesAndRecount();
    EXPECT_EQ(g_sm.sharedPrinterCount, 1);
    EXPECT_TRUE(Fired(g_sm.hEventStart));
    EXPECT_STREQ(FindPrinterRecord("Color 1")->pShareName, "C1");
}

TEST_F(Printers, SyncRemovesVanishedPrintersAndRenamesMovedOnes) {
    AddSpoolerPrinter("Color 1", "LPT1:");
    AddSpoolerPrinter("Color 2", "LPT2:");
    ASSERT_TRUE(EnumFamilyPrinters());
    WritePswValue(HKEY_LOCAL_MACHINE, "Color 1", kPswShowing, 2);
    // "Color 1" is renamed in the spooler: its key goes, a new family key comes.
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, (std::string(kSpoolerPrintersKey) + "\\Color 1").c_str());
    AddSpoolerPrinter("Color One", "LPT1:");
    // "Color 2" is being deleted.
    SetDword(std::string(kSpoolerPrintersKey) + "\\Color 2", "Status", kSpoolerPendingDeletion);
    // The last vanished record met ("Color 2") is the one renamed; "Color 1" goes next pass.
    ASSERT_TRUE(SyncPrinterList(0));
    EXPECT_EQ(FindPrinterRecord("Color 2"), nullptr);
    EXPECT_NE(FindPrinterRecord("Color One"), nullptr);
    ASSERT_TRUE(SyncPrinterList(0));
    EXPECT_EQ(FindPrinterRecord("Color 1"), nullptr);
}

TEST_F(Printers, ARenameMovesTheSettingsWithThePrinter) {
    AddSpoolerPrinter("Color 1", "LPT1:");
    ASSERT_TRUE(EnumFamilyPrinters());
    WritePswValue(HKEY_LOCAL_MACHINE, "Color 1", kPswShowing, 2);
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, (std::string(kSpoolerPrintersKey) + "\\Color 1").c_str());
    AddSpoolerPrinter("Color One", "LPT1:");
    ASSERT_TRUE(SyncPrinterList(0));
    EXPECT_EQ(FindPrinterRecord("Color 1"), nullptr);
    ASSERT_NE(FindPrinterRecord("Color One"), nullptr);
    EXPECT_NE(FindPortEntry("Color One", "LPT1:"), nullptr);
    DWORD showing = 0;
    EXPECT_TRUE(ReadPswValue(HKEY_LOCAL_MACHINE, "Color One", kPswShowing, &showing, 1));
    EXPECT_EQ(showing, 2u);
    EXPECT_FALSE(ReadPswValue(HKEY_LOCAL_MACHINE, "Color 1", kPswShowing, &showing, 1));
}

TEST_F(Printers, ClosePortClosesTheDeviceAndDropsLaterStatus) {
    AddSpoolerPrinter("Color 1", "LPT1:");
    ASSERT_TRUE(EnumFamilyPrinters());
    SplPortEntry* entry = OpenFakeDevice("Color 1", "LPT1:");
    StatusValues v;
    v.printerStatus = 701;
    auto record = BuildPrinterStatusRecord(v);
    OnExtMonitorStatus(entry, reinterpret_cast<const PrinterStatusRecord*>(record.data()));
    EXPECT_TRUE(SmEntryHasStatus(entry));
    ASSERT_TRUE(SplClosePort("lpt1:"));
    EXPECT_EQ(Log().closes, 1);
    EXPECT_FALSE(SmEntryHasStatus(entry));
    EXPECT_TRUE(SmEntryTest(entry, SPL_ENTRY_CLOSING));
    EXPECT_FALSE(
        OnExtMonitorStatus(entry, reinterpret_cast<const PrinterStatusRecord*>(record.data())));
    EXPECT_FALSE(SmEntryHasStatus(entry));
    // The entry stays for the next open; closing again closes nothing.
    EXPECT_EQ(FindPortEntry("Color 1", "LPT1:"), entry);
    ASSERT_TRUE(SplClosePort("LPT1:"));
    EXPECT_EQ(Log().closes, 1);
}

// A close slot that holds until the test lets it go.
HANDLE g_closeEntered = NULL;
HANDLE g_closeRelease = NULL;
BOOL WINAPI HeldClose(HANDLE) {
    SetEvent(g_closeEntered);
    WaitForSingleObject(g_closeRelease, INFINITE);
    ++Log().closes;
    return TRUE;
}

TEST_F(Printers, ClosePortWaitsForTheCloseAnotherThreadHasBegun) {
    // The removal of a printer closes its device while the language monitor closes the port:
    // the port may be closed under the device only once the device no longer uses it.
    AddSpoolerPrinter("Color 1", "LPT1:");
    ASSERT_TRUE(EnumFamilyPrinters());
    SplPortEntry* entry = OpenFakeDevice("Color 1", "LPT1:");
    entry->Table.pfnClose = HeldClose;
    g_closeEntered = CreateEventA(NULL, TRUE, FALSE, NULL);
    g_closeRelease = CreateEventA(NULL, TRUE, FALSE, NULL);
    std::thread removal([&] { SmCloseEntryDevice(entry, FALSE); });
    ASSERT_EQ(WaitForSingleObject(g_closeEntered, 5000), WAIT_OBJECT_0);
    std::atomic<bool> portClosed{false};
    std::thread languageMonitor([&] {
        SplClosePort("LPT1:");
        portClosed = true;
    });
    EXPECT_FALSE(winsim::testing::WaitFor([&] { return portClosed.load(); },
                                          std::chrono::milliseconds(200)));
    SetEvent(g_closeRelease);
    removal.join();
    languageMonitor.join();
    EXPECT_TRUE(portClosed);
    EXPECT_EQ(Log().closes, 1);
    CloseHandle(g_closeEntered);
    CloseHandle(g_closeRelease);
}

TEST_F(Printers, StatusCallbackKeepsValidRecordsOnly) {
    AddSpoolerPrinter("Color 1", "LPT1:");
    ASSERT_TRUE(EnumFamilyPrinters());
    SplPortEntry* entry = OpenFakeDevice("Color 1", "LPT1:");
    StatusValues v;
    v.printerStatus = 701;
    v.currentJob = {JOB_ITEM_PRINTING, 3, 0, 2, 1, "PC1", "u", "d"};
    auto record = BuildPrinterStatusRecord(v);
    auto* status = reinterpret_cast<const PrinterStatusRecord*>(record.data());
    // Kept whether or not it reaches a window: there is none for this printer.
    OnExtMonitorStatus(entry, status);
    SmStatusCopy* copy = SmAcquireEntryStatus(entry);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->cb, record.size());
    EXPECT_EQ(std::memcmp(copy->data, record.data(), record.size()), 0);
    EXPECT_EQ(copy->tick, entry->dwStatusTick);
    SmReleaseStatusCopy(copy);
    EXPECT_FALSE(SmEntryTest(entry, SPL_ENTRY_DELIVERING));

    // A record whose list runs past its size is dropped; the old copy stays.
    auto broken = record;
    DWORD distant = 0x10000;
    std::memcpy(broken.data() + offsetof(PrinterStatusRecord, Jobs.dwOffset), &distant, 4);
    DWORD one = 1;
    std::memcpy(broken.data() + offsetof(PrinterStatusRecord, Jobs.dwCount), &one, 4);
    EXPECT_FALSE(
        OnExtMonitorStatus(entry, reinterpret_cast<const PrinterStatusRecord*>(broken.data())));
    copy = SmAcquireEntryStatus(entry);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(std::memcmp(copy->data, record.data(), record.size()), 0);
    SmReleaseStatusCopy(copy);

    // A callback while the previous one still delivers is dropped.
    SmEntrySet(entry, SPL_ENTRY_DELIVERING);
    v.printerStatus = 303;
    auto next = BuildPrinterStatusRecord(v);
    EXPECT_FALSE(
        OnExtMonitorStatus(entry, reinterpret_cast<const PrinterStatusRecord*>(next.data())));
    SmEntryClear(entry, SPL_ENTRY_DELIVERING);
    copy = SmAcquireEntryStatus(entry);
    EXPECT_EQ(reinterpret_cast<PrinterStatusRecord*>(copy->data)->dwPrinterStatus, 701u);
    SmReleaseStatusCopy(copy);
    // An entry that is not in the list is not touched.
    SplPortEntry stranger = {};
    EXPECT_FALSE(OnExtMonitorStatus(&stranger, status));
}

TEST_F(Printers, ConcurrentCallbacksNeverLeaveAFreedCopy) {
    AddSpoolerPrinter("Color 1", "LPT1:");
    ASSERT_TRUE(EnumFamilyPrinters());
    SplPortEntry* entry = OpenFakeDevice("Color 1", "LPT1:");
    StatusValues v;
    auto record = BuildPrinterStatusRecord(v);
    auto* status = reinterpret_cast<const PrinterStatusRecord*>(record.data());
    std::atomic<bool> stop{false};
    std::thread reader([&] {
        while (!stop) {
            SmStatusCopy* copy = SmAcquireEntryStatus(entry);
            if (copy) {
                EXPECT_EQ(copy->cb, record.size());
            }
            SmReleaseStatusCopy(copy);
        }
    });
    std::vector<std::thread> callbacks;
    for (int t = 0; t < 4; ++t)
        callbacks.emplace_back([&] {
            for (int i = 0; i < 200; ++i) OnExtMonitorStatus(entry, status);
        });
    for (auto& t : callbacks) t.join();
    stop = true;
    reader.join();
    EXPECT_FALSE(SmEntryTest(entry, SPL_ENTRY_DELIVERING));
    EXPECT_TRUE(SmEntryHasStatus(entry));
}

TEST_F(Printers, RemovalWaitsForARunningCallbackAndKeepsItsLibrary) {
    AddSpoolerPrinter("Color 1", "LPT1:");
    ASSERT_TRUE(EnumFamilyPrinters());
    SplPortEntry* entry = OpenFakeDevice("Color 1", "LPT1:");
    // A callback that never ends: the removal gives up waiting, but frees neither the entry
    // nor the library under it.
    SmEntrySet(entry, SPL_ENTRY_DELIVERING);
    SmAddRefEntry(entry);
    HMODULE fakeLibrary = reinterpret_cast<HMODULE>(0x7777);
    entry->hLibrary = fakeLibrary;
    RemovePrinterAtTerminate(FindPrinterRecord("Color 1"));
    EXPECT_EQ(Log().closes, 1);
    EXPECT_EQ(FindPrinterRecord("Color 1"), nullptr);
    EXPECT_EQ(FindPortEntry("Color 1", "LPT1:"), nullptr);
    EXPECT_EQ(entry->hLibrary, fakeLibrary);
    EXPECT_EQ(entry->dwSignature, kSplPortEntrySignature);
    entry->hLibrary = NULL;
    SmEntryClear(entry, SPL_ENTRY_DELIVERING);
    SmReleaseEntry(entry);
}

TEST_F(Printers, ThreadsAreStoppedCooperatively) {
    HANDLE done = CreateEventA(NULL, TRUE, FALSE, NULL);
    HANDLE quick = CreateThread(
        NULL, 0, [](LPVOID) -> DWORD { return 0; }, NULL, 0, NULL);
    EXPECT_TRUE(StopThreadWait(&quick, 5000));
    EXPECT_EQ(quick, nullptr);
    HANDLE stuck = CreateThread(
        NULL, 0,
        [](LPVOID event) -> DWORD {
            WaitForSingleObject(static_cast<HANDLE>(event), INFINITE);
            return 0;
        },
        done, 0, NULL);
    EXPECT_FALSE(StopThreadWait(&stuck, 50));  // left running, not killed
    EXPECT_EQ(stuck, nullptr);
    SetEvent(done);
    HANDLE none = NULL;
    EXPECT_FALSE(StopThreadWait(&none, 10));
    EXPECT_FALSE(StopThreadWait(NULL, 10));
    CloseHandle(done);
}

}  // namespace
}  // namespace smtest
