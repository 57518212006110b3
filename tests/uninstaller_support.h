// What the uninstaller's scenarios share: a machine with the family installed and the
// uninstaller's INI file next to the program, the log read back as UTF-8 lines, and the texts
// the program shows.
#pragma once

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "winsim/internal/text.h"
#include "winsim/testlib.h"
#include "winsim/testlib/ui.h"
#include "winsim/testlib_spool.h"

namespace uninst {

// The INI file the family's installer writes next to ZQR4WUN.EXE, for the stand-in family.
// Keys given in `overrides` as "Section.Key" replace a value; an empty value removes the key,
// kEmptyValue leaves it present with nothing after its "=".
inline constexpr const char* kEmptyValue = "(empty)";
inline std::string ProgramIni(const std::map<std::string, std::string>& overrides = {}) {
    struct Entry {
        std::string section, key, value;
    };
    std::vector<Entry> entries = {
        {"Uninstall Drivers", "", "Kavro QLM4820"},
        {"Uninstall Old Drivers", "", "Kavro QLM4800"},
        {"Borderline Driver Versions", "PRT_2KXP", "1.00"},
        {"Borderline Driver Versions", "FAX_2KXP", "1.00"},
        {"Borderline Driver Versions", "OLD_VER", "0.50"},
        {"PDL", "PDL", "ZQLM"},
        {"Registrys", "KEY_PRINTER", "SOFTWARE\\Kavro\\%s\\Printer"},
        {"Registrys", "KEY_PRINTER2", "SOFTWARE\\Kavro\\%s\\Printer2"},
        {"Registrys", "KEY_BEFORE", "SOFTWARE\\Kavro\\%s\\Before"},
        {"Registrys", "KEY_BEFORE2", "SOFTWARE\\Kavro\\%s\\Before2"},
        {"Registrys", "KEY_BEFORE3", "SOFTWARE\\Kavro\\%s\\Before3"},
        {"Registrys", "KEY_PDRVCAP", "SOFTWARE\\Kavro\\%s\\DrvCap"},
        {"Registrys", "KEY_PDRVCAP2", "SOFTWARE\\Kavro\\%s\\DrvCap2"},
        {"Registrys Key", "", "Kavro QLM4820,QLM4820"},
        {"QBX Modules", "", "QLM4820"},
        {"MERV Modules", "", "QLM4820"},
        {"Profiles", "PDL_NAME", "Kavro QLM4820"},
        {"Profiles", "UninstallLevel", "2"},
        {"Profiles", "TRV_DEL", "ON"},
        {"Profiles", "QBXService", "DEFAULT_STOP"},
        {"Profiles", "MessageDebugUI", "0"},
        {"Profiles", "MessageDebugInterval", "5000"},
        {"Profiles", "CheckJobMonitor", "OFF"},
        {"Profiles", "DelRestoreFile", "OFF"},
        {"DeviceDesc", "", "Kavro QLM4820"},
        {"DriverDesc", "", "Kavro QLM4820"},
    };
    for (const auto& [name, value] : overrides) {
        auto dot = name.find('.');
        std::string section = name.substr(0, dot), key = name.substr(dot + 1);
        auto at = std::find_if(entries.begin(), entries.end(),
                               [&](const Entry& e) { return e.section == section && e.key == key; });
        if (at == entries.end()) {
            if (!value.empty()) entries.push_back({section, key, value});
        } else if (value.empty()) {
            entries.erase(at);
        } else {
            at->value = value;
        }
    }
    std::string text, section;
    for (const Entry& e : entries) {
        if (e.section != section) {
            // Sections are written once, with every entry of theirs.
            section = e.section;
            text += "[" + section + "]\r\n";
            for (const Entry& f : entries)
                if (f.section == section)
                    text += (f.key.empty() ? f.value : f.key + "=" + (f.value == kEmptyValue ? "" : f.value)) + "\r\n";
        }
    }
    return text;
}

inline void WriteFile(const winsim::testing::Machine& m, const std::string& path, const std::string& bytes) {
    auto file = m.HostPath(path);
    std::filesystem::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// A machine with the family installed (printers as given), the uninstaller's INI next to it
// (none with `ini` false), its spooler running. The family is installed by an administrator;
// options.admin is the user who then works on the machine.
inline std::unique_ptr<winsim::testing::Machine> FamilyMachine(
    winsim::testing::MachineOptions options, const std::map<std::string, std::string>& overrides = {},
    bool ini = true, const std::vector<winsim::testing::spool::FamilyPrinter>& printers = {}) {
    // The family is installed with full rights; the user the test asks for logs on after.
    bool admin = options.admin && options.elevated;
    bool user_admin = options.admin, elevated = options.elevated;
    options.admin = true;
    options.elevated = true;
    options.start = false;
    auto m = std::make_unique<winsim::testing::Machine>(options);
    // The installer lays the uninstaller's INI beside it; the test writes its own, or none.
    winsim::testing::spool::InstallFamily(*m, printers, "", {"--no-ini"});
    if (ini) WriteFile(*m, m->SystemDirectory() + "\\ZQR4WUN.INI", ProgramIni(overrides));
    if (!admin) {
        std::string error;
        auto config = winsim::MachineConfig::Load(m->Dir(), &error);
        if (!config) throw std::runtime_error(error);
        config->admin = user_admin;
        config->elevated = elevated;
        if (!config->Save(m->Dir(), &error)) throw std::runtime_error(error);
    }
    m->Start();
    // A user without rights is refused before the spooler matters.
    if (admin && !winsim::testing::spool::WaitForSpooler(*m, std::chrono::seconds(30)))
        throw std::runtime_error("the spooler did not start");
    return m;
}

inline std::string Bytes(const winsim::testing::Machine& m, const std::string& path) {
    std::ifstream in(m.HostPath(path), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline bool Exists(const winsim::testing::Machine& m, const std::string& path) {
    return std::filesystem::exists(m.HostPath(path));
}

// A Shift-JIS text file's lines (each ended by CR LF), as UTF-8.
inline std::vector<std::string> Lines(const std::string& bytes) {
    std::string all = winsim::Utf16ToUtf8(winsim::ToUtf16(bytes, 932));
    std::vector<std::string> out;
    for (size_t at = 0; at < all.size();) {
        size_t end = all.find("\r\n", at);
        if (end == std::string::npos) {
            out.push_back(all.substr(at));
            break;
        }
        out.push_back(all.substr(at, end - at));
        at = end + 2;
    }
    return out;
}

// The log's texts, the time stamp and its TAB taken off each line.
inline std::vector<std::string> LogTexts(const winsim::testing::Machine& m, const std::string& path) {
    std::vector<std::string> texts;
    for (const std::string& line : Lines(Bytes(m, path))) {
        auto tab = line.find('\t');
        texts.push_back(tab == std::string::npos ? line : line.substr(tab + 1));
    }
    return texts;
}

// An edition for the parameterised scenarios, printed by its name.
struct Edition {
    const char* edition;
};
inline void PrintTo(const Edition& e, std::ostream* os) {
    *os << e.edition;
}

// The message box's text and title once one is up; answers it with the button given.
struct Box {
    std::string text, title;
};
inline Box AnswerBox(const winsim::testing::Ui& ui, const std::string& button = "OK") {
    if (!winsim::testing::WaitFor([&] { return !ui.MessageBoxes().empty(); })) return {};
    Box b{"", ui.Describe(ui.MessageBoxes().front()).text};
    b.text = ui.Answer(button);
    return b;
}

// Texts of the program's string resources, as the program shows them.
inline constexpr const char* kTitleWarning = "警告";
inline constexpr const char* kTitleSevere = "重大";
inline constexpr const char* kNotAdmin =
    "アンインストールを実行する権限がありません。\nAdministrator権限でログオンしなおしてください。";
inline constexpr const char* kIniNotFound =
    "INIファイルが見つかりません。INIファイルを確認してからアンインストールを実行してください。";
inline constexpr const char* kTooManyModes = "パラメータ [/A]、[/P]、[/D]および[/C]は同時に指定できません。";
inline constexpr const char* kNoPrinter = "指定されたプリンタは見つかりません。この処理では何も削除されませんでした。";
inline constexpr const char* kCleanupOff =
    "パラメータ[/C]が指定されましたが、INIファイルの設定が有効になっていません。";
inline constexpr const char* kDone = "Uninstal.exe is Done.";
inline constexpr const char* kSilentStart = "Running UNINSTAL.EXE - Silent Mode- with the following parameters...";

}  // namespace uninst
