// The shell commands that set what the status window's dialogs read, and the device requests
// that then answer: each command's effect seen through the request the window sends, the
// consumables masks, arranged failures, the request log and what the state file keeps.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <sstream>

#include "device_requests.h"
#include "printer_shell.h"
#include "printer_state.h"

namespace fs = std::filesystem;
using namespace zqr4w::printer;

namespace {

using Bytes = std::vector<uint8_t>;

// Splits on runs of blanks, so no word can hold a space and the width of a gap is lost. A command
// that takes a path with a blank in it gets that path in several words.
std::vector<std::string> Split(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> w;
    for (std::string x; in >> x;) w.push_back(x);
    return w;
}

// Works in the test's own process, with no printer process or socket: a command line goes to
// SettingsCommand and a device request to DeviceRequest, both on the same s_. What a command
// stores can therefore be read back at once by the request, or found in the Describe texts.
class Shell : public ::testing::Test {
  protected:
    void SetUp() override { s_.Reset(); }

    // The output is cleared first, so out_ holds what the latest command printed and can be
    // compared whole.
    ShellAnswer Run(const std::string& line) {
        out_.clear();
        return SettingsCommand(s_, Split(line), &out_);
    }
    // A failed ASSERT here returns from Ok alone; the calling test records the failure and goes
    // on, which is why the command line is added to the message.
    void Ok(const std::string& line) { ASSERT_EQ(Run(line), ShellAnswer::Done) << line; }
    // A request made through here also enters the request log in s_, so a test that compares the
    // log must count its own calls.
    DeviceAnswer Ask(uint32_t code, const Bytes& input = {}, uint32_t capacity = 4096) {
        return DeviceRequest(s_, 1, code, input, capacity, 0);
    }
    // Copies the value's bytes in the host's order. The tests' expected bytes are little-endian,
    // so uint32_t 1 has to come out as 01 00 00 00. T must be a plain type that may be copied
    // bytewise.
    template <typename T>
    static Bytes Of(const T& v) {
        const auto* p = reinterpret_cast<const uint8_t*>(&v);
        return Bytes(p, p + sizeof v);
    }
    // Reads a T at any offset without needing alignment. When the bytes do not reach that far the
    // result stays all zero, so a test that expects zeros has to check the reply's size itself.
    template <typename T>
    static T As(const Bytes& b, size_t at = 0) {
        T v{};
        if (b.size() >= at + sizeof v) std::memcpy(&v, b.data() + at, sizeof v);
        return v;
    }
    // Builds an engine request: a 16-byte header of eight 16-bit words, then the value bytes. The
    // length word is what the caller says, not value.size(), so that tests can make the two
    // disagree; a read names a length and sends no value.
    static Bytes Engine(uint16_t length, uint16_t cls, uint16_t group, uint16_t item,
                        const Bytes& value = {}) {
        // One buffer written in two copies: GCC 12 at -O3 warns falsely on inserting a range
        // after the header.
        const EngineParameterHeader header{length, 10, 0, 1, cls, group, item, 0};
        Bytes b(sizeof header + value.size());
        std::memcpy(b.data(), &header, sizeof header);
        // An empty vector's data() may be null, which memcpy must not be given even for zero
        // bytes.
        if (!value.empty()) std::memcpy(b.data() + sizeof header, value.data(), value.size());
        return b;
    }
    static Bytes Setting(uint32_t id) { return Of(PrinterSettingHeader{id, 0, 128}); }
    // Looks for a piece of text in the settings and counters together. Ending the text with a
    // newline pins the end of the line: "supply K 0/1000\n" does not match a line that goes on
    // with "absent".
    bool Shows(const std::string& text) {
        std::string all = DescribeSettings(s_) + DescribeCounters(s_);
        return all.find(text) != std::string::npos;
    }

    // The one printer that commands change and requests read.
    PrinterState s_;
    std::string out_;
};

// Each command, then the request the window reads it with and the bytes that come back.
TEST_F(Shell, EachSettingIsWhatItsRequestReads) {
    // The cases run in order on one state without a reset, so a later row may rest on an earlier
    // one: "config duplex off" expects one cassette because "config cassettes 1" came before.
    // Numbers come back little-endian: 0x53000 is 00 30 05 00, and -7 as 16 bits is F9 FF.
    struct Case {
        const char* command;
        uint32_t code;
        Bytes input;
        Bytes output;  // the reply's first bytes
    } cases[] = {
        {"set user-mode 0x53000", DEVREQ_READ_USER_MODE, {}, {0x00, 0x30, 0x05, 0x00}},
        {"set sleep 0x802D", DEVREQ_READ_SLEEP, {}, {0x2D, 0x80, 0, 0}},
        {"set calibration-timer 0x8A1E", DEVREQ_READ_SETTING, Setting(18), {0x1E, 0x8A}},
        {"set cassette 0x21", DEVREQ_READ_SETTING, Setting(17), {0x21, 0x00}},
        {"set long-sleep 1799", DEVREQ_READ_SETTING, Setting(19), {0x07, 0x07}},
        {"set position 0 -7 100 -100 5 41", DEVREQ_READ_POSITION_ADJUSTMENT, {},
         {20, 0, 0, 0, 0, 0, 0xF9, 0xFF, 100, 0, 0x9C, 0xFF, 5, 0, 41, 0, 0, 0, 0, 0}},
        {"set engine 5/1/401 -2", DEVREQ_READ_ENGINE_PARAMETER, Engine(2, 5, 1, 401), {0xFE, 0xFF}},
        {"set engine 3/20/1 0x1234", DEVREQ_READ_ENGINE_PARAMETER, Engine(2, 3, 20, 1), {0x34, 0x12}},
        {"engine 1/8/31 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16", DEVREQ_READ_ENGINE_PARAMETER,
         Engine(16, 1, 8, 31), {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}},
        {"engine 3/6/1 0xFF", DEVREQ_READ_ENGINE_PARAMETER, Engine(2, 3, 6, 1), {0xFF, 0x00}},
        {"config cassettes 1", DEVREQ_READ_DEVICE_CONFIG, {}, {0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}},
        {"config duplex off", DEVREQ_READ_DEVICE_CONFIG, {}, {0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0}},
        {"config resettable 714517,714156", DEVREQ_READ_RESETTABLE_PARTS, {},
         {0x15, 0xE7, 0x0A, 0, 0xAC, 0xE5, 0x0A, 0}},
        {"resettable 714157", DEVREQ_READ_RESETTABLE_PARTS, {}, {0xAD, 0xE5, 0x0A, 0}},
        {"image-density 300 400 100 2 50 60 70 80", DEVREQ_READ_IMAGE_DENSITY, {},
         {0x2C, 1, 0, 0, 0x90, 1, 0, 0, 100, 0, 0, 0, 2, 0, 0, 0, 50, 0, 0, 0, 60, 0, 0, 0}},
        {"calibration 9 8 7", DEVREQ_READ_CALIBRATION, {}, {9, 8, 7}},
        {"supply C 300 1200", DEVREQ_READ_PART, Of(uint32_t{SUPPLY_ID_CYAN}),
         {0, 0, 52, 0, 0, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        Ok(c.command);
        auto a = Ask(c.code, c.input, 128);
        ASSERT_TRUE(a.ok) << std::hex << a.error;
        // Must hold before the next line, which takes an iterator that far into the reply. The
        // comparison covers the listed bytes; what follows them is not looked at.
        ASSERT_GE(a.output.size(), c.output.size());
        EXPECT_EQ(Bytes(a.output.begin(), a.output.begin() + c.output.size()), c.output);
    }
    // What code 40 reports with nothing set, and with none.
    Ok("config resettable none");
    EXPECT_TRUE(Ask(DEVREQ_READ_RESETTABLE_PARTS, {}, 80).output.empty());
    Ok("resettable all");
    // An id takes four bytes, so 48 bytes are twelve parts. The capacity of 80 has room for
    // twenty.
    EXPECT_EQ(Ask(DEVREQ_READ_RESETTABLE_PARTS, {}, 80).output.size(), 48u);
    // The cartridge's record of `supply`: used and reference as the window's percentage takes them.
    auto cyan = Ask(DEVREQ_READ_PART, Of(uint32_t{SUPPLY_ID_CYAN}));
    // The record is a 28-byte head and one 24-byte entry, 52 bytes as the table above expects.
    // Offset 0x20 is four bytes into that entry and 0x28 twelve bytes in.
    EXPECT_EQ(As<uint32_t>(cyan.output, 0x20), 300u);
    EXPECT_EQ(As<uint32_t>(cyan.output, 0x28), 1200u);
    // The default answers come back.
    Ok("image-density auto");
    EXPECT_EQ(As<ImageDensityRecord>(Ask(DEVREQ_READ_IMAGE_DENSITY, {}, 32).output).dwX, 100u);
    Ok("calibration auto");
    EXPECT_EQ(Ask(DEVREQ_READ_CALIBRATION, {}, 60).output.size(), 60u);
}

TEST_F(Shell, TheNetworkAndTheHostNoticesShowInSettings) {
    // The protocols may be named in any order after the three addresses. One that is left out,
    // here RARP, reads OFF.
    Ok("set network 10.1.2.3 255.0.0.0 10.0.0.1 bootp dhcp");
    auto text = Ask(DEVREQ_READ_NETWORK_SETTINGS, {}, 1024);
    std::string t(text.output.begin(), text.output.end());
    EXPECT_NE(t.find("IP Address : 10.1.2.3\nSubnet mask : 255.0.0.0\nGateway Address : 10.0.0.1\n"
                     "DHCP : ON\nRARP : OFF\nBOOTP : ON\n"),
              std::string::npos)
        << t;
    // The path has a blank, so it reaches the command as two words and must be joined again to
    // come back whole.
    Ok("set log internal 1 C:\\LOG\\A B.ENG");
    auto log = As<LogSaveState>(Ask(DEVREQ_READ_INTERNAL_LOG_STATE, {}, 524).output);
    EXPECT_EQ(log.dwState, 1u);
    EXPECT_STREQ(log.szPath, "C:\\LOG\\A B.ENG");
    // This change comes as a control code, as from the host, and not as a shell command; the
    // settings text shows it all the same.
    Control(s_, 0x812, 1, 0);
    EXPECT_TRUE(Shows("status-sensing 1\ntime-notification 1\n")) << DescribeSettings(s_);
    // Neither was set in this test: these are the values a reset printer starts with.
    EXPECT_TRUE(Shows("cassettes 4\nduplex on\n"));
}

TEST_F(Shell, WrongArgumentsChangeNothing) {
    // Many of these miss by one step: 0x10000 is past 16 bits, 40000 past a signed 16-bit value,
    // 256 past a byte, 101 past a full toner, and 21 ids are one more than the 80-byte reply above
    // could hold. Others lack an argument or have one too many.
    const char* refused[] = {
        "set user-mode", "set user-mode 0x1 2", "set sleep x", "set cassette 0x10000",
        "set position 1 2 3 4 5", "set position 1 2 3 4 5 40000", "set engine 3/20 1",
        "set engine 3/20/1 70000", "set network 10.0.0.1 255.0.0.0", "set network 1.2.3.4 255.0.0.0 1.2.3.256",
        "set network 1.2.3.4 255.0.0.0 1.2.3.1 ipx", "set log other 1 C:\\X", "set colour 1",
        "config cassettes 5", "config duplex maybe", "config resettable 1,x", "engine 3/6/1 256",
        "engine delete 3/6", "fail", "fail x", "fail 13 3/6/1", "fail 13 1 2", "fail-item 3/6",
        "part 714517 1 2", "part x 1 2 3", "part-fail", "toner K 101", "toner Q 5", "toner K",
        "supply K 1", "image-density 1 2 3", "calibration", "calibration 256", "requests now",
        "resettable 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21"};
    // Taken before the refused lines and compared after them. A line whose first values are good,
    // such as "config resettable 1,x", must not leave those behind when a later one is refused.
    std::string before = DescribeSettings(s_) + DescribeCounters(s_);
    for (const char* line : refused) EXPECT_EQ(Run(line), ShellAnswer::Refused) << line;
    EXPECT_EQ(DescribeSettings(s_) + DescribeCounters(s_), before);
    // Arranged failures are checked in their own field, since lines such as "fail 13 1 2" name a
    // valid code before they go wrong.
    EXPECT_TRUE(s_.failingRequests.empty());
    // NotMine means the words are not a settings command at all, unlike Refused for one with wrong
    // arguments. "sleep off" is NotMine although "set sleep" is a settings command.
    EXPECT_EQ(Run("status"), ShellAnswer::NotMine);
    EXPECT_EQ(Run("sleep off"), ShellAnswer::NotMine);
}

// A full printer reports nothing in any mask; each state sets its own mask's bit.
TEST_F(Shell, ConsumablesMasksByState) {
    struct Case {
        const char* what;
        std::vector<const char*> commands;
        // As the cases show, the first mask is for parts near their end, the second for spent ones
        // whose warning is switched off, the third for spent ones with the warning on, and the
        // fifth for cartridges taken out. The fourth stays zero throughout. Toner K, C, M and Y
        // are bits 0x1, 0x2, 0x4 and 0x8; the black drum is 0x100 and the yellow one 0x800.
        std::array<uint32_t, 5> masks;  // at 0x00, 0x04, 0x08, 0x0C, 0x10
    } cases[] = {
        {"full", {}, {0, 0, 0, 0, 0}},
        {"black near its end", {"toner K 5"}, {0x1, 0, 0, 0, 0}},
        {"cyan empty", {"toner C 0"}, {0, 0, 0x2, 0, 0}},
        {"yellow taken out", {"toner Y 0", "toner Y none"}, {0, 0, 0, 0, 0x8}},
        {"magenta empty, toner warning off", {"toner M 0", "set user-mode 0x8000"}, {0, 0x4, 0, 0, 0}},
        {"black drum spent", {"part 714231 1 30000 0"}, {0, 0, 0x100, 0, 0}},
        {"black drum spent, drum warning off", {"part 714231 1 30000 0", "set user-mode 0x4000"},
         {0, 0x100, 0, 0, 0}},
        {"yellow drum near its end", {"part 714230 1 29000 0"}, {0x800, 0, 0, 0, 0}},
        {"a cartridge put back", {"toner K none", "toner K 50"}, {0, 0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Without this a case would inherit the one before: the spent black drum would still set
        // 0x100 when the yellow drum is tested.
        s_.Reset();
        for (const char* command : c.commands) Ok(command);
        auto a = Ask(DEVREQ_READ_CONSUMABLES_STATUS, {}, 64);
        ASSERT_TRUE(a.ok);
        // As gives zeros for a short reply, and zeros are what a full printer should report, so
        // the size is checked first.
        ASSERT_EQ(a.output.size(), 64u);
        auto r = As<ConsumablesStatusRecord>(a.output);
        for (size_t i = 0; i < 5; ++i) EXPECT_EQ(r.dwMask[i], c.masks[i]) << "mask at " << i * 4;
    }
    // A printer without a cartridge does not print, as with an empty one.
    s_.Reset();
    Ok("toner M none");
    // The document and its page give the printer something to print, so that the missing cartridge
    // is what holds it back.
    StartDocument(s_, 1, "PC", "u", "d");
    ReceivePage(s_, 1, Bytes(10, 0));
    EXPECT_FALSE(CanPrint(s_));
    EXPECT_TRUE(Shows("supply M 0/1000 absent"));
    EXPECT_NE(DescribeStatus(s_).find("toner K 100 C 100 M none Y 100\n"), std::string::npos);
}

// `fail` and `fail-request` are one machinery: the device stays, the code fails with the busy
// error or the one given, once or until `fail off`.
TEST_F(Shell, ArrangedFailures) {
    // Gives 0 for a request that succeeds and its error otherwise, so one comparison covers both
    // outcomes.
    auto error = [&](uint32_t code, const Bytes& in = {}) {
        auto a = Ask(code, in);
        return a.ok ? 0u : a.error;
    };
    const uint32_t busy = DEVREQ_ERROR_DEVICE_BUSY;
    Ok("fail 13");
    EXPECT_EQ(error(13), busy);
    // Asked a second time because a failure arranged without "once" has to outlast the first
    // request it meets.
    EXPECT_EQ(error(13), busy);
    Ok("fail 13 off");
    EXPECT_EQ(error(13), 0u);
    Ok("fail 17 0x1f once");
    EXPECT_EQ(error(17), 0x1fu);
    EXPECT_EQ(error(17), 0u);
    Ok("fail-request 38 87");
    // Without a code it clears the arranged failures whichever command made them, here one from
    // fail-request.
    Ok("fail off");
    EXPECT_EQ(error(38), 0u);
    // One engine item, for reads only; fail-item fails reads and writes.
    Ok("fail-request 33 3/20/1");
    EXPECT_EQ(error(33, Engine(2, 3, 20, 1)), busy);
    EXPECT_EQ(error(33, Engine(2, 3, 20, 2)), 0u);
    EXPECT_EQ(error(34, Engine(2, 3, 20, 1, {1, 0})), 0u);
    Ok("fail-request clear");
    Ok("fail-item 3/6/2 0x22");
    EXPECT_EQ(error(33, Engine(2, 3, 6, 2)), 0x22u);
    EXPECT_EQ(error(34, Engine(2, 3, 6, 2, {1, 0})), 0x22u);
    Ok("fail off");
    // A part record that fails; the others are read.
    Ok("part-fail 714230");
    EXPECT_EQ(error(19, Of(uint32_t{PART_DRUM_YELLOW})), DEVREQ_ERROR_NO_SUCH_ITEM);
    EXPECT_EQ(error(19, Of(uint32_t{PART_DRUM_CYAN})), 0u);
    Ok("part-fail 714230 off");
    EXPECT_EQ(error(19, Of(uint32_t{PART_DRUM_YELLOW})), 0u);
    // An engine item the printer lacks, and one given back.
    Ok("engine delete 1/8/31");
    EXPECT_EQ(error(33, Engine(16, 1, 8, 31)), DEVREQ_ERROR_NO_SUCH_ITEM);
    // Writing to a missing item fails too and does not bring it back; the shell's engine command
    // below does.
    EXPECT_EQ(error(34, Engine(2, 1, 8, 31, {0, 0})), DEVREQ_ERROR_NO_SUCH_ITEM);
    EXPECT_TRUE(Shows("engine 1/8/31 missing\n"));
    Ok("engine 1/8/31 5");
    EXPECT_EQ(error(33, Engine(2, 1, 8, 31)), 0u);
}

// Engine writes keep every value byte sent, none included; part records carry their entries;
// a reset moves the counters to "at replacement".
TEST_F(Shell, EngineWritesPartRecordsAndResets) {
    // A length of zero with no value is a valid write, kept as an item without bytes and shown as
    // "-".
    ASSERT_TRUE(Ask(34, Engine(0, 4, 8, 24)).ok);
    // Sixteen bytes under a header that says four: more than announced is accepted, and the
    // sixteen are kept.
    ASSERT_TRUE(Ask(34, Engine(4, 7, 14, 216, Bytes(16, 0))).ok);
    ASSERT_TRUE(Ask(34, Engine(2, 5, 1, 400, {0xFE, 0xFF})).ok);
    EXPECT_FALSE(Ask(34, Engine(4, 7, 14, 216, {1, 2})).ok) << "fewer bytes than the header says";
    EXPECT_FALSE(Ask(34, Engine(2, 7, 14, 216, Bytes(65, 0))).ok);
    EXPECT_TRUE(Shows("engine 4/8/24 -\n")) << DescribeSettings(s_);
    EXPECT_TRUE(Shows("engine 7/14/216 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n"));
    // Written values are listed byte by byte, so FE FF shows as 254 255 and not as -2.
    EXPECT_TRUE(Shows("engine 5/1/400 254 255\n"));

    // After the part come the entry type, then pages now and at replacement, then seconds now and
    // at replacement.
    Ok("part 714230 1 1200 300 5400 900");
    auto drum = Ask(DEVREQ_READ_PART, Of(uint32_t{PART_DRUM_YELLOW}));
    ASSERT_TRUE(drum.ok);
    // A 28-byte head and two 24-byte entries make 76, which is also what wLength says. The second
    // entry therefore starts at 52.
    ASSERT_EQ(drum.output.size(), 28u + 2 * 24u);
    EXPECT_EQ(As<PartRecord>(drum.output).wLength, 76);
    EXPECT_EQ(As<PartRecord>(drum.output).bEntryCount, 2);
    auto pages = As<PartRecordEntry>(drum.output, 28), seconds = As<PartRecordEntry>(drum.output, 52);
    EXPECT_EQ(pages.dwType, 1u);
    EXPECT_EQ(pages.dwCurrent, 1200u);
    EXPECT_EQ(pages.dwAtReplacement, 300u);
    // The command gave no reference; 30000 is the printer's own figure for this drum.
    EXPECT_EQ(pages.dwReference, 30000u);
    EXPECT_EQ(seconds.dwType, 3u);
    EXPECT_EQ(seconds.dwCurrent, 5400u);
    EXPECT_EQ(seconds.dwAtReplacement, 900u);
    // A feed roller counts pages only (type 4); `part` without seconds drops the entry.
    auto roller = Ask(DEVREQ_READ_PART, Of(uint32_t{PART_FEED_ROLLER_MANUAL}));
    EXPECT_EQ(As<PartRecord>(roller.output).bEntryCount, 1);
    EXPECT_EQ(As<PartRecordEntry>(roller.output, 28).dwType, 4u);
    Ok("part 714517 3 10 0");
    EXPECT_EQ(As<PartRecord>(Ask(DEVREQ_READ_PART, Of(uint32_t{PART_FUSER})).output).bEntryCount, 1);

    // The reset puts the current count into "at replacement" and starts again from zero: pages
    // 1200 and 300 become 0 and 1200, seconds 5400 and 900 become 0 and 5400.
    ASSERT_TRUE(Ask(DEVREQ_RESET_COUNTER, Of(uint32_t{PART_DRUM_YELLOW})).ok);
    EXPECT_TRUE(Shows("part 714230 0/30000 type 1 replaced 1200 seconds 0 replaced 5400 total 0\n"))
        << DescribeCounters(s_);
    Ok("supply K 700 1000");
    ASSERT_TRUE(Ask(DEVREQ_RESET_COUNTER, Of(uint32_t{SUPPLY_ID_BLACK})).ok);
    EXPECT_TRUE(Shows("supply K 0/1000\n"));
}

TEST_F(Shell, TheRequestLog) {
    Ask(13);
    Ask(45, Of(uint32_t{1}));
    // The log gives the input's full size, so the 16-byte header and two value bytes are listed as
    // 18, followed by the item and the value in hexadecimal.
    Ask(34, Engine(2, 3, 20, 1, {0x0C, 0}));
    Ask(34, Engine(0, 4, 8, 24));
    Ask(33, Engine(2, 3, 20, 1));
    Ask(27, Bytes(20, 0));
    std::string text = "IP Address : 10.0.0.9\nROOT_PWD. : \xF3\xE5\n";
    Bytes network(text.begin(), text.end());
    network.push_back(0);
    // The text is 37 bytes and the closing zero makes 38. The log gives that size but puts
    // "hidden" in place of the input, which holds the password.
    Ask(32, network);
    Ok("requests");
    // Oldest first, failed requests among them. The shell's own commands are not listed.
    EXPECT_EQ(out_,
              "13 0 - ok\n"
              "45 4 01000000 ok\n"
              "34 18 3/20/1 0c00 ok\n"
              "34 16 4/8/24 - ok\n"
              "33 16 3/20/1 - ok\n"
              "27 20 ... error 0x57\n"
              "32 38 hidden error 0x200000cd\n");
    Ok("requests clear");
    Ok("requests");
    EXPECT_EQ(out_, "");
}

TEST_F(Shell, TheStateFileKeepsWhatTheShellSet) {
    // The lines touch different parts of the state, so that one left out of the file would show up
    // in the comparisons below. "fail 13" is there to be lost.
    for (const char* line :
         {"toner C none", "supply Y 300 1200", "part 714230 1 1200 300 5400 900", "engine delete 1/8/31",
          "engine 4/8/24", "image-density 300 400 100 2 50 60 70 80", "calibration 1 2 3",
          "config cassettes 2", "config duplex off", "resettable 714517", "fail 13"})
        Ok(line);
    // The process id keeps test runs side by side apart. Nothing here makes the directory, so
    // SaveState has to.
    fs::path file = fs::temp_directory_path() / ("zqr4w-shell-" + std::to_string(::getpid())) / "LPT1.state";
    std::string error;
    ASSERT_TRUE(SaveState(s_, file, &error)) << error;
    auto loaded = LoadState(file, &error);
    // Removed before the load is checked, so a failed load leaves no directory behind; the loaded
    // state is already in memory.
    fs::remove_all(file.parent_path());
    ASSERT_TRUE(loaded) << error;
    // The two states are compared through the texts the shell prints, so a value that neither text
    // shows would need a check of its own, as tonerAbsent gets below.
    EXPECT_EQ(DescribeSettings(*loaded), DescribeSettings(s_));
    EXPECT_EQ(DescribeCounters(*loaded), DescribeCounters(s_));
    EXPECT_EQ(loaded->tonerAbsent, s_.tonerAbsent);
    EXPECT_TRUE(loaded->failingRequests.empty()) << "arranged failures are not kept";
}

}  // namespace
