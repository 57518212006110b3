// The remote status server's admission, relays and read-back in the test process, which runs
// as a process of a print server machine. A stand-in for the hidden window takes the
// requests: it records them and answers as the spooler side would, through the registry or
// the shared memory.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "rpa_internal.h"
#include "sm_logic.h"
#include "rpa_test_registry.h"
#include "winsim/testlib.h"

namespace {

using namespace winsim::testing;
using namespace rpa_test;

// The printer that SetUp adds, the share that leads to it and the computer the calls come from.
// Cases that must be admitted use this set; a refusal case changes one part of it, so the reason
// it gets can be traced to that part.
const char* const kPrinter = "QLM Printer";
const char* const kShare = "QLM";
const char* const kCaller = "CLIENTPC";
// The same number that SetUp stores as the handle value in the registry. FakeSend compares against
// it, so a relay that read the handle wrongly gets a failed send instead of a recorded request.
const HWND kHiddenWindow = reinterpret_cast<HWND>(static_cast<ULONG_PTR>(0x1234));

// Holds a copy of the record's bytes, because the relay frees its record once the send has
// returned and the tests look at it later.
struct Request {
    DWORD code;
    std::vector<BYTE> record;
};

// Shared by the tests and reset in SetUp. g_answer runs inside the send, so after the relay has
// cleared older results and before it reads anything back, which is the moment at which the
// spooler side would leave its answer.
std::vector<Request> g_requests;
std::function<void(DWORD code, const BYTE* record, DWORD size)> g_answer;
bool g_windowGone = false;

// Takes the place of SendRequestToHiddenWindow behind g_pfnRpaSend. The window is checked before
// anything is recorded, so a failed send leaves g_requests untouched. The relays call it with
// g_rpaRelayLock held, which is why the vector needs no lock of its own, even in the test with two
// threads. A missing g_answer still counts as sent: the request arrived and nobody answered.
BOOL FakeSend(HWND window, DWORD code, const void* record, DWORD size) {
    if (g_windowGone || window != kHiddenWindow) return FALSE;
    const BYTE* bytes = static_cast<const BYTE*>(record);
    g_requests.push_back({code, std::vector<BYTE>(bytes, bytes + size)});
    if (g_answer) g_answer(code, bytes, size);
    return TRUE;
}

// The result value the spooler side leaves for a remote request; nothing when missing.
bool ReadResultValue(const char* share, DWORD* value) {
    // A missing key and a missing value both give false, so a test can take false as "no result
    // was left". The DWORD is to be used only after true.
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kFamilyMonitorKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    DWORD cb = sizeof *value;
    LONG rc = RegQueryValueExA(key, share, nullptr, nullptr, reinterpret_cast<BYTE*>(value), &cb);
    RegCloseKey(key);
    return rc == ERROR_SUCCESS;
}

// A relay reads 0 as done and other values as failed. Leaving the value out is a further case,
// which also reads as done.
void WriteResult(const char* share, DWORD value) {
    SetDword(kFamilyMonitorKey, share, value);
}

// ASSERT_TRUE returns from this helper only: a write that fails marks the test as failed, but the
// test body runs on.
void PutDriver(const char* subKey, const char* name, DWORD type, const void* data, DWORD size) {
    ASSERT_TRUE(WriteDriverValue(HKEY_LOCAL_MACHINE, kPrinter, subKey, name, type, data, size));
}
void PutDriverWord(const char* subKey, const char* name, DWORD v) {
    PutDriver(subKey, name, REG_DWORD, &v, sizeof v);
}
// Flags are one-byte binary values, unlike the DWORD values beside them. The tests write 1 for a
// confirmed result and 0xFF for a failed write.
void PutFlag(const char* subKey, const char* flag, BYTE v) {
    PutDriver(subKey, flag, REG_BINARY, &v, 1);
}

// Copies the bytes instead of casting the pointer, since a word may start at any byte of a record
// or output buffer.
DWORD Word(const BYTE* p) {
    DWORD v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Gives each test its own machine, with one admissible share and a readable window handle, and
// sends the relays' requests to FakeSend. A test starts from calls that would succeed and changes
// what it needs.
class RpaRelay : public ::testing::Test {
  protected:
    void SetUp() override {
        // The machine comes first: the registry values, printer and share written further down
        // belong to it.
        machine_ = std::make_unique<Machine>(MachineOptions{.name = "PRINTSRV"});
        machine_->Attach();
        // Runs again for each test in the process; the exchange on g_relayLockReady lets only the
        // first call initialise the critical section.
        RpaRelayLockInit();
        g_pfnRpaSend = FakeSend;
        g_requests.clear();
        g_answer = nullptr;
        g_windowGone = false;
        // Stored as four binary bytes, the form in which the relays find the handle. A test that
        // deletes the value has to put it back in this form.
        DWORD handle = 0x1234;
        SetValue(kFamilyMonitorKey, kHiddenWindowValue, REG_BINARY, &handle, sizeof handle);
        AddPrinter(kPrinter, true);
        AddShare(kShare, kPrinter);
    }
    void TearDown() override {
        // The answers capture locals of the test body by reference, and those are gone by now, so
        // the function must not stay callable. The real send goes back in as well, so that
        // FakeSend does not outlive the fixture.
        g_answer = nullptr;
        g_pfnRpaSend = SendRequestToHiddenWindow;
        machine_->Detach();
        machine_.reset();
    }

    std::unique_ptr<Machine> machine_;
};

// ---- admission ---------------------------------------------------------------------------

TEST_F(RpaRelay, AdmissionDecidesOnCallerShareAndPolledComputer) {
    // One share for each reason to refuse that lies in the share itself: a printer outside the
    // family, a share that is not a printer, one that names no printer, and one with a password.
    // OPEN has the password value too, but with zero length, and must still be admitted.
    AddPrinter("Other Printer", false);
    AddShare("OTHER", "Other Printer");
    AddShare("DISK", "C:\\DATA", 0);
    AddShare("EMPTY", "");
    AddShare("SECRET", kPrinter);
    BYTE password[] = {0x12, 0x34};
    SetValue(ShareKey("SECRET"), "Parm1enc", REG_BINARY, password, sizeof password);
    AddShare("OPEN", kPrinter);
    SetValue(ShareKey("OPEN"), "Parm1enc", REG_BINARY, password, 0);  // no password

    // The pair brackets the length limit. One character too many is refused as a name; exactly
    // kRpaMaxShareName characters pass the name check and fail later, because no such share
    // exists. The differing reasons show where the limit lies.
    const std::string tooLong(kRpaMaxShareName + 1, 'S');
    const std::string longest(kRpaMaxShareName, 'S');
    // The table expects the exact reason, not just a refusal, so a case cannot pass because some
    // other check caught it. kHiddenWindowValue is refused as a share name because results are
    // stored under kFamilyMonitorKey by share name, next to the window handle: a share of that
    // name would have the handle read as its result, and ForgetRequestResult could delete it.
    struct Case {
        const char* caller;
        std::string share;
        const char* poll;
        RpaAdmission expected;
    } cases[] = {
        {kCaller, kShare, nullptr, RPA_ADMITTED},
        {kCaller, "qlm", nullptr, RPA_ADMITTED},  // share names compare without case
        {kCaller, "OPEN", nullptr, RPA_ADMITTED},
        {kCaller, kShare, "clientpc", RPA_ADMITTED},
        {"", kShare, nullptr, RPA_REFUSED_CALLER},
        {"A\\B", kShare, nullptr, RPA_REFUSED_CALLER},
        {kCaller, kShare, "THIRDPC", RPA_REFUSED_COMPUTER},
        {kCaller, kShare, "", RPA_REFUSED_COMPUTER},
        {kCaller, "", nullptr, RPA_REFUSED_NAME},
        {kCaller, "QLM\\..", nullptr, RPA_REFUSED_NAME},
        {kCaller, "..\\LanMan\\QLM", nullptr, RPA_REFUSED_NAME},
        {kCaller, "Q*", nullptr, RPA_REFUSED_NAME},
        {kCaller, "Q\tM", nullptr, RPA_REFUSED_NAME},
        {kCaller, "\x95", nullptr, RPA_REFUSED_NAME},  // half a double-byte character
        {kCaller, tooLong, nullptr, RPA_REFUSED_NAME},
        {kCaller, kHiddenWindowValue, nullptr, RPA_REFUSED_NAME},
        {kCaller, longest, nullptr, RPA_REFUSED_NO_SHARE},
        {kCaller, "\x95\x5C", nullptr, RPA_REFUSED_NO_SHARE},  // its trail byte is no "\"
        {kCaller, "NOSUCH", nullptr, RPA_REFUSED_NO_SHARE},
        {kCaller, "DISK", nullptr, RPA_REFUSED_NOT_PRINTER},
        {kCaller, "EMPTY", nullptr, RPA_REFUSED_NOT_PRINTER},
        {kCaller, "OTHER", nullptr, RPA_REFUSED_NOT_FAMILY},
        {kCaller, "SECRET", nullptr, RPA_REFUSED_PASSWORD},
    };
    // The printer name is checked on admission because the device relay uses it to find the
    // driver's result values. A right verdict with a wrong name would read another printer's
    // results.
    for (const Case& c : cases) {
        char printer[kRpaPrinterNameSize] = {};
        RpaAdmission got = AdmitSharedPrinterCall(c.caller, c.share.c_str(), c.poll, printer);
        EXPECT_EQ(got, c.expected)
            << "caller '" << c.caller << "' share '" << c.share << "': " << RpaAdmissionText(got);
        if (got == RPA_ADMITTED) {
            EXPECT_STREQ(printer, kPrinter);
        }
    }
}

// ---- job requests and polls --------------------------------------------------------------

TEST_F(RpaRelay, JobRequestBecomesRequestFiveAndReadsItsResultValue) {
    // With no value left behind the relay answers 1, the same as for 0; 1 and 2 both come back as
    // 0, since the caller learns only done or not done.
    struct Case {
        int answer;  // -1: the spooler side leaves no result value
        small expected;
    } cases[] = {{-1, 1}, {0, 1}, {1, 0}, {2, 0}};
    for (const Case& c : cases) {
        g_requests.clear();
        // 7 reads as a failure. In the -1 case nothing overwrites it, so the expected 1 is reached
        // only if the relay deleted it before sending.
        WriteResult(kShare, 7);  // an earlier request's value must not count
        g_answer = [&](DWORD, const BYTE*, DWORD) {
            if (c.answer >= 0) WriteResult(kShare, static_cast<DWORD>(c.answer));
        };
        // ANYNAME is not the caller's name, and the job is served all the same: a job request
        // ignores the computer argument, where a poll compares it with the caller.
        EXPECT_EQ(RelayJobRequest(kCaller, 0x800, 42, u"QLM", u"ANYNAME"), c.expected) << c.answer;
        ASSERT_EQ(g_requests.size(), 1u);
        const Request& r = g_requests[0];
        EXPECT_EQ(r.code, SM_REQUEST_REMOTE_JOB);
        // Little-endian words: 0x800 gives 0, 8, 0, 0, then the parameter 42, then 16, the offset
        // of the share name, then a zero word. The name and its terminator follow at byte 16,
        // which makes 20 bytes.
        const BYTE expected[] = {0, 8, 0, 0, 42, 0, 0,   0,   16,  0,
                                 0, 0, 0, 0, 0,  0, 'Q', 'L', 'M', 0};
        EXPECT_EQ(r.record, std::vector<BYTE>(expected, expected + sizeof expected));
    }
}

TEST_F(RpaRelay, PollBecomesRequestSixForTheCallersOwnComputer) {
    // The last argument has to match kCaller, or admission refuses the poll. No answer is set, so
    // no result value appears and the poll counts as done.
    EXPECT_EQ(RelayPollStatus(kCaller, 77, 3, u"QLM", u"CLIENTPC"), 1);
    ASSERT_EQ(g_requests.size(), 1u);
    EXPECT_EQ(g_requests[0].code, SM_REQUEST_REMOTE_POLL);
    StatusWatchView view;
    const auto& rec = g_requests[0].record;
    // Reads the record with the spooler side's own parser, so that writer and reader are held to
    // one layout. It asserts because the view means nothing if parsing failed.
    ASSERT_EQ(ReadStatusWatchRecord(rec.data(), rec.size(), &view), RequestFault::None);
    EXPECT_EQ(view.first, 77u);
    EXPECT_EQ(view.clientKind, 3u);
    EXPECT_EQ(view.text1, "QLM");
    EXPECT_EQ(view.text2, "CLIENTPC");
    // The two names take 3 and 8 bytes and the rest of the record 18, 29 in total. The exact size
    // shows that no stray bytes are sent.
    EXPECT_EQ(rec.size(), 3u + 8u + 18u);
}

// Refused calls reach nothing: no request, no result value, nothing in the share's keys.
TEST_F(RpaRelay, RefusedCallsMakeNoRequestAndWriteNothing) {
    AddPrinter("Other Printer", false);
    AddShare("OTHER", "Other Printer");
    const BYTE input[4] = {2, 0, 0, 0};
    BYTE output[STATUSRPC_BUFFER_SIZE] = {};
    LONG outSize = 32;
    // The lambdas defer the calls so that one loop can check each for its side effects. A relay
    // that answers done or not done refuses with 0; the shared-memory relay has its own code,
    // kRpaRefused.
    struct Case {
        const char* what;
        std::function<LONG()> call;
        LONG refused;
    } cases[] = {
        {"job from an unknown caller",
         [] { return RelayJobRequest("", 0x801, 0, u"QLM", u"CLIENTPC"); }, 0},
        {"poll for another computer",
         [] { return RelayPollStatus(kCaller, 0, 0, u"QLM", u"THIRDPC"); }, 0},
        {"poll without a computer", [] { return RelayPollStatus(kCaller, 0, 0, u"QLM", nullptr); },
         0},
        {"job for a share of another printer",
         [] { return RelayJobRequest(kCaller, 0x801, 0, u"OTHER", u"CLIENTPC"); }, 0},
        {"job for a share name with a backslash",
         [] { return RelayJobRequest(kCaller, 0x801, 0, u"QLM\\PSW", u"CLIENTPC"); }, 0},
        {"job for a share the code page cannot write",
         [] { return RelayJobRequest(kCaller, 0x801, 0, u"Q\u0101M", u"CLIENTPC"); }, 0},
        {"device request from an unknown caller",
         [&] {
             return static_cast<LONG>(RelayDeviceRequest("", 2, const_cast<BYTE*>(input), 4, output,
                                                         &outSize, u"QLM", u"P"));
         },
         0},
        {"shared-memory device request for another printer",
         [&] {
             return RelayDeviceRequest2(kCaller, 2, const_cast<BYTE*>(input), 4, output, &outSize,
                                        u"OTHER", u"P");
         },
         kRpaRefused},
    };
    for (const Case& c : cases) {
        // Restored before each call, because a refused device request sets the size to 0 and the
        // next case would otherwise start with no capacity.
        outSize = 32;
        EXPECT_EQ(c.call(), c.refused) << c.what;
        EXPECT_TRUE(g_requests.empty()) << c.what;
        DWORD value;
        EXPECT_FALSE(ReadResultValue("QLM", &value)) << c.what;
        EXPECT_FALSE(ReadResultValue("OTHER", &value)) << c.what;
    }
    // An admitted device request reaches ClearDeviceResultFlag before its send. A flag found here
    // would mean that a refused call had got as far as the driver's keys.
    BYTE acquired = 0xAA;
    EXPECT_FALSE(ReadDriverValue(HKEY_LOCAL_MACHINE, kPrinter, kDriverConfigKey, kFlagAcquired,
                                 REG_BINARY, &acquired, 1));
}

TEST_F(RpaRelay, WithoutAHiddenWindowEveryRelayFails) {
    BYTE input[4] = {};
    BYTE output[STATUSRPC_BUFFER_SIZE] = {};
    // Two ways to have no window. In the first pass the handle value is missing and BeginRelay
    // gives up before a record is built; in the second the handle is found but the send fails. The
    // caller must see the same outcome from both.
    for (bool gone : {false, true}) {
        g_windowGone = gone;
        if (!gone) {
            HKEY key;
            ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, kFamilyMonitorKey, 0, KEY_SET_VALUE, &key),
                      ERROR_SUCCESS);
            RegDeleteValueA(key, kHiddenWindowValue);
            RegCloseKey(key);
        }
        // 0 reads as done, and ForgetRequestResult leaves such a value in place. A relay that read
        // the result in spite of a failed send would therefore return 1 here.
        WriteResult(kShare, 0);
        EXPECT_EQ(RelayJobRequest(kCaller, 0x801, 0, u"QLM", u"X"), 0) << gone;
        EXPECT_EQ(RelayPollStatus(kCaller, 0, 0, u"QLM", u"CLIENTPC"), 0) << gone;
        LONG outSize = 32;
        EXPECT_EQ(RelayDeviceRequest(kCaller, 2, input, 4, output, &outSize, u"QLM", u"P"), 0);
        EXPECT_EQ(outSize, 0);
        outSize = 32;
        // The code comes from BeginRelay in the first pass and from the failed send inside
        // RunSharedMemoryRequest in the second.
        EXPECT_EQ(RelayDeviceRequest2(kCaller, 2, input, 4, output, &outSize, u"QLM", u"P"),
                  kRpaNoHiddenWindow);
        EXPECT_EQ(outSize, 0);
        if (!gone) {
            // Puts the handle back so that the second pass gets past BeginRelay and fails at the
            // send itself.
            DWORD handle = 0x1234;
            SetValue(kFamilyMonitorKey, kHiddenWindowValue, REG_BINARY, &handle, sizeof handle);
        }
    }
}

// Two relays for one share: the second one's request cannot slip in between the first
// one's send and its read-back, so each reads its own result value.
TEST_F(RpaRelay, TwoRelaysForOneShareReadTheirOwnResults) {
    // Written on one thread while the other polls it, hence atomic. `second` can be a plain
    // variable because it is read after the join.
    std::atomic<bool> secondSent{false};
    small second = -1;
    std::thread other;
    g_answer = [&](DWORD, const BYTE* record, DWORD) {
        // The first word of a job record is its code, which tells the two requests apart. This
        // branch runs inside the first relay's send, with the relay lock held. The new thread can
        // build its record but must block at the lock until the first relay has read its 2. If it
        // got through, its 0 would replace the 2 and the first call would return 1. In the
        // expected case the wait runs to its full 300 ms.
        if (Word(record) == 0x801) {  // the first request fails, and meanwhile a second comes
            WriteResult(kShare, 2);
            other = std::thread([&] { second = RelayJobRequest(kCaller, 0x802, 0, u"QLM", u"X"); });
            // Without the lock the second request would be handled now; give it the chance.
            WaitFor([&] { return secondSent.load(); }, std::chrono::milliseconds(300));
        } else {
            secondSent = true;
            WriteResult(kShare, 0);
        }
    };
    EXPECT_EQ(RelayJobRequest(kCaller, 0x801, 0, u"QLM", u"X"), 0);
    // The join has to come before the checks and before the captured locals go out of scope.
    other.join();
    EXPECT_EQ(second, 1);
    EXPECT_TRUE(secondSent);
}

// ---- device requests with results in the registry ----------------------------------------

TEST_F(RpaRelay, DeviceRequestRecordCarriesInputAndRoomForTheOutput) {
    BYTE input[6] = {9, 8, 7, 6, 5, 4};
    BYTE output[STATUSRPC_BUFFER_SIZE] = {};
    // The fixed part takes 24 bytes and "QLM" with its terminator 4, so the input starts at 28 and
    // an output area at 28 + 6 = 34. Without room for output the offset falls back to that of the
    // input, whether the capacity was 0 or the buffer was missing.
    struct Case {
        BYTE* out;
        LONG capacity;
        DWORD expectedCapacity;
        DWORD expectedOutputOffset;
    } cases[] = {
        {output, 100, 100, 28 + 6},  // output wanted: behind the input
        {output, 0, 0, 28},          // none wanted: the input offset
        {nullptr, 100, 0, 28},       // no buffer: no output
    };
    for (const Case& c : cases) {
        g_requests.clear();
        LONG outSize = c.capacity;
        // The return value is not checked: nothing answers the request, and the test is about the
        // record alone.
        RelayDeviceRequest(kCaller, 40, input, sizeof input, c.out, &outSize, u"QLM", u"Mine");
        ASSERT_EQ(g_requests.size(), 1u);
        const Request& r = g_requests[0];
        EXPECT_EQ(r.code, SM_REQUEST_REMOTE_DEVICE_REGISTRY);
        DeviceRequestView view;
        ASSERT_EQ(ReadDeviceRequestRecord(r.record.data(), r.record.size(), &view),
                  RequestFault::None);
        EXPECT_EQ(view.code, 40u);
        EXPECT_EQ(view.name, "QLM");
        EXPECT_EQ(view.cbInput, 6u);
        EXPECT_EQ(std::memcmp(view.input, input, 6), 0);
        EXPECT_EQ(view.cbOutputCapacity, c.expectedCapacity);
        // The word at byte 12 is the output offset. It is read directly from the record because it
        // is the field BuildDeviceRecord patches after the record has been filled.
        EXPECT_EQ(Word(r.record.data() + 12), c.expectedOutputOffset);
        // For a capacity of 100 this is 24 + 4 + 6 + 100 = 134 bytes; without output it is 34. The
        // room for the output is part of what is sent.
        EXPECT_EQ(r.record.size(), 24u + 4u + 6u + c.expectedCapacity);
    }
}

TEST_F(RpaRelay, SizesOutsideTheBuffersAreRefusedBeforeAnythingIsSent) {
    BYTE input[4] = {};
    BYTE output[STATUSRPC_BUFFER_SIZE] = {};
    // Both sizes may run from 0 to 32768, so the cases sit just outside at -1 and 32769, with
    // INT32_MIN as the extreme. The last one pairs a good input size with a bad capacity, so the
    // capacity must be checked even when the input passes.
    struct Case {
        LONG inputSize;
        LONG capacity;
    } cases[] = {{-1, 0}, {32769, 0}, {INT32_MIN, 0}, {0, -5}, {0, 32769}, {4, INT32_MIN}};
    for (const Case& c : cases) {
        // The size goes in as the capacity and comes back as the length, so it is set again before
        // the second call. A refused call must turn it into 0, or the caller would take its own
        // bad capacity for a length.
        LONG outSize = c.capacity;
        EXPECT_EQ(
            RelayDeviceRequest(kCaller, 2, input, c.inputSize, output, &outSize, u"QLM", u"P"), 0);
        EXPECT_EQ(outSize, 0);
        outSize = c.capacity;
        EXPECT_EQ(
            RelayDeviceRequest2(kCaller, 2, input, c.inputSize, output, &outSize, u"QLM", u"P"),
            kRpaBadSize);
        EXPECT_EQ(outSize, 0);
    }
    EXPECT_TRUE(g_requests.empty());
}

// The spooler side's answers for each code, as the read-back rebuilds them.
TEST_F(RpaRelay, DeviceResultsAreRebuiltFromTheRegistry) {
    // Both patterns have distinct, non-zero bytes, so a result that is shifted, cut short or left
    // at zero fails the comparison.
    BYTE calibration[60];
    for (int i = 0; i < 60; ++i) calibration[i] = static_cast<BYTE>(i + 1);
    BYTE settings[18];
    for (int i = 0; i < 18; ++i) settings[i] = static_cast<BYTE>(0xA0 + i);
    // `first` becomes the first input byte, which selects the variant of a code: code 11 reads
    // flash data for 0 and 10 but service settings for 12. An empty `output` stands for a returned
    // size of 0, which can go with success (a confirmed write) as well as with failure.
    struct Case {
        const char* what;
        DWORD code;
        BYTE first;
        std::function<void()> spoolerSide;  // what the hidden window leaves behind
        small expected;
        std::vector<BYTE> output;
    } cases[] = {
        {"config",
         2,
         0,
         [] {
             // The rebuilt record starts with its own size, 32, followed by the cassette count and
             // the duplex word. The version 0x0102 appears at byte 12 as 2, 1, 0, 0, and the words
             // without a registry value here stay 0.
             PutDriverWord(kDriverConfigKey, "dwNumCassette", 3);
             PutDriverWord(kDriverConfigKey, "dwDuplex", 1);
             PutDriverWord(kDriverConfigKey, "dwFirmVersion", 0x0102);
             PutFlag(kDriverConfigKey, kFlagAcquired, 1);
         },
         1,
         {32, 0, 0, 0, 3, 0, 0, 0, 1, 0, 0, 0, 2, 1, 0, 0,
          0,  0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"config not acquired",
         2,
         0,
         [] { PutDriverWord(kDriverConfigKey, "dwDuplex", 1); },
         0,
         {}},
        {"config with a value missing",
         2,
         0,
         [] { PutFlag(kDriverConfigKey, kFlagAcquired, 1); },
         0,
         {}},
        {"calibration", 4, 0,
         [&] {
             PutDriver(kDriverCalibrationKey, "CalibrationData", REG_BINARY, calibration, 60);
             PutFlag(kDriverCalibrationKey, kFlagAcquired, 1);
         },
         1, std::vector<BYTE>(calibration, calibration + 60)},
        {"colour counter",
         9,
         2,
         [] {
             // Four bytes go back as stored, so 0x01020304 reads 4, 3, 2, 1 in the output.
             DWORD count = 0x01020304;
             PutDriver(kDriverCounterKey, "dwColorCounter", REG_BINARY, &count, 4);
             PutFlag(kDriverCounterKey, kFlagAcquired, 1);
         },
         1,
         {4, 3, 2, 1}},
        {"flash data",
         11,
         0,
         [] {
             // The output is the id as a word followed by the value, 4 + 3 = 7 bytes; dwSize
             // itself is not part of it.
             DWORD id = 0, size = 3;
             BYTE value[3] = {7, 8, 9};
             PutDriver(kDriverFlashDataKey, "dwID", REG_BINARY, &id, 4);
             PutDriver(kDriverFlashDataKey, "dwSize", REG_BINARY, &size, 4);
             PutDriver(kDriverFlashDataKey, "ReturnValue", REG_BINARY, value, 3);
             PutFlag(kDriverFlashDataKey, kFlagAcquired, 1);
         },
         1,
         {0, 0, 0, 0, 7, 8, 9}},
        {"flash data longer than the rebuild area",
         11,
         10,
         [] {
             // With the 4 bytes of the id in front, this is one byte more than the rebuild area
             // holds. The request must then count as not done, with no part of the value returned.
             DWORD size = kRpaRebuildSize - 3;
             std::vector<BYTE> value(size, 0x55);
             DWORD id = 10;
             PutDriver(kDriverFlashDataKey, "dwID", REG_BINARY, &id, 4);
             PutDriver(kDriverFlashDataKey, "dwSize", REG_BINARY, &size, 4);
             PutDriver(kDriverFlashDataKey, "ReturnValue", REG_BINARY, value.data(), size);
             PutFlag(kDriverFlashDataKey, kFlagAcquired, 1);
         },
         0,
         {}},
        {"service settings", 11, 12,
         [&] {
             PutDriver(kDriverServiceSettingsKey, "Setting Value", REG_BINARY, settings, 18);
             PutFlag(kDriverServiceSettingsKey, kFlagAcquired, 1);
         },
         1, std::vector<BYTE>(settings, settings + 18)},
        {"flash variant without output",
         11,
         5,
         [] { PutFlag(kDriverFlashDataKey, kFlagAcquired, 1); },
         1,
         {}},
        {"paper source write confirmed",
         5,
         0,
         [] { PutFlag(kDriverBinInfoKey, kFlagWritten, 1); },
         1,
         {}},
        {"paper source write failed",
         5,
         0,
         [] { PutFlag(kDriverBinInfoKey, kFlagWritten, 0xFF); },
         0,
         {}},
        {"service settings write",
         12,
         12,
         [] { PutFlag(kDriverServiceSettingsKey, kFlagWritten, 1); },
         1,
         {}},
        {"a code without results", 40, 0, [] {}, 0, {}},
    };
    for (const Case& c : cases) {
        // Removes what the case before left in the printer's keys. Otherwise the words of "config"
        // would still be there for "config with a value missing", which would then succeed.
        HKEY family;
        ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Kavro\\ZQR4W", 0, nullptr, 0,
                                  KEY_ALL_ACCESS, nullptr, &family, nullptr),
                  ERROR_SUCCESS);
        RemovePrinterKeyTree(family, kPrinter);
        RegCloseKey(family);
        // Flags left raised by an earlier request must not count for this one.
        for (const char* key : {kDriverConfigKey, kDriverCalibrationKey, kDriverCounterKey,
                                kDriverFlashDataKey, kDriverServiceSettingsKey})
            PutFlag(key, kFlagAcquired, 1);
        g_requests.clear();
        // Runs after the relay has lowered the flag for this code, so a flag that is up at the
        // read-back was raised by this case.
        g_answer = [&](DWORD, const BYTE*, DWORD) { c.spoolerSide(); };
        BYTE input[4] = {c.first, 0, 0, 0};
        BYTE output[STATUSRPC_BUFFER_SIZE] = {};
        // Larger than the outputs in the table, so the size that comes back is the rebuilt length
        // and not the capacity.
        LONG outSize = 200;
        EXPECT_EQ(RelayDeviceRequest(kCaller, static_cast<LONG>(c.code), input, 4, output, &outSize,
                                     u"QLM", u"NoInternalPrinter"),
                  c.expected)
            << c.what;
        // Cases that end as not done are sent too: the failure must come from the read-back, not
        // from a call that was dropped earlier.
        EXPECT_EQ(g_requests.size(), 1u) << c.what;
        EXPECT_EQ(outSize, static_cast<LONG>(c.output.size())) << c.what;
        EXPECT_EQ(std::vector<BYTE>(output, output + c.output.size()), c.output) << c.what;
    }
}

// Code 3 rebuilds its five records whatever the caller's capacity: the caller reports the
// overflow.
TEST_F(RpaRelay, PaperSourcesRebuildAllFiveRecords) {
    // Each source has its own key, the bin key's name with 0 to 4 appended, while the flag is in
    // the key without a number. One flag therefore confirms the five records together.
    g_answer = [](DWORD, const BYTE*, DWORD) {
        for (int s = 0; s < 5; ++s) {
            std::string key = std::string(kDriverBinInfoKey) + std::to_string(s);
            PutDriverWord(key.c_str(), "dwPaperSource", s);
            PutDriverWord(key.c_str(), "dwPaperSize", 10 + s);
            PutDriverWord(key.c_str(), "dwPaperWidth", 2100);
            PutDriverWord(key.c_str(), "dwPaperHeight", 2970);
            PutDriverWord(key.c_str(), "dwPaperLevel", 50 + s);
        }
        PutFlag(kDriverBinInfoKey, kFlagAcquired, 1);
    };
    BYTE output[STATUSRPC_BUFFER_SIZE] = {};
    // Room for a single record, but 5 * 32 = 160 comes back and 160 bytes are copied. That fits
    // because the buffer behind the pointer has STATUSRPC_BUFFER_SIZE bytes whatever capacity is
    // given.
    LONG outSize = 32;
    EXPECT_EQ(RelayDeviceRequest(kCaller, 3, nullptr, 0, output, &outSize, u"QLM", u"P"), 1);
    ASSERT_EQ(outSize, 160);
    for (int s = 0; s < 5; ++s) {
        // Record 2, for example, starts at byte 64 and reads 32, 2, 12, 0, 2100, 2970, 52, 0. The
        // words at 12 and 28 have no registry value in this test and must be zero rather than left
        // over.
        const BYTE* r = output + 32 * s;
        EXPECT_EQ(Word(r), 32u);
        EXPECT_EQ(Word(r + 4), static_cast<DWORD>(s));
        EXPECT_EQ(Word(r + 8), static_cast<DWORD>(10 + s));
        EXPECT_EQ(Word(r + 12), 0u);
        EXPECT_EQ(Word(r + 16), 2100u);
        EXPECT_EQ(Word(r + 20), 2970u);
        EXPECT_EQ(Word(r + 24), static_cast<DWORD>(50 + s));
        EXPECT_EQ(Word(r + 28), 0u);
    }
}

// ---- device requests with results in the shared memory ------------------------------------

void AnswerInSharedMemory(const DeviceRequestResult& answer) {
    // Opens the mapping instead of creating it, so the call fails unless somebody already holds
    // the block: the relay during its send, or the test's own holder. It also shows that the relay
    // uses the same global name as the other side.
    char name[kRpaObjectNameSize];
    ASSERT_TRUE(MakeGlobalObjectName(name, kDeviceRequestMappingName, sizeof name));
    HANDLE mapping = OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, name);
    ASSERT_NE(mapping, nullptr);
    void* view = MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, 0);
    ASSERT_NE(view, nullptr);
    std::memcpy(view, &answer, sizeof answer);
    UnmapViewOfFile(view);
    CloseHandle(mapping);
}

TEST_F(RpaRelay, SharedMemoryRequestAnswersWithTheDevicesOutcome) {
    // Success needs both dwOk and the request's own code in the block. Another code's answer gives
    // 1 and size 0 although its dwOk is set. A failure keeps the device's error and length, as
    // with 31 and 2, and a failure without an error becomes 1, because 0 would read as success.
    struct Case {
        const char* what;
        DWORD ok;
        DWORD error;
        DWORD echo;  // 0: the request's own code
        DWORD length;
        LONG expected;
        LONG expectedSize;
    } cases[] = {
        {"done", 1, 0, 0, 5, 0, 5},
        {"done without output", 1, 0, 0, 0, 0, 0},
        {"failed with the device's error", 0, 31, 0, 2, 31, 2},
        {"failed without an error code", 0, 0, 0, 0, 1, 0},
        {"another code's answer", 1, 0, 99, 5, 1, 0},
        {"a length beyond the capacity goes back as it is", 1, 0, 0, 100, 0, 100},
        {"and one beyond the data area", 1, 0, 0, kDeviceRequestDataSize + 1, 0,
         static_cast<LONG>(kDeviceRequestDataSize + 1)},
    };
    for (const Case& c : cases) {
        g_requests.clear();
        g_answer = [&](DWORD code, const BYTE* record, DWORD) {
            EXPECT_EQ(code, SM_REQUEST_REMOTE_DEVICE_SHARED);
            auto answer = std::make_unique<DeviceRequestResult>();
            std::memset(answer.get(), 0, sizeof *answer);
            answer->dwOk = c.ok;
            answer->dwErrorCode = c.error;
            // The first word of the record is the request code, 21 here, so an echo of 0 in the
            // table means a matching answer.
            answer->dwCode = c.echo ? c.echo : Word(record);
            answer->dwDataLength = c.length;
            for (DWORD i = 0; i < 5; ++i) answer->Data[i] = static_cast<BYTE>(0x30 + i);
            answer->Data[64] = 0x77;  // past the capacity: never copied
            AnswerInSharedMemory(*answer);
        };
        BYTE input[2] = {1, 2};
        std::vector<BYTE> output(STATUSRPC_BUFFER_SIZE);
        // The capacity makes output[64] the first byte that must not be written. For a length of
        // 100 the size comes back as 100 while at most 64 bytes are copied, so the 0x77 at that
        // index must not show up.
        LONG outSize = 64;
        EXPECT_EQ(RelayDeviceRequest2(kCaller, 21, input, 2, output.data(), &outSize, u"QLM", u"P"),
                  c.expected)
            << c.what;
        EXPECT_EQ(outSize, c.expectedSize) << c.what;
        EXPECT_EQ(g_requests.size(), 1u) << c.what;
        EXPECT_EQ(output[64], 0) << c.what;
        if (c.expected == 0 && c.length) {
            // Compares at most the five bytes the answer filled in, also when the reported length
            // is larger.
            EXPECT_EQ(std::memcmp(output.data(), "\x30\x31\x32\x33\x34", std::min<DWORD>(c.length, 5)),
                      0)
                << c.what;
        }
    }
    // A spooler side that leaves the block alone: an answer that is still in the block from
    // before (the mapping kept alive by another holder) does not stand for this request.
    char name[kRpaObjectNameSize];
    ASSERT_TRUE(MakeGlobalObjectName(name, kDeviceRequestMappingName, sizeof name));
    // A named mapping lives as long as somebody holds it. With this handle open, the relay's
    // CreateFileMappingA gets the existing block with its old contents instead of a new one filled
    // with zeros.
    HANDLE holder = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                       sizeof(DeviceRequestResult), name);
    ASSERT_NE(holder, nullptr);
    auto stale = std::make_unique<DeviceRequestResult>();
    std::memset(stale.get(), 0, sizeof *stale);
    // The old answer looks right in each field the relay checks: done, code 21, five bytes. It can
    // be rejected only because the relay clears the block before its send.
    stale->dwOk = 1;
    stale->dwCode = 21;
    stale->dwDataLength = 5;
    AnswerInSharedMemory(*stale);
    // The send still succeeds, but nobody writes to the block. The code stays 0 and does not match
    // 21, so the size becomes 0, and the error, also 0, is raised to 1.
    g_answer = nullptr;
    std::vector<BYTE> output(STATUSRPC_BUFFER_SIZE);
    LONG outSize = 64;
    EXPECT_EQ(RelayDeviceRequest2(kCaller, 21, nullptr, 0, output.data(), &outSize, u"QLM", u"P"),
              1);
    EXPECT_EQ(outSize, 0);
    CloseHandle(holder);
}

}  // namespace
