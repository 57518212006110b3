// Per-printer settings, their defaults, object names, share paths, per-request result values
// and the device-result table, on a scratch machine's registry.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "sm_logic.h"
#include "sm_test_machine.h"

namespace {

// Exercises the registry side of the settings code: a test calls one of its functions and then
// reads the result back through raw Win32 calls, so a wrong writer is not hidden by a matching
// reader. Each test sets up its own scratch machine before it touches the registry, and expects
// values it has not stored to be missing. Inside a test the values stay until overwritten, so the
// order of the steps matters in several of them. The paths take a key name that is already
// converted, such as "A,B" for the printer "A\B".
std::string PrinterPath(const char* keyName, const char* sub) {
    return std::string(kFamilyKey) + keyName + sub;
}

// Returns false when the key or the value is missing and leaves the outputs untouched, so tests
// use false as proof that a value was not created.
bool ReadRaw(const std::string& path, const char* value, std::vector<BYTE>* out,
             DWORD* type = nullptr) {
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return false;
    // A value larger than this makes the query fail with ERROR_MORE_DATA and would look missing
    // here.
    BYTE data[40000];
    DWORD cb = sizeof data, t = 0;
    LONG rc = RegQueryValueExA(key, value, NULL, &t, data, &cb);
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS) return false;
    out->assign(data, data + cb);
    if (type) *type = t;
    return true;
}

DWORD ReadDword(const std::string& path, const char* value) {
    std::vector<BYTE> b;
    // This marker comes back when the value is missing or not 4 bytes long, so an expected 0
    // cannot pass by accident. The type is not checked: 4 bytes of REG_BINARY read as a number
    // too.
    DWORD v = 0xDEADBEEF;
    if (ReadRaw(path, value, &b) && b.size() == 4) std::memcpy(&v, b.data(), 4);
    return v;
}

void SetRaw(const std::string& path, const char* value, DWORD type, const void* data, DWORD cb) {
    HKEY key;
    // A failed ASSERT leaves only this helper, not the test that called it. RegCreateKeyExA opens
    // an existing key or creates the whole path, so callers need no setup.
    ASSERT_EQ(
        RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, NULL, 0, KEY_WRITE, NULL, &key, NULL),
        ERROR_SUCCESS);
    RegSetValueExA(key, value, 0, type, static_cast<const BYTE*>(data), cb);
    RegCloseKey(key);
}

void SetDword(const std::string& path, const char* value, DWORD data) {
    SetRaw(path, value, REG_DWORD, &data, 4);
}

TEST(Settings, PrinterKeyNameKeepsDoubleByteTrailBytes) {
    SmTestMachine machine;
    // A backslash would split the name into subkeys, so it becomes a comma. In the last case 0x5C
    // is first the trail byte of a double-byte character and is kept; the 0x5C after it is a real
    // backslash and is replaced.
    const struct {
        const char* printer;
        const char* key;
    } cases[] = {{"Color 1", "Color 1"}, {"\\\\SRV\\P", ",,SRV,P"}, {"\x95\x5C\\x", "\x95\x5C,x"}};
    for (auto c : cases) {
        char out[64];
        ASSERT_TRUE(PrinterKeyName(c.printer, out, sizeof out));
        EXPECT_STREQ(out, c.key);
    }
    // "abc" needs 4 bytes with its terminator, one more than there is.
    char tiny[3];
    EXPECT_FALSE(PrinterKeyName("abc", tiny, sizeof tiny));
}

TEST(Settings, PswValuesLiveUnderTheKeyNameAndReadWithTheirDefault) {
    SmTestMachine machine;
    EXPECT_TRUE(WritePswValue(HKEY_LOCAL_MACHINE, "A\\B", kPswShowing, 2));
    EXPECT_EQ(ReadDword(PrinterPath("A,B", "\\PSW"), "Showing"), 2u);
    // The odd start value shows whether the call wrote to v at all.
    DWORD v = 77;
    EXPECT_TRUE(ReadPswValue(HKEY_LOCAL_MACHINE, "A\\B", kPswShowing, &v, 1));
    EXPECT_EQ(v, 2u);
    // A missing value returns FALSE but still hands out the default, here 0.
    EXPECT_FALSE(ReadPswValue(HKEY_LOCAL_MACHINE, "A\\B", kPswSetFocus, &v, 0));
    EXPECT_EQ(v, 0u);
    v = 77;
    // An empty printer name also returns FALSE, but v keeps its 77: the default 1 is not filled
    // in, so a caller has to initialise the variable itself.
    EXPECT_FALSE(ReadPswValue(HKEY_LOCAL_MACHINE, "", kPswShowing, &v, 1));
    EXPECT_EQ(v, 77u);
    EXPECT_EQ(ReadShowingValue("nobody"), 1u);
}

TEST(Settings, DefaultsAreCreatedOnceAndKeepWhatIsThere) {
    SmTestMachine machine;
    std::string psw = PrinterPath("P", "\\PSW");
    // Differs from the value 1 that a reader gets by default, so a 0 afterwards proves that the
    // existing setting was kept.
    SetDword(psw, "Showing", 0);
    // Unlike Showing, these buffers are reset even when present: 16 and 200 bytes both become 128
    // zero bytes, and the 4 bytes of dwSize become a single zero. The nonzero content makes a
    // leftover visible.
    BYTE sixteen[16] = {1};
    SetRaw(PrinterPath("P", "\\Driver\\DevReq"), "InBuffer", REG_BINARY, sixteen, 16);
    std::vector<BYTE> big(200, 5);
    SetRaw(PrinterPath("P", "\\Driver\\FlashData"), "ReturnValue", REG_BINARY, big.data(), 200);
    SetRaw(PrinterPath("P", "\\Driver\\FlashData"), "dwSize", REG_BINARY, sixteen, 4);

    char name[] = "P";
    SplPrinterRecord record = {};
    record.pPrinterName = name;
    CreatePrinterRegistryDefaults(&record);

    const struct {
        const char* value;
        DWORD expected;
    } psws[] = {{"Showing", 0},     {"SoundMessage", 0}, {"StatusSense", 2},
                {"AlwaysOnTop", 0}, {"Startedby", 1},    {"IsQuitDuringPrinting", 0},
                {"TimeNotify", 0}};
    for (auto p : psws) EXPECT_EQ(ReadDword(psw, p.value), p.expected) << p.value;
    std::vector<BYTE> b;
    // SetFocus gets no value here, so its reader falls back to the caller's default.
    EXPECT_FALSE(ReadRaw(psw, "SetFocus", &b));

    ASSERT_TRUE(ReadRaw(PrinterPath("P", "\\Driver\\DevReq"), "InBuffer", &b));
    EXPECT_EQ(b, std::vector<BYTE>(128, 0));
    ASSERT_TRUE(ReadRaw(PrinterPath("P", "\\Driver\\FlashData"), "ReturnValue", &b));
    EXPECT_EQ(b, std::vector<BYTE>(128, 0));
    ASSERT_TRUE(ReadRaw(PrinterPath("P", "\\Driver\\FlashData"), "dwSize", &b));
    EXPECT_EQ(b, std::vector<BYTE>(1, 0));
    for (int i = 0; i < 5; ++i) {
        std::string bin = PrinterPath("P", ("\\Driver\\BinInfo\\" + std::to_string(i)).c_str());
        EXPECT_EQ(ReadDword(bin, "dwPaperLevel"), 0u) << i;
    }
    ASSERT_TRUE(ReadRaw(PrinterPath("P", "\\Driver\\BinInfo\\"), "Acquired", &b));
    EXPECT_EQ(b.size(), 1u);
    // Only Acquired is prepared for the bins; Written first appears when a write request is
    // stored.
    EXPECT_FALSE(ReadRaw(PrinterPath("P", "\\Driver\\BinInfo\\"), "Written", &b));
    EXPECT_FALSE(ReadRaw(PrinterPath("P", "\\Driver\\Counter"), "dwMonoCounter", &b));
    ASSERT_TRUE(ReadRaw(PrinterPath("P", "\\Driver\\Calibration"), "CalibrationData", &b));
    EXPECT_EQ(b.size(), 60u);
}

TEST(Settings, OptionValuesAndPushMode) {
    SmTestMachine machine;
    std::string option = PrinterPath("P", "\\OPTION");
    char name[] = "P";
    SplPrinterRecord record = {};
    record.pPrinterName = name;
    // Push mode needs a stored PollingMode of 0: a missing value and the value 5 both leave
    // dwPushMode at 0, and a stored 0 sets it to 1.
    ReadPushMode(&record);
    EXPECT_EQ(record.dwPushMode, 0u);
    SetDword(option, "PollingMode", 5);
    ReadPushMode(&record);
    EXPECT_EQ(record.dwPushMode, 0u);
    SetDword(option, "PollingMode", 0);
    ReadPushMode(&record);
    EXPECT_EQ(record.dwPushMode, 1u);

    // Any nonzero value would do to show the normalising: the 7 is read back as 1, while the
    // interval keeps its number. The options not stored here take their defaults.
    SetDword(option, "TCPIP", 7);
    SetDword(option, "PollingInterval1", 1234);
    PswPrinterContext context = {};
    context.pPrinterName = name;
    ReadPrinterOptions(&context);
    EXPECT_EQ(context.dwPollingMode, 0u);
    EXPECT_EQ(context.dwTcpip, 1u);
    EXPECT_EQ(context.dwPollingInterval1, 1234u);
    EXPECT_EQ(context.dwPollingInterval2, 30000u);
    EXPECT_EQ(context.dwMessageInterval, 30000u);
    EXPECT_EQ(context.dwOpeningRetry, 2u);
    EXPECT_EQ(context.dwRunningRetry, 10u);
    EXPECT_EQ(context.dwRetryInterval, 500u);
    // Nothing was stored for this setting, so 1 is the reader's own fallback, not the 2 that
    // CreatePrinterRegistryDefaults writes.
    EXPECT_EQ(ReadStatusSense(&context), 1u);
}

TEST(Settings, GlobalObjectNamesFollowTheEdition) {
    const struct {
        winsim::Edition edition;
        const char* expected;
        BOOL fitsEight;  // "ZQR4W" in an 8-byte buffer
    } cases[] = {{winsim::Edition::Win98, "ZQR4W DeviceRequest Mapped File", TRUE},
                 {winsim::Edition::NT4, "ZQR4W DeviceRequest Mapped File", TRUE},
                 {winsim::Edition::XP, "Global\\ZQR4W DeviceRequest Mapped File", FALSE}};
    for (auto c : cases) {
        SmTestMachine machine(c.edition);
        char out[260];
        ASSERT_TRUE(MakeGlobalObjectName(out, "ZQR4W DeviceRequest Mapped File", sizeof out));
        EXPECT_STREQ(out, c.expected);
        char small[8];
        EXPECT_EQ(MakeGlobalObjectName(small, "ZQR4W", sizeof small), c.fitsEight);
    }
}

TEST(Settings, SharePathIsAlwaysTerminated) {
    SmTestMachine machine;
    std::string share = std::string(kLanManSharesKey) + "\\S1";
    SetRaw(share, "Path", REG_SZ, "Color 1", 8);
    char out[kSharePathSize];
    ASSERT_TRUE(GetSharePath("S1", out));
    EXPECT_STREQ(out, "Color 1");
    // Registry data need not end in a zero byte. This value fills the whole buffer with 'x', so
    // the last byte has to be given up for the terminator and the string is one shorter than
    // kSharePathSize.
    std::vector<char> full(kSharePathSize, 'x');
    SetRaw(share, "Path", REG_BINARY, full.data(), kSharePathSize);
    ASSERT_TRUE(GetSharePath("S1", out));
    EXPECT_EQ(std::strlen(out), kSharePathSize - 1);
    EXPECT_FALSE(GetSharePath("none", out));
}

TEST(Settings, RequestResultsNeverOverwriteTheWindowHandle) {
    SmTestMachine machine;
    EXPECT_TRUE(WriteRequestResult("SHARE1", 2));
    EXPECT_EQ(ReadDword(kFamilyMonitorKey, "SHARE1"), 2u);
    // Results are stored under the share's name in the same key that holds the window handle, so a
    // share of that name is refused. Registry value names ignore case, and the comparison has to
    // do so too.
    EXPECT_FALSE(WriteRequestResult("LP Window handle", 1));
    EXPECT_FALSE(WriteRequestResult("lp window HANDLE", 1));
    std::vector<BYTE> b;
    EXPECT_FALSE(ReadRaw(kFamilyMonitorKey, "LP Window handle", &b));
}

// Whatever a result value held before, it holds the result as a REG_DWORD afterwards.
TEST(Settings, ARequestResultIsADwordOfTheResult) {
    SmTestMachine machine;
    const DWORD zero = 0, two = 2;
    struct Case {
        const char* what;
        DWORD type;  // REG_NONE: no value before
        const void* before;
        DWORD beforeSize;
        DWORD result;
    } cases[] = {
        {"no value", REG_NONE, nullptr, 0, 0},
        {"the same result", REG_DWORD, &zero, 4, 0},
        {"another result", REG_DWORD, &two, 4, 0},
        {"the result's bytes as binary", REG_BINARY, &zero, 4, 0},
        {"a shorter value", REG_BINARY, &zero, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.type != REG_NONE) SetRaw(kFamilyMonitorKey, "SHARE2", c.type, c.before, c.beforeSize);
        EXPECT_TRUE(WriteRequestResult("SHARE2", c.result));
        std::vector<BYTE> b;
        DWORD type = 0;
        ASSERT_TRUE(ReadRaw(kFamilyMonitorKey, "SHARE2", &b, &type));
        // Needed beside the number check, because ReadDword accepts binary data: the row with the
        // same four bytes as REG_BINARY would pass without this line.
        EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
        EXPECT_EQ(ReadDword(kFamilyMonitorKey, "SHARE2"), c.result);
    }
}

// Put takes a byte offset, not an index, and does not check it: at + 4 must stay within
// kDeviceRequestIoMax.
struct DeviceOutput {
    std::vector<BYTE> bytes = std::vector<BYTE>(kDeviceRequestIoMax, 0);
    void Put(size_t at, DWORD v) { std::memcpy(bytes.data() + at, &v, 4); }
};

TEST(DeviceResults, ReadRequestsStoreTheirValuesAndAcquired) {
    SmTestMachine machine;
    DeviceOutput out;
    // Request 2 returns the cassette count at byte 4, the duplex flag at 8 and the firmware
    // version at 12.
    out.Put(4, 2);
    out.Put(8, 1);
    out.Put(12, 0x00010002);
    StoreDeviceRequestResults("P", 2, FALSE, TRUE, nullptr, 0, out.bytes.data(), 32);
    std::string config = PrinterPath("P", "\\Driver\\Config");
    EXPECT_EQ(ReadDword(config, "dwNumCassette"), 2u);
    EXPECT_EQ(ReadDword(config, "dwDuplex"), 1u);
    EXPECT_EQ(ReadDword(config, "dwFirmVersion"), 0x00010002u);
    std::vector<BYTE> b;
    ASSERT_TRUE(ReadRaw(config, "Acquired", &b));
    EXPECT_EQ(b, std::vector<BYTE>{1});

    DeviceOutput bins;
    // Each of the five bins takes 32 bytes with its paper level at offset 24, so bin 4's level
    // lies at byte 152 of the 160 passed.
    for (DWORD i = 0; i < 5; ++i) bins.Put(i * 32 + 24, 10 + i);
    StoreDeviceRequestResults("P", 3, FALSE, TRUE, nullptr, 0, bins.bytes.data(), 160);
    for (DWORD i = 0; i < 5; ++i)
        EXPECT_EQ(ReadDword(PrinterPath("P", ("\\Driver\\BinInfo\\" + std::to_string(i)).c_str()),
                            "dwPaperLevel"),
                  10 + i);
    ASSERT_TRUE(ReadRaw(PrinterPath("P", "\\Driver\\BinInfo\\"), "Acquired", &b));
    EXPECT_EQ(b, std::vector<BYTE>{1});
}

TEST(DeviceResults, CountersAreNamedByTheInput) {
    SmTestMachine machine;
    // The first DWORD of the input picks the value name. Counters 1, 3 and 4 share dwIOCounter,
    // and adding the counter to 1000 makes each result differ, so a skipped overwrite would show.
    const struct {
        DWORD counter;
        const char* name;
    } cases[] = {{0, "dwMonoCounter"}, {1, "dwIOCounter"},      {2, "dwColorCounter"},
                 {3, "dwIOCounter"},   {4, "dwIOCounter"},      {5, "dwBlackCounter"},
                 {6, "dwCyanCounter"}, {7, "dwMagentaCounter"}, {8, "dwYellowCounter"}};
    for (auto c : cases) {
        DeviceOutput out;
        out.Put(0, 1000 + c.counter);
        StoreDeviceRequestResults("P", 9, TRUE, TRUE, reinterpret_cast<const BYTE*>(&c.counter), 4,
                                  out.bytes.data(), 4);
        EXPECT_EQ(ReadDword(PrinterPath("P", "\\Driver\\Counter"), c.name), 1000 + c.counter);
    }
}

TEST(DeviceResults, WriteRequestsRaiseWrittenAndOnlyThemReportFailure) {
    SmTestMachine machine;
    std::vector<BYTE> b;
    std::string bin = PrinterPath("P", "\\Driver\\BinInfo\\");
    StoreDeviceRequestResults("P", 5, TRUE, TRUE, nullptr, 0, nullptr, 0);
    ASSERT_TRUE(ReadRaw(bin, "Written", &b));
    EXPECT_EQ(b, std::vector<BYTE>{1});
    EXPECT_FALSE(ReadRaw(bin, "Acquired", &b));  // a remote request never touches it
    // A local request that fails marks both values with 0xFF, replacing the 1 that the earlier
    // success left in Written.
    StoreDeviceRequestResults("P", 5, FALSE, FALSE, nullptr, 0, nullptr, 0);
    ASSERT_TRUE(ReadRaw(bin, "Written", &b));
    EXPECT_EQ(b, std::vector<BYTE>{0xFF});
    ASSERT_TRUE(ReadRaw(bin, "Acquired", &b));
    EXPECT_EQ(b, std::vector<BYTE>{0xFF});

    // For request 12 the input selects the key: 12 goes to Service Settings and 3 to FlashData.
    DWORD service = 12, flash = 3;
    StoreDeviceRequestResults("P", 12, FALSE, TRUE, reinterpret_cast<BYTE*>(&service), 4, nullptr,
                              0);
    ASSERT_TRUE(ReadRaw(PrinterPath("P", "\\Driver\\Service Settings"), "Written", &b));
    EXPECT_EQ(b, std::vector<BYTE>{1});
    StoreDeviceRequestResults("P", 12, TRUE, FALSE, reinterpret_cast<BYTE*>(&flash), 4, nullptr, 0);
    ASSERT_TRUE(ReadRaw(PrinterPath("P", "\\Driver\\FlashData"), "Written", &b));
    EXPECT_EQ(b, std::vector<BYTE>{0xFF});

    // A failed read writes nothing: the requester's 0 stays.
    StoreDeviceRequestResults("P", 3, FALSE, FALSE, nullptr, 0, nullptr, 0);
    EXPECT_FALSE(ReadRaw(bin, "dwPaperLevel", &b));
}

TEST(DeviceResults, SettingsByIdAndOtherCodes) {
    SmTestMachine machine;
    DeviceOutput out;
    // Distinct bytes from 1 to 40 let the comparison below show where the copy starts and ends.
    for (int i = 0; i < 40; ++i) out.bytes[i] = static_cast<BYTE>(i + 1);
    DWORD service = 12, id = 10;
    StoreDeviceRequestResults("P", 11, FALSE, TRUE, reinterpret_cast<BYTE*>(&service), 12,
                              out.bytes.data(), 128);
    std::vector<BYTE> b;
    ASSERT_TRUE(ReadRaw(PrinterPath("P", "\\Driver\\Service Settings"), "Setting Value", &b));
    // Of the 128 bytes returned for setting 12, just the first 18 are stored.
    EXPECT_EQ(b, std::vector<BYTE>(out.bytes.begin(), out.bytes.begin() + 18));

    // Setting 10 goes to FlashData instead, at its full returned length of 30, together with its
    // id and size.
    StoreDeviceRequestResults("P", 11, FALSE, TRUE, reinterpret_cast<BYTE*>(&id), 12,
                              out.bytes.data(), 30);
    std::string flash = PrinterPath("P", "\\Driver\\FlashData");
    ASSERT_TRUE(ReadRaw(flash, "ReturnValue", &b));
    EXPECT_EQ(b.size(), 30u);
    EXPECT_EQ(ReadDword(flash, "dwID"), 10u);
    EXPECT_EQ(ReadDword(flash, "dwSize"), 30u);

    BYTE input[3] = {9, 8, 7};
    // A code without a key of its own lands in DevReq, with the outcome, the code, the returned
    // length and a copy of the 3 input bytes.
    StoreDeviceRequestResults("P", 40, FALSE, TRUE, input, 3, out.bytes.data(), 80);
    std::string devreq = PrinterPath("P", "\\Driver\\DevReq");
    EXPECT_EQ(ReadDword(devreq, "ReturnValue"), 1u);
    EXPECT_EQ(ReadDword(devreq, "ControlId"), 40u);
    EXPECT_EQ(ReadDword(devreq, "cbReturned"), 80u);
    ASSERT_TRUE(ReadRaw(devreq, "InBuffer", &b));
    EXPECT_EQ(b, std::vector<BYTE>(input, input + 3));
    // A length beyond the data area is cut to it.
    StoreDeviceRequestResults("P", 40, FALSE, TRUE, input, 3, out.bytes.data(), 0x10000);
    // out holds exactly kDeviceRequestIoMax bytes, so a copy of 0x10000 would run past its end if
    // the length were larger.
    EXPECT_EQ(ReadDword(devreq, "cbReturned"), kDeviceRequestIoMax);
}

}  // namespace

namespace {

TEST(Settings, TcpipOptionRemembersTheChosenBinding) {
    SmTestMachine machine;
    char name[] = "P";
    // The bindings are told apart by address alone; the contents of the three variables play no
    // part.
    int tcp = 0, nb = 0, pipe = 0;
    PswPrinterContext c = {};
    c.pPrinterName = name;
    c.hTcpipBinding = &tcp;
    c.hNetbiosBinding = &nb;
    c.hPipeBinding = &pipe;
    // No binding has been chosen yet, so there is nothing to remember and the call returns FALSE.
    EXPECT_FALSE(WriteTcpipOption(&c));
    c.hChosenBinding = &nb;
    EXPECT_TRUE(WriteTcpipOption(&c));
    EXPECT_EQ(ReadDword(PrinterPath("P", "\\OPTION"), "TCPIP"), 0u);
    c.hChosenBinding = &tcp;
    EXPECT_TRUE(WriteTcpipOption(&c));
    EXPECT_EQ(ReadDword(PrinterPath("P", "\\OPTION"), "TCPIP"), 1u);
    c.hChosenBinding = &pipe;
    // A pipe binding has no setting of its own: the call returns FALSE and the 1 from the TCP
    // choice stays.
    EXPECT_FALSE(WriteTcpipOption(&c));
    EXPECT_EQ(ReadDword(PrinterPath("P", "\\OPTION"), "TCPIP"), 1u);
}

TEST(Settings, HiddenWindowHandleIsFourBinaryBytes) {
    SmTestMachine machine;
    EXPECT_EQ(ReadHiddenWindowHandle(), nullptr);
    // The handle is kept as 4 bytes and widened to an HWND on reading; without the value the
    // reader returns null.
    DWORD handle = 0x10044;
    SetRaw(kFamilyMonitorKey, "LP Window handle", REG_BINARY, &handle, 4);
    EXPECT_EQ(ReadHiddenWindowHandle(), reinterpret_cast<HWND>(0x10044));
}

}  // namespace
