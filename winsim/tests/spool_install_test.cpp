// The installer stand-in puts the driver "Kavro QLM4820" and the family's printers onto a
// machine; the spooler then lists them, DocumentPropertiesA answers through the driver, and a
// job stream of the family's format reaches the port.
#include "jobstream.h"
#include "spool_fixture.h"

using namespace spooltest;

namespace {

// Any failure to open counts as absent, so a key that exists but refuses read access also gives
// false. A handle that did open is closed before returning, so repeated checks leave none behind.
bool KeyExists(const std::string& key) {
    HKEY k;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS)
        return false;
    RegCloseKey(k);
    return true;
}

class SpoolInstallTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The registry calls in the test body take no machine argument, so the machine they act on
        // has to be set before any of them runs.
        winsim::SetCurrentMachineDirForTesting(machine.dir);
        // What a build holds so far: the spooler side and the driver, and a remote status server.
        bin = machine.dir.parent_path() / "bin";
        // An existing directory is accepted here, but the copies below name no overwrite option
        // and throw if a target file is already there.
        fs::create_directories(bin);
        for (auto* f : {"SPOOL32.EXE", "LOCALMON.DLL", "ZQR4WDRV.DRV", "ZQR4WDTJ.DAT"})
            fs::copy_file(BinDir() / f, bin / f);
        // The temporary stream closes at the end of this statement, so the text is on disk before
        // an install can copy it. Plain text will do because the test only checks under which name
        // the file arrives.
        std::ofstream(bin / "ZQR4WRPA.EXE") << "remote status server";
    }
    int Install(std::vector<std::string> args, std::string* out = nullptr) {
        // The fixed arguments go in front of the caller's: Install({"--printer", "Office"}) runs
        // install-family, the machine directory, --bin, the bin directory, then --printer Office.
        args.insert(args.begin(), {"install-family", machine.dir.string(), "--bin", bin.string()});
        return RunTool(args, machine.dir, out);
    }
    Machine machine{"ALPHA"};
    fs::path bin;
};

TEST_F(SpoolInstallTest, InstallsFilesRegistryAndPrinters) {
    std::string out;
    ASSERT_EQ(Install({"--printer", "Kavro QLM4820", "--port", "LPT1:", "--printer", "Office",
                       "--port", "USB001", "--share", "OFFICE"},
                      &out),
              0)
        << out;
    // The file changes its extension on the way: .EXE in the bin directory, .BIN in the system
    // directory. The second check rules out a copy under the old name as well.
    EXPECT_TRUE(fs::exists(machine.SystemDir() / "ZQR4WRPA.BIN"));
    EXPECT_FALSE(fs::exists(machine.SystemDir() / "ZQR4WRPA.EXE"));
    EXPECT_TRUE(fs::exists(machine.SystemDir() / "ZQR4WDRV.DRV"));
    auto ini = winsim::IniText::Read(machine.dir / "machine.ini");
    ASSERT_TRUE(ini);
    // The boot entry holds the path as a Windows program sees it, not the host path under
    // machine.dir.
    EXPECT_EQ(ini->Get("boot", "run1"), "C:\\WINDOWS\\SYSTEM\\SPOOL32.EXE");

    const std::string print = "System\\CurrentControlSet\\control\\Print\\";
    EXPECT_EQ(RegString(print + "Printers\\Kavro QLM4820", "Printer Driver"), "Kavro QLM4820");
    EXPECT_EQ(RegString(print + "Printers\\Office", "Share Name"), "OFFICE");
    // A share is recorded in two places: the printer's key holds the share name, and a key named
    // after the share leads back to the printer through Path.
    EXPECT_EQ(
        RegString("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Network\\LanMan\\OFFICE", "Path"),
        "Office");
    // The driver's record names the language monitor even though its library is not in the bin
    // directory, so this value alone does not mean that the monitor is registered.
    EXPECT_EQ(RegString(print + "Environments\\Windows 4.0\\Drivers\\Kavro QLM4820", "Monitor"),
              "ZQR4W Monitor");
    EXPECT_EQ(RegString(print + "Environments\\Windows 4.0\\Drivers\\Kavro QLM4820", "Data File"),
              "ZQR4WDTJ.DAT");
    EXPECT_TRUE(KeyExists("SOFTWARE\\Kavro\\ZQR4W\\Monitors\\ZQR4W Monitor"));
    // The language monitor is not in this build, so it is not registered.
    EXPECT_FALSE(KeyExists(print + "Monitors\\ZQR4W Monitor"));

    EXPECT_FALSE(fs::exists(machine.SystemDir() / "ZQR4WINA.DAT")) << "only with --about-version";

    // Installing again changes nothing but what it names.
    ASSERT_EQ(Install({"--about-version", "2.10 (A)", "--printer", "Office", "--port", "LPT2:"}, &out), 0) << out;
    // The default "none" tells a missing file or key apart from a wrong version.
    char version[32] = {};
    GetPrivateProfileStringA("VersionInfo", "AboutDLGVersion", "none", version, sizeof version,
                             "C:\\WINDOWS\\SYSTEM\\ZQR4WINA.DAT");
    EXPECT_STREQ(version, "2.10 (A)");
    EXPECT_EQ(RegString(print + "Printers\\Office", "Port"), "LPT2:");
    EXPECT_FALSE(ini->Get("boot", "run2"));

    SpoolerProcess spooler(machine);
    DWORD count = 0;
    Query(
        [](LPBYTE b, DWORD n, LPDWORD need, LPDWORD ret) {
            return EnumPrintersA(PRINTER_ENUM_LOCAL, nullptr, 2, b, n, need, ret);
        },
        &count);
    // The second install named Office again with another port. It has to change that printer, not
    // add a third one, so Kavro QLM4820 and Office are all there is.
    EXPECT_EQ(count, 2u);
}

TEST_F(SpoolInstallTest, DriverAnswersDocumentPropertiesAndPrintsItsStream) {
    ASSERT_EQ(Install({"--printer", "Kavro QLM4820", "--port", "LPT1:"}), 0);
    SpoolerProcess spooler(machine);
    Device device(machine, "LPT1");
    HANDLE h;
    PRINTER_DEFAULTSA all{nullptr, nullptr, PRINTER_ALL_ACCESS};
    ASSERT_TRUE(OpenPrinterA(const_cast<LPSTR>("Kavro QLM4820"), &h, &all));

    // With a mode of 0 the call fills nothing and returns the bytes needed: the public DEVMODEA
    // plus 16 bytes of the driver's own data.
    LONG size =
        DocumentPropertiesA(nullptr, h, const_cast<LPSTR>("Kavro QLM4820"), nullptr, nullptr, 0);
    // This has to stop the test on failure, because a negative error result cast to size_t below
    // would ask for an enormous vector.
    ASSERT_EQ(size, static_cast<LONG>(sizeof(DEVMODEA) + 16));
    std::vector<uint8_t> mode(static_cast<size_t>(size));
    auto* dm = reinterpret_cast<DEVMODEA*>(mode.data());
    ASSERT_EQ(DocumentPropertiesA(nullptr, h, const_cast<LPSTR>("Kavro QLM4820"), dm, nullptr,
                                  DM_OUT_BUFFER),
              1);
    EXPECT_STREQ(reinterpret_cast<char*>(dm->dmDeviceName), "Kavro QLM4820");
    EXPECT_EQ(dm->dmPaperSize, DMPAPER_A4);
    EXPECT_EQ(dm->dmOrientation, DMORIENT_PORTRAIT);

    dm->dmOrientation = DMORIENT_LANDSCAPE;
    // dmFields tells the driver which members of the input count. Assigning it, instead of adding
    // a bit, leaves orientation as the one requested change.
    dm->dmFields = DM_ORIENTATION;
    // The result goes to a second, zeroed buffer, so landscape found there was written by the
    // driver and is not the value just set in dm.
    std::vector<uint8_t> changed(mode.size());
    ASSERT_EQ(DocumentPropertiesA(nullptr, h, const_cast<LPSTR>("Kavro QLM4820"),
                                  reinterpret_cast<DEVMODEA*>(changed.data()), dm,
                                  DM_IN_BUFFER | DM_OUT_BUFFER | DM_UPDATE),
              1);
    EXPECT_EQ(reinterpret_cast<DEVMODEA*>(changed.data())->dmOrientation, DMORIENT_LANDSCAPE);
    auto info = Query(
        [&](LPBYTE b, DWORD n, LPDWORD need, LPDWORD) { return GetPrinterA(h, 2, b, n, need); });
    ASSERT_FALSE(info.empty());
    // pDevMode points into info's buffer, so info must stay alive while defaults is read.
    // Landscape here shows that DM_UPDATE stored the change with the printer, beyond the caller's
    // buffer.
    auto* defaults = reinterpret_cast<PRINTER_INFO_2A*>(info.data())->pDevMode;
    ASSERT_NE(defaults, nullptr);
    EXPECT_EQ(defaults->dmOrientation, DMORIENT_LANDSCAPE);

    // The driver file carries its version.
    std::string path = "C:\\WINDOWS\\SYSTEM\\ZQR4WDRV.DRV";
    DWORD handle = 0;
    DWORD version_size = GetFileVersionInfoSizeA(path.c_str(), &handle);
    ASSERT_GT(version_size, 0u);
    std::vector<uint8_t> version(version_size);
    ASSERT_TRUE(GetFileVersionInfoA(path.c_str(), 0, version_size, version.data()));
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT fixed_size = 0;
    ASSERT_TRUE(
        VerQueryValueA(version.data(), "\\", reinterpret_cast<LPVOID*>(&fixed), &fixed_size));
    // Each half packs two 16-bit numbers, high word first: 0x00010000 is 1.0 and 10 is 0.10, which
    // together make version 1.0.0.10.
    EXPECT_EQ(fixed->dwFileVersionMS, 0x00010000u);
    EXPECT_EQ(fixed->dwFileVersionLS, 10u);

    // A job of the family's format reaches the port unchanged.
    auto job = zqr4w::driver::BuildJob({}, zqr4w::driver::SamplePages(2, 2, 5000));
    DOC_INFO_1A doc{const_cast<LPSTR>("stream"), nullptr, nullptr};
    ASSERT_NE(StartDocPrinterA(h, 1, reinterpret_cast<LPBYTE>(&doc)), 0u);
    DWORD written;
    ASSERT_TRUE(WritePrinter(h, job.data(), static_cast<DWORD>(job.size()), &written));
    ASSERT_TRUE(EndDocPrinter(h));
    // Delivery to the device may go on after EndDocPrinter returns, so the test waits for the full
    // length before it compares the bytes.
    EXPECT_TRUE(WaitFor([&] { return device.Size() == job.size(); }));
    EXPECT_EQ(device.Bytes(), std::string(job.begin(), job.end()));
    ClosePrinter(h);
}

}  // namespace
