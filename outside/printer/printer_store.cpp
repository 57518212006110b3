// The printer's state file: one "key=field|field|..." line per item, written whole to a
// temporary file and renamed over the old one, so a crash leaves the old or the new state.
#include <fstream>
#include <sstream>

#include "printer_state.h"

namespace zqr4w::printer {

namespace {

// Replaces the separators of the file format, so that a name cannot open a new field or line:
// "A|B" is stored as "A_B", and loading gives back the underscore. An '=' can stay, since
// LoadState cuts a line at its first one only.
std::string Clean(std::string s) {
    for (char& c : s)
        if (c == '|' || c == '\n' || c == '\r') c = '_';
    return s;
}

// Empty fields in the middle are kept, because the callers find fields by their position.
std::vector<std::string> Split(const std::string& s, char sep) {
    std::vector<std::string> out;
    std::string cur;
    std::istringstream in(s);
    while (std::getline(in, cur, sep)) out.push_back(cur);
    // getline reports no empty field after a final separator, so it is added here: "a||" gives "a"
    // and "" from the loop and the second "" from this line. An empty string gives no fields at
    // all.
    if (!s.empty() && s.back() == sep) out.push_back({});
    return out;
}

// A field that is not there reads as 0, so a shorter line still loads. Base 0 takes the base from
// the prefix: "0x10" is 16 and "010" is 8. Text that does not begin with a number gives 0.
uint64_t Num(const std::vector<std::string>& f, size_t i) {
    if (i >= f.size()) return 0;
    return std::strtoull(f[i].c_str(), nullptr, 0);
}
std::string Str(const std::vector<std::string>& f, size_t i) {
    return i < f.size() ? f[i] : std::string();
}

std::string Address(const std::array<uint8_t, 4>& a) {
    return std::to_string(a[0]) + "." + std::to_string(a[1]) + "." + std::to_string(a[2]) + "." +
           std::to_string(a[3]);
}
// Missing parts stay 0 and parts after the fourth are ignored: "10.1" becomes 10.1.0.0. The base
// is fixed at 10, so "010" is ten here and not eight as in Num.
std::array<uint8_t, 4> ParseAddr(const std::string& t) {
    auto f = Split(t, '.');
    std::array<uint8_t, 4> a{};
    for (size_t i = 0; i < 4 && i < f.size(); ++i)
        a[i] = static_cast<uint8_t>(std::strtoul(f[i].c_str(), nullptr, 10));
    return a;
}

// Writes bytes as decimal numbers: 1, 0 and 255 become "1,0,255". An empty list becomes empty
// text, which ParseBytes turns back into an empty list.
std::string Bytes(const std::vector<uint8_t>& v) {
    std::string out;
    for (uint8_t b : v) out += (out.empty() ? "" : ",") + std::to_string(b);
    return out;
}
std::vector<uint8_t> ParseBytes(const std::string& t) {
    std::vector<uint8_t> v;
    for (const auto& x : Split(t, ','))
        if (!x.empty()) v.push_back(static_cast<uint8_t>(std::strtoul(x.c_str(), nullptr, 10)));
    return v;
}

}  // namespace

// The field order is a contract with LoadState, which reads by index, so both functions must
// change together. A new field belongs at the end of its line, where an older file without it
// reads as 0 or empty.
std::string StateText(const PrinterState& s) {
    std::ostringstream o;
    o << "model=" << Clean(s.model) << "\nport=" << Clean(s.port)
      << "\nprinter=" << Clean(s.printerName) << "\nspeed=" << s.pagesPerMinute << "\n";
    for (const auto& j : s.jobs)
        o << "job=" << j.id << "|" << j.announced << "|" << j.received << "|" << j.printed << "|"
          << j.copies << "|" << j.paused << "|" << j.cancelling << "|" << j.documentEnded << "|"
          << j.source << "|" << Clean(j.computer) << "|" << Clean(j.user) << "|"
          << Clean(j.document) << "\n";
    // The outcome flags share one number, and aborted is tested first: a job with both flags set
    // is written as 2 and loads with aborted true and cancelled false.
    for (const auto& f : s.finished) {
        std::vector<uint8_t> dummy;
        // 0 printed to its end, 1 cancelled, 2 aborted
        o << "finished=" << f.id << "|" << f.printed << "|"
          << (f.aborted     ? 2
              : f.cancelled ? 1
                            : 0)
          << "|";
        // The page sizes vary in number, so they share the fourth field, with commas between them;
        // a job without pages leaves that field empty.
        for (size_t i = 0; i < f.pageSizes.size(); ++i) o << (i ? "," : "") << f.pageSizes[i];
        o << "\n";
    }
    // Each line carries its index, so the loader puts a slot in its place whatever the order of
    // the lines.
    for (size_t i = 0; i < s.slots.size(); ++i)
        o << "slot=" << i << "|" << s.slots[i].size << "|" << s.slots[i].feed << "|"
          << s.slots[i].present << "|" << Clean(s.slots[i].name) << "\n";
    o << "toner=" << s.toner[0] << "|" << s.toner[1] << "|" << s.toner[2] << "|" << s.toner[3]
      << "|" << s.tonerAbsent << "\n";
    // A supply that is not set gets no line, and after loading it is whatever Reset makes it.
    for (size_t c = 0; c < 4; ++c)
        if (s.supply[c]) o << "supply=" << c << "|" << s.supply[c]->first << "|" << s.supply[c]->second << "\n";
    for (const auto& p : s.parts)
        o << "part=" << p.id << "|" << p.used << "|" << p.life << "|" << p.replacedAtTotal << "|"
          << p.replacedTime << "|" << p.type << "|" << p.usedAtReplacement << "|" << p.hasSeconds
          << "|" << p.seconds << "|" << p.secondsAtReplacement << "\n";
    o << "errors=" << s.jams << "|" << s.covers << "|" << s.serviceCode << "|" << s.busy << "|"
      << s.sleeping << "\n";
    for (const auto& e : s.errorLog)
        o << "errorlog=" << e.code << "|" << e.value << "|" << e.time << "\n";
    o << "settings=" << s.userMode << "|" << s.sleepWord << "|" << s.calibrationTimer << "|"
      << s.cassetteByte << "|" << s.longSleepMinutes << "\n";
    o << "service=" << Bytes({s.serviceSettings.begin(), s.serviceSettings.end()}) << "\n";
    o << "position=";
    for (size_t i = 0; i < 6; ++i) o << (i ? "|" : "") << s.positionAdjustment[i];
    o << "\n";
    for (const auto& [key, value] : s.engine) o << "engine=" << key << "|" << Bytes(value) << "\n";
    // These keys have lines of their own, so a key recorded as missing stays distinct from an
    // engine key whose byte list is empty.
    for (uint64_t key : s.engineMissing) o << "engine-missing=" << key << "\n";
    if (s.imageDensity) {
        o << "image-density=";
        for (size_t i = 0; i < 8; ++i) o << (i ? "|" : "") << (*s.imageDensity)[i];
        o << "\n";
    }
    // The line is written even for an empty byte list: "calibration=" loads as a set but empty
    // value, while no line at all leaves what Reset gives. The resettable list below works the
    // same way.
    if (s.calibration) o << "calibration=" << Bytes(*s.calibration) << "\n";
    o << "config=" << s.cassettes << "|" << s.duplexUnit << "|" << s.networkStatus << "\n";
    if (s.resettable) {
        o << "resettable=";
        for (size_t i = 0; i < s.resettable->size(); ++i) o << (i ? "," : "") << (*s.resettable)[i];
        o << "\n";
    }
    const auto& n = s.network;
    o << "network=" << Address(n.ip) << "|" << Address(n.mask) << "|" << Address(n.gateway) << "|"
      << n.dhcp << "|" << n.rarp << "|" << n.bootp << "|" << Clean(n.rootPassword) << "\n";
    for (size_t i = 0; i < 2; ++i)
        o << "log=" << i << "|" << s.logs[i].state << "|" << Clean(s.logs[i].path) << "\n";
    for (const auto& [key, value] : s.counters) o << "counter=" << key << "|" << value << "\n";
    o << "host=" << s.statusSensing << "|" << s.visible << "|" << s.timeNotification << "|"
      << s.hostSuspended << "\n";
    return o.str();
}

bool WriteStateText(const std::string& text, const std::filesystem::path& file,
                    std::string* error) {
    std::error_code ec;
    // The result is not looked at here: when the directory cannot be made, the stream below fails
    // to open and its flush check returns the error.
    std::filesystem::create_directories(file.parent_path(), ec);
    std::filesystem::path tmp = file;
    // Appends to the whole name, so "state" becomes "state.tmp" in the same directory, which keeps
    // the rename within one directory. The name is fixed, so two writes of the same file must not
    // overlap.
    tmp += ".tmp";
    {
        std::ofstream out(tmp, std::ios::trunc);
        out << text;
        // Flushing here brings out a failed open or write, such as a full disk, before the rename,
        // so the existing file is not replaced by a partial one. The block then closes the stream
        // before the rename.
        if (!out.flush()) {
            if (error) *error = "cannot write " + tmp.string();
            return false;
        }
    }
    std::filesystem::rename(tmp, file, ec);
    if (ec) {
        if (error) *error = "cannot replace " + file.string() + ": " + ec.message();
        return false;
    }
    return true;
}

// Only StateText reads the state; the writing works on the finished text. A caller can therefore
// take the text first and do the slow file work apart from the state.
bool SaveState(const PrinterState& s, const std::filesystem::path& file, std::string* error) {
    return WriteStateText(StateText(s), file, error);
}

// Starts from the Reset values and lets each known line override its part. Only a file that cannot
// be opened gives nullopt; unknown keys and lines without '=' are skipped, and missing lines leave
// the defaults.
std::optional<PrinterState> LoadState(const std::filesystem::path& file, std::string* error) {
    std::ifstream in(file);
    if (!in) {
        if (error) *error = "cannot read " + file.string();
        return std::nullopt;
    }
    PrinterState s;
    s.Reset();
    // Part lines are appended, so default parts left in place would appear twice. The counters are
    // emptied so that a default counter without a line does not survive the load.
    s.parts.clear();
    s.counters.clear();
    std::string line;
    while (std::getline(in, line)) {
        // The first '=' ends the key, so "model=a=b" gives the model "a=b".
        size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string key = line.substr(0, eq);
        auto f = Split(line.substr(eq + 1), '|');
        if (key == "model")
            s.model = Str(f, 0);
        else if (key == "port")
            s.port = Str(f, 0);
        else if (key == "printer")
            s.printerName = Str(f, 0);
        else if (key == "speed")
            s.pagesPerMinute = std::strtod(Str(f, 0).c_str(), nullptr);
        else if (key == "job") {
            Job j;
            j.id = Num(f, 0), j.announced = Num(f, 1), j.received = Num(f, 2),
            j.printed = Num(f, 3);
            j.copies = Num(f, 4), j.paused = Num(f, 5), j.cancelling = Num(f, 6),
            j.documentEnded = Num(f, 7);
            j.source = Num(f, 8), j.computer = Str(f, 9), j.user = Str(f, 10),
            j.document = Str(f, 11);
            s.jobs.push_back(j);
        } else if (key == "finished") {
            // The initializers follow the member order: the outcome number becomes cancelled for 1
            // and aborted for 2, and 0 leaves both false. The last member is not in the file and
            // starts empty.
            FinishedJob fj{static_cast<uint32_t>(Num(f, 0)),
                           static_cast<uint32_t>(Num(f, 1)),
                           Num(f, 2) == 1,
                           {},
                           Num(f, 2) == 2,
                           {}};
            for (const auto& x : Split(Str(f, 3), ','))
                if (!x.empty()) fj.pageSizes.push_back(std::strtoul(x.c_str(), nullptr, 10));
            s.finished.push_back(fj);
        } else if (key == "slot") {
            size_t i = Num(f, 0);
            // An index beyond the slots is ignored, so a damaged line cannot write outside them.
            if (i < s.slots.size())
                s.slots[i] = {static_cast<uint32_t>(Num(f, 1)), static_cast<uint32_t>(Num(f, 2)),
                              Num(f, 3) != 0, Str(f, 4)};
        } else if (key == "toner") {
            // Levels are capped on load, so 150 becomes 100; a missing one reads as 0. The mask
            // then keeps the low four bits of the fifth field: 0x13 becomes 3.
            for (size_t i = 0; i < 4; ++i) s.toner[i] = std::min<uint32_t>(100, Num(f, i));
            s.tonerAbsent = Num(f, 4) & 0xF;
        } else if (key == "supply") {
            size_t c = Num(f, 0);
            if (c < 4) s.supply[c] = {static_cast<uint32_t>(Num(f, 1)), static_cast<uint32_t>(Num(f, 2))};
        } else if (key == "part") {
            // A line of before the part records had entries: the factory's type and seconds.
            Part p = DefaultPart(static_cast<uint32_t>(Num(f, 0)));
            p.used = Num(f, 1), p.life = Num(f, 2), p.replacedAtTotal = Num(f, 3);
            // strtoull wraps a minus sign around, and the cast undoes it: "-1" is read as the
            // largest 64-bit value and becomes -1 again.
            p.replacedTime = static_cast<int64_t>(Num(f, 4));
            // Index 9 must exist before the later fields are taken. With fewer than ten fields,
            // all five keep the values from DefaultPart instead of becoming 0.
            if (f.size() > 9) {
                p.type = Num(f, 5), p.usedAtReplacement = Num(f, 6), p.hasSeconds = Num(f, 7) != 0;
                p.seconds = Num(f, 8), p.secondsAtReplacement = Num(f, 9);
            }
            s.parts.push_back(p);
        } else if (key == "errors") {
            s.jams = Num(f, 0), s.covers = Num(f, 1), s.serviceCode = Num(f, 2), s.busy = Num(f, 3);
            s.sleeping = Num(f, 4);
        } else if (key == "errorlog") {
            s.errorLog.push_back({static_cast<uint32_t>(Num(f, 0)),
                                  static_cast<uint32_t>(Num(f, 1)),
                                  static_cast<int64_t>(Num(f, 2))});
        } else if (key == "settings") {
            s.userMode = Num(f, 0), s.sleepWord = Num(f, 1), s.calibrationTimer = Num(f, 2);
            s.cassetteByte = Num(f, 3), s.longSleepMinutes = Num(f, 4);
        } else if (key == "service") {
            auto b = ParseBytes(Str(f, 0));
            // Both lengths bound the copy: a short list leaves the remaining settings at their
            // Reset values, and surplus bytes are dropped.
            for (size_t i = 0; i < b.size() && i < s.serviceSettings.size(); ++i)
                s.serviceSettings[i] = b[i];
        } else if (key == "position") {
            for (size_t i = 0; i < 6; ++i)
                s.positionAdjustment[i] =
                    static_cast<int16_t>(std::strtol(Str(f, i).c_str(), nullptr, 10));
        } else if (key == "engine") {
            // A repeated key overwrites the earlier bytes, so the last line counts.
            s.engine[Num(f, 0)] = ParseBytes(Str(f, 1));
        } else if (key == "engine-missing") {
            s.engineMissing.insert(Num(f, 0));
        } else if (key == "image-density") {
            std::array<uint32_t, 8> v{};
            for (size_t i = 0; i < 8; ++i) v[i] = static_cast<uint32_t>(Num(f, i));
            s.imageDensity = v;
        } else if (key == "calibration") {
            s.calibration = ParseBytes(Str(f, 0));
        } else if (key == "config") {
            s.cassettes = std::min<uint32_t>(4, Num(f, 0));
            s.duplexUnit = Num(f, 1) != 0, s.networkStatus = Num(f, 2) != 0;
        } else if (key == "resettable") {
            std::vector<uint32_t> ids;
            for (const auto& x : Split(Str(f, 0), ','))
                if (!x.empty()) ids.push_back(static_cast<uint32_t>(std::strtoul(x.c_str(), nullptr, 10)));
            s.resettable = ids;
        } else if (key == "network") {
            s.network = {ParseAddr(Str(f, 0)),
                         ParseAddr(Str(f, 1)),
                         ParseAddr(Str(f, 2)),
                         Num(f, 3) != 0,
                         Num(f, 4) != 0,
                         Num(f, 5) != 0,
                         Str(f, 6)};
        } else if (key == "log") {
            size_t i = Num(f, 0);
            if (i < 2) s.logs[i] = {static_cast<uint32_t>(Num(f, 1)), Str(f, 2)};
        } else if (key == "counter") {
            s.counters[Num(f, 0)] = Num(f, 1);
        } else if (key == "host") {
            s.statusSensing = Num(f, 0), s.visible = Num(f, 1), s.timeNotification = Num(f, 2);
            s.hostSuspended = Num(f, 3);
        }
    }
    // A file without part lines gets the default set, taken from a fresh state because the list in
    // s was emptied above. A state saved with no parts therefore loads with the default ones.
    if (s.parts.empty()) {
        PrinterState d;
        d.Reset();
        s.parts = d.parts;
    }
    return s;
}

}  // namespace zqr4w::printer
