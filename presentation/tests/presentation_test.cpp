// The presentation library through its nine exports, loaded as the status window loads it.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "display_code.h"
#include "pm_loader.h"
#include "psw_display.h"
#include "short_status.h"
#include "status_record_builder.h"
#include "winsim/internal/resources.h"
#include "winsim/internal/text.h"

namespace {

// The tests drive the library through one loaded instance that they all share. The environment
// builds the temporary machine and binds the exports before the first test and removes the machine
// after the last. A typical test fills a StatusValues, turns it into a record with Record, passes
// that to Display and compares the returned PSWDisplay with expected identifiers and texts. The
// library remembers the last status it displayed from one call to the next, so the order of calls
// matters wherever an unknown code is passed.
pmtest::PresentationMachine* g_machine = nullptr;
// When the module does not load, Load returns with every pointer NULL; the first test reports that
// case.
pmtest::Exports g_pm;

class LibraryEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        // The machine has to exist before Load, which copies the library into its system folder,
        // where LoadLibraryA then looks for it.
        g_machine = new pmtest::PresentationMachine();
        g_pm = g_machine->Load();
    }
    void TearDown() override {
        // Deleting the machine clears the current machine folder and removes its files. The
        // pointers in g_pm keep their values, so nothing may call them after this.
        delete g_machine;
        g_machine = nullptr;
    }
};
// The variable exists for its initialiser: registration has to happen before RUN_ALL_TESTS starts.
// GoogleTest takes ownership of the environment and deletes it, so it must not be deleted here.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new LibraryEnvironment);

// The text of a library string in the machine's code page (932), from UTF-8.
std::string Ansi(const char* utf8) {
    // The literals are UTF-8, while LoadStringA on this machine gives bytes of code page 932.
    // Going through UTF-16 makes the two comparable byte for byte.
    return winsim::FromUtf16(winsim::Utf8ToUtf16(utf8), 932);
}

// Gives an empty string both for an identifier the library lacks and for a string stored empty,
// because LoadStringA returns 0 in either case. Tests of absence therefore cannot tell the two
// apart.
std::string LoadText(UINT id) {
    char text[1040];
    // The count leaves out the terminator and is at most 1039 here; a longer string would be cut
    // to fit the buffer.
    int n = LoadStringA(g_pm.module, id, text, sizeof text);
    return n > 0 ? std::string(text, static_cast<size_t>(n)) : std::string();
}

// The code replaces whatever printerStatus the caller set in v; the other values pass through.
// Callers keep the vector in a variable, since its data() must stay valid while the library reads
// it.
std::vector<BYTE> Record(DWORD code, StatusValues v = {}) {
    v.printerStatus = code;
    return BuildPrinterStatusRecord(v);
}

// Calls the library with a previous code and a paper mask of 0. The result is returned by value,
// but picture and frames are pointers that the tests follow afterwards, so what they point to has
// to outlive the call.
PSWDisplay Display(const void* status, DWORD mode = PSW_STATUS_RECORD, DWORD mine = 0) {
    PSWDisplay d;
    // The pattern makes a field that the library forgets to write show up as 0xA5 bytes instead of
    // passing for a zero or a NULL.
    std::memset(&d, 0xA5, sizeof d);
    // An ASSERT macro returns without a value and would not compile in this non-void function, so
    // a failed call is recorded and the patterned record is still returned.
    EXPECT_TRUE(g_pm.GetPSWDisplay(g_pm.module, 0, status, &d, mode, 0, "PRN", mine));
    return d;
}

// Reads no further than detailCount. Comparing identifiers instead of texts keeps lines distinct
// even when their strings are empty.
std::vector<UINT> DetailIds(const PSWDisplay& d) {
    std::vector<UINT> ids;
    for (DWORD i = 0; i < d.detailCount; ++i) ids.push_back(d.details[i].stringId);
    return ids;
}

TEST(Presentation, TheStatusWindowFindsAllNineExports) {
    ASSERT_NE(g_pm.module, nullptr);
    EXPECT_NE(g_pm.GetFileName, nullptr);
    EXPECT_NE(g_pm.GetPSWInfo, nullptr);
    EXPECT_NE(g_pm.GetPSWDisplay, nullptr);
    for (auto* create : g_pm.CreateToolbar) EXPECT_NE(create, nullptr);
    EXPECT_NE(g_pm.GetMenuHelpText, nullptr);
    EXPECT_NE(g_pm.GetToolTipText, nullptr);
}

// ---- the display table ------------------------------------------------------------------

struct RowCase {
    DWORD code;
    // Equals code except for 902, which is shown as 406, and 903, which is shown as 603.
    DWORD shown;
    UINT headline;
    // When false, the display must still carry the headline's identifier, with an empty text
    // beside it.
    bool headlineText;          // the library holds the headline's text
    std::vector<UINT> details;  // for a record without flags, bits or job
    DWORD kind;
    WORD picture;
    // When false, the display still names the bitmap, but its resource pointer is NULL.
    bool pictureHeld;
    // 'J' expects 2 while a job runs and 1 otherwise; a digit is the level itself, whatever the
    // job.
    char level;  // '1', '2', or 'J' (by the current job)
    const char* sound;
    bool frames;
};

// Every row of kind 601 below expects this event. The one row of kind 602 has its own event, and
// rows of kind 600 are silent except 607.
const char* const E = "PrinterError";
const std::vector<RowCase>& RowCases() {
    // The details are those of the branch taken when no condition holds. Code 102 expects 6554
    // because the job is not the user's, and 303 expects 6510 because neither cover bit is set.
    // Rows 902 and 903 repeat the headline and picture of 406 and 603 but have level '1'; 903 also
    // has its own detail, 6522 instead of 6523.
    static const std::vector<RowCase> cases = {
        {1, 1, 5402, true, {6402}, 600, 301, true, '1', nullptr, false},
        {2, 2, 5401, true, {6401}, 601, 301, true, '1', E, false},
        {3, 3, 5400, true, {6400}, 601, 301, true, '1', E, false},
        {4, 4, 5500, true, {6500}, 601, 301, true, 'J', E, false},
        {5, 5, 5501, true, {6501}, 601, 312, true, 'J', E, false},
        {6, 6, 5502, true, {6502}, 601, 309, true, 'J', E, false},
        {7, 7, 5503, true, {6503}, 601, 301, true, 'J', E, false},
        {101, 101, 5504, true, {6504}, 601, 301, true, '2', E, false},
        {102, 102, 5505, true, {6554}, 601, 311, true, '2', E, false},
        {103, 103, 5534, false, {6533}, 601, 301, true, '2', E, false},
        {104, 104, 5506, true, {6506}, 601, 310, true, '2', E, false},
        {151, 151, 5539, true, {6538}, 601, 301, true, '1', E, false},
        {201, 201, 5507, true, {6507}, 602, 301, true, 'J', "PrinterServiceError", false},
        {301, 301, 5508, true, {6508}, 601, 314, true, 'J', E, false},
        {302, 302, 5509, false, {6509}, 601, 332, false, 'J', E, false},
        {303, 303, 5510, true, {6510}, 601, 305, true, 'J', E, false},
        {304, 304, 5536, false, {6535}, 601, 321, false, 'J', E, false},
        {305, 305, 5535, false, {6534}, 601, 320, false, 'J', E, false},
        {306, 306, 5512, false, {6512}, 601, 325, false, 'J', E, false},
        {307, 307, 5513, false, {6513}, 601, 305, true, 'J', E, false},
        {308, 308, 5543, true, {6542}, 601, 326, true, 'J', E, false},
        {309, 309, 5553, false, {6561}, 601, 330, false, 'J', E, false},
        {401, 401, 5515, true, {6539}, 601, 333, true, 'J', E, false},
        {402, 402, 5511, true, {6511}, 601, 308, true, 'J', E, false},
        {403, 403, 5516, true, {6562}, 601, 331, true, 'J', E, false},
        {404, 404, 5527, false, {6529}, 601, 308, true, 'J', E, false},
        {405, 405, 5517, true, {6563}, 601, 333, true, 'J', E, false},
        {406, 406, 5514, true, {6514}, 601, 308, true, '2', E, false},
        {407, 407, 5524, true, {6564}, 601, 331, true, 'J', E, false},
        {408, 408, 5523, true, {6565}, 601, 333, true, 'J', E, false},
        {409, 409, 5526, false, {6526}, 601, 308, true, '2', E, false},
        {410, 410, 5530, false, {6530}, 601, 308, true, 'J', E, false},
        {411, 411, 5542, false, {6540}, 601, 327, false, 'J', E, false},
        {412, 412, 5544, false, {6541}, 601, 308, true, 'J', E, false},
        {501, 501, 5518, true, {6555}, 601, 301, true, '2', E, false},
        {502, 502, 5519, true, {6556}, 601, 301, true, '2', E, false},
        {503, 503, 5531, false, {6548}, 601, 301, true, '2', E, false},
        {504, 504, 5532, false, {6549}, 601, 301, true, '2', E, false},
        {505, 505, 5538, false, {6537}, 601, 321, false, '2', E, false},
        {551, 551, 5550, false, {6550}, 601, 322, false, '2', E, false},
        {552, 552, 5551, false, {6551}, 601, 323, false, '2', E, false},
        {553, 553, 5552, false, {6552}, 601, 302, true, '2', E, false},
        {601, 601, 5533, true, {6519}, 601, 302, true, '2', E, false},
        {602, 602, 5521, true, {6517}, 601, 302, true, '2', E, false},
        {603, 603, 5522, true, {6523}, 601, 303, true, '2', E, false},
        {604, 604, 5537, true, {6536}, 601, 324, true, 'J', E, false},
        {605, 605, 5209, false, {6528}, 600, 329, false, '2', nullptr, false},
        {606, 606, 5208, true, {6553}, 600, 328, true, '2', nullptr, false},
        {607, 607, 5210, false, {6525}, 600, 317, false, '1', "PrintComplete", false},
        {701, 701, 5204, true, {6203}, 600, 301, true, '1', nullptr, false},
        {702, 702, 5620, true, {6601}, 600, 301, true, 'J', nullptr, false},
        {801, 801, 5211, false, {6203}, 600, 210, true, '2', nullptr, true},
        {802, 802, 5200, true, {}, 600, 210, true, '2', nullptr, true},
        {803, 803, 5203, true, {}, 600, 210, true, '2', nullptr, true},
        {804, 804, 5201, true, {}, 600, 301, true, '2', nullptr, false},
        {901, 901, 5301, true, {}, 600, 301, true, '1', nullptr, false},
        {902, 406, 5514, true, {6514}, 601, 308, true, '1', E, false},
        {903, 603, 5522, true, {6522}, 601, 303, true, '1', E, false},
        {904, 904, 5300, true, {}, 600, 301, true, '1', nullptr, false},
    };
    return cases;
}

TEST(PresentationDisplay, EveryCodeGivesItsRow) {
    // A display code added without a row here stops the test at once. The comparison is by number
    // of entries, so a replaced code has to be matched by hand.
    ASSERT_EQ(RowCases().size(), std::size(kDisplayCodes));
    // Left edges of the five frames, in playing order: the paper moves from 74 to 3, that is,
    // leftwards, at a constant height.
    static const DWORD kFrameX[] = {74, 59, 45, 26, 3};
    // Each row runs once without a job and once with one, so that a 'J' row proves both of its
    // levels and a fixed row proves that the job does not affect it.
    for (DWORD jobStatus : {JOB_ITEM_NONE, JOB_ITEM_PRINTING}) {
        for (const RowCase& c : RowCases()) {
            SCOPED_TRACE("code " + std::to_string(c.code) + " job " + std::to_string(jobStatus));
            StatusValues v;
            v.currentJob.status = jobStatus;
            auto record = Record(c.code, v);
            PSWDisplay d = Display(record.data());
            EXPECT_EQ(d.code, c.shown);
            // The table of cases holds no icon, so this checks agreement between the two fields,
            // not which icon was chosen.
            EXPECT_EQ(d.windowIcon, d.paneIcon);
            // These fields have the same values for every code, with or without a job.
            EXPECT_EQ(d.const10, 4u);
            EXPECT_EQ(d.const18, 4u);
            EXPECT_EQ(d.const24, 5u);
            EXPECT_EQ(d.const28, 20u);
            EXPECT_EQ(d.zero48, 0u);
            EXPECT_EQ(d.zero4c, 0u);
            EXPECT_EQ(d.thirdCount, 0u);
            EXPECT_EQ(d.third, nullptr);
            // Fatal, because the next line reads the first headline.
            ASSERT_EQ(d.headlineCount, 1u);
            const DisplayLine& h = d.headlines[0];
            EXPECT_EQ(h.stringId, c.headline);
            EXPECT_EQ(h.x, 0);
            EXPECT_EQ(h.y, 0);
            EXPECT_EQ(h.height, 15u);
            EXPECT_EQ(h.weight, 400u);
            // For a headline the library lacks, both sides are empty. The next check then holds
            // the emptiness against the table, so a string that disappears from the library is
            // noticed.
            EXPECT_EQ(std::string(h.text), LoadText(c.headline));
            EXPECT_EQ(h.text[0] != '\0', c.headlineText);
            EXPECT_EQ(DetailIds(d), c.details);
            for (DWORD i = 0; i < d.detailCount; ++i)
                EXPECT_EQ(std::string(d.details[i].text), LoadText(d.details[i].stringId));
            EXPECT_EQ(d.pictureKind, c.kind);
            ASSERT_NE(d.picture, nullptr);
            EXPECT_EQ(d.picture->bitmapId, c.picture);
            // Code 302, for example, names bitmap 332, which the library does not hold: the
            // identifier is still 332 and the resource is NULL.
            EXPECT_EQ(d.picture->resource != nullptr, c.pictureHeld);
            // For 'J' the job status decides: JOB_ITEM_PRINTING gives 2 and JOB_ITEM_NONE gives 1.
            // For a digit the subtraction turns the character '2' into the number 2.
            DWORD level = c.level == 'J' ? (jobStatus ? 2u : 1u) : DWORD(c.level - '0');
            EXPECT_EQ(d.progressLevel, level);
            if (c.sound)
                EXPECT_STREQ(d.soundEvent, c.sound);
            else
                EXPECT_EQ(d.soundEvent, nullptr);
            if (c.frames) {
                EXPECT_EQ(d.animate, 1u);
                // Fatal, since the loop below reads five frames through the pointer checked next.
                ASSERT_EQ(d.frameCount, 5u);
                ASSERT_NE(d.frames, nullptr);
                for (int i = 0; i < 5; ++i) {
                    // The frames are bitmaps 211 to 215; the picture they play over, 210, is
                    // checked above with the other pictures.
                    EXPECT_EQ(d.frames[i].bitmapId, 211 + i);
                    EXPECT_NE(d.frames[i].resource, nullptr);
                    EXPECT_EQ(d.frames[i].x, static_cast<LONG>(kFrameX[i]));
                    EXPECT_EQ(d.frames[i].y, 33);
                    EXPECT_EQ(d.frames[i].duration, 500u);
                }
            } else {
                EXPECT_EQ(d.animate, 0u);
                EXPECT_EQ(d.frameCount, 0u);
                EXPECT_EQ(d.frames, nullptr);
            }
        }
    }
}

// A null status is a valid call, not an error: it gives the same display as code 1, silent and
// without the pages-printed bar.
TEST(PresentationDisplay, NoStatusShowsGettingStatus) {
    PSWDisplay d = Display(nullptr);
    EXPECT_EQ(d.code, 1u);
    EXPECT_EQ(d.headlines[0].stringId, 5402u);
    EXPECT_EQ(std::string(d.headlines[0].text), Ansi("ステータス取得中です"));
    EXPECT_EQ(DetailIds(d), std::vector<UINT>{6402});
    EXPECT_EQ(d.picture->bitmapId, 301);
    EXPECT_EQ(d.progressLevel, 1u);
    EXPECT_EQ(d.soundEvent, nullptr);
}

// One case sets just the inputs that choose the detail line. Below, m needs bit 1 of
// operationFlags and any nonzero mine, while o needs mine to be exactly 1.
struct DetailCase {
    const char* what;
    DWORD code;
    DWORD operationFlags;
    DWORD mine;
    // Bits 1 and 4 are looked at, and the others are masked off: 1 gives 6545, 4 gives 6546, 5
    // gives 6510, and 3 gives 6545 again because bit 2 does not count.
    DWORD cover;
    // Matters for code 602 when m holds: 0 is the manual tray and gives 6543, and 2 is a cassette
    // and gives 6518.
    DWORD source;
    DWORD busy;
    DWORD jobFlags;
    std::vector<UINT> details;
};

TEST(PresentationDisplay, ConditionalDetails) {
    const DetailCase cases[] = {
        {"disk full, resumable, mine", 102, 1, 1, 0, 0, 0, 0, {6505}},
        {"disk full, resumable, not mine", 102, 1, 0, 0, 0, 0, 0, {6554}},
        {"disk full, mine, not resumable", 102, 0, 1, 0, 0, 0, 0, {6554}},
        {"mine by a server's share counts for m", 102, 1, 2, 0, 0, 0, 0, {6505}},
        {"front cover", 303, 0, 0, 1, 0, 0, 0, {6545}},
        {"top cover", 303, 0, 0, 4, 0, 0, 0, {6546}},
        {"both covers", 303, 0, 0, 5, 0, 0, 0, {6510}},
        {"other cover bits are not read", 303, 0, 0, 0x1 | 0x2, 0, 0, 0, {6545}},
        {"transfer error, m", 501, 1, 1, 0, 0, 0, 0, {6515}},
        {"print check, m", 502, 1, 1, 0, 0, 0, 0, {6516}},
        {"o alone", 503, 0, 1, 0, 0, 0, 0, {6531}},
        {"o needs exactly 1", 504, 0, 2, 0, 0, 0, 0, {6549}},
        {"mismatch, m", 601, 1, 1, 0, 0, 0, 0, {6520}},
        {"source mismatch, m, cassette", 602, 1, 1, 0, 2, 0, 0, {6518}},
        {"source mismatch, m, manual tray", 602, 1, 1, 0, 0, 0, 0, {6543}},
        {"source mismatch, not m", 602, 0, 1, 0, 2, 0, 0, {6517}},
        {"paper out, m", 603, 1, 1, 0, 0, 0, 0, {6521}},
        {"paper out, not mine", 603, 1, 0, 0, 0, 0, 0, {6523}},
        {"605, m and o", 605, 1, 1, 0, 0, 0, 0, {6527}},
        {"605, m but not o", 605, 1, 2, 0, 0, 0, 0, {6528}},
        {"manual tray check, m", 606, 1, 1, 0, 0, 0, 0, {6524}},
        {"busy", 702, 0, 0, 0, 0, 0x4, 0, {6600}},
        // Lines 6200 and 6201 are added only when their strings load, and they do not.
        {"printing with both job lines", 802, 0, 0, 0, 0, 0, 0x30, {}},
    };
    for (const DetailCase& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh set of values for each case, so that no flag carries over from the one before.
        StatusValues v;
        v.operationFlags = c.operationFlags;
        v.cover = c.cover;
        v.currentPaper.source = c.source;
        v.busy = c.busy;
        v.currentJob.flags = c.jobFlags;
        auto record = Record(c.code, v);
        // The whole list is compared, so an extra line fails as much as a wrong one. For 605 with
        // flags 1 and mine 2, m holds and o does not, which gives 6528.
        EXPECT_EQ(DetailIds(Display(record.data(), PSW_STATUS_RECORD, c.mine)), c.details);
    }
}

TEST(PresentationDisplay, WarningLinesFollowInTheirOrder) {
    // Sets enough warning bits to bring out all 18 warning lines at once.
    StatusValues all;
    all.otherWarning1 = 1;
    all.supplyWarning1 = 0x3030F;
    all.supplyWarning2 = 0xF0F;
    all.supplyWarning3 = 0xF;
    all.otherWarning2 = 0x1F;
    all.paperWarning = 0x100003C;
    const std::vector<UINT> order = {6713, 6706, 6709, 6705, 6708, 6707, 6710, 6711, 6716,
                                     6714, 6701, 6702, 6703, 6704, 6712, 6718, 6717, 6715};
    // Code 904 has no detail line of its own, so its list is the warning lines and nothing else.
    auto r = Record(904, all);
    PSWDisplay d = Display(r.data());
    EXPECT_EQ(DetailIds(d), order);
    // The lines whose strings the library lacks stay, with empty texts.
    EXPECT_STREQ(d.details[0].text, "");
    // The insert is still unfilled: the library hands over the template, and replacing %1!s! is
    // left to the status window.
    EXPECT_EQ(std::string(d.details[1].text),
              Ansi("%1!s!のトナーカートリッジの交換が必要です。\r\n"));

    // These codes show the warnings after their own detail lines, so the tail of the list is
    // compared. Code 605 has one line of its own, which makes 19 lines with the 18 warnings last.
    for (DWORD code : {605u, 606u, 607u, 701u, 801u, 802u, 803u, 804u, 901u, 904u}) {
        SCOPED_TRACE(code);
        auto rec = Record(code, all);
        std::vector<UINT> ids = DetailIds(Display(rec.data(), PSW_STATUS_RECORD, 1));
        // Fatal, because with a shorter list the subtraction below would form an iterator before
        // the start of the vector.
        ASSERT_GE(ids.size(), order.size());
        EXPECT_EQ(std::vector<UINT>(ids.end() - static_cast<long>(order.size()), ids.end()), order);
    }
    // These codes leave the warnings out although every warning bit is set, so at most their
    // single detail line remains.
    for (DWORD code : {1u, 4u, 406u, 603u, 702u, 902u, 903u}) {
        SCOPED_TRACE(code);
        auto rec = Record(code, all);
        EXPECT_LE(Display(rec.data()).detailCount, 1u);
    }

    StatusValues cassettes;
    cassettes.paperWarning = 0x4 | 0x8;
    cassettes.otherWarning1 = 1;
    cassettes.currentJob.flags = 0x10;
    auto printing = Record(802, cassettes);
    PSWDisplay p = Display(printing.data());
    EXPECT_EQ(DetailIds(p), (std::vector<UINT>{6713, 6701, 6702}));
    EXPECT_EQ(std::string(p.details[1].text), Ansi("カセット1に%1!s!がありません。\r\n"));
    EXPECT_EQ(p.picture->bitmapId, 210);
    EXPECT_EQ(p.frameCount, 5u);

    auto ready = Record(904);
    EXPECT_EQ(Display(ready.data()).detailCount, 0u);
}

TEST(PresentationDisplay, ShortStatusMapsToItsCode) {
    // Short code 7 stands for values outside the known ones and gives the same display as 0.
    struct Case {
        DWORD shortCode, display;
        UINT headline;
    } cases[] = {{0, 3, 5400}, {1, 1, 5402}, {2, 4, 5500}, {3, 2, 5401}, {7, 3, 5400}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shortCode);
        // The first member is the structure's size in bytes; any other size is refused, as the bad
        // input test shows with 12.
        ShortStatus s = {8, c.shortCode};
        PSWDisplay d = Display(&s, PSW_STATUS_SHORT, 1);
        EXPECT_EQ(d.code, c.display);
        EXPECT_EQ(d.headlines[0].stringId, c.headline);
        // Even code 4, whose level depends on the job, therefore stays at 1 here.
        EXPECT_EQ(d.progressLevel, 1u);  // no record, so no job
    }
    ShortStatus busy = {8, 2};
    PSWDisplay d = Display(&busy, PSW_STATUS_SHORT);
    EXPECT_EQ(DetailIds(d), std::vector<UINT>{6500});
    EXPECT_EQ(std::string(d.headlines[0].text), Ansi("ポートが使用されています"));
}

TEST(PresentationDisplay, IdleTonerAndPaperBorrowTheirErrorCodes) {
    auto toner = Record(902);
    PSWDisplay t = Display(toner.data());
    EXPECT_EQ(t.code, 406u);
    EXPECT_EQ(t.progressLevel, 1u);
    auto paper = Record(903);
    // Saying that the job is the user's changes nothing for 903: it keeps 6522, which has no
    // inserts, while both details of 603 need three.
    PSWDisplay p = Display(paper.data(), PSW_STATUS_RECORD, 1);
    EXPECT_EQ(p.code, 603u);
    EXPECT_EQ(DetailIds(p), std::vector<UINT>{6522});
    EXPECT_EQ(std::string(p.details[0].text), Ansi("用紙を補給してください。\r\n\r\n"));
    EXPECT_EQ(p.progressLevel, 1u);
}

TEST(PresentationDisplay, BadInputLeavesTheRecordUnchanged) {
    auto record = Record(802);
    std::vector<BYTE> tooShort(record.begin(), record.begin() + 16);
    DWORD small = 16;
    // The record begins with its own size. Writing 16 there makes it agree with the cut buffer, so
    // the refusal comes from the size being below the fixed part; with the old size left in, the
    // library would be told of bytes that are not there.
    std::memcpy(tooShort.data(), &small, 4);
    auto listOutside = record;
    // The fixed part is copied out, changed and copied back, because the byte vector cannot be
    // used directly as a PrinterStatusRecord.
    PrinterStatusRecord fixed;
    std::memcpy(&fixed, listOutside.data(), sizeof fixed);
    fixed.Jobs = {3, 0x1000};
    std::memcpy(listOutside.data(), &fixed, sizeof fixed);
    // The code 1 is a good one, so the size is the sole reason for refusal.
    ShortStatus wrongSize = {12, 1};
    struct Case {
        const char* what;
        const void* status;
        DWORD mode;
        DWORD error;
    } cases[] = {
        {"mode 2", record.data(), 2, ERROR_INVALID_PARAMETER},
        {"mode 0xFFFFFFFF", record.data(), 0xFFFFFFFF, ERROR_INVALID_PARAMETER},
        {"record shorter than its fixed part", tooShort.data(), 0, ERROR_INVALID_DATA},
        {"job list outside the record", listOutside.data(), 0, ERROR_INVALID_DATA},
        {"short status of the wrong size", &wrongSize, 1, ERROR_INVALID_DATA},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PSWDisplay d, before;
        // Every byte is compared after the call, so the library has to finish its checks before it
        // writes anything to the display.
        std::memset(&d, 0x5A, sizeof d);
        before = d;
        // Clears the error of the case before, which could otherwise satisfy the check when two
        // neighbouring cases expect the same error.
        SetLastError(0);
        EXPECT_FALSE(g_pm.GetPSWDisplay(g_pm.module, 0, c.status, &d, c.mode, 0, "PRN", 1));
        EXPECT_EQ(GetLastError(), c.error);
        EXPECT_EQ(std::memcmp(&d, &before, sizeof d), 0);
    }
    // Without a status the mode is not looked at.
    PSWDisplay d;
    // Mode 7 would be refused with a status present. A null printer name is accepted here as well.
    EXPECT_TRUE(g_pm.GetPSWDisplay(g_pm.module, 0, nullptr, &d, 7, 0, nullptr, 0));
    EXPECT_EQ(d.code, 1u);
    // The one pointer that must be given is the output.
    EXPECT_FALSE(g_pm.GetPSWDisplay(g_pm.module, 0, nullptr, nullptr, 0, 0, nullptr, 0));
}

TEST(PresentationDisplay, AnUnknownCodeShowsTheLastStatusAgainWithoutAnimation) {
    // Two warnings give the first display two lines, 6705 for the supply and 6701 for the paper,
    // so that the repeat can be checked line by line.
    StatusValues v;
    v.paperWarning = 0x4;
    v.supplyWarning1 = 0x1;
    auto printing = Record(802, v);
    PSWDisplay d = Display(printing.data());
    ASSERT_EQ(d.frameCount, 5u);
    // 555 is not in the display table, so the library falls back on what it showed last.
    auto unknown = Record(555);
    PSWDisplay again = Display(unknown.data());
    EXPECT_EQ(again.code, 802u);
    EXPECT_EQ(again.headlines[0].stringId, 5200u);
    EXPECT_EQ(std::string(again.headlines[0].text), Ansi("印刷中です"));
    EXPECT_EQ(DetailIds(again), (std::vector<UINT>{6705, 6701}));
    // The repeated warning lines keep their identifiers and places but lose their texts, whereas
    // the headline above keeps its text.
    for (DWORD i = 0; i < again.detailCount; ++i) EXPECT_STREQ(again.details[i].text, "");
    EXPECT_EQ(again.picture->bitmapId, 210);
    EXPECT_NE(again.picture->resource, nullptr);
    EXPECT_EQ(again.progressLevel, 2u);
    // The picture stays, but the five frames of the first display are not repeated.
    EXPECT_EQ(again.animate, 0u);
    EXPECT_EQ(again.frameCount, 0u);
    EXPECT_EQ(again.frames, nullptr);
    EXPECT_EQ(again.const28, 20u);

    auto cover = Record(303, StatusValues{.cover = 1});
    // The result is dropped on purpose: the call is made to replace the status the library
    // remembers, which was 802 until now.
    Display(cover.data());
    PSWDisplay keeps = Display(unknown.data());
    EXPECT_EQ(keeps.code, 303u);
    EXPECT_EQ(DetailIds(keeps), std::vector<UINT>{6545});
    // A row's own detail line keeps its text on a repeat, unlike the warning lines above.
    EXPECT_EQ(std::string(keeps.details[0].text), Ansi("前カバーを閉めてください。\r\n\r\n"));
    EXPECT_STREQ(keeps.soundEvent, "PrinterError");
}

TEST(PresentationDisplay, AnUnknownCodeAtTheFirstCallShowsGettingStatus) {
    // A second copy of the library under another name has its own, untouched state.
    pmtest::Exports fresh = g_machine->Load("ZQR4WPMB.DLL");
    ASSERT_NE(fresh.module, nullptr);
    // A different handle proves a separate instance. With the same one, the status remembered from
    // earlier tests would be shown instead of code 1.
    ASSERT_NE(fresh.module, g_pm.module);
    auto unknown = Record(12345);
    PSWDisplay d;
    std::memset(&d, 0xEE, sizeof d);
    // The new instance's own handle is passed along with its own function, so texts and pictures
    // come from the copy under test.
    ASSERT_TRUE(fresh.GetPSWDisplay(fresh.module, 0, unknown.data(), &d, 0, 0, "PRN", 0));
    EXPECT_EQ(d.code, 1u);
    EXPECT_EQ(d.headlines[0].stringId, 5402u);
    EXPECT_EQ(DetailIds(d), std::vector<UINT>{6402});
    EXPECT_EQ(d.picture->bitmapId, 301);
    EXPECT_EQ(d.progressLevel, 1u);
    EXPECT_EQ(d.animate, 0u);
    EXPECT_EQ(d.soundEvent, nullptr);
}

// ---- resources ----------------------------------------------------------------------------

TEST(PresentationResources, StringsThatMustBeAbsentAreAbsent) {
    const UINT absent[] = {
        5032, 5040, 5045, 5049, 6800, 6803, 6900,  // help the status window must not show
        5209, 5210, 5211, 5509, 5512, 5513, 5526, 5527, 5530, 5531, 5532, 5534,
        5535, 5536, 5538, 5542, 5544, 5550, 5551, 5552, 5553,  // headlines without a text
        6200, 6201, 6509, 6512, 6513, 6525, 6526, 6527, 6528, 6529, 6530, 6531,
        6532, 6533, 6534, 6535, 6537, 6540, 6541, 6548, 6549, 6550, 6551, 6552,
        6561, 6601, 6709, 6710, 6711, 6713, 6714, 6715, 6716, 6717,  // detail lines that load as
                                                                     // empty texts
    };
    for (UINT id : absent) EXPECT_EQ(LoadText(id), "") << id;
}

TEST(PresentationResources, QuotedTextsAreStoredAsTheyStand) {
    // Some of these texts are also data. The sub-menu help compares menu items with 6801 and 6804,
    // so they must match the menu to the character, and 6901 and 6902 are read as decimal column
    // widths.
    struct Case {
        UINT id;
        const char* utf8;
    } cases[] = {
        {5000, "ウィンドウの移動やサイズ変更などを行います。"},
        {5022, "クリーニングやキャリブレーション、ステータスプリントなどを行います。"},
        {5100, "一時停止"},
        {5106, "エラー復帰"},
        {5511, "トナーカバーが開いているか、\r\nトナーカートリッジがありません"},
        {5543, "定着器がないか、正しくセットされていません"},
        {6400,
         "プリンタがサポートしていないポートに接続されています。\r\nポートを確認してください。\r\n"
         "\r\n"},
        {6508,
         "以下の箇所を確認し、つまった紙を取り除いてください。\r\n%1!s!"
         "詳細は取扱説明書をご覧ください。\r\n\r\n"},
        {6517, "%1!s!に、%2!s!を%3!s!にセットしてください。"},
        {6600, "次の動作が終了するまで、しばらくお待ちください。\r\n%1!s!\r\n\r\n"},
        {6708, "%1!s!のドラムカートリッジは交換が必要です。なるべく早く交換してください。\r\n"},
        {6718, "定着器の交換時期が近づいています。\r\n"},
        {6801, "ユーティリティ(&U)"},
        {6804, "デバイス設定(&D)"},
        {6901, "84"},
        {6902, "250"},
    };
    for (const Case& c : cases) EXPECT_EQ(LoadText(c.id), Ansi(c.utf8)) << c.id;
}

// The inserts that the status window fills: each template must carry them.
TEST(PresentationResources, DetailTextsCarryTheInsertsTheStatusWindowFills) {
    struct Case {
        UINT id;
        // Inserts are numbered from 1 without gaps, so the count says which ones must be there.
        int inserts;
    } cases[] = {{6507, 2}, {6508, 1}, {6514, 1}, {6517, 3}, {6518, 3}, {6519, 3}, {6520, 3},
                 {6521, 3}, {6523, 3}, {6543, 3}, {6524, 2}, {6553, 2}, {6536, 1}, {6539, 1},
                 {6563, 1}, {6565, 1}, {6600, 1}, {6701, 1}, {6704, 1}, {6705, 1}, {6706, 1},
                 {6707, 1}, {6708, 1}, {6522, 0}, {6545, 0}, {6712, 0}};
    for (const Case& c : cases) {
        std::string text = LoadText(c.id);
        // Without this, a missing string would pass the cases that expect no inserts.
        ASSERT_FALSE(text.empty()) << c.id;
        // All three numbers are tried, so one insert too many fails like one too few. For 6507
        // with 2 inserts, %1!s! and %2!s! must be present and %3!s! must not.
        for (int i = 1; i <= 3; ++i) {
            bool has = text.find("%" + std::to_string(i) + "!s!") != std::string::npos;
            EXPECT_EQ(has, i <= c.inserts) << c.id << " insert " << i;
        }
    }
}

// Returns a view into the loaded module, not a copy, so it is valid only while the module stays
// loaded. A resource that does not exist gives an empty span.
std::span<const BYTE> ResourceBytes(WORD id, LPCSTR type) {
    HRSRC r = FindResourceA(g_pm.module, MAKEINTRESOURCEA(id), type);
    if (!r) return {};
    const BYTE* data = static_cast<const BYTE*>(LockResource(LoadResource(g_pm.module, r)));
    return {data, SizeofResource(g_pm.module, r)};
}

TEST(PresentationResources, PicturesAreKeyedPalettisedBitmaps) {
    const std::set<WORD> held = {210, 211, 212, 213, 214, 215, 301, 302, 303, 305, 308,
                                 309, 310, 311, 312, 313, 314, 324, 326, 328, 331, 333};
    // The whole range is walked, so a bitmap that should not be there fails as well as one that is
    // missing.
    for (WORD id = 200; id <= 340; ++id) {
        SCOPED_TRACE(id);
        // These four are toolbar bitmaps, which the next test measures. 218 is not skipped and
        // must be absent.
        if (id == 217 || id == 219 || id == 220 || id == 221) continue;
        auto dib = ResourceBytes(id, RT_BITMAP);
        ASSERT_EQ(!dib.empty(), held.count(id) == 1);
        if (dib.empty()) continue;
        BITMAPINFOHEADER h;
        ASSERT_GE(dib.size(), sizeof h);
        // A bitmap resource starts directly with its info header, without the file header of a
        // .bmp file. Copying it out avoids depending on the alignment of the bytes.
        std::memcpy(&h, dib.data(), sizeof h);
        EXPECT_EQ(h.biBitCount, 8);
        // Full pictures have exactly the size of the layout's picture area, 134 by 114. The
        // animation frames 211 to 215 are left out of this check.
        if (id >= 301 || id == 210) {
            EXPECT_EQ(h.biWidth, 134);
            EXPECT_EQ(h.biHeight, 114);
        }
        // A zero in biClrUsed means the full palette of the bit depth, which is 256 colours at 8
        // bits.
        DWORD colours = h.biClrUsed ? h.biClrUsed : 256;
        // Keeps the palette loop inside the resource: with a 40-byte header and 256 colours it
        // needs at least 1064 bytes.
        ASSERT_GE(dib.size(), h.biSize + colours * 4);
        bool magenta = false;
        for (DWORD i = 0; i < colours; ++i) {
            const BYTE* q = dib.data() + h.biSize + i * 4;  // blue, green, red
            // The colour has to be in the palette; whether a pixel uses it is not checked.
            magenta |= q[0] == 255 && q[1] == 0 && q[2] == 255;
        }
        EXPECT_TRUE(magenta);
    }
}

TEST(PresentationResources, ToolbarBitmapsAndIconsHaveTheirSizes) {
    // Each width is the number of images times the image width in the toolbar table: 217 and 221
    // hold two of 16, which gives 32, while 219 and 220 hold a single image of 42 and 39.
    struct Case {
        WORD id;
        LONG width, height;
    } cases[] = {{217, 32, 16}, {219, 42, 19}, {220, 39, 16}, {221, 32, 16}};
    for (const Case& c : cases) {
        auto dib = ResourceBytes(c.id, RT_BITMAP);
        ASSERT_GE(dib.size(), sizeof(BITMAPINFOHEADER)) << c.id;
        BITMAPINFOHEADER h;
        std::memcpy(&h, dib.data(), sizeof h);
        EXPECT_EQ(h.biWidth, c.width) << c.id;
        EXPECT_EQ(h.biHeight, c.height) << c.id;
    }
    EXPECT_TRUE(ResourceBytes(218, RT_BITMAP).empty());
    for (WORD id = 400; id <= 404; ++id) {
        auto group = winsim::resources::ParseIconGroup(ResourceBytes(id, RT_GROUP_ICON));
        ASSERT_TRUE(group) << id;
        // Fatal, because the first entry is read next.
        ASSERT_EQ(group->size(), 1u);
        EXPECT_EQ((*group)[0].width, 32);
    }
}

TEST(PresentationResources, MainMenuHoldsTheCommands) {
    auto menu = winsim::resources::ParseMenu(ResourceBytes(50, RT_MENU));
    ASSERT_TRUE(menu);
    // The menu help finds the text for Job, Options and Help by position in the bar, so their
    // number and order must stay as they are.
    ASSERT_EQ(menu->items.size(), 3u);
    // Collects the commands directly under a popup, in menu order. Sub-menus are passed over, and
    // so are entries with identifier 0, such as separators.
    auto ids = [](const winsim::resources::MenuItem& popup) {
        std::vector<DWORD> out;
        for (const auto& item : popup.children)
            if (!item.popup && item.id) out.push_back(item.id);
        return out;
    };
    const auto& job = menu->items[0];
    const auto& options = menu->items[1];
    const auto& help = menu->items[2];
    EXPECT_EQ(job.text, u"ジョブ(&J)");
    EXPECT_EQ(ids(job), (std::vector<DWORD>{104, 100, 101, 103}));
    EXPECT_EQ(options.text, u"オプション(&S)");
    EXPECT_EQ(ids(options), (std::vector<DWORD>{110, 112, 111}));
    ASSERT_EQ(options.children.size(), 7u);
    // Must equal string 6801, or the help lookup would not recognise this sub-menu and would
    // answer 6900 instead of 5022. The same holds for the next sub-menu with 6804 and 5023.
    EXPECT_EQ(options.children[3].text, u"ユーティリティ(&U)");
    EXPECT_EQ(ids(options.children[3]), (std::vector<DWORD>{120, 122, 123, 124, 128, 121}));
    EXPECT_EQ(options.children[4].text, u"デバイス設定(&D)");
    EXPECT_EQ(ids(options.children[4]),
              (std::vector<DWORD>{140, 152, 141, 142, 143, 145, 146, 147, 148, 149}));
    EXPECT_EQ(help.text, u"ヘルプ(&H)");
    EXPECT_EQ(ids(help), (std::vector<DWORD>{170, 173}));
    EXPECT_EQ(options.children[4].children[0].text, u"印字位置調整(&P)...");
}

// ---- layout, help, tooltips, file names ---------------------------------------------------

TEST(PresentationLayout, PSWInfoValues) {
    PSWInfo info;
    // The pattern shows which fields the library leaves alone: each WORD of rcUnused must still
    // read 0xCDCD afterwards.
    std::memset(&info, 0xCD, sizeof info);
    ASSERT_TRUE(g_pm.GetPSWInfo(&info));
    EXPECT_EQ(info.menuId, 50);
    EXPECT_EQ(info.clientWidth, 434u);
    EXPECT_EQ(info.clientHeight, 406u);
    struct Case {
        const char* name;
        PSW_RECT got;
        // The two lines are squeezed into the same type so that one loop can compare them; for
        // those, cx and cy hold the end point, not a size. The middle line ends at 426, the client
        // width of 434 less a margin of 8.
        PSW_RECT want;
    } rects[] = {
        {"tab", info.rcTab, {8, 224, 417, 172}},
        {"job list", info.rcJobList, {20, 284, 338, 98}},
        {"my job list", info.rcMyJobList, {20, 284, 338, 98}},
        {"job text", info.rcJobText, {20, 254, 394, 20}},
        {"job toolbar", info.rcJobToolbar, {369, 284, 46, 22}},
        {"unused, as it was", info.rcUnused, {0xCDCD, 0xCDCD, 0xCDCD, 0xCDCD}},
        {"my job toolbar", info.rcMyJobToolbar, {369, 284, 46, 22}},
        {"my job toolbar 2", info.rcMyJobToolbar2, {369, 310, 46, 22}},
        {"recovery toolbar", info.rcRecoveryToolbar, {377, 179, 49, 25}},
        {"consumables toolbar", info.rcConsumablesToolbar, {380, 16, 48, 24}},
        {"message", info.rcMessage, {149, 55, 277, 114}},
        {"headline", info.rcHeadline, {70, 12, 298, 30}},
        {"icon", info.rcIcon, {8, 12, 35, 35}},
        {"picture", info.rcPicture, {8, 55, 134, 114}},
        {"progress", info.rcProgress, {20, 254, 394, 20}},
        {"top line",
         {info.lineTop.x1, info.lineTop.y1, info.lineTop.x2, info.lineTop.y2},
         {1, 0, 433, 0}},
        {"middle line",
         {info.lineMiddle.x1, info.lineMiddle.y1, info.lineMiddle.x2, info.lineMiddle.y2},
         {8, 214, 426, 214}},
    };
    for (const Case& c : rects) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.got.x, c.want.x);
        EXPECT_EQ(c.got.y, c.want.y);
        EXPECT_EQ(c.got.cx, c.want.cx);
        EXPECT_EQ(c.got.cy, c.want.cy);
    }
    // The widths come from strings 6901 and 6902; a string that failed to load would give 0.
    EXPECT_EQ(info.columnWidth1, 84);
    EXPECT_EQ(info.columnWidth2, 250);
    EXPECT_FALSE(g_pm.GetPSWInfo(nullptr));
}

TEST(PresentationHelp, ToolTipsByCommand) {
    // The string numbers do not simply follow the commands: 104 has 5106, and 5104 belongs to 111.
    // Command 173 has menu help but no tooltip, so it gets 6900 like an unknown command.
    struct Case {
        UINT command, string;
    } cases[] = {{100, 5100}, {101, 5101}, {103, 5103}, {104, 5106}, {111, 5104},
                 {112, 5105}, {102, 6900}, {0, 6900},   {173, 6900}};
    for (const Case& c : cases) EXPECT_EQ(g_pm.GetToolTipText(c.command), c.string) << c.command;
}

TEST(PresentationHelp, MenuHelpOfCommands) {
    // The values from 0xF000 up are the system menu's commands, from SC_SIZE to SC_RESTORE,
    // written as numbers.
    struct Case {
        UINT item, string;
    } cases[] = {
        {100, 5011},    {101, 5012},    {103, 5013},    {104, 5014},    {110, 5021},
        {111, 5027},    {112, 5024},    {120, 5030},    {121, 5031},    {122, 5033},
        {123, 5034},    {124, 5035},    {126, 5049},    {127, 5032},    {128, 5053},
        {140, 5039},    {141, 5041},    {142, 5042},    {143, 5038},    {144, 5054},
        {145, 5055},    {146, 5056},    {147, 5043},    {148, 5048},    {149, 5044},
        {150, 5040},    {152, 5046},    {153, 5045},    {170, 5051},    {173, 5052},
        {180, 5028},    {181, 5025},    {0xF000, 5003}, {0xF010, 5002}, {0xF020, 5004},
        {0xF030, 5005}, {0xF060, 5006}, {0xF120, 5001},
    };
    for (const Case& c : cases)
        EXPECT_EQ(g_pm.GetMenuHelpText(nullptr, c.item, 0, nullptr), c.string) << c.item;
    // A command the table lacks is looked up by position in its menu: none there gives 0.
    EXPECT_EQ(g_pm.GetMenuHelpText(nullptr, 200, 0, nullptr), 0u);
    // Position 0 of a popup outside the window's menu bar is the system menu.
    EXPECT_EQ(g_pm.GetMenuHelpText(nullptr, 0, 0x10, nullptr), 5000u);
    // Every help string of the table but the absent ones has a text.
    for (const Case& c : cases) {
        bool absent = c.string == 5032 || c.string == 5040 || c.string == 5045 || c.string == 5049;
        EXPECT_EQ(LoadText(c.string).empty(), absent) << c.string;
    }
}

TEST(PresentationFiles, ByIndex) {
    struct Case {
        int which;
        BOOL result;
        const char* name;
    } cases[] = {{0, TRUE, "ZQR4WEMA.DLL"},
                 {2, TRUE, "ZQR4W.HLP"},
                 {1, FALSE, ""},
                 {3, FALSE, ""},
                 {-1, FALSE, ""}};
    for (const Case& c : cases) {
        // Exactly the size the library counts on: the longest name has 12 characters, and the
        // terminator makes 13.
        char name[13];
        // Leaves no terminator in the buffer, so an unknown index reads as an empty string only if
        // the library wrote one.
        std::memset(name, 'x', sizeof name);
        EXPECT_EQ(g_pm.GetFileName(c.which, name), c.result) << c.which;
        EXPECT_STREQ(name, c.name);
    }
    // Index 0 is a good one, so the refusal comes from the missing buffer alone.
    EXPECT_FALSE(g_pm.GetFileName(0, nullptr));
}

TEST(PresentationToolbars, NoHostNoToolbar) {
    // All four functions refuse a null host before they try to create anything.
    for (auto* create : g_pm.CreateToolbar) EXPECT_EQ(create(nullptr, 0), nullptr);
}

}  // namespace
