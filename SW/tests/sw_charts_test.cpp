// The chart pack reader over packs made here, whole and damaged, and chart printing through
// the machine's spooler to a printer that takes the bytes as they are.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../../winsim/tests/spool_fixture.h"
#include "sw.h"
#include "winsim/internal/text.h"
#include "winsim/testlib.h"
#include "winsim/testlib_spool.h"

namespace {

namespace t = winsim::testing;

// Shared by the tests here: the environment builds it before the first one and drops it after the
// last, so a pack file or printer left behind is there for the next.
std::unique_ptr<t::Machine> g_machine;
constexpr const char* kFamily = "Kavro QLM4820";
constexpr const char* kDirect = "Chart Direct";  // the family's driver, raw to LPT2:

// The order in SetUp matters. The machine is made unstarted so the printer family is in place when
// it starts, and the driver and printer are added after the wait for the spooler and the attach,
// because they are spooler calls made from this process.
class ChartEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        t::MachineOptions options;
        options.name = "CHARTPC";
        options.start = false;
        g_machine = std::make_unique<t::Machine>(options);
        t::spool::InstallFamily(*g_machine, {{kFamily, "LPT1:"}});
        g_machine->Start();
        ASSERT_TRUE(t::spool::WaitForSpooler(*g_machine));
        g_machine->Attach();
        // DocumentStrings loads its strings through this handle, so the test program itself has to
        // carry them as resources.
        g_sw.hInstance = GetModuleHandleA(NULL);
        DRIVER_INFO_3A driver{};
        driver.pName = const_cast<LPSTR>("Kavro QLM4820 direct");
        driver.pDriverPath = const_cast<LPSTR>("ZQR4WDRV.DRV");
        driver.pDataFile = const_cast<LPSTR>("ZQR4WDTJ.DAT");
        driver.pConfigFile = const_cast<LPSTR>("ZQR4WDRV.DRV");
        driver.pDefaultDataType = const_cast<LPSTR>("RAW");
        ASSERT_TRUE(AddPrinterDriverA(nullptr, 3, reinterpret_cast<LPBYTE>(&driver))) << GetLastError();
        PRINTER_INFO_2A info{};
        info.pPrinterName = const_cast<LPSTR>(kDirect);
        info.pPortName = const_cast<LPSTR>("LPT2:");
        // A printer can name just a driver that is already installed, hence the driver comes
        // first.
        info.pDriverName = driver.pName;
        info.Attributes = PRINTER_ATTRIBUTE_QUEUED;
        HANDLE h = AddPrinterA(nullptr, 2, reinterpret_cast<LPBYTE>(&info));
        ASSERT_NE(h, nullptr) << GetLastError();
        ClosePrinter(h);
    }
    void TearDown() override { g_machine.reset(); }
};
// The initializer runs before main, so the environment is registered before the tests start.
// GoogleTest owns the object from then on; do not delete it here.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new ChartEnvironment);

// Overwrites four bytes in place, lowest first: 14 becomes 0E 00 00 00. The string must already
// reach at + 4, because nothing here grows it or checks the range.
void Put32(std::string& s, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>(v >> (8 * i));
}
void Add32(std::string& s, uint32_t v) {
    s.append(4, '\0');
    Put32(s, s.size() - 4, v);
}

struct Member {
    std::u16string name;
    std::string data;
    // Written as the last field of the directory entry; the tests expect it back in the reader's
    // extra.
    uint32_t extra = 0;
};

// A pack: the data first, then the names, the directory and the footer. entryAt and footerAt
// tell where the directory's entries and the footer start, for damage.
struct Pack {
    std::string bytes;
    // An entry is 24 bytes: "DIR " at +0, name length at +4, name offset at +8, data offset at
    // +12, data size at +16 and extra at +20. The damage cases patch fields by these distances, so
    // a change of layout has to be made in both places.
    std::vector<size_t> entryAt;
    size_t footerAt = 0;

    // Data and names are written before the directory so that their offsets are known when the
    // entries need them. For kMembers the data offsets are 0, 17, 31 and 31: the empty third
    // member takes no bytes and shares its offset with the fourth.
    explicit Pack(const std::vector<Member>& members) {
        std::vector<uint32_t> dataAt, nameAt;
        for (const auto& m : members) {
            dataAt.push_back(static_cast<uint32_t>(bytes.size()));
            bytes += m.data;
        }
        for (const auto& m : members) {
            nameAt.push_back(static_cast<uint32_t>(bytes.size()));
            // UTF-16 units go low byte first, so the full-width E, U+FF25, is stored as 25 FF.
            for (char16_t c : m.name) {
                bytes += static_cast<char>(c & 0xFF);
                bytes += static_cast<char>(c >> 8);
            }
            bytes.append(2, '\0');
        }
        uint32_t directory = static_cast<uint32_t>(bytes.size());
        for (size_t i = 0; i < members.size(); ++i) {
            entryAt.push_back(bytes.size());
            bytes += "DIR ";
            // The length counts characters, not bytes, and includes the terminator: 13 for the 12
            // characters of ZQR4WCH1.BIN.
            Add32(bytes, static_cast<uint32_t>(members[i].name.size() + 1));
            Add32(bytes, nameAt[i]);
            Add32(bytes, dataAt[i]);
            Add32(bytes, static_cast<uint32_t>(members[i].data.size()));
            Add32(bytes, members[i].extra);
        }
        // The footer is the last 12 bytes: "ROOT", the directory's offset and the number of
        // entries.
        footerAt = bytes.size();
        bytes += "ROOT";
        Add32(bytes, directory);
        Add32(bytes, static_cast<uint32_t>(members.size()));
    }
};

std::string g_packPath;

// A text of the machine's code page (932) from UTF-8.
std::string swtest_ansi(const char* utf8) {
    return winsim::FromUtf16(winsim::Utf8ToUtf16(utf8), 932);
}

// Puts the pack in the machine's system directory, where PrintChartMember finds it without being
// given a path. CREATE_ALWAYS empties an earlier pack first; a leftover tail would mean the footer
// no longer ends the file.
std::string WritePack(const std::string& bytes) {
    char system[MAX_PATH];
    GetSystemDirectoryA(system, sizeof system);
    g_packPath = std::string(system) + "\\ZQR4WTC.BIN";
    HANDLE f = CreateFileA(g_packPath.c_str(), GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL);
    EXPECT_NE(f, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    EXPECT_TRUE(WriteFile(f, bytes.data(), static_cast<DWORD>(bytes.size()), &written, NULL));
    CloseHandle(f);
    return g_packPath;
}

// The data of the member the reader found: offset and size within the pack.
std::string DataOf(const std::string& pack, const ChartMemberReader* r) {
    return pack.substr(r->dataOffset, r->dataSize);
}

const std::vector<Member> kMembers = {
    {u"ZQR4WSC1.BIN", "service chart one", 7},
    {u"ZQR4WCH1.BIN", "test chart one", 11},
    {u"ZQR4WCH2.BIN", "", 0},
    {u"ZQR4WＥP.BIN", "full-width E", 0},
};

TEST(ChartPack, MembersAreFoundByNameOrNotAtAll) {
    Pack whole(kMembers);
    // Some numbers in the table: the true name length is 13, so 14 and 12 are one off each way.
    // The count 0x0AAAAAAB times 24 bytes is 4294967304, which wraps to 8 in 32 bits, so a size
    // check done in 32 bits would accept it. A name offset four bytes before the end leaves no
    // room for the 26 bytes of the name.
    struct Case {
        const char* what;
        std::function<void(Pack&)> damage;
        const char* name;
        const char* data;  // NULL: no member
        DWORD extra;
    } cases[] = {
        {"exact name", nullptr, "ZQR4WCH1.BIN", "test chart one", 11},
        {"ASCII letters fold", nullptr, "zqr4wch1.bin", "test chart one", 11},
        {"first entry", nullptr, "ZQR4WSC1.BIN", "service chart one", 7},
        {"full-width letter exact", nullptr, "ZQR4WＥP.BIN", "full-width E", 0},
        {"full-width letter does not fold", nullptr, "ZQR4WｅP.BIN", NULL, 0},
        {"unknown name", nullptr, "ZQR4WSC2.BIN", NULL, 0},
        {"a prefix of a name", nullptr, "ZQR4WCH1.BI", NULL, 0},
        {"empty name", nullptr, "", NULL, 0},
        {"size 0", nullptr, "ZQR4WCH2.BIN", "", 0},
        {"footer not ROOT", [](Pack& p) { p.bytes[p.footerAt] = 'r'; }, "ZQR4WCH1.BIN", NULL, 0},
        {"file shorter than a footer", [](Pack& p) { p.bytes = "ROOT\0\0\0\0"; }, "ZQR4WCH1.BIN", NULL, 0},
        {"bad entry magic before the match",
         [](Pack& p) { p.bytes[p.entryAt[0] + 3] = '_'; }, "ZQR4WCH1.BIN", NULL, 0},
        {"bad entry magic after the match",
         [](Pack& p) { p.bytes[p.entryAt[2] + 3] = '_'; }, "ZQR4WCH1.BIN", "test chart one", 11},
        {"name length one more",
         [](Pack& p) { Put32(p.bytes, p.entryAt[1] + 4, 14); }, "ZQR4WCH1.BIN", NULL, 0},
        {"name length one less",
         [](Pack& p) { Put32(p.bytes, p.entryAt[1] + 4, 12); }, "ZQR4WCH1.BIN", NULL, 0},
        {"member past the end",
         [](Pack& p) { Put32(p.bytes, p.entryAt[1] + 16, static_cast<uint32_t>(p.bytes.size())); },
         "ZQR4WCH1.BIN", NULL, 0},
        {"member offset past the end",
         [](Pack& p) { Put32(p.bytes, p.entryAt[1] + 12, 0xFFFFFFF0u); }, "ZQR4WCH1.BIN", NULL, 0},
        {"name past the end",
         [](Pack& p) { Put32(p.bytes, p.entryAt[1] + 8, static_cast<uint32_t>(p.bytes.size() - 4)); },
         "ZQR4WCH1.BIN", NULL, 0},
        {"directory past the end",
         [](Pack& p) { Put32(p.bytes, p.footerAt + 4, static_cast<uint32_t>(p.bytes.size())); },
         "ZQR4WSC1.BIN", NULL, 0},
        {"more entries than the file holds",
         [](Pack& p) { Put32(p.bytes, p.footerAt + 8, 0x0AAAAAABu); }, "ZQR4WSC1.BIN", NULL, 0},
        {"negative count", [](Pack& p) { Put32(p.bytes, p.footerAt + 8, 0xFFFFFFFFu); }, "ZQR4WSC1.BIN", NULL, 0},
        {"fewer entries than written",
         [](Pack& p) { Put32(p.bytes, p.footerAt + 8, 1); }, "ZQR4WCH1.BIN", NULL, 0},
    };
    for (const auto& c : cases) {
        // Damage goes into a fresh copy, so one case cannot spoil the next.
        Pack pack = whole;
        if (c.damage) c.damage(pack);
        std::string path = WritePack(pack.bytes);
        ChartMemberReader* r = OpenChartMember(path.c_str(), swtest_ansi(c.name).c_str());
        // NULL and "" differ here: the empty member has to open, with size 0.
        if (!c.data) {
            EXPECT_EQ(r, nullptr) << c.what;
            if (r) CloseChartMember(r);
            continue;
        }
        ASSERT_NE(r, nullptr) << c.what;
        EXPECT_EQ(DataOf(pack.bytes, r), c.data) << c.what;
        EXPECT_EQ(r->extra, c.extra) << c.what;
        EXPECT_EQ(r->position, 0u) << c.what;
        EXPECT_EQ(CloseChartMember(r), 0);
    }
    EXPECT_EQ(OpenChartMember((g_packPath + ".none").c_str(), "ZQR4WCH1.BIN"), nullptr);
    EXPECT_EQ(CloseChartMember(NULL), -1);
}

// The cases share one reader and run in order, each starting where the last one left the position:
// 5, then 3 further gives 8, then -8 gives 0, and -1 is refused with the position still 0. Origins
// 0, 1 and 2 are the start, the current position and the end. The position may equal the size but
// not pass it.
TEST(ChartPack, SeekStaysWithinTheMember) {
    std::string path = WritePack(Pack(kMembers).bytes);
    ChartMemberReader* r = OpenChartMember(path.c_str(), "ZQR4WCH1.BIN");
    ASSERT_NE(r, nullptr);
    const LONG size = 14;  // "test chart one"
    struct Case {
        LONG offset;
        DWORD origin;
        LONG expected;  // the new position, or -1 (the position stays)
        DWORD after;
    } cases[] = {
        {0, 2, size, size},    {0, 0, 0, 0},         {5, 0, 5, 5},          {3, 1, 8, 8},
        {-8, 1, 0, 0},         {-1, 1, -1, 0},       {size, 0, size, size}, {1, 1, -1, size},
        {size + 1, 0, -1, size}, {-size, 2, 0, 0},   {-size - 1, 2, -1, 0}, {1, 2, -1, 0},
        {0, 3, -1, 0},         {0x7FFFFFFF, 1, -1, 0}, {-0x7FFFFFFF - 1, 0, -1, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SeekChartMember(r, c.offset, c.origin), c.expected) << c.offset << " " << c.origin;
        EXPECT_EQ(r->position, c.after) << c.offset << " " << c.origin;
    }
    EXPECT_EQ(SeekChartMember(NULL, 0, 0), -1);
    CloseChartMember(r);

    // An empty member: only position 0.
    r = OpenChartMember(path.c_str(), "ZQR4WCH2.BIN");
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(SeekChartMember(r, 0, 2), 0);
    EXPECT_EQ(SeekChartMember(r, 1, 0), -1);
    CloseChartMember(r);
}

// Id 0 means the path is not in the table, while 6408 is a known id for which no string exists.
// The lookup needs the leading backslash and the exact case, as the last two rows show.
TEST(ChartPack, DocumentStrings) {
    struct Case {
        const char* path;
        UINT id;
        const char* text;  // NULL: no string
    } cases[] = {
        {"\\ZQR4WCL.BIN", 6408, NULL},
        {"\\ZQR4WSC1.BIN", 6405, "サービスチャートプリント1"},
        {"\\ZQR4WSC2.BIN", 6403, "サービスチャートプリント2"},
        {"\\ZQR4WSC3.BIN", 6409, "サービスチャートプリント3"},
        {"\\ZQR4WSC8.BIN", 6414, "サービスチャートプリント8"},
        {"\\ZQR4WSC9.BIN", 6421, "サービスチャートプリント9"},
        {"\\ZQR4WCH1.BIN", 6419, "テストチャート1"},
        {"\\ZQR4WCH2.BIN", 6420, "テストチャート2"},
        {"\\ZQR4WEP.BIN", 6418, "エンジンテストプリント"},
        {"\\zqr4wch1.bin", 0, NULL},  // the table compares exactly
        {"ZQR4WCH1.BIN", 0, NULL},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ChartDocumentString(c.path), c.id) << c.path;
        if (!c.id) continue;
        char text[130] = "";
        int n = LoadStringA(g_sw.hInstance, c.id, text, sizeof text);
        if (c.text)
            EXPECT_EQ(std::string(text, n > 0 ? n : 0), swtest_ansi(c.text)) << c.path;
        else
            EXPECT_EQ(n, 0) << c.path;
    }
}

// The pack the build makes holds every member the status window prints; the tool's damaged
// packs open none of them.
TEST(ChartPack, TheBuiltPackAndItsDamagedCopies) {
    // The variable must name the directory that holds the built zqr4w-chartpack tool; if it is not
    // set, the test fails and is not skipped.
    const char* bin = std::getenv("ZQR4W_BIN_DIR");
    ASSERT_NE(bin, nullptr);
    const char* members[] = {"ZQR4WCL.BIN",  "ZQR4WSC1.BIN", "ZQR4WSC2.BIN", "ZQR4WSC3.BIN",
                             "ZQR4WSC4.BIN", "ZQR4WSC5.BIN", "ZQR4WSC6.BIN", "ZQR4WSC7.BIN",
                             "ZQR4WSC8.BIN", "ZQR4WSC9.BIN", "ZQR4WCH1.BIN", "ZQR4WCH2.BIN",
                             "ZQR4WEP.BIN"};
    char system[MAX_PATH];
    GetSystemDirectoryA(system, sizeof system);
    // The tool runs on the host, so it gets the host's path of the machine's system directory. The
    // reader below opens the same files by their path on the machine.
    std::string dir = g_machine->HostPath(system).string();
    std::string tool = std::string(bin) + "/zqr4w-chartpack";
    ASSERT_EQ(std::system((tool + " '" + dir + "/whole.bin' --damaged '" + dir + "'").c_str()), 0);
    auto opens = [&](const char* file, const char* member) {
        ChartMemberReader* r = OpenChartMember((std::string(system) + "\\" + file).c_str(), member);
        if (r) CloseChartMember(r);
        return r != nullptr;
    };
    for (const char* m : members) {
        EXPECT_TRUE(opens("whole.bin", m)) << m;
        EXPECT_FALSE(opens("bad-footer.bin", m)) << m;
        EXPECT_FALSE(opens("bad-entry.bin", m)) << m;
    }
    // This damage costs one member and leaves another readable, so a member's bounds are judged
    // when that member is opened, not for the whole pack at once.
    EXPECT_FALSE(opens("past-end.bin", "ZQR4WCH1.BIN"));
    EXPECT_TRUE(opens("past-end.bin", "ZQR4WCH2.BIN"));
    // A directory that does not fit the file is not read at all.
    EXPECT_FALSE(opens("short.bin", "ZQR4WSC1.BIN"));
    EXPECT_FALSE(opens("short.bin", "ZQR4WSC6.BIN"));
}

// Gives each test its own device on LPT2, the direct printer's port, and names that printer in
// g_sw, where PrintChartMember looks for its target.
class ChartPrint : public ::testing::Test {
  protected:
    void SetUp() override {
        device_ = std::make_unique<spooltest::Device>(g_machine->Dir() / "run", "LPT2");
        std::strcpy(g_sw.printerName, kDirect);
    }
    void TearDown() override {
        // The jobs must be gone before the device is, or a late one would lose its device or run
        // into the next test.
        t::spool::WaitForNoJobs(*g_machine, kDirect);
        device_.reset();
        g_sw.printerName[0] = 0;
    }
    std::unique_ptr<spooltest::Device> device_;
};

TEST_F(ChartPrint, TheMemberGoesUnchangedAsOneNamedJob) {
    std::string chart(70000, '\0');
    // The bytes take on all 256 values, so a translation of control characters would show. Adding
    // i / 251 keeps the blocks of 256 from being alike: byte 0 is 0 and byte 256 is 1. The length
    // is above 65535; cut to 16 bits it would be 4464.
    for (size_t i = 0; i < chart.size(); ++i) chart[i] = static_cast<char>(i * 7 + i / 251);
    Pack pack({{u"ZQR4WSC1.BIN", "other", 0}, {u"ZQR4WCH1.BIN", chart, 3}});
    WritePack(pack.bytes);
    // Held in the paused queue, the job shows its name and size.
    HANDLE h = nullptr;
    // Pausing a printer needs administrative access, so the handle has to ask for it.
    PRINTER_DEFAULTSA all{nullptr, nullptr, PRINTER_ALL_ACCESS};
    ASSERT_TRUE(OpenPrinterA(const_cast<LPSTR>(kDirect), &h, &all));
    // Paused before the print, or the job could be finished and gone before Jobs lists it.
    ASSERT_TRUE(SetPrinterA(h, 0, nullptr, PRINTER_CONTROL_PAUSE));
    ASSERT_TRUE(PrintChartMember("\\ZQR4WCH1.BIN"));
    auto jobs = t::spool::Jobs(*g_machine, kDirect);
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0].document, swtest_ansi("テストチャート1"));
    EXPECT_EQ(jobs[0].size, chart.size());
    ASSERT_TRUE(SetPrinterA(h, 0, nullptr, PRINTER_CONTROL_RESUME));
    ClosePrinter(h);
    // Waiting for at least the full length, and then for the job to leave, lets the last
    // comparison also catch bytes sent after the chart.
    ASSERT_TRUE(spooltest::WaitFor([&] { return device_->Size() >= chart.size(); }));
    EXPECT_TRUE(t::spool::WaitForNoJobs(*g_machine, kDirect));
    EXPECT_EQ(device_->Bytes(), chart);
}

TEST_F(ChartPrint, NothingIsPrintedWithoutAPackAMemberOrItsString) {
    // The calibration member is in the pack, so it is the missing string alone that stops its
    // print.
    Pack pack({{u"ZQR4WCL.BIN", "calibration", 0}, {u"ZQR4WCH1.BIN", "chart", 0}});
    std::string path = WritePack(pack.bytes);
    EXPECT_FALSE(PrintChartMember("\\ZQR4WCL.BIN"));   // no document string
    EXPECT_FALSE(PrintChartMember("\\ZQR4WCH2.BIN"));  // not in the pack
    EXPECT_FALSE(PrintChartMember("\\ZQR4WXX.BIN"));   // not in the table
    std::strcpy(g_sw.printerName, "No Such Printer");
    EXPECT_FALSE(PrintChartMember("\\ZQR4WCH1.BIN"));
    // The valid name is put back so that the missing pack is the one reason left for the failure.
    std::strcpy(g_sw.printerName, kDirect);
    DeleteFileA(path.c_str());
    EXPECT_FALSE(PrintChartMember("\\ZQR4WCH1.BIN"));  // no pack
    EXPECT_TRUE(t::spool::Jobs(*g_machine, kDirect).empty());
    EXPECT_EQ(device_->Size(), 0u);
}

// The spooler failing under a chart print: a document that does not start gets no data, and a
// failed, short or unclosed write returns 0 with its job taken back. (What the spooler already
// passed on of a job it then loses is the port's; the first cases write nothing at all.)
TEST_F(ChartPrint, ASpoolerFailurePrintsNothingAndReturnsZero) {
    Pack pack({{u"ZQR4WCH1.BIN", "test chart one", 0}, {u"ZQR4WCH2.BIN", "", 0}});
    WritePack(pack.bytes);
    struct Case {
        t::spool::PrinterCall call;
        uint32_t value;
        const char* member;
        // False where bytes may have reached the port before the failure. Those cases come last,
        // because the same device serves the whole test and its size is not reset between cases.
        bool nothingWritten;
    } cases[] = {
        {t::spool::PrinterCall::StartDoc, ERROR_NOT_READY, "\\ZQR4WCH1.BIN", true},
        {t::spool::PrinterCall::StartDoc, ERROR_NOT_READY, "\\ZQR4WCH2.BIN", true},
        {t::spool::PrinterCall::Write, ERROR_NOT_READY, "\\ZQR4WCH1.BIN", true},
        {t::spool::PrinterCall::WriteShort, 4, "\\ZQR4WCH1.BIN", false},
        {t::spool::PrinterCall::EndDoc, ERROR_NOT_READY, "\\ZQR4WCH1.BIN", false},
    };
    for (const auto& c : cases) {
        // The fault is set for one print and cleared straight after it, so that it cannot reach
        // the next case or the clean print at the end.
        t::spool::FailPrinter(*g_machine, kDirect, c.call, c.value);
        EXPECT_FALSE(PrintChartMember(c.member)) << static_cast<int>(c.call);
        t::spool::ClearFaults(*g_machine);
        EXPECT_TRUE(t::spool::WaitForNoJobs(*g_machine, kDirect));
        if (c.nothingWritten) {
            EXPECT_EQ(device_->Size(), 0u) << static_cast<int>(c.call);
        }
    }
    // An empty member starts and ends an empty job.
    EXPECT_TRUE(PrintChartMember("\\ZQR4WCH2.BIN"));
    EXPECT_TRUE(t::spool::WaitForNoJobs(*g_machine, kDirect));
}

}  // namespace
