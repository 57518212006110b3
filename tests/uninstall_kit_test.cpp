// The family installed on a fresh machine of every edition, with what the uninstaller removes
// besides its printers and drivers: every entry of the installer's manifest is found on the
// machine (files, registry keys and values, shortcuts that resolve to their targets, the
// firewall exception, running services, and through the spooler's calls the printers, drivers
// and monitor), the companion products answer their command lines as their log shows, and a
// restart carries out the deletions put off until it as the uninstaller leaves them ("NUL"
// lines of WININIT.INI on 9x, "UNINSTAL.tmp" moves on NT).
#include <gtest/gtest.h>

#if __has_include("winsim/testlib_spool.h")

#include <windows.h>
#include <objbase.h>
#include <shlobj.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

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
    const char* environments;  // further install-family words: the driver in other environments
};

void PrintTo(const EditionCase& c, std::ostream* out) {
    *out << c.edition << (c.x64 ? " x64" : "");
}

bool KeyExists(const std::string& path, HKEY root = HKEY_LOCAL_MACHINE) {
    HKEY k;
    if (RegOpenKeyExA(root, path.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS)
        return false;
    RegCloseKey(k);
    return true;
}

// A value's bytes, a text without its terminating NUL (nothing when it cannot be read).
std::optional<std::string> Value(const std::string& key, const std::string& name) {
    HKEY k;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) return std::nullopt;
    char data[1024] = {};
    DWORD size = sizeof data, type = 0;
    LONG r = RegQueryValueExA(k, name.c_str(), nullptr, &type, reinterpret_cast<LPBYTE>(data), &size);
    RegCloseKey(k);
    if (r != ERROR_SUCCESS) return std::nullopt;
    if (type == REG_SZ && size > 0 && data[size - 1] == '\0') --size;
    return std::string(data, size);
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

std::vector<std::string> Split(const std::string& line, char at) {
    std::vector<std::string> parts;
    std::stringstream in(line);
    for (std::string part; std::getline(in, part, at);) parts.push_back(part);
    return parts;
}

// The drivers of an environment (nullptr: the machine's own), as level 3 records.
struct Driver {
    std::string name;
    DWORD version;
    std::string help;
    std::vector<std::string> dependents;
};

std::vector<Driver> Drivers(const char* environment) {
    DWORD needed = 0, count = 0;
    EnumPrinterDriversA(nullptr, const_cast<LPSTR>(environment), 3, nullptr, 0, &needed, &count);
    std::vector<BYTE> block(needed + 1);
    std::vector<Driver> out;
    if (!EnumPrinterDriversA(nullptr, const_cast<LPSTR>(environment), 3, block.data(), needed, &needed, &count))
        return out;
    auto* info = reinterpret_cast<DRIVER_INFO_3A*>(block.data());
    for (DWORD i = 0; i < count; ++i) {
        Driver d{info[i].pName, info[i].cVersion, info[i].pHelpFile ? info[i].pHelpFile : "", {}};
        for (LPCSTR f = info[i].pDependentFiles; f && *f; f += std::strlen(f) + 1) d.dependents.emplace_back(f);
        out.push_back(d);
    }
    return out;
}

std::set<std::string> Monitors() {
    DWORD needed = 0, count = 0;
    EnumMonitorsA(nullptr, 1, nullptr, 0, &needed, &count);
    std::vector<BYTE> block(needed + 1);
    std::set<std::string> out;
    if (!EnumMonitorsA(nullptr, 1, block.data(), needed, &needed, &count)) return out;
    auto* info = reinterpret_cast<MONITOR_INFO_1A*>(block.data());
    for (DWORD i = 0; i < count; ++i) out.insert(info[i].pName);
    return out;
}

std::string FileName(const std::string& path) {
    return path.substr(path.find_last_of('\\') + 1);
}

std::string Companions(Machine& m) {
    std::ifstream in(m.HostPath("C:\\COMPANIONS.LOG"), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class UninstallKit : public ::testing::TestWithParam<EditionCase> {};

TEST_P(UninstallKit, EveryManifestEntryIsOnTheMachineAndARestartCarriesOutThePutOffDeletions) {
    const EditionCase& c = GetParam();
    if (!scenario::Built({"install-family", "SPOOL32.EXE", "ZQR4WLMA.DLL", "ZQR4WDRO.DRV", "AuQBX.EXE", "VELK2MPA.DLL"}))
        GTEST_SKIP() << "the family is not built";
    Machine m({.edition = c.edition, .time_scale = 5, .start = false, .service_pack = c.sp, .x64 = c.x64});
    const std::string printer = "Kavro QLM4820", second = "Kavro QLM4820 2F";
    // The family's earlier driver and its fax driver, each with a printer of its name.
    const char* const kOldDriver = "Kavro QLM4800";
    const char* const kFaxDriver = "Kavro QLM4820 (FAX)";
    std::string command = scenario::Quote((scenario::BinDir() / "install-family").string()) + " " +
                          scenario::Quote(m.Dir().string()) +
                          " --kit 2 --ini --companions yes --profiles yes --second-driver library " +
                          c.environments + " --old-driver " + scenario::Quote(kOldDriver) + " --fax-driver " +
                          scenario::Quote(kFaxDriver) + " --printer " + scenario::Quote(printer) + " --port LPT1: --printer " +
                          scenario::Quote(second) + " --port LPT2: >/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    m.Start();
    ASSERT_TRUE(spool::WaitForSpooler(m, 30s));
    m.Attach();
    CoInitialize(nullptr);
    const bool nt = winsim::IsNT(m.Config().edition);

    // The printers' plug-and-play identities (9x), which the device keys must carry.
    std::set<std::string> printer_ids;
    for (const auto& name : {printer, second}) {
        auto id = Value("System\\CurrentControlSet\\Control\\Print\\Printers\\" + name + "\\PrinterDriverData",
                        "PrinterID");
        if (id) printer_ids.insert(*id);
    }
    EXPECT_EQ(printer_ids.size(), nt ? 0u : 2u);

    std::ifstream in(m.Dir() / "install-manifest.txt");
    ASSERT_TRUE(in);
    std::set<std::string> kinds;
    std::string status_library, uninstaller;
    bool config_seen = false;
    for (std::string line; std::getline(in, line);) {
        auto parts = Split(line, '\t');
        ASSERT_GE(parts.size(), 2u) << line;
        const std::string& kind = parts[0];
        const std::string& what = parts[1];
        SCOPED_TRACE(line);
        kinds.insert(kind);
        if (kind == "file") {
            EXPECT_NE(GetFileAttributesA(what.c_str()), INVALID_FILE_ATTRIBUTES);
            std::string name = FileName(what);
            if (lstrcmpiA(name.c_str(), c.config_file) == 0) config_seen = true;
            if (name == "ZQR4WSTA.DLL" || name == "ZQR4WSTU.DLL") status_library = what;
            if (name == "ZQR4WUN.EXE") uninstaller = what;
        } else if (kind == "key") {
            // The machine's keys, and the user's that the driver keeps per printer and model.
            EXPECT_TRUE(KeyExists(what.substr(5), what.starts_with("HKCU\\") ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE));
            // A device key names one of the family's printers by its identifier.
            if (what.starts_with("HKLM\\Enum\\")) {
                EXPECT_TRUE(printer_ids.count(Value(what.substr(5), "PrinterID").value_or("none")));
            }
        } else if (kind == "value") {
            auto slash = what.find_last_of('\\');
            EXPECT_TRUE(Value(what.substr(5, slash - 5), what.substr(slash + 1)).has_value());
        } else if (kind == "shortcut") {
            // The uninstaller's shortcut, the launcher's, the program group's and the manual's.
            std::string file = FileName(LinkTarget(what));
            EXPECT_TRUE(file == "ZQR4WUN.EXE" || file == "ZQR4WLAA.EXE" || file == "ZQR4WLAK.EXE" ||
                        file == "index.htm")
                << file;
        } else if (kind == "firewall") {
            EXPECT_EQ(Value("SYSTEM\\CurrentControlSet\\Services\\SharedAccess\\Parameters\\FirewallPolicy\\"
                            "StandardProfile\\AuthorizedApplications\\List",
                            what)
                          .value_or(""),
                      what + ":*:Enabled:ZQR4W");
        } else if (kind == "service") {
            // A service that has just started may still report its start as pending.
            EXPECT_TRUE(WaitFor([&] { return scenario::ServiceState(what.c_str()) == DWORD{SERVICE_RUNNING}; }))
                << scenario::ServiceState(what.c_str());
        } else if (kind == "printer") {
            HANDLE h = nullptr;
            EXPECT_TRUE(OpenPrinterA(const_cast<LPSTR>(what.c_str()), &h, nullptr));
            if (h) ClosePrinter(h);
        } else if (kind == "driver") {
            // "driver NAME" or "driver NAME ENVIRONMENT VERSION" ("local": the machine's own).
            const char* environment = parts.size() > 2 && parts[2] != "local" ? parts[2].c_str() : nullptr;
            bool found = false;
            for (const auto& d : Drivers(environment))
                found |= d.name == what && (parts.size() < 4 || d.version == std::stoul(parts[3]));
            EXPECT_TRUE(found);
        } else if (kind == "monitor") {
            EXPECT_TRUE(Monitors().count(what));
        } else if (kind == "profile") {
            // Associated with the printer where the colour calls keep it.
            ASSERT_EQ(parts.size(), 3u);
            auto files = Value("System\\CurrentControlSet\\Control\\Print\\Printers\\" + what + "\\CopyFiles\\ICM",
                               "Files");
            EXPECT_NE(files.value_or("").find(parts[2]), std::string::npos);
        } else {
            ADD_FAILURE() << "an entry of an unknown kind";
        }
    }
    EXPECT_TRUE(config_seen) << c.config_file;
    std::set<std::string> expected = {"file", "key", "value", "shortcut", "printer", "driver", "monitor", "profile"};
    if (c.firewall) expected.insert("firewall");
    if (nt) expected.insert("service");
    EXPECT_EQ(kinds, expected);
    EXPECT_FALSE(status_library.empty());
    ASSERT_FALSE(uninstaller.empty());
    EXPECT_NE(GetFileAttributesA((m.SystemDirectory() + "\\ZQR4WUN.INI").c_str()), INVALID_FILE_ATTRIBUTES);

    // Through the spooler: the family driver's help file has its index beside it, and another
    // maker's driver lists the family's status library.
    bool other_seen = false;
    for (const auto& d : Drivers(nullptr)) {
        if (d.name == printer) {
            ASSERT_GT(d.help.size(), 4u);
            EXPECT_NE(GetFileAttributesA((d.help.substr(0, d.help.size() - 4) + ".GID").c_str()),
                      INVALID_FILE_ATTRIBUTES)
                << d.help;
        }
        if (d.name == "Other Printer") {
            other_seen = true;
            bool lists = false;
            for (const auto& f : d.dependents) lists |= lstrcmpiA(FileName(f).c_str(), "ZQR4WSMA.DLL") == 0;
            EXPECT_TRUE(lists);
        }
    }
    EXPECT_TRUE(other_seen);
    CoUninitialize();

    // The companion products answer the command lines the uninstaller gives them.
    const std::string kavro = "C:\\Program Files\\Kavro";
    EXPECT_EQ(m.RunAndWait("\"" + kavro + "\\QBX\\AuQBX.EXE\" -remove"), 0u);
    EXPECT_EQ(m.RunAndWait("\"" + kavro + "\\QBX\\QBXUNINST.EXE\" -f -s"), 0u);
    EXPECT_EQ(m.RunAndWait("\"" + kavro + "\\MERV\\ZvqMERV.EXE\" -remove"), 0u);
    EXPECT_EQ(m.RunAndWait(m.SystemDirectory() + "\\MervUninst.EXE -s"), 0u);
    std::string log = Companions(m);
    for (const char* line : {"AuQBX.EXE remove", "QBXUNINST.EXE -f -s", "ZvqMERV.EXE remove", "MervUninst.EXE -s"})
        EXPECT_NE(log.find(std::string(line) + "\r\n"), std::string::npos) << line << " in\n" << log;
    EXPECT_FALSE(KeyExists("SOFTWARE\\Kavro\\QBX"));

    // Deletions put off until the next start of Windows, as the uninstaller leaves them: the
    // status library and the uninstaller itself.
    std::vector<std::string> doomed;
    if (nt) {
        // Moved into the Windows folder as UNINSTAL.tmp<index> and UNINSTAL.tmp, deleted at restart.
        for (const auto& [file, tmp] : {std::pair{status_library, std::string("UNINSTAL.tmp3")},
                                        std::pair{uninstaller, std::string("UNINSTAL.tmp")}}) {
            std::string target = m.WindowsDirectory() + "\\" + tmp;
            ASSERT_TRUE(MoveFileExA(file.c_str(), target.c_str(), MOVEFILE_COPY_ALLOWED)) << file;
            ASSERT_TRUE(MoveFileExA(target.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT));
            doomed.push_back(target);
        }
    } else {
        // "NUL" lines after the installer's own lines of [RENAME].
        std::string wininit = m.WindowsDirectory() + "\\WININIT.INI";
        std::vector<char> section(32767);
        DWORD n = GetPrivateProfileSectionA("RENAME", section.data(), static_cast<DWORD>(section.size()),
                                            wininit.c_str());
        ASSERT_GT(n, 0u) << "the installer's pending .NEW files";
        std::string lines(section.data(), n);
        for (const std::string& file : {status_library, uninstaller}) {
            char short_path[MAX_PATH] = {};
            ASSERT_GT(GetShortPathNameA(file.c_str(), short_path, MAX_PATH), 0u) << file;
            lines += std::string("NUL=") + short_path + '\0';
            doomed.push_back(file);
        }
        lines += '\0';
        ASSERT_TRUE(WritePrivateProfileSectionA("RENAME", lines.c_str(), wininit.c_str()));
    }
    m.Detach();
    m.Stop();
    std::string moves = scenario::Quote((scenario::BinDir() / "winsim").string()) + " reboot-moves " +
                        scenario::Quote(m.Dir().string()) + " >/dev/null";
    ASSERT_EQ(std::system(moves.c_str()), 0);
    m.Start();
    for (const auto& file : doomed) EXPECT_FALSE(std::filesystem::exists(m.HostPath(file))) << file;
    if (!nt) {
        // The installer's replacements took the place of the programs they were for.
        for (const char* name : {"ZQR4WSWA", "ZQR4WSMA"})
            EXPECT_FALSE(std::filesystem::exists(m.HostPath(m.SystemDirectory() + "\\" + name + ".NEW"))) << name;
        std::ifstream replaced(m.HostPath(m.SystemDirectory() + "\\ZQR4WSWA.EXE"), std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(replaced)), std::istreambuf_iterator<char>());
        EXPECT_EQ(text, "replacement");
    }
    ASSERT_TRUE(spool::WaitForSpooler(m, 30s));
}

// The uninstaller's INI as --ini and --no-ini ask: in the uninstaller's folder (and listed),
// next to the system folder's copy of the uninstaller, or nowhere.
TEST(UninstallKitIni, WrittenWhereTheOptionsSay) {
    if (!scenario::Built({"install-family", "SPOOL32.EXE"})) GTEST_SKIP() << "the family is not built";
    struct Case {
        const char* words;
        bool in_folder, beside_system;
    };
    const Case cases[] = {{"", true, false}, {"--ini", true, true}, {"--no-ini", false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("words: ") + c.words);
        Machine m({.edition = "98", .start = false});
        std::string command = scenario::Quote((scenario::BinDir() / "install-family").string()) + " " +
                              scenario::Quote(m.Dir().string()) + " --kit 2 " + c.words + " >/dev/null";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        const std::string folder_ini = "C:\\Program Files\\Kavro\\PrnUninst\\Kavro QLM4820\\ZQR4WUN.INI";
        EXPECT_EQ(std::filesystem::exists(m.HostPath(folder_ini)), c.in_folder);
        EXPECT_EQ(std::filesystem::exists(m.HostPath(m.SystemDirectory() + "\\ZQR4WUN.INI")), c.beside_system);
        std::ifstream manifest(m.Dir() / "install-manifest.txt");
        std::string text((std::istreambuf_iterator<char>(manifest)), std::istreambuf_iterator<char>());
        EXPECT_EQ(text.find("file\t" + folder_ini + "\n") != std::string::npos, c.in_folder);
        if (c.beside_system) {
            // The INI is the uninstaller's: it names the driver it belongs to.
            std::string ini = m.HostPath(m.SystemDirectory() + "\\ZQR4WUN.INI").string();
            std::ifstream in(ini, std::ios::binary);
            std::string body((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            EXPECT_NE(body.find("PDL_NAME=Kavro QLM4820\r\n"), std::string::npos);
        }
    }
}

// Without the kit the system folder's ZQR4WUN.EXE is the only uninstaller installed: it gets
// its INI beside it, and its silent Cleanup removes the printer it finds.
TEST(UninstallKitIni, TheDefaultInstallationsUninstallerRuns) {
    if (!scenario::Built({"install-family", "SPOOL32.EXE", "ZQR4WUN.EXE"})) GTEST_SKIP() << "the family is not built";
    for (const char* edition : {"98", "XP"}) {
        SCOPED_TRACE(edition);
        Machine m({.edition = edition, .time_scale = 10, .start = false});
        std::string command = scenario::Quote((scenario::BinDir() / "install-family").string()) + " " +
                              scenario::Quote(m.Dir().string()) + " --printer 'QLM4820 A' --port LPT1: >/dev/null";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        ASSERT_TRUE(std::filesystem::exists(m.HostPath(m.SystemDirectory() + "\\ZQR4WUN.INI")));
        m.Start();
        ASSERT_TRUE(spool::WaitForSpooler(m, 30s));
        ASSERT_EQ(spool::Printers(m).size(), 1u);
        EXPECT_EQ(m.RunAndWait("ZQR4WUN.EXE /S /C /L C:\\UN.LOG", 60s), 0u);
        std::ifstream in(m.HostPath("C:\\UN.LOG"), std::ios::binary);
        std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // "クリーンアップが完了しました。" in the log's code page.
        EXPECT_NE(log.find("\x83\x4e\x83\x8a\x81\x5b\x83\x93\x83\x41\x83\x62\x83\x76"), std::string::npos) << log;
        EXPECT_TRUE(spool::Printers(m).empty());
    }
}

// The driver in the client environment every NT edition serves ("Windows 4.0"), and in the
// 64-bit one where the edition has it.
INSTANTIATE_TEST_SUITE_P(
    Editions, UninstallKit,
    ::testing::Values(EditionCase{"95", -1, false, "ZQR4WINA.DAT", false, ""},
                      EditionCase{"98", -1, false, "ZQR4WINA.DAT", false, ""},
                      EditionCase{"Me", -1, false, "ZQR4WINA.DAT", false, ""},
                      EditionCase{"NT4", -1, false, "ZQR4WINN.DAT", false, "--environment 'Windows 4.0'"},
                      EditionCase{"2000", -1, false, "ZQR4WINK.DAT", false, "--environment 'Windows 4.0'"},
                      EditionCase{"XP", -1, false, "ZQR4WINK.DAT", true, "--environment 'Windows 4.0'"},
                      EditionCase{"2003", -1, false, "ZQR4WINK.DAT", true,
                                  "--environment 'Windows 4.0' --environment 'Windows x64'"},
                      EditionCase{"Vista", -1, false, "ZQR4WINK.DAT", true, "--environment 'Windows 4.0'"},
                      EditionCase{"XP", 2, true, "ZQR4WINK.DAT", true,
                                  "--environment 'Windows 4.0' --environment 'Windows x64'"}),
    [](const auto& info) {
        return std::string(info.param.edition == std::string("Me") ? "Me" : std::string("W") + info.param.edition) +
               (info.param.x64 ? "x64" : "");
    });

}  // namespace

#endif
