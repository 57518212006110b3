// A silent Cleanup on a machine where the family keeps three drivers, each with a printer: the
// current one, an earlier one (its driver file older than the INI's OLD_VER) and the fax driver.
// Every key that the INI's seven templates name for their models and printers, as the installer
// laid them (its manifest), is gone afterwards, but for the per-printer keys that Windows 9x
// keeps for a driver older than OLD_VER; another maker's keys stay.
#include <gtest/gtest.h>

#if __has_include("winsim/testlib_spool.h")

#include <windows.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "scenario_support.h"
#include "uninstaller_delete_support.h"
#include "uninstaller_support.h"

using namespace std::chrono_literals;
using winsim::testing::Machine;

namespace {

constexpr const char* kPrinter = "Kavro QLM4820";
constexpr const char* kOldDriver = "Kavro QLM4800";
constexpr const char* kFaxDriver = "Kavro QLM4820 (FAX)";
constexpr const char* kOtherPrinter = "Brennic Office";
// The start of every key the templates name for the models the INI's [Registrys Key] gives the
// three drivers (QLM4820, QLM4820_FAX, QLM4800).
constexpr const char* kModelKeys = "SOFTWARE\\Kavro\\QLM48";
// Another maker's driver keys, in both roots.
const char* const kOtherMakerKeys[] = {"SOFTWARE\\Brennic\\Laser\\Printer2",
                                       "SOFTWARE\\Brennic\\Laser\\Printer\\Brennic Office"};

struct TemplateKey {
    HKEY root;
    std::string path;
};

// The keys of the installer's manifest that the templates name.
std::vector<TemplateKey> TemplateKeys(const Machine& m) {
    std::vector<TemplateKey> keys;
    std::ifstream in(m.Dir() / "install-manifest.txt");
    for (std::string line; std::getline(in, line);) {
        if (!line.starts_with("key\t")) continue;
        std::string what = line.substr(4);
        std::string path = what.substr(5);
        if (path.starts_with(kModelKeys))
            keys.push_back({what.starts_with("HKCU\\") ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE, path});
    }
    return keys;
}

class UninstallerTemplateKeys : public ::testing::TestWithParam<uninst::Edition> {};

TEST_P(UninstallerTemplateKeys, ASilentCleanupTakesEveryModelsAndPrintersKeysAndLeavesAnotherMakersKeys) {
    if (!scenario::Built({"ZQR4WUN.EXE", "install-family", "ZQR4WDRO.DRV"}))
        GTEST_SKIP() << "ZQR4WUN.EXE, the installer or the earlier driver is not built";
    const bool nt = GetParam().edition != std::string("98");
    Machine m({.edition = GetParam().edition, .time_scale = 10, .start = false});
    std::string command = scenario::Quote((scenario::BinDir() / "install-family").string()) + " " +
                          scenario::Quote(m.Dir().string()) + " --kit 2 --ini --printer " + scenario::Quote(kPrinter) +
                          " --old-driver " + scenario::Quote(kOldDriver) + " --fax-driver " +
                          scenario::Quote(kFaxDriver) + " --other " + scenario::Quote(kOtherPrinter) + " >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    m.Start();
    ASSERT_TRUE(winsim::testing::spool::WaitForSpooler(m, 30s));
    m.Attach();

    auto keys = TemplateKeys(m);
    // Per printer and per model; on 98 also the machine's copies and the earlier driver's
    // printer number.
    ASSERT_GE(keys.size(), nt ? 5u : 16u);
    for (const auto& k : keys) EXPECT_TRUE(uninst::KeyExists(k.root, k.path)) << k.path;
    for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER})
        for (const char* key : kOtherMakerKeys) {
            HKEY made = nullptr;
            ASSERT_EQ(RegCreateKeyExA(root, key, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &made, nullptr), ERROR_SUCCESS);
            RegCloseKey(made);
        }

    // On the NT editions a driver file older than PRT_2KXP is the earlier release's: its printer
    // is not in the list, and the Cleanup, failing to take its driver while that printer uses
    // it, ends with 1.
    uint32_t pid = m.Run("ZQR4WUN.EXE /S /C /L C:\\UN.LOG");
    EXPECT_EQ(m.WaitExit(pid, 90s), nt ? 1u : 0u);
    SCOPED_TRACE(::testing::PrintToString(uninst::LogTexts(m, "C:\\UN.LOG")));

    for (const char* printer : {kPrinter, kOldDriver, kFaxDriver}) {
        const bool earlier = nt && printer == kOldDriver;
        EXPECT_EQ(uninst::HasPrinter(m, printer), earlier) << printer;
        EXPECT_EQ(uninst::DriverInstalled(printer), earlier) << printer;
    }
    EXPECT_TRUE(uninst::HasPrinter(m, kOtherPrinter));
    // The earlier driver on Windows 9x: its printer's removal keeps the printer's keys (the
    // driver is older than OLD_VER) and takes its printer number instead; the model clean-up
    // then takes the printer's keys, no printer of that name being left, and its model's
    // KEY_BEFORE2 and KEY_BEFORE3. On NT the earlier printer stays and so do its keys and its
    // model's key around them. Every other key of the templates goes, the fax driver's "_FAX"
    // keys with them, and the current model's KEY_BEFORE3 although the fax printer, which
    // shares the model's printer keys, went after the current one.
    const std::string old_model = "SOFTWARE\\Kavro\\QLM4800";
    for (const auto& k : keys) {
        bool stays = nt && (k.path == old_model || k.path.starts_with(old_model + "\\" + kOldDriver));
        EXPECT_EQ(uninst::KeyExists(k.root, k.path), stays) << (k.root == HKEY_CURRENT_USER ? "HKCU\\" : "HKLM\\")
                                                            << k.path;
    }
    for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER})
        for (const char* key : kOtherMakerKeys) EXPECT_TRUE(uninst::KeyExists(root, key)) << key;
    // With nothing of the family left in the user's keys, the maker's key goes too.
    EXPECT_EQ(uninst::KeyExists(HKEY_CURRENT_USER, "SOFTWARE\\Kavro"), nt);
    if (!nt) {
        EXPECT_FALSE(uninst::KeyExists(HKEY_LOCAL_MACHINE, "SOFTWARE\\Kavro"));
    }
    m.Detach();
}

INSTANTIATE_TEST_SUITE_P(Editions, UninstallerTemplateKeys,
                         ::testing::Values(uninst::Edition{"98"}, uninst::Edition{"XP"}),
                         [](const auto& info) { return std::string("Win") + info.param.edition; });

}  // namespace

#endif
