// The family installed on a fresh machine of every edition, with what the uninstaller removes
// besides its printers and drivers: every entry of the installer's manifest is found on the
// machine (files, registry keys and values, shortcuts that resolve to their targets, the
// firewall exception, the spooler service), and a restart carries out the deletions that
// were put off until it ("NUL" lines of WININIT.INI on 9x, "UNINSTAL.tmp" on NT).
#include <gtest/gtest.h>

#if __has_include("winsim/testlib_spool.h")

#include <windows.h>
#include <objbase.h>
#include <shlobj.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "scenario_support.h"
#include "service_support.h"
#include "winsim/testlib.h"
#include "winsim/testlib_spool.h"

using namespace winsim::testing;
using namespace std::chrono_literals;

namespace {

struct EditionCase {
    const char* edition;
    int sp;
    bool x64;
    const char* config_file;  // the family configuration file
    bool firewall;
};

bool KeyExists(const std::string& path) {
    HKEY k;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS)
        return false;
    RegCloseKey(k);
    return true;
}

bool ValueExists(const std::string& path) {
    auto slash = path.find_last_of('\\');
    HKEY k;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.substr(0, slash).c_str(), 0, KEY_READ, &k) !=
        ERROR_SUCCESS)
        return false;
    bool found = RegQueryValueExA(k, path.substr(slash + 1).c_str(), nullptr, nullptr, nullptr,
                                  nullptr) == ERROR_SUCCESS;
    RegCloseKey(k);
    return found;
}

std::string LinkTarget(const std::string& link) {
    IShellLinkA* l = nullptr;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                                reinterpret_cast<void**>(&l))))
        return {};
    IPersistFile* f = nullptr;
    char target[MAX_PATH] = {};
    if (SUCCEEDED(l->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&f)))) {
        int n = MultiByteToWideChar(CP_ACP, 0, link.c_str(), -1, nullptr, 0);
        std::u16string w(static_cast<size_t>(n), u'\0');
        MultiByteToWideChar(CP_ACP, 0, link.c_str(), -1, w.data(), n);
        if (SUCCEEDED(f->Load(w.c_str(), STGM_READ)))
            l->GetPath(target, MAX_PATH, nullptr, SLGP_UNCPRIORITY);
        f->Release();
    }
    l->Release();
    return target;
}

class UninstallKit : public ::testing::TestWithParam<EditionCase> {};

TEST_P(UninstallKit, EveryManifestEntryIsOnTheMachineAndARestartCarriesOutThePutOffDeletions) {
    const EditionCase& c = GetParam();
    if (!scenario::Built({"install-family", "SPOOL32.EXE", "ZQR4WLMA.DLL"}))
        GTEST_SKIP() << "the family is not built";
    Machine m({.edition = c.edition,
               .time_scale = 5,
               .start = false,
               .service_pack = c.sp,
               .x64 = c.x64});
    std::string command = (scenario::BinDir() / "install-family").string() + " '" +
                          m.Dir().string() +
                          "' --kit 2 --printer 'Kavro QLM4820' --port LPT1: >/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    m.Start();
    ASSERT_TRUE(spool::WaitForSpooler(m, 30s));
    m.Attach();
    CoInitialize(nullptr);

    std::ifstream in(m.Dir() / "install-manifest.txt");
    ASSERT_TRUE(in);
    int entries = 0;
    bool config_seen = false, firewall_seen = false;
    for (std::string line; std::getline(in, line);) {
        auto tab = line.find('\t');
        ASSERT_NE(tab, std::string::npos) << line;
        std::string kind = line.substr(0, tab), what = line.substr(tab + 1);
        SCOPED_TRACE(line);
        ++entries;
        if (kind == "file") {
            EXPECT_NE(GetFileAttributesA(what.c_str()), INVALID_FILE_ATTRIBUTES);
            if (what.size() > 12 &&
                lstrcmpiA(what.substr(what.size() - 12).c_str(), c.config_file) == 0)
                config_seen = true;
        } else if (kind == "key") {
            EXPECT_TRUE(KeyExists(what.substr(5)));
        } else if (kind == "value") {
            EXPECT_TRUE(ValueExists(what.substr(5)));
        } else if (kind == "shortcut") {
            // The uninstaller's shortcut, the launcher's and the manual's.
            std::string target = LinkTarget(what);
            std::string file = target.substr(target.find_last_of('\\') + 1);
            EXPECT_TRUE(file == "ZQR4WUN.EXE" || file == "ZQR4WLAA.EXE" || file == "ZQR4WLAK.EXE" ||
                        file == "index.htm")
                << target;
        } else if (kind == "firewall") {
            firewall_seen = true;
            HKEY list;
            ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE,
                                    "SYSTEM\\CurrentControlSet\\Services\\SharedAccess\\Parameters"
                                    "\\FirewallPolicy\\"
                                    "StandardProfile\\AuthorizedApplications\\List",
                                    0, KEY_READ, &list),
                      ERROR_SUCCESS);
            char data[512] = {};
            DWORD size = sizeof data - 1;
            EXPECT_EQ(RegQueryValueExA(list, what.c_str(), nullptr, nullptr,
                                       reinterpret_cast<LPBYTE>(data), &size),
                      ERROR_SUCCESS);
            EXPECT_EQ(std::string(data), what + ":*:Enabled:ZQR4W");
            RegCloseKey(list);
        } else if (kind == "service") {
            // A service that has just started may still report its start as pending.
            EXPECT_TRUE(winsim::testing::WaitFor(
                [&] { return scenario::ServiceState(what.c_str()) == static_cast<DWORD>(SERVICE_RUNNING); }))
                << scenario::ServiceState(what.c_str());
        } else if (kind == "printer") {
            HANDLE h = nullptr;
            EXPECT_TRUE(OpenPrinterA(const_cast<LPSTR>(what.c_str()), &h, nullptr));
            if (h) ClosePrinter(h);
        }
    }
    EXPECT_GT(entries, 10);
    EXPECT_TRUE(config_seen) << c.config_file;
    EXPECT_EQ(firewall_seen, c.firewall);
    CoUninitialize();

    // Deletions put off until the next start of Windows, as the uninstaller leaves them.
    bool nt = winsim::IsNT(m.Config().edition);
    std::string doomed = m.SystemDirectory() + "\\ZQR4WDOOMED.DLL";
    { std::ofstream(m.HostPath(doomed)) << "x"; }
    if (nt) {
        std::string tmp = m.WindowsDirectory() + "\\UNINSTAL.tmp0";
        ASSERT_TRUE(MoveFileExA(doomed.c_str(), tmp.c_str(), MOVEFILE_COPY_ALLOWED));
        ASSERT_TRUE(MoveFileExA(tmp.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT));
        doomed = tmp;
    } else {
        char short_path[MAX_PATH] = {};
        ASSERT_GT(GetShortPathNameA(doomed.c_str(), short_path, MAX_PATH), 0u);
        std::string section = std::string("NUL=") + short_path + '\0' + '\0';
        ASSERT_TRUE(WritePrivateProfileSectionA("RENAME", section.c_str(),
                                                (m.WindowsDirectory() + "\\WININIT.INI").c_str()));
    }
    m.Detach();
    m.Stop();
    std::string moves = (scenario::BinDir() / "winsim").string() + " reboot-moves '" +
                        m.Dir().string() + "' >/dev/null";
    ASSERT_EQ(std::system(moves.c_str()), 0);
    m.Start();
    EXPECT_FALSE(std::filesystem::exists(m.HostPath(doomed))) << doomed;
    ASSERT_TRUE(spool::WaitForSpooler(m, 30s));
}

INSTANTIATE_TEST_SUITE_P(Editions, UninstallKit,
                         ::testing::Values(EditionCase{"95", -1, false, "ZQR4WINA.DAT", false},
                                           EditionCase{"98", -1, false, "ZQR4WINA.DAT", false},
                                           EditionCase{"Me", -1, false, "ZQR4WINA.DAT", false},
                                           EditionCase{"NT4", -1, false, "ZQR4WINN.DAT", false},
                                           EditionCase{"2000", -1, false, "ZQR4WINK.DAT", false},
                                           EditionCase{"XP", -1, false, "ZQR4WINK.DAT", true},
                                           EditionCase{"2003", -1, false, "ZQR4WINK.DAT", true},
                                           EditionCase{"Vista", -1, false, "ZQR4WINK.DAT", true},
                                           EditionCase{"XP", 2, true, "ZQR4WINK.DAT", true}),
                         [](const auto& info) {
                             return std::string(info.param.edition == std::string("Me")
                                                    ? "Me"
                                                    : std::string("W") + info.param.edition) +
                                    (info.param.x64 ? "x64" : "");
                         });

}  // namespace

#endif
