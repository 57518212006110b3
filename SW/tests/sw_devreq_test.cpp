// The status window's device requests over a recording stand-in for SmPsw_DeviceRequest2: the
// guards, the input blocks of every code, the reply readers and their bounds, the settings lock
// and the engine setting groups.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "sw_panel_machine.h"

namespace {

// Checks what each request function puts on the wire and what it makes of the answer, with no
// device present. The fixture points g_sw at a fake entry, which logs the request in g_sent and
// answers from g_script; a test sets the script, calls the function, then compares both the log
// and the caller's variables. All of this is global state, so SetUp has to reset it before a test,
// and a test that runs several cases clears g_sent between them wherever it counts requests.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new swtest::PanelEnvironment);

// One logged request. The input is a copy, so it can still be compared after the caller has
// changed or wiped its own buffer.
struct Sent {
    DWORD code;
    std::vector<BYTE> input;
    DWORD inputSize;
    bool output;    // an output pointer came
    bool sizeGiven; // a size pointer came
    // 0 when no size pointer came, so this field alone does not tell a missing pointer from a size
    // of 0; sizeGiven does.
    DWORD capacity; // the size on entry
};

// The reply of one request: the result, the last error of a failure and the bytes returned
// (cut to the capacity; returned overrides the length reported).
struct Reply {
    BOOL ok = TRUE;
    DWORD error = 0;
    std::vector<BYTE> bytes;
    // -1 reports the number of bytes that fitted. Any value from 0 up is reported as it stands, so
    // a test can announce a length that differs from the data delivered.
    long returned = -1;
};

std::vector<Sent> g_sent;
// An empty function means plain success with no reply bytes.
std::function<Reply(const Sent&)> g_script;

// Logs first and answers second, so a request that the script fails still counts in g_sent. The
// context argument is ignored.
BOOL WINAPI FakeDeviceRequest2(PswPrinterContext*, DWORD code, LPVOID input, DWORD inputSize,
                               LPVOID output, LPDWORD outputSize) {
    Sent s{code, {}, inputSize, output != NULL, outputSize != NULL, outputSize ? *outputSize : 0};
    if (input) s.input.assign(static_cast<BYTE*>(input), static_cast<BYTE*>(input) + inputSize);
    g_sent.push_back(s);
    Reply r = g_script ? g_script(s) : Reply{};
    // A failure leaves the output buffer and the size as the caller had them, so tests can tell
    // what the function under test did to them itself.
    if (!r.ok) {
        SetLastError(r.error);
        return FALSE;
    }
    // Copies no more than the capacity on entry, as in a reply of 524 bytes into room for 4, which
    // delivers 4. Without a size pointer the capacity is 0 and nothing is copied.
    DWORD n = static_cast<DWORD>(std::min<size_t>(r.bytes.size(), s.capacity));
    if (output && n) std::memcpy(output, r.bytes.data(), n);
    if (outputSize) *outputSize = r.returned >= 0 ? static_cast<DWORD>(r.returned) : n;
    return TRUE;
}

// Takes the object's memory as it lies, so the length follows the type: a WORD gives 2 bytes, a
// DWORD 4. Pass a variable of the exact width the request carries.
template <typename T>
std::vector<BYTE> Bytes(const T& value) {
    const BYTE* p = reinterpret_cast<const BYTE*>(&value);
    return std::vector<BYTE>(p, p + sizeof value);
}

// Four bytes for each value, low byte first, so {18, 0, 2} becomes 12 bytes starting 18, 0, 0, 0.
// Values of two bytes have to be appended by hand.
std::vector<BYTE> Words(std::initializer_list<DWORD> words) {
    std::vector<BYTE> out;
    for (DWORD w : words) {
        auto b = Bytes(w);
        out.insert(out.end(), b.begin(), b.end());
    }
    return out;
}

class DeviceRequests : public ::testing::Test {
  protected:
    void SetUp() override {
        g_sent.clear();
        g_script = nullptr;
        // Any value other than NULL will do, because the fake never looks behind this pointer.
        g_sw.context = reinterpret_cast<PswPrinterContext*>(0x1000);
        g_sw.psm.DeviceRequest2 = FakeDeviceRequest2;
    }
    void TearDown() override {
        g_sw.context = NULL;
        g_sw.psm.DeviceRequest2 = NULL;
        // Scripts capture locals of the test body by reference, and those are gone by now, so the
        // script must not outlive the test.
        g_script = nullptr;
    }
};

TEST_F(DeviceRequests, NothingIsSentWithoutAContextAnEntryOrThePointers) {
    DWORD value = 0, size = 4;
    DeviceConfigRecord config;
    BYTE buffer[64];
    ErrorHistoryEntry entries[2];
    char path[520];
    // The arguments are usable ones, so that a refusal can be put down to the missing context or
    // entry and not to a bad pointer or size.
    const std::vector<std::pair<const char*, std::function<BOOL()>>> calls = {
        {"ReadDeviceConfig", [&] { return ReadDeviceConfig(&config); }},
        {"ReadCounter", [&] { return ReadCounter(9, &value); }},
        {"ReadUserModeWord", [&] { return ReadUserModeWord(&value); }},
        {"WriteUserModeWord", [&] { return WriteUserModeWord(1); }},
        {"ReadPrinterSetting", [&] { return ReadPrinterSetting(17, buffer, &size); }},
        {"WritePrinterSetting", [&] { return WritePrinterSetting(17, buffer, 2); }},
        {"ResetCounter", [&] { return ResetCounter(PART_FUSER); }},
        {"ClearServiceError", [&] { return ClearServiceError(); }},
        {"BeginSettingsLock", [&] { return BeginSettingsLock(1, &value); }},
        {"EndSettingsLock", [&] { return EndSettingsLock(1); }},
        {"StartEngineOperation", [&] { return StartEngineOperation(5); }},
        {"ReadPartRecord", [&] { return ReadPartRecord(PART_FUSER) != NULL; }},
        {"ReadErrorHistoryEntries", [&] { return ReadErrorHistoryEntries(entries, &value, 2); }},
        {"ReadLogState", [&] { return ReadLogState(50, &value, path, &size); }},
        {"WriteLogState", [&] { return WriteLogState(51, 0, "", 0); }},
        {"ReadEngineValue", [&] { return ReadEngineValue(2, 3, 6, 1, buffer, 2); }},
        {"WriteEngineValue", [&] { DWORD two = 2; return WriteEngineValue(2, 3, 6, 1, buffer, &two); }},
        {"ReadEngineSettingGroup", [&] { WORD slots[25]; return ReadEngineSettingGroup(SETTING_GROUP_B, slots); }},
    };
    // The first pass has an entry but no context, the second a context but no entry, so each guard
    // is tried alone.
    for (int unbound = 0; unbound < 2; ++unbound) {
        g_sw.context = unbound ? reinterpret_cast<PswPrinterContext*>(0x1000) : NULL;
        g_sw.psm.DeviceRequest2 = unbound ? NULL : FakeDeviceRequest2;
        for (const auto& [name, call] : calls) EXPECT_FALSE(call()) << name;
    }
    EXPECT_TRUE(g_sent.empty());
    // The loop leaves the entry NULL. Without this reset the calls below would be refused for that
    // reason and would say nothing about their own argument checks.
    SetUp();
    // Missing pointers and zero sizes.
    DWORD zero = 0;
    EXPECT_FALSE(ReadDeviceConfig(NULL));
    EXPECT_FALSE(ReadCounter(1, NULL));
    EXPECT_FALSE(ReadPrinterSetting(17, buffer, &zero));
    EXPECT_FALSE(ReadPrinterSetting(17, NULL, &size));
    EXPECT_FALSE(WritePrinterSetting(17, buffer, 0));
    EXPECT_FALSE(ReadEngineValue(2, 3, 6, 1, buffer, 0));
    EXPECT_FALSE(ReadSleepWord(&value, &zero));
    EXPECT_FALSE(BeginSettingsLock(1, NULL));
    EXPECT_FALSE(ReadErrorHistoryEntries(entries, &value, 0));
    EXPECT_FALSE(ReadLogState(51, &value, path, &size));  // not a read code
    EXPECT_TRUE(g_sent.empty());
}

// Each function's one request: code, input bytes, whether output and size came, capacity.
TEST_F(DeviceRequests, EveryFunctionSendsItsInputBlock) {
    BYTE buffer[4160];
    DWORD value = 0, size = 0;
    char path[520];
    WORD two = 0x8A1E;
    // The two 7s are planted where the request must carry 0 and 1. The function has to overwrite
    // them in the caller's own header, which is checked after the loop.
    EngineParameterHeader header = {2, 10, 7, 7, 3, 6, 2, 0};
    struct Case {
        const char* name;
        std::function<BOOL()> call;
        DWORD code;
        std::vector<BYTE> input;
        bool sizeGiven;
        DWORD capacity;
    };
    std::string longPath(519, 'p');
    LogSaveState recording = {};
    recording.dwState = 1;
    std::strcpy(recording.szPath, "C:\\LOG\\OP.LOG");
    std::vector<BYTE> recordingBytes = Bytes(recording);
    // A setting block is three words, the setting's number, 0 and the byte count, followed by the
    // value: 18, 0, 2, then 0x8A1E low byte first.
    std::vector<BYTE> settingWrite = Words({18, 0, 2});
    settingWrite.push_back(0x1E);
    settingWrite.push_back(0x8A);
    // The first word is the value's size and the fifth to seventh address the item, here 3/6/2. A
    // write puts the value straight after these 16 bytes.
    std::vector<BYTE> engineRead = Bytes(EngineParameterHeader{2, 10, 0, 1, 3, 6, 2, 0});
    std::vector<BYTE> engineWrite = Bytes(EngineParameterHeader{2, 10, 0, 1, 3, 14, 175, 0});
    engineWrite.push_back(0x34);
    engineWrite.push_back(0x12);
    // Size 0 and no bytes after the header: the request is an engine write to item 4/12/1 in form,
    // but goes out under code 35.
    std::vector<BYTE> clear = Bytes(EngineParameterHeader{0, 10, 0, 1, 4, 12, 1, 0});
    // Capacities follow from the reply layout: 56 is an 8-byte head plus three entries of 16, and
    // 524 is a 4-byte state plus a path field of 520. Several writes pass a size pointer holding
    // 0, even where the caller's own size was 20; EndSettingsLock passes no size pointer at all.
    const Case cases[] = {
        {"ReadNetworkStatusText",
         [&] { size = 4160; return ReadNetworkStatusText(GetDriverVariantCode(), reinterpret_cast<char*>(buffer), &size); },
         6, Words({0}), true, 4160},
        {"ReadCounter", [&] { return ReadCounter(11, &value); }, 9, Words({11}), true, 4},
        {"ReadPrinterSetting", [&] { size = 2; return ReadPrinterSetting(17, buffer, &size); }, 11,
         Words({17, 0, 128}), true, 128},
        {"WriteCalibrationTimer", [&] { DWORD v = two; return WriteCalibrationTimer(&v, &size); }, 12,
         settingWrite, true, 0},
        {"WriteSleepWord", [&] { DWORD v = 30; size = 4; return WriteSleepWord(&v, &size); }, 14,
         Words({30}), true, 4},
        {"QueryPartRecord", [&] { return QueryPartRecord(PART_KEY_SUMMARY, buffer, 260); }, 19,
         Words({0xFFFFFF01}), true, 260},
        {"ResetCounter", [&] { return ResetCounter(PART_FUSER); }, 20, Words({714517}), true, 0},
        {"WritePositionAdjustment",
         [&] { PositionAdjustmentRecord r = {20, 1, -2, 3, -4, 5, -6, 0}; size = 20; return WritePositionAdjustment(&r, &size); },
         27, Bytes(PositionAdjustmentRecord{20, 1, -2, 3, -4, 5, -6, 0}), true, 0},
        {"ReadEngineParameter", [&] { size = 2; return ReadEngineParameter(&header, buffer, &size); }, 33,
         engineRead, true, 2},
        {"WriteEngineValue", [&] { WORD v = 0x1234; DWORD n = 2; return WriteEngineValue(2, 3, 14, 175, &v, &n); },
         34, engineWrite, true, 0},
        {"ClearServiceError", [&] { return ClearServiceError(); }, 35, clear, true, 0},
        {"BeginSettingsLock", [&] { return BeginSettingsLock(1, &value); }, 45, Words({1}), true, 4},
        {"EndSettingsLock", [&] { return EndSettingsLock(0x77); }, 46, Words({0x77}), false, 0},
        {"WriteLogState 51 recording",
         [&] { return WriteLogState(51, 1, "C:\\LOG\\OP.LOG", 13); }, 51, recordingBytes, true, 0},
        {"WriteLogState 53 stopped", [&] { return WriteLogState(53, 0, "ignored", 7); }, 53, Words({0}),
         true, 0},
        {"StartEngineOperation", [&] { return StartEngineOperation(ENGINE_OPERATION_CALIBRATION); }, 54,
         {5, 0}, true, 0},
        {"ReadLogState", [&] { return ReadLogState(52, &value, path, &size); }, 52, {}, true, 524},
        {"ReadErrorHistoryEntries", [&] { ErrorHistoryEntry e[3]; return ReadErrorHistoryEntries(e, &value, 3); },
         62, {}, true, 56},
    };
    // Every reply holds at least the error history's head.
    g_script = [](const Sent&) { return Reply{TRUE, 0, std::vector<BYTE>(8)}; };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_sent.clear();
        EXPECT_TRUE(c.call());
        ASSERT_EQ(g_sent.size(), 1u);
        EXPECT_EQ(g_sent[0].code, c.code);
        EXPECT_EQ(g_sent[0].input, c.input);
        // Compared apart from the bytes, because a null input with a nonzero size would be logged
        // as empty bytes and pass the check above.
        EXPECT_EQ(g_sent[0].inputSize, c.input.size());
        EXPECT_EQ(g_sent[0].sizeGiven, c.sizeGiven);
        EXPECT_EQ(g_sent[0].capacity, c.capacity);
    }
    // The caller's header gets its words at 4 and 6.
    EXPECT_EQ(header.wZero, 0);
    EXPECT_EQ(header.wOne, 1);
    // Refused before anything is sent: a long setting, a long engine value, a long log path.
    g_sent.clear();
    BYTE big[200] = {};
    // The block may be 128 bytes long, and its three leading words take 12, so 116 is the longest
    // value that fits and 117 is refused.
    EXPECT_TRUE(WritePrinterSetting(12, big, 116));
    EXPECT_EQ(g_sent.back().inputSize, 128u);
    // Cleared here so that the one check for an empty log covers all three refusals below.
    g_sent.clear();
    EXPECT_FALSE(WritePrinterSetting(12, big, 117));
    DWORD n65 = 65, n64 = 64;
    EXPECT_FALSE(WriteEngineValue(65, 3, 6, 1, big, &n65));
    // The path field has 520 bytes including the zero, so 520 characters are one too many.
    EXPECT_FALSE(WriteLogState(51, 1, std::string(520, 'p').c_str(), 520));
    EXPECT_TRUE(g_sent.empty());
    EXPECT_TRUE(WriteEngineValue(64, 3, 6, 1, big, &n64));
    // 16 bytes of header plus the longest value allowed, 64.
    EXPECT_EQ(g_sent.back().inputSize, 80u);
    EXPECT_TRUE(WriteLogState(51, 1, longPath.c_str(), 519));
    // The block keeps its full length of 4 + 520 bytes. With 519 characters the last one lies at
    // offset 522 and the zero at 523, the final byte.
    EXPECT_EQ(g_sent.back().inputSize, 524u);
    EXPECT_EQ(g_sent.back().input[4 + 518], 'p');
    EXPECT_EQ(g_sent.back().input[4 + 519], 0);
}

// The letter is the character just before the extension, in upper case, so "zqr4wdtg.dat" gives G
// and code 7. A letter without a code of its own, such as X or K, is still returned but maps to 0,
// the same code as no letter.
TEST_F(DeviceRequests, TheDriverVariantComesFromTheDataFileName) {
    struct Case {
        const char* path;
        char letter;
        DWORD code;
    } cases[] = {
        {"C:\\WINDOWS\\SYSTEM\\ZQR4WDTJ.DAT", 'J', 1}, {"zqr4wdtg.dat", 'G', 7},
        {"ZQR4WDTX.DAT", 'X', 0},  {"ZQR4WDTF.DAT", 'F', 12}, {"ZQR4WDTI.DAT", 'I', 16},
        {"ZQR4WDTS.DAT", 'S', 10}, {"ZQR4WDTK.DAT", 'K', 0},  {"J.DAT", 'J', 1},
        {".DAT", 0, 0},            {"", 0, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DriverVariantLetterOf(c.path), c.letter) << c.path;
        EXPECT_EQ(DriverVariantCodeOf(DriverVariantLetterOf(c.path)), c.code) << c.path;
    }
    EXPECT_EQ(DriverVariantLetterOf(NULL), 0);
    // Without a printer the letter is 0, and so is the code of request 6.
    g_sw.hPrinter = NULL;
    EXPECT_EQ(GetDriverVariantLetter(), 0);
    EXPECT_EQ(GetDriverVariantCode(), 0u);
}

TEST_F(DeviceRequests, ConfigurationSettingAndCounterReplies) {
    // The paper mask and the two flags from the configuration; the record is zeroed first.
    struct Case {
        // One cassette gives bit 1, two give bits 1 and 2, three give bits 1 to 3. Four give no
        // more than three do, and a count of 0 is treated like two.
        DWORD cassettes, mask;
    } masks[] = {{0, 6}, {1, 2}, {2, 6}, {3, 0xE}, {4, 0xE}};
    for (const auto& c : masks) {
        DeviceConfigRecord reply = {};
        reply.dwNumCassette = c.cassettes;
        // The flags are derived from the cassette count so that they vary by row: the status is on
        // for 1 and 3, and connection kind 3 comes only with 2. No row has both on, so mixing them
        // up would be noticed.
        reply.dwNetworkStatus = c.cassettes & 1;
        reply.dwConnectionKind = c.cassettes == 2 ? 3 : 1;
        g_script = [&](const Sent&) { return Reply{TRUE, 0, Bytes(reply)}; };
        DeviceConfigRecord got;
        // A byte that is never written would stay 0xCC and show up in the reserved field below.
        std::memset(&got, 0xCC, sizeof got);
        ASSERT_TRUE(ReadDeviceConfig(&got));
        EXPECT_EQ(g_sw.paperMask, c.mask) << c.cassettes;
        EXPECT_EQ(g_sw.networkStatus, (c.cassettes & 1) != 0);
        EXPECT_EQ(g_sw.networkDevice, c.cassettes == 2);
        EXPECT_EQ(got.reserved0, 0u);
    }
    // A setting is cut to the caller's size, and a shorter reply lowers it.
    g_script = [](const Sent&) { return Reply{TRUE, 0, {1, 2, 3, 4}}; };
    BYTE out[4] = {};
    // The request itself goes out with room for 128 bytes even for this size, so all four bytes
    // arrive and it is ReadPrinterSetting that must cut them to two.
    DWORD size = 2;
    ASSERT_TRUE(ReadPrinterSetting(17, out, &size));
    EXPECT_EQ(size, 2u);
    EXPECT_EQ(out[1], 2);
    // The third byte of the reply must not reach the caller's buffer, which said it had room for
    // two.
    EXPECT_EQ(out[2], 0);
    g_script = [](const Sent&) { return Reply{TRUE, 0, {9, 8}}; };
    size = 4;
    ASSERT_TRUE(ReadPrinterSetting(17, out, &size));
    EXPECT_EQ(size, 2u);
    EXPECT_EQ(out[0], 9);
    DWORD timer = 0;
    g_script = [](const Sent&) { return Reply{TRUE, 0, {0x1E, 0x8A}}; };
    ASSERT_TRUE(ReadCalibrationTimer(&timer));
    // The two reply bytes are read low byte first: 0x1E, 0x8A gives 0x8A1E.
    EXPECT_EQ(timer, 0x8A1Eu);

    // Failures leave the user-mode word, clear the counter, stop the counters.
    g_script = [](const Sent& s) {
        if (s.code == 9 && s.input == Words({2})) return Reply{FALSE, 0x200000d0};
        if (s.code == 17) return Reply{FALSE, 0x200000d1};
        return Reply{TRUE, 0, Words({s.input.empty() ? 0u : 100 + s.input[0]})};
    };
    DWORD word = 0x55;
    EXPECT_FALSE(ReadUserModeWord(&word));
    EXPECT_EQ(word, 0x55u);
    EXPECT_EQ(GetLastError(), 0x200000d1u);
    DWORD counter = 7;
    EXPECT_FALSE(ReadCounter(2, &counter));
    EXPECT_EQ(counter, 0u);
    g_sent.clear();
    DWORD counters[9] = {};
    EXPECT_FALSE(ReadCounters(counters));
    ASSERT_EQ(g_sent.size(), 5u);  // 0, 1, 10, 11, then 2 fails
    // Slots follow the order of reading and not the counter's number: the fourth one read is
    // counter 11, hence 100 + 11.
    EXPECT_EQ(counters[3], 111u);
    EXPECT_EQ(counters[4], 0u);
}

TEST_F(DeviceRequests, LogStateRepliesAreBoundedAndTerminated) {
    DWORD state = 9, length = 0;
    char path[520];
    // Shorter than the state: an empty path and the state as it was.
    g_script = [](const Sent&) { return Reply{TRUE, 0, {1, 0}}; };
    // Filled with a character so that the empty path must have been written by the call and was
    // not there before.
    std::memset(path, 'x', sizeof path);
    ASSERT_TRUE(ReadLogState(50, &state, path, &length));
    EXPECT_STREQ(path, "");
    EXPECT_EQ(state, 9u);
    // The length reports what came, even when that is too short to hold a state.
    EXPECT_EQ(length, 2u);
    // A full reply without any zero: 519 characters and a zero.
    g_script = [](const Sent&) {
        std::vector<BYTE> bytes = Words({1});
        // 4 bytes of state and 520 of 'a' fill the reply completely. The last 'a' has to give way
        // to the zero, which leaves 519.
        bytes.resize(524, 'a');
        return Reply{TRUE, 0, bytes};
    };
    ASSERT_TRUE(ReadLogState(50, &state, path, &length));
    EXPECT_EQ(std::strlen(path), 519u);
    EXPECT_EQ(state, 1u);
    EXPECT_EQ(length, 524u);
    // A reply of 10 bytes says more than it holds: the path stops at the reply.
    g_script = [](const Sent&) {
        std::vector<BYTE> bytes = Words({1});
        bytes.resize(10, 'b');
        bytes.resize(524, 'c');
        // The fake delivers all 524 bytes but reports 10, so the buffer holds 'c' right after the
        // six 'b'. The path must end by the reported length: 10 - 4 = 6 characters.
        return Reply{TRUE, 0, bytes, 10};
    };
    ASSERT_TRUE(ReadLogState(52, &state, path, &length));
    EXPECT_STREQ(path, "bbbbbb");
}

TEST_F(DeviceRequests, ErrorHistoryIsClampedToTheReply) {
    // Builds a head of 8 bytes with the count in its last two, then entries of 16 bytes whose code
    // is 1, 2, 3 and so on. Count and entries are separate arguments so that the head can
    // contradict the data.
    auto reply = [](WORD count, size_t entries) {
        std::vector<BYTE> bytes(8 + 16 * entries);
        std::memcpy(&bytes[6], &count, 2);
        for (size_t i = 0; i < entries; ++i) bytes[8 + 16 * i] = static_cast<BYTE>(i + 1);
        return bytes;
    };
    // The count returned is the smallest of three numbers: what the head says, what the caller
    // wants and what arrived. For the third row that is the smallest of 9, 4 and 1.
    struct Case {
        WORD headCount;
        size_t entriesReturned;
        DWORD wanted;
        BOOL ok;
        DWORD count;
    } cases[] = {
        {3, 3, 2, TRUE, 2},   // the newest two of three
        {1, 3, 2, TRUE, 1},   // the head says one
        {9, 1, 4, TRUE, 1},   // the head says more than came
        {0, 0, 2, TRUE, 0},
    };
    for (const auto& c : cases) {
        g_script = [&](const Sent&) { return Reply{TRUE, 0, reply(c.headCount, c.entriesReturned)}; };
        ErrorHistoryEntry entries[4];
        // Marks the caller's array, so that an entry beyond those that arrived can be seen to be
        // untouched.
        std::memset(entries, 0xEE, sizeof entries);
        DWORD count = 99;
        EXPECT_EQ(ReadErrorHistoryEntries(entries, &count, c.wanted), c.ok);
        EXPECT_EQ(count, c.count);
        if (c.entriesReturned) {
            EXPECT_EQ(entries[0].wCode, 1);
        }
        if (c.entriesReturned < c.wanted) {
            EXPECT_EQ(entries[c.entriesReturned].wCode, 0xEEEE);
        }
    }
    // Under the 8-byte head: a failure.
    g_script = [](const Sent&) { return Reply{TRUE, 0, {0, 0, 0, 0, 0, 0, 1}}; };
    ErrorHistoryEntry one[1];
    DWORD count = 5;
    EXPECT_FALSE(ReadErrorHistoryEntries(one, &count, 1));
    // A reply too short for its head must leave the caller's count alone and not set it to 0.
    EXPECT_EQ(count, 5u);
}

// A record has a 28-byte head, with its length at 2 and the entry count at 5, and entries of 24
// bytes with the current value at 4 and the reference at 12. Length and count are taken as given
// and need not match the entries, which is how the bounds are tested.
std::vector<BYTE> PartReply(WORD length, BYTE count, std::vector<std::pair<DWORD, DWORD>> entries) {
    std::vector<BYTE> bytes(28 + 24 * entries.size());
    std::memcpy(&bytes[2], &length, 2);
    bytes[5] = count;
    for (size_t i = 0; i < entries.size(); ++i) {
        std::memcpy(&bytes[28 + 24 * i + 4], &entries[i].first, 4);
        std::memcpy(&bytes[28 + 24 * i + 12], &entries[i].second, 4);
    }
    return bytes;
}

TEST_F(DeviceRequests, PartRecordsAndTonerUsage) {
    // The percentage is in hundredths: 300 * 10000 / 1200 = 2500. For 10^6 of 10^6 the product is
    // 10^10, so it must be formed in more than 32 bits to give 10000. The first reference ends at
    // 28 + 16 = 44, so a length of 44 still yields a percentage although no whole entry of 24
    // bytes fits; at 40 there is neither.
    struct Case {
        const char* what;
        std::vector<BYTE> bytes;
        bool copied;
        DWORD keptLength;
        DWORD entries;
        DWORD percent;
    } cases[] = {
        {"300 of 1200", PartReply(52, 1, {{300, 1200}}), true, 52, 1, 2500},
        {"beyond 32 bits: the largest kept", PartReply(52, 1, {{1000000, 1}}), true, 52, 1, 0xFFFFFFFFu},
        {"current 10^6 of 10^6", PartReply(52, 1, {{1000000, 1000000}}), true, 52, 1, 10000},
        {"reference 0", PartReply(52, 1, {{300, 0}}), true, 52, 1, 0},
        {"no entry", PartReply(52, 0, {{300, 1200}}), true, 52, 0, 0},
        {"length 0", PartReply(0, 1, {{300, 1200}}), false, 0, 0, 0},
        {"length above what came", PartReply(4000, 3, {{300, 1200}}), true, 52, 1, 2500},
        {"count above the length", PartReply(40, 2, {{300, 1200}}), true, 40, 0, 0},
        {"the first entry's reference and no more", PartReply(44, 1, {{300, 1200}}), true, 44, 0, 2500},
        {"shorter than the head", std::vector<BYTE>(20, 0), false, 0, 0, 0},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        g_script = [&](const Sent&) { return Reply{TRUE, 0, c.bytes}; };
        BYTE* record = ReadPartRecord(SUPPLY_ID_BLACK);
        // Stops the test on a mismatch, since the reads below need a record whenever one is
        // expected.
        ASSERT_EQ(record != NULL, c.copied);
        EXPECT_EQ(g_sent.back().capacity, 4096u);
        EXPECT_EQ(g_sent.back().input, Words({SUPPLY_ID_BLACK}));
        if (!record) continue;
        WORD kept = 0;
        std::memcpy(&kept, record + 2, 2);
        // The length in the copy is lowered to what arrived, 4000 to 52 for example, so that later
        // readers of the record can rely on it as their bound.
        EXPECT_EQ(kept, c.keptLength);
        EXPECT_EQ(PartRecordEntryCount(record), c.entries);
        EXPECT_EQ(TonerUsagePercent(record), c.percent);
        // The record belongs to the caller and is released through this function. The rows that
        // return NULL have nothing to release.
        FreePartRecord(record);
    }
    EXPECT_EQ(TonerUsagePercent(NULL), 0u);
    g_script = [](const Sent&) { return Reply{FALSE, 0x200000d0}; };
    EXPECT_EQ(ReadPartRecord(PART_FUSER), nullptr);
}

// Once code 45 has succeeded, code 46 must follow on every path, also when the read or the write
// between them fails; otherwise the settings would stay locked. When 45 itself fails there is no
// lock to end, and nothing more is sent.
TEST_F(DeviceRequests, TheSettingsLockBracketsTheUserModeChange) {
    struct Case {
        const char* what;
        DWORD failing;  // the code that fails, 0 none
        BOOL ok;
        std::vector<DWORD> codes;
    } cases[] = {
        {"success", 0, TRUE, {45, 17, 18, 46}},
        {"the lock is held elsewhere", 45, FALSE, {45}},
        {"the read fails", 17, FALSE, {45, 17, 46}},
        {"the write fails", 18, FALSE, {45, 17, 18, 46}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        g_sent.clear();
        g_script = [&](const Sent& s) {
            if (s.code == c.failing) return Reply{FALSE, s.code == 45 ? DEVREQ_ERROR_SETTINGS_LOCKED : DEVREQ_ERROR_DEVICE_BUSY};
            // The lock's number comes from the device. It must be handed back unchanged in request
            // 46, which is checked below.
            if (s.code == 45) return Reply{TRUE, 0, Words({0x1234})};
            if (s.code == 17) return Reply{TRUE, 0, Words({0xF0F1})};
            return Reply{};
        };
        DWORD written = 0;
        // The first argument selects the bits to replace and the second gives their new values.
        // From 0xF0F1 this makes 0xF2F1, and bits outside the selection keep what was read.
        EXPECT_EQ(ChangeUserModeBits(USER_MODE_CUSTOM_CASSETTE | USER_MODE_DHALF_OFF,
                                     USER_MODE_CUSTOM_CASSETTE, &written),
                  c.ok);
        std::vector<DWORD> codes;
        for (const auto& s : g_sent) codes.push_back(s.code);
        EXPECT_EQ(codes, c.codes);
        if (c.failing == 45) {
            EXPECT_EQ(GetLastError(), 0x200000ceu);
        }
        if (c.failing == 17 || c.failing == 18) {
            // The closing request 46 comes after the failure, yet the caller must still see the
            // error of the failed step.
            EXPECT_EQ(GetLastError(), 0x200000d1u);
        }
        for (const auto& s : g_sent) {
            if (s.code == 46) {
                EXPECT_EQ(s.input, Words({0x1234}));
            }
            if (s.code == 18) {
                EXPECT_EQ(s.input, Words({0xF2F1}));  // 0x100 cleared, 0x200 set
            }
        }
        if (c.ok) {
            EXPECT_EQ(written, 0xF2F1u);
        }
    }
}

// The engine item addressed by a code-33 or code-34 request.
std::string ItemOf(const Sent& s) {
    EngineParameterHeader h;
    std::memcpy(&h, s.input.data(), sizeof h);
    return std::to_string(h.wClass) + "/" + std::to_string(h.wGroup) + "/" + std::to_string(h.wItem);
}

TEST_F(DeviceRequests, GroupAReadsItsItemsTheUserModeBitAndTheHours) {
    g_script = [](const Sent& s) {
        if (s.code == 33) {
            EngineParameterHeader h;
            std::memcpy(&h, s.input.data(), sizeof h);
            // Each item answers with its own number, so a slot's value shows which item it was
            // filled from.
            WORD v = static_cast<WORD>(h.wItem);
            return Reply{TRUE, 0, Bytes(v)};
        }
        if (s.code == 17) return Reply{TRUE, 0, Words({0x100})};
        if (s.code == 11) return Reply{TRUE, 0, {0x07, 0x07}};  // 1799 minutes
        return Reply{};
    };
    WORD slots[25] = {};
    ASSERT_TRUE(ReadEngineSettingGroup(SETTING_GROUP_A, slots));
    // 23 engine items, then the user-mode word for slot 23 and printer setting 19 for slot 24.
    ASSERT_EQ(g_sent.size(), 25u);
    EXPECT_EQ(ItemOf(g_sent[0]), "3/20/1");
    EXPECT_EQ(ItemOf(g_sent[22]), "5/1/410");
    EXPECT_EQ(g_sent[23].code, 17u);
    EXPECT_EQ(g_sent[24].code, 11u);
    EXPECT_EQ(slots[4], 8);
    EXPECT_EQ(slots[23], 1);
    // Minutes become whole hours, rounded down: 1799 / 60 = 29.
    EXPECT_EQ(slots[24], 29);

    // The write: rows, then the lock sequence with bit 8 from slot 23, then 29 hours as 1740.
    g_sent.clear();
    g_script = [](const Sent& s) {
        if (s.code == 45) return Reply{TRUE, 0, Words({5})};
        if (s.code == 17) return Reply{TRUE, 0, Words({0x8100})};
        return Reply{};
    };
    slots[23] = 0;
    ASSERT_TRUE(WriteEngineSettingGroup(SETTING_GROUP_A, slots));
    // 23 engine writes, the four requests of the lock sequence and one setting write.
    ASSERT_EQ(g_sent.size(), 28u);
    EXPECT_EQ(g_sent[22].code, 34u);
    EXPECT_EQ(g_sent[23].code, 45u);
    // Slot 23 is 0, so bit 8 goes: 0x8100 becomes 0x8000. The top bit, which does not belong to
    // this group, must survive.
    EXPECT_EQ(g_sent[25].input, Words({0x8000}));
    EXPECT_EQ(g_sent[26].code, 46u);
    EXPECT_EQ(g_sent[27].code, 12u);
    std::vector<BYTE> hours = Words({19, 0, 2});
    hours.push_back(1740 & 0xFF);
    hours.push_back(1740 >> 8);
    EXPECT_EQ(g_sent[27].input, hours);
}

TEST_F(DeviceRequests, GroupsStopOrGoOnByTheirKind) {
    // The third row of B and D fails.
    auto failThird = [](const char* third) {
        return [third](const Sent& s) {
            if (ItemOf(s) == third) return Reply{FALSE, 0x200000d0};
            return Reply{TRUE, 0, {0x11, 0x22}};
        };
    };
    WORD slots[25];
    g_script = failThird("3/6/2");
    EXPECT_FALSE(WriteEngineSettingGroup(SETTING_GROUP_B, slots));
    // B gives up at the failing row: two rows written, the third refused, nothing after it.
    EXPECT_EQ(g_sent.size(), 3u);
    g_sent.clear();
    g_script = failThird("3/14/175");
    EXPECT_TRUE(WriteEngineSettingGroup(SETTING_GROUP_D, slots));
    // D carries on past the same kind of failure, sends all twelve rows and still reports success.
    EXPECT_EQ(g_sent.size(), 12u);
    g_sent.clear();
    std::memset(slots, 0x77, sizeof slots);
    EXPECT_TRUE(ReadEngineSettingGroup(SETTING_GROUP_D, slots));
    EXPECT_EQ(g_sent.size(), 12u);
    EXPECT_EQ(slots[2], 0);  // cleared, and its read failed
    EXPECT_EQ(slots[3], 0x2211);
    // Rows are not in the order of their item numbers: 181 is the fifth, while 180 comes last.
    EXPECT_EQ(ItemOf(g_sent[4]), "3/14/181");
    // D's last row failing fails the group.
    g_sent.clear();
    g_script = failThird("3/14/180");
    EXPECT_FALSE(ReadEngineSettingGroup(SETTING_GROUP_D, slots));
    // E: both rows, 401 then 400.
    g_sent.clear();
    g_script = failThird("none");
    EXPECT_TRUE(ReadEngineSettingGroup(SETTING_GROUP_E, slots));
    ASSERT_EQ(g_sent.size(), 2u);
    EXPECT_EQ(ItemOf(g_sent[0]), "5/1/401");
    // F clears slot 0 and slot 1's low byte before it reads; a failure of row 0 stops it there.
    g_sent.clear();
    g_script = [](const Sent&) { return Reply{FALSE, 0x200000d0}; };
    slots[0] = 0x1234;
    slots[1] = 0x5678;
    EXPECT_FALSE(ReadEngineSettingGroup(SETTING_GROUP_F, slots));
    EXPECT_EQ(slots[0], 0);
    EXPECT_EQ(slots[1], 0x5600);
    EXPECT_EQ(g_sent.size(), 1u);
    // C stops at its first failure.
    g_sent.clear();
    g_script = failThird("3/14/137");
    EXPECT_FALSE(ReadEngineSettingGroup(SETTING_GROUP_C, slots));
    EXPECT_EQ(g_sent.size(), 3u);
    // Callers size their slot arrays by this number. A has the 25 slots used for the arrays here.
    EXPECT_EQ(EngineSettingGroupSlots(SETTING_GROUP_A), 25u);
    EXPECT_FALSE(ReadEngineSettingGroup(6, slots));
}

// The caller's text can hold a password, so the whole buffer is cleared after a success and after
// a failure alike. The sent bytes can still be checked, because the fake logged a copy before the
// wipe.
TEST_F(DeviceRequests, TheNetworkTextIsSentWithItsZeroAndWipedWhateverTheResult) {
    for (BOOL ok : {TRUE, FALSE}) {
        g_sent.clear();
        g_script = [ok](const Sent&) { return ok ? Reply{} : Reply{FALSE, DEVREQ_ERROR_PASSWORD_MISMATCH}; };
        char text[1024] = "IP Address : 10.0.0.9\nROOT_PWD. : \xC1\xC2\n";
        size_t length = std::strlen(text);
        EXPECT_EQ(WriteNetworkSettings(text, sizeof text), ok);
        if (!ok) {
            // Wiping happens after the request, and the request's error must still be there for
            // the caller.
            EXPECT_EQ(GetLastError(), DEVREQ_ERROR_PASSWORD_MISMATCH);
        }
        ASSERT_EQ(g_sent.size(), 1u);
        EXPECT_EQ(g_sent[0].code, 32u);
        // Only the text and its zero are sent, not the 1024 bytes of the buffer.
        EXPECT_EQ(g_sent[0].inputSize, length + 1);
        EXPECT_EQ(g_sent[0].input.back(), 0);
        // Goes through the full buffer and not just the text's own length.
        for (char c : text) {
            ASSERT_EQ(c, 0);
        }
    }
    // A text without its zero inside the buffer is not sent, and still wiped.
    g_sent.clear();
    char unterminated[8];
    std::memset(unterminated, 'a', sizeof unterminated);
    // With eight characters and no zero the end of the text cannot be found within the size given,
    // so the call has to refuse without reading on.
    EXPECT_FALSE(WriteNetworkSettings(unterminated, sizeof unterminated));
    EXPECT_TRUE(g_sent.empty());
    for (char c : unterminated) {
        EXPECT_EQ(c, 0);
    }
}

}  // namespace
