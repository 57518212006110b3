/*
 * Turns a shell line, already split into words, into changes of a PrinterState. SettingsCommand
 * picks a handler by the first word, and the handler reads its arguments through the small parsers
 * at the top, which return nullopt for anything malformed or out of range. The handlers keep one
 * rule: the words are checked before the state is touched, so a refused line leaves it as it was.
 * The answer tells a finished command, a refused one and one that belongs to somebody else apart.
 * Nothing here locks, saves or publishes, so that is left to the caller.
 */
#include "printer_shell.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "device_requests.h"

namespace zqr4w::printer {

namespace {

using Words = std::vector<std::string>;

// A whole word as a number in [low, high]: decimal, or hexadecimal with 0x.
std::optional<long long> Number(const std::string& text, long long low, long long high) {
    // Without this test an empty word would pass as 0, since strtoll then stops at the closing
    // zero at once.
    if (text.empty()) return std::nullopt;
    // strtoll sets errno on overflow but never clears it, so an older error would make a good
    // number fail.
    errno = 0;
    char* end = nullptr;
    // Base 0 also takes a leading 0 as octal: "010" is 8, and "08" is refused because reading
    // stops at the 8.
    long long v = std::strtoll(text.c_str(), &end, 0);
    // *end must be the closing zero, so trailing characters as in "12x" refuse the whole word.
    if (errno || *end || v < low || v > high) return std::nullopt;
    return v;
}

std::optional<uint32_t> Word32(const std::string& text) {
    auto v = Number(text, 0, 0xFFFFFFFFll);
    if (!v) return std::nullopt;
    return static_cast<uint32_t>(*v);
}

// Words from `from` on as bytes, each 0 to 255 (at most `most` of them).
std::optional<std::vector<uint8_t>> ByteList(const Words& w, size_t from, size_t most) {
    // The min keeps the unsigned subtraction from wrapping when `from` lies past the last word;
    // the count is then 0 and the result an empty list, not a failure.
    if (w.size() - std::min(from, w.size()) > most) return std::nullopt;
    std::vector<uint8_t> bytes;
    for (size_t i = from; i < w.size(); ++i) {
        auto v = Number(w[i], 0, 255);
        if (!v) return std::nullopt;
        bytes.push_back(static_cast<uint8_t>(*v));
    }
    return bytes;
}

// Part ids given as words, or as one word with commas ("714517,714156").
std::optional<std::vector<uint32_t>> IdList(const Words& w, size_t from) {
    std::vector<uint32_t> ids;
    for (size_t i = from; i < w.size(); ++i) {
        std::string word = w[i];
        size_t at = 0;
        // Empty pieces are skipped, so "5,,6" and "5,6," both give 5 and 6. After a trailing comma
        // `at` equals the size, which find and substr still accept, and the loop ends there for
        // want of another comma.
        while (at <= word.size()) {
            size_t comma = word.find(',', at);
            std::string one = word.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
            if (!one.empty()) {
                auto id = Word32(one);
                if (!id) return std::nullopt;
                ids.push_back(*id);
            }
            if (comma == std::string::npos) break;
            at = comma + 1;
        }
    }
    // The limit holds for the ids of all words together, not for each word.
    if (ids.size() > kResettablePartsCapacity / 4) return std::nullopt;
    return ids;
}

std::optional<bool> OnOff(const std::string& text) {
    if (text == "on") return true;
    if (text == "off") return false;
    return std::nullopt;
}

// set user-mode X | sleep X | calibration-timer X | cassette X | long-sleep X
//   | position A B C D E F | engine C/G/I VALUE | network IP MASK GW [dhcp] [rarp] [bootp]
//   | log internal|message STATE [PATH]
ShellAnswer Set(PrinterState& s, const Words& w) {
    if (w.size() < 3) return ShellAnswer::Refused;
    const std::string& what = w[1];
    // Settings that are one plain number share this table: the name, where the value goes and the
    // largest value taken. A name that isn't in it falls through to the settings with a form of
    // their own.
    struct Word {
        const char* name;
        uint32_t* target;
        uint32_t most;
    } const words[] = {{"user-mode", &s.userMode, 0xFFFFFFFFu},
                       {"sleep", &s.sleepWord, 0xFFFFFFFFu},
                       {"calibration-timer", &s.calibrationTimer, 0xFFFF},
                       {"cassette", &s.cassetteByte, 0xFFFF},
                       {"long-sleep", &s.longSleepMinutes, 0xFFFF}};
    for (const auto& word : words) {
        if (what != word.name) continue;
        auto v = Word32(w[2]);
        if (w.size() != 3 || !v || *v > word.most) return ShellAnswer::Refused;
        *word.target = *v;
        return ShellAnswer::Done;
    }
    if (what == "position") {
        if (w.size() != 8) return ShellAnswer::Refused;
        // Filled aside first, so that a bad sixth number doesn't leave five new values in the
        // state.
        std::array<int16_t, 6> v;
        for (size_t i = 0; i < 6; ++i) {
            auto x = Number(w[2 + i], -32768, 32767);
            if (!x) return ShellAnswer::Refused;
            v[i] = static_cast<int16_t>(*x);
        }
        s.positionAdjustment = v;
        return ShellAnswer::Done;
    }
    if (what == "engine") {
        // One 16-bit value, signed or not, little-endian as every table item.
        uint64_t key;
        // The range covers both readings of 16 bits: -1 and 65535 both end up as the bytes FF FF,
        // and 258 (0x0102) as 02 01.
        auto v = w.size() == 4 ? Number(w[3], -32768, 65535) : std::nullopt;
        if (!v || !ParseEngineItem(w[2], &key)) return ShellAnswer::Refused;
        uint16_t u = static_cast<uint16_t>(*v);
        s.engine[key] = {static_cast<uint8_t>(u & 0xFF), static_cast<uint8_t>(u >> 8)};
        // An item with a value must not stay marked as missing; Engine keeps the same pairing.
        s.engineMissing.erase(key);
        return ShellAnswer::Done;
    }
    if (what == "network") {
        // ParseAddress writes straight into its target, so the work is done on a copy that
        // replaces the settings only once every word has been accepted.
        NetworkSettings n = s.network;
        if (w.size() < 5 || !ParseAddress(w[2], &n.ip) || !ParseAddress(w[3], &n.mask) ||
            !ParseAddress(w[4], &n.gateway))
            return ShellAnswer::Refused;
        // The three flags are set anew by each command: one that is not named is switched off,
        // even if it was on before.
        n.dhcp = n.rarp = n.bootp = false;
        for (size_t i = 5; i < w.size(); ++i) {
            bool* flag = w[i] == "dhcp" ? &n.dhcp : w[i] == "rarp" ? &n.rarp : w[i] == "bootp" ? &n.bootp : nullptr;
            if (!flag) return ShellAnswer::Refused;
            *flag = true;
        }
        s.network = n;
        return ShellAnswer::Done;
    }
    if (what == "log") {
        // The path is the rest of the words, one blank between them.
        size_t row = w[2] == "message" ? 0 : w[2] == "internal" ? 1 : 2;
        auto state = w.size() >= 4 ? Word32(w[3]) : std::nullopt;
        if (row > 1 || !state) return ShellAnswer::Refused;
        std::string path;
        for (size_t i = 4; i < w.size(); ++i) path += (i > 4 ? " " : "") + w[i];
        // A path that would fill szPath completely is refused too, which leaves room for a closing
        // zero. With no path words the stored path becomes empty.
        if (path.size() >= sizeof(LogSaveState::szPath)) return ShellAnswer::Refused;
        s.logs[row] = {*state, path};
        return ShellAnswer::Done;
    }
    return ShellAnswer::Refused;
}

// config cassettes N | duplex on|off | network-status on|off | resettable ID,...|all
// (also spelt `option ...` for the first three).
ShellAnswer Config(PrinterState& s, const Words& w) {
    if (w.size() < 3) return ShellAnswer::Refused;
    if (w[1] == "cassettes") {
        auto n = w.size() == 3 ? Number(w[2], 0, 4) : std::nullopt;
        if (!n) return ShellAnswer::Refused;
        s.cassettes = static_cast<uint32_t>(*n);
        return ShellAnswer::Done;
    }
    if (w[1] == "duplex" || w[1] == "network-status") {
        auto on = w.size() == 3 ? OnOff(w[2]) : std::nullopt;
        if (!on) return ShellAnswer::Refused;
        (w[1] == "duplex" ? s.duplexUnit : s.networkStatus) = *on;
        return ShellAnswer::Done;
    }
    // The word `option` is not accepted for this setting, only `config`; the bare `resettable`
    // command arrives here with `config` put in front.
    if (w[1] == "resettable" && w[0] == "config") {
        if (w.size() == 3 && w[2] == "all") {
            // "all" means that there is no list at all, which differs from the empty list that
            // "none" stores below.
            s.resettable.reset();
            return ShellAnswer::Done;
        }
        auto ids = w.size() == 3 && w[2] == "none" ? std::vector<uint32_t>{} : IdList(w, 2);
        if (!ids) return ShellAnswer::Refused;
        s.resettable = *ids;
        return ShellAnswer::Done;
    }
    return ShellAnswer::Refused;
}

// engine C/G/I BYTES... | engine delete C/G/I
ShellAnswer Engine(PrinterState& s, const Words& w) {
    uint64_t key;
    // Deleting does two things: the value goes and the key is noted in engineMissing, so a deleted
    // item can be told from one that was never set.
    if (w.size() == 3 && w[1] == "delete" && ParseEngineItem(w[2], &key)) {
        s.engine.erase(key);
        s.engineMissing.insert(key);
        return ShellAnswer::Done;
    }
    if (w.size() < 2 || !ParseEngineItem(w[1], &key)) return ShellAnswer::Refused;
    // No bytes after the item is allowed and stores an empty value, which is not the same as
    // deleting it.
    auto bytes = ByteList(w, 2, kEngineValueMaxLength);
    if (!bytes) return ShellAnswer::Refused;
    s.engine[key] = *bytes;
    s.engineMissing.erase(key);
    return ShellAnswer::Done;
}

// fail CODE [C/G/I] [ERROR] [once] | fail CODE off | fail off (and `fail-request`, with
// `fail-request clear`); fail-item C/G/I [ERROR] [once], for codes 33 and 34 at once. The
// error defaults to the device's busy error.
ShellAnswer Fail(PrinterState& s, const Words& w) {
    if (w.size() < 2) return ShellAnswer::Refused;
    // Clears the failures of all three kinds, including those that part-fail has set, whichever of
    // the fail commands was used.
    if (w.size() == 2 && (w[1] == "off" || w[1] == "clear")) {
        s.failingRequests.clear();
        s.failingItems.clear();
        s.failingParts.clear();
        return ShellAnswer::Done;
    }
    // At least one of the two is set after the first argument: fail-item starts with an item and
    // no code, the others with a code and perhaps an item later.
    std::optional<uint32_t> code;
    std::optional<uint64_t> item;
    PrinterState::Failure failure{kDefaultFailure, false};
    bool off = false;
    size_t from = 1;
    if (w[0] == "fail-item") {
        uint64_t key;
        if (!ParseEngineItem(w[1], &key)) return ShellAnswer::Refused;
        item = key;
        from = 2;
    } else {
        code = Word32(w[1]);
        if (!code) return ShellAnswer::Refused;
        from = 2;
    }
    bool haveError = false;
    for (size_t i = from; i < w.size(); ++i) {
        uint64_t key;
        if (w[i] == "once") {
            failure.once = true;
        } else if (w[i] == "off") {
            // The words may come in any order. An item is tried before a number and is taken only
            // once; a second item or a second error number ends in the refusal below.
            off = true;
        } else if (code && !item && ParseEngineItem(w[i], &key)) {
            // Only the two engine parameter requests can be narrowed to one item.
            if (*code != DEVREQ_READ_ENGINE_PARAMETER && *code != DEVREQ_WRITE_ENGINE_PARAMETER)
                return ShellAnswer::Refused;
            item = key;
        } else if (auto e = Word32(w[i]); e && !haveError) {
            failure.error = *e;
            haveError = true;
        } else {
            return ShellAnswer::Refused;
        }
    }
    // Without a code the failure is entered under both engine requests, so "fail-item C/G/I 5
    // once" makes two entries, each with error 5 and its own `once`.
    std::vector<uint32_t> codes;
    if (code) codes.push_back(*code);
    else codes = {DEVREQ_READ_ENGINE_PARAMETER, DEVREQ_WRITE_ENGINE_PARAMETER};
    for (uint32_t c : codes) {
        // Failures of a whole code and of single items are kept apart: "fail CODE off" removes
        // only the first kind and leaves the items under that code failing. With `off`, an error
        // or `once` on the same line has no effect.
        if (item && off) s.failingItems.erase({c, *item});
        else if (item) s.failingItems[{c, *item}] = failure;
        else if (off) s.failingRequests.erase(c);
        else s.failingRequests[c] = failure;
    }
    return ShellAnswer::Done;
}

// The result points into s.parts, so don't keep it across a change of that list. Null means that
// the id is unknown.
Part* FindPart(PrinterState& s, uint32_t id) {
    for (auto& p : s.parts)
        if (p.id == id) return &p;
    return nullptr;
}

// part ID TYPE CURRENT REPLACED [SECONDS [SECONDS_REPLACED]]: the part's code-19 record, a
// page entry of that type and, with SECONDS, a seconds entry. An unknown id adds the part.
ShellAnswer SetPart(PrinterState& s, const Words& w) {
    if (w.size() < 5 || w.size() > 7) return ShellAnswer::Refused;
    std::vector<uint32_t> v;
    // All numbers are read before the part is looked up, so a bad word can't leave a half-made new
    // part behind.
    for (size_t i = 1; i < w.size(); ++i) {
        auto x = Word32(w[i]);
        if (!x) return ShellAnswer::Refused;
        v.push_back(*x);
    }
    Part* part = FindPart(s, v[0]);
    if (!part) {
        // DefaultPart supplies the fields that this command doesn't set; a part already in the
        // list keeps its own.
        s.parts.push_back(DefaultPart(v[0]));
        part = &s.parts.back();
    }
    part->type = v[1];
    part->used = v[2];
    part->usedAtReplacement = v[3];
    // v holds the id and the three required numbers first, so a fifth value is SECONDS and a sixth
    // SECONDS_REPLACED. A line without them also wipes seconds set earlier.
    part->hasSeconds = v.size() > 4;
    part->seconds = v.size() > 4 ? v[4] : 0;
    part->secondsAtReplacement = v.size() > 5 ? v[5] : 0;
    return ShellAnswer::Done;
}

// part-fail ID [ERROR] [once] | part-fail ID off
ShellAnswer PartFail(PrinterState& s, const Words& w) {
    auto id = w.size() >= 2 ? Word32(w[1]) : std::nullopt;
    if (!id) return ShellAnswer::Refused;
    PrinterState::Failure failure{DEVREQ_ERROR_NO_SUCH_ITEM, false};
    for (size_t i = 2; i < w.size(); ++i) {
        if (w[i] == "off") {
            s.failingParts.erase(*id);
            return ShellAnswer::Done;
        }
        if (w[i] == "once") {
            failure.once = true;
        } else if (auto e = Word32(w[i])) {
            failure.error = *e;
        } else {
            return ShellAnswer::Refused;
        }
    }
    s.failingParts[*id] = failure;
    return ShellAnswer::Done;
}

// toner COLOUR LEVEL | toner COLOUR none (the cartridge taken out)
ShellAnswer Toner(PrinterState& s, const Words& w) {
    Colour colour;
    if (w.size() != 3 || !ParseColour(w[1], &colour)) return ShellAnswer::Refused;
    if (w[2] == "none") {
        // One bit per colour, so colour number 2 is bit value 4. The level and supply record stay
        // stored while the cartridge is out.
        s.tonerAbsent |= 1u << colour;
        return ShellAnswer::Done;
    }
    auto level = Number(w[2], 0, 100);
    if (!level) return ShellAnswer::Refused;
    s.toner[colour] = static_cast<uint32_t>(*level);
    // Giving a level also puts the cartridge back in and drops its supply record, so numbers from
    // an earlier `supply` don't stand beside the new level.
    s.tonerAbsent &= ~(1u << colour);
    s.supply[colour].reset();
    return ShellAnswer::Done;
}

// supply COLOUR USED REF: the cartridge's code-19 record (−251 to −254).
ShellAnswer Supply(PrinterState& s, const Words& w) {
    Colour colour;
    // The size is tested before the words are read, and a wrong count leaves both values empty, so
    // the check below refuses it before it looks at w[1].
    auto used = w.size() == 4 ? Word32(w[2]) : std::nullopt;
    auto reference = w.size() == 4 ? Word32(w[3]) : std::nullopt;
    if (!used || !reference || !ParseColour(w[1], &colour)) return ShellAnswer::Refused;
    s.supply[colour] = std::make_pair(*used, *reference);
    return ShellAnswer::Done;
}

// image-density X Y SCALE DIVISOR K C M Y | image-density auto
ShellAnswer ImageDensity(PrinterState& s, const Words& w) {
    if (w.size() == 2 && w[1] == "auto") {
        // An empty optional stands for "auto"; the eight values are stored only when all of them
        // have been read.
        s.imageDensity.reset();
        return ShellAnswer::Done;
    }
    if (w.size() != 9) return ShellAnswer::Refused;
    std::array<uint32_t, 8> v;
    for (size_t i = 0; i < 8; ++i) {
        auto x = Word32(w[1 + i]);
        if (!x) return ShellAnswer::Refused;
        v[i] = *x;
    }
    s.imageDensity = v;
    return ShellAnswer::Done;
}

// calibration BYTES... (at most 60) | calibration auto
ShellAnswer Calibration(PrinterState& s, const Words& w) {
    if (w.size() == 2 && w[1] == "auto") {
        s.calibration.reset();
        return ShellAnswer::Done;
    }
    auto bytes = ByteList(w, 1, 60);
    // ByteList accepts an empty list, but `calibration` alone is refused here, unlike an engine
    // item without bytes.
    if (!bytes || bytes->empty()) return ShellAnswer::Refused;
    s.calibration = *bytes;
    return ShellAnswer::Done;
}

}  // namespace

// NotMine means that the first word is unknown here, so the caller may try it elsewhere; Refused
// means that the command is known but its arguments are wrong. `out` is used only by `requests`,
// which appends to it.
ShellAnswer SettingsCommand(PrinterState& s, const Words& w, std::string* out) {
    if (w.empty()) return ShellAnswer::NotMine;
    const std::string& cmd = w[0];
    if (cmd == "set") return Set(s, w);
    if (cmd == "config") return Config(s, w);
    // Only these three options are taken; any other `option` line runs through to NotMine.
    if (cmd == "option" && w.size() >= 2 &&
        (w[1] == "cassettes" || w[1] == "duplex" || w[1] == "network-status"))
        return Config(s, w);
    if (cmd == "engine") return Engine(s, w);
    if (cmd == "fail" || cmd == "fail-request" || cmd == "fail-item") return Fail(s, w);
    if (cmd == "part") return SetPart(s, w);
    if (cmd == "part-fail") return PartFail(s, w);
    if (cmd == "toner") return Toner(s, w);
    if (cmd == "supply") return Supply(s, w);
    if (cmd == "resettable") {
        // Config expects the setting's name as its second word, so "resettable 5,6" is passed on
        // as "config resettable 5,6".
        Words config = {"config"};
        config.insert(config.end(), w.begin(), w.end());
        return Config(s, config);
    }
    if (cmd == "image-density") return ImageDensity(s, w);
    if (cmd == "calibration") return Calibration(s, w);
    if (cmd == "requests" && w.size() == 1) {
        *out += DescribeRequests(s);
        return ShellAnswer::Done;
    }
    if (cmd == "requests" && w.size() == 2 && w[1] == "clear") {
        s.requests.clear();
        return ShellAnswer::Done;
    }
    // The name is known, so a wrong form of `requests` must not come out as NotMine.
    if (cmd == "requests") return ShellAnswer::Refused;
    return ShellAnswer::NotMine;
}

}  // namespace zqr4w::printer
