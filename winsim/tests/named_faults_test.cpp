// Faults armed by name with `winsim fault`: a printer named there fails OpenPrinterA, or
// GetPrinterDriverA on a handle opened on it, with the error given, in every process of the
// machine, while the other printers answer as before (a Japanese name given on the command
// line in UTF-8 names the printer in the machine's code page); a kernel object named there
// cannot be opened although it exists, so a create that follows finds it.
#include "spool_fixture.h"
#include "winsim/internal/text.h"
#include "winsim/testlib.h"
#include "winsim/testlib_spool.h"

using namespace spooltest;
namespace sp = winsim::testing::spool;

namespace {

std::string Ansi(const std::string& utf8) {
    return winsim::FromUtf16(winsim::Utf8ToUtf16(utf8), 932);
}

// OpenPrinterA's error for the printer (0 when it opens), and GetPrinterDriverA's size
// query's error on the handle when it opened (ERROR_INSUFFICIENT_BUFFER when the driver reads).
struct Calls {
    DWORD open = 0, driver = 0;
};

Calls Try(const std::string& printer) {
    Calls c;
    std::string name = printer;
    HANDLE h = nullptr;
    if (!OpenPrinterA(name.data(), &h, nullptr)) {
        c.open = GetLastError();
        return c;
    }
    DWORD needed = 0;
    if (!GetPrinterDriverA(h, nullptr, 3, nullptr, 0, &needed)) c.driver = GetLastError();
    ClosePrinter(h);
    return c;
}

TEST(NamedFaultsTest, ANamedPrinterFailsItsOpenOrItsDriverWithTheErrorGiven) {
    winsim::testing::Machine m({.name = "ALPHA", .start = false});
    auto bin = m.Dir().parent_path() / "spooler-bin";
    fs::create_directories(bin);
    for (auto* f : {"SPOOL32.EXE", "LOCALMON.DLL", "ZQR4WDRV.DRV", "ZQR4WDTJ.DAT"})
        fs::copy_file(BinDir() / f, bin / f);
    std::string out;
    ASSERT_EQ(RunTool({"install-family", m.Dir().string(), "--bin", bin.string(), "--printer",
                       "一番", "--port", "LPT1:", "--printer", "二番", "--port",
                       "LPT1:", "--printer", "Third", "--port", "LPT2:"},
                      m.Dir(), &out),
              0)
        << out;
    m.Start();
    ASSERT_TRUE(sp::WaitForSpooler(m));
    m.Attach();
    const std::string first = Ansi("一番"), second = Ansi("二番");
    EXPECT_EQ(Try(first).driver, static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER))
        << "the installer's names are the machine's code page";

    sp::FailPrinter(m, "一番", sp::PrinterCall::Open, ERROR_ACCESS_DENIED);
    sp::FailPrinter(m, "third", sp::PrinterCall::Driver, ERROR_UNKNOWN_PRINTER_DRIVER);
    EXPECT_EQ(Try(first).open, static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_EQ(Try(second).open, 0u);
    EXPECT_EQ(Try(second).driver, static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(Try("Third").open, 0u) << "a driver fault leaves the open alone";
    EXPECT_EQ(Try("Third").driver, static_cast<DWORD>(ERROR_UNKNOWN_PRINTER_DRIVER));
    // Another process of the machine meets the same fault.
    // The command takes the names as a person types them, in UTF-8.
    EXPECT_NE(RunTool({"winsim", "jobs", m.Dir().string(), "一番"}, m.Dir()), 0);
    EXPECT_EQ(RunTool({"winsim", "jobs", m.Dir().string(), "二番"}, m.Dir()), 0);
    // The printer list is not touched.
    EXPECT_EQ(sp::Printers(m).size(), 3u);

    sp::ClearFaults(m);
    EXPECT_EQ(Try(first).driver, static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(Try("Third").driver, static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    m.Detach();
}

TEST(NamedFaultsTest, AnObjectWhoseOpenFailsIsFoundByTheCreateThatFollows) {
    winsim::testing::Machine m;
    m.Attach();
    HANDLE mutex = CreateMutexA(nullptr, TRUE, "Probe Mutex");
    ASSERT_NE(mutex, nullptr);
    ASSERT_EQ(
        RunTool({"winsim", "fault", m.Dir().string(), "object-open", "Probe Mutex", "2"}, m.Dir()),
        0);
    EXPECT_EQ(OpenMutexA(MUTEX_ALL_ACCESS, FALSE, "Probe Mutex"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(OpenMutexA(MUTEX_ALL_ACCESS, FALSE, "probe mutex"), nullptr) << "names are exact";
    HANDLE again = CreateMutexA(nullptr, TRUE, "Probe Mutex");
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    CloseHandle(again);

    ASSERT_EQ(RunTool({"winsim", "fault", m.Dir().string(), "clear"}, m.Dir()), 0);
    HANDLE opened = OpenMutexA(MUTEX_ALL_ACCESS, FALSE, "Probe Mutex");
    EXPECT_NE(opened, nullptr);
    CloseHandle(opened);
    CloseHandle(mutex);
    m.Detach();
}

// Which call of a raw document failed, and with what: the start, the page start, one write of
// "abcdef", the page end and the end. After a failure the document is aborted.
struct Document {
    const char* failed = "";
    DWORD error = 0;
    DWORD written = 0;
};

Document PrintRaw(const std::string& printer) {
    Document d;
    std::string name = printer;
    HANDLE h = nullptr;
    if (!OpenPrinterA(name.data(), &h, nullptr)) return {"open", GetLastError()};
    DOC_INFO_1A info{const_cast<LPSTR>("raw"), nullptr, nullptr};
    bool started = false;
    auto fail = [&](const char* call) {
        d.failed = call;
        d.error = GetLastError();
        if (started) AbortPrinter(h);
        ClosePrinter(h);
        return d;
    };
    if (!StartDocPrinterA(h, 1, reinterpret_cast<LPBYTE>(&info))) return fail("start-doc");
    started = true;
    if (!StartPagePrinter(h)) return fail("start-page");
    char data[] = "abcdef";
    if (!WritePrinter(h, data, 6, &d.written)) return fail("write");
    if (!EndPagePrinter(h)) return fail("end-page");
    if (!EndDocPrinter(h)) return fail("end-doc");
    ClosePrinter(h);
    return d;
}

TEST(NamedFaultsTest, APrintersDocumentAndPageCallsFailShortenOrWaitAsArmed) {
    winsim::testing::Machine m({.name = "BETA", .start = false});
    auto bin = m.Dir().parent_path() / "spooler-bin";
    fs::create_directories(bin);
    for (auto* f : {"SPOOL32.EXE", "LOCALMON.DLL", "ZQR4WDRV.DRV", "ZQR4WDTJ.DAT"})
        fs::copy_file(BinDir() / f, bin / f);
    std::string out;
    ASSERT_EQ(RunTool({"install-family", m.Dir().string(), "--bin", bin.string(), "--printer", "Raw",
                       "--port", "LPT2:", "--printer", "Other", "--port", "LPT3:"},
                      m.Dir(), &out),
              0)
        << out;
    Device device(m.Dir() / "run", "LPT2");
    m.Start();
    ASSERT_TRUE(sp::WaitForSpooler(m));
    m.Attach();
    EXPECT_STREQ(PrintRaw("Raw").failed, "");
    ASSERT_TRUE(WaitFor([&] { return device.Bytes() == "abcdef"; })) << device.Bytes();

    // Each failing call fails with its error and the document is aborted; before a write
    // nothing reaches the port (what a job already sent before its abort is the port's: the
    // spooler prints while it spools).
    struct Case {
        sp::PrinterCall call;
        const char* failed;
        bool nothingWritten;
    } cases[] = {
        {sp::PrinterCall::StartDoc, "start-doc", true}, {sp::PrinterCall::StartPage, "start-page", true},
        {sp::PrinterCall::Write, "write", true},        {sp::PrinterCall::EndPage, "end-page", false},
        {sp::PrinterCall::EndDoc, "end-doc", false},
    };
    for (const auto& c : cases) {
        sp::FailPrinter(m, "raw", c.call, ERROR_NOT_READY);
        Document d = PrintRaw("Raw");
        EXPECT_STREQ(d.failed, c.failed);
        EXPECT_EQ(d.error, static_cast<DWORD>(ERROR_NOT_READY)) << c.failed;
        EXPECT_STREQ(PrintRaw("Other").failed, "") << "another printer prints: " << c.failed;
        sp::ClearFaults(m);
        EXPECT_TRUE(sp::WaitForNoJobs(m, "Raw")) << c.failed;
        if (c.nothingWritten) {
            EXPECT_EQ(device.Bytes(), "abcdef") << c.failed;
        }
    }

    // A short write succeeds with fewer bytes; only they are printed.
    size_t before_short = device.Size();
    sp::FailPrinter(m, "Raw", sp::PrinterCall::WriteShort, 2);
    Document d = PrintRaw("Raw");
    EXPECT_STREQ(d.failed, "");
    EXPECT_EQ(d.written, 2u);
    EXPECT_TRUE(WaitFor([&] { return device.Bytes().size() == before_short + 2; })) << device.Bytes();
    EXPECT_EQ(device.Bytes().substr(before_short), "ab");
    sp::ClearFaults(m);

    // A delayed start holds the document that long (the machine's clock at its time scale).
    sp::FailPrinter(m, "Raw", sp::PrinterCall::StartDocDelay, 300);
    auto before = m.MachineTimeMs();
    EXPECT_STREQ(PrintRaw("Raw").failed, "");
    EXPECT_GE(m.MachineTimeMs() - before, 300);
    sp::ClearFaults(m);
    m.Detach();
}

}  // namespace
