// The client side against the real hidden window in the test process: opens and closes of
// printer contexts, device requests with their results in the registry and in shared memory
// (answered by the recording stand-in of the extension monitor), and the start of a status
// window that already exists.
#include "sm_core_fixture.h"

#include "device_request_result.h"
#include "sm_test_status_window.h"

extern "C" {
// Calls the library's client functions in the same process as the spooler side that answers them.
// SetUp lists two printers and runs the hidden window on its own thread; an open then sends its
// watch request there, which creates the port entry that OpenFakeDevice attaches the recording
// device to. Job and device requests take the same way to that device, whose answers and counters
// are reached through Log(). Tests set the answer before the call and reset the request counter
// before they check it. Contexts stay in a process-wide list until closed, so tests close what
// they open.
BOOL WINAPI SmPsw_OpenPrinter(HWND, LPSTR, LPSTR, PswPrinterContext**);
BOOL WINAPI SmPsw_OpenPrinter2(LPSTR, LPSTR, PswPrinterContext**);
BOOL WINAPI SmPsw_ClosePrinter(PswPrinterContext*);
BOOL WINAPI SmPsw_ClosePrinter2(PswPrinterContext*);
BOOL WINAPI SmPsw_JobRequest(PswPrinterContext*, DWORD, DWORD);
BOOL WINAPI SmPsw_DeviceRequest(PswPrinterContext*, DWORD, LPVOID, DWORD, LPVOID, LPDWORD);
BOOL WINAPI SmPsw_DeviceRequest2(PswPrinterContext*, DWORD, LPVOID, DWORD, LPVOID, LPDWORD);
BOOL WINAPI SmPsw_InvokePSW(DWORD, LPSTR, LPSTR, DWORD);
BOOL WINAPI SmPsw_ChangePrinterName(PswPrinterContext*, LPSTR);
BOOL WINAPI SmPsw_StopPolling(PswPrinterContext*);
}

namespace smtest {
namespace {

char kColor1[] = "Color 1";
char kLpt1[] = "LPT1:";

class Client : public SpoolerSide {
  protected:
    void SetUp() override {
        SpoolerSide::SetUp();
        AddSpoolerPrinter("Color 1", "LPT1:");
        AddSpoolerPrinter("Color 2", "LPT2:;LPT3:");
        ASSERT_TRUE(EnumFamilyPrinters());
        // The event must exist before the thread that signals it starts. Waiting for it ensures
        // that the window's handle can be read before a test makes its first client call.
        g_sm.hWindowReady = CreateEventA(NULL, TRUE, FALSE, NULL);
        g_sm.hWindowThread = CreateThread(NULL, 0, SmWindowThread, NULL, 0, NULL);
        ASSERT_EQ(WaitForSingleObject(g_sm.hWindowReady, 10000), WAIT_OBJECT_0);
        ASSERT_NE(ReadHiddenWindowHandle(), nullptr);
    }
    void TearDown() override {
        // Closing the window lets its thread end, so this comes before the wait, and the event is
        // closed only after the thread had its time to stop. In the test that stops the window
        // itself, the first two steps run a second time.
        SmCloseHiddenWindow();
        StopThreadWait(&g_sm.hWindowThread, 5000);
        if (g_sm.hWindowReady) CloseHandle(g_sm.hWindowReady);
        g_sm.hWindowReady = NULL;
        SpoolerSide::TearDown();
    }
    // A failed open is reported here but still returns null, so callers check the pointer before
    // they use its fields.
    PswPrinterContext* Open() {
        PswPrinterContext* c = nullptr;
        EXPECT_TRUE(SmPsw_OpenPrinter(NULL, kColor1, kLpt1, &c));
        // The watch request made the spooler side keep a port entry for the printer.
        EXPECT_NE(OpenFakeDevice("Color 1", "LPT1:"), nullptr);
        return c;
    }
};

TEST_F(Client, OpenTwiceFailsAndOpen2SharesTheContext) {
    PswPrinterContext* c = Open();
    ASSERT_NE(c, nullptr);
    PswPrinterContext* again = nullptr;
    EXPECT_FALSE(SmPsw_OpenPrinter(NULL, kColor1, kLpt1, &again));
    EXPECT_EQ(again, nullptr);

    PswPrinterContext* shared1 = nullptr;
    PswPrinterContext* shared2 = nullptr;
    ASSERT_TRUE(SmPsw_OpenPrinter2(kColor1, NULL, &shared1));
    ASSERT_TRUE(SmPsw_OpenPrinter2(kColor1, kLpt1, &shared2));
    EXPECT_EQ(shared1, c);
    EXPECT_EQ(shared2, c);
    // One reference from the first open and one from each of the two shared opens, with or without
    // a port.
    EXPECT_EQ(c->dwRefCount, 3u);

    // The status delivery's own context of the printer does not replace an open one.
    PswPrinterContext* made = CreatePswContext("Color 1", "LPT1:", 0);
    EXPECT_TRUE(IsPswContextListed(c));
    EXPECT_TRUE(DeletePswContext(made));

    // The two shared closes give back two of the three references, so the context stays listed
    // until the close that matches the first open.
    EXPECT_TRUE(SmPsw_ClosePrinter2(shared1));
    EXPECT_TRUE(SmPsw_ClosePrinter2(shared2));
    EXPECT_TRUE(IsPswContextListed(c));
    EXPECT_TRUE(SmPsw_ClosePrinter(c));
    EXPECT_FALSE(IsPswContextListed(c));
    EXPECT_EQ(FindPswContextByKind("Color 1", 0), nullptr);
}

TEST_F(Client, AContextNotInTheListIsNotTouched) {
    // The context looks open and holds one reference, so only its absence from the list can make
    // the closes fail. It lives on the stack and must not be freed; the unchanged count shows that
    // it was left alone.
    PswPrinterContext stray = {};
    stray.dwRefCount = 1;
    stray.bOpen = 1;
    EXPECT_FALSE(SmPsw_ClosePrinter(&stray));
    EXPECT_FALSE(SmPsw_ClosePrinter2(&stray));
    EXPECT_EQ(stray.dwRefCount, 1u);
    EXPECT_FALSE(SmPsw_ClosePrinter(nullptr));
}

// A thread of the context that sends a message to the closing thread's window before it
// ends: the close handles it while it waits, and frees the context only once the thread ended.
DWORD WINAPI SendsToTheCloser(LPVOID window) {
    // SendMessageA returns only once the window's own thread has handled the message. If the
    // closer waited without handling sent messages, both threads would wait for each other.
    SendMessageA(static_cast<HWND>(window), WM_USER + 50, 0, 0);
    return 0;
}
// The mark is kept in the window's user data, where the test reads it after the close.
LRESULT CALLBACK CountingProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    if (m == WM_USER + 50) SetWindowLongPtrA(w, GWLP_USERDATA, 1);
    return DefWindowProcA(w, m, wp, lp);
}

TEST_F(Client, ACloseHandlesMessagesSentToItWhileItWaitsForTheContextsThreads) {
    WNDCLASSA wc = {};
    wc.lpfnWndProc = CountingProc;
    wc.lpszClassName = "CloserWindow";
    ASSERT_TRUE(RegisterClassA(&wc));
    // The window belongs to the test's thread, which is also the one that calls the close, so the
    // message can only be handled inside that call.
    HWND window = CreateWindowExA(0, "CloserWindow", "", 0, 0, 0, 10, 10, NULL, NULL, NULL, NULL);
    ASSERT_NE(window, nullptr);
    PswPrinterContext* c = Open();
    ASSERT_NE(c, nullptr);
    // As a network printer's open leaves it: remote, with its mailslot reader running.
    c->bRemote = 1;
    // The context takes over this handle as its reader thread; the test itself neither waits for
    // it nor closes it.
    c->hReaderThread = CreateThread(NULL, 0, SendsToTheCloser, window, 0, NULL);
    EXPECT_TRUE(SmPsw_ClosePrinter(c));
    EXPECT_EQ(GetWindowLongPtrA(window, GWLP_USERDATA), 1);
    EXPECT_EQ(FindPswContextByKind("Color 1", 0), nullptr);
    // The window goes first, since a class cannot be unregistered while a window of it exists.
    DestroyWindow(window);
    UnregisterClassA("CloserWindow", NULL);
}

TEST_F(Client, APortOfTwoBackslashesServerAndShareNamesAPrintServer) {
    struct Case {
        const char* port;
        bool remote;
        const char* server;
        const char* share;
    };
    // The server ends at the first backslash after the leading pair and all the rest is the share,
    // so the second case gives "SRV1" and "COLOR\MORE". Both parts must be there: "\\SRV1\" has an
    // empty share and counts as local.
    const Case cases[] = {
        {"\\\\SRV1\\COLOR", true, "SRV1", "COLOR"},
        {"\\\\SRV1\\COLOR\\MORE", true, "SRV1", "COLOR\\MORE"},
        {"\\\\SRV1", false, nullptr, nullptr},
        {"\\\\SRV1\\", false, nullptr, nullptr},
        {"\\\\", false, nullptr, nullptr},
        {"LPT1:", false, nullptr, nullptr},
        {nullptr, false, nullptr, nullptr},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.port ? k.port : "(none)");
        // The caller owns both strings and gives them back with SmFree. They start as null so that
        // the frees below never get an unset pointer.
        LPSTR server = nullptr, share = nullptr;
        // "Color 1" is a local printer of this spooler; only the port can name a server.
        EXPECT_EQ(GetRemotePrinterServer("Color 1", k.port, &server, &share) != FALSE, k.remote);
        if (k.remote) {
            EXPECT_STREQ(server, k.server);
            EXPECT_STREQ(share, k.share);
        }
        SmFree(server);
        SmFree(share);
    }
}

TEST_F(Client, WithoutAPortTheFirstSpoolerPortIsTaken) {
    PswPrinterContext* c = nullptr;
    char color2[] = "Color 2";
    ASSERT_TRUE(SmPsw_OpenPrinter2(color2, NULL, &c));
    ASSERT_NE(c->pPortName, nullptr);
    // The spooler lists "LPT2:;LPT3:" for this printer; the part before the first semicolon is
    // used.
    EXPECT_STREQ(c->pPortName, "LPT2:");
    EXPECT_TRUE(SmPsw_StopPolling(c));  // a local printer: nothing to do
    char renamed[] = "Color 1 (2)";
    EXPECT_TRUE(SmPsw_ChangePrinterName(c, renamed));
    EXPECT_STREQ(c->pPrinterName, "Color 1 (2)");
    // A rename changes only the current name; the copy keeps the name the context was opened with.
    EXPECT_STREQ(c->pPrinterCopy, "Color 2");
    EXPECT_TRUE(SmPsw_ClosePrinter2(c));
}

TEST_F(Client, WithoutTheHiddenWindowALocalOpenFails) {
    SmCloseHiddenWindow();
    StopThreadWait(&g_sm.hWindowThread, 5000);
    HKEY key;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, kFamilyMonitorKey, 0, KEY_SET_VALUE, &key),
              ERROR_SUCCESS);
    // The stored handle is deleted along with the window, so the open finds neither a window nor
    // an old handle to try.
    RegDeleteValueA(key, kHiddenWindowValue);
    RegCloseKey(key);
    PswPrinterContext* c = nullptr;
    EXPECT_FALSE(SmPsw_OpenPrinter(NULL, kColor1, kLpt1, &c));
    // A failed open must not leave its context in the list, where a later lookup would find it.
    EXPECT_EQ(FindPswContextByKind("Color 1", 0), nullptr);
}

TEST_F(Client, JobRequestsReachTheDevice) {
    PswPrinterContext* c = Open();
    ASSERT_TRUE(SmPsw_JobRequest(c, 0x801, 7));
    ASSERT_EQ(Log().controls.size(), 1u);
    EXPECT_EQ(Log().controls[0], (std::pair<DWORD, DWORD>{0x801, 7}));
    EXPECT_FALSE(SmPsw_JobRequest(nullptr, 0x801, 7));
    SmPsw_ClosePrinter(c);
}

TEST_F(Client, DeviceRequest2ArgumentsAndErrors) {
    PswPrinterContext* c = Open();
    ASSERT_NE(c, nullptr);
    // One byte above the limit, so that even the refused input size of 32769 is backed by real
    // memory. The output buffer has the full 32768 bytes because the row with capacity 40000 is
    // cut down to that.
    std::vector<BYTE> big(kDeviceRequestIoMax + 1);
    std::vector<BYTE> out(kDeviceRequestIoMax);
    struct Case {
        const char* what;
        bool context, output, sizePointer;
        DWORD cbInput, capacity;
        BOOL deviceOk;
        DWORD deviceLength, deviceError;
        bool deviceOpen;
        BOOL result;
        DWORD error, size;  // size: what the output size holds afterwards
        int sent;
    };
    // 87 is ERROR_INVALID_PARAMETER, 122 ERROR_INSUFFICIENT_BUFFER and 6 ERROR_INVALID_HANDLE.
    // Rows with nothing sent are refused before the device is asked. When the answer is too long
    // the size reports what is needed: 20 bytes into a capacity of 16 fail with 122 and leave 20
    // in the size.
    const Case cases[] = {
        {"no context", false, true, true, 0, 32, TRUE, 20, 0, true, FALSE, 87, 0, 0},
        {"input of 32769 bytes", true, true, true, kDeviceRequestIoMax + 1, 32, TRUE, 20, 0, true,
         FALSE, 87, 0, 0},
        {"answer within the capacity", true, true, true, 4, 32, TRUE, 20, 0, true, TRUE, 0, 20,
         1},
        {"capacity 40000 runs with 32768", true, true, true, 0, 40000, TRUE, 40, 0, true, TRUE, 0,
         40, 1},
        {"no output pointer runs with capacity 0", true, false, true, 0, 32, TRUE, 20, 0, true,
         FALSE, 122, 20, 1},
        {"no output size pointer", true, true, false, 0, 0, TRUE, 0, 0, true, TRUE, 0, 0, 1},
        {"answer above the capacity: the length it needs", true, true, true, 0, 16, TRUE, 20, 0,
         true, FALSE, 122, 20, 1},
        {"the device's own error", true, true, true, 0, 32, FALSE, 0, 0x200000d1, true, FALSE,
         0x200000d1, 0, 1},
        {"the device fails without an error code", true, true, true, 0, 32, FALSE, 0, 0, true,
         FALSE, 0, 0, 1},
        {"device not open", true, true, true, 0, 32, TRUE, 20, 0, false, FALSE, 6, 0, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // Each row sets the device's state itself. For the closed case the entry is looked up
        // without opening it and its device is then closed, so the entry exists but has no open
        // device.
        SplPortEntry* entry = k.deviceOpen ? OpenFakeDevice("Color 1", "LPT1:")
                                           : FindPortEntry("Color 1", "LPT1:");
        if (!k.deviceOpen) SmCloseEntryDevice(entry, TRUE);
        Log().deviceRequests = 0;
        Log().answerOk = k.deviceOk;
        Log().answerLength = k.deviceLength;
        Log().answerError = k.deviceError;
        Log().answer[0] = 0x5A;
        std::fill(out.begin(), out.end(), 0);
        DWORD size = k.capacity;
        // A marker to tell whether the call touched the last error. Success must leave it at
        // 0x1234, while a device failure without a code must replace it with 0.
        SetLastError(0x1234);
        BOOL r = SmPsw_DeviceRequest2(k.context ? c : nullptr, 38, big.data(), k.cbInput,
                                      k.output ? out.data() : nullptr,
                                      k.sizePointer ? &size : nullptr);
        EXPECT_EQ(r, k.result);
        EXPECT_EQ(GetLastError(), r ? 0x1234u : k.error);
        if (k.sizePointer) {
            EXPECT_EQ(size, k.size);
        }
        EXPECT_EQ(Log().deviceRequests, k.sent);
        // The row without a size pointer succeeds with an empty answer, so there is no byte to
        // compare.
        if (r && k.size) {
            EXPECT_EQ(out[0], 0x5A);
        }
    }
    SmPsw_ClosePrinter(c);
}

// One request and what must come back: deviceLength is the size of the device's answer, capacity
// the room the caller offers, and length what the caller's size holds afterwards, which is 0 on
// failure.
struct ReadBack {
    const char* what;
    DWORD code;
    std::vector<BYTE> input;
    DWORD deviceLength;
    DWORD capacity;
    BOOL result;
    DWORD length;
};

TEST_F(Client, DeviceRequestReadsItsResultBackFromTheRegistry) {
    PswPrinterContext* c = Open();
    ASSERT_NE(c, nullptr);
    // Byte i holds i + 1, so a field taken from a wrong offset shows. The word at offset 4, for
    // example, is 0x08070605.
    for (DWORD i = 0; i < sizeof Log().answer; ++i) Log().answer[i] = static_cast<BYTE>(i + 1);
    // Five paper records of 32 bytes make 160, and a buffer of 32 gets none of them rather than
    // the first. For code 11 the first input byte selects the data: id 10 puts 4 bytes in front of
    // the device's 24, giving 28, and an id without a stored result succeeds with length 0. Code 7
    // reaches the device, yet the call fails because there is nothing to read back.
    const ReadBack cases[] = {
        {"code 2: configuration", 2, {}, 32, 32, TRUE, 32},
        {"code 3: five paper records", 3, {}, 160, 160, TRUE, 160},
        {"code 3 into 32 bytes", 3, {}, 160, 32, FALSE, 0},
        {"code 4: calibration", 4, {}, 60, 60, TRUE, 60},
        {"code 9: colour counter", 9, {2}, 4, 4, TRUE, 4},
        {"code 11: flash data", 11, {10}, 24, 64, TRUE, 28},
        {"code 11: service settings", 11, {12}, 18, 18, TRUE, 18},
        {"code 11: any other id", 11, {3}, 8, 64, TRUE, 0},
        {"code 5: written", 5, {1, 2}, 0, 0, TRUE, 0},
        {"code 7: no result kept", 7, {}, 8, 64, FALSE, 0},
    };
    for (const ReadBack& k : cases) {
        SCOPED_TRACE(k.what);
        Log().deviceRequests = 0;
        Log().answerLength = k.deviceLength;
        std::vector<BYTE> input = k.input;
        BYTE out[256] = {};
        DWORD size = k.capacity;
        BOOL r = SmPsw_DeviceRequest(c, k.code, input.empty() ? nullptr : input.data(),
                                     static_cast<DWORD>(input.size()), out, &size);
        EXPECT_EQ(Log().deviceRequests, 1);
        EXPECT_EQ(r, k.result);
        EXPECT_EQ(size, k.length);
        DWORD w[4];
        std::memcpy(w, out, sizeof w);
        const BYTE* a = Log().answer;
        auto word = [&](size_t at) {
            DWORD v;
            std::memcpy(&v, a + at, 4);
            return v;
        };
        if (k.code == 2 && r) {
            // The device's first word is 0x04030201, so the 32 here is not copied from the answer;
            // the words after it are.
            EXPECT_EQ(w[0], 32u);
            EXPECT_EQ(w[1], word(4));  // dwNumCassette
            EXPECT_EQ(w[2], word(8));  // dwDuplex
            EXPECT_EQ(w[3], word(12));
        }
        if (k.code == 3 && r) {
            EXPECT_EQ(w[0], 32u);
            EXPECT_EQ(w[1], word(4));
            // The device sent nonzero bytes at this place too, so the zero shows that the fourth
            // word of a paper record is not passed on.
            EXPECT_EQ(w[3], 0u);
            // The second record starts at offset 32, and the comparison skips its first word,
            // which does not come from the device.
            EXPECT_EQ(std::memcmp(out + 36, a + 36, 8), 0);  // second record's source and size
        }
        if ((k.code == 4 || k.code == 9) && r) {
            EXPECT_EQ(std::memcmp(out, a, k.length), 0);
        }
        // Every row with code 11 has an input byte. The code is tested first, so rows with empty
        // input are never indexed.
        if (k.code == 11 && k.input[0] == 10) {
            EXPECT_EQ(out[0], 10);
            EXPECT_EQ(std::memcmp(out + 4, a, 24), 0);
        }
    }
    // Bad sizes fail before anything is sent.
    Log().deviceRequests = 0;
    // One byte above the limit, first as output capacity and then as input size. The buffer has
    // only 4 bytes, so the calls must fail before they use those sizes. The first one also sets
    // the caller's size to 0.
    DWORD size = kDeviceRequestIoMax + 1;
    BYTE out[4];
    EXPECT_FALSE(SmPsw_DeviceRequest(c, 2, nullptr, 0, out, &size));
    EXPECT_EQ(size, 0u);
    EXPECT_FALSE(SmPsw_DeviceRequest(c, 2, out, kDeviceRequestIoMax + 1, nullptr, nullptr));
    EXPECT_EQ(Log().deviceRequests, 0);
    SmPsw_ClosePrinter(c);
}

TEST_F(Client, InvokePswActivatesTheWindowOnlyForModes1And3) {
    struct Case {
        DWORD mode;
        int show;  // how the window is before the call
        bool visibleAfter, iconicAfter;
    };
    // Modes 0 and 2 leave the window as it was, hidden or minimized; mode 1 shows a hidden window
    // and mode 3 restores a minimized one. Windows counts a minimized window as visible, hence
    // true in both columns for mode 2.
    const Case cases[] = {
        {0, 0, false, false},
        {2, SW_SHOWMINIMIZED, true, true},
        {1, 0, true, false},
        {3, SW_SHOWMINIMIZED, true, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.mode);
        // The window lasts for one row only, so each call finds the window in the state that its
        // row asks for.
        RecordingStatusWindow w("Color 1", k.show);
        EXPECT_TRUE(SmPsw_InvokePSW(0, kColor1, NULL, k.mode));
        EXPECT_EQ(w.lastMode, static_cast<int>(k.mode));
        EXPECT_EQ(IsWindowVisible(w.window()) != FALSE, k.visibleAfter);
        EXPECT_EQ(IsIconic(w.window()) != FALSE, k.iconicAfter);
        // 99 is no launch mode and also serves as the default, so a value that was never written
        // cannot pass for one of the modes 0 to 3.
        DWORD startedBy = 99;
        ReadPswValue(HKEY_LOCAL_MACHINE, "Color 1", kPswStartedBy, &startedBy, 99);
        EXPECT_EQ(startedBy, k.mode);
        EXPECT_EQ(g_sm.rememberedLaunchMode, k.mode);
    }
    // The call keeps a context of the printer for the status delivery.
    EXPECT_NE(FindPswContextByKind("Color 1", 0), nullptr);
}

}  // namespace
}  // namespace smtest
