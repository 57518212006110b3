/*
 * Holds the printer's simulated state and all that changes or reads it. Jobs come in through
 * StartDocument or AnnounceJob and ReceivePage, one sheet at a time leaves through PrintSheet once
 * CanPrint agrees, and RetireJobs takes out what is complete or cancelled. DeviceRequest answers
 * numbered requests: an arranged failure goes first, otherwise Answer reads or changes the state,
 * and the outcome is recorded either way. BuildStatus and the Describe functions turn the same
 * state into a status record or text. Nothing here takes a lock, so the caller must keep others
 * away from the PrinterState during each call.
 */
#include "printer_state.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>

#include "device_requests.h"
#include "display_code.h"
#include "job_request_codes.h"
#include "printer_status_record.h"
#include "status_record_builder.h"

namespace zqr4w::printer {

namespace {

constexpr uint32_t kTonerLowPercent = 10;
// Lives are in sheets, as PrintSheet adds one to a part's use for each sheet. The roller life has
// a second role: DefaultPart takes a part with that life to be one that counts no seconds.
constexpr uint32_t kDrumLife = 30000, kFuserLife = 100000, kItbLife = 120000, kRollerLife = 50000;
// The counters by index: 0 mono pages, 1 all pages, 2 colour pages, 3 duplex sheets.
constexpr uint32_t kCounterTotal = 1, kCounterColour = 2;
constexpr uint32_t kCounterSourceBase = 10;  // 10 manual tray, 11 to 14 cassettes
constexpr uint32_t kCalibrationLength = 60;
constexpr uint32_t kSecondsPerSheet = 3;  // running time of the drums and belts per sheet

// Packs the three numbers so that one integer serves as map key: class 2, group 3, item 4 give
// 0x200030004. Group and item must fit in 16 bits, or they would run into the number above them.
uint64_t EngineKey(uint32_t cls, uint32_t group, uint32_t item) {
    return (uint64_t{cls} << 32) | (uint64_t{group} << 16) | item;
}

// Copies the value's bytes as they lie in memory, padding and byte order included, so T must be a
// plain record. The callers start records from zero, so fields they leave alone go out as 0.
template <typename T>
void Append(std::vector<uint8_t>& out, const T& value) {
    const auto* p = reinterpret_cast<const uint8_t*>(&value);
    out.insert(out.end(), p, p + sizeof value);
}

// Takes a record from the front of the input and ignores what follows it. The copy is needed
// because the input's bytes need not be aligned for T. On short input *value stays as it was.
template <typename T>
bool ReadInput(std::span<const uint8_t> in, T* value) {
    if (in.size() < sizeof(T)) return false;
    std::memcpy(value, in.data(), sizeof(T));
    return true;
}

DeviceAnswer Fail(uint32_t error) {
    return {false, error, {}};
}
DeviceAnswer Done(std::vector<uint8_t> out = {}) {
    return {true, 0, std::move(out)};
}

// Ends the text with a zero byte and fills up to `room` with more of them. A text longer than
// `room` is not cut, so the answer can come out larger, and Answer's capacity check then decides.
std::vector<uint8_t> Text(const std::string& text, size_t room) {
    std::vector<uint8_t> out(text.begin(), text.end());
    out.push_back(0);
    if (out.size() < room) out.resize(room, 0);
    return out;
}

// A time of 0 stands for no date and gives all zeros instead of a day in 1970. Other times are
// given in local time; struct tm counts years from 1900 and months from 0, hence the two
// corrections.
void FillTime(int64_t t, WORD* year, BYTE* month, BYTE* day, BYTE* hour, BYTE* minute) {
    if (t == 0) {
        *year = 0, *month = 0, *day = 0, *hour = 0, *minute = 0;
        return;
    }
    time_t tt = static_cast<time_t>(t);
    struct tm tmv {};
    localtime_r(&tt, &tmv);
    *year = static_cast<WORD>(tmv.tm_year + 1900);
    *month = static_cast<BYTE>(tmv.tm_mon + 1);
    *day = static_cast<BYTE>(tmv.tm_mday);
    *hour = static_cast<BYTE>(tmv.tm_hour);
    *minute = static_cast<BYTE>(tmv.tm_min);
}

// `colour` indexes the table unchecked and must be 0 to 3. This table, TonerSupplyId's and
// kDrumIds share the order black, cyan, magenta, yellow; s.toner and s.supply are indexed the same
// way, so a reordering has to be made in all of them.
uint32_t TonerBit(int colour) {
    static const uint32_t bits[] = {SUPPLY_TONER_BLACK, SUPPLY_TONER_CYAN, SUPPLY_TONER_MAGENTA,
                                    SUPPLY_TONER_YELLOW};
    return bits[colour];
}
uint32_t TonerSupplyId(int colour) {
    static const uint32_t ids[] = {SUPPLY_ID_BLACK, SUPPLY_ID_CYAN, SUPPLY_ID_MAGENTA,
                                   SUPPLY_ID_YELLOW};
    return ids[colour];
}
const uint32_t kDrumIds[] = {PART_DRUM_BLACK, PART_DRUM_CYAN, PART_DRUM_MAGENTA, PART_DRUM_YELLOW};

// The pointer leads into s.parts, so use it before that list changes. An unknown id gives null,
// which ReadPartRecord and ResetPart answer with DEVREQ_ERROR_NO_SUCH_ITEM.
Part* FindPart(PrinterState& s, uint32_t id) {
    for (auto& p : s.parts)
        if (p.id == id) return &p;
    return nullptr;
}

bool TonerAbsent(const PrinterState& s, int colour) {
    return (s.tonerAbsent >> colour) & 1;
}

// Near the end excludes the end itself, so a supply is in this mask or in EndMask's, not in both.
// Toner counts from 1 to 10 percent; an absent cartridge is left to EndMask.
uint32_t NearEndMask(const PrinterState& s) {
    uint32_t mask = 0;
    for (int c = 0; c < 4; ++c)
        if (!TonerAbsent(s, c) && s.toner[c] > 0 && s.toner[c] <= kTonerLowPercent)
            mask |= TonerBit(c);
    for (const auto& p : s.parts) {
        // The last twentieth of the life counts as near the end: for a drum of 30000 sheets that
        // is 28500 to 29999. A life of 0 means the part has no limit, and it is passed over.
        bool nearEnd = p.life && p.used >= p.life - p.life / 20 && p.used < p.life;
        if (!nearEnd) continue;
        // Shifting works because the four drum bits follow one another in the order of kDrumIds;
        // the same holds in EndMask.
        for (int c = 0; c < 4; ++c)
            if (p.id == kDrumIds[c]) mask |= SUPPLY_DRUM_BLACK << c;
        if (p.id == PART_FUSER) mask |= SUPPLY_FUSER;
    }
    return mask;
}
// A cartridge that is not installed stops the printer as an empty one does.
uint32_t EndMask(const PrinterState& s) {
    uint32_t mask = 0;
    for (int c = 0; c < 4; ++c)
        if (s.toner[c] == 0 || TonerAbsent(s, c)) mask |= TonerBit(c);
    for (const auto& p : s.parts)
        for (int c = 0; c < 4; ++c)
            if (p.id == kDrumIds[c] && p.life && p.used >= p.life) mask |= SUPPLY_DRUM_BLACK << c;
    return mask;
}

// Code 1004's masks, by their offsets: 0x00 near its end, 0x08 empty or to be replaced,
// 0x10 not installed, and 0x04 spent with its replacement warning switched off in the
// user-mode word (the printer knows, and has been told not to ask for a new one). The masks
// at 0x0C and from 0x14 stay 0.
void ConsumablesMasks(const PrinterState& s, DWORD* mask) {
    // tonerAbsent is read here as a supply mask and in TonerAbsent as one bit per colour from bit
    // 0, so both uses need the toner supply bits to be bits 0 to 3 in colour order. Taking the
    // absent ones out leaves supplies that are there but used up.
    uint32_t spent = EndMask(s) & ~s.tonerAbsent;
    uint32_t quiet = (s.userMode & USER_MODE_TONER_WARNING_OFF ? SUPPLY_TONER_MASK : 0) |
                     (s.userMode & USER_MODE_DRUM_WARNING_OFF ? SUPPLY_DRUM_MASK : 0);
    // Each mask index is its offset divided by 4. A spent supply lands in mask[1] or mask[2],
    // depending on whether its warning is off. Only these four entries are written, so the caller
    // must hand over a cleared record.
    mask[0] = NearEndMask(s) & (SUPPLY_TONER_MASK | SUPPLY_DRUM_MASK);
    mask[1] = spent & quiet;
    mask[2] = spent & ~quiet;
    mask[4] = s.tonerAbsent & SUPPLY_TONER_MASK;
}

// The printer's own paper codes with their sizes: 2970 by 4200 is A3, 297 by 420 mm. A code that
// is not in the table reads as width and height 0 in the paper bin answer.
const struct {
    uint32_t code;
    uint32_t width, height;  // tenths of a millimetre
} kPaperSizes[] = {{1, 2970, 4200},  {2, 2100, 2970},  {3, 1480, 2100},  {6, 2570, 3640},
                   {7, 1820, 2570},  {10, 1842, 2667}, {11, 2794, 4318}, {12, 2159, 3556},
                   {13, 2159, 2794}, {14, 1000, 1480}, {15, 2000, 1480}, {19, 2100, 2970}};

// Code 3 names each slot by the driver's bin number (manual tray, cassettes 1 to 4) and its
// paper by the device-mode code the driver uses; code 5 takes the same.
const uint32_t kDriverBins[kPaperBinCount] = {4, 1, 3, 2, 264};
// Pairs the printer's paper codes with Windows device-mode codes. Device-mode 9 occurs for both 2
// and 19, and since PrinterPaperOf takes the first match, 9 turns back into 2; keep the row for 2
// ahead of the one for 19.
const struct {
    uint32_t printer, devmode;
} kDevModePapers[] = {{1, 8},   {2, 9},   {3, 11},  {6, 12},  {7, 13},  {10, 7},
                      {11, 17}, {12, 5},  {13, 1},  {14, 43}, {15, 69}, {19, 9}};

uint32_t DevModePaperOf(uint32_t printerCode) {
    for (const auto& p : kDevModePapers)
        if (p.printer == printerCode) return p.devmode;
    return 0;
}
uint32_t PrinterPaperOf(uint32_t devmodeCode) {
    for (const auto& p : kDevModePapers)
        if (p.devmode == devmodeCode) return p.printer;
    return 0;
}

// Goes by exclusion: any name without one of these prefixes is a network port, an empty one too.
// The comparison minds upper and lower case.
bool IsNetworkPort(const std::string& port) {
    for (const char* prefix : {"LPT", "COM", "USB", "FILE"})
        if (port.rfind(prefix, 0) == 0) return false;
    return true;
}

// The carriage return is among the blanks because WriteNetwork cuts its text at line feeds alone,
// so lines ending in both would otherwise keep it in their value.
std::string Trim(std::string s) {
    const char* blanks = " \t\r";
    size_t b = s.find_first_not_of(blanks);
    if (b == std::string::npos) return {};
    size_t e = s.find_last_not_of(blanks);
    return s.substr(b, e - b + 1);
}

// The lengths are compared first, so a longer text does not match on its beginning. The casts
// matter: std::tolower is undefined for a negative char, which bytes above 127 can be.
bool EqualNoCase(const std::string& a, const char* b) {
    size_t n = std::strlen(b);
    if (a.size() != n) return false;
    for (size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

std::string AddressText(const std::array<uint8_t, 4>& a) {
    return std::to_string(a[0]) + "." + std::to_string(a[1]) + "." + std::to_string(a[2]) + "." +
           std::to_string(a[3]);
}

// Writes the same keys, colons and ON or OFF words that WriteNetwork reads, so a client can change
// this text and send it back with a password line added. The password itself is not among the
// lines.
std::string NetworkText(const PrinterState& s) {
    const auto& n = s.network;
    std::string t;
    t += std::string(kNetworkKeyIpAddress) + " : " + AddressText(n.ip) + "\n";
    t += std::string(kNetworkKeySubnetMask) + " : " + AddressText(n.mask) + "\n";
    t += std::string(kNetworkKeyGateway) + " : " + AddressText(n.gateway) + "\n";
    t += std::string(kNetworkKeyDhcp) + " : " + (n.dhcp ? "ON" : "OFF") + "\n";
    t += std::string(kNetworkKeyRarp) + " : " + (n.rarp ? "ON" : "OFF") + "\n";
    t += std::string(kNetworkKeyBootp) + " : " + (n.bootp ? "ON" : "OFF") + "\n";
    return t;
}

// Code 32: the text must carry the scrambled root password; only then is anything applied.
DeviceAnswer WriteNetwork(PrinterState& s, std::span<const uint8_t> in) {
    // The text ends at the first zero byte, and bytes after it are ignored. Input without a zero
    // is refused, because the sender's text would have no certain end.
    const void* zero = std::memchr(in.data(), 0, in.size());
    if (!zero) return Fail(ERROR_INVALID_PARAMETER);
    std::string text(reinterpret_cast<const char*>(in.data()),
                     static_cast<const uint8_t*>(zero) - in.data());
    // All lines are applied to a copy. A bad address in the third line therefore leaves the first
    // two without effect, and settings that the text does not name keep their present value, the
    // root password included.
    NetworkSettings next = s.network;
    std::optional<std::string> password;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        size_t colon = line.find(':');
        // A line without a colon is skipped, and so is one whose key is not known. Only the first
        // colon divides key from value, so a value may contain more of them.
        if (colon == std::string::npos) continue;
        std::string key = Trim(line.substr(0, colon)), value = Trim(line.substr(colon + 1));
        if (EqualNoCase(key, kNetworkKeyRootPassword)) {
            // XOR with the same mask undoes the scrambling, one byte at a time.
            std::string plain;
            for (char c : value)
                plain += static_cast<char>(static_cast<uint8_t>(c) ^ kRootPasswordMask);
            password = plain;
        } else if (EqualNoCase(key, kNetworkKeyIpAddress)) {
            if (!ParseAddress(value, &next.ip)) return Fail(ERROR_INVALID_PARAMETER);
        } else if (EqualNoCase(key, kNetworkKeySubnetMask)) {
            if (!ParseAddress(value, &next.mask)) return Fail(ERROR_INVALID_PARAMETER);
        } else if (EqualNoCase(key, kNetworkKeyGateway)) {
            if (!ParseAddress(value, &next.gateway)) return Fail(ERROR_INVALID_PARAMETER);
        } else if (EqualNoCase(key, kNetworkKeyDhcp)) {
            next.dhcp = EqualNoCase(value, "ON");
        } else if (EqualNoCase(key, kNetworkKeyRarp)) {
            next.rarp = EqualNoCase(value, "ON");
        } else if (EqualNoCase(key, kNetworkKeyBootp)) {
            next.bootp = EqualNoCase(value, "ON");
        }
    }
    // Checked after the whole text, so the password line may stand anywhere in it. A malformed
    // address is reported before a wrong password, since it returns from inside the loop.
    if (!password || *password != s.network.rootPassword)
        return Fail(DEVREQ_ERROR_PASSWORD_MISMATCH);
    s.network = next;
    return Done();
}

// What a cartridge's code-19 record holds: the shell's values, else the used part of its
// toner in tenths of a percent of 1000.
std::pair<uint32_t, uint32_t> SupplyValues(const PrinterState& s, int colour) {
    if (s.supply[colour]) return *s.supply[colour];
    // With 73 percent left this gives 270 used of 1000. Values set by the shell take precedence
    // and need not agree with s.toner.
    return {(100 - s.toner[colour]) * 10, 1000};
}

// Answers for three kinds of key: the summary, a cartridge's supply id, or the id of a part.
// Answer returns this result directly, past its own capacity check, which is why both ways out of
// here compare the size with `capacity` themselves.
DeviceAnswer ReadPartRecord(PrinterState& s, uint32_t key, uint32_t capacity, int64_t now) {
    PartRecord head{};
    if (key == PART_KEY_SUMMARY) {
        FillTime(now, &head.wYear, &head.bMonth, &head.bDay, &head.bHour, &head.bMinute);
        head.dwTotalPagesAtReplacement = s.counters[kCounterTotal];
        head.wLength = kPartRecordSummaryCapacity;
        std::vector<uint8_t> out;
        Append(out, head);
        // The summary has no entries; the head is filled up with zeros to the fixed size that
        // wLength already gives.
        out.resize(kPartRecordSummaryCapacity, 0);
        if (capacity < out.size()) return Fail(ERROR_INSUFFICIENT_BUFFER);
        return Done(std::move(out));
    }
    // Cartridges are looked up first, and s.parts is searched only when none matched. From here on
    // either colour is 0 or more, or part is not null.
    int colour = -1;
    for (int c = 0; c < 4; ++c)
        if (TonerSupplyId(c) == key) colour = c;
    Part* part = colour < 0 ? FindPart(s, key) : nullptr;
    if (colour < 0 && !part) return Fail(DEVREQ_ERROR_NO_SUCH_ITEM);
    std::vector<PartRecordEntry> list;
    PartRecordEntry e{};
    e.dwType = 1;
    if (colour >= 0) {
        auto [used, reference] = SupplyValues(s, colour);
        e.dwCurrent = used;
        e.dwReference = reference;
        list.push_back(e);
    } else {
        e.dwType = part->type;
        e.dwCurrent = part->used;
        e.dwAtReplacement = part->usedAtReplacement;
        e.dwReference = part->life;
        list.push_back(e);
        // A part that counts running time gets a second entry, of type 3, after the one for its
        // sheets. Its reference stays 0, as the life is stated in sheets alone.
        if (part->hasSeconds) {
            PartRecordEntry t{};
            t.dwType = 3;
            t.dwCurrent = part->seconds;
            t.dwAtReplacement = part->secondsAtReplacement;
            list.push_back(t);
        }
        head.dwTotalPagesAtReplacement = part->replacedAtTotal;
        FillTime(part->replacedTime, &head.wYear, &head.bMonth, &head.bDay, &head.bHour,
                 &head.bMinute);
    }
    // The count and length cover what is really sent: a part with seconds has two entries, so its
    // length is the head and two entries.
    head.bEntryCount = static_cast<BYTE>(list.size());
    head.wLength = static_cast<WORD>(sizeof head + list.size() * sizeof e);
    std::vector<uint8_t> out;
    Append(out, head);
    for (const auto& x : list) Append(out, x);
    if (capacity < out.size()) return Fail(ERROR_INSUFFICIENT_BUFFER);
    return Done(std::move(out));
}

// Treats the supply as newly replaced. A cartridge goes back to 100 percent and loses any values
// the shell set, so SupplyValues reports 0 of 1000 again. Whether it is marked absent does not
// change.
DeviceAnswer ResetPart(PrinterState& s, uint32_t key, int64_t now) {
    for (int c = 0; c < 4; ++c)
        if (TonerSupplyId(c) == key) {
            s.toner[c] = 100;
            s.supply[c].reset();
            return Done();
        }
    Part* part = FindPart(s, key);
    if (!part) return Fail(DEVREQ_ERROR_NO_SUCH_ITEM);
    // The old counts have to be saved before they are cleared. They and the total page count at
    // this moment are what ReadPartRecord later gives as the state at the last replacement.
    part->usedAtReplacement = part->used;
    part->secondsAtReplacement = part->seconds;
    part->used = 0;
    part->seconds = 0;
    part->replacedAtTotal = s.counters[kCounterTotal];
    part->replacedTime = now;
    return Done();
}

DeviceAnswer LogRead(const LogState& log) {
    LogSaveState st{};
    st.dwState = log.state;
    // One byte less than the field is copied into a zeroed record, so the path ends with a zero
    // even when it has to be cut.
    std::strncpy(st.szPath, log.path.c_str(), sizeof st.szPath - 1);
    std::vector<uint8_t> out;
    Append(out, st);
    return Done(std::move(out));
}

// Only a switch to recording carries a path and needs the full record. For other states the four
// state bytes are enough, and the path stored earlier stays.
DeviceAnswer LogWrite(LogState& log, std::span<const uint8_t> in) {
    uint32_t state;
    if (!ReadInput(in, &state)) return Fail(ERROR_INVALID_PARAMETER);
    if (state == LOG_STATE_RECORDING) {
        if (in.size() < sizeof(LogSaveState)) return Fail(ERROR_INVALID_PARAMETER);
        LogSaveState st;
        std::memcpy(&st, in.data(), sizeof st);
        // strnlen stops at the end of the field, so a path that fills it without a closing zero is
        // taken whole and nothing beyond it is read.
        log.path.assign(st.szPath, strnlen(st.szPath, sizeof st.szPath));
    }
    log.state = state;
    return Done();
}

// Only these steps are accepted; 0 is not among them, so a sleep word with its off flag set must
// still carry one of the listed times.
bool ValidSleepMinutes(uint32_t minutes) {
    for (uint32_t m : {5u, 10u, 15u, 30u, 60u, 90u, 120u, 150u, 180u})
        if (m == minutes) return true;
    return false;
}

}  // namespace

// The parts that turn with the drums count seconds as well as pages; a feed roller counts
// only the sheets it fed (entry type 4).
Part DefaultPart(uint32_t id) {
    Part p;
    p.id = id;
    p.life = kRollerLife;
    for (uint32_t drum : kDrumIds)
        if (id == drum) p.life = kDrumLife;
    if (id == PART_FUSER) p.life = kFuserLife;
    if (id == PART_ITB_UNIT || id == PART_TRANSFER_ROLLER) p.life = kItbLife;
    // Derived from the life and not from the id: giving another part the roller life, or a roller
    // a life of its own, would also change whether seconds are counted and which entry type is
    // sent.
    p.hasSeconds = p.life != kRollerLife;
    p.type = p.hasSeconds ? 1 : 4;
    return p;
}

// Puts everything back to its defaults except what identifies the printer and the size of its page
// memory. Jobs, locks, logs, arranged failures and recorded requests go too.
void PrinterState::Reset() {
    // The kept fields have to be copied into the fresh state before it replaces this one. A new
    // field that should survive a reset must be added here.
    PrinterState fresh;
    fresh.model = model;
    fresh.port = port;
    fresh.printerName = printerName;
    fresh.pageMemoryBytes = pageMemoryBytes;
    *this = fresh;
    // The order in which parts are added is the order in which DescribeCounters and the list of
    // resettable parts give them.
    for (uint32_t id : kDrumIds) parts.push_back(DefaultPart(id));
    for (uint32_t id : {PART_FUSER, PART_ITB_UNIT, PART_TRANSFER_ROLLER, PART_FEED_ROLLER_MANUAL,
                        PART_FEED_ROLLER_CASSETTE1, PART_FEED_ROLLER_CASSETTE2,
                        PART_FEED_ROLLER_CASSETTE3, PART_FEED_ROLLER_CASSETTE4})
        parts.push_back(DefaultPart(id));
    // A counter that reads 0 must still have an entry, because a counter request for a key that is
    // not in the map is answered as an unknown item.
    for (uint32_t key : CounterKeyTable) counters[key] = 0;
    slots[0].present = false;  // the manual tray starts empty
}

// Adds up the pages received but not yet fully printed, over all jobs, paused ones included.
// PrintSheet and RetireJobs are what lower this sum.
size_t HeldBytes(const PrinterState& s) {
    size_t n = 0;
    for (const auto& j : s.jobs)
        for (const auto& page : j.held) n += page.bytes;
    return n;
}

// With nothing held a page of any size is let in; otherwise one larger than the whole memory could
// never be received. With 6 MB held of 8 MB, a page of 3 MB has to wait.
bool PageFits(const PrinterState& s, size_t bytes) {
    size_t held = HeldBytes(s);
    return held == 0 || held + bytes <= s.pageMemoryBytes;
}

// A document is dropped in two stages: while its cancelled job is still in the list the job's own
// flag tells, and after RetireJobs has removed the job its id in s.discarding does.
bool IsDiscarding(const PrinterState& s, uint32_t jobId) {
    if (std::find(s.discarding.begin(), s.discarding.end(), jobId) != s.discarding.end())
        return true;
    for (const auto& j : s.jobs)
        if (j.id == jobId && j.cancelling) return true;
    return false;
}

static void StopDiscarding(PrinterState& s, uint32_t jobId) {
    s.discarding.erase(std::remove(s.discarding.begin(), s.discarding.end(), jobId),
                       s.discarding.end());
}

// The first job that is not paused, so pausing the front job lets the next one overtake it. A
// cancelled job still counts as active until RetireJobs takes it out.
Job* ActiveJob(PrinterState& s) {
    for (auto& j : s.jobs)
        if (!j.paused) return &j;
    return nullptr;
}

// The cast only lets both forms share one search; that search changes nothing, and the result is
// const again.
static const Job* ActiveJob(const PrinterState& s) {
    return ActiveJob(const_cast<PrinterState&>(s));
}

// Needs a sheet that has been received and not yet printed, a machine without obstacles, and paper
// in the job's own source. The source is compared with 4 before it is used as an index into the
// five slots.
bool CanPrint(const PrinterState& s) {
    const Job* j = ActiveJob(s);
    if (!j || j->cancelling || j->printed >= j->received) return false;
    if (s.jams || (s.covers & COVER_MASK) || s.serviceCode || s.busy || s.cleaning) return false;
    if (j->source > 4 || !s.slots[j->source].present) return false;
    // Only toner stops printing. EndMask also reports used-up drums, and those are masked out
    // here.
    return (EndMask(s) & SUPPLY_TONER_MASK) == 0;  // every cartridge there and not empty
}

// Takes the conditions of CanPrint as given and does not test them again. One call stands for one
// sheet: it moves the job, the counters, the wear of every part and the toner together, so that
// these stay in step.
void PrintSheet(PrinterState& s) {
    Job* j = ActiveJob(s);
    if (!j) return;
    ++j->printed;
    while (!j->held.empty() && j->held.front().lastSheet <= j->printed) j->held.pop_front();
    s.sleeping = false;
    s.counters[kCounterTotal]++;
    s.counters[kCounterColour]++;
    s.counters[kCounterSourceBase + j->source]++;
    for (auto& p : s.parts) {
        p.used++;
        if (p.hasSeconds) p.seconds += kSecondsPerSheet;
    }
    // Toner drains by one percent every 50 sheets, black a little faster.
    uint32_t total = s.counters[kCounterTotal];
    // The drain hangs on the total counter and not on the job. At a total of 40 only black loses a
    // percent, at 50 only the colours, and at 200 all four. A cartridge at 0 stays there.
    for (int c = 0; c < 4; ++c)
        if (s.toner[c] > 0 && total % (c == kBlack ? 40 : 50) == 0) s.toner[c]--;
}

// Moves complete and cancelled jobs from s.jobs to s.finished and says whether any went. A job
// whose document has ended without a page is complete too, as 0 printed is not less than 0
// received.
bool RetireJobs(PrinterState& s) {
    bool changed = false;
    for (auto it = s.jobs.begin(); it != s.jobs.end();) {
        // Having printed everything received is not enough while the document is open, since more
        // pages may follow.
        bool complete = it->documentEnded && it->printed >= it->received;
        if (it->cancelling || complete) {
            s.finished.push_back(
                {it->id, it->printed, it->cancelling && !it->aborted, it->pageSizes, it->aborted,
                 it->pageHeaders});
            // The oldest entry goes first, so the list holds at most the last 64 jobs.
            if (s.finished.size() > 64) s.finished.erase(s.finished.begin());
            // The copy has to be made before the erase. BuildStatus shows it as the ended job
            // while the list is empty; its held pages are dropped because their memory is free
            // again.
            s.justEnded = *it;
            s.justEnded->held.clear();
            if (it->cancelling && !it->documentEnded) {
                // The rest of the document may still come: it is dropped, not printed.
                StopDiscarding(s, it->id);
                // Any earlier entry of this id was just removed, so it appears once and as the
                // newest. At most 16 ids are remembered, and the oldest is forgotten first.
                s.discarding.push_back(it->id);
                if (s.discarding.size() > 16) s.discarding.erase(s.discarding.begin());
            }
            it = s.jobs.erase(it);
            changed = true;
        } else {
            ++it;
        }
    }
    return changed;
}

// Finds the job or adds one at the end of the list. Adding one also clears justEnded, so the
// status stops showing the previous job as soon as a new one exists.
static Job& JobById(PrinterState& s, uint32_t jobId) {
    for (auto& j : s.jobs)
        if (j.id == jobId) return j;
    s.jobs.push_back({});
    s.jobs.back().id = jobId;
    s.justEnded.reset();
    return s.jobs.back();
}

// What it printed stays counted to it; the rest of it is not printed.
static void AbortJob(Job& j) {
    // Setting documentEnded as well keeps RetireJobs from adding the id to s.discarding, and
    // `aborted` makes it record the job as aborted rather than cancelled.
    j.cancelling = true;
    j.aborted = true;
    j.documentEnded = true;
}

void StartDocument(PrinterState& s, uint32_t jobId, const std::string& computer,
                   const std::string& user, const std::string& document, uint32_t connection) {
    StopDiscarding(s, jobId);  // a new document of that id
    // Only one document can be open at a time: another job whose document has not ended is
    // aborted. Jobs that were received completely stay and go on printing.
    for (auto& other : s.jobs)
        if (other.id != jobId && !other.documentEnded) AbortJob(other);
    Job& j = JobById(s, jobId);
    if (connection) j.connection = connection;
    s.sleeping = false;  // a job wakes the printer
    // An empty name or a connection of 0 means not known, and it leaves what an earlier call has
    // set. A second start of the same job can therefore add details without erasing any.
    if (!computer.empty()) j.computer = computer;
    if (!user.empty()) j.user = user;
    if (!document.empty()) j.document = document;
    j.documentEnded = false;
}

void AnnounceJob(PrinterState& s, uint32_t jobId, uint32_t pages, const std::string& computer,
                 const std::string& user, const std::string& document, uint32_t connection) {
    // The test has to come before StartDocument, which takes the id off the discard list and would
    // bring the cancelled document back.
    if (IsDiscarding(s, jobId)) return;  // a cancelled document announcing its pages again
    StartDocument(s, jobId, computer, user, document, connection);
    JobById(s, jobId).announced = pages;
}

// Takes one page into its job, adding the job if no start was seen for it. Pages of a cancelled
// document are dropped without a trace. The caller asks PageFits beforehand if memory is to be
// respected, since it is not checked here.
void ReceivePage(PrinterState& s, uint32_t jobId, std::span<const uint8_t> block) {
    if (IsDiscarding(s, jobId)) return;
    Job& j = JobById(s, jobId);
    // A page block begins with its page start packet, whose u32 at 84 is the copies the
    // printer makes of this page; anything else is one sheet.
    uint32_t copies = 1;
    uint16_t op = 0;
    // 88 bytes are the 84 before the copy count and its own 4. A shorter block, or one that starts
    // with another packet, keeps the single copy.
    if (block.size() >= 88) {
        std::memcpy(&op, block.data(), 2);
        if (op == 0x0002) std::memcpy(&copies, block.data() + 84, 4);
    }
    // A count of 0 would leave a page that no sheet ever accounts for, so it becomes 1; anything
    // above 999 becomes 999.
    copies = std::clamp<uint32_t>(copies, 1, 999);
    j.copies = copies;
    // `received` counts sheets and not pages, as `printed` does. The held page notes the count
    // after its last copy: pages with 2 and 3 copies get 2 and 5, so PrintSheet frees the first
    // after sheet 2 and the second after sheet 5.
    j.received += copies;
    j.pageSizes.push_back(static_cast<uint32_t>(block.size()));
    j.pageHeaders.push_back(ReadPageHeader(block));
    j.held.push_back({j.received, static_cast<uint32_t>(block.size())});
}

// Once the end has come nothing more of that document is expected, so its id no longer needs
// discarding. For a job still in the list, this is what lets RetireJobs call it complete.
void EndDocument(PrinterState& s, uint32_t jobId) {
    StopDiscarding(s, jobId);
    for (auto& j : s.jobs)
        if (j.id == jobId) j.documentEnded = true;
}

// Records each request, known or not, before acting on it, and drops the oldest when kMaxControls
// are held. What parameter 0 means differs from code to code, as the cases show.
void Control(PrinterState& s, uint32_t code, uint32_t parameter, int64_t nowMs) {
    if (s.controls.size() >= kMaxControls) s.controls.erase(s.controls.begin());
    s.controls.emplace_back(code, parameter);
    // With parameter 0 this picks the front job alone, and otherwise the job of that id.
    auto forJobs = [&](auto&& apply) {
        for (auto& j : s.jobs)
            if (parameter == 0 ? &j == &s.jobs.front() : j.id == parameter) apply(j);
    };
    switch (code) {
        case JOB_REQUEST_CANCEL:
            // Needs an exact id; 0 does not stand for the front job here. Only the flag is set:
            // RetireJobs removes the job and starts the discarding if its document is still
            // arriving.
            for (auto& j : s.jobs)
                if (j.id == parameter) j.cancelling = true;
            break;
        case JOB_REQUEST_PAUSE:
            if (!s.jobs.empty()) forJobs([](Job& j) { j.paused = true; });
            break;
        case JOB_REQUEST_RESUME:
            // Here 0 means every job, unlike for pausing, so one request releases all that are
            // paused.
            for (auto& j : s.jobs)
                if (parameter == 0 || j.id == parameter) j.paused = false;
            break;
        case JOB_REQUEST_CLEANING:
            s.cleaning = true;
            // The end is three seconds after the caller's nowMs. This deadline is shared with the
            // engine operations that Answer starts, so a later start moves it for both.
            s.busyUntilMs = nowMs + 3000;
            break;
        case JOB_REQUEST_STATUS_SENSING:
            s.statusSensing = parameter;
            break;
        case JOB_REQUEST_VISIBILITY:
            s.visible = parameter;
            break;
        case JOB_REQUEST_TIME_NOTIFICATION:
            s.timeNotification = parameter;
            break;
        case JOB_REQUEST_SUSPEND_RESUME:
            // The parameter says whether the host is running: 0 is the suspend, any other value
            // the resume.
            s.hostSuspended = parameter == 0;
            break;
        case JOB_REQUEST_RESUME_AFTER_ERROR:
            // Continue from any source that has paper when the job's own source ran out.
            for (auto& j : s.jobs) {
                // Jobs whose own source still has paper are left alone. The others take the lowest
                // cassette with paper; the manual tray is not tried, as the search starts at 1. If
                // every cassette is empty the source stays, and the job goes on waiting.
                if (parameter != 0 && j.id != parameter) continue;
                if (j.source <= 4 && s.slots[j.source].present) continue;
                for (uint32_t src = 1; src <= 4; ++src)
                    if (s.slots[src].present) {
                        j.source = src;
                        break;
                    }
            }
            break;
        default:
            break;  // refresh and the others only ask for a fresh status
    }
}

// Reduces the state to one code, the first match winning, so the order is the ranking: what needs
// a person at the machine goes before its own activity, and that before the state of the jobs.
// With a jam and an open cover at once, the jam is shown. A code forced by the shell outranks
// everything.
uint32_t DisplayCodeOf(const PrinterState& s) {
    if (s.forcedDisplay) return *s.forcedDisplay;
    const Job* j = ActiveJob(s);
    if (s.serviceCode) return DISPLAY_SERVICE_ERROR;
    if (s.jams) return DISPLAY_PAPER_JAM;
    if (s.covers & COVER_MASK) return DISPLAY_COVER_OPEN;
    // The same shortage has two codes, depending on whether a job is waiting for the toner.
    if (EndMask(s) & SUPPLY_TONER_MASK)
        return j ? DISPLAY_TONER_REPLACE : DISPLAY_TONER_REPLACE_IDLE;
    if (j && j->source <= 4 && !s.slots[j->source].present) return DISPLAY_PAPER_OUT;
    if (s.cleaning) return DISPLAY_CLEANING;
    if (s.busy) return DISPLAY_PREPARING;
    if (j && j->cancelling) return DISPLAY_CANCELLING;
    if (j) return DISPLAY_PRINTING;
    if (!s.jobs.empty()) return DISPLAY_PAUSED;  // only paused jobs remain
    if (s.sleeping) return DISPLAY_SLEEPING;
    return DISPLAY_READY;
}

// Collects the values for the status record and changes nothing in the state. Display code, masks
// and job items all come from the same state, so one record does not contradict itself unless the
// shell has forced a part of it.
std::vector<uint8_t> BuildStatus(const PrinterState& s) {
    StatusValues v;
    v.printerStatus = DisplayCodeOf(s);
    v.operationFlags = OPERATION_CONSUMABLES_AND_SETTINGS | OPERATION_PRINTS_AND_CLEANING |
                       OPERATION_NETWORK_SETTINGS | OPERATION_NETWORK_STATUS_PRINT |
                       OPERATION_CALIBRATION;
    // The operation to continue is offered only with the paper-out code, whether derived or
    // forced. A forced set of operations then replaces the whole word, this bit included.
    if (v.printerStatus == DISPLAY_PAPER_OUT) v.operationFlags |= OPERATION_RESUMABLE_ERROR;
    if (s.forcedOperations) v.operationFlags = *s.forcedOperations;
    // Starts at 1: an empty manual tray gives no warning.
    for (uint32_t c = 1; c <= 4; ++c)
        if (!s.slots[c].present) v.paperWarning |= PaperWarningCassetteEmpty(c);
    uint32_t nearEnd = NearEndMask(s), end = EndMask(s);
    v.supplyWarning1 = nearEnd;
    // The third warning word carries the toner bits alone, while the error word has the used-up
    // drums too.
    v.supplyWarning3 = end & SUPPLY_TONER_MASK;
    v.supplyError = end;
    v.jam = s.jams;
    v.cover = s.covers;
    v.busy = s.busy;
    if (s.serviceCode) v.errorCodes.push_back(s.serviceCode);

    auto jobValues = [](const Job& j, DWORD status) {
        JobValues jv;
        jv.status = status;
        jv.id = j.id;
        jv.flags = (j.paused ? JOB_ITEM_FLAG_PAUSED : 0) |
                   (j.cancelling ? JOB_ITEM_FLAG_CANCELLING : 0) |
                   (j.documentEnded ? JOB_ITEM_FLAG_SENT : JOB_ITEM_FLAG_SENDING);
        jv.totalPages = j.announced;
        jv.printedPages = j.printed;
        jv.computer = j.computer;
        jv.user = j.user;
        jv.document = j.document;
        return jv;
    };
    const Job* active = ActiveJob(s);
    // The active job is recognised by its address, so j must stay a reference; a copy would never
    // compare equal.
    for (const auto& j : s.jobs)
        v.jobs.push_back(jobValues(
            j, &j == active && j.printed < j.received ? JOB_ITEM_PRINTING : JOB_ITEM_QUEUED));
    if (active) {
        // The current job keeps the printing state once it has a sheet out, even while it waits
        // for its next page. The same job's entry in the list goes back to queued in that pause.
        v.currentJob = jobValues(*active, active->printed < active->received || active->printed > 0
                                              ? JOB_ITEM_PRINTING
                                              : JOB_ITEM_QUEUED);
    } else if (!s.jobs.empty()) {
        v.currentJob = jobValues(s.jobs.front(), JOB_ITEM_QUEUED);
    } else if (s.justEnded) {
        // With no job left, the last one is shown as ended. The sending and paused flags are
        // cleared because they would contradict that, for instance for a job cancelled while it
        // was still arriving.
        v.currentJob = jobValues(*s.justEnded, JOB_ITEM_ENDED);
        v.currentJob.flags &= ~(JOB_ITEM_FLAG_SENDING | JOB_ITEM_FLAG_PAUSED);
    }
    // Without an active job, or with a source beyond the slots, cassette 1 is shown as the current
    // paper.
    uint32_t source = active ? active->source : 1;
    if (source > 4) source = 1;
    v.currentPaper = {s.slots[source].feed, source, s.slots[source].size, s.slots[source].name};
    for (uint32_t i = 0; i < 5; ++i)
        v.paperSlots.push_back({s.slots[i].feed, i, s.slots[i].size, s.slots[i].name});
    return BuildPrinterStatusRecord(v);
}

// To be called when a connection goes away. A settings lock it still owns is released, or later
// clients would be refused, and its unfinished documents are aborted, since their remaining pages
// cannot come. Documents already sent in full still print.
void ReleaseConnection(PrinterState& s, uint32_t connection) {
    if (s.lockToken && s.lockOwner == connection) s.lockToken = 0;
    for (auto& j : s.jobs)
        if (j.connection == connection && !j.documentEnded) AbortJob(j);
}

// Unlike a lost connection this also takes jobs that were received in full. Retiring them at once
// empties the list before the caller goes on.
void AbortEveryJob(PrinterState& s) {
    for (auto& j : s.jobs) AbortJob(j);
    RetireJobs(s);
}

static DeviceAnswer Answer(PrinterState& s, uint32_t connection, uint32_t code,
                           std::span<const uint8_t> in, uint32_t capacity, int64_t nowMs);

bool ParseAddress(const std::string& text, std::array<uint8_t, 4>* out) {
    unsigned a, b, c, d;
    char tail;
    if (std::sscanf(text.c_str(), "%u.%u.%u.%u%c", &a, &b, &c, &d, &tail) != 4) return false;
    if (a > 255 || b > 255 || c > 255 || d > 255) return false;
    *out = {static_cast<uint8_t>(a), static_cast<uint8_t>(b), static_cast<uint8_t>(c),
            static_cast<uint8_t>(d)};
    return true;
}

// Takes EngineKey's number apart again into class/group/item, the form ParseEngineItem reads:
// 0x200030004 becomes "2/3/4".
std::string EngineItemText(uint64_t key) {
    return std::to_string(key >> 32) + "/" + std::to_string((key >> 16) & 0xFFFF) + "/" +
           std::to_string(key & 0xFFFF);
}

bool ParseEngineItem(const std::string& text, uint64_t* key) {
    unsigned cls = 0, group = 0, item = 0;
    char rest = 0;
    // Three conversions mean three numbers with nothing after them. The range test below it comes
    // before the casts to 16 bits, which would otherwise turn 65536 into 0 and name another item.
    if (std::sscanf(text.c_str(), "%u/%u/%u%c", &cls, &group, &item, &rest) != 3) return false;
    if (cls > 0xFFFF || group > 0xFFFF || item > 0xFFFF) return false;
    *key = EngineKey(static_cast<uint16_t>(cls), static_cast<uint16_t>(group),
                     static_cast<uint16_t>(item));
    return true;
}

// The entrance for all requests. A request that meets an arranged failure does not reach Answer,
// so it changes nothing in the device's settings, but it is recorded like the rest.
DeviceAnswer DeviceRequest(PrinterState& s, uint32_t connection, uint32_t code,
                           std::span<const uint8_t> in, uint32_t capacity, int64_t nowMs) {
    DeviceAnswer a;
    EngineParameterHeader h;
    uint32_t part = 0;
    // The arranged failure that applies, if any; one arranged `once` goes with its use.
    auto arranged = [&](auto& failures, const auto& key) -> bool {
        auto it = failures.find(key);
        if (it == failures.end()) return false;
        // The error has to be copied out before the erase, which ends the entry the iterator
        // points to.
        a = Fail(it->second.error);
        if (it->second.once) failures.erase(it);
        return true;
    };
    // Failures are tried from the general to the particular: the request code, then the engine
    // item or the part. The search stops at the first hit, so a `once` entry further on is not
    // used up by a request that had already failed.
    bool failed = arranged(s.failingRequests, code);
    if (!failed &&
        (code == DEVREQ_READ_ENGINE_PARAMETER || code == DEVREQ_WRITE_ENGINE_PARAMETER) &&
        ReadInput(in, &h))
        failed = arranged(s.failingItems,
                          std::make_pair(code, EngineKey(h.wClass, h.wGroup, h.wItem)));
    if (!failed && code == DEVREQ_READ_PART && ReadInput(in, &part))
        failed = arranged(s.failingParts, part);
    if (!failed) a = Answer(s, connection, code, in, capacity, nowMs);
    PrinterState::AnsweredRequest r;
    r.code = code;
    r.size = in.size();
    // The text of a network write contains the root password, so only its size is recorded;
    // DescribeRequests prints "hidden" for it.
    if (code != DEVREQ_WRITE_NETWORK_SETTINGS) r.input.assign(in.begin(), in.end());
    r.ok = a.ok;
    r.error = a.ok ? 0 : a.error;
    s.requests.push_back(std::move(r));
    while (s.requests.size() > kMaxRequests) s.requests.pop_front();
    return a;
}

// Two ways lead out of the switch. A case that ends with break passes the capacity check at the
// bottom; one that returns does not. A new case with output must therefore break, or check the
// capacity itself as ReadPartRecord does.
static DeviceAnswer Answer(PrinterState& s, uint32_t connection, uint32_t code,
                           std::span<const uint8_t> in, uint32_t capacity, int64_t nowMs) {
    const int64_t now = static_cast<int64_t>(std::time(nullptr));  // dates are wall-clock time
    DeviceAnswer a;
    uint32_t word = 0;
    switch (code) {
        case DEVREQ_READ_DEVICE_CONFIG: {
            DeviceConfigRecord r{};
            r.dwNumCassette = s.cassettes;
            r.dwDuplex = s.duplexUnit ? 1 : 0;
            r.dwFirmVersion = 0x00010002;
            r.dwNetworkStatus = s.networkStatus ? 1 : 0;
            r.dwConnectionKind = IsNetworkPort(s.port) ? CONNECTION_KIND_NETWORK : 1;
            a = Done();
            Append(a.output, r);
            break;
        }
        case DEVREQ_READ_PAPER_BINS: {
            a = Done();
            for (uint32_t i = 0; i < kPaperBinCount; ++i) {
                PaperBinRecord b{};
                b.dwPaperSource = kDriverBins[i];
                b.dwPaperSize = DevModePaperOf(s.slots[i].size);
                for (const auto& p : kPaperSizes)
                    if (p.code == s.slots[i].size)
                        b.dwPaperWidth = p.width, b.dwPaperHeight = p.height;
                b.dwPaperLevel = s.slots[i].present ? 100 : 0;
                Append(a.output, b);
            }
            break;
        }
        // The input must hold a record for every bin, in the order in which they are read. Only
        // the paper size is taken over: the source number, dimensions and level in it are ignored.
        case DEVREQ_WRITE_PAPER_BINS: {
            if (in.size() < kPaperBinCount * sizeof(PaperBinRecord))
                return Fail(ERROR_INVALID_PARAMETER);
            for (uint32_t i = 0; i < kPaperBinCount; ++i) {
                PaperBinRecord b;
                std::memcpy(&b, in.data() + i * sizeof b, sizeof b);
                s.slots[i].size = PrinterPaperOf(b.dwPaperSize);
            }
            return Done();
        }
        case DEVREQ_READ_CALIBRATION: {
            if (s.calibration) {
                a = Done(*s.calibration);
                break;
            }
            a = Done();
            // Without data from the shell the answer is made up from the timer setting, so it
            // changes when that does: with the timer at 0 the bytes run 0, 7, 14 and so on,
            // wrapping at 256.
            for (uint32_t i = 0; i < kCalibrationLength; ++i)
                a.output.push_back(static_cast<uint8_t>((s.calibrationTimer + i * 7) & 0xFF));
            break;
        }
        case DEVREQ_READ_NETWORK_STATUS: {
            if (!ReadInput(in, &word)) return Fail(ERROR_INVALID_PARAMETER);
            std::string t = "Network status (variant " + std::to_string(word) + ")\n" +
                            NetworkText(s) + "MAC Address : 00:80:92:12:34:56\nLink : 100BASE-TX\n";
            a = Done(Text(t, 0));
            break;
        }
        case DEVREQ_READ_VERSION:
            a = Done(Text(s.versionText, kVersionTextCapacity));
            break;
        case DEVREQ_READ_COUNTER: {
            if (!ReadInput(in, &word)) return Fail(ERROR_INVALID_PARAMETER);
            // find is used instead of the index operator, which would add the unknown key and make
            // the next read succeed.
            auto it = s.counters.find(word);
            if (it == s.counters.end()) return Fail(DEVREQ_ERROR_NO_SUCH_ITEM);
            a = Done();
            Append(a.output, it->second);
            break;
        }
        case DEVREQ_READ_SETTING:
        case DEVREQ_WRITE_SETTING: {
            PrinterSettingHeader h;
            if (!ReadInput(in, &h)) return Fail(ERROR_INVALID_PARAMETER);
            std::span<const uint8_t> value = in.subspan(sizeof h);
            // Serves the settings that are one 16-bit word, for reading and writing alike. A write
            // takes the first two bytes and keeps only the bits in `mask`; longer values are
            // accepted up to kSettingMaxWriteLength.
            auto word16 = [&](uint32_t* target, uint32_t mask) -> DeviceAnswer {
                if (code == DEVREQ_READ_SETTING) {
                    DeviceAnswer r = Done();
                    Append(r.output, static_cast<uint16_t>(*target));
                    return r;
                }
                if (value.size() < 2 || value.size() > kSettingMaxWriteLength)
                    return Fail(ERROR_INVALID_PARAMETER);
                uint16_t v;
                std::memcpy(&v, value.data(), 2);
                *target = v & mask;
                return Done();
            };
            switch (h.dwSettingId) {
                case SETTING_CASSETTE_BYTE:
                    a = word16(&s.cassetteByte, 0xFF);
                    break;
                case SETTING_CALIBRATION_TIMER: {
                    if (code == DEVREQ_WRITE_SETTING && value.size() >= 2) {
                        uint16_t v;
                        std::memcpy(&v, value.data(), 2);
                        // Bits 8 to 12 may be at most 23 and bits 0 to 5 at most 59: 0x1730 passes
                        // with 23 and 48, 0x1830 fails with 24. The mask 0x9F3F then keeps these
                        // two fields and bit 15. A value shorter than two bytes is left for word16
                        // to refuse.
                        if (((v >> 8) & 0x1F) > 23 || (v & 0x3F) > 59)
                            return Fail(ERROR_INVALID_PARAMETER);
                    }
                    a = word16(&s.calibrationTimer, 0x9F3F);
                    break;
                }
                case SETTING_LONG_SLEEP_MINUTES:
                    a = word16(&s.longSleepMinutes, 0xFFFF);
                    break;
                case SETTING_SERVICE_SETTINGS:
                    if (code == DEVREQ_READ_SETTING) {
                        a = Done(std::vector<uint8_t>(s.serviceSettings.begin(),
                                                      s.serviceSettings.end()));
                    } else {
                        // A write may be shorter than the whole block: it replaces the first bytes
                        // and leaves the rest as they were.
                        if (value.empty() || value.size() > s.serviceSettings.size())
                            return Fail(ERROR_INVALID_PARAMETER);
                        std::copy(value.begin(), value.end(), s.serviceSettings.begin());
                        return Done();
                    }
                    break;
                default:
                    return Fail(DEVREQ_ERROR_NO_SUCH_ITEM);
            }
            // Refusals and writes are final here; only a read goes on to the capacity check.
            if (!a.ok || code == DEVREQ_WRITE_SETTING) return a;
            break;
        }
        case DEVREQ_READ_SLEEP:
            a = Done();
            Append(a.output, s.sleepWord);
            break;
        case DEVREQ_WRITE_SLEEP:
            if (!ReadInput(in, &word)) return Fail(ERROR_INVALID_PARAMETER);
            if (!ValidSleepMinutes(word & SLEEP_WORD_MINUTES_MASK))
                return Fail(ERROR_INVALID_PARAMETER);
            // Bits outside the off flag and the minutes are dropped and so do not come back on a
            // read.
            s.sleepWord = word & (SLEEP_WORD_OFF | SLEEP_WORD_MINUTES_MASK);
            return Done();
        case DEVREQ_READ_USER_MODE:
            a = Done();
            Append(a.output, s.userMode);
            break;
        case DEVREQ_WRITE_USER_MODE:
            if (!ReadInput(in, &word)) return Fail(ERROR_INVALID_PARAMETER);
            s.userMode = word;
            return Done();
        case DEVREQ_READ_PART:
            if (!ReadInput(in, &word)) return Fail(ERROR_INVALID_PARAMETER);
            return ReadPartRecord(s, word, capacity, now);
        case DEVREQ_RESET_COUNTER:
            if (!ReadInput(in, &word)) return Fail(ERROR_INVALID_PARAMETER);
            return ResetPart(s, word, now);
        case DEVREQ_READ_USB_DESCRIPTOR: {
            UsbDescriptorRecord r{};
            r.wVendorId = 0x1A2B;
            r.wProductId = 0x0042;
            std::snprintf(r.szText, sizeof r.szText, "Kavro %s", s.model.c_str());
            a = Done();
            Append(a.output, r);
            break;
        }
        case DEVREQ_READ_POSITION_ADJUSTMENT: {
            PositionAdjustmentRecord r{};
            r.dwSize = sizeof r;
            // The 12 bytes are the record's six 16-bit adjustments, which lie next to each other
            // from sManualTray on and are copied as one block.
            std::memcpy(&r.sManualTray, s.positionAdjustment.data(), 12);
            a = Done();
            Append(a.output, r);
            break;
        }
        case DEVREQ_WRITE_POSITION_ADJUSTMENT: {
            PositionAdjustmentRecord r;
            if (!ReadInput(in, &r) || r.dwSize != sizeof r) return Fail(ERROR_INVALID_PARAMETER);
            std::array<int16_t, 6> v;
            std::memcpy(v.data(), &r.sManualTray, 12);
            // All six values are tested before any is stored, so one outside -100 to 100 leaves
            // the old adjustment whole.
            for (int16_t x : v)
                if (x < -100 || x > 100) return Fail(ERROR_INVALID_PARAMETER);
            s.positionAdjustment = v;
            return Done();
        }
        case DEVREQ_READ_NETWORK_SETTINGS:
            a = Done(Text(NetworkText(s), 0));
            break;
        case DEVREQ_WRITE_NETWORK_SETTINGS:
            return WriteNetwork(s, in);
        case DEVREQ_READ_ENGINE_PARAMETER:
        case DEVREQ_WRITE_ENGINE_PARAMETER:
        case DEVREQ_CLEAR_SERVICE_ERROR: {
            EngineParameterHeader h;
            if (!ReadInput(in, &h)) return Fail(ERROR_INVALID_PARAMETER);
            if (code == DEVREQ_CLEAR_SERVICE_ERROR) {
                // The request carries a full engine item address, and only this one clears the
                // service error.
                if (h.wClass != kClearServiceErrorClass || h.wGroup != kClearServiceErrorGroup ||
                    h.wItem != kClearServiceErrorItem)
                    return Fail(ERROR_INVALID_PARAMETER);
                s.serviceCode = 0;
                return Done();
            }
            uint64_t key = EngineKey(h.wClass, h.wGroup, h.wItem);
            // Tested before reading and writing alike, so an item declared missing cannot be
            // written, and a value stored earlier is not shown.
            if (s.engineMissing.count(key)) return Fail(DEVREQ_ERROR_NO_SUCH_ITEM);
            if (code == DEVREQ_WRITE_ENGINE_PARAMETER) {
                // The printer keeps every value byte sent after the header: at least the
                // header's length (0 is an empty value), at most kEngineValueMaxLength.
                size_t sent = in.size() - sizeof h;
                if (sent < h.wValueLength || sent > kEngineValueMaxLength)
                    return Fail(ERROR_INVALID_PARAMETER);
                s.engine[key].assign(in.begin() + sizeof h, in.end());
                return Done();
            }
            // A read must ask for at least one byte; the length 0 is valid only for a write.
            if (h.wValueLength == 0 || h.wValueLength > kEngineValueMaxLength)
                return Fail(ERROR_INVALID_PARAMETER);
            auto stored = s.engine.find(key);
            std::vector<uint8_t> value;
            if (stored != s.engine.end()) value = stored->second;
            // The answer has exactly the length asked for. From a stored value of 3 bytes a
            // request for 2 gets the first two and one for 5 gets two zeros added; an item not yet
            // written reads as zeros.
            value.resize(h.wValueLength, 0);
            a = Done(std::move(value));
            break;
        }
        case DEVREQ_READ_IMAGE_DENSITY: {
            ImageDensityRecord r{100, 100, 1000, 10, 0, 0, 0, 0};
            // Each density falls with its toner: black is 1000 at 100 percent and 970 at 40.
            // Values set by the shell replace the whole record, the fixed fields included.
            r.dwBlack = 950 + s.toner[kBlack] / 2;
            r.dwCyan = 940 + s.toner[kCyan] / 2;
            r.dwMagenta = 945 + s.toner[kMagenta] / 2;
            r.dwYellow = 930 + s.toner[kYellow] / 2;
            if (s.imageDensity) std::memcpy(&r, s.imageDensity->data(), sizeof r);
            a = Done();
            Append(a.output, r);
            break;
        }
        case DEVREQ_READ_RESETTABLE_PARTS:
            a = Done();
            if (s.resettable)
                for (uint32_t id : *s.resettable) Append(a.output, id);
            else
                for (const auto& p : s.parts) Append(a.output, p.id);
            break;
        case DEVREQ_READ_DEVICE_CLOCK: {
            DeviceClockRecord r{};
            FillTime(now, &r.wYear, &r.bMonth, &r.bDay, &r.bHour, &r.bMinute);
            a = Done();
            Append(a.output, r);
            break;
        }
        case DEVREQ_BEGIN_SETTINGS_LOCK:
            if (!ReadInput(in, &word) || word != SETTINGS_LOCK_MODE)
                return Fail(ERROR_INVALID_PARAMETER);
            // Only one lock exists at a time, and the connection that holds it is refused a second
            // one as well. Token 0 means unlocked, so the number is raised before it is handed
            // out.
            if (s.lockToken) return Fail(DEVREQ_ERROR_SETTINGS_LOCKED);
            s.lockToken = ++s.nextToken;
            s.lockOwner = connection;
            a = Done();
            Append(a.output, s.lockToken);
            break;
        case DEVREQ_END_SETTINGS_LOCK:
            if (!ReadInput(in, &word)) return Fail(ERROR_INVALID_PARAMETER);
            // The first test is needed because a word of 0 would otherwise match the unlocked
            // state and be answered as a success.
            if (!s.lockToken || word != s.lockToken) return Fail(DEVREQ_ERROR_BAD_LOCK_TOKEN);
            s.lockToken = 0;
            return Done();
        case DEVREQ_READ_MESSAGE_LOG_STATE:
            a = LogRead(s.logs[0]);
            break;
        case DEVREQ_READ_INTERNAL_LOG_STATE:
            a = LogRead(s.logs[1]);
            break;
        case DEVREQ_WRITE_MESSAGE_LOG_STATE:
            return LogWrite(s.logs[0], in);
        case DEVREQ_WRITE_INTERNAL_LOG_STATE:
            return LogWrite(s.logs[1], in);
        case DEVREQ_START_ENGINE_OPERATION: {
            uint16_t op;
            if (!ReadInput(in, &op)) return Fail(ERROR_INVALID_PARAMETER);
            if (op != ENGINE_OPERATION_CALIBRATION && op != ENGINE_OPERATION_127)
                return Fail(ERROR_INVALID_PARAMETER);
            // A paused job does not count as active and so does not prevent the operation.
            if (ActiveJob(s)) return Fail(DEVREQ_ERROR_DEVICE_BUSY);
            // The bits are added, so both operations can run together. They share one deadline,
            // which the later start moves.
            s.busy |= op == ENGINE_OPERATION_CALIBRATION ? BUSY_CALIBRATING : BUSY_SUPPLYING_TONER;
            s.busyUntilMs = nowMs + 3000;
            return Done();
        }
        case DEVREQ_READ_ERROR_SUMMARY: {
            ErrorSummaryRecord r{};
            r.dwValue[0] = static_cast<DWORD>(s.errorLog.size());
            for (const auto& e : s.errorLog) {
                if (e.code == 301) r.dwValue[1]++;
                if (e.code == 201) r.dwValue[2]++;
            }
            a = Done();
            Append(a.output, r);
            break;
        }
        case DEVREQ_READ_ERROR_HISTORY: {
            if (capacity < sizeof(ErrorHistoryHead)) return Fail(ERROR_INSUFFICIENT_BUFFER);
            // The answer holds as many entries as the caller's buffer has room for. Only a buffer
            // too small for the head is an error, and the output cannot exceed the capacity
            // checked at the end.
            size_t room = (capacity - sizeof(ErrorHistoryHead)) / sizeof(ErrorHistoryEntry);
            size_t count = std::min(room, s.errorLog.size());
            ErrorHistoryHead h{};
            h.wEntryCount = static_cast<WORD>(count);
            a = Done();
            Append(a.output, h);
            for (size_t i = 0; i < count; ++i) {  // newest first
                // New errors stand at the end of errorLog, so the index counts back from there: of
                // 5 entries, i = 0 reads number 4. When not all fit, the oldest are the ones left
                // out.
                const auto& e = s.errorLog[s.errorLog.size() - 1 - i];
                ErrorHistoryEntry x{};
                x.wCode = static_cast<WORD>(e.code);
                x.dwValue = e.value;
                FillTime(e.time, &x.wYear, &x.bMonth, &x.bDay, &x.bHour, &x.bMinute);
                Append(a.output, x);
            }
            break;
        }
        case DEVREQ_READ_CONSUMABLES_STATUS: {
            ConsumablesStatusRecord r{};
            ConsumablesMasks(s, r.dwMask);
            a = Done();
            Append(a.output, r);
            break;
        }
        default:
            return Fail(ERROR_NOT_SUPPORTED);
    }
    // The state may already have been used to build the answer, but an answer that does not fit is
    // not cut: the caller gets the error alone.
    if (a.ok && a.output.size() > capacity) return Fail(ERROR_INSUFFICIENT_BUFFER);
    return a;
}

// ---- shell words ----

bool ParseSource(const std::string& t, uint32_t* source) {
    if (t == "manual" || t == "0") return *source = 0, true;
    for (uint32_t i = 1; i <= 4; ++i)
        if (t == std::to_string(i) || t == "cassette" + std::to_string(i)) return *source = i, true;
    return false;
}

bool ParsePaperSize(const std::string& t, uint32_t* size) {
    static const std::pair<const char*, uint32_t> names[] = {
        {"A3", 1},      {"A4", 2},         {"A5", 3},      {"B4", 6},
        {"B5", 7},      {"executive", 10}, {"ledger", 11}, {"legal", 12},
        {"letter", 13}, {"postcard", 14},  {"user", 19}};
    for (const auto& [name, code] : names)
        if (EqualNoCase(t, name)) return *size = code, true;
    char* end = nullptr;
    // Numbers are accepted besides names, so sizes without a name, such as 15, can be set too.
    // Text after the digits, 0 and values above 1000 are refused, but a number need not be in
    // kPaperSizes.
    unsigned long v = std::strtoul(t.c_str(), &end, 10);
    if (t.empty() || *end || v == 0 || v > 1000) return false;
    *size = static_cast<uint32_t>(v);
    return true;
}

// The words must match exactly, capitals included, unlike those for paper sizes and colours.
bool ParseJamPlace(const std::string& t, uint32_t* bit) {
    static const std::pair<const char*, uint32_t> places[] = {
        {"cassette1", JAM_CASSETTE1}, {"cassette2", JAM_CASSETTE2}, {"cassette3", JAM_CASSETTE3},
        {"cassette4", JAM_CASSETTE4}, {"front", JAM_FRONT_COVER},   {"duplex", JAM_DUPLEX},
        {"inside", JAM_FURTHER1},     {"exit", JAM_FURTHER2}};
    for (const auto& [name, b] : places)
        if (t == name) return *bit = b, true;
    return false;
}

bool ParseCoverPlace(const std::string& t, uint32_t* bit) {
    if (t == "front") return *bit = COVER_FRONT, true;
    if (t == "top") return *bit = COVER_TOP, true;
    return false;
}

bool ParseColour(const std::string& t, Colour* colour) {
    static const std::pair<const char*, Colour> names[] = {
        {"K", kBlack},   {"black", kBlack},     {"C", kCyan},   {"cyan", kCyan},
        {"M", kMagenta}, {"magenta", kMagenta}, {"Y", kYellow}, {"yellow", kYellow}};
    for (const auto& [name, c] : names)
        if (EqualNoCase(t, name)) return *colour = c, true;
    return false;
}

// Indexed by colour, in the same order as s.toner.
const char* const kColourNames[] = {"K", "C", "M", "Y"};

std::string DescribeStatus(const PrinterState& s) {
    std::ostringstream o;
    // The stream stays in hexadecimal from the jams to the service code; without std::dec after
    // them the sizes, feeds and job count below would come out in hexadecimal as well.
    o << "model " << s.model << "\nport " << s.port << "\ndisplay " << DisplayCodeOf(s)
      << "\nspeed " << s.pagesPerMinute << "\njams 0x" << std::hex << s.jams << "\ncovers 0x"
      << s.covers << "\nbusy 0x" << s.busy << "\nservice 0x" << s.serviceCode << std::dec
      << "\ntoner";
    // A cartridge taken out shows as "none".
    for (int c = 0; c < 4; ++c)
        o << " " << kColourNames[c] << " " << (TonerAbsent(s, c) ? "none" : std::to_string(s.toner[c]));
    o << "\n";
    for (uint32_t i = 0; i < 5; ++i)
        o << "slot " << i << " size " << s.slots[i].size << " feed " << s.slots[i].feed << " paper "
          << (s.slots[i].present ? "yes" : "no") << "\n";
    o << "jobs " << s.jobs.size() << "\n";
    return o.str();
}

// One line for each request, oldest first: code, input size, input, then ok or the error. A read
// of engine item 2/3/4 shows the item in plain numbers and only the bytes after its header in
// hexadecimal.
std::string DescribeRequests(const PrinterState& s) {
    std::string out;
    char head[64];
    // Writes straight into `out`, with "-" for no bytes so that the line keeps its number of
    // columns.
    auto hex = [&](std::span<const uint8_t> bytes) {
        if (bytes.empty()) out += "-";
        for (uint8_t b : bytes) {
            std::snprintf(head, sizeof head, "%02x", b);
            out += head;
        }
    };
    for (const auto& r : s.requests) {
        std::snprintf(head, sizeof head, "%u %zu ", r.code, r.size);
        out += head;
        std::span<const uint8_t> input(r.input);
        EngineParameterHeader h;
        bool engine = r.code == DEVREQ_READ_ENGINE_PARAMETER ||
                      r.code == DEVREQ_WRITE_ENGINE_PARAMETER ||
                      r.code == DEVREQ_CLEAR_SERVICE_ERROR;
        if (r.code == DEVREQ_WRITE_NETWORK_SETTINGS) {
            out += "hidden";
        } else if (engine && ReadInput(input, &h)) {
            out += EngineItemText(EngineKey(h.wClass, h.wGroup, h.wItem)) + " ";
            hex(input.subspan(sizeof h));
        } else if (input.size() > 16) {
            out += "...";
        } else {
            hex(input);
        }
        if (r.ok) {
            out += " ok\n";
        } else {
            std::snprintf(head, sizeof head, " error 0x%x\n", r.error);
            out += head;
        }
    }
    return out;
}

std::string DescribeHistory(const PrinterState& s) {
    std::string out;
    char line[48];
    // Runs from the back, so the newest error comes first, as in the history request's answer.
    for (auto e = s.errorLog.rbegin(); e != s.errorLog.rend(); ++e) {
        std::snprintf(line, sizeof line, "%u %u\n", e->code, e->value);
        out += line;
    }
    return out;
}

std::string DescribeControls(const PrinterState& s) {
    std::string out;
    char line[48];
    for (const auto& [code, parameter] : s.controls) {
        std::snprintf(line, sizeof line, "0x%X %u\n", code, parameter);
        out += line;
    }
    return out;
}

std::string DescribeSettings(const PrinterState& s) {
    std::ostringstream o;
    o << "user-mode 0x" << std::hex << s.userMode << "\nsleep 0x" << s.sleepWord
      << "\ncalibration-timer 0x" << s.calibrationTimer << "\ncassette 0x" << s.cassetteByte
      << std::dec << "\nlong-sleep " << s.longSleepMinutes << "\nposition";
    for (int16_t v : s.positionAdjustment) o << " " << v;
    o << "\n";
    // Every engine item written, an empty value as "-"; the items the printer lacks.
    for (const auto& [key, value] : s.engine) {
        // An item can have a stored value and still be declared missing. It is skipped here and
        // listed once below, which matches how requests treat it.
        if (s.engineMissing.count(key)) continue;
        o << "engine " << EngineItemText(key);
        // The cast makes the stream print a number; a uint8_t would be written as a character.
        for (uint8_t b : value) o << " " << int(b);
        if (value.empty()) o << " -";
        o << "\n";
    }
    for (uint64_t key : s.engineMissing) o << "engine " << EngineItemText(key) << " missing\n";
    o << NetworkText(s);
    for (int i = 0; i < 2; ++i)
        o << "log " << i << " " << s.logs[i].state << " " << s.logs[i].path << "\n";
    o << "cassettes " << s.cassettes << "\nduplex " << (s.duplexUnit ? "on" : "off")
      << "\nstatus-sensing " << s.statusSensing << "\ntime-notification " << s.timeNotification
      << "\nvisible " << s.visible << "\nhost-suspended " << s.hostSuspended << "\n";
    if (s.imageDensity) {
        o << "image-density";
        for (uint32_t v : *s.imageDensity) o << " " << v;
        o << "\n";
    }
    if (s.calibration) {
        o << "calibration";
        for (uint8_t b : *s.calibration) o << " " << int(b);
        o << "\n";
    }
    return o.str();
}

std::string DescribeCounters(const PrinterState& s) {
    std::ostringstream o;
    for (const auto& [key, value] : s.counters) o << "counter " << key << " " << value << "\n";
    // A part: pages used of its life, its entry type, the pages at the last replacement, then
    // seconds and seconds at replacement when it counts them, and the total pages then.
    for (const auto& p : s.parts) {
        o << "part " << p.id << " " << p.used << "/" << p.life << " type " << p.type << " replaced "
          << p.usedAtReplacement;
        if (p.hasSeconds) o << " seconds " << p.seconds << " replaced " << p.secondsAtReplacement;
        o << " total " << p.replacedAtTotal << "\n";
    }
    for (int c = 0; c < 4; ++c) {
        // Takes the same function as the part record request, so this line shows what a client
        // would read.
        auto [used, reference] = SupplyValues(s, c);
        o << "supply " << kColourNames[c] << " " << used << "/" << reference
          << (TonerAbsent(s, c) ? " absent" : "") << "\n";
    }
    o << "resettable";
    // A list set by the shell replaces the default, which is every part. An empty list counts as
    // set and prints nothing.
    if (s.resettable)
        for (uint32_t id : *s.resettable) o << " " << id;
    else
        for (const auto& p : s.parts) o << " " << p.id;
    o << "\n";
    return o.str();
}

std::string DescribeJobs(const PrinterState& s) {
    std::ostringstream o;
    // Each page's header fields, indented under its job.
    auto pages = [&](const std::vector<std::optional<PageHeaderFields>>& headers) {
        // Pages whose header could not be read are passed over but keep their number: with the
        // second of three unread, the lines are page 1 and page 3.
        for (size_t i = 0; i < headers.size(); ++i)
            if (headers[i]) o << "  page " << i + 1 << " " << DescribePageHeader(*headers[i]) << "\n";
    };
    for (const auto& j : s.jobs) {
        o << "job " << j.id << " printed " << j.printed << " received " << j.received << " total "
          << j.announced << (j.paused ? " paused" : "") << (j.cancelling ? " cancelling" : "")
          << " document " << j.document << "\n";
        pages(j.pageHeaders);
    }
    for (const auto& f : s.finished) {
        o << "done " << f.id << " printed " << f.printed
          << (f.aborted     ? " aborted"
              : f.cancelled ? " cancelled"
                            : "")
          << " pages";
        // One size for each page received, not for each copy, so there can be fewer of these than
        // sheets printed.
        for (uint32_t size : f.pageSizes) o << " " << size;
        o << "\n";
        pages(f.pageHeaders);
    }
    return o.str();
}

}  // namespace zqr4w::printer
