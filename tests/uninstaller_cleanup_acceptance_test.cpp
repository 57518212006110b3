// The uninstaller's Cleanup on a machine of each edition with the whole family installed by
// the installer: three printers (one shared as "QLMS"), on the NT editions a connection to a
// print server's printer, the companion products, the launcher running, two status windows
// open, the program group, the manual, the firewall exception where the edition has one,
// colour profiles and INF files. The Cleanup runs as a person runs it (98, XP: the Cleanup
// button and Yes) or as a setup script runs it (/S /C /L). The files still in use are put off
// until the restart, the restart removes them, and the machine then differs from its state
// before the installation only by what kKept names, each row with the behaviour that keeps it.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "scenario_support.h"
#include "uninstaller_delete_support.h"
#include "uninstaller_support.h"
#include "winsim/testlib.h"
#include "winsim/testlib/ui.h"
#include "winsim/testlib_spool.h"

namespace {

using winsim::testing::Machine;
using winsim::testing::MachineOptions;
using winsim::testing::Network;
using winsim::testing::Ui;
using winsim::testing::WaitFor;
using namespace uninst;
using namespace std::chrono_literals;
namespace sp = winsim::testing::spool;

constexpr int kCleanup = 1005;
constexpr const char* kUninstaller = "C:\\Program Files\\Kavro\\PrnUninst\\Kavro QLM4820\\ZQR4WUN.EXE";
constexpr const char* kConnection = "\\\\SERVER\\QLMX";
constexpr const char* kStatusClass = "PSWZQR4WWindowClass";
constexpr const char* kAskCleanup = "プリンタに関連するすべてのファイルおよび情報を削除します。よろしいですか?";
constexpr const char* kCleanupDone = "クリーンアップが完了しました。";

// Editions as bits, for the rows of kKept.
enum : unsigned { k95 = 1, k98 = 2, kNT4 = 4, k2000 = 8, kXP = 16, kVista = 32 };
constexpr unsigned k9x = k95 | k98, kNT = kNT4 | k2000 | kXP | kVista, kAll = k9x | kNT;
constexpr unsigned kSilent = k95 | kNT4 | k2000 | kVista;

// What a Cleanup and the restart after it leave of the installation: a line of the snapshot
// difference ("+ " and the snapshot's line) that one of these patterns matches stays, on the
// editions of its row, for the reason the comment gives.
struct Kept {
    unsigned editions;
    const char* pattern;  // on the snapshot's line: kind, TAB, path, ...
};
const Kept kKept[] = {
    // The maker's folder: the companions' and the family's removals remove only their own
    // folders in it.
    {kAll, R"(^dir\tC:\\Program Files\\Kavro\t)"},
    // The uninstaller's folder: its icon's folder goes only when empty, and the program itself
    // is in it until the restart deletes it.
    {kAll, R"(^dir\tC:\\Program Files\\Kavro\\PrnUninst(\\Kavro QLM4820)?\t)"},
    // The installer's restore folder goes only with [Profiles] DelRestoreFile "ON" (OFF here).
    {kAll, R"(^(dir|file)\tC:\\Program Files\\Kavro\\InstRestore[\\\t])"},
    // The job monitor and the printer utility's manager are other products, which the
    // uninstaller only asks to be closed.
    {kAll, R"(^(dir|file)\tC:\\Program Files\\Kavro\\(JobMonitor|Wexmoor)[\\\t])"},
    // The driver service (QBX) and the information service (MERV): the Cleanup removes only the
    // port-setting and device-detection utilities of the companions; these two go with a
    // printer removal of Delete whose driver their model lists name (empty here). The maker's
    // key holds theirs, and the system's uninstall key the entry of QBX.
    {kAll, R"(^(dir|file)\tC:\\Program Files\\Kavro\\(QBX|MERV)[\\\t])"},
    {kAll, R"(^file\tC:\\WINDOWS\\(SYSTEM|system32)\\MervUninst\.(EXE|INI)\t)"},
    {kAll, R"(^(key|value)\tHKLM\\SOFTWARE\\Kavro\\(QBX|MERV)(\\|\t|$))"},
    {kAll, R"(^key\tHKLM\\SOFTWARE\\Kavro$)"},
    {kAll, R"(^(key|value)\tHKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall(\\QBX)?(\t|$))"},
    {kNT, R"(^(key|value)\tHKLM\\SYSTEM\\CurrentControlSet\\Services\\Kavro Brimlo Suite Service(\t|$))"},
    // The earlier family's port monitor library: the uninstaller only calls its PMUninstall
    // (NT); its key goes on NT only.
    {kAll, R"(^file\tC:\\WINDOWS\\(SYSTEM|system32)\\VELK2MPA\.DLL\t)"},
    {k9x, R"(^(key|value)\tHKLM\\SOFTWARE\\Kavro\\ZOLT Print Monitor(\t|$))"},
    // The maker's INF that also names another model stays; Vista and later keep the family's
    // INF and its precompiled file. The INF folders are the system's.
    {kAll, R"(^dir\tC:\\WINDOWS\\(INF|INF\\OTHER|inf)\t)"},
    {kAll, R"(^file\tC:\\WINDOWS\\(INF\\OTHER\\KavroOther|inf\\oem8)\.inf\t)"},
    {kVista, R"(^file\tC:\\WINDOWS\\inf\\oem7\.(inf|PNF)\t)"},
    // A printer's colour profiles are uninstalled with it only on Windows 2000 and later; there
    // the system's association keys stay, empty.
    {k9x, R"(^(dir|file)\tC:\\WINDOWS\\SYSTEM\\COLOR[\\\t])"},
    {kNT4, R"(^file\tC:\\WINDOWS\\system32\\spool\\drivers\\color\\ZQR4W\.ICM\t)"},
    {k9x | kNT4, R"(^(key|value)\tHKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\ICM(\\|\t|$))"},
    {k2000 | kXP | kVista, R"(^key\tHKLM\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ICM(\\prtr)?$)"},
    // The launcher's Startup shortcut is looked for only in the all-users Startup folder, which
    // Windows 95 has not.
    {k95, R"(^file\tC:\\WINDOWS\\Start Menu\\Programs\\StartUp\\Kavro QLM4820 Launcher\.LNK\t)"},
    // The status manager's copy of ZQR4WRPA.BIN, made at its start: only the Windows 9x removal
    // deletes ZQR4WRPA.EXE.
    {kNT, R"(^file\tC:\\WINDOWS\\system32\\ZQR4WRPA\.EXE\t)"},
    // The log that /L names, and the companion stand-ins' record of what they were asked.
    {kSilent, R"(^file\tC:\\UN\.LOG\t)"},
    {kAll, R"(^file\tC:\\COMPANIONS\.LOG\t)"},
    // The firewall's list of authorised applications, empty once the exception went.
    {kXP | kVista,
     R"(^key\tHKLM\\SYSTEM\\CurrentControlSet\\Services\\SharedAccess(\\Parameters(\\FirewallPolicy(\\StandardProfile(\\AuthorizedApplications(\\List)?)?)?)?)?$)"},
    // The platform's: the spooler, the local port monitor and their keys, the printers' keys of
    // the user and of WIN.INI (empty), the share keys, 98's plug-and-play branch for the
    // printer ports, the key of the put-off operations (empty once carried out) and the 9x
    // restart's WININIT.BAK. A fresh simulated machine has none of them before the installer
    // adds the spooler.
    {kAll, R"(^file\tC:\\WINDOWS\\(SYSTEM|system32)\\(SPOOL32\.EXE|LOCALMON\.DLL|SPOOLSS\.EXE|spoolsv\.exe)\t)"},
    {kNT, R"(^dir\tC:\\WINDOWS\\system32\\spool(\\drivers(\\color|\\w32x86(\\[23])?)?)?\t)"},
    {kAll, R"(^key\tHKLM\\(System|SYSTEM)(\\CurrentControlSet(\\control(\\Print(\\Printers|\\Ports|\\Monitors)?)?)?)?$)"},
    {kAll, R"(^key\tHKLM\\(System|SYSTEM)\\CurrentControlSet\\control\\Print\\Environments(\\Windows 4\.0|\\Windows NT x86)?(\\Drivers(\\Version-[23])?)?$)"},
    {kAll, R"(^(key|value)\tHKLM\\(System|SYSTEM)\\CurrentControlSet\\control\\Print\\Monitors\\Local Port(\tDriver\t|$))"},
    {kAll, R"(^(key|value)\tHKLM\\(System|SYSTEM)\\CurrentControlSet\\control\\Print\\Ports\\LPT[123]:(\tMonitor\t|$))"},
    {kNT, R"(^(key|value)\tHKLM\\SYSTEM\\CurrentControlSet\\Services(\\Spooler|\\LanmanServer(\\Shares)?)?(\t|$))"},
    {kNT, R"(^key\tHKLM\\SYSTEM\\CurrentControlSet\\control\\Session Manager$)"},
    {kNT, R"(^key\tHKU\\[^\\]+\\(Printers(\\Connections)?|Software\\Microsoft\\Windows NT(\\CurrentVersion(\\Devices|\\PrinterPorts|\\Windows)?)?)$)"},
    {kAll, R"(^key\tHKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Network(\\LanMan)?$)"},
    {k9x, R"(^key\tHKLM\\Enum(\\LPTENUM|\\USBPRINT|\\Root(\\Printer)?)?$)"},
    {k9x, R"(^key\tHKLM\\System\\CurrentControlSet\\Services(\\Class(\\Printer)?)?$)"},
    {kNT, R"(^dir\tC:\\WINDOWS\\HELP\t)"},
    // The family's plug-and-play device and class keys are deleted on Windows 98 and Me only.
    {k95, R"(^(key|value)\tHKLM\\Enum\\(LPTENUM|USBPRINT|Root\\Printer)\\)"},
    {k95, R"(^(key|value)\tHKLM\\Enum\\Root\\Printer$)"},
    {k95, R"(^(key|value)\tHKLM\\System\\CurrentControlSet\\Services\\Class\\Printer\\)"},
    // Another maker's printer on the same port enumerator: its device and class keys are not
    // the family's.
    {k9x, R"(^(key|value)\tHKLM\\Enum\\LPTENUM\\BRENNICBL2000(\\|\t|$))"},
    {k9x, R"(^(key|value)\tHKLM\\System\\CurrentControlSet\\Services\\Class\\Printer\\0003(\t|$))"},
    {k9x, R"(^file\tC:\\WINDOWS\\(WIN\.INI|WININIT\.BAK)\t)"},
};

struct EditionCase {
    const char* edition;
    unsigned bit;
    bool by_hand;  // the Cleanup button; else /S /C /L
};
void PrintTo(const EditionCase& c, std::ostream* os) {
    *os << c.edition << (c.by_hand ? " by hand" : " silent");
}

std::filesystem::path ShotFolder() {
    auto folder = scenario::BinDir().parent_path() / "uninst-cleanup-shots";
    std::filesystem::create_directories(folder);
    return folder;
}

void InstallFamily(Machine& m, const std::vector<std::string>& words) {
    std::string command = scenario::Quote((scenario::BinDir() / "install-family").string()) + " " +
                          scenario::Quote(m.Dir().string());
    for (const auto& w : words) command += " " + scenario::Quote(w);
    command += " > /dev/null 2>&1";
    if (std::system(command.c_str()) != 0) throw std::runtime_error("install-family failed: " + command);
}

// The difference lines that no row of kKept explains for the edition.
std::vector<std::string> Unexplained(const std::vector<std::string>& diff, unsigned edition) {
    std::vector<std::regex> kept;
    for (const Kept& k : kKept)
        if (k.editions & edition) kept.emplace_back(k.pattern);
    std::vector<std::string> out;
    for (const std::string& line : diff) {
        bool explained = line.rfind("+ ", 0) == 0 &&
                         std::any_of(kept.begin(), kept.end(),
                                     [&](const std::regex& r) { return std::regex_search(line.substr(2), r); });
        if (!explained) out.push_back(line);
    }
    return out;
}

// The deletes put off until the restart: the WININIT.INI [RENAME] lines on 9x, the sources of
// PendingFileRenameOperations with an empty target on NT.
std::vector<std::string> PutOffDeletes(Machine& m, bool nt) {
    std::vector<std::string> out;
    if (!nt) {
        for (const std::string& line : Lines(Bytes(m, m.WindowsDirectory() + "\\WININIT.INI")))
            if (line.rfind("NUL=", 0) == 0) out.push_back(line.substr(4));
        return out;
    }
    m.Attach();
    HKEY key = nullptr;
    std::string data(65536, '\0');
    DWORD size = static_cast<DWORD>(data.size());
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Control\\Session Manager", 0, KEY_READ, &key) ==
        ERROR_SUCCESS) {
        if (RegQueryValueExA(key, "PendingFileRenameOperations", nullptr, nullptr,
                             reinterpret_cast<BYTE*>(data.data()), &size) != ERROR_SUCCESS)
            size = 0;
        RegCloseKey(key);
    } else {
        size = 0;
    }
    m.Detach();
    std::vector<std::string> items;
    for (size_t at = 0; at < size;) {
        size_t zero = std::min<size_t>(data.find('\0', at), size);
        items.push_back(data.substr(at, zero - at));
        at = zero + 1;
    }
    for (size_t i = 0; i + 1 < items.size(); i += 2)
        if (!items[i].empty() && items[i + 1].empty()) out.push_back(items[i].substr(items[i].rfind("\\??\\", 0) == 0 ? 4 : 0));
    return out;
}

bool Has(const std::vector<std::string>& list, const std::string& item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}

class CleanupAcceptance : public ::testing::TestWithParam<EditionCase> {};

TEST_P(CleanupAcceptance, RemovesTheFamilyAndTheRestartTheFilesInUse) {
    if (!scenario::Built({"ZQR4WUN.EXE", "install-family", "ZQR4WSWA.EXE", "ZQR4WLAA.EXE", "AuQBX.EXE"}))
        GTEST_SKIP() << "the uninstaller, the installer or the family's programs are not built";
    const EditionCase& c = GetParam();
    const bool nt = (c.bit & kNT) != 0;
    Network net;
    if (nt) {
        Machine& server = net.Add(MachineOptions{.name = "SERVER", .edition = "98", .time_scale = 10, .start = false});
        InstallFamily(server, {"--printer", "QLM4820 X", "--port", "LPT1:", "--share", "QLMX"});
        server.Start();
        ASSERT_TRUE(sp::WaitForSpooler(server, 30s));
    }
    // The clicked Cleanup runs at the machine's own pace, so that its progress dialog is up long
    // enough to be seen.
    Machine& m = net.Add(MachineOptions{.name = "CLIENT", .edition = c.edition, .time_scale = c.by_hand ? 1.0 : 10});
    // The first start seeds the machine (its registry, its shell folders) while its programs
    // come up: the picture before the installation is taken once the taskbar is there and the
    // machine is down again.
    m.Attach();
    ASSERT_TRUE(WaitFor([] { return FindWindowA("Shell_TrayWnd", nullptr) != nullptr; }, 30s));
    m.Detach();
    m.Stop();
    const std::string before = m.Snapshot();
    InstallFamily(m, {"--kit", "2", "--companions", "yes", "--profiles", "yes", "--printer", "QLM4820 A", "--port",
                      "LPT1:", "--printer", "QLM4820 B", "--port", "LPT2:", "--share", "QLMS", "--printer",
                      "QLM4820 C", "--port", "LPT3:"});
    m.Start();
    ASSERT_TRUE(sp::WaitForSpooler(m, 30s));
    if (nt) {
        m.Attach();
        ASSERT_TRUE(AddPrinterConnectionA(const_cast<LPSTR>(kConnection))) << GetLastError();
        m.Detach();
    }
    Ui ui(m);
    m.Run("ZQR4WLAA.EXE");
    ASSERT_TRUE(WaitFor([&] { return ui.Tray().size() == 1; }, 30s)) << "no launcher icon";
    m.Run("ZQR4WSWA.EXE =DQLM4820 A =PLPT1: =L1");
    m.Run("ZQR4WSWA.EXE =DQLM4820 B =PLPT2: =L1");
    auto status_windows = [&] {
        m.Attach();
        size_t n = 0;
        for (const char* printer : {"QLM4820 A", "QLM4820 B"})
            if (FindWindowA(kStatusClass, printer)) ++n;
        m.Detach();
        return n;
    };
    ASSERT_TRUE(WaitFor([&] { return status_windows() == 2; }, 60s));

    const std::string run = std::string("\"") + kUninstaller + "\"";
    const std::string shots = std::string("_") + c.edition + ".png";
    if (c.by_hand) {
        uint32_t pid = m.Run(run);
        uint32_t dlg = ui.WaitWindow("#32770", "プリンタの削除");
        ASSERT_TRUE(WaitFor([&] { return RowTexts(ui, dlg).size() == (nt ? 4u : 3u); }, 30s));
        ui.Click(dlg, kCleanup);
        ASSERT_TRUE(WaitFor([&] { return !ui.MessageBoxes().empty(); }));
        ui.Shot(ui.MessageBoxes().front(), ShotFolder() / ("cleanup_question" + shots));
        // The Cleanup runs inside the click on Yes: the answer is given beside the wait for
        // the progress dialog.
        std::string asked;
        std::thread answer([&] {
            try {
                asked = ui.Answer("Yes");
            } catch (const std::exception& e) {
                asked = e.what();
            }
        });
        std::string seen;
        try {
            uint32_t progress = ui.WaitWindow("#32770", "Kavro QLM4820 Uninstaller", 30s);
            ui.Shot(progress, ShotFolder() / ("cleanup_progress" + shots));
            seen = ui.Describe(progress).text;
        } catch (const std::exception& e) {
            seen = e.what();
        }
        answer.join();
        EXPECT_EQ(asked, kAskCleanup);
        EXPECT_EQ(seen, "Kavro QLM4820 Uninstaller");
        ASSERT_TRUE(WaitFor([&] { return ui.Describe(dlg).FindId(kExit)->enabled; }, 60s));
        EXPECT_TRUE(RowTexts(ui, dlg).empty());
        EXPECT_FALSE(ui.Describe(dlg).FindId(kDelete)->enabled);
        EXPECT_TRUE(ui.Describe(dlg).FindId(kCleanup)->enabled);
        ui.Shot(dlg, ShotFolder() / ("cleanup_done" + shots));
        ui.Click(dlg, kExit);
        EXPECT_EQ(m.WaitExit(pid), 0u);
    } else {
        EXPECT_EQ(m.RunAndWait(run + " /S /C /L C:\\UN.LOG", 90s), 0u);
        auto log = LogTexts(m, "C:\\UN.LOG");
        ASSERT_GE(log.size(), 4u);
        EXPECT_EQ(std::vector<std::string>(log.end() - 4, log.end()),
                  (std::vector<std::string>{"", kCleanupDone, "Yes", kDone}));
    }
    // The launcher's message closes the first status window; on NT the second stays open and
    // holds its libraries. On Windows 9x the spooler side also closes the window of a printer
    // it loses once that window has registered with it, so the second may close as well.
    EXPECT_TRUE(WaitFor([&] { return nt ? status_windows() == 1u : status_windows() <= 1u; }));

    // What cannot go now goes at the restart: the uninstaller itself, the status and message
    // libraries, which a status window may hold, and on NT the second window's libraries.
    auto put_off = PutOffDeletes(m, nt);
    if (!nt) {
        m.Attach();
        char program[MAX_PATH] = {};
        GetShortPathNameA(kUninstaller, program, MAX_PATH);
        m.Detach();
        for (const std::string& file : {std::string(program), m.SystemDirectory() + "\\ZQR4WSTA.DLL",
                                        m.SystemDirectory() + "\\ZQR4WMU.DLL"})
            EXPECT_TRUE(Has(put_off, file)) << file;
    } else {
        // Each is moved to UNINSTAL.tmp (the uninstaller) or UNINSTAL.tmpN (a family file) in
        // the Windows folder, which is marked for deletion; the moved bytes tell which is which.
        std::vector<std::string> held;
        for (const auto& entry : std::filesystem::directory_iterator(m.HostPath(m.WindowsDirectory()))) {
            std::string name = entry.path().filename().string();
            if (name.rfind("UNINSTAL.tmp", 0) != 0) continue;
            std::string file = m.WindowsDirectory() + "\\" + name;
            EXPECT_TRUE(Has(put_off, file)) << file;
            held.push_back(Bytes(m, file));
        }
        for (const char* built : {"ZQR4WUN.EXE", "ZQR4WSMA.DLL", "ZQR4WPMA.DLL", "ZQR4WSWA.EXE"}) {
            std::ifstream in(scenario::BinDir() / built, std::ios::binary);
            std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
            EXPECT_NE(std::count(held.begin(), held.end(), bytes), 0) << built;
        }
    }

    m.Reboot();
    EXPECT_TRUE(PutOffDeletes(m, nt).empty());
    for (const std::string& line : Unexplained(winsim::testing::SnapshotDiff(before, m.Snapshot()), c.bit))
        ADD_FAILURE() << "left by the installation: " << line;
}

INSTANTIATE_TEST_SUITE_P(Editions, CleanupAcceptance,
                         ::testing::Values(EditionCase{"95", k95, false}, EditionCase{"98", k98, true},
                                           EditionCase{"NT4", kNT4, false}, EditionCase{"2000", k2000, false},
                                           EditionCase{"XP", kXP, true}, EditionCase{"Vista", kVista, false}),
                         [](const auto& info) { return std::string("W") + info.param.edition; });

}  // namespace
