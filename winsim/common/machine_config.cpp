/*
 * Converts between machine.ini and MachineConfig, and answers questions about an edition from one
 * table plus the service pack. Load starts from the struct's defaults, overrides them with the
 * keys it finds, and stops at the first value it rejects, with the reason in error. It has to read
 * the edition before the service pack and the architecture, because both are checked against it.
 * Save writes the same keys in a form Load reads back.
 */
#include "winsim/common/machine_config.h"

#include <array>
#include <cstdlib>
#include <sstream>

#include "winsim/common/ini_text.h"

namespace winsim {
namespace {

struct EditionRow {
    Edition edition;
    std::string_view name;
    bool nt;
};

// The names are both what ParseEdition accepts and what Save writes, so changing one makes
// existing machine.ini files with the old name fail to load. An edition without a row here is
// named "?" and counts as not NT.
constexpr std::array<EditionRow, 8> kEditions{{
    {Edition::Win95, "95", false},
    {Edition::Win98, "98", false},
    {Edition::WinMe, "Me", false},
    {Edition::NT4, "NT4", true},
    {Edition::Win2000, "2000", true},
    {Edition::XP, "XP", true},
    {Edition::Win2003, "2003", true},
    {Edition::Vista, "Vista", true},
}};

bool EqualNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

// Any other text, such as "on" or "2", reads as false and is not reported as an error.
bool ParseBool(const std::string& v) { return v == "1" || EqualNoCase(v, "yes") || EqualNoCase(v, "true"); }

bool ValidLoopbackAddress(const std::string& a) {
    unsigned b[4];
    char tail;
    if (std::sscanf(a.c_str(), "%u.%u.%u.%u%c", &b[0], &b[1], &b[2], &b[3], &tail) != 4) return false;
    return b[0] == 127 && b[1] < 256 && b[2] < 256 && b[3] < 256;
}

}  // namespace

std::optional<Edition> ParseEdition(std::string_view text) {
    for (const auto& row : kEditions)
        if (EqualNoCase(row.name, text)) return row.edition;
    return std::nullopt;
}

std::string_view EditionName(Edition edition) {
    for (const auto& row : kEditions)
        if (row.edition == edition) return row.name;
    return "?";
}

bool IsNT(Edition edition) {
    for (const auto& row : kEditions)
        if (row.edition == edition) return row.nt;
    return false;
}

namespace {

// Load uses this as the upper limit for "sp", so an edition that falls to the default accepts no
// pack but 0.
int LastServicePack(Edition edition) {
    switch (edition) {
        case Edition::NT4: return 6;
        case Edition::Win2000: return 4;
        case Edition::XP: return 3;
        case Edition::Win2003: return 2;
        case Edition::Vista: return 2;
        default: return 0;
    }
}

}  // namespace

int ServicePackOf(const MachineConfig& machine) {
    // A negative value means no pack was named. XP then counts as service pack 3 and Windows 2000
    // as 4.
    if (machine.service_pack >= 0) return machine.service_pack;
    // Vista stands for its first release unless a service pack is named.
    return machine.edition == Edition::Vista ? 0 : LastServicePack(machine.edition);
}

// Goes through ServicePackOf, so XP with no pack named counts as pack 3 and passes, while XP with
// "sp=1" does not.
bool IsXpSp2OrLater(const MachineConfig& machine) {
    switch (machine.edition) {
        case Edition::XP: return ServicePackOf(machine) >= 2;
        case Edition::Win2003: return ServicePackOf(machine) >= 1;
        case Edition::Vista: return true;
        default: return false;
    }
}

bool HasAdministratorRights(const MachineConfig& machine) {
    // Elevation matters on Vista alone; on other editions the admin flag decides.
    return machine.admin && (machine.edition != Edition::Vista || machine.elevated);
}

std::string WindowsDirectory(Edition) { return "C:\\WINDOWS"; }

std::string SystemDirectory(Edition edition) {
    return IsNT(edition) ? "C:\\WINDOWS\\system32" : "C:\\WINDOWS\\SYSTEM";
}

std::optional<MachineConfig> MachineConfig::Load(const std::filesystem::path& dir, std::string* error) {
    // Callers may pass a null error when they need no reason; the empty result alone tells them of
    // the failure.
    auto fail = [&](std::string why) -> std::optional<MachineConfig> {
        if (error) *error = std::move(why);
        return std::nullopt;
    };
    auto ini = IniText::Read(MachinePaths{dir}.Ini());
    if (!ini) return fail("no machine at " + dir.string() + " (machine.ini missing)");
    MachineConfig c;
    c.name = ini->Get("machine", "name").value_or("");
    if (c.name.empty() || c.name.size() > kMaxNameLength)
        return fail("machine.ini: computer name must have 1 to 15 characters");
    if (auto e = ini->Get("machine", "edition")) {
        auto ed = ParseEdition(*e);
        if (!ed) return fail("machine.ini: unknown edition '" + *e + "'");
        c.edition = *ed;
    }
    if (auto v = ini->Get("machine", "codepage")) {
        // Text that is not a number converts to 0, which the check below refuses.
        c.codepage = static_cast<unsigned>(std::strtoul(v->c_str(), nullptr, 10));
        if (c.codepage != 932 && c.codepage != 1252)
            return fail("machine.ini: code page must be 932 or 1252");
    }
    // Base 0 takes the prefix into account, so both "0x0411", the form Save writes, and "1041"
    // give the same locale.
    if (auto v = ini->Get("machine", "locale")) c.locale = static_cast<unsigned>(std::strtoul(v->c_str(), nullptr, 0));
    if (auto v = ini->Get("machine", "user")) c.user = *v;
    if (auto v = ini->Get("machine", "admin")) c.admin = ParseBool(*v);
    if (auto v = ini->Get("machine", "elevated")) c.elevated = ParseBool(*v);
    if (auto v = ini->Get("machine", "workgroup")) c.workgroup = *v;
    if (auto v = ini->Get("machine", "network")) c.network = *v;
    // Text that is not a number converts to 0 and so fails the positive test that follows.
    if (auto v = ini->Get("machine", "timescale")) c.time_scale = std::strtod(v->c_str(), nullptr);
    if (c.time_scale <= 0) return fail("machine.ini: time scale must be positive");
    if (auto v = ini->Get("machine", "screen")) {
        int w = 0, h = 0;
        // Both numbers must convert and be positive. "800x" or "0x600" is passed over and the
        // default size stays.
        if (std::sscanf(v->c_str(), "%dx%d", &w, &h) == 2 && w > 0 && h > 0) {
            c.screen_width = w;
            c.screen_height = h;
        }
    }
    if (auto v = ini->Get("machine", "taskbar")) c.taskbar = ParseBool(*v);
    if (auto v = ini->Get("machine", "addresses")) {
        std::stringstream ss(*v);
        std::string a;
        while (std::getline(ss, a, ',')) {
            if (a.empty()) continue;
            if (!ValidLoopbackAddress(a)) return fail("machine.ini: address " + a + " is not in 127.0.0.0/8");
            c.addresses.push_back(a);
        }
    }
    if (auto v = ini->Get("machine", "rpc_protseqs")) {
        std::stringstream ss(*v);
        for (std::string p; std::getline(ss, p, ',');)
            if (!p.empty()) c.rpc_protseqs.push_back(p);
    }
    // An empty value is treated like a missing key, which leaves the pack unnamed.
    if (auto v = ini->Get("machine", "sp"); v && !v->empty()) {
        char* end = nullptr;
        long sp = std::strtol(v->c_str(), &end, 10);
        // A non-zero *end means text was left after the digits, so "2a" is refused. So is 5 for
        // Windows 2000, whose last pack is 4.
        if (*end || sp < 0 || sp > LastServicePack(c.edition))
            return fail("machine.ini: edition " + std::string(EditionName(c.edition)) + " has no service pack " + *v);
        c.service_pack = static_cast<int>(sp);
    }
    if (auto v = ini->Get("machine", "arch"); v && !v->empty()) {
        if (EqualNoCase(*v, "x64")) c.x64 = true;
        else if (!EqualNoCase(*v, "x86")) return fail("machine.ini: unknown arch '" + *v + "'");
        // Relies on the edition read above; x64 is accepted for these three editions.
        if (c.x64 && c.edition != Edition::XP && c.edition != Edition::Win2003 && c.edition != Edition::Vista)
            return fail("machine.ini: edition " + std::string(EditionName(c.edition)) + " has no 64-bit release");
    }
    return c;
}

bool MachineConfig::Save(const std::filesystem::path& dir, std::string* error) const {
    IniText ini;
    ini.Set("machine", "name", name);
    ini.Set("machine", "edition", std::string(EditionName(edition)));
    ini.Set("machine", "codepage", std::to_string(codepage));
    char loc[16];
    // Four hex digits with a prefix, so 1041 is written as "0x0411" and Load's base 0 conversion
    // restores it.
    std::snprintf(loc, sizeof loc, "0x%04x", locale);
    ini.Set("machine", "locale", loc);
    ini.Set("machine", "user", user);
    ini.Set("machine", "admin", admin ? "1" : "0");
    ini.Set("machine", "workgroup", workgroup);
    ini.Set("machine", "network", network);
    std::ostringstream ts;
    ts << time_scale;
    ini.Set("machine", "timescale", ts.str());
    ini.Set("machine", "screen", std::to_string(screen_width) + "x" + std::to_string(screen_height));
    ini.Set("machine", "taskbar", taskbar ? "1" : "0");
    std::string list;
    // The comma goes before each entry but the first. An empty list gives an empty value, from
    // which Load reads no addresses.
    for (const auto& a : addresses) list += (list.empty() ? "" : ",") + a;
    ini.Set("machine", "addresses", list);
    if (!rpc_protseqs.empty()) {
        std::string protseqs;
        for (const auto& p : rpc_protseqs) protseqs += (protseqs.empty() ? "" : ",") + p;
        ini.Set("machine", "rpc_protseqs", protseqs);
    }
    // An unnamed pack is left out, so after a reload it still follows ServicePackOf's choice for
    // the edition.
    if (service_pack >= 0) ini.Set("machine", "sp", std::to_string(service_pack));
    if (x64) ini.Set("machine", "arch", "x64");
    // Only a false value is written; without the key Load keeps the struct's default.
    if (!elevated) ini.Set("machine", "elevated", "0");
    if (!ini.Write(MachinePaths{dir}.Ini())) {
        if (error) *error = "cannot write " + MachinePaths{dir}.Ini().string();
        return false;
    }
    return true;
}

}  // namespace winsim
