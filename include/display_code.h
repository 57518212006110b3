// DisplayCode: the dwPrinterStatus of a PrinterStatusRecord, which selects the row of the
// presentation library's display table.
#pragma once

#include <windows.h>

#include <algorithm>
#include <iterator>

// Names the status codes a printer record can carry and offers two independent tests on them.
// IsDisplayCode looks a raw DWORD up in kDisplayCodes, while IsErrorDisplayCode compares it with
// fixed ranges and reads neither the enum nor the array. A new code therefore has to be entered in
// the enum and the array, and in the ranges too if it counts as an error.
enum DisplayCode : DWORD {
    DISPLAY_GETTING_STATUS = 1,
    DISPLAY_NO_SERVER = 2,
    DISPLAY_WRONG_PORT = 3,
    DISPLAY_PORT_BUSY = 4,
    DISPLAY_NETWORK_BOARD_ERROR = 5,
    DISPLAY_COMMUNICATION_ERROR = 6,
    DISPLAY_INCOMPATIBLE_PRINTER = 7,
    DISPLAY_CANNOT_PRINT = 101,
    DISPLAY_DISK_FULL = 102,
    DISPLAY_ERROR_103 = 103,
    DISPLAY_OUT_OF_MEMORY = 104,
    DISPLAY_UPDATING_FIRMWARE = 151,
    DISPLAY_SERVICE_ERROR = 201,
    DISPLAY_PAPER_JAM = 301,
    DISPLAY_ERROR_302 = 302,
    DISPLAY_COVER_OPEN = 303,
    DISPLAY_ERROR_304 = 304,
    DISPLAY_ERROR_305 = 305,
    DISPLAY_ERROR_306 = 306,
    DISPLAY_ERROR_307 = 307,
    DISPLAY_FUSER_MISSING = 308,
    DISPLAY_ERROR_309 = 309,
    DISPLAY_DRUM_MISSING = 401,
    DISPLAY_TONER_COVER_OPEN = 402,
    DISPLAY_WASTE_TONER_MISSING = 403,
    DISPLAY_ERROR_404 = 404,
    DISPLAY_DRUM_REPLACE = 405,
    DISPLAY_TONER_REPLACE = 406,
    DISPLAY_WASTE_TONER_FULL = 407,
    DISPLAY_DRUM_END_OF_LIFE = 408,
    DISPLAY_ERROR_409 = 409,
    DISPLAY_ERROR_410 = 410,
    DISPLAY_ERROR_411 = 411,
    DISPLAY_ERROR_412 = 412,
    DISPLAY_PRINT_FAILED = 501,
    DISPLAY_CHECK_PRINT = 502,
    DISPLAY_ERROR_503 = 503,
    DISPLAY_ERROR_504 = 504,
    DISPLAY_ERROR_505 = 505,
    DISPLAY_ERROR_551 = 551,
    DISPLAY_ERROR_552 = 552,
    DISPLAY_ERROR_553 = 553,
    DISPLAY_PAPER_MISMATCH = 601,
    DISPLAY_PAPER_SOURCE_MISMATCH = 602,
    DISPLAY_PAPER_OUT = 603,
    DISPLAY_CASSETTE_OPEN = 604,
    // Counts as an error in IsErrorDisplayCode despite its INFO name, whereas 607 does not.
    DISPLAY_INFO_605 = 605,
    DISPLAY_CHECK_PAPER = 606,
    DISPLAY_INFO_607 = 607,
    DISPLAY_CLEANING = 701,
    DISPLAY_PREPARING = 702,
    DISPLAY_INFO_801 = 801,
    DISPLAY_PRINTING = 802,
    DISPLAY_CANCELLING = 803,
    DISPLAY_PAUSED = 804,
    DISPLAY_SLEEPING = 901,
    // The record keeps 902 while PSWDisplay.code gives 406, so the two fields differ for the same
    // status; 903 and 603 behave alike.
    DISPLAY_TONER_REPLACE_IDLE = 902,  // shown as 406
    DISPLAY_PAPER_OUT_IDLE = 903,      // shown as 603
    DISPLAY_READY = 904,
};

// Every code of the display table, in table order (59 codes).
inline constexpr DWORD kDisplayCodes[] = {
    1,   2,   3,   4,   5,   6,   7,   101, 102, 103, 104, 151, 201, 301, 302,
    303, 304, 305, 306, 307, 308, 309, 401, 402, 403, 404, 405, 406, 407, 408,
    409, 410, 411, 412, 501, 502, 503, 504, 505, 551, 552, 553, 601, 602, 603,
    604, 605, 606, 607, 701, 702, 801, 802, 803, 804, 901, 902, 903, 904};
// Checks the number of entries only: a mistyped or repeated value, or an enum member absent from
// the array, still compiles.
static_assert(std::size(kDisplayCodes) == 59);

inline constexpr bool IsDisplayCode(DWORD code) {
    // A linear search, so table order does not matter here; std::find in a constexpr function
    // needs C++20. Zero and gaps such as 8 reach the end and give false.
    return std::find(std::begin(kDisplayCodes), std::end(kDisplayCodes), code) !=
           std::end(kDisplayCodes);
}

// The error codes: a status window shows itself for them, and the status manager's start rule
// for "Showing" 2 tests the same set: 2-7, 101-104, 151, 201-203, 301-309, 401-412, 501-505,
// 551-553, 601-606, 902 and 903.
inline constexpr bool IsErrorDisplayCode(DWORD code) {
    // The ranges are wider than the table: 202 gives true here but false in IsDisplayCode, so an
    // error code need not have a table entry.
    return (code >= 2 && code <= 7) || (code >= 101 && code <= 104) || code == 151 ||
           (code >= 201 && code <= 203) || (code >= 301 && code <= 309) ||
           (code >= 401 && code <= 412) || (code >= 501 && code <= 505) ||
           (code >= 551 && code <= 553) || (code >= 601 && code <= 606) || code == 902 ||
           code == 903;
}
