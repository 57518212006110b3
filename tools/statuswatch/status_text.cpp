/*
 * Turns the status data received about a printer into one line of English. DescribeCopyData
 * chooses the reading by the data's code and passes it on to DescribeStatusRecord or
 * DescribeShortStatus, or reads a new printer name itself. Both of those check the data before
 * using a field, and data that fails the check is described by its size instead. A full record is
 * turned into separate phrases by the helpers and constant tables, then joined with commas. Codes
 * and job states without a text are shown as numbers, so that new values remain visible.
 */
#include "status_text.h"

#include <cstdio>
#include <iterator>
#include <string_view>
#include <vector>

#include "display_code.h"
#include "printer_status_record.h"
#include "short_status.h"
#include "status_manager_names.h"
#include "status_record_reader.h"

namespace statuswatch {

namespace {

struct CodeText {
    DWORD code;
    const char* text;
};

// The display codes with a meaning of their own; the others show as "status N".
const CodeText kDisplayTexts[] = {
    {DISPLAY_GETTING_STATUS, "Getting the status"},
    {DISPLAY_NO_SERVER, "No connection with the server"},
    {DISPLAY_WRONG_PORT, "Wrong port"},
    {DISPLAY_PORT_BUSY, "The port is in use"},
    {DISPLAY_NETWORK_BOARD_ERROR, "Network board error"},
    {DISPLAY_COMMUNICATION_ERROR, "Communication error"},
    {DISPLAY_INCOMPATIBLE_PRINTER, "Incompatible printer"},
    {DISPLAY_CANNOT_PRINT, "Cannot print"},
    {DISPLAY_DISK_FULL, "Not enough disk space"},
    {DISPLAY_OUT_OF_MEMORY, "Not enough memory"},
    {DISPLAY_UPDATING_FIRMWARE, "Updating the firmware"},
    {DISPLAY_SERVICE_ERROR, "Service error"},
    {DISPLAY_PAPER_JAM, "Paper jam"},
    {DISPLAY_COVER_OPEN, "Cover open"},
    {DISPLAY_FUSER_MISSING, "Fuser missing or not set right"},
    {DISPLAY_DRUM_MISSING, "No drum cartridge"},
    {DISPLAY_TONER_COVER_OPEN, "Toner cover open or no toner cartridge"},
    {DISPLAY_WASTE_TONER_MISSING, "No waste toner container"},
    {DISPLAY_DRUM_REPLACE, "Drum cartridge must be replaced"},
    {DISPLAY_TONER_REPLACE, "Toner cartridge must be replaced"},
    {DISPLAY_WASTE_TONER_FULL, "Waste toner container full"},
    {DISPLAY_DRUM_END_OF_LIFE, "Drum cartridge at the end of its life"},
    {DISPLAY_PRINT_FAILED, "Printing failed"},
    {DISPLAY_CHECK_PRINT, "Check the print"},
    {DISPLAY_PAPER_MISMATCH, "Paper other than the job asks for"},
    {DISPLAY_PAPER_SOURCE_MISMATCH, "Paper in the source other than the job asks for"},
    {DISPLAY_PAPER_OUT, "Out of paper"},
    {DISPLAY_CASSETTE_OPEN, "Cassette open"},
    {DISPLAY_CHECK_PAPER, "Check the paper"},
    {DISPLAY_CLEANING, "Cleaning"},
    {DISPLAY_PREPARING, "Preparing"},
    {DISPLAY_PRINTING, "Printing"},
    {DISPLAY_CANCELLING, "Cancelling"},
    {DISPLAY_PAUSED, "Paused"},
    {DISPLAY_SLEEPING, "Sleeping"},
    {DISPLAY_TONER_REPLACE_IDLE, "Toner cartridge must be replaced (idle)"},
    {DISPLAY_PAPER_OUT_IDLE, "Out of paper (idle)"},
    {DISPLAY_READY, "Ready"},
};

// Codes of the short status, a separate set from the display codes above; DescribeShortStatus
// reports one that is not listed by its number.
const CodeText kShortTexts[] = {
    {SHORT_STATUS_PORT_UNUSABLE, "the port cannot be used for the printer"},
    {SHORT_STATUS_PORT_FREE, "no status from the printer yet, the port is free"},
    {SHORT_STATUS_PORT_BUSY, "the port is busy with another printer's job"},
    {SHORT_STATUS_NO_CONNECTION, "no connection with the print server"},
};

// Consulted only when the record carries no paper name of its own; PaperText writes a size not
// listed here as a number.
const CodeText kPaperSizes[] = {
    {1, "A3"},
    {2, "A4"},
    {3, "A5"},
    {6, "B4"},
    {7, "B5"},
    {10, "executive"},
    {11, "ledger"},
    {12, "legal"},
    {13, "letter"},
    {14, "postcard"},
    {15, "reply postcard"},
    {PAPER_SIZE_USER_DEFINED, "user-defined size"},
    {21, "envelope C5"},
    {22, "envelope COM10"},
    {23, "envelope Monarch"},
    {24, "envelope DL"},
    {25, "envelope B5"},
    {26, "envelope You 4"},
    {27, "envelope Kaku 2"},
    {28, "envelope You 2"},
    {55, "4-on-1 postcard"},
    {74, "SRA3"},
    {102, "12x18"},
};

// A bit of a status word and its name.
struct BitName {
    // BitNames tests this with a plain AND, so an entry should hold a single bit: a wider mask
    // would match when just one of its bits is set.
    DWORD bit;
    const char* name;
};

// These match a nibble already shifted down to bit 0, which lets Colours use one table for toners
// and drums. The table order is the order of the letters in the text.
const BitName kColours[] = {
    {SUPPLY_TONER_BLACK, "K"},
    {SUPPLY_TONER_CYAN, "C"},
    {SUPPLY_TONER_MAGENTA, "M"},
    {SUPPLY_TONER_YELLOW, "Y"},
};

const BitName kJamPlaces[] = {
    {JAM_CASSETTE1, "cassette 1"},
    {JAM_CASSETTE2, "cassette 2"},
    {JAM_CASSETTE3, "cassette 3"},
    {JAM_CASSETTE4, "cassette 4"},
    {JAM_FRONT_COVER, "front cover"},
    {JAM_DUPLEX, "duplex unit"},
    {JAM_FURTHER1, "a further place (0x80)"},
    {JAM_FURTHER2, "a further place (0x1000)"},
};

const BitName kCovers[] = {{COVER_FRONT, "front cover"}, {COVER_TOP, "top cover"}};

const BitName kBusy[] = {
    {BUSY_INITIALISING, "initialising"},
    {BUSY_CALIBRATING, "calibrating"},
    {BUSY_SUPPLYING_TONER, "supplying toner"},
    {BUSY_LIFTING_PAPER, "lifting paper"},
    {BUSY_EJECTING_BLANK, "ejecting a blank sheet"},
};

// Bare numbers, because the caller puts "open cassette " in front of the whole list.
const BitName kOpenCassettes[] = {
    {CASSETTE_OPEN_1, "1"}, {CASSETTE_OPEN_2, "2"}, {CASSETTE_OPEN_3, "3"}};

// Returns the first match, or null for an unknown code; each caller must supply its own fallback
// text.
const char* Lookup(const CodeText* table, size_t count, DWORD code) {
    for (size_t i = 0; i < count; ++i)
        if (table[i].code == code) return table[i].text;
    return nullptr;
}

std::string Hex(DWORD value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%lX", static_cast<unsigned long>(value));
    return text;
}

// The names of the set bits of value, then every set bit without a name, in hexadecimal.
template <size_t N>
std::string BitNames(DWORD value, const BitName (&names)[N], const char* separator = ", ") {
    // With names for 0x1 and 0x2 only, the value 0x9 gives the name of 0x1 followed by "bit 0x8".
    // A value of 0 gives an empty string, which addList relies on to leave the phrase out.
    std::string out;
    auto add = [&](const std::string& part) {
        if (!out.empty()) out += separator;
        out += part;
    };
    // Collects the bits of the whole table, set or not, so that the second loop can tell which
    // ones have no name.
    DWORD named = 0;
    for (const auto& n : names) {
        named |= n.bit;
        if (value & n.bit) add(n.name);
    }
    // The loop ends when the shift pushes the single bit out of the DWORD and leaves 0.
    for (DWORD bit = 1; bit; bit <<= 1)
        if ((value & bit) && !(named & bit)) add("bit " + Hex(bit));
    return out;
}

// The colour letters of a toner nibble (shift 0) or a drum nibble (shift 8).
std::string Colours(DWORD value, int shift) {
    // The mask comes after the shift and removes the rest of the word. Without it, neighbouring
    // bits such as the other nibble would be listed as unnamed bits.
    return BitNames((value >> shift) & SUPPLY_TONER_MASK, kColours, " ");
}

std::string Quoted(std::string_view s) {
    return "'" + std::string(s) + "'";
}

// Strips leading backslashes only, so "\\PC1" becomes "PC1". The result still points into the
// caller's characters and must not outlive them.
std::string_view WithoutBackslashes(std::string_view name) {
    while (!name.empty() && name.front() == '\\') name.remove_prefix(1);
    return name;
}

std::string PaperText(const PaperEntry& paper) {
    std::string out;
    // The name in the record wins over the size code.
    if (!paper.name.empty()) {
        out = Quoted(paper.name);
    } else if (const char* size =
                   Lookup(kPaperSizes, std::size(kPaperSizes), paper.item.dwPaperSize)) {
        out = size;
    } else {
        out = "paper size " + std::to_string(paper.item.dwPaperSize);
    }
    DWORD source = paper.item.dwPaperSource;
    // The manual tray is tested before the range check, so its code cannot be taken for a cassette
    // number.
    if (source == PAPER_SOURCE_MANUAL)
        out += " in the manual tray";
    else if (source <= PAPER_SOURCE_CASSETTE_MAX)
        out += " in cassette " + std::to_string(source);
    else
        out += " in source " + std::to_string(source);
    if (paper.item.dwFeedDirection != 0) out += ", horizontal feed";
    return out;
}

// Builds for example "job 12 'Report' of guest from PC1 printing, 3 of 10 pages printed, paused".
// A zero id and empty names are left out together with their linking words.
std::string JobText(const JobEntry& job) {
    const JobItem& j = job.item;
    std::string out = "job";
    if (j.dwJobId) out += " " + std::to_string(j.dwJobId);
    if (!job.document.empty()) out += " " + Quoted(job.document);
    if (!job.user.empty()) out += " of " + std::string(job.user);
    if (!job.computer.empty()) out += " from " + std::string(WithoutBackslashes(job.computer));
    switch (j.dwJobStatus) {
        case JOB_ITEM_QUEUED:
            out += " queued at the printer";
            break;
        case JOB_ITEM_PRINTING:
            out += " printing";
            break;
        case JOB_ITEM_ENDED:
            out += " ended";
            break;
        default:
            out += " in job state " + std::to_string(j.dwJobStatus);
            break;
    }
    out += ", " + std::to_string(j.dwPrintedPages);
    if (j.dwTotalPages) out += " of " + std::to_string(j.dwTotalPages);
    // The noun follows the total when it is known, otherwise the printed count: "1 of 5 pages
    // printed", "0 of 1 page printed", but "1 page printed" without a total.
    out += j.dwTotalPages == 1 || (!j.dwTotalPages && j.dwPrintedPages == 1) ? " page printed"
                                                                             : " pages printed";
    // The flags are independent of each other and of the job state, so several can follow one
    // another.
    if (j.dwJobFlags & JOB_ITEM_FLAG_PAUSED) out += ", paused";
    if (j.dwJobFlags & JOB_ITEM_FLAG_CANCELLING) out += ", being cancelled";
    if (j.dwJobFlags & JOB_ITEM_FLAG_SENDING) out += ", being sent";
    if (j.dwJobFlags & JOB_ITEM_FLAG_SENT) out += ", sent";
    return out;
}

// Decides whether DescribeStatusRecord mentions the current paper; under other display codes the
// paper is not reported.
bool AsksForPaper(DWORD code) {
    return code == DISPLAY_PAPER_MISMATCH || code == DISPLAY_PAPER_SOURCE_MISMATCH ||
           code == DISPLAY_PAPER_OUT || code == DISPLAY_PAPER_OUT_IDLE;
}

}  // namespace

std::string DisplayCodeText(DWORD code) {
    if (const char* text = Lookup(kDisplayTexts, std::size(kDisplayTexts), code)) return text;
    return "status " + std::to_string(code);
}

std::string DescribeStatusRecord(const void* data, size_t size) {
    StatusRecordFault fault;
    // Nothing in the record is read before this check succeeds; fault is used only when it does
    // not.
    auto view = PrinterStatusRecordView::Check(data, size, &fault);
    if (!view)
        return "a status record that does not hold together (" +
               std::string(StatusRecordFaultText(fault)) + ", " + std::to_string(size) + " bytes)";
    const PrinterStatusRecord& r = view->Fixed();
    std::vector<std::string> parts;
    // Empty phrases are dropped here, so the joining at the end cannot produce doubled commas.
    auto add = [&](std::string part) {
        if (!part.empty()) parts.push_back(std::move(part));
    };
    // The leading words appear only when the list has something in it, so a zero status word adds
    // nothing to the text.
    auto addList = [&](const char* what, const std::string& list) {
        if (!list.empty()) parts.push_back(std::string(what) + list);
    };

    add(DisplayCodeText(r.dwPrinterStatus));
    addList("jam at ", BitNames(r.dwJamStatus, kJamPlaces));
    addList("open ", BitNames(r.dwCoverStatus, kCovers));
    addList("open cassette ", BitNames(r.dwCassetteOpenStatus, kOpenCassettes));
    addList("busy ", BitNames(r.dwBusyStatus, kBusy));
    if (DWORD n = view->ErrorCodeCount()) {
        std::string codes = "service codes";
        for (DWORD i = 0; i < n; ++i) {
            char text[16];
            DWORD c = view->ErrorCode(i);
            // Each code is shown as its high and low halves, four hexadecimal digits each:
            // 0x00120034 becomes " 0012 0034". That is ten characters and the terminator, which
            // fits the buffer.
            std::snprintf(text, sizeof text, " %04X %04X", static_cast<unsigned>(c >> 16),
                          static_cast<unsigned>(c & 0xFFFF));
            codes += text;
        }
        add(codes);
    }
    if (AsksForPaper(r.dwPrinterStatus)) add("wants " + PaperText(view->CurrentPaper()));
    if (r.dwOperationFlags & OPERATION_RESUMABLE_ERROR) add("can resume after the error");

    JobEntry job = view->CurrentJob();
    if (job.item.dwJobStatus != JOB_ITEM_NONE) add(JobText(job));
    // A single job is not counted, only two or more.
    if (DWORD n = view->JobCount(); n > 1) add(std::to_string(n) + " jobs at the printer");

    // The supply words share a layout, toners in the nibble at bit 0 and drums in the one at bit
    // 8. The phrases run from supplies that are out, through the third and second warning words,
    // to the first.
    addList("toner out ", Colours(r.dwSupplyErrorStatus, 0));
    addList("drum at the end of its life ", Colours(r.dwSupplyErrorStatus, 8));
    addList("replace toner ", Colours(r.dwSupplyWarningStatus3, 0));
    addList("toner warning ", Colours(r.dwSupplyWarningStatus2, 0));
    addList("replace drum soon ", Colours(r.dwSupplyWarningStatus2, 8));
    addList("toner low ", Colours(r.dwSupplyWarningStatus1, 0));
    addList("drum near its end ", Colours(r.dwSupplyWarningStatus1, 8));
    // Colours masks these bits away, so they need tests of their own.
    if (r.dwSupplyWarningStatus1 & SUPPLY_WASTE_TONER) add("waste toner container nearly full");
    if (r.dwSupplyWarningStatus1 & SUPPLY_FUSER) add("fuser near its end");

    std::string empty;
    // Cassettes are numbered from 1, and the text shows the same numbers, as in "1, 3".
    for (DWORD c = 1; c <= PAPER_SOURCE_CASSETTE_MAX; ++c)
        if (r.dwPaperWarningStatus & PaperWarningCassetteEmpty(c))
            empty += (empty.empty() ? "" : ", ") + std::to_string(c);
    addList("no paper in cassette ", empty);
    if (r.dwPaperWarningStatus & PAPER_WARNING_FURTHER) add("a further paper warning");
    // Both words are printed even if one is 0, so the reader can tell which of them holds a bit:
    // "0x0 0x4" means the second.
    if (r.dwOtherWarningStatus1 || r.dwOtherWarningStatus2)
        add("other warnings " + Hex(r.dwOtherWarningStatus1) + " " + Hex(r.dwOtherWarningStatus2));
    if (r.dwDeviceState == DEVICE_STATE_RECONFIGURE) add("configuration to be read again");

    std::string out;
    // The display text always comes first, so the result is never empty.
    for (const auto& p : parts) out += (out.empty() ? "" : ", ") + p;
    return out;
}

std::string DescribeShortStatus(const void* data, size_t size) {
    ShortStatus s;
    // s is read only after this succeeds.
    if (!ReadShortStatus(data, size, &s))
        return "a short status that does not hold together (" + std::to_string(size) + " bytes)";
    if (const char* text = Lookup(kShortTexts, std::size(kShortTexts), s.dwCode)) return text;
    return "a short status of unknown code " + std::to_string(s.dwCode);
}

std::string DescribeCopyData(ULONG_PTR code, const void* data, size_t size) {
    switch (code) {
        case kPswCopyStatus:
            return DescribeStatusRecord(data, size);
        case kPswCopyShortStatus:
            return DescribeShortStatus(data, size);
        // The name must end with a zero byte within size. Four bytes holding "ABC" and a zero give
        // 'ABC'; three bytes of "ABC" alone, no bytes at all or a null pointer give the message
        // about the missing end.
        case kPswCopyNewName: {
            const char* text = static_cast<const char*>(data);
            size_t length = 0;
            while (text && length < size && text[length]) ++length;
            if (!text || length == size) return "a new printer name without its end";
            return "the printer is now called " + Quoted(std::string_view(text, length));
        }
    }
    // Reached for codes the switch does not know; the data itself is not touched.
    return "unknown data of code " + std::to_string(code) + " (" + std::to_string(size) + " bytes)";
}

}  // namespace statuswatch
