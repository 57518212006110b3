// What the scenarios of the uninstaller's Delete share: a machine with the family installed by
// install-family, the printer list's rows, and the machine's registry and drivers as this
// process, attached to it, reads them.
#pragma once

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "scenario_support.h"
#include "uninstaller_support.h"
#include "winsim/testlib/ui.h"

namespace uninst {

using winsim::testing::Machine;
using winsim::testing::MachineOptions;
using winsim::testing::Ui;

inline constexpr int kList = 1000, kSelectAll = 1002, kDelete = 1003, kExit = 2;
inline constexpr const char* kDriver = "Kavro QLM4820";

inline bool Ready() {
    return scenario::Built({"ZQR4WUN.EXE", "install-family"});
}

#define REQUIRE_BUILT() \
    if (!uninst::Ready()) GTEST_SKIP() << "ZQR4WUN.EXE or the installer is not built"

// The uninstaller's INI with per-printer key templates that end in a backslash, so that a
// printer's key is a subkey of its model's key.
inline std::map<std::string, std::string> KeyTemplates(std::map<std::string, std::string> more = {}) {
    std::map<std::string, std::string> o = {{"Registrys.KEY_PRINTER", "SOFTWARE\\Kavro\\%s\\Printer\\"},
                                            {"Registrys.KEY_PRINTER2", "SOFTWARE\\Kavro\\%s\\Printer2"},
                                            {"Registrys.KEY_BEFORE2", "SOFTWARE\\Kavro\\%s\\Before2"},
                                            {"Registrys.KEY_BEFORE3", "SOFTWARE\\Kavro\\%s\\Before3"},
                                            {"Profiles.UninstallLevel", "0"}};
    for (auto& [k, v] : more) o[k] = v;
    return o;
}

// A machine with the INI next to the program, the family installed by install-family with the
// words given, and its spooler running.
inline std::unique_ptr<Machine> DeleteMachine(const char* edition, const std::vector<std::string>& words,
                                       const std::map<std::string, std::string>& ini = KeyTemplates(),
                                       bool probe = false) {
    auto m = std::make_unique<Machine>(MachineOptions{.edition = edition, .time_scale = 10, .start = false});
    if (probe) m->InstallProgram("SVCPROBE.EXE");
    WriteFile(*m, m->SystemDirectory() + "\\ZQR4WUN.INI", ProgramIni(ini));
    std::string command = scenario::Quote((scenario::BinDir() / "install-family").string()) + " " +
                          scenario::Quote(m->Dir().string());
    for (const auto& w : words) command += " " + scenario::Quote(w);
    command += " > /dev/null 2>&1";
    if (std::system(command.c_str()) != 0) throw std::runtime_error("install-family failed: " + command);
    m->Start();
    if (!winsim::testing::spool::WaitForSpooler(*m, std::chrono::seconds(30))) throw std::runtime_error("the spooler did not start");
    return m;
}

inline bool HasPrinter(Machine& m, const std::string& name) {
    auto list = winsim::testing::spool::Printers(m);
    return std::any_of(list.begin(), list.end(), [&](const winsim::testing::spool::PrinterInfo& p) { return p.name == name; });
}

inline std::vector<std::string> RowTexts(const Ui& ui, uint32_t dlg) {
    std::vector<std::string> rows;
    auto tree = ui.Describe(dlg);
    for (const auto& item : tree.FindId(kList)->items) rows.push_back(item.text);
    return rows;
}

// The printer list of an uninstaller started on the machine.
struct PrinterList {
    Ui ui;
    uint32_t pid = 0, dlg = 0;
    explicit PrinterList(Machine& m) : ui(m) {
        pid = m.Run("ZQR4WUN.EXE");
        dlg = ui.WaitWindow("#32770", "プリンタの削除");
    }
};

// Values and keys of the machine's registry, read from this process attached to it.
inline bool KeyExists(HKEY root, const std::string& path) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
}
inline std::vector<std::string> ValueNames(HKEY root, const std::string& path) {
    std::vector<std::string> names;
    HKEY key = nullptr;
    if (RegOpenKeyExA(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return names;
    for (DWORD i = 0;; ++i) {
        char name[520];
        DWORD length = sizeof name;
        if (RegEnumValueA(key, i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        names.push_back(name);
    }
    RegCloseKey(key);
    return names;
}
// The help file that a printer's driver names in its level-3 record; empty when it cannot be read.
inline std::string DriverHelpFile(const char* printer) {
    HANDLE h = nullptr;
    if (!OpenPrinterA(const_cast<LPSTR>(printer), &h, nullptr)) return {};
    DWORD need = 0;
    GetPrinterDriverA(h, nullptr, 3, nullptr, 0, &need);
    std::vector<BYTE> record(need + 1);
    std::string help;
    if (GetPrinterDriverA(h, nullptr, 3, record.data(), need, &need))
        if (LPCSTR file = reinterpret_cast<DRIVER_INFO_3A*>(record.data())->pHelpFile) help = file;
    ClosePrinter(h);
    return help;
}
inline bool DriverInstalled(const char* name) {
    DWORD need = 0, count = 0;
    EnumPrinterDriversA(nullptr, nullptr, 2, nullptr, 0, &need, &count);
    std::vector<BYTE> buffer(need ? need : 1);
    if (!need || !EnumPrinterDriversA(nullptr, nullptr, 2, buffer.data(), need, &need, &count)) return false;
    auto* drivers = reinterpret_cast<DRIVER_INFO_2A*>(buffer.data());
    for (DWORD i = 0; i < count; ++i)
        if (lstrcmpiA(drivers[i].pName, name) == 0) return true;
    return false;
}

}  // namespace uninst
