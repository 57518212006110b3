// The message box text: detail lines of the presentation library filled from a status record,
// compared byte for byte in code page 932.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sw_panel_machine.h"

namespace {

using swtest::Ansi;
using swtest::KeptRecordScope;
using swtest::PanelMachine;

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new swtest::PanelEnvironment);

// A display whose detail lines are the library's lines of these ids.
struct Details {
    // Owns the characters that the entries of lines point to, while display points to the array
    // inside lines. Changing texts after construction, or copying a Details, would leave pointers
    // to storage that belongs elsewhere.
    std::vector<std::string> texts;
    std::vector<DisplayLine> lines;
    PSWDisplay display{};

    explicit Details(const std::vector<DWORD>& ids) {
        // All strings are loaded before an address is taken: a later push_back could move them,
        // and a short string keeps its characters inside the object, so the pointer from data()
        // would dangle.
        for (DWORD id : ids) texts.push_back(swtest::Panel()->LibraryText(id));
        for (size_t i = 0; i < texts.size(); ++i) {
            DisplayLine line{};
            line.stringId = ids[i];
            line.text = texts[i].data();
            lines.push_back(line);
        }
        display.detailCount = static_cast<DWORD>(lines.size());
        display.details = lines.data();
    }
};

// Passes the composer a size that leaves out 16 spare bytes, so a write past the end shows up. The
// result is read up to its first zero byte, so a cut text must be terminated too; it still counts
// as success.
std::string Compose(const Details& d, DWORD dispStatus = 0, size_t size = kMessageTextSize) {
    std::vector<char> message(size + 16, '#');
    EXPECT_TRUE(BuildStatusMessage(&d.display, dispStatus, message.data(), size));
    for (size_t i = size; i < message.size(); ++i) EXPECT_EQ(message[i], '#') << "written past";
    return message.data();
}

struct ComposeCase {
    const char* what;
    // An empty optional means that no record is kept at all; StatusValues{} is a record that
    // exists with its default values, which leads to other texts: 6507 prints E--- ---- for the
    // second and is dropped for the first.
    std::optional<StatusValues> record;
    std::vector<DWORD> lines;
    const char* expected;  // UTF-8
};

StatusValues With(void (*fill)(StatusValues&)) {
    StatusValues v;
    fill(v);
    return v;
}

TEST(Composer, FillsEachKindOfLineFromTheRecord) {
    const ComposeCase cases[] = {
        {"three service codes",
         With([](StatusValues& v) {
             // A code is printed as its high and low halves, four hex digits each: 0x1234ABCD
             // becomes 1234 ABCD. The first follows the label, the others get lines of their own.
             v.errorCodes = {0x1234ABCD, 0x00010002, 0xFFFF0000};
         }),
         {6507},
         "プリンタの電源を切り、しばらくしてから電源を入れ直してください。\r\n"
         "直らない場合は、サービス担当者に連絡してください。\r\nエラーコード: 1234 ABCD\r\n"
         "                0001 0002\r\n                FFFF 0000\r\n\r\n"},
        {"no service codes",
         StatusValues{},
         {6507},
         "プリンタの電源を切り、しばらくしてから電源を入れ直してください。\r\n"
         "直らない場合は、サービス担当者に連絡してください。\r\nエラーコード: E--- ----\r\n\r\n"},
        {"toner error bits 0xB",
         With([](StatusValues& v) { v.supplyError = 0xB; }),
         {6514},
         "ブラック、イエロー、シアンのトナーカートリッジの寿命です。"
         "新しいトナーカートリッジに交換してください。\r\n\r\n"},
        {"end of life from the drum bits of the first warning word",
         With([](StatusValues& v) {
             // 0x600 has bits 9 and 10, the cyan and magenta drums, but the text names magenta
             // first: the order of names is not the order of bits. The 0x100 in the error word
             // would add black if this line read it.
             v.supplyWarning1 = 0x600;
             v.supplyError = 0x100;
         }),
         {6565},
         "マゼンタ、シアンのドラムカートリッジの寿命です。"
         "新しいドラムカートリッジに交換してください。\r\n\r\n"},
        {"end of life with no bit",
         StatusValues{},
         {6563},
         "ブラックのドラムカートリッジの交換時期です。"
         "新しいドラムカートリッジに交換してください。\r\n\r\n"},
        {"jam bits 0x104",
         With([](StatusValues& v) { v.jam = 0x104; }),
         {6508},
         "以下の箇所を確認し、つまった紙を取り除いてください。\r\n･ 前カバー\r\n･ カセット1\r\n"
         "詳細は取扱説明書をご覧ください。\r\n\r\n"},
        {"open cassettes 0x18",
         With([](StatusValues& v) { v.cassetteOpen = 0x18; }),
         {6536},
         "カセット2、3を閉めてください。\r\n\r\n"},
        {"operations in their order",
         With([](StatusValues& v) { v.busy = 0xFE; }),
         {6600},
         "次の動作が終了するまで、しばらくお待ちください。\r\n"
         "・プリンタの初期化中\r\n・キャリブレーションの実行中\r\n・クリーニング中\r\n"
         "・定着器の温度調整中\r\n・用紙のリフトアップ中\r\n・トナーの補給中\r\n・白紙排出中\r\n"
         "\r\n\r\n"},
        {"6705-6708 from their words",
         With([](StatusValues& v) {
             // Bits 0 to 3 are black, cyan, magenta and yellow toner, and bits 8 to 11 the drums
             // in the same order. So 0x302 gives the cyan toner of 6705 and the black and cyan
             // drums of 6707, 0x4 gives the magenta of 6706, and 6708 shows black as 6563 does
             // without a bit.
             v.supplyWarning1 = 0x302;
             v.supplyWarning3 = 0x4;
         }),
         {6705, 6706, 6707, 6708},
         "シアンのトナーカートリッジは交換時期が近づいています。\r\n"
         "マゼンタのトナーカートリッジの交換が必要です。\r\n"
         "ブラック、シアンのドラムカートリッジは交換時期が近づいています。\r\n"
         "ブラックのドラムカートリッジは交換が必要です。なるべく早く交換してください。\r\n"},
        {"drum missing",
         With([](StatusValues& v) { v.supplyError = 0x801; }),
         {6539},
         "イエローのドラムカートリッジを正しくセットしてください。\r\n\r\n"},
        {"cassette empty from the slot list, inside and past it",
         With([](StatusValues& v) {
             v.paperSlots = {PaperValues{0, 0, 2, ""}, PaperValues{0, 1, 7, "ignored"}};
         }),
         {6701, 6702},
         "カセット1にB5がありません。\r\nカセット2にユーザ定義がありません。\r\n"},
        {"cassette empty without a slot list",
         StatusValues{},
         {6704},
         "カセット4にユーザ定義がありません。\r\n"},
        {"manual tray with the feed direction",
         With([](StatusValues& v) {
             v.currentPaper = PaperValues{1, 0, 13, ""};
         }),
         {6524, 6553},
         "手差しトレイの用紙を確認してください。\r\n"
         "レターを横送りにセットし、[エラー復帰]ボタンをクリックしてください。\r\n\r\n"
         "手差しトレイの用紙を確認してください。\r\nレターを横送りにセットしてください。\r\n\r\n"},
        {"user-defined size with a name",
         With([](StatusValues& v) {
             v.currentPaper = PaperValues{0, 2, 19, "Custom 1"};
         }),
         {6517},
         "カセット2に、Custom 1を縦送りにセットしてください。"},
        {"user-defined size without a name",
         With([](StatusValues& v) {
             v.currentPaper = PaperValues{0, 4, 19, ""};
         }),
         {6519},
         "カセット4に、ユーザ定義を縦送りにセットしてください。"},
        {"a paper name for another code",
         With([](StatusValues& v) {
             // A name wins over the size text even for a code other than 19; with an empty name
             // the code decides, and 19 gives the user-defined text.
             v.currentPaper = PaperValues{0, 1, 2, "Photo"};
         }),
         {6523},
         "カセット1に、Photoを縦送りにセットしてください。"},
        {"an unknown size code",
         With([](StatusValues& v) {
             v.currentPaper = PaperValues{0, 3, 999, ""};
         }),
         {6523},
         "カセット3に、用紙を縦送りにセットしてください。"},
        {"a source outside 0-4",
         With([](StatusValues& v) {
             v.currentPaper = PaperValues{0, 9, 1, ""};
         }),
         {6523},
         "手差しトレイに、A3を縦送りにセットしてください。"},
        {"a paper name that looks like an insert stays text",
         With([](StatusValues& v) {
             // The name must be passed as an argument, not pasted into the pattern before
             // formatting; otherwise its %1!s! would be expanded as a second insert.
             v.currentPaper = PaperValues{0, 0, 2, "%1!s!%2"};
         }),
         {6523},
         "手差しトレイに、%1!s!%2を縦送りにセットしてください。"},
        {"no record: paper A4, colours black, record lines left out",
         std::nullopt,
         {6517, 6514, 6507, 6508, 6600, 6522},
         "A4に、をにセットしてください。"
         "ブラックのトナーカートリッジの寿命です。新しいトナーカートリッジに交換してください。"
         "\r\n\r\n用紙を補給してください。\r\n\r\n"},
        {"other lines unchanged, in order",
         StatusValues{},
         {6545, 6522},
         "前カバーを閉めてください。\r\n\r\n用紙を補給してください。\r\n\r\n"},
    };
    for (const ComposeCase& c : cases) {
        SCOPED_TRACE(c.what);
        Details d(c.lines);
        std::optional<KeptRecordScope> kept;
        if (c.record) kept.emplace(*c.record);
        EXPECT_EQ(Compose(d), Ansi(c.expected));
    }
}

TEST(Composer, DiagnosticLinesComeFirstWithDispStatus) {
    StatusValues v;
    // The printer status is printed as decimal digits, 903 as 00000903, while the other status
    // words are hex: 0x24 as 00000024.
    v.printerStatus = 903;
    v.paperWarning = 0x24;
    v.supplyWarning1 = 0x1;
    v.supplyError = 0x100;
    v.jam = 0x8;
    v.operationFlags = 0x3F;
    v.currentJob = JobValues{3, 17, 0x5, 0, 0, "OTHERPC", "bob", "doc"};
    KeptRecordScope kept(v);
    g_sw.previousJobId = 16;
    Details d({6545});
    std::string text = Compose(d, 1);
    g_sw.previousJobId = 0;
    EXPECT_EQ(text,
              "New Job Status = [00000003]\r\n"
              "New Job Flags = [00000005]\r\n"
              "New Printer Status = 00000903\r\n"
              "Paper Warning Status   = 00000024\r\n"
              "dwSupplyWarningStatus1   = 00000001\r\n"
              "dwSupplyErrorStatus = 00000100\r\n"
              "dwJamStatus       = 00000008\r\n"
              "Printing JobID New = 17 Old = 16 \r\n"
              "dwOperationFlags = 0000003f \r\n"
              "Local = 1, User = 1, PC = 1\r\n" +
                  Ansi("前カバーを閉めてください。\r\n\r\n"));
    // Without a record there is nothing to show.
    g_sw.record = NULL;
    // kept is still alive here; clearing the pointer alone removes the whole diagnostic part
    // although dispStatus is still 1.
    EXPECT_EQ(Compose(d, 1), Ansi("前カバーを閉めてください。\r\n\r\n"));
}

TEST(Composer, ThreeHundredServiceCodesStopAtTheTextSize) {
    StatusValues v;
    // i stands in both halves, so code 100 is 0x00640064 and prints as 0064 0064. A further line
    // takes 27 bytes, 16 of them indent.
    for (DWORD i = 0; i < 300; ++i) v.errorCodes.push_back(0x10000 * i + i);
    KeptRecordScope kept(v);
    Details d({6507, 6545});
    std::string text = Compose(d);
    EXPECT_EQ(text.size(), kMessageTextSize - 1);
    EXPECT_NE(text.find("                0064 0064\r\n"), std::string::npos);
}

TEST(Composer, CutsNeverSplitADoubleByteCharacter) {
    // A small text buffer: the cut falls inside the second half of a double-byte character.
    Details d({6545});  // 前カバーを閉めてください。 -- two bytes each
    std::string whole = Compose(d);
    // Sizes 1 to 11 leave 0 to 10 bytes for text. An odd number, as with size 4, must give up its
    // last byte: 3 bytes hold one character and not half of a second. Size 1 leaves an empty
    // string.
    for (size_t size = 1; size < 12; ++size) {
        SCOPED_TRACE(size);
        std::string cut = Compose(d, 0, size);
        EXPECT_LE(cut.size(), size - 1);
        EXPECT_EQ(cut.size() % 2, 0u);
        EXPECT_EQ(whole.compare(0, cut.size(), cut), 0);
    }

    // Three bytes are free after ab and before the terminator: the first character takes two, the
    // second does not fit. Unlike the composer, AppendText reports a cut with FALSE, yet keeps
    // what fitted.
    char buffer[6] = "ab";
    EXPECT_FALSE(AppendText(buffer, sizeof buffer, Ansi("あい").c_str()));
    EXPECT_EQ(std::string(buffer), "ab" + Ansi("あ"));
    char name[8];
    EXPECT_FALSE(CopyTextCut(name, sizeof name, Ansi("aあいう").c_str(), 4));
    EXPECT_EQ(std::string(name), Ansi("aあ"));
}

TEST(Composer, AnUnreadableDetailListLeavesTheTextAlone) {
    PSWDisplay display{};
    display.detailCount = 2;
    display.details = NULL;
    char message[16] = "kept";
    EXPECT_FALSE(BuildStatusMessage(&display, 0, message, sizeof message));
    EXPECT_STREQ(message, "kept");

    // A line whose text cannot be read is skipped.
    Details d({6545, 6522});
    d.lines[0].text = NULL;
    EXPECT_EQ(Compose(d), Ansi("用紙を補給してください。\r\n\r\n"));
}

TEST(Composer, PaperTextsForTheHeadline) {
    char out[130];
    ASSERT_TRUE(PaperSizeText(5521, out, sizeof out));
    EXPECT_EQ(std::string(out), "A4");  // no record
    StatusValues v;
    v.currentPaper = PaperValues{1, 0, 74, ""};
    KeptRecordScope kept(v);
    ASSERT_TRUE(PaperSizeText(5521, out, sizeof out));
    EXPECT_EQ(std::string(out), "SRA3");
    ASSERT_TRUE(FeedDirectionText(out, sizeof out));
    EXPECT_EQ(std::string(out), Ansi("横送り"));
    ASSERT_TRUE(PaperPromptText(out, 12, Ansi("%1!s!:%2!s!").c_str(), 5522));
    EXPECT_EQ(std::string(out), Ansi("手差しトレ"));  // cut at 11 bytes, on a character
}

TEST(Composer, ColourNamesAreJoinedWithTheSeparator) {
    // Starts empty because names are appended to what is there; the separator goes in before the
    // second name.
    char out[64] = "";
    AppendColourName(0x1, 0x1, IDS_SW_COLOUR_BLACK, out, sizeof out);
    AppendColourName(0x1, 0x8, IDS_SW_COLOUR_YELLOW, out, sizeof out);  // bit clear
    AppendColourName(0x2, 0x2, IDS_SW_COLOUR_CYAN, out, sizeof out);
    EXPECT_EQ(std::string(out), Ansi("ブラック、シアン"));
}

}  // namespace
