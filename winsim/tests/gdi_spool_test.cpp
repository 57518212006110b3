// Printing with GDI to a printer of the machine's spooler: the DC's device comes from the
// printer's driver "Kavro QLM4820" by its device mode, a two-page document in MM_HIMETRIC
// becomes one spooler job whose bytes are the driver's packet stream, AbortDoc leaves no job,
// and the simulated printer counts the pages of the job.
#include <cstdio>
#include <regex>

#include "spool_fixture.h"
#include "winsim/internal/gdi.h"
#include "winsim/testlib.h"
#include "winsim/testlib_spool.h"

namespace {

namespace t = winsim::testing;
namespace fs = std::filesystem;

constexpr const char* kFamily = "Kavro QLM4820";  // its driver names the language monitor
constexpr const char* kDirect = "Kavro Direct";   // the same driver without one: raw to LPT2:

uint16_t U16(const std::string& b, size_t at) {
    return static_cast<uint16_t>(static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1]) << 8);
}
uint32_t U32(const std::string& b, size_t at) {
    return U16(b, at) | static_cast<uint32_t>(U16(b, at + 2)) << 16;
}

// One packet of the family's stream.
struct Packet {
    uint16_t op;
    size_t at, length, header;
};

// Cuts a stream into its packets; an empty list when a length does not fit.
std::vector<Packet> Packets(const std::string& s) {
    std::vector<Packet> out;
    for (size_t at = 0; at < s.size();) {
        if (s.size() - at < 2) return {};
        uint16_t op = U16(s, at);
        size_t header = op == 0 ? 2 : op >= 0x8000 && op <= 0x81FF ? 6
                                  : op >= 0x8200 && op <= 0x9FFF   ? 8
                                                                   : 4;
        if (s.size() - at < header) return {};
        size_t length = header == 2   ? 2
                        : header == 6 ? U32(s, at + 2)
                        : header == 8 ? U32(s, at + 4)
                                      : U16(s, at + 2);
        if (length < header || s.size() - at < length) return {};
        out.push_back({op, at, length, header});
        at += length;
    }
    return out;
}

bool Unpack(const std::string& s, size_t at, size_t end, std::vector<uint8_t>* out) {
    while (at < end) {
        auto n = static_cast<uint8_t>(s[at++]);
        if (n < 128) {
            if (end - at < n + 1u) return false;
            out->insert(out->end(), s.begin() + static_cast<long>(at),
                        s.begin() + static_cast<long>(at + n + 1));
            at += n + 1;
        } else if (n > 128) {
            if (at >= end) return false;
            out->insert(out->end(), 257u - n, static_cast<uint8_t>(s[at++]));
        }
    }
    return true;
}

// A page of the stream: its size from the page header and its black plane, one bit a dot.
struct StreamPage {
    int width = 0, height = 0;
    size_t row_bytes = 0;
    std::vector<uint8_t> black;
    int InkIn(RECT r) const {
        int n = 0;
        for (int y = std::max(0, r.top); y < std::min(r.bottom, height); ++y)
            for (int x = std::max(0, r.left); x < std::min(r.right, width); ++x)
                n += (black[y * row_bytes + x / 8] >> (7 - x % 8)) & 1;
        return n;
    }
};

// Checks the stream's order (job header, per page a page start, page header, bands of a band
// header and four plane packets, page end; job end) and gives its pages.
std::vector<StreamPage> ParseJob(const std::string& s) {
    auto packets = Packets(s);
    std::vector<StreamPage> pages;
    if (packets.empty() || packets[0].op != 0x0001 || U32(s, 4) != 0xFADEDACE) {
        ADD_FAILURE() << "no job header";
        return {};
    }
    size_t i = 1;
    while (i < packets.size() && packets[i].op == 0x0002) {
        EXPECT_EQ(U32(s, packets[i].at + 4), pages.size() + 1) << "page number";
        ++i;
        if (i >= packets.size() || packets[i].op != 0xD0A0) {
            ADD_FAILURE() << "no page header";
            return {};
        }
        StreamPage page;
        page.width = U16(s, packets[i].at + 30);
        page.height = U16(s, packets[i].at + 32);
        page.row_bytes = (static_cast<size_t>(page.width) + 7) / 8;
        ++i;
        int rows = 0;
        while (i < packets.size() && packets[i].op == 0x0010) {
            const Packet& band = packets[i];
            EXPECT_EQ(U32(s, band.at + 4), static_cast<uint32_t>(rows)) << "band's first row";
            uint32_t band_rows = U32(s, band.at + 8);
            EXPECT_EQ(U32(s, band.at + 12), page.row_bytes);
            ++i;
            for (uint16_t plane = 0; plane < 4; ++plane, ++i) {
                if (i >= packets.size() || packets[i].op != 0x8200 ||
                    U16(s, packets[i].at + 2) != plane) {
                    ADD_FAILURE() << "band without plane " << plane;
                    return {};
                }
                std::vector<uint8_t> bits;
                EXPECT_TRUE(Unpack(s, packets[i].at + 8, packets[i].at + packets[i].length, &bits));
                EXPECT_EQ(bits.size(), band_rows * page.row_bytes);
                if (plane == 3) page.black.insert(page.black.end(), bits.begin(), bits.end());
            }
            rows += static_cast<int>(band_rows);
        }
        EXPECT_EQ(rows, page.height);
        if (i >= packets.size() || packets[i].op != 0x0004) {
            ADD_FAILURE() << "no page end";
            return {};
        }
        ++i;
        pages.push_back(std::move(page));
    }
    EXPECT_EQ(i + 1, packets.size());
    EXPECT_EQ(packets.back().op, 0x0003) << "job end";
    return pages;
}

struct Text {
    const char* text;
    POINT at;  // hundredths of a millimetre (y up)
};
constexpr Text kTexts[2] = {{"Printer status", {2000, -1500}}, {"Network status", {3000, -2500}}};

// Hundredths of a millimetre to dots at 600 dpi.
LONG Dots(LONG himetric) {
    return (std::abs(himetric) * 600 + 1270) / 2540;
}

class GdiSpoolTest : public ::testing::Test {
  protected:
    void SetUp() override {
        t::MachineOptions options;
        options.name = "GDIPC";
        options.start = false;
        machine = std::make_unique<t::Machine>(options);
        t::spool::InstallFamily(*machine, {{kFamily, "LPT1:"}});
        machine->Start();
        ASSERT_TRUE(t::spool::WaitForSpooler(*machine));
        machine->Attach();
        // The family's driver once more without a language monitor, for a printer that gets
        // the driver's stream as it is.
        DRIVER_INFO_3A driver{};
        driver.pName = const_cast<LPSTR>("Kavro QLM4820 direct");
        driver.pDriverPath = const_cast<LPSTR>("ZQR4WDRV.DRV");
        driver.pDataFile = const_cast<LPSTR>("ZQR4WDTJ.DAT");
        driver.pConfigFile = const_cast<LPSTR>("ZQR4WDRV.DRV");
        driver.pDefaultDataType = const_cast<LPSTR>("RAW");
        ASSERT_TRUE(AddPrinterDriverA(nullptr, 3, reinterpret_cast<LPBYTE>(&driver)))
            << GetLastError();
        PRINTER_INFO_2A info{};
        info.pPrinterName = const_cast<LPSTR>(kDirect);
        info.pPortName = const_cast<LPSTR>("LPT2:");
        info.pDriverName = driver.pName;
        info.Attributes = PRINTER_ATTRIBUTE_QUEUED;
        HANDLE h = AddPrinterA(nullptr, 2, reinterpret_cast<LPBYTE>(&info));
        ASSERT_NE(h, nullptr) << GetLastError();
        ClosePrinter(h);
    }
    void TearDown() override {
        if (printer_pid > 0) {
            ::kill(printer_pid, SIGTERM);
            ::waitpid(printer_pid, nullptr, 0);
        }
    }

    HANDLE Open(const char* name) {
        HANDLE h = nullptr;
        PRINTER_DEFAULTSA all{nullptr, nullptr, PRINTER_ALL_ACCESS};
        EXPECT_TRUE(OpenPrinterA(const_cast<LPSTR>(name), &h, &all)) << GetLastError();
        return h;
    }
    std::vector<JOB_INFO_1A> Jobs(HANDLE h, std::vector<uint8_t>* keep) {
        DWORD count = 0;
        *keep = spooltest::Query(
            [&](LPBYTE b, DWORD n, LPDWORD need, LPDWORD ret) {
                return EnumJobsA(h, 0, 99, 1, b, n, need, ret);
            },
            &count);
        auto* first = reinterpret_cast<JOB_INFO_1A*>(keep->data());
        return keep->empty() ? std::vector<JOB_INFO_1A>{}
                             : std::vector<JOB_INFO_1A>(first, first + count);
    }

    // Prints the two-page document in MM_HIMETRIC, checking each page's display list; the
    // job id StartDocA gave.
    int PrintDocument(const char* printer) {
        HDC dc = CreateDCA("WINSPOOL", printer, nullptr, nullptr);
        EXPECT_NE(dc, nullptr) << GetLastError();
        if (!dc) return 0;
        DOCINFOA di{sizeof di, "Status page", nullptr, nullptr, 0};
        int job = StartDocA(dc, &di);
        EXPECT_GT(job, 0) << GetLastError();
        HFONT font = CreateFontA(-423, 0, 0, 0, FW_BOLD, 0, 0, 0, ANSI_CHARSET, 0, 0, 0,
                                 FIXED_PITCH, "Courier New");
        for (const Text& text : kTexts) {
            EXPECT_GT(StartPage(dc), 0);
            SetMapMode(dc, MM_HIMETRIC);
            HGDIOBJ old = SelectObject(dc, font);
            TextOutA(dc, text.at.x, text.at.y, text.text, static_cast<int>(std::strlen(text.text)));
            SelectObject(dc, old);
            auto items = winsim::gdi::CurrentPageItems(dc);
            EXPECT_EQ(items.size(), 1u);
            if (!items.empty()) {
                EXPECT_EQ(items[0].text, text.text);
                EXPECT_EQ(items[0].logical_pos.x, text.at.x);
                EXPECT_EQ(items[0].logical_pos.y, text.at.y);
                EXPECT_NEAR(items[0].device_pos.x, Dots(text.at.x), 1);
                EXPECT_NEAR(items[0].device_pos.y, Dots(text.at.y), 1);
            }
            EXPECT_GT(EndPage(dc), 0);
        }
        EXPECT_EQ(EndDoc(dc), job) << GetLastError();
        DeleteObject(font);
        DeleteDC(dc);
        return job;
    }

    std::unique_ptr<t::Machine> machine;
    pid_t printer_pid = -1;
};

TEST_F(GdiSpoolTest, ATwoPageDocumentIsOneJobOfTheDriversStream) {
    spooltest::Device device(machine->Dir() / "run", "LPT2");
    HANDLE h = Open(kDirect);
    ASSERT_TRUE(SetPrinterA(h, 0, nullptr, PRINTER_CONTROL_PAUSE));  // holds the job to look at
    int job = PrintDocument(kDirect);
    ASSERT_GT(job, 0);

    std::vector<uint8_t> keep;
    auto jobs = Jobs(h, &keep);
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0].JobId, static_cast<DWORD>(job));
    EXPECT_STREQ(jobs[0].pDocument, "Status page");
    EXPECT_EQ(jobs[0].TotalPages, 2u);

    char name[16];
    std::snprintf(name, sizeof name, "%05d.SPL", job);
    std::string bytes =
        spooltest::ReadFile(machine->HostPath("C:\\WINDOWS\\SPOOL\\PRINTERS") / name);
    auto pages = ParseJob(bytes);
    ASSERT_EQ(pages.size(), 2u);
    for (size_t p = 0; p < 2; ++p) {
        SCOPED_TRACE(p);
        EXPECT_EQ(pages[p].width, 4960);  // A4 at 600 dpi, the sheet
        EXPECT_EQ(pages[p].height, 7016);
        // The text's ink lies right of and below its reference point, shifted by the margin.
        LONG x = 100 + Dots(kTexts[p].at.x), y = 100 + Dots(kTexts[p].at.y);
        EXPECT_GT(pages[p].InkIn({x, y, x + 1200, y + 150}), 500);
        EXPECT_EQ(pages[p].InkIn({0, 0, 4960, y - 10}), 0);
        EXPECT_EQ(pages[p].InkIn({0, y + 200, 4960, 7016}), 0);
    }

    // Let go, the port sends the stream as it is (no language monitor for this driver).
    ASSERT_TRUE(SetPrinterA(h, 0, nullptr, PRINTER_CONTROL_RESUME));
    EXPECT_TRUE(spooltest::WaitFor([&] { return device.Size() >= bytes.size(); }));
    EXPECT_EQ(device.Bytes(), bytes);
    EXPECT_TRUE(spooltest::WaitFor([&] { return Jobs(h, &keep).empty(); }));
    ClosePrinter(h);
}

TEST_F(GdiSpoolTest, DeviceCapsComeFromTheDriverByDevmode) {
    struct Case {
        short paper, orientation;
        int width, height;
    } cases[] = {
        {0, 0, 4960, 7016},  // the printer's default: A4 portrait
        {DMPAPER_A4, DMORIENT_LANDSCAPE, 7016, 4960},
        {DMPAPER_LETTER, DMORIENT_PORTRAIT, 5100, 6600},
        {DMPAPER_LETTER, DMORIENT_LANDSCAPE, 6600, 5100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.paper) + "/" + std::to_string(c.orientation));
        DEVMODEA dm{};
        dm.dmSize = sizeof dm;
        dm.dmFields = DM_PAPERSIZE | DM_ORIENTATION;
        dm.dmPaperSize = c.paper;
        dm.dmOrientation = c.orientation;
        HDC dc = CreateICA(nullptr, kFamily, nullptr, c.paper ? &dm : nullptr);
        ASSERT_NE(dc, nullptr) << GetLastError();
        EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSX), 600);
        EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSY), 600);
        EXPECT_EQ(GetDeviceCaps(dc, PHYSICALWIDTH), c.width);
        EXPECT_EQ(GetDeviceCaps(dc, PHYSICALHEIGHT), c.height);
        EXPECT_EQ(GetDeviceCaps(dc, PHYSICALOFFSETX), 100);
        EXPECT_EQ(GetDeviceCaps(dc, PHYSICALOFFSETY), 100);
        EXPECT_EQ(GetDeviceCaps(dc, HORZRES), c.width - 200);
        EXPECT_EQ(GetDeviceCaps(dc, VERTRES), c.height - 200);
        DeleteDC(dc);
    }
    // A printer the spooler does not know makes no DC.
    SetLastError(0);
    EXPECT_EQ(CreateDCA(nullptr, "No such printer", nullptr, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PRINTER_NAME));
}

TEST_F(GdiSpoolTest, AbortDocLeavesNoJob) {
    HANDLE h = Open(kDirect);
    ASSERT_TRUE(SetPrinterA(h, 0, nullptr, PRINTER_CONTROL_PAUSE));
    HDC dc = CreateDCA(nullptr, kDirect, nullptr, nullptr);
    ASSERT_NE(dc, nullptr);
    DOCINFOA di{sizeof di, "Aborted", nullptr, nullptr, 0};
    int job = StartDocA(dc, &di);
    ASSERT_GT(job, 0);
    std::vector<uint8_t> keep;
    auto jobs = Jobs(h, &keep);
    ASSERT_EQ(jobs.size(), 1u);  // the spooler's job, StartDocA's id
    EXPECT_EQ(jobs[0].JobId, static_cast<DWORD>(job));
    StartPage(dc);
    TextOutA(dc, 100, 100, "x", 1);
    EndPage(dc);
    EXPECT_GT(AbortDoc(dc), 0);
    EXPECT_TRUE(Jobs(h, &keep).empty());
    // A job left open when the DC goes is aborted too.
    ASSERT_GT(StartDocA(dc, &di), 0);
    EXPECT_EQ(Jobs(h, &keep).size(), 1u);
    DeleteDC(dc);
    EXPECT_TRUE(Jobs(h, &keep).empty());
    ClosePrinter(h);
}

TEST_F(GdiSpoolTest, TheSimulatedPrinterCountsTheJobsPages) {
    auto dir = machine->Dir();
    printer_pid = spooltest::Spawn(
        {(spooltest::BinDir() / "zqr4w-printer").string(), "serve", dir.string(), "LPT1", "--speed",
         "6000"},
        dir);
    ASSERT_GT(printer_pid, 0);
    ASSERT_TRUE(spooltest::WaitFor([&] { return fs::exists(dir / "run/devices/LPT1.ctl.sock"); }));
    int job = PrintDocument(kFamily);
    ASSERT_GT(job, 0);
    // Straight from the port the stream is a job of its own; through the language monitor it
    // is the spooler's job.
    std::regex done("done [0-9]+ printed 2 pages [0-9]+ [0-9]+\n");
    std::string jobs;
    EXPECT_TRUE(spooltest::WaitFor([&] {
        spooltest::RunTool({"zqr4w-printer", dir.string(), "LPT1", "jobs"}, dir, &jobs);
        return std::regex_search(jobs, done);
    })) << jobs;
    EXPECT_TRUE(t::spool::WaitForNoJobs(*machine, kFamily));
}

}  // namespace
