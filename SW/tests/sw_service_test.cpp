// The service mode and special management dialogs in the test process: their numeric fields,
// run through RunDialog against a small fake printer behind SmPsw_DeviceRequest2 that decodes
// the requests (engine items, user-mode word, settings lock, part records, resets, logs), the
// way a user drives them (typed keys, clicks, the question boxes answered).
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "sw_panel_machine.h"
#include "sw_thread_dialogs.h"
#include "sw_test_registry.h"
#include "winsim/testlib.h"

namespace {

using swtest::Ansi;

// A started Japanese machine: the dialogs' windows, message boxes and the registry.
std::unique_ptr<winsim::testing::Machine> g_machine;

// Runs the service dialogs for real and checks both what they show and what they send. The
// environment starts one simulated machine for the whole program, and the fixture gives each test
// a new FakePrinter and installs FakeDeviceRequest2 as the request entry. A test prepares the
// printer's state, queues steps in a Script and calls Run, which blocks in RunDialog while a timer
// carries out the steps. Afterwards it compares the captured texts and the recorded writes. The
// numeric and text helper tests need neither dialog nor printer.
class ServiceEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        winsim::testing::MachineOptions options;
        options.name = "CLIENTPC";
        options.user = "Alice";
        g_machine = std::make_unique<winsim::testing::Machine>(options);
        g_machine->Attach();
        g_sw.hInstance = GetModuleHandleA(NULL);
    }
    void TearDown() override { g_machine.reset(); }
};
// The initializer registers the environment before main runs the tests; the variable exists just
// to make that call happen. GoogleTest takes ownership of the object and deletes it.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new ServiceEnvironment);

// ---- the fake printer ----------------------------------------------------------------------------

using Item = std::tuple<WORD, WORD, WORD>;  // class, group, item

// One engine parameter write as received. The length is the request's own first word and the bytes
// are what follows its 16-byte header, so the two can differ: the drum reset states 4 and carries
// 16 bytes.
struct EngineWrite {
    Item item;
    WORD valueLength;
    std::vector<BYTE> bytes;
};

// The printer's state, the failures a test asks for and a record of what the dialogs sent. An item
// in failingItems fails on reading and on writing; a code in failingCodes fails before its request
// is decoded.
struct FakePrinter {
    std::map<Item, std::vector<BYTE>> engine;
    std::set<Item> failingItems;
    std::set<DWORD> failingCodes;
    std::set<DWORD> failingResets;
    std::vector<EngineWrite> engineWrites;
    std::vector<DWORD> resets;
    std::vector<DWORD> codes;  // every request, in order
    DWORD userMode = 0;
    WORD longSleepMinutes = 480;
    std::vector<DWORD> resettable;
    std::map<DWORD, std::vector<BYTE>> parts;
    ImageDensityRecord density = {};
    DeviceConfigRecord config = {};
    // Both directions use the read code as key: a write request looks up its log under its own
    // code less one.
    std::map<DWORD, std::pair<DWORD, std::string>> logs;  // read code: state, path
    std::vector<std::pair<DWORD, std::pair<DWORD, std::string>>> logWrites;
    int serviceErrorClears = 0;

    // Stores the value as two bytes, low byte first, as the dialogs send it: -4 becomes FC FF.
    void SetSlot(WORD c, WORD g, WORD i, SHORT value) {
        engine[{c, g, i}] = {static_cast<BYTE>(value & 0xFF), static_cast<BYTE>((value >> 8) & 0xFF)};
    }
    // Every item of every group the dialogs read, 0.
    void FillGroups() {
        // An item missing from the map is answered with an error, so the items the dialogs read
        // must exist even where a test does not care about their value.
        static const Item items[] = {
            {3, 20, 1},   {3, 10, 34},  {3, 10, 35},  {3, 10, 33},  {3, 10, 8},   {3, 8, 98},   {3, 8, 99},
            {3, 8, 100},  {3, 8, 101},  {3, 8, 91},   {3, 8, 92},   {3, 8, 93},   {3, 8, 94},   {3, 13, 63},
            {3, 13, 64},  {3, 13, 65},  {3, 13, 66},  {5, 1, 200},  {5, 1, 257},  {5, 1, 246},  {5, 1, 108},
            {5, 1, 244},  {5, 1, 410},  {3, 6, 1},    {3, 6, 14},   {3, 6, 2},    {3, 6, 3},    {3, 6, 7},
            {3, 6, 15},   {3, 6, 8},    {3, 6, 9},    {5, 1, 235},  {5, 1, 399},  {3, 14, 137}, {3, 14, 138},
            {3, 14, 139}, {3, 14, 140}, {5, 1, 28},   {5, 1, 402},  {3, 20, 28},  {3, 20, 22},  {3, 20, 23},
            {3, 20, 24},  {3, 20, 25},  {3, 20, 30},
        };
        for (const Item& item : items) engine[item] = {0, 0};
        // Twelve consecutive items, the ones the second special settings dialog writes; a later
        // test counts exactly twelve writes.
        for (WORD i = 173; i <= 184; ++i) engine[{3, 14, i}] = {0, 0};
    }
    // Returns the writes of one item in the order they arrived, so a test can check how often it
    // was written as well as the value.
    std::vector<EngineWrite> WritesOf(WORD c, WORD g, WORD i) const {
        std::vector<EngineWrite> out;
        for (const auto& w : engineWrites)
            if (w.item == Item{c, g, i}) out.push_back(w);
        return out;
    }
};

// The request entry is a plain function pointer with no room for test data, so its state has to be
// global. SetUp replaces it with a new one.
FakePrinter g_printer;

BOOL Fail(DWORD error) {
    SetLastError(error);
    return FALSE;
}

// Answers a read. The caller passes its buffer size in outputSize and gets the real size back. A
// buffer that is too small fails with 122, ERROR_INSUFFICIENT_BUFFER, and a null output still
// reports the size.
template <typename T>
BOOL Reply(const T* data, DWORD size, LPVOID output, LPDWORD outputSize) {
    if (!outputSize || *outputSize < size) return Fail(122);
    if (output) std::memcpy(output, data, size);
    *outputSize = size;
    return TRUE;
}

// Stands in for the library's device request function. It decodes the input by byte offset,
// answers from g_printer or changes it, and reports failure as the real call would be seen by a
// dialog: FALSE with a last error set.
BOOL WINAPI FakeDeviceRequest2(PswPrinterContext*, DWORD code, LPVOID input, DWORD inputSize, LPVOID output,
                               LPDWORD outputSize) {
    FakePrinter& p = g_printer;
    // Recorded before the failure check, so refused requests are in the list too.
    p.codes.push_back(code);
    if (p.failingCodes.count(code)) return Fail(0x200000d1);
    const BYTE* in = static_cast<const BYTE*>(input);
    // Reads a little-endian word at a byte offset. Neither this nor the next helper checks
    // inputSize, so a request must be long enough for the fields its case reads.
    auto word = [&](size_t at) { return static_cast<WORD>(in[at] | (in[at + 1] << 8)); };
    auto dword = [&](size_t at) {
        DWORD v;
        std::memcpy(&v, in + at, 4);
        return v;
    };
    switch (code) {
        case DEVREQ_READ_ENGINE_PARAMETER: {
            // Class, group and item stand at offsets 8, 10 and 12, in reading and in writing
            // alike.
            Item item{word(8), word(10), word(12)};
            auto found = p.engine.find(item);
            if (found == p.engine.end() || p.failingItems.count(item)) return Fail(0x200000d0);
            return Reply(found->second.data(), static_cast<DWORD>(found->second.size()), output, outputSize);
        }
        case DEVREQ_WRITE_ENGINE_PARAMETER: {
            Item item{word(8), word(10), word(12)};
            if (p.failingItems.count(item)) return Fail(0x200000d0);
            // The value starts after the 16-byte header, so a write must be at least that long.
            // Exactly 16 bytes give an empty value.
            std::vector<BYTE> bytes(in + 16, in + inputSize);
            p.engineWrites.push_back({item, word(0), bytes});
            // A write without a value is recorded but leaves the stored item alone; the transfer
            // roller reset sends one of these.
            if (!bytes.empty()) p.engine[item] = bytes;
            return TRUE;
        }
        case DEVREQ_READ_USER_MODE:
            return Reply(&p.userMode, 4, output, outputSize);
        case DEVREQ_WRITE_USER_MODE:
            // The whole word is replaced, so a dialog that changes one bit must send the others
            // back as it read them.
            p.userMode = dword(0);
            return TRUE;
        case DEVREQ_BEGIN_SETTINGS_LOCK: {
            // A fixed token. Ending the lock succeeds only with this number, so a dialog has to
            // hand back what the begin request gave it.
            DWORD token = 77;
            return Reply(&token, 4, output, outputSize);
        }
        case DEVREQ_END_SETTINGS_LOCK:
            return dword(0) == 77 ? TRUE : Fail(0x200000cf);
        case DEVREQ_READ_SETTING: {
            BYTE reply[128] = {};
            // Setting 19, the long sleep time in minutes, is the one setting that can be read
            // here. Writes to other settings succeed without changing anything.
            if (dword(0) != 19) return Fail(0x200000d0);
            std::memcpy(reply, &p.longSleepMinutes, 2);
            DWORD size = std::min<DWORD>(*outputSize, 2);
            std::memcpy(output, reply, size);
            *outputSize = 2;
            return TRUE;
        }
        case DEVREQ_WRITE_SETTING:
            if (dword(0) == 19) std::memcpy(&p.longSleepMinutes, in + 12, 2);
            return TRUE;
        case DEVREQ_READ_RESETTABLE_PARTS:
            // The reply is an array of DWORD part ids, and its size is counted in bytes: four
            // parts give 16.
            return Reply(p.resettable.data(), static_cast<DWORD>(p.resettable.size() * 4), output, outputSize);
        case DEVREQ_RESET_COUNTER:
            // A refused reset is not recorded, so the list holds the successful ones in their
            // order.
            if (p.failingResets.count(dword(0))) return Fail(0x200000d0);
            p.resets.push_back(dword(0));
            return TRUE;
        case DEVREQ_READ_PART: {
            auto found = p.parts.find(dword(0));
            if (found == p.parts.end()) return Fail(0x200000d0);
            return Reply(found->second.data(), static_cast<DWORD>(found->second.size()), output, outputSize);
        }
        case DEVREQ_READ_IMAGE_DENSITY:
            return Reply(&p.density, sizeof p.density, output, outputSize);
        case DEVREQ_READ_DEVICE_CONFIG:
            return Reply(&p.config, sizeof p.config, output, outputSize);
        case DEVREQ_CLEAR_SERVICE_ERROR:
            ++p.serviceErrorClears;
            return TRUE;
        case DEVREQ_READ_INTERNAL_LOG_STATE:
        case DEVREQ_READ_MESSAGE_LOG_STATE: {
            LogSaveState state = {};
            state.dwState = p.logs[code].first;
            // The structure was zeroed and one byte is held back, so the path stays terminated
            // even when it is cut.
            std::strncpy(state.szPath, p.logs[code].second.c_str(), sizeof state.szPath - 1);
            return Reply(&state, sizeof state, output, outputSize);
        }
        case DEVREQ_WRITE_INTERNAL_LOG_STATE:
        case DEVREQ_WRITE_MESSAGE_LOG_STATE: {
            DWORD state = dword(0);
            // A path is taken only from a start request, state 1, that has bytes after the state.
            // A stop is recorded with an empty path.
            std::string path = state == 1 && inputSize > 4 ? std::string(reinterpret_cast<const char*>(in + 4)) : "";
            // Recorded before the two failure checks below, which lets a test see a refused start
            // and the stop that follows it.
            p.logWrites.push_back({code, {state, path}});
            // Adding 1000 or 2000 to a write code in failingCodes makes just the start or just the
            // stop fail. The plain code would fail both at the top of the function, before they
            // are recorded.
            if (state == 1 && p.failingCodes.count(code + 1000)) return Fail(0x200000d1);  // the start only
            if (state == 0 && p.failingCodes.count(code + 2000)) return Fail(0x200000d1);  // the stop only
            // Reached only when the write was not refused, so after a failed stop the log still
            // counts as recording.
            p.logs[code - 1] = {state, path};
            return TRUE;
        }
    }
    // Error 50 is ERROR_NOT_SUPPORTED, the answer to a request code with no case above.
    return Fail(50);
}

// ---- driving a modal dialog ------------------------------------------------------------------------

using Window = ThreadDialog;
inline std::vector<Window> Dialogs() { return ThreadDialogs(); }

// Finds an enabled window by title. A modal box disables its owner, so when both have the same
// title, as in the drum counter reset, this returns the box, and the dialog is found again once
// the box has closed.
HWND WindowTitled(const char* utf8) {
    for (const auto& w : Dialogs())
        if (w.title == Ansi(utf8) && IsWindowEnabled(w.hwnd)) return w.hwnd;
    return NULL;
}

// A script of steps run from a thread timer while RunDialog's modal loops run; each step runs
// again on the next tick until it returns true. A script that does not finish in 10 s fails
// and closes what is open.
class Script {
  public:
    using Step = std::function<bool()>;
    Script& Then(Step step) {
        steps_.push_back(std::move(step));
        return *this;
    }
    // Waits for a window of that title, then runs f on it once.
    Script& On(const char* title, std::function<void(HWND)> f) {
        // The title is copied into the step, which runs later, when the caller's pointer need not
        // be valid any more. The window is looked up again on each tick.
        std::string t = title;
        return Then([t, f] {
            HWND w = WindowTitled(t.c_str());
            if (!w) return false;
            f(w);
            return true;
        });
    }
    // Waits for a message box of that title, keeps its text, presses a button.
    Script& Answer(const char* title, UINT button, std::string* text = nullptr) {
        // The text pointer is used while the script runs, so the string must outlive Run. Control
        // 0xFFFF is the message box's static text.
        return On(title, [button, text](HWND box) {
            if (text) *text = Ansi("") + [&] {
                char t[512] = "";
                GetDlgItemTextA(box, 0xFFFF, t, sizeof t);
                return std::string(t);
            }();
            // Posted, not sent, so that the step returns first. If the button's handler opened
            // another window while running inside the step, Tick would see running_ set and the
            // script would stand still until the time limit.
            PostMessageA(box, WM_COMMAND, button, 0);
        });
    }
    Script& Click(const char* title, int id) {
        return On(title, [id](HWND d) { PostMessageA(d, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(d, id))); });
    }
    // Runs the dialog with the script; true when every step ran.
    bool Run(DWORD dialogId) {
        // Publishes this script for the timer callback, then blocks in RunDialog until the dialog
        // ends. Only one script can run at a time. Steps that capture local variables by reference
        // are done with them when this returns.
        current_ = this;
        ticks_ = 0;
        UINT_PTR timer = SetTimer(NULL, 0, 10, Tick);
        RunDialog(g_sw.hInstance, NULL, dialogId, 0);
        KillTimer(NULL, timer);
        current_ = nullptr;
        // Steps left over mean that the dialog closed too early. The second condition is needed
        // because the time limit empties the queue itself.
        return steps_.empty() && !timedOut_;
    }

  private:
    // Runs at most one step per tick, so the windows can handle posted messages before the next
    // step looks for its window.
    static void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD) {
        Script* s = current_;
        // A step can send messages that run a message loop of their own, and the timer keeps
        // ticking there. Without this check the same step would start again inside itself.
        if (!s || s->running_) return;
        s->running_ = true;
        // 1000 ticks of 10 ms make the 10 seconds. The count stays above the limit, so later ticks
        // go on posting Cancel until nested dialogs are closed as well.
        if (++s->ticks_ > 1000) {
            s->timedOut_ = true;
            s->steps_.clear();
            for (const auto& w : Dialogs()) PostMessageA(w.hwnd, WM_COMMAND, IDCANCEL, 0);
        } else if (!s->steps_.empty() && s->steps_.front()()) {
            // Removed only after the step returned true; one that is still waiting for its window
            // stays at the front.
            s->steps_.pop_front();
        }
        s->running_ = false;
    }
    // A timer callback gets no pointer of its own choosing, so it finds the running script here.
    static inline Script* current_ = nullptr;
    std::deque<Step> steps_;
    int ticks_ = 0;
    bool running_ = false;
    bool timedOut_ = false;
};

// Reads a control's text in the machine's code page, so Japanese results are compared with
// Ansi(...). The buffer takes the 300-character log path whole.
std::string Text(HWND dialog, int id) {
    char text[600] = "";
    GetDlgItemTextA(dialog, id, text, sizeof text);
    return text;
}

// Replaces the text without going through the key filter, so a test can put in what could not be
// typed, such as "1-".
void SetText(HWND dialog, int id, const char* text) {
    SetDlgItemTextA(dialog, id, text);
}

// Typed characters through the edit's own key handling.
void Type(HWND dialog, int id, const char* keys) {
    HWND edit = GetDlgItem(dialog, id);
    // The BYTE cast keeps characters above 0x7F from turning into negative values. The messages
    // are sent, so the text is complete when the loop ends.
    for (const char* k = keys; *k; ++k) SendMessageA(edit, WM_CHAR, static_cast<BYTE>(*k), 0);
}

// CB_GETCURSEL is negative when nothing is selected, and the result is then an empty string.
std::string ComboText(HWND dialog, int id) {
    LRESULT at = SendDlgItemMessageA(dialog, id, CB_GETCURSEL, 0, 0);
    char text[64] = "";
    if (at >= 0) SendDlgItemMessageA(dialog, id, CB_GETLBTEXT, at, reinterpret_cast<LPARAM>(text));
    return text;
}

// One spin click: the step, then the final scroll notification.
void Spin(HWND dialog, int spinId, int step) {
    HWND spin = GetDlgItem(dialog, spinId);
    NMUPDOWN move = {};
    move.hdr.hwndFrom = spin;
    move.hdr.idFrom = static_cast<UINT_PTR>(spinId);
    move.hdr.code = UDN_DELTAPOS;
    move.iDelta = step;
    // Both notifications are sent rather than posted, so the new text can be read on the next line
    // of a test.
    SendMessageA(dialog, WM_NOTIFY, static_cast<WPARAM>(spinId), reinterpret_cast<LPARAM>(&move));
    SendMessageA(dialog, WM_VSCROLL, MAKEWPARAM(SB_ENDSCROLL, 0), reinterpret_cast<LPARAM>(spin));
}

class ServiceDialogs : public ::testing::Test {
  protected:
    // Tests with several cases also call this themselves, to start each case with a new printer:
    // items at 0, no failures and no recorded requests.
    void SetUp() override {
        g_printer = FakePrinter{};
        g_printer.FillGroups();
        // Just a non-null value to stand for an open printer. The fake ignores it, and it must not
        // be dereferenced.
        g_sw.context = reinterpret_cast<PswPrinterContext*>(0x1000);
        g_sw.psm.DeviceRequest2 = FakeDeviceRequest2;
        CopyText(g_sw.printerName, sizeof g_sw.printerName, "Kavro QLM4820");
        CopyText(g_sw.port, sizeof g_sw.port, "LPT1:");
    }
    // Takes the fake out of the global state again, so that no later test sends requests to it by
    // accident.
    void TearDown() override {
        g_sw.context = NULL;
        g_sw.psm.DeviceRequest2 = NULL;
    }
};

// ---- numeric fields ---------------------------------------------------------------------------------

TEST(NumericFields, KeysEachKindTakes) {
    // The backspace character arrives as a key too and has to be let through for each kind. A
    // count takes no sign, and a whole number no point.
    struct Case {
        DWORD kind;
        const char* kept;
        const char* dropped;
    } cases[] = {
        {NUMERIC_TENTHS, "0123456789+-.\b", "a ,eE/"},
        {NUMERIC_INTEGER, "0123456789+-\b", ".a ,"},
        {NUMERIC_COUNT, "0123456789\b", "+-.a "},
    };
    for (const auto& c : cases) {
        for (const char* k = c.kept; *k; ++k) EXPECT_TRUE(NumericKeyAllowed(c.kind, static_cast<BYTE>(*k))) << c.kind << *k;
        for (const char* k = c.dropped; *k; ++k) EXPECT_FALSE(NumericKeyAllowed(c.kind, static_cast<BYTE>(*k))) << c.kind << *k;
    }
}

TEST(NumericFields, TenthsEditLimitBeforeEachKey) {
    // The expected limits follow the text before the key. A digit after "1" gives 2, one more with
    // a sign. A point after "12" gives 4, room for itself and one decimal. Backspace gives the
    // full 5 back, and text that already has a point keeps its limit.
    struct Case {
        const char* text;
        DWORD current;
        char key;
        DWORD limit;
    } cases[] = {
        {"1", 5, '2', 2},     {"1", 2, '\b', 5},   {"1", 2, '-', 2},    {"-1", 3, '+', 3},
        {"12", 3, '.', 4},    {"1.2", 4, '.', 4},  {"123", 4, '.', 5},  {"1.25", 5, '3', 5},
        {"-1.25", 5, '3', 5}, {"", 5, '.', 2},     {"-1.2", 5, '\b', 5},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TenthsKeyLimit(c.text, 5, c.current, static_cast<BYTE>(c.key)), c.limit) << c.text << " " << c.key;
}

TEST(NumericFields, TextsAsNumbersAndTheirNormalForms) {
    // Tenths are kept as whole numbers, and further decimals are cut towards zero: "1.25" gives 12
    // and "-1.25" gives -12. Too many digits stop at 99999999 instead of overflowing. Empty text,
    // a lone sign or a second point is invalid.
    struct Case {
        DWORD kind;
        const char* text;
        bool valid;
        LONG value;
        const char* normal;
    } cases[] = {
        {NUMERIC_TENTHS, "1.25", true, 12, "1.2"},    {NUMERIC_TENTHS, "-1.25", true, -12, "-1.2"},
        {NUMERIC_TENTHS, "15.1", true, 151, "15.1"},  {NUMERIC_TENTHS, "-0.50", true, -5, "-0.5"},
        {NUMERIC_TENTHS, "+3", true, 30, "3.0"},      {NUMERIC_TENTHS, ".5", true, 5, "0.5"},
        {NUMERIC_TENTHS, "10.05", true, 100, "10.0"}, {NUMERIC_TENTHS, "", false, 0, ""},
        {NUMERIC_TENTHS, "1.2.3", false, 0, ""},      {NUMERIC_TENTHS, "1-", false, 0, ""},
        {NUMERIC_TENTHS, "99999999999999", true, 99999999, "9999999.9"},
        {NUMERIC_INTEGER, "+03", true, 3, "3"},       {NUMERIC_INTEGER, "-0", true, 0, "0"},
        {NUMERIC_INTEGER, "-127", true, -127, "-127"}, {NUMERIC_INTEGER, "1.0", false, 0, ""},
        {NUMERIC_INTEGER, "-", false, 0, ""},         {NUMERIC_COUNT, "99999", true, 99999, "99999"},
        {NUMERIC_COUNT, "007", true, 7, "7"},         {NUMERIC_COUNT, "-1", false, 0, ""},
    };
    for (const auto& c : cases) {
        // A start value that no case expects, so a parser that reports success without storing a
        // result is noticed.
        LONG value = -77;
        ASSERT_EQ(ParseNumericText(c.kind, c.text, &value) != FALSE, c.valid) << c.text;
        if (!c.valid) continue;
        EXPECT_EQ(value, c.value) << c.text;
        char normal[32];
        FormatNumericValue(c.kind, value, normal, sizeof normal);
        EXPECT_STREQ(normal, c.normal) << c.text;
    }
}

TEST(NumericFields, SpinStepsClampAndFallBackToTheLastAcceptedValue) {
    // The range is -150 to 150, that is -15.0 to 15.0, and 40 is the last accepted value. The
    // second field works in whole numbers from -5 to 5, with -2 as its last accepted value.
    NumericField tenths = {1, 2, 3, -150, 150, 5, 0, NUMERIC_TENTHS, 0, 40, NULL, NULL};
    NumericField whole = {1, 2, 3, -5, 5, 2, 0, NUMERIC_INTEGER, 0, -2, NULL, NULL};
    // The text is cut to 12 tenths before the step is added, giving 13. A step past either end
    // stays at that end.
    EXPECT_EQ(NumericSpinValue(&tenths, "1.25", 1), 13);
    EXPECT_EQ(NumericSpinValue(&tenths, "14.9", 1), 150);
    EXPECT_EQ(NumericSpinValue(&tenths, "15.0", 1), 150);
    EXPECT_EQ(NumericSpinValue(&tenths, "-15.0", -1), -150);
    EXPECT_EQ(NumericSpinValue(&tenths, "15.1", -1), 40);  // out of range: the last accepted
    EXPECT_EQ(NumericSpinValue(&tenths, "+-", 1), 40);
    EXPECT_EQ(NumericSpinValue(&whole, "5", 1), 5);
    EXPECT_EQ(NumericSpinValue(&whole, "", 1), -2);
    EXPECT_EQ(NumericSpinValue(&whole, "+03", -1), 2);
}

TEST(SpecialManagementTexts, TonerDensityAndTheBrowseSplit) {
    char text[32];
    TonerConsumptionText(NULL, text, sizeof text);
    EXPECT_STREQ(text, "-----");
    // A record whose entry count is 0, and one with 300 of 1200 used.
    std::vector<BYTE> record(52, 0);
    // The record length, 28 bytes of header and one entry of 24. The used amount at 0x20 and the
    // reference at 0x28 both lie in that first entry.
    record[2] = 52;
    TonerConsumptionText(record.data(), text, sizeof text);
    EXPECT_STREQ(text, "  0.00");
    // With the entry count at 0 the text was "  0.00". Now the entry counts, and 300 of 1200 gives
    // 25 percent.
    record[5] = 1;
    DWORD current = 300, reference = 1200;
    std::memcpy(&record[0x20], &current, 4);
    std::memcpy(&record[0x28], &reference, 4);
    TonerConsumptionText(record.data(), text, sizeof text);
    EXPECT_STREQ(text, " 25.00");

    // The dashes are expected after a failed read, for a divisor of 0, for an x of 0 and when x
    // and y are both 240. The remaining two rows have numbers to show.
    struct Density {
        BOOL read;
        DWORD x, y, scale, divisor, value;
        const char* text;
    } densities[] = {
        {TRUE, 300, 400, 100, 2, 50, " 25.0"}, {TRUE, 240, 240, 100, 2, 50, "-----"},
        {TRUE, 300, 400, 100, 0, 50, "-----"}, {TRUE, 0, 400, 100, 2, 50, "-----"},
        {FALSE, 300, 400, 100, 2, 50, "-----"}, {TRUE, 1236, 1236, 3, 1, 7000, "  2.1"},
    };
    for (const auto& d : densities) {
        ImageDensityText(d.read, d.x, d.y, d.scale, d.divisor, d.value, text, sizeof text);
        EXPECT_STREQ(text, d.text) << d.x << " " << d.y << " " << d.divisor;
    }

    // "表" is 0x95 0x5C in code page 932: its trail byte is no separator.
    struct Split {
        std::string text, folder, file;
    } splits[] = {
        {"C:\\\x95\x5C\\a.ENG", "C:\\\x95\x5C", "a.ENG"},
        {"C:\\logs\\b.LOG", "C:\\logs", "b.LOG"},
        {"\x95\x5C.ENG", "", "\x95\x5C.ENG"},
        {"a.ENG", "", "a.ENG"},
        {"C:\\", "C:", ""},
    };
    // The split is at the last real separator, which belongs to neither part: "C:\" gives the
    // folder "C:" and an empty file. A text without a separator is all file name.
    for (const auto& s : splits) {
        char folder[MAX_PATH], file[MAX_PATH];
        SplitLogPath(s.text.c_str(), folder, sizeof folder, file, sizeof file);
        EXPECT_EQ(folder, s.folder) << s.text;
        EXPECT_EQ(file, s.file) << s.text;
    }
}

// ---- service settings 1 (group A) -------------------------------------------------------------------

TEST_F(ServiceDialogs, ServiceSettingsShowsTheGroupAndWritesTheCheckedFields) {
    g_printer.SetSlot(3, 10, 34, 9);   // slot 1 outside -5..5: shown 0
    g_printer.SetSlot(3, 10, 35, -4);  // slot 2
    g_printer.SetSlot(5, 1, 246, 1);   // slot 19: DMAX "Off"
    g_printer.SetSlot(5, 1, 410, -1);  // slot 22
    g_printer.userMode = 0x100;        // slot 23: DHALF "Off"
    // 1439 minutes are 23 hours and 59 minutes, and the field shows whole hours. OK therefore
    // writes back 23 * 60 = 1380.
    g_printer.longSleepMinutes = 1439;  // 23 hours
    std::map<std::string, std::string> seen;
    std::string range;
    Script script;
    script.On("サービス設定1", [&](HWND d) {
        seen["slot0"] = Text(d, 1661);
        seen["slot1"] = Text(d, 1664);
        seen["slot2"] = Text(d, 1485);
        seen["slot22"] = Text(d, 1541);
        seen["sleep"] = Text(d, 1538);
        seen["dmax"] = ComboText(d, 1552);
        seen["dhalf"] = ComboText(d, 1553);
        // "15.1" is refused: the warning, the field selected, nothing written.
        SetText(d, 1661, "");
        // 15.1 is 151 tenths, one more than the limit of 150. The characters themselves are
        // allowed, so it is OK that refuses the value.
        Type(d, 1661, "15.1");
        PostMessageA(d, WM_COMMAND, IDOK, 0);
    });
    script.Answer("データエラー", IDOK, &range);
    // The dialog is disabled while the warning is open, so this second step with the same title
    // waits until the box has been answered.
    script.On("サービス設定1", [&](HWND d) {
        seen["focus"] = GetFocus() == GetDlgItem(d, 1661) ? "1661" : "elsewhere";
        SetText(d, 1661, "");
        Type(d, 1661, "1.25");
        SetText(d, 1664, "+03");
        SendDlgItemMessageA(d, 1553, CB_SETCURSEL, 0, 0);  // DHALF "On"
        PostMessageA(d, WM_COMMAND, IDOK, 0);
    });
    ASSERT_TRUE(script.Run(IDD_SW_SERVICE_SETTINGS));
    EXPECT_EQ(seen["slot0"], "0.0");
    EXPECT_EQ(seen["slot1"], "0");
    EXPECT_EQ(seen["slot2"], "-4");
    EXPECT_EQ(seen["slot22"], "-1");
    EXPECT_EQ(seen["sleep"], "23");
    EXPECT_EQ(seen["dmax"], "Off");
    EXPECT_EQ(seen["dhalf"], "Off");
    EXPECT_EQ(range, Ansi("範囲内の数値を入力してください。"));
    EXPECT_EQ(seen["focus"], "1661");
    // One write of the group, after the refused OK wrote nothing.
    auto slot0 = g_printer.WritesOf(3, 20, 1);
    // Exactly one write proves that the refused OK sent nothing, not even the fields that were
    // valid.
    ASSERT_EQ(slot0.size(), 1u);
    EXPECT_EQ(slot0[0].bytes, (std::vector<BYTE>{12, 0}));
    EXPECT_EQ(g_printer.WritesOf(3, 10, 34)[0].bytes, (std::vector<BYTE>{3, 0}));
    // This field was not touched, yet it is written with the value it was read with: OK sends
    // unchanged slots as well.
    EXPECT_EQ(g_printer.WritesOf(5, 1, 246)[0].bytes, (std::vector<BYTE>{1, 0}));
    EXPECT_EQ(g_printer.WritesOf(5, 1, 410)[0].bytes, (std::vector<BYTE>{0xFF, 0xFF}));
    EXPECT_EQ(g_printer.userMode, 0u);  // DHALF "On" clears bit 8
    EXPECT_EQ(g_printer.longSleepMinutes, 23 * 60);
}

TEST_F(ServiceDialogs, ServiceSettingsNegativeTenthsDefaultsAndCancel) {
    // An empty slot0 means that no write is expected. -1.25 is cut to -12, which is 0xFFF4 in 16
    // bits and so F4 FF in the request.
    struct Case {
        const char* typed;
        bool defaults;
        std::vector<BYTE> slot0;
    } cases[] = {
        {"-1.25", false, {0xF4, 0xFF}},  // -12
        {"", false, {}},                 // an empty field is refused: Cancel after the warning
        {"3", true, {0, 0}},             // defaults: 0 everywhere, long sleep 8, both "On"
    };
    for (const auto& c : cases) {
        SetUp();
        g_printer.SetSlot(3, 20, 1, 40);
        g_printer.SetSlot(5, 1, 246, 1);
        std::string sleep, dmax;
        Script script;
        script.On("サービス設定1", [&](HWND d) {
            SetText(d, 1661, "");
            Type(d, 1661, c.typed);
            // The defaults button must replace the typed "3" and also the 40 read from the
            // printer. The next step reads the dialog and confirms it with OK.
            if (c.defaults) {
                PostMessageA(d, WM_COMMAND, MAKEWPARAM(1554, BN_CLICKED), 0);
                return;
            }
            PostMessageA(d, WM_COMMAND, IDOK, 0);
        });
        if (c.defaults)
            script.On("サービス設定1", [&](HWND d) {
                sleep = Text(d, 1538);
                dmax = ComboText(d, 1552);
                PostMessageA(d, WM_COMMAND, IDOK, 0);
            });
        // The refused case leaves the dialog open, so the script has to answer the warning and
        // then cancel, or RunDialog would not return.
        if (!c.defaults && c.slot0.empty()) {
            script.Answer("データエラー", IDOK);
            script.Click("サービス設定1", IDCANCEL);
        }
        ASSERT_TRUE(script.Run(IDD_SW_SERVICE_SETTINGS)) << c.typed;
        auto writes = g_printer.WritesOf(3, 20, 1);
        if (c.slot0.empty()) {
            EXPECT_TRUE(g_printer.engineWrites.empty()) << c.typed;
            continue;
        }
        ASSERT_EQ(writes.size(), 1u) << c.typed;
        EXPECT_EQ(writes[0].bytes, c.slot0) << c.typed;
        if (c.defaults) {
            EXPECT_EQ(sleep, "8");
            EXPECT_EQ(dmax, "On");
            EXPECT_EQ(g_printer.WritesOf(5, 1, 246)[0].bytes, (std::vector<BYTE>{0, 0}));
            EXPECT_EQ(g_printer.longSleepMinutes, 480);
        }
    }
}

TEST_F(ServiceDialogs, KeysSpinsAndTheFocusRewrite) {
    std::map<std::string, std::string> seen;
    Script script;
    script.On("サービス設定1", [&](HWND d) {
        SetText(d, 1661, "");
        Type(d, 1661, "a1x.2");  // letters dropped
        seen["typed"] = Text(d, 1661);
        Spin(d, 1660, 1);
        seen["up"] = Text(d, 1661);
        SetText(d, 1661, "14.9");
        // Two steps up from 14.9: the first reaches 15.0 and the second stays there.
        Spin(d, 1660, 1);
        Spin(d, 1660, 1);
        seen["clamped"] = Text(d, 1661);
        // This cannot be read as a number, so the spin puts the last accepted value back and does
        // not apply its own step to it.
        SetText(d, 1661, "1-");
        Spin(d, 1660, -1);
        seen["invalid"] = Text(d, 1661);  // the last accepted value: 15.0
        SetText(d, 1664, "");
        Type(d, 1664, "1.");  // no point in a whole-number field
        seen["whole"] = Text(d, 1664);
        // Focus changes rewrite the whole-number fields up to the first invalid one.
        SetText(d, 1664, "+03");
        SetText(d, 1485, "-0");
        // A lone sign is invalid and stops the rewriting here, so the "+02" in the field after it
        // keeps its form while the two before it become "3" and "0".
        SetText(d, 1483, "+");
        SetText(d, 1487, "+02");
        // Two calls, so that the focus really changes at least once, whichever field had it
        // before.
        SetFocus(GetDlgItem(d, 1664));
        SetFocus(GetDlgItem(d, 1485));
        seen["f1"] = Text(d, 1664);
        seen["f2"] = Text(d, 1485);
        seen["f3"] = Text(d, 1483);
        seen["f4"] = Text(d, 1487);
        PostMessageA(d, WM_COMMAND, IDCANCEL, 0);
    });
    ASSERT_TRUE(script.Run(IDD_SW_SERVICE_SETTINGS));
    EXPECT_EQ(seen["typed"], "1.2");
    EXPECT_EQ(seen["up"], "1.3");
    EXPECT_EQ(seen["clamped"], "15.0");
    EXPECT_EQ(seen["invalid"], "15.0");
    EXPECT_EQ(seen["whole"], "1");
    EXPECT_EQ(seen["f1"], "3");
    EXPECT_EQ(seen["f2"], "0");
    EXPECT_EQ(seen["f3"], "+");
    EXPECT_EQ(seen["f4"], "+02");
    EXPECT_TRUE(g_printer.engineWrites.empty());
}

// ---- the group dialogs 169, 164, 165 and 171 ----------------------------------------------------

TEST_F(ServiceDialogs, GroupDialogsReportTheirReadAndWriteFailuresByKey) {
    // The first failing item applies while the dialog reads, the second while it writes. In the
    // last row a read failure in item 173 goes unreported, because the result of a later item
    // replaces it.
    struct Case {
        DWORD dialogId;
        const char* title;
        Item failing;
        int edit;
        const char* readMessage;  // empty: no read error
        Item failingWrite;
    } cases[] = {
        {IDD_SW_SERVICE_SETTINGS_2, "サービス設定2", {3, 6, 2}, 1570, "プリンタの情報を取得できませんでした。", {3, 6, 2}},
        {IDD_SW_SPECIAL_SETTINGS, "特殊設定", {5, 1, 399}, 1436, "プリンタの情報を取得できませんでした。", {5, 1, 399}},
        // Group D reads and writes every item and takes the last one's result.
        {IDD_SW_SPECIAL_SETTINGS_2, "特殊設定2", {3, 14, 173}, 1452, "", {3, 14, 180}},
    };
    for (const auto& c : cases) {
        // The read fails: defaults, the message, OK disabled.
        SetUp();
        g_printer.SetSlot(std::get<0>(c.failing), std::get<1>(c.failing), std::get<2>(c.failing), 0);
        // These slots hold numbers other than 0, while each case expects its field to show 0 after
        // the failed read.
        g_printer.SetSlot(3, 6, 1, 7);
        g_printer.SetSlot(5, 1, 235, 2);
        g_printer.SetSlot(3, 14, 173, 5);
        g_printer.failingItems.insert(c.failing);
        std::string message, shown;
        BOOL okEnabled = TRUE;
        Script script;
        // Queued only where a message is expected; otherwise the script would wait for a box that
        // does not come and run into the time limit.
        if (c.readMessage[0]) script.Answer("警告", IDOK, &message);
        script.On(c.title, [&](HWND d) {
            shown = Text(d, c.edit);
            okEnabled = IsWindowEnabled(GetDlgItem(d, IDOK));
            PostMessageA(d, WM_COMMAND, IDCANCEL, 0);
        });
        ASSERT_TRUE(script.Run(c.dialogId)) << c.title;
        EXPECT_EQ(message, Ansi(c.readMessage)) << c.title;
        EXPECT_EQ(shown, "0") << c.title;
        EXPECT_EQ(okEnabled, c.readMessage[0] ? FALSE : TRUE) << c.title;
        EXPECT_TRUE(g_printer.engineWrites.empty()) << c.title;
    }
    for (const auto& c : cases) {
        // The write fails: the message, the dialog ends.
        SetUp();
        g_printer.failingItems.clear();
        std::string message;
        Script script;
        script.On(c.title, [&](HWND d) {
            // The failure is set once the dialog is open and has finished reading, so only the
            // write meets it.
            g_printer.failingItems.insert(c.failingWrite);
            SetText(d, c.edit, "-2");
            PostMessageA(d, WM_COMMAND, IDOK, 0);
        });
        script.Answer("警告", IDOK, &message);
        // The script has no step that closes the dialog after the warning, so a true result also
        // shows that the dialog ended by itself.
        ASSERT_TRUE(script.Run(c.dialogId)) << c.title;
        EXPECT_EQ(message, Ansi("プリンタに情報を設定できませんでした。")) << c.title;
    }
}

TEST_F(ServiceDialogs, SpecialSettingsOpenTheirNextDialogAndRefuseOutOfRange) {
    std::string range;
    Script script;
    // Each click opens the next dialog on top of the one before, which stays open and disabled.
    // They are closed in the reverse order.
    script.Click("サービス設定1", 1555);
    script.Click("特殊設定", 1658);
    script.On("特殊設定2", [&](HWND d) {
        SetText(d, 1474, "11");  // coated paper: -10 to 10
        PostMessageA(d, WM_COMMAND, IDOK, 0);
    });
    script.Answer("データエラー", IDOK, &range);
    script.On("特殊設定2", [&](HWND d) {
        SetText(d, 1474, "-10");
        PostMessageA(d, WM_COMMAND, IDOK, 0);
    });
    script.Click("特殊設定", IDCANCEL);
    script.Click("サービス設定1", IDCANCEL);
    ASSERT_TRUE(script.Run(IDD_SW_SERVICE_SETTINGS));
    EXPECT_FALSE(range.empty());
    // Items 173 to 184, once each. The refused 11 wrote nothing, and the two cancelled dialogs
    // below added nothing of their own.
    ASSERT_EQ(g_printer.engineWrites.size(), 12u);  // group D only
    // -10 is 0xFFF6 in 16 bits, sent with the low byte first.
    EXPECT_EQ(g_printer.WritesOf(3, 14, 180)[0].bytes, (std::vector<BYTE>{0xF6, 0xFF}));
}

TEST_F(ServiceDialogs, ServiceSettings3FollowsThePrinterConfiguration) {
    // With two cassettes and no duplex unit the first three fields are enabled and the other three
    // are not.
    g_printer.config.dwNumCassette = 2;
    g_printer.config.dwDuplex = 0;
    g_printer.SetSlot(3, 20, 22, -7);
    std::vector<int> enabled;
    std::string shown, afterRightClick;
    Script script;
    script.On("サービス設定3", [&](HWND d) {
        for (int edit = 1788; edit <= 1793; ++edit) enabled.push_back(IsWindowEnabled(GetDlgItem(d, edit)) ? 1 : 0);
        shown = Text(d, 1789);
        // A lone sign is left behind and the focus moved away, so the right click has to bring the
        // focus back to a field whose text is not a number.
        SetText(d, 1790, "-");
        SetFocus(GetDlgItem(d, 1788));
        SendMessageA(GetDlgItem(d, 1790), WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(2, 2));
        afterRightClick = GetFocus() == GetDlgItem(d, 1790) ? "focused" : "not";
        SetText(d, 1790, "10.05");
        PostMessageA(d, WM_COMMAND, IDOK, 0);
    });
    ASSERT_TRUE(script.Run(IDD_SW_SERVICE_SETTINGS_3));
    EXPECT_EQ(enabled, (std::vector<int>{1, 1, 1, 0, 0, 0}));
    EXPECT_EQ(shown, "-0.7");
    EXPECT_EQ(afterRightClick, "focused");
    // "10.05" is cut to 100 tenths, not rounded up to 101.
    EXPECT_EQ(g_printer.WritesOf(3, 20, 23)[0].bytes, (std::vector<BYTE>{100, 0}));

    // A failed configuration read is the group's read error.
    SetUp();
    g_printer.failingCodes.insert(DEVREQ_READ_DEVICE_CONFIG);
    std::string message;
    Script failed;
    failed.Answer("警告", IDOK, &message);
    failed.Click("サービス設定3", IDCANCEL);
    ASSERT_TRUE(failed.Run(IDD_SW_SERVICE_SETTINGS_3));
    EXPECT_EQ(message, Ansi("プリンタの情報を取得できませんでした。"));
}

// ---- counters -------------------------------------------------------------------------------------

TEST_F(ServiceDialogs, DrumCounterResetAsksAndWritesThePageCount) {
    // An empty field counts as 0 pages. Answering No writes nothing and returns to the open
    // dialog.
    struct Case {
        const char* typed;
        UINT answer;
        bool written;
        DWORD pages;
    } cases[] = {{"", IDYES, true, 0}, {"120", IDYES, true, 120}, {"5", IDNO, false, 0}};
    for (const auto& c : cases) {
        SetUp();
        BOOL fieldEnabledBefore = TRUE, fieldEnabledAfter = FALSE;
        bool stayedOpen = false;
        Script script;
        script.On("ドラムカウンタリセット", [&](HWND d) {
            fieldEnabledBefore = IsWindowEnabled(GetDlgItem(d, 1557));
            CheckDlgButton(d, 1556, BST_CHECKED);
            // CheckDlgButton changes the box without notifying the dialog, so the click is sent by
            // hand. It is sent, not posted, because the next line already reads whether the field
            // is enabled.
            SendMessageA(d, WM_COMMAND, MAKEWPARAM(1556, BN_CLICKED), 0);
            fieldEnabledAfter = IsWindowEnabled(GetDlgItem(d, 1557));
            SetText(d, 1557, "");
            Type(d, 1557, c.typed);
            PostMessageA(d, WM_COMMAND, IDOK, 0);
        });
        script.Answer("ドラムカウンタリセット", c.answer);
        if (c.answer == IDNO)
            script.On("ドラムカウンタリセット", [&](HWND d) {
                stayedOpen = true;
                PostMessageA(d, WM_COMMAND, IDCANCEL, 0);
            });
        ASSERT_TRUE(script.Run(IDD_SW_DRUM_COUNTER_RESET)) << c.typed;
        EXPECT_FALSE(fieldEnabledBefore);
        EXPECT_TRUE(fieldEnabledAfter);
        auto writes = g_printer.WritesOf(7, 14, 216);
        ASSERT_EQ(writes.size(), c.written ? 1u : 0u) << c.typed;
        EXPECT_TRUE(g_printer.WritesOf(7, 14, 217).empty());
        if (!c.written) {
            EXPECT_TRUE(stayedOpen);
            continue;
        }
        // The value is 16 bytes long with the page count in the first four and zeros after it,
        // while the stated length is 4.
        std::vector<BYTE> expected(16, 0);
        std::memcpy(expected.data(), &c.pages, 4);
        EXPECT_EQ(writes[0].bytes, expected);
        EXPECT_EQ(writes[0].valueLength, 4);
    }
}

TEST_F(ServiceDialogs, PartsCounterResetStopsAtTheFirstFailure) {
    struct Case {
        // The resets follow a fixed order and end at the first refusal. In the third case the belt
        // unit and the transfer roller succeed and cassette 4 fails, so two resets are recorded
        // and the roller's extra engine write is left out.
        std::vector<int> checked;
        std::set<DWORD> failing;
        std::vector<DWORD> resets;
        bool rollerWrite;
        bool message;
    } cases[] = {
        {{1544}, {}, {PART_TRANSFER_ROLLER}, true, false},
        {{1665, 1544, 1549}, {PART_ITB_UNIT}, {}, false, true},
        {{1665, 1544, 1549}, {PART_FEED_ROLLER_CASSETTE4}, {PART_ITB_UNIT, PART_TRANSFER_ROLLER}, false, true},
        {{1545}, {}, {PART_FEED_ROLLER_MANUAL}, false, false},
    };
    for (const auto& c : cases) {
        SetUp();
        // The dialog enables a box only for a part in this list, which is why 1546 to 1548 are
        // expected to be disabled.
        g_printer.resettable = {PART_ITB_UNIT, PART_TRANSFER_ROLLER, PART_FEED_ROLLER_MANUAL, PART_FEED_ROLLER_CASSETTE4};
        g_printer.failingResets = c.failing;
        std::vector<int> enabled;
        std::string message;
        Script script;
        script.On("部品カウンタリセット2", [&](HWND d) {
            for (int id : {1665, 1544, 1545, 1546, 1547, 1548, 1549})
                enabled.push_back(IsWindowEnabled(GetDlgItem(d, id)) ? 1 : 0);
            for (int id : c.checked) CheckDlgButton(d, id, BST_CHECKED);
            PostMessageA(d, WM_COMMAND, IDOK, 0);
        });
        script.Answer("部品カウンタリセット2", IDYES);
        if (c.message) script.Answer("警告", IDOK, &message);
        ASSERT_TRUE(script.Run(IDD_SW_PARTS_COUNTER_RESET_2));
        EXPECT_EQ(enabled, (std::vector<int>{1, 1, 1, 0, 0, 0, 1}));
        EXPECT_EQ(g_printer.resets, c.resets);
        // The extra write is expected when the transfer roller was reset and nothing failed. It
        // has no value: length 0 and no bytes after the header.
        auto roller = g_printer.WritesOf(4, 8, 24);
        ASSERT_EQ(roller.size(), c.rollerWrite ? 1u : 0u);
        if (c.rollerWrite) {
            EXPECT_TRUE(roller[0].bytes.empty());
            EXPECT_EQ(roller[0].valueLength, 0);
        }
        EXPECT_EQ(message, c.message ? Ansi("プリンタに情報を設定できませんでした。") : "");
    }
}

// ---- service mode ----------------------------------------------------------------------------------

TEST_F(ServiceDialogs, ServiceModeOffersLocalButtonsOnlyForTheOwnPortAndClearsTheError) {
    // The second name starts with two backslashes, so it is a printer on another computer. Its
    // first four buttons must be disabled; clearing the error stays possible.
    for (const char* printer : {"Kavro QLM4820", "\\\\SERVER\\QLM"}) {
        SetUp();
        CopyText(g_sw.printerName, sizeof g_sw.printerName, printer);
        std::vector<int> enabled;
        std::string text;
        Script script;
        script.On("サービスモード", [&](HWND d) {
            for (int id : {1302, 1306, 1640, 1637, 1639, 1636}) enabled.push_back(IsWindowEnabled(GetDlgItem(d, id)) ? 1 : 0);
            PostMessageA(d, WM_COMMAND, MAKEWPARAM(1636, BN_CLICKED), 0);
        });
        // The first question is cancelled and the second confirmed, so exactly one clear request
        // proves that Cancel sends nothing.
        script.Answer("エラークリア", IDCANCEL);
        script.Click("サービスモード", 1636);
        script.Answer("エラークリア", IDOK, &text);
        script.Click("サービスモード", IDOK);
        ASSERT_TRUE(script.Run(IDD_SW_SERVICE_MODE));
        bool local = printer[0] != '\\';
        EXPECT_EQ(enabled, (std::vector<int>{local, local, local, local, 1, 1})) << printer;
        EXPECT_EQ(text, Ansi("サービスエラーをクリアします。"));
        EXPECT_EQ(g_printer.serviceErrorClears, 1);
    }
}

// ---- special management ------------------------------------------------------------------------------

std::string PswKey() {
    // The key name is built from the current printer name, so this is called after the fixture has
    // set it.
    char key[512];
    PswKeyName(g_sw.printerName, "\\PSW", key, sizeof key);
    return key;
}

TEST_F(ServiceDialogs, CustomCassetteAndWarningDisplay2ChangeTheirBits) {
    // Stored as 0 first, so the 1 found later must come from the dialog.
    swtest::SetDword(PswKey().c_str(), "dwUseC1PaperFeedSetting", 0);
    // A bit that neither dialog changes. It must survive: 0x8000 with 0x200 gives 0x8200, and
    // unchecking the warning box adds 0x400 for 0x8600.
    g_printer.userMode = 0x8000;
    Script cassette;
    cassette.On("特殊カセット", [&](HWND d) {
        CheckDlgButton(d, 1218, BST_CHECKED);
        CheckDlgButton(d, 1221, BST_CHECKED);
        PostMessageA(d, WM_COMMAND, IDOK, 0);
    });
    ASSERT_TRUE(cassette.Run(IDD_SW_CUSTOM_CASSETTE));
    EXPECT_EQ(g_printer.userMode, 0x8200u);
    EXPECT_EQ(swtest::StoredDword(PswKey().c_str(), "dwUseC1PaperFeedSetting"), 1u);
    EXPECT_EQ(swtest::StoredDword(PswKey().c_str(), "dwUserModeSetting"), 0x8200u);

    // Warning display 2: the box is checked while bit 10 is clear.
    int shown = -1;
    Script warning;
    warning.On("警告表示2", [&](HWND d) {
        shown = IsChecked(d, 1222);
        CheckDlgButton(d, 1222, BST_UNCHECKED);
        PostMessageA(d, WM_COMMAND, IDOK, 0);
    });
    // Cleared beforehand, so the later check shows that OK in this dialog sets it.
    g_sw.force = FALSE;
    ASSERT_TRUE(warning.Run(IDD_SW_WARNING_DISPLAY_2));
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(g_printer.userMode, 0x8600u);
    EXPECT_TRUE(g_sw.force);
    EXPECT_EQ(swtest::StoredDword(PswKey().c_str(), "dwUserModeSetting"), 0x8600u);

    // A failed read: the message and both boxes clear.
    g_printer.failingCodes.insert(DEVREQ_READ_USER_MODE);
    std::string message;
    int boxes = -1;
    BOOL ok = TRUE;
    Script failed;
    failed.Answer("警告", IDOK, &message);
    failed.On("特殊カセット", [&](HWND d) {
        // The sum is 0 only if both boxes are clear, although the printer's word still has the bit
        // for one of them set.
        boxes = IsChecked(d, 1218) + IsChecked(d, 1221);
        ok = IsWindowEnabled(GetDlgItem(d, IDOK));
        PostMessageA(d, WM_COMMAND, IDCANCEL, 0);
    });
    ASSERT_TRUE(failed.Run(IDD_SW_CUSTOM_CASSETTE));
    EXPECT_EQ(message, Ansi("プリンタの情報を取得できませんでした。"));
    EXPECT_EQ(boxes, 0);
    EXPECT_FALSE(ok);
}

// Builds a part record with one entry that starts at byte 28, the used amount at its offset 4 and
// the reference at its offset 12.
std::vector<BYTE> TonerRecord(DWORD current, DWORD reference) {
    std::vector<BYTE> record(52, 0);
    record[2] = 52;
    record[5] = 1;
    std::memcpy(&record[0x20], &current, 4);
    std::memcpy(&record[0x28], &reference, 4);
    return record;
}

TEST_F(ServiceDialogs, TonerConsumptionAndImageDensityShowTheirValues) {
    g_printer.parts[SUPPLY_ID_BLACK] = TonerRecord(300, 1200);
    g_printer.parts[SUPPLY_ID_YELLOW] = TonerRecord(1, 3);
    g_printer.parts[SUPPLY_ID_CYAN] = TonerRecord(0xFFFFFFFF, 0xFFFFFFFF);  // 64-bit product
    std::vector<std::string> toner;
    std::string message;
    Script script;
    // Magenta has no record, so its read fails. The warning comes before the dialog can be used,
    // and the other three colours still show their values.
    script.Answer("警告", IDOK, &message);
    script.On("トナー消費量", [&](HWND d) {
        for (int id : {1214, 1215, 1216, 1217}) toner.push_back(Text(d, id));
        PostMessageA(d, WM_COMMAND, IDOK, 0);
    });
    ASSERT_TRUE(script.Run(IDD_SW_TONER_CONSUMPTION));
    EXPECT_EQ(toner, (std::vector<std::string>{" 25.00", " 33.33", "-----", "100.00"}));
    EXPECT_EQ(message, Ansi("トナー消費量の情報を取得できませんでした。"));

    // The first five numbers are those of the 25.0 row in the text test, and the last four are the
    // densities shown. 51 gives the same text as 50 because the remainder of the division by 2 is
    // dropped.
    g_printer.density = {300, 400, 100, 2, 50, 100, 0, 51};
    std::vector<std::string> density;
    Script read;
    read.On("画像濃度", [&](HWND d) {
        for (int id : {1476, 1477, 1478, 1479}) density.push_back(Text(d, id));
        PostMessageA(d, WM_COMMAND, IDOK, 0);
    });
    ASSERT_TRUE(read.Run(IDD_SW_IMAGE_DENSITY));
    EXPECT_EQ(density, (std::vector<std::string>{" 25.0", " 50.0", "  0.0", " 25.0"}));

    g_printer.failingCodes.insert(DEVREQ_READ_IMAGE_DENSITY);
    density.clear();
    message.clear();
    Script failed;
    failed.Answer("警告", IDOK, &message);
    failed.On("画像濃度", [&](HWND d) {
        for (int id : {1476, 1477, 1478, 1479}) density.push_back(Text(d, id));
        PostMessageA(d, WM_COMMAND, IDCANCEL, 0);
    });
    ASSERT_TRUE(failed.Run(IDD_SW_IMAGE_DENSITY));
    // One failed request covers the four values, so all of them show dashes.
    EXPECT_EQ(density, std::vector<std::string>(4, "-----"));
    EXPECT_EQ(message, Ansi("画像濃度の情報を取得できませんでした。"));
}

// ---- log save --------------------------------------------------------------------------------------

struct LogRowSeen {
    std::string path, state;
    int edit, start, stop, browse;
};

// Takes a picture of one log row, its two texts and which of its controls are enabled, so that
// states from different moments can be compared after the dialog has closed.
LogRowSeen SeeLogRow(HWND d, int path, int start, int stop, int browse, int state) {
    return {Text(d, path), Text(d, state), IsWindowEnabled(GetDlgItem(d, path)) ? 1 : 0,
            IsWindowEnabled(GetDlgItem(d, start)) ? 1 : 0, IsWindowEnabled(GetDlgItem(d, stop)) ? 1 : 0,
            IsWindowEnabled(GetDlgItem(d, browse)) ? 1 : 0};
}

TEST_F(ServiceDialogs, LogSaveStatesStartAndStop) {
    // 300 characters, longer than MAX_PATH. The field shows the path whole, but the start request
    // carries its first 259, which with the terminator fill MAX_PATH.
    const std::string longPath = "C:\\" + std::string(297, 'p');
    g_printer.logs[DEVREQ_READ_INTERNAL_LOG_STATE] = {1, "C:\\logs\\printer.ENG"};
    g_printer.logs[DEVREQ_READ_MESSAGE_LOG_STATE] = {0, longPath};
    LogRowSeen internal{}, message{}, started{}, stopped{};
    Script script;
    script.On("ログ保存設定", [&](HWND d) {
        internal = SeeLogRow(d, 1401, 1346, 1347, 1403, 1345);
        message = SeeLogRow(d, 1405, 1327, 1328, 1406, 1326);
        // Sent, because the row is read on the next line and no message box is expected that would
        // block the step.
        SendMessageA(d, WM_COMMAND, MAKEWPARAM(1327, BN_CLICKED), 0);
        started = SeeLogRow(d, 1405, 1327, 1328, 1406, 1326);
        SendMessageA(d, WM_COMMAND, MAKEWPARAM(1347, BN_CLICKED), 0);
        stopped = SeeLogRow(d, 1401, 1346, 1347, 1403, 1345);
        PostMessageA(d, WM_COMMAND, IDCANCEL, 0);
    });
    ASSERT_TRUE(script.Run(IDD_SW_LOG_SAVE));
    EXPECT_EQ(internal.path, "C:\\logs\\printer.ENG");
    EXPECT_EQ(internal.state, Ansi("記録中"));
    // In the order edit, start, stop, browse: while a log is being recorded, it can only be
    // stopped. The idle row below is the exact opposite.
    EXPECT_EQ(std::vector<int>({internal.edit, internal.start, internal.stop, internal.browse}),
              std::vector<int>({0, 0, 1, 0}));
    EXPECT_EQ(message.path, longPath);  // shown whole
    EXPECT_EQ(message.state, Ansi("停止中"));
    EXPECT_EQ(std::vector<int>({message.edit, message.start, message.stop, message.browse}),
              std::vector<int>({1, 1, 0, 1}));
    EXPECT_EQ(started.state, Ansi("記録中"));
    EXPECT_EQ(stopped.state, Ansi("停止中"));
    ASSERT_EQ(g_printer.logWrites.size(), 2u);
    EXPECT_EQ(g_printer.logWrites[0].first, DEVREQ_WRITE_MESSAGE_LOG_STATE);
    EXPECT_EQ(g_printer.logWrites[0].second, (std::pair<DWORD, std::string>{1, longPath.substr(0, 259)}));
    EXPECT_EQ(g_printer.logWrites[1].second, (std::pair<DWORD, std::string>{0, ""}));
}

TEST_F(ServiceDialogs, LogSaveFailuresDisableTheirRow) {
    // A failed start sends a stop; a failed read disables the row.
    g_printer.logs[DEVREQ_READ_INTERNAL_LOG_STATE] = {0, "C:\\a.ENG"};
    // Refuses the start and lets a stop through, so the clean-up request after the failed start is
    // accepted.
    g_printer.failingCodes.insert(DEVREQ_WRITE_INTERNAL_LOG_STATE + 1000);
    g_printer.failingCodes.insert(DEVREQ_READ_MESSAGE_LOG_STATE);
    std::string readMessage, startMessage;
    LogRowSeen unread{}, refused{};
    Script script;
    script.Answer("警告", IDOK, &readMessage);
    script.On("ログ保存設定", [&](HWND d) {
        unread = SeeLogRow(d, 1405, 1327, 1328, 1406, 1326);
        // Posted, because the refused start opens a warning that the next step has to answer.
        PostMessageA(d, WM_COMMAND, MAKEWPARAM(1346, BN_CLICKED), 0);
    });
    script.Answer("警告", IDOK, &startMessage);
    script.On("ログ保存設定", [&](HWND d) {
        refused = SeeLogRow(d, 1401, 1346, 1347, 1403, 1345);
        PostMessageA(d, WM_COMMAND, IDCANCEL, 0);
    });
    ASSERT_TRUE(script.Run(IDD_SW_LOG_SAVE));
    EXPECT_EQ(readMessage, Ansi("ログ保存の設定内容を取得できませんでした。"));
    EXPECT_EQ(unread.path, "");
    EXPECT_EQ(unread.state, Ansi("停止中"));
    EXPECT_EQ(std::vector<int>({unread.edit, unread.start, unread.stop, unread.browse}), std::vector<int>({0, 0, 0, 0}));
    EXPECT_EQ(startMessage, Ansi("ログ保存の動作を設定できませんでした。"));
    EXPECT_EQ(std::vector<int>({refused.edit, refused.start, refused.stop, refused.browse}), std::vector<int>({0, 0, 0, 0}));
    // The refused start and then the stop that the dialog sends after it, in this order.
    ASSERT_EQ(g_printer.logWrites.size(), 2u);
    EXPECT_EQ(g_printer.logWrites[0].second.first, 1u);
    EXPECT_EQ(g_printer.logWrites[1].second.first, 0u);

    // A failed stop disables the row; the printer goes on recording.
    SetUp();
    g_printer.logs[DEVREQ_READ_INTERNAL_LOG_STATE] = {1, "C:\\a.ENG"};
    // Refuses only the stop. The printer's state stays 1, so the row goes on saying that it
    // records although its controls are disabled.
    g_printer.failingCodes.insert(DEVREQ_WRITE_INTERNAL_LOG_STATE + 2000);
    std::string stopMessage;
    LogRowSeen stopped{};
    Script stop;
    stop.On("ログ保存設定", [&](HWND d) { PostMessageA(d, WM_COMMAND, MAKEWPARAM(1347, BN_CLICKED), 0); });
    stop.Answer("警告", IDOK, &stopMessage);
    stop.On("ログ保存設定", [&](HWND d) {
        stopped = SeeLogRow(d, 1401, 1346, 1347, 1403, 1345);
        PostMessageA(d, WM_COMMAND, IDCANCEL, 0);
    });
    ASSERT_TRUE(stop.Run(IDD_SW_LOG_SAVE));
    EXPECT_EQ(stopMessage, Ansi("ログ保存の動作を設定できませんでした。"));
    EXPECT_EQ(std::vector<int>({stopped.edit, stopped.start, stopped.stop, stopped.browse}), std::vector<int>({0, 0, 0, 0}));
    EXPECT_EQ(stopped.state, Ansi("記録中"));
    EXPECT_EQ(g_printer.logs[DEVREQ_READ_INTERNAL_LOG_STATE].first, 1u);
}

}  // namespace
