// The system time, file times and the time zone. The zone follows the machine's locale:
// Tokyo (UTC+9, no daylight saving) for Japanese, US Eastern with its daylight saving rule
// for English.
#include <windows.h>

#include <chrono>
#include <cstring>

#include "winsim/internal/machine.h"

namespace {

// Treats time as a signed 64-bit count of 100-ns ticks since 1601 and converts it to calendar
// fields, FILETIME pairs and local time. DaysFromCivil and CivilFromDays do the calendar
// arithmetic; FromTicks and the daylight saving rules build on them. Zone picks the rules from the
// machine's locale, InDaylightTime tests an instant against them, and LocalOffsetTicks turns both
// into the shift that the local-time calls add or subtract. The exported functions check their
// pointers and ranges first, because the helpers do not.
constexpr int64_t kTicksPerSecond = 10'000'000;
// 100-ns ticks from 1601-01-01 to 1970-01-01.
constexpr int64_t kUnixEpochTicks = 116444736000000000LL;

bool IsLeapYear(int y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

// m must be 1 to 12, since it indexes the table directly.
int DaysInMonth(int y, int m) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && IsLeapYear(y) ? 29 : kDays[m - 1];
}

// Days since 1601-01-01 (a Monday).
int64_t DaysFromCivil(int y, int m, int d) {
    // Years are counted from March, so January and February belong to the year before and the leap
    // day falls at the end.
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    // (153 * mp + 2) / 5 gives the days before month mp counted from March: 0 for March, 31 for
    // April, 61 for May. For 1601-01-01 the year becomes 1600, era 4, yoe 0 and doy 306, so 4 *
    // 146097 + 306 - 584694 = 0.
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 584694;  // 584694 = days from 0000-03-01 to 1601-01-01
}

// The inverse of DaysFromCivil. Day 0 gives era 4, doe 306, yoe 0 and mp 10, which is 1 January;
// the year is then raised by one to 1601. *m must be written before *y, which reads it.
void CivilFromDays(int64_t days, int* y, int* m, int* d) {
    days += 584694;
    // Division truncates toward zero, so the subtraction makes negative day numbers round down to
    // the right era.
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const int64_t doe = days - era * 146097;
    // Takes out the leap days before dividing by 365, so the last day of a leap year does not
    // spill into the next year.
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    *d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    *m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    *y = static_cast<int>(yoe + era * 400 + (*m <= 2));
}

int64_t NowTicks() {
    auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    return kUnixEpochTicks +
           std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count() / 100;
}

// Expects ticks of zero or more, as a negative remainder would give wrong clock fields. Anything
// below a millisecond is dropped.
SYSTEMTIME FromTicks(int64_t ticks) {
    SYSTEMTIME t{};
    int64_t days = ticks / (86400 * kTicksPerSecond);
    int64_t rest = ticks % (86400 * kTicksPerSecond);
    int y, m, d;
    CivilFromDays(days, &y, &m, &d);
    t.wYear = static_cast<WORD>(y);
    t.wMonth = static_cast<WORD>(m);
    t.wDay = static_cast<WORD>(d);
    // Sunday is 0 in this field, so day 0 gives 1 and day 6 gives 0.
    t.wDayOfWeek = static_cast<WORD>((days + 1) % 7);  // 1601-01-01 was a Monday
    t.wHour = static_cast<WORD>(rest / (3600 * kTicksPerSecond));
    t.wMinute = static_cast<WORD>(rest / (60 * kTicksPerSecond) % 60);
    t.wSecond = static_cast<WORD>(rest / kTicksPerSecond % 60);
    t.wMilliseconds = static_cast<WORD>(rest / 10000 % 1000);
    return t;
}

FILETIME ToFileTime(int64_t ticks) {
    FILETIME f;
    f.dwLowDateTime = static_cast<DWORD>(ticks & 0xFFFFFFFF);
    f.dwHighDateTime = static_cast<DWORD>(static_cast<uint64_t>(ticks) >> 32);
    return f;
}

int64_t TicksOf(const FILETIME& f) {
    // The high half is widened before the shift, because shifting a 32-bit value by 32 is
    // undefined.
    return static_cast<int64_t>(static_cast<uint64_t>(f.dwHighDateTime) << 32 | f.dwLowDateTime);
}

bool IsJapanese() {
    const winsim::MachineConfig* m = winsim::CurrentMachine();
    // With no current machine the zone is the Japanese one.
    return !m || PRIMARYLANGID(m->locale) == LANG_JAPANESE;
}

void CopyName(WCHAR* dst, const char16_t* src) {
    std::size_t i = 0;
    // Stops at 31 characters to leave room for the terminator in the 32-element name fields.
    for (; src[i] && i < 31; ++i) dst[i] = src[i];
    dst[i] = 0;
}

// The day of the n-th (5 = last) given weekday of a month.
int NthWeekday(int year, int month, int weekday, int n) {
    int first = static_cast<int>((DaysFromCivil(year, month, 1) + 1) % 7);
    // Adding 7 keeps the remainder from going negative. March 2024 starts on a Friday (5), so its
    // second Sunday is 1 + 2 + 7 = 10. A fifth weekday the month lacks is moved back a week below.
    int day = 1 + (weekday - first + 7) % 7 + (n - 1) * 7;
    while (day > DaysInMonth(year, month)) day -= 7;
    return day;
}

TIME_ZONE_INFORMATION Zone() {
    TIME_ZONE_INFORMATION z{};
    if (IsJapanese()) {
        // Bias is the minutes added to local time to reach UTC, so zones east of Greenwich are
        // negative.
        z.Bias = -540;
        CopyName(z.StandardName, u"東京 (標準時)");
        CopyName(z.DaylightName, u"東京 (夏時間)");
        // DaylightDate stays zero here; a month of 0 is what InDaylightTime and
        // GetTimeZoneInformation take as no daylight saving.
        return z;
    }
    z.Bias = 300;
    CopyName(z.StandardName, u"Eastern Standard Time");
    CopyName(z.DaylightName, u"Eastern Daylight Time");
    // From the first Sunday of November and the second Sunday of March, at 2:00.
    z.StandardDate = SYSTEMTIME{0, 11, 0, 1, 2, 0, 0, 0};
    // Year 0 marks a yearly rule: the third field is the weekday, Sunday being 0, and the fourth
    // is its occurrence in the month, not a date.
    z.DaylightDate = SYSTEMTIME{0, 3, 0, 2, 2, 0, 0, 0};
    z.DaylightBias = -60;
    return z;
}

bool InDaylightTime(const TIME_ZONE_INFORMATION& z, int64_t utc_ticks) {
    if (!z.DaylightDate.wMonth) return false;
    // The rules name local standard time.
    const int64_t standard = utc_ticks - static_cast<int64_t>(z.Bias) * 60 * kTicksPerSecond;
    // The year comes from the shifted time, since around New Year it can differ from the UTC year:
    // 03:00 UTC on 1 January 2024 is still 2023 in the Eastern zone.
    const int year = FromTicks(standard).wYear;
    auto transition = [&](const SYSTEMTIME& rule) {
        int day = NthWeekday(year, rule.wMonth, rule.wDayOfWeek, rule.wDay);
        return (DaysFromCivil(year, rule.wMonth, day) * 86400 + rule.wHour * 3600) *
               kTicksPerSecond;
    };
    return standard >= transition(z.DaylightDate) && standard < transition(z.StandardDate);
}

// Minutes to add to UTC for local time now.
int64_t LocalOffsetTicks(int64_t utc_ticks) {
    TIME_ZONE_INFORMATION z = Zone();
    LONG bias = z.Bias + (InDaylightTime(z, utc_ticks) ? z.DaylightBias : z.StandardBias);
    // The result is in ticks, with the sign turned round because Bias leads from local time to
    // UTC. Tokyo's -540 becomes +324,000,000,000, which is nine hours.
    return -static_cast<int64_t>(bias) * 60 * kTicksPerSecond;
}

}  // namespace

extern "C" {

void WINAPI GetSystemTime(LPSYSTEMTIME out) {
    if (out) *out = FromTicks(NowTicks());
}

void WINAPI GetLocalTime(LPSYSTEMTIME out) {
    if (!out) return;
    // One reading serves both the time and its offset, so they describe the same instant.
    int64_t now = NowTicks();
    *out = FromTicks(now + LocalOffsetTicks(now));
}

void WINAPI GetSystemTimeAsFileTime(LPFILETIME out) {
    if (out) *out = ToFileTime(NowTicks());
}

BOOL WINAPI FileTimeToSystemTime(const FILETIME* in, LPSYSTEMTIME out) {
    // A set top bit would turn negative in TicksOf, which FromTicks cannot handle.
    if (!in || !out || (in->dwHighDateTime & 0x80000000u)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *out = FromTicks(TicksOf(*in));
    return TRUE;
}

BOOL WINAPI SystemTimeToFileTime(const SYSTEMTIME* in, LPFILETIME out) {
    // The month is checked before DaysInMonth uses it as an index. The upper year limit keeps the
    // ticks within a signed 64-bit value. wDayOfWeek is ignored.
    if (!in || !out || in->wYear < 1601 || in->wYear > 30827 || in->wMonth < 1 || in->wMonth > 12 ||
        in->wDay < 1 || in->wDay > DaysInMonth(in->wYear, in->wMonth) || in->wHour > 23 ||
        in->wMinute > 59 || in->wSecond > 59 || in->wMilliseconds > 999) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    int64_t days = DaysFromCivil(in->wYear, in->wMonth, in->wDay);
    int64_t seconds = days * 86400 + in->wHour * 3600 + in->wMinute * 60 + in->wSecond;
    *out = ToFileTime(seconds * kTicksPerSecond + in->wMilliseconds * 10000LL);
    return TRUE;
}

// Both directions use the zone's current bias, as Windows does (not the bias of the date).
BOOL WINAPI FileTimeToLocalFileTime(const FILETIME* in, LPFILETIME out) {
    if (!in || !out) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *out = ToFileTime(TicksOf(*in) + LocalOffsetTicks(NowTicks()));
    return TRUE;
}

// Undoes FileTimeToLocalFileTime as long as the current offset is the same at both calls.
BOOL WINAPI LocalFileTimeToFileTime(const FILETIME* in, LPFILETIME out) {
    if (!in || !out) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *out = ToFileTime(TicksOf(*in) - LocalOffsetTicks(NowTicks()));
    return TRUE;
}

// Joins the halves so that the high one decides first, and compares them unsigned. A null argument
// gives 0, the same answer as equal times.
LONG WINAPI CompareFileTime(const FILETIME* a, const FILETIME* b) {
    if (!a || !b) return 0;
    uint64_t x = static_cast<uint64_t>(a->dwHighDateTime) << 32 | a->dwLowDateTime;
    uint64_t y = static_cast<uint64_t>(b->dwHighDateTime) << 32 | b->dwLowDateTime;
    return x < y ? -1 : x > y ? 1 : 0;
}

DWORD WINAPI GetTimeZoneInformation(LPTIME_ZONE_INFORMATION out) {
    if (!out) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return TIME_ZONE_ID_INVALID;
    }
    *out = Zone();
    if (!out->DaylightDate.wMonth) return TIME_ZONE_ID_UNKNOWN;
    return InDaylightTime(*out, NowTicks()) ? TIME_ZONE_ID_DAYLIGHT : TIME_ZONE_ID_STANDARD;
}

}  // extern "C"
