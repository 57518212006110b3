// The spool file of a finished job is used again for the next document, and a local program
// writes its document's bytes into that file itself: the file must end up holding exactly its
// own document, however much a larger job before it left there, and a cancelled document
// takes no more bytes.
#include "spool_fixture.h"

using namespace spooltest;

namespace {

class SpoolFileReuseTest : public ::testing::Test {
  protected:
    // A spooler with the test printer on LPT1: and its device, and a handle to the printer.
    void SetUp() override {
        winsim::SetCurrentMachineDirForTesting(machine.dir);
        spooler = std::make_unique<SpoolerProcess>(machine);
        device = std::make_unique<Device>(machine, "LPT1");
        InstallTestPrinter("Test Printer", "LPT1:");
        ASSERT_TRUE(OpenPrinterA(const_cast<LPSTR>("Test Printer"), &h, nullptr));
    }
    void TearDown() override {
        if (h) ClosePrinter(h);
    }

    DWORD Start(const char* name) {
        DOC_INFO_1A doc{const_cast<LPSTR>(name), nullptr, nullptr};
        return StartDocPrinterA(h, 1, reinterpret_cast<LPBYTE>(&doc));
    }
    bool Write(const std::string& bytes) const {
        DWORD written = 0;
        return WritePrinter(h, const_cast<char*>(bytes.data()), static_cast<DWORD>(bytes.size()),
                            &written) &&
               written == bytes.size();
    }
    fs::path SpoolFile(DWORD job) const {
        char name[16];
        std::snprintf(name, sizeof name, "%05u.SPL", static_cast<unsigned>(job));
        return machine.dir / "c" / "WINDOWS" / "SPOOL" / "PRINTERS" / name;
    }

    Machine machine{"ALPHA"};
    std::unique_ptr<SpoolerProcess> spooler;
    std::unique_ptr<Device> device;
    HANDLE h = nullptr;
};

TEST_F(SpoolFileReuseTest, ADocumentAfterALargerOneHoldsOnlyItsOwnBytes) {

    // Larger than one write of WritePrinter's pieces, so its file outgrows the next document.
    const std::string large(3u << 20, 'L');
    ASSERT_NE(Start("large"), 0u);
    ASSERT_TRUE(Write(large));
    ASSERT_TRUE(EndDocPrinter(h));
    ASSERT_TRUE(WaitFor([&] { return device->Size() == large.size(); }, 30));
    ASSERT_TRUE(WaitFor([&] {
        DWORD needed = 0, count = 0;
        EnumJobsA(h, 0, 10, 1, nullptr, 0, &needed, &count);
        return needed == 0;
    }));

    ASSERT_TRUE(SetPrinterA(h, 0, nullptr, PRINTER_CONTROL_PAUSE));  // holds the next to look at
    DWORD job = Start("small");
    ASSERT_NE(job, 0u);
    ASSERT_TRUE(Write("first part, "));
    ASSERT_TRUE(Write("second part"));
    ASSERT_TRUE(EndDocPrinter(h));
    std::string held = ReadFile(SpoolFile(job));
    EXPECT_EQ(held.size(), 23u);
    EXPECT_EQ(held.substr(0, 40), "first part, second part");
    auto info = Query(
        [&](LPBYTE p, DWORD n, LPDWORD need, LPDWORD) { return GetJobA(h, job, 2, p, n, need); });
    ASSERT_FALSE(info.empty());
    EXPECT_EQ(reinterpret_cast<JOB_INFO_2A*>(info.data())->Size, 23u);

    ASSERT_TRUE(SetPrinterA(h, 0, nullptr, PRINTER_CONTROL_RESUME));
    EXPECT_TRUE(WaitFor([&] { return device->Size() == large.size() + 23; }));
    EXPECT_EQ(device->Bytes().substr(large.size(), 40), "first part, second part");
}

TEST_F(SpoolFileReuseTest, ACancelledDocumentTakesNoMoreBytes) {
    ASSERT_TRUE(SetPrinterA(h, 0, nullptr, PRINTER_CONTROL_PAUSE));
    DWORD job = Start("cancelled");
    ASSERT_NE(job, 0u);
    ASSERT_TRUE(Write("kept until cancelled"));
    ASSERT_TRUE(SetJobA(h, job, 0, nullptr, JOB_CONTROL_CANCEL));
    DWORD written = 7;
    EXPECT_FALSE(WritePrinter(h, const_cast<char*>("more"), 4, &written));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PRINT_CANCELLED));
    EXPECT_EQ(written, 0u);
    EXPECT_TRUE(EndDocPrinter(h));
    ASSERT_TRUE(SetPrinterA(h, 0, nullptr, PRINTER_CONTROL_RESUME));
    EXPECT_TRUE(WaitFor([&] { return !fs::exists(SpoolFile(job)); }));
    EXPECT_EQ(device->Size(), 0u);
}

}  // namespace
