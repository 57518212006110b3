// Mailslot names (escaping, cutting, double-byte characters), fragments, the UTF-16 slot form
// of a status record and the reassembly of received fragments.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "sm_logic.h"
#include "sm_test_machine.h"
#include "status_record_builder.h"
#include "status_record_reader.h"
#include "status_slot_message.h"

namespace {

struct SlotNameCase {
    const char* target;
    const char* server;
    const char* name;
    DWORD kind;
    const char* expected;
};

const SlotNameCase kSlotNameCases[] = {
    // The design's own example.
    {"*", "PC1", "COLOR LASER 1", 0, "\\\\*\\mailslot\\PC1\\ZOL0\\COLOR!qL\\ASER!q1!\\!z"},
    // "!" is doubled; the end mark always ends in "!!z".
    {".", "PC1", "A!B", 0, "\\\\.\\mailslot\\PC1\\ZOL0\\A!!B!!z"},
    // Eight bytes are one piece; nine are cut.
    {"PC2", "PC1", "ABCDE", 1, "\\\\PC2\\mailslot\\PC1\\ZOL1\\ABCDE!!z"},
    {"PC2", "PC1", "ABCDEF", 1, "\\\\PC2\\mailslot\\PC1\\ZOL1\\ABCDEF!!\\z"},
    // An address as server part.
    {"*", "127.0.1.1", "S", 0, "\\\\*\\mailslot\\127!p0!p\\1!p1\\ZOL0\\S!!z"},
    // Shift-JIS: the trail byte 0x5C of U+8868 is copied, not escaped.
    {"*", "PC1", "\x95\x5C", 0, "\\\\*\\mailslot\\PC1\\ZOL0\\\x95\x5C!!z"},
    // A double-byte character across the eighth byte starts the next piece (7-byte piece).
    {"*", "PC1", "ABCDEFG\x8A\xBF", 0, "\\\\*\\mailslot\\PC1\\ZOL0\\ABCDEFG\\\x8A\xBF!!z"},
    // ... and one that ends exactly at the eighth byte stays in its piece.
    {"*", "PC1", "ABCDEF\x8A\xBFX", 0, "\\\\*\\mailslot\\PC1\\ZOL0\\ABCDEF\x8A\xBF\\X!!z"},
    // A printer name of another kind, with its backslashes.
    {"*", "SERVER", "\\\\SRV\\P", 3, "\\\\*\\mailslot\\SERVER\\ZOL3\\!a!aSRV!\\aP!!z"},
};

TEST(SlotNames, BuildStatusSlotNameTable) {
    for (const SlotNameCase& c : kSlotNameCases) {
        LPSTR name = BuildStatusSlotNameCp(c.target, c.server, c.name, c.kind, 932);
        ASSERT_NE(name, nullptr) << c.name;
        EXPECT_STREQ(name, c.expected) << c.name;
        SmFree(name);
    }
}

TEST(SlotNames, EveryEscapedCharacter) {
    char out[128];
    EscapeSlotNameChars("\\/:,;*?\"<>|=[]+. !x", out, 932);
    EXPECT_STREQ(out, "!a!b!c!d!e!f!g!h!i!j!k!l!m!n!o!p!q!!x");
}

TEST(SlotNames, LeadByteWithoutTrailAtTheEndStaysInside) {
    char escaped[16], cut[32];
    EscapeSlotNameChars("ABCDEFGH\x8A", escaped, 932);
    EXPECT_STREQ(escaped, "ABCDEFGH\x8A");
    CutSlotNamePart(escaped, cut, 932);
    EXPECT_STREQ(cut, "ABCDEFGH\\\x8A");
}

TEST(SlotNames, LongNamesGetWholePieces) {
    std::string longName(300, 'a');
    LPSTR name = BuildStatusSlotNameCp("*", "PC1", longName.c_str(), 0, 932);
    ASSERT_NE(name, nullptr);
    std::string s(name);
    SmFree(name);
    size_t start = s.find("ZOL0\\") + 5;
    std::string part = s.substr(start);
    size_t pieces = 0, at = 0;
    while (true) {
        size_t next = part.find('\\', at);
        std::string piece = part.substr(at, next == std::string::npos ? next : next - at);
        EXPECT_LE(piece.size(), 8u);
        ++pieces;
        if (next == std::string::npos) break;
        at = next + 1;
    }
    EXPECT_EQ(pieces, (300 + 4 + 7) / 8);
}

TEST(SlotFragments, CountsAtTheFragmentEdges) {
    const struct {
        DWORD size, count;
    } cases[] = {{0, 0},
                 {1, 1},
                 {352, 1},
                 {353, 2},
                 {704, 2},
                 {705, 3},
                 {kSlotStatusMax - 1, 187},
                 {kSlotStatusMax, 187},
                 {kSlotStatusMax + 1, 0},
                 {352 * 0xFFFF, 0},
                 {0xFFFFFFFF, 0}};
    for (auto c : cases) EXPECT_EQ(SlotFragmentCount(c.size), c.count) << c.size;
}

TEST(SlotFragments, A353ByteRecordGoesIn352And1Bytes) {
    std::vector<BYTE> record(353);
    for (size_t i = 0; i < record.size(); ++i) record[i] = static_cast<BYTE>(i);
    StatusSlotMessage m;
    EXPECT_EQ(FillSlotFragment(record.data(), 353, 1, 1000, &m), 360u);
    EXPECT_EQ(m.dwFragment, 0x00020001u);
    EXPECT_EQ(m.dwSequence, 1001u);
    EXPECT_EQ(FillSlotFragment(record.data(), 353, 2, 1000, &m), 9u);
    EXPECT_EQ(m.dwFragment, 0x00020002u);
    EXPECT_EQ(m.dwSequence, 1002u);
    EXPECT_EQ(m.Payload[0], static_cast<BYTE>(352));
    EXPECT_EQ(FillSlotFragment(record.data(), 353, 3, 1000, &m), 0u);
}

StatusValues JapaneseStatus() {
    StatusValues v;
    v.printerStatus = 802;
    v.currentPaper = {0, 1, 2, "\x95\x81\x92\xCA"};  // Shift-JIS "plain"
    v.currentJob = {JOB_ITEM_PRINTING, 7, 0, 3, 1, "\\\\PC1", "\x93\x63\x92\x86", "\x95\x5C.doc"};
    v.jobs = {v.currentJob, {JOB_ITEM_QUEUED, 8, 0, 0, 0, "PC2", "", "x"}};
    for (DWORD s = 0; s <= 4; ++s) v.paperSlots.push_back({0, s, 2, s == 3 ? "A4" : ""});
    v.errorCodes = {0x00010002};
    return v;
}

std::u16string SlotStringAt(const BYTE* record, size_t at) {
    std::u16string s;
    for (;; at += 2) {
        char16_t unit;
        std::memcpy(&unit, record + at, 2);
        if (!unit) return s;
        s.push_back(unit);
    }
}

TEST(SlotForm, RoundTripKeepsEveryStringAndByte) {
    SmTestMachine machine;
    auto bytes = BuildPrinterStatusRecord(JapaneseStatus());
    DWORD cbSlot = 0, cbBack = 0;
    BYTE* slot = StatusToSlotForm(bytes.data(), static_cast<DWORD>(bytes.size()), 932, &cbSlot);
    ASSERT_NE(slot, nullptr);
    ASSERT_EQ(cbSlot, bytes.size());
    auto view = PrinterStatusRecordView::Check(bytes.data(), bytes.size());
    ASSERT_TRUE(view);
    size_t user = offsetof(PrinterStatusRecord, CurrentJob) + view->CurrentJob().item.offUserName;
    EXPECT_EQ(SlotStringAt(slot, user), u"\u7530\u4E2D");
    size_t document =
        offsetof(PrinterStatusRecord, CurrentJob) + view->CurrentJob().item.offDocumentName;
    EXPECT_EQ(SlotStringAt(slot, document), u"\u8868.doc");

    BYTE* back = StatusFromSlotForm(slot, cbSlot, 932, &cbBack);
    ASSERT_NE(back, nullptr);
    ASSERT_EQ(cbBack, bytes.size());
    // Strings come back; the zeroed tails of their rooms differ from the builder's padding only
    // where the builder left zeros too.
    EXPECT_EQ(std::memcmp(back, bytes.data(), bytes.size()), 0);
    SmFree(slot);
    SmFree(back);
}

TEST(SlotForm, AStringWithoutRoomForItsUtf16FormIsNotConverted) {
    SmTestMachine machine;
    StatusValues v;
    v.currentJob.document = "report";
    auto bytes = BuildPrinterStatusRecord(v);
    auto view = PrinterStatusRecordView::Check(bytes.data(), bytes.size());
    ASSERT_TRUE(view);
    // Move the document name to the last 7 bytes: terminated, but no room for 14 bytes.
    DWORD at = static_cast<DWORD>(bytes.size() - 7);
    std::memcpy(bytes.data() + at, "report", 7);
    DWORD off = at - offsetof(PrinterStatusRecord, CurrentJob);
    std::memcpy(bytes.data() + offsetof(PrinterStatusRecord, CurrentJob.offDocumentName), &off, 4);
    ASSERT_TRUE(PrinterStatusRecordView::Check(bytes.data(), bytes.size()));
    DWORD cb = 1;
    EXPECT_EQ(StatusToSlotForm(bytes.data(), static_cast<DWORD>(bytes.size()), 932, &cb), nullptr);
    EXPECT_EQ(cb, 0u);
}

TEST(SlotForm, AReceivedStringWithoutItsZeroUnitIsRefused) {
    SmTestMachine machine;
    StatusValues v;
    v.currentJob.document = "abc";
    auto bytes = BuildPrinterStatusRecord(v);
    DWORD cbSlot = 0;
    BYTE* slot = StatusToSlotForm(bytes.data(), static_cast<DWORD>(bytes.size()), 932, &cbSlot);
    ASSERT_NE(slot, nullptr);
    // Fill from the document name to the end with 'A' units and one zero byte at the very end:
    // the ANSI check passes, the UTF-16 string has no terminating unit.
    auto view = PrinterStatusRecordView::Check(bytes.data(), bytes.size());
    size_t at = offsetof(PrinterStatusRecord, CurrentJob) + view->CurrentJob().item.offDocumentName;
    for (size_t i = at; i < cbSlot; ++i) slot[i] = (i - at) % 2 == 0 ? 'A' : 1;
    slot[cbSlot - 1] = 0;
    EXPECT_EQ(StatusFromSlotForm(slot, cbSlot, 932, nullptr), nullptr);
    SmFree(slot);
}

TEST(SlotForm, MalformedRecordsAreRefused) {
    BYTE small[16] = {16};
    EXPECT_EQ(StatusToSlotForm(small, sizeof small, 932, nullptr), nullptr);
    EXPECT_EQ(StatusFromSlotForm(nullptr, 0, 932, nullptr), nullptr);
}

std::vector<std::vector<BYTE>> Fragments(const std::vector<BYTE>& record, DWORD tick) {
    std::vector<std::vector<BYTE>> out;
    DWORD size = static_cast<DWORD>(record.size());
    for (DWORD i = 1; i <= SlotFragmentCount(size); ++i) {
        StatusSlotMessage m;
        DWORD n = FillSlotFragment(record.data(), size, i, tick, &m);
        const BYTE* p = reinterpret_cast<const BYTE*>(&m);
        out.emplace_back(p, p + n);
    }
    return out;
}

struct Assembler {
    SlotAssembly a = {};
    int delivered = 0;
    std::vector<BYTE> last;
    void Feed(const std::vector<BYTE>& m) {
        if (!SlotAssemblyFeed(&a, m.data(), static_cast<DWORD>(m.size()))) return;
        DWORD length = 0;
        BYTE* status = SlotAssemblyTake(&a, &length);
        last.assign(status, status + length);
        SmFree(status);
        ++delivered;
    }
    ~Assembler() { SlotAssemblyReset(&a); }
};

std::vector<BYTE> Pattern(size_t size) {
    std::vector<BYTE> r(size);
    for (size_t i = 0; i < size; ++i) r[i] = static_cast<BYTE>(i * 7);
    return r;
}

TEST(SlotAssembly, ThreeFragmentsDeliverOnceAndAgainWhenSentAgain) {
    auto record = Pattern(900);
    auto f = Fragments(record, 5000);
    Assembler as;
    for (auto& m : f) as.Feed(m);
    EXPECT_EQ(as.delivered, 1);
    EXPECT_EQ(as.last, record);
    EXPECT_EQ(as.a.firstSequence, 5001u);
    for (auto& m : f) as.Feed(m);
    EXPECT_EQ(as.delivered, 2);
}

TEST(SlotAssembly, AOneFragmentStatusReceivedTwiceIsDeliveredOnce) {
    auto f = Fragments(Pattern(100), 7);
    Assembler as;
    as.Feed(f[0]);
    as.Feed(f[0]);
    EXPECT_EQ(as.delivered, 1);
}

TEST(SlotAssembly, AStatusWhoseFirstFragmentIsMissingIsDropped) {
    auto f = Fragments(Pattern(900), 10);
    Assembler as;
    as.Feed(f[1]);
    as.Feed(f[2]);
    EXPECT_EQ(as.delivered, 0);
}

TEST(SlotAssembly, OutOfOrderFragmentsEndTheAssembly) {
    auto f = Fragments(Pattern(900), 10);
    Assembler as;
    as.Feed(f[0]);
    as.Feed(f[2]);
    as.Feed(f[1]);
    EXPECT_EQ(as.delivered, 0);
    EXPECT_FALSE(as.a.assembling);
}

TEST(SlotAssembly, FragmentsBeyondTheAnnouncedSizeAreNotCopied) {
    auto f = Fragments(Pattern(700), 10);  // count 2
    Assembler as;
    as.Feed(f[0]);
    // Index 1 again with the next sequence numbers: appended once (704 bytes), then refused.
    for (DWORD seq = 12; seq <= 13; ++seq) {
        auto m = f[0];
        std::memcpy(m.data() + 4, &seq, 4);
        as.Feed(m);
    }
    EXPECT_EQ(as.delivered, 0);
    EXPECT_FALSE(as.a.assembling);
    EXPECT_EQ(as.a.buffer, nullptr);
}

TEST(SlotAssembly, TheLargestStatusIsAssembledAndALargerCountIsDropped) {
    auto record = Pattern(kSlotStatusMax);
    Assembler as;
    for (auto& m : Fragments(record, 40)) as.Feed(m);
    EXPECT_EQ(as.delivered, 1);
    EXPECT_EQ(as.last, record);
    // A full-size first fragment whose header claims more fragments than the largest status
    // has: nothing is allocated for it, and the rest of that status is dropped too.
    for (DWORD count : {kSlotFragmentCountMax + 1, DWORD{0xFFFF}}) {
        Assembler big;
        std::vector<BYTE> m(kSlotMessageMax, 0x5A);
        DWORD word = SlotFragmentWord(count, 1), sequence = 100;
        std::memcpy(m.data(), &word, 4);
        std::memcpy(m.data() + 4, &sequence, 4);
        big.Feed(m);
        EXPECT_FALSE(big.a.assembling) << count;
        EXPECT_EQ(big.a.buffer, nullptr) << count;
        word = SlotFragmentWord(count, 2);
        sequence = 101;
        std::memcpy(m.data(), &word, 4);
        std::memcpy(m.data() + 4, &sequence, 4);
        big.Feed(m);
        EXPECT_EQ(big.a.buffer, nullptr) << count;
        EXPECT_EQ(big.delivered, 0) << count;
    }
}

TEST(SlotAssembly, AFragmentThatChangesTheCountOrIsMalformedEndsTheAssembly) {
    auto f = Fragments(Pattern(900), 10);  // count 3
    // Fragment 2 claiming a count of 2 (its next sequence number, in range of its own count).
    auto recount = f[1];
    DWORD word = SlotFragmentWord(2, 2);
    std::memcpy(recount.data(), &word, 4);
    // Fragment 2 with index 0: not a fragment at all.
    auto malformed = f[1];
    word = SlotFragmentWord(3, 0);
    std::memcpy(malformed.data(), &word, 4);
    for (const auto& bad : {recount, malformed}) {
        Assembler as;
        as.Feed(f[0]);
        as.Feed(bad);
        EXPECT_FALSE(as.a.assembling);
        EXPECT_EQ(as.a.buffer, nullptr);
        as.Feed(f[2]);
        EXPECT_EQ(as.delivered, 0);
    }
}

TEST(SlotMessages, ReaderRefusesMalformedMessages) {
    const struct {
        std::vector<BYTE> bytes;
        bool valid;
    } cases[] = {
        {{}, false},
        {{0, 0, 0, 0, 0, 0, 0}, false},                             // shorter than the header
        {{0, 0, 0, 0, 0, 0, 0, 0, 8, 0, 0, 0, 3, 0, 0, 0}, true},   // short status 3
        {{0, 0, 0, 0, 0, 0, 0, 0, 9, 0, 0, 0, 3, 0, 0, 0}, false},  // size word not 8
        {{1, 0, 1, 0, 0, 0, 0, 0, 42}, true},                       // fragment 1 of 1
        {{2, 0, 1, 0, 0, 0, 0, 0, 42}, false},                      // index 2 of 1
        {{0, 0, 1, 0, 0, 0, 0, 0, 42}, false},                      // index 0
        {{1, 0, 1, 0, 0, 0, 0, 0}, false},                          // no payload
        {std::vector<BYTE>(361, 1), false},                         // longer than 360
        {{1, 0, 187, 0, 0, 0, 0, 0, 42}, true},                     // 1 of the largest count
        {{1, 0, 188, 0, 0, 0, 0, 0, 42}, false},                    // more than the largest
        {{1, 0, 0xFF, 0xFF, 0, 0, 0, 0, 42}, false},                // 1 of 65535
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        SlotMessageView v;
        EXPECT_EQ(ReadSlotMessage(cases[i].bytes.data(), cases[i].bytes.size(), &v), cases[i].valid)
            << i;
    }
}

}  // namespace
