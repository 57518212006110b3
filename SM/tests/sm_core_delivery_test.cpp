// DeliverToStatusWindow on the spooler side's internals: which deliveries start the status
// window program (a stand-in that records its command line), what "Startedby" and
// "IsQuitDuringPrinting" become, and that the spooler side's own status callback starts
// nothing.
#include "sm_core_fixture.h"

#include <filesystem>

#include "status_record_builder.h"

namespace smtest {
namespace {

namespace fs = std::filesystem;

class Delivery : public SpoolerSide {
  protected:
    void SetUp() override {
        SpoolerSide::SetUp();
        const char* bin = std::getenv("ZQR4W_BIN_DIR");
        ASSERT_NE(bin, nullptr);
        fs::copy_file(fs::path(bin) / "SWASTUB.EXE",
                      machine_->HostPath(machine_->SystemDirectory() + "\\ZQR4WSWA.EXE"));
        AddSpoolerPrinter("Color 1", "LPT1:");
        ASSERT_TRUE(EnumFamilyPrinters());
        g_sm.spoolerSide = 1;
    }
    // A status of this computer's job; 303 is an error (a cover is open), 904 ready.
    static std::vector<BYTE> JobOfThisComputer(DWORD printerStatus, DWORD jobStatus) {
        StatusValues v;
        v.printerStatus = printerStatus;
        v.currentJob = {jobStatus, 5, 0, 2, 1, "\\\\PC1", "user", "doc"};
        return BuildPrinterStatusRecord(v);
    }
    static std::vector<BYTE> ErrorOfThisComputer() {
        return JobOfThisComputer(303, JOB_ITEM_PRINTING);
    }
    static HWND Deliver(const std::vector<BYTE>& record) {
        return DeliverToStatusWindow(kPswCopyStatus, record.data(),
                                     static_cast<DWORD>(record.size()), "Color 1", "LPT1:", TRUE,
                                     0);
    }
    static DWORD Starts() { return StubValue("Starts"); }
    static DWORD StubValue(const char* name) {
        HKEY key;
        DWORD v = 0, cb = 4;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\ZQR4WTest\\SWASTUB", 0, KEY_READ, &key))
            return 0;
        RegQueryValueExA(key, name, NULL, NULL, reinterpret_cast<LPBYTE>(&v), &cb);
        RegCloseKey(key);
        return v;
    }
    static std::string StubCommandLine() {
        HKEY key;
        char text[512] = "";
        DWORD cb = sizeof text;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\ZQR4WTest\\SWASTUB", 0, KEY_READ, &key))
            return "";
        RegQueryValueExA(key, "CommandLine", NULL, NULL, reinterpret_cast<LPBYTE>(text), &cb);
        RegCloseKey(key);
        return text;
    }
    static DWORD Psw(const char* value) {
        DWORD v = 0xDEAD;
        ReadPswValue(HKEY_LOCAL_MACHINE, "Color 1", value, &v, 0xDEAD);
        return v;
    }
};

TEST_F(Delivery, AnErrorOfThisComputersJobStartsTheStatusWindowInLaunchMode2) {
    WritePswValue(HKEY_LOCAL_MACHINE, "Color 1", kPswShowing, 2);
    HWND window = Deliver(ErrorOfThisComputer());
    ASSERT_NE(window, nullptr);  // the started program's window came up
    EXPECT_EQ(Starts(), 1u);
    // It got WM_USER+4 with the remembered launch mode (0: no SmPsw_InvokePSW here), then the
    // status itself.
    EXPECT_EQ(StubValue("LaunchMessage"), 100u);
    EXPECT_EQ(StubValue("Copies"), 1u);
    EXPECT_EQ(FindPrinterRecord("Color 1")->hStatusWindow, window);
    // The next status goes to that window without a new start.
    EXPECT_EQ(Deliver(ErrorOfThisComputer()), window);
    EXPECT_EQ(StubValue("Copies"), 2u);
    EXPECT_EQ(Starts(), 1u);
    EXPECT_NE(StubCommandLine().find("ZQR4WSWA.EXE\" =DColor 1 =PLPT1: =L2"), std::string::npos)
        << StubCommandLine();
    EXPECT_EQ(StubValue("Show"), 7u);  // minimised without activation: mode 0, no "SetFocus"
    EXPECT_EQ(Psw(kPswStartedBy), 2u);
    EXPECT_NE(FindPswContextByKind("Color 1", 0), nullptr);
}

TEST_F(Delivery, SetFocusShowsTheStartedWindowNormally) {
    WritePswValue(HKEY_LOCAL_MACHINE, "Color 1", kPswSetFocus, 1);
    Deliver(ErrorOfThisComputer());
    ASSERT_TRUE(winsim::testing::WaitFor([] { return Starts() == 1; }));
    EXPECT_EQ(StubValue("Show"), 1u);
}

TEST_F(Delivery, ShowingZeroStartsNothing) {
    WritePswValue(HKEY_LOCAL_MACHINE, "Color 1", kPswShowing, 0);
    Deliver(ErrorOfThisComputer());
    EXPECT_EQ(Psw(kPswStartedBy), 1u);  // the default; no launch was recorded
    EXPECT_EQ(Starts(), 0u);
}

TEST_F(Delivery, AJobEndedAfterTheUserQuitStartsNothingButTheNextStatusCan) {
    // The end of a job mostly comes as "ready", which with "Showing" 2 is no reason to start
    // a window: it clears the user's quit all the same.
    const struct {
        DWORD showing, printerStatus;
    } cases[] = {{1, 904}, {2, 904}, {2, 303}, {0, 904}};
    for (auto c : cases) {
        WritePswValue(HKEY_LOCAL_MACHINE, "Color 1", kPswShowing, c.showing);
        WritePswValue(HKEY_LOCAL_MACHINE, "Color 1", kPswIsQuitDuringPrinting, 1);
        Deliver(JobOfThisComputer(c.printerStatus, JOB_ITEM_ENDED));
        EXPECT_EQ(Psw(kPswIsQuitDuringPrinting), 0u)
            << "Showing " << c.showing << ", status " << c.printerStatus;
    }
    EXPECT_EQ(Psw(kPswStartedBy), 1u);
    EXPECT_EQ(Starts(), 0u);
    WritePswValue(HKEY_LOCAL_MACHINE, "Color 1", kPswShowing, 2);
    Deliver(ErrorOfThisComputer());
    ASSERT_TRUE(winsim::testing::WaitFor([] { return Starts() == 1; }));
}

TEST_F(Delivery, ALaunchNobodyAskedForRecordsNoStartedby) {
    // Not a status-path start (notify 0) in a process that never remembered a printer.
    WritePswValue(HKEY_LOCAL_MACHINE, "Color 1", kPswStartedBy, 9);
    LaunchStatusWindow("Color 1", "LPT1:", FALSE, FALSE);
    EXPECT_EQ(Psw(kPswStartedBy), 9u);
    ASSERT_TRUE(winsim::testing::WaitFor([] { return Starts() == 1; }));
    EXPECT_NE(StubCommandLine().find("=L0"), std::string::npos);
}

TEST_F(Delivery, TheStatusCallbackNeverStartsAStatusWindow) {
    WritePswValue(HKEY_LOCAL_MACHINE, "Color 1", kPswShowing, 1);
    SplPortEntry* entry = OpenFakeDevice("Color 1", "LPT1:");
    auto record = ErrorOfThisComputer();
    OnExtMonitorStatus(entry, reinterpret_cast<const PrinterStatusRecord*>(record.data()));
    EXPECT_TRUE(SmEntryHasStatus(entry));
    EXPECT_EQ(Psw(kPswStartedBy), 1u);
    EXPECT_EQ(Starts(), 0u);
}

TEST_F(Delivery, AnUnknownPrinterOnTheSpoolerSideStartsNothing) {
    auto record = ErrorOfThisComputer();
    DeliverToStatusWindow(kPswCopyStatus, record.data(), static_cast<DWORD>(record.size()),
                          "Nobody", "LPT9:", TRUE, 0);
    EXPECT_EQ(Starts(), 0u);
    EXPECT_EQ(FindPswContextByKind("Nobody", 0), nullptr);
}

}  // namespace
}  // namespace smtest
