// A family printer renamed or deleted in the spooler while a status window watches it, through
// real processes: the spooler runs the family's language monitor and status manager over the
// simulated printer; SMWATCH.EXE, a stand-in status window, opens the printer with
// SmPsw_OpenPrinter and logs what it receives. A rename moves the printer's settings tree to
// the new name and tells the window the new name; a deletion closes the window; a shared
// printer deleted on its server leaves the window on another computer with "no connection".
#include <gtest/gtest.h>

#if __has_include("winsim/testlib_spool.h") && __has_include("simulated_printer.h")

#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "StatusRpc.h"
#include "display_code.h"
#include "scenario_support.h"
#include "shared_printer_scenario.h"
#include "simulated_printer.h"
#include "status_manager_names.h"
#include "winsim/testlib.h"
#include "winsim/testlib_spool.h"

namespace fs = std::filesystem;
using namespace winsim::testing;
using namespace scenario;
using namespace std::chrono_literals;

namespace {

bool FamilyBuilt() {
    return Built({"ZQR4WLMA.DLL", "ZQR4WSMA.DLL", "ZQR4WPTA.DLL", "ZQR4WEMA.DLL", "ZQR4WRPA.EXE",
                  "SMWATCH.EXE", "zqr4w-printer", "winsim"});
}

// One registry value as stored: its type and bytes.
using RegData = std::pair<DWORD, std::vector<BYTE>>;
// A key tree: "sub\key|value" -> value, paths relative to the tree's root.
using RegTree = std::map<std::string, RegData>;

bool ReadTree(HKEY root, const std::string& path, const std::string& prefix, RegTree* out) {
    HKEY key;
    if (RegOpenKeyExA(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    for (DWORD i = 0;; ++i) {
        char name[256];
        DWORD cch = sizeof name, type = 0, cb = 0;
        if (RegEnumValueA(key, i, name, &cch, NULL, &type, NULL, &cb) != ERROR_SUCCESS) break;
        std::vector<BYTE> data(cb);
        cch = sizeof name;
        if (RegEnumValueA(key, i, name, &cch, NULL, &type, data.data(), &cb) != ERROR_SUCCESS)
            break;
        data.resize(cb);
        (*out)[prefix + "|" + name] = {type, data};
    }
    std::vector<std::string> subkeys;
    for (DWORD i = 0;; ++i) {
        char name[256];
        DWORD cch = sizeof name;
        if (RegEnumKeyExA(key, i, name, &cch, NULL, NULL, NULL, NULL) != ERROR_SUCCESS) break;
        subkeys.push_back(name);
    }
    RegCloseKey(key);
    for (auto& s : subkeys)
        if (!ReadTree(root, path + "\\" + s, prefix + "\\" + s, out)) return false;
    return true;
}

bool KeyExists(const std::string& path) {
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

void SetValue(const std::string& path, const char* name, DWORD type, const void* data, DWORD cb) {
    HKEY key;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, NULL, 0, KEY_ALL_ACCESS, NULL,
                              &key, NULL),
              ERROR_SUCCESS)
        << path;
    EXPECT_EQ(RegSetValueExA(key, name, 0, type, static_cast<const BYTE*>(data), cb), ERROR_SUCCESS)
        << path << " " << name;
    RegCloseKey(key);
}

// ---- one computer: the status window on the printer's own computer ------------------------

const char kPrinter[] = "Color1";
const char kNewName[] = "Studio Colour";

class PrinterChanges : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!FamilyBuilt()) GTEST_SKIP() << "the family's programs are not all built";
        m_ = std::make_unique<Machine>(
            MachineOptions{.edition = "98", .time_scale = 20, .start = false});
        spool::InstallFamily(*m_, {{kPrinter, "LPT1:"}});
        m_->InstallProgram("SMWATCH.EXE");
        m_->Start();
        printer_ = std::make_unique<zqr4w::printer::SimulatedPrinter>(m_->Dir(), "LPT1:");
        std::string error;
        ASSERT_TRUE(printer_->Start(BinDir() / "zqr4w-printer", {"--speed", "4"}, &error)) << error;
        ASSERT_TRUE(spool::WaitForSpooler(*m_, 30s));
        log_ = std::make_unique<WatchLog>(*m_);
    }
    void TearDown() override {
        if (m_) m_->Detach();
        printer_.reset();
        m_.reset();
    }

    // Starts the stand-in status window on the printer; its process id.
    uint32_t StartWatcher() {
        uint32_t pid = m_->Run(std::string("SMWATCH.EXE ") + kPrinter);
        EXPECT_GE(log_->WaitForLine("opened 1"), 0) << log_->Text();
        return pid;
    }

    std::unique_ptr<Machine> m_;
    std::unique_ptr<zqr4w::printer::SimulatedPrinter> printer_;
    std::unique_ptr<WatchLog> log_;
};

TEST_F(PrinterChanges, ARenamedPrinterTakesItsSettingsAlongAndItsWindowLearnsTheName) {
    StartWatcher();
    const std::string oldTree = std::string(kFamilyKey) + kPrinter;
    const std::string newTree = std::string(kFamilyKey) + kNewName;

    // Beside the status manager's own settings, values of every kind and a nested key.
    m_->Attach();
    const DWORD number = 0x12345678;
    const BYTE bytes[] = {0, 1, 0xFE, 0xFF, 0};
    const char text[] = "C:\\WINDOWS\\kept.txt";
    const char expand[] = "%windir%\\kept";
    const char multi[] = "first\0second\0";
    SetValue(oldTree + "\\Kept", "Number", REG_DWORD, &number, sizeof number);
    SetValue(oldTree + "\\Kept", "Bytes", REG_BINARY, bytes, sizeof bytes);
    SetValue(oldTree + "\\Kept", "Text", REG_SZ, text, sizeof text);
    SetValue(oldTree + "\\Kept", "Expand", REG_EXPAND_SZ, expand, sizeof expand);
    SetValue(oldTree + "\\Kept\\Deeper\\Deepest", "Multi", REG_MULTI_SZ, multi, sizeof multi);
    SetValue(oldTree + "\\Kept\\Empty", "", REG_SZ, "", 1);
    RegTree before;
    ASSERT_TRUE(ReadTree(HKEY_LOCAL_MACHINE, oldTree, "", &before));
    ASSERT_TRUE(before.count("|") == 0 && before.count("\\Kept|Number") == 1);
    EXPECT_TRUE(before.count(std::string(kPswSubKey) + "|" + kPswShowing))
        << "the status manager made no settings for the printer";
    m_->Detach();

    size_t mark = log_->Lines().size();
    spool::Rename(*m_, kPrinter, kNewName);
    ASSERT_GE(log_->WaitForLine(std::string("renamed ") + kNewName, mark), 0) << log_->Text();

    // The tree is copied, then the old one removed.
    m_->Attach();
    ASSERT_TRUE(WaitFor([&] { return !KeyExists(oldTree); }, 30s)) << "the old tree stays";
    RegTree after;
    ASSERT_TRUE(ReadTree(HKEY_LOCAL_MACHINE, newTree, "", &after)) << "no tree under the new name";
    for (auto& [value, data] : before) {
        auto found = after.find(value);
        ASSERT_NE(found, after.end()) << value << " did not follow the printer";
        EXPECT_EQ(found->second.first, data.first) << value << ": type";
        EXPECT_EQ(found->second.second, data.second) << value << ": data";
    }
    m_->Detach();
    // The spooler knows the printer by its new name only.
    auto printers = spool::Printers(*m_);
    ASSERT_EQ(printers.size(), 1u);
    EXPECT_EQ(printers[0].name, kNewName);
}

TEST_F(PrinterChanges, ADeletedPrinterClosesItsWindow) {
    uint32_t watcher = StartWatcher();
    size_t mark = log_->Lines().size();
    spool::Delete(*m_, kPrinter);
    ASSERT_GE(log_->WaitForLine("closed", mark), 0) << log_->Text();
    EXPECT_EQ(m_->WaitExit(watcher, 30s), std::optional<uint32_t>(0));
    EXPECT_TRUE(spool::Printers(*m_).empty());
}

// STATUSWATCH.EXE /beside opens the printer through a window of its own class, so the computer
// has a status client of the printer but no window of the status window's class.
TEST_F(PrinterChanges, StatusWatchBesideWatchesThroughAWindowOfItsOwnClass) {
    if (!Built({"STATUSWATCH.EXE"})) GTEST_SKIP() << "STATUSWATCH.EXE is not built";
    m_->InstallProgram("STATUSWATCH.EXE");
    m_->Run(std::string("STATUSWATCH.EXE /beside /log:C:\\BESIDE.LOG ") + kPrinter);
    auto lines = [&] {
        std::ifstream in(m_->HostPath("C:\\BESIDE.LOG"));
        std::vector<std::string> out;
        for (std::string line; std::getline(in, line);) out.push_back(line);
        return out;
    };
    bool opened = WaitFor([&] { return lines().size() >= 2; }, 30s);
    std::string all;
    for (auto& l : lines()) all += l + "\n";
    ASSERT_TRUE(opened) << all;
    EXPECT_NE(all.find(std::string(kPrinter) + ": watching beside the status window\n"), std::string::npos) << all;
    EXPECT_NE(all.find(std::string(kPrinter) + ": the status manager opened the printer\n"), std::string::npos) << all;
    m_->Attach();
    EXPECT_NE(FindWindowA("StatusWatchBesideClass", kPrinter), nullptr);
    EXPECT_EQ(FindWindowA(kPswWindowClass, nullptr), nullptr);
}

// ---- two computers: the status window watches a shared printer of a print server ----------

class SharedPrinterChanges : public SharedPrinterComputers {
  protected:
    void SetUp() override { StartComputers(/*push=*/true); }
};

TEST_F(SharedPrinterChanges, ASharedPrinterDeletedOnItsServerLeavesItsClientsWithoutConnection) {
    ASSERT_NO_FATAL_FAILURE(StartWatcher());
    ASSERT_GE(log_->WaitForLine("status (904|901) .*"), 0) << log_->Text();

    // The client reports "no connection" by itself after 60 s without a message: the clock
    // now runs at its real pace and a status has just come, so a short status 3 within the
    // next 30 s is the server's.
    client_->SetTimeScale(1);
    size_t mark = log_->Lines().size();
    ASSERT_TRUE(printer_->Cover("front"));
    int fresh =
        log_->WaitForLine("status " + std::to_string(DISPLAY_COVER_OPEN) + " .*", mark, 30s);
    ASSERT_GE(fresh, 0) << log_->Text();

    spool::Delete(*server_, kSharedPrinter);
    EXPECT_GE(log_->WaitForLine("short 3", static_cast<size_t>(fresh) + 1, 30s), 0) << log_->Text();
}

}  // namespace

#else

TEST(PrinterChanges, NeedsTheSpoolerTestLibrary) {
    GTEST_SKIP() << "winsim's spooler test library is not in this build";
}

#endif
