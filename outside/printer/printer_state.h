// The simulated colour laser printer's state and what it does with it: jobs, paper, supplies,
// errors, settings and counters; the status record it reports; the device requests it answers.
// Plain data guarded by the device's lock; persisted as a small text file per printer.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "page_decode.h"

namespace zqr4w::printer {

// A page block in the printer's page memory: it stays there until the last sheet of its copies
// is out (lastSheet counts the job's sheets).
struct HeldPage {
    uint32_t lastSheet = 0;
    uint32_t bytes = 0;
};

struct Job {
    uint32_t id = 0;
    std::string computer, user, document;
    uint32_t announced = 0;  // pages x copies as announced, 0 when not known
    uint32_t received = 0;   // sheets received so far (each page counts its copies)
    uint32_t printed = 0;    // sheets printed
    uint32_t copies = 1;     // copies of the latest page
    bool paused = false;
    bool cancelling = false;
    bool documentEnded = false;
    bool aborted = false;             // its host went, or started another document, before its end
    uint32_t connection = 0;          // the connection its document came on (not persisted)
    uint32_t source = 1;              // paper source it prints from
    std::vector<uint32_t> pageSizes;  // bytes of each page block received
    std::deque<HeldPage> held;        // its pages in the page memory (not persisted)
    std::vector<std::optional<PageHeaderFields>> pageHeaders;  // of each page (not persisted)
};

struct FinishedJob {
    uint32_t id = 0;
    uint32_t printed = 0;
    bool cancelled = false;
    std::vector<uint32_t> pageSizes;
    bool aborted = false;
    std::vector<std::optional<PageHeaderFields>> pageHeaders;  // not persisted
};

struct PaperSlot {
    uint32_t size = 2;  // paper size code (2 A4)
    uint32_t feed = 0;  // 0 vertical
    bool present = true;
    std::string name;  // a user paper name, empty for none
};

// A part with a counter: its code-19 record holds a page entry (type 1, or 4 for a feed
// roller) and, for the parts that also count their running time, a seconds entry (type 3).
struct Part {
    uint32_t id = 0;
    uint32_t used = 0;  // pages since the last replacement
    uint32_t life = 0;  // reference value
    uint32_t replacedAtTotal = 0;
    int64_t replacedTime = 0;  // seconds since the epoch, 0 never
    uint32_t type = 1;         // of the page entry
    uint32_t usedAtReplacement = 0;
    bool hasSeconds = false;
    uint32_t seconds = 0;  // running time since the last replacement
    uint32_t secondsAtReplacement = 0;
};

struct ErrorLogEntry {
    uint32_t code = 0;
    uint32_t value = 0;
    int64_t time = 0;
};

struct NetworkSettings {
    std::array<uint8_t, 4> ip{192, 168, 0, 100}, mask{255, 255, 255, 0}, gateway{192, 168, 0, 1};
    bool dhcp = false, rarp = false, bootp = false;
    std::string rootPassword = "root";
};

struct LogState {
    uint32_t state = 0;
    std::string path;
};

enum Colour { kBlack, kCyan, kMagenta, kYellow };

// The version text the printer reports by default: controller, engine ("DCON:", "PRN:") and
// one option cassette ("OCN").
inline constexpr const char* kDefaultVersionText =
    "CTL:01.02 DCON:02.10 PRN:02.11 OCN1:01.05";

// The page memory a printer has unless it is started with another (serve --memory).
inline constexpr size_t kPageMemoryBytes = 64 * 1024;

struct PrinterState {
    std::string model = "QLM4820";
    std::string port = "LPT1";
    std::string printerName;
    double pagesPerMinute = 20;
    size_t pageMemoryBytes = kPageMemoryBytes;  // hardware: not persisted, kept by Reset

    std::vector<Job> jobs;              // in arrival order; the first is the one printing
    std::optional<Job> justEnded;       // reported once as an ended job
    std::vector<FinishedJob> finished;  // what the printer printed, for tests
    // Jobs cancelled at the printer whose data may still be arriving: it is dropped until the
    // document ends or starts again (not persisted).
    std::vector<uint32_t> discarding;
    std::array<PaperSlot, 5> slots{};                   // 0 manual tray, 1 to 4 cassettes
    std::array<uint32_t, 4> toner{100, 100, 100, 100};  // percent, by Colour
    uint32_t tonerAbsent = 0;  // bit 1 << Colour: that cartridge is not installed
    // The shell's `supply` values of a cartridge's code-19 record (used, reference); without
    // them the record follows the toner level.
    std::array<std::optional<std::pair<uint32_t, uint32_t>>, 4> supply{};
    std::vector<Part> parts;

    uint32_t jams = 0;    // dwJamStatus bits
    uint32_t covers = 0;  // dwCoverStatus bits
    uint32_t serviceCode = 0;
    uint32_t busy = 0;        // dwBusyStatus bits
    int64_t busyUntilMs = 0;  // busy from an engine operation ends then (0: until cleared)
    bool sleeping = false;
    bool cleaning = false;
    std::vector<ErrorLogEntry> errorLog;

    uint32_t userMode = 0;
    uint32_t sleepWord = 15;
    uint32_t calibrationTimer = 0;
    uint32_t cassetteByte = 0;
    uint32_t longSleepMinutes = 240;
    std::array<uint8_t, 18> serviceSettings{};
    std::array<int16_t, 6> positionAdjustment{};
    std::map<uint64_t, std::vector<uint8_t>> engine;  // (class << 32 | group << 16 | item) -> value
    // Engine items the printer does not have (`engine delete`): codes 33 and 34 fail on them.
    // Every other item never written reads as zeros.
    std::set<uint64_t> engineMissing;
    // The shell's answers of codes 38 (x, y, scale, divisor, K, C, M, Y), 4 and 40; without
    // them the printer makes its own.
    std::optional<std::array<uint32_t, 8>> imageDensity;
    std::optional<std::vector<uint8_t>> calibration;
    std::optional<std::vector<uint32_t>> resettable;
    NetworkSettings network;
    std::array<LogState, 2> logs{};  // operation-message log, printer-internal log
    std::map<uint32_t, uint32_t> counters;

    // Host-side notices (control codes) the printer remembers.
    uint32_t statusSensing = 1, visible = 0, timeNotification = 0, hostSuspended = 0;

    // The job and control codes received (code, parameter), since the device started or the
    // shell's `controls clear`, the newest kMaxControls; and the shell's `option` values that
    // replace the reported operation flags and display code. None of these is persisted.
    std::vector<std::pair<uint32_t, uint32_t>> controls;
    std::optional<uint32_t> forcedOperations;
    std::optional<uint32_t> forcedDisplay;

    // Settings lock (codes 45 and 46): not persisted.
    uint32_t lockToken = 0;
    uint32_t lockOwner = 0;  // connection that holds it
    uint32_t nextToken = 0x1000;

    // The shell's arranged failures, none persisted: codes that fail with an error (`fail`,
    // `fail-request`), engine items of code 33 or 34 that fail (by code and EngineKey), part
    // records of code 19 that fail (`part-fail`); a failure `once` goes after its first use.
    struct Failure {
        uint32_t error = 0;
        bool once = false;
    };
    std::map<uint32_t, Failure> failingRequests;
    std::map<std::pair<uint32_t, uint64_t>, Failure> failingItems;
    std::map<uint32_t, Failure> failingParts;
    // The configuration code 2 reports (`config cassettes`, `config duplex`, `option ...`).
    uint32_t cassettes = 4;
    bool duplexUnit = true;
    bool networkStatus = true;
    // The version text of code 8 (`version TEXT`); not persisted.
    std::string versionText = kDefaultVersionText;
    // The device requests answered, the newest kMaxRequests (`requests`), not persisted: the
    // input of a code-32 request is never kept (it carries the root password), only its size.
    struct AnsweredRequest {
        uint32_t code = 0;
        size_t size = 0;
        std::vector<uint8_t> input;
        bool ok = false;
        uint32_t error = 0;
    };
    std::deque<AnsweredRequest> requests;

    void Reset();  // factory defaults
};

// A part as the printer leaves the factory (its life, entry type and whether it counts seconds).
Part DefaultPart(uint32_t id);

// Text file <machine>/devices/<PORT>.state. SaveState is StateText written whole by
// WriteStateText (a new file renamed over the old one).
bool SaveState(const PrinterState& s, const std::filesystem::path& file, std::string* error);
std::string StateText(const PrinterState& s);
bool WriteStateText(const std::string& text, const std::filesystem::path& file,
                    std::string* error);
std::optional<PrinterState> LoadState(const std::filesystem::path& file, std::string* error);

inline constexpr size_t kMaxControls = 1000;

// The status record of the state, and its display code (the shell's forced one, if any).
std::vector<uint8_t> BuildStatus(const PrinterState& s);
uint32_t DisplayCodeOf(const PrinterState& s);

// The page memory: what the printer holds of the pages it has not printed yet. The printer takes
// a page only when it fits beside the pages it holds in its pageMemoryBytes (one page larger
// than the whole memory is taken when the memory is empty); until then the page stays with the
// host.
size_t HeldBytes(const PrinterState& s);
bool PageFits(const PrinterState& s, size_t bytes);
// Whether data of this job are dropped on arrival (the job was cancelled at the printer).
bool IsDiscarding(const PrinterState& s, uint32_t jobId);

// The job that is printing: the first one that is not paused.
Job* ActiveJob(PrinterState& s);
// Whether the active job may print its next sheet now.
bool CanPrint(const PrinterState& s);
// The one sheet printed: counters, supplies, and the job's end when it was the last.
void PrintSheet(PrinterState& s);
// Ends jobs that are cancelling or complete; true when something changed.
bool RetireJobs(PrinterState& s);

// Job data and controls arriving from the host, on `connection`. A new document ends every
// other document still unfinished as aborted: a port carries one document at a time, so the
// host that sent it has given it up.
void StartDocument(PrinterState& s, uint32_t jobId, const std::string& computer,
                   const std::string& user, const std::string& document, uint32_t connection = 0);
void AnnounceJob(PrinterState& s, uint32_t jobId, uint32_t pages, const std::string& computer,
                 const std::string& user, const std::string& document, uint32_t connection = 0);
void ReceivePage(PrinterState& s, uint32_t jobId, std::span<const uint8_t> block);
void EndDocument(PrinterState& s, uint32_t jobId);
void Control(PrinterState& s, uint32_t code, uint32_t parameter, int64_t nowMs);

struct DeviceAnswer {
    bool ok = false;
    uint32_t error = 0;
    std::vector<uint8_t> output;
};
DeviceAnswer DeviceRequest(PrinterState& s, uint32_t connection, uint32_t code,
                           std::span<const uint8_t> input, uint32_t capacity, int64_t nowMs);

// Drops a settings lock that a closed connection still holds, and ends as aborted the
// documents it had not finished sending.
void ReleaseConnection(PrinterState& s, uint32_t connection);
// Power on: the jobs of before lost their pages and their hosts; each ends as aborted.
void AbortEveryJob(PrinterState& s);

// The connection number of the shell when it holds the settings lock (`lock hold`).
inline constexpr uint32_t kShellConnection = 0xFFFFFFFFu;
inline constexpr size_t kMaxRequests = 1000;
// The error of `fail-request` and `fail-item` without one.
inline constexpr uint32_t kDefaultFailure = 0x200000d1;
// The engine item key of "CLASS/GROUP/ITEM", and its text again.
bool ParseEngineItem(const std::string& text, uint64_t* key);
std::string EngineItemText(uint64_t key);
// "a.b.c.d" with each part 0 to 255.
bool ParseAddress(const std::string& text, std::array<uint8_t, 4>* out);
// Per request, oldest first: "CODE SIZE INPUT ok" or "CODE SIZE INPUT error 0x...". INPUT is
// the input in hexadecimal up to 16 bytes, "-" for none, "..." when longer, "hidden" for code
// 32; for codes 33 to 35 the engine item and the value bytes after the header ("3/20/1 0c00",
// "4/8/24 -").
std::string DescribeRequests(const PrinterState& s);
// "CODE VALUE" per error history entry, newest first.
std::string DescribeHistory(const PrinterState& s);

// Shell operations (the control socket): false with a reason for an unknown place or value.
bool ParseSource(const std::string& text, uint32_t* source);
bool ParsePaperSize(const std::string& text, uint32_t* size);
bool ParseJamPlace(const std::string& text, uint32_t* bit);
bool ParseCoverPlace(const std::string& text, uint32_t* bit);
bool ParseColour(const std::string& text, Colour* colour);
std::string DescribeStatus(const PrinterState& s);
std::string DescribeSettings(const PrinterState& s);
std::string DescribeCounters(const PrinterState& s);
std::string DescribeJobs(const PrinterState& s);
// "0x80C 0" per control received, oldest first.
std::string DescribeControls(const PrinterState& s);

}  // namespace zqr4w::printer
