// Locales: the machine's locale (Japanese or English - United States), GetLocaleInfoA and the
// date, time and number texts.
#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "winsim/internal/machine.h"
#include "winsim/internal/text.h"

namespace {

// The two locales that have data. Resolve turns every accepted LCID into one of them.
constexpr LCID kJapanese = 0x0411;
constexpr LCID kEnglishUS = 0x0409;

// One locale item with its text for both locales. Numbers are stored as text too and are parsed
// when a caller asks for a value.
struct LocaleItem {
    LCTYPE type;
    const char16_t* japanese;
    const char16_t* english;
};

// The locale items of Windows XP's Japanese and English (United States) locales.
constexpr LocaleItem kItems[] = {
    {LOCALE_ILANGUAGE, u"0411", u"0409"},
    {LOCALE_SLANGUAGE, u"日本語", u"English (United States)"},
    {LOCALE_SENGLANGUAGE, u"Japanese", u"English"},
    {LOCALE_SABBREVLANGNAME, u"JPN", u"ENU"},
    {LOCALE_SNATIVELANGNAME, u"日本語", u"English"},
    {LOCALE_ICOUNTRY, u"81", u"1"},
    {LOCALE_SCOUNTRY, u"日本", u"United States"},
    {LOCALE_SENGCOUNTRY, u"Japan", u"United States"},
    {LOCALE_SABBREVCTRYNAME, u"JPN", u"USA"},
    {LOCALE_SNATIVECTRYNAME, u"日本", u"United States"},
    {LOCALE_IDEFAULTLANGUAGE, u"0411", u"0409"},
    {LOCALE_IDEFAULTCOUNTRY, u"81", u"1"},
    {LOCALE_IDEFAULTCODEPAGE, u"932", u"437"},
    {LOCALE_IDEFAULTANSICODEPAGE, u"932", u"1252"},
    {LOCALE_IDEFAULTMACCODEPAGE, u"10001", u"10000"},
    {LOCALE_SLIST, u",", u","},
    {LOCALE_IMEASURE, u"0", u"1"},
    {LOCALE_SDECIMAL, u".", u"."},
    {LOCALE_STHOUSAND, u",", u","},
    {LOCALE_SGROUPING, u"3;0", u"3;0"},
    {LOCALE_IDIGITS, u"2", u"2"},
    {LOCALE_ILZERO, u"1", u"1"},
    {LOCALE_INEGNUMBER, u"1", u"1"},
    {LOCALE_SNATIVEDIGITS, u"0123456789", u"0123456789"},
    {LOCALE_SCURRENCY, u"\u00A5", u"$"},
    {LOCALE_SINTLSYMBOL, u"JPY", u"USD"},
    {LOCALE_SMONDECIMALSEP, u".", u"."},
    {LOCALE_SMONTHOUSANDSEP, u",", u","},
    {LOCALE_SMONGROUPING, u"3;0", u"3;0"},
    {LOCALE_ICURRDIGITS, u"0", u"2"},
    {LOCALE_IINTLCURRDIGITS, u"2", u"2"},
    {LOCALE_ICURRENCY, u"0", u"0"},
    {LOCALE_INEGCURR, u"1", u"0"},
    {LOCALE_SDATE, u"/", u"/"},
    {LOCALE_STIME, u":", u":"},
    {LOCALE_SSHORTDATE, u"yyyy/MM/dd", u"M/d/yyyy"},
    {LOCALE_SLONGDATE, u"yyyy'年'M'月'd'日'", u"dddd, MMMM dd, yyyy"},
    {LOCALE_STIMEFORMAT, u"H:mm:ss", u"h:mm:ss tt"},
    {LOCALE_SYEARMONTH, u"yyyy'年'M'月'", u"MMMM, yyyy"},
    {LOCALE_IDATE, u"2", u"0"},
    {LOCALE_ILDATE, u"2", u"0"},
    {LOCALE_ITIME, u"1", u"0"},
    {LOCALE_ITIMEMARKPOSN, u"0", u"0"},
    {LOCALE_ICENTURY, u"1", u"1"},
    {LOCALE_ITLZERO, u"0", u"0"},
    {LOCALE_IDAYLZERO, u"1", u"0"},
    {LOCALE_IMONLZERO, u"1", u"0"},
    {LOCALE_S1159, u"午前", u"AM"},
    {LOCALE_S2359, u"午後", u"PM"},
    {LOCALE_ICALENDARTYPE, u"1", u"1"},
    {LOCALE_IFIRSTDAYOFWEEK, u"6", u"6"},
    {LOCALE_IFIRSTWEEKOFYEAR, u"0", u"0"},
    {LOCALE_SDAYNAME1, u"月曜日", u"Monday"},
    {LOCALE_SDAYNAME1 + 1, u"火曜日", u"Tuesday"},
    {LOCALE_SDAYNAME1 + 2, u"水曜日", u"Wednesday"},
    {LOCALE_SDAYNAME1 + 3, u"木曜日", u"Thursday"},
    {LOCALE_SDAYNAME1 + 4, u"金曜日", u"Friday"},
    {LOCALE_SDAYNAME1 + 5, u"土曜日", u"Saturday"},
    {LOCALE_SDAYNAME1 + 6, u"日曜日", u"Sunday"},
    {LOCALE_SABBREVDAYNAME1, u"月", u"Mon"},
    {LOCALE_SABBREVDAYNAME1 + 1, u"火", u"Tue"},
    {LOCALE_SABBREVDAYNAME1 + 2, u"水", u"Wed"},
    {LOCALE_SABBREVDAYNAME1 + 3, u"木", u"Thu"},
    {LOCALE_SABBREVDAYNAME1 + 4, u"金", u"Fri"},
    {LOCALE_SABBREVDAYNAME1 + 5, u"土", u"Sat"},
    {LOCALE_SABBREVDAYNAME1 + 6, u"日", u"Sun"},
    {LOCALE_SMONTHNAME1, u"1月", u"January"},
    {LOCALE_SMONTHNAME1 + 1, u"2月", u"February"},
    {LOCALE_SMONTHNAME1 + 2, u"3月", u"March"},
    {LOCALE_SMONTHNAME1 + 3, u"4月", u"April"},
    {LOCALE_SMONTHNAME1 + 4, u"5月", u"May"},
    {LOCALE_SMONTHNAME1 + 5, u"6月", u"June"},
    {LOCALE_SMONTHNAME1 + 6, u"7月", u"July"},
    {LOCALE_SMONTHNAME1 + 7, u"8月", u"August"},
    {LOCALE_SMONTHNAME1 + 8, u"9月", u"September"},
    {LOCALE_SMONTHNAME1 + 9, u"10月", u"October"},
    {LOCALE_SMONTHNAME1 + 10, u"11月", u"November"},
    {LOCALE_SMONTHNAME1 + 11, u"12月", u"December"},
    {LOCALE_SABBREVMONTHNAME1, u"1", u"Jan"},
    {LOCALE_SABBREVMONTHNAME1 + 1, u"2", u"Feb"},
    {LOCALE_SABBREVMONTHNAME1 + 2, u"3", u"Mar"},
    {LOCALE_SABBREVMONTHNAME1 + 3, u"4", u"Apr"},
    {LOCALE_SABBREVMONTHNAME1 + 4, u"5", u"May"},
    {LOCALE_SABBREVMONTHNAME1 + 5, u"6", u"Jun"},
    {LOCALE_SABBREVMONTHNAME1 + 6, u"7", u"Jul"},
    {LOCALE_SABBREVMONTHNAME1 + 7, u"8", u"Aug"},
    {LOCALE_SABBREVMONTHNAME1 + 8, u"9", u"Sep"},
    {LOCALE_SABBREVMONTHNAME1 + 9, u"10", u"Oct"},
    {LOCALE_SABBREVMONTHNAME1 + 10, u"11", u"Nov"},
    {LOCALE_SABBREVMONTHNAME1 + 11, u"12", u"Dec"},
    {LOCALE_SPOSITIVESIGN, u"", u""},
    {LOCALE_SNEGATIVESIGN, u"-", u"-"},
    {LOCALE_SISO639LANGNAME, u"ja", u"en"},
    {LOCALE_SISO3166CTRYNAME, u"JP", u"US"},
};

// 0 means this thread has set no locale, so GetThreadLocale falls back to the machine's.
thread_local LCID t_thread_locale = 0;

// Without a current machine the answer is Japanese. A machine set to a language other than
// Japanese counts as English.
LCID MachineLocale() {
    const winsim::MachineConfig* m = winsim::CurrentMachine();
    LCID lcid = m ? m->locale : kJapanese;
    return PRIMARYLANGID(lcid) == LANG_JAPANESE ? kJapanese : kEnglishUS;
}

// The locale whose data a call uses: 0x0411 or 0x0409; 0 when it is neither.
LCID Resolve(LCID lcid) {
    // The low word holds the language and the high bits the sort order, so a Japanese LCID with
    // another sort order still resolves.
    LANGID lang = static_cast<LANGID>(lcid & 0xFFFF);
    // The default markers have to be tested before the languages: their primary language is
    // neither Japanese nor English, so they would end as unknown.
    if (lcid == LOCALE_USER_DEFAULT || lcid == LOCALE_SYSTEM_DEFAULT || lcid == LOCALE_NEUTRAL ||
        lang == LANG_USER_DEFAULT || lang == LANG_SYSTEM_DEFAULT || lang == LOCALE_USER_DEFAULT ||
        lang == LOCALE_SYSTEM_DEFAULT)
        return MachineLocale();
    if (lang == LOCALE_INVARIANT) return kEnglishUS;
    // Only the primary language decides: British English, 0x0809, gets the United States data.
    if (PRIMARYLANGID(lang) == LANG_JAPANESE) return kJapanese;
    if (PRIMARYLANGID(lang) == LANG_ENGLISH) return kEnglishUS;
    return 0;
}

// Expects a resolved locale, since whatever is not Japanese reads the English column. The result
// points to a constant text, or is null when the table has no such item.
const char16_t* Item(LCID locale, LCTYPE type) {
    for (const auto& item : kItems)
        if (item.type == type) return locale == kJapanese ? item.japanese : item.english;
    return nullptr;
}

// A missing item becomes an empty text here, so callers that must report an unknown item use Item
// instead.
std::u16string ItemText(LCID locale, LCTYPE type) {
    const char16_t* s = Item(locale, type);
    return s ? std::u16string(s) : std::u16string();
}

int Fail(DWORD error) {
    SetLastError(error);
    return 0;
}

// Copies a text with its terminator: a size query when `size` is 0.
int Deliver(const std::string& text, LPSTR out, int size) {
    // Counts bytes and includes the terminator, so a success is at least 1 and cannot be mistaken
    // for the 0 of a failure.
    int needed = static_cast<int>(text.size() + 1);
    if (size < 0 || (size > 0 && !out)) return Fail(ERROR_INVALID_PARAMETER);
    if (size == 0) return needed;
    if (needed > size) return Fail(ERROR_INSUFFICIENT_BUFFER);
    std::memcpy(out, text.c_str(), text.size() + 1);
    return needed;
}

// The digit count is a minimum: 7 with 2 digits gives "07", while 123 stays whole.
std::u16string Number(unsigned value, int min_digits) {
    std::string s = std::to_string(value);
    if (static_cast<int>(s.size()) < min_digits) s.insert(0, min_digits - s.size(), '0');
    return std::u16string(s.begin(), s.end());
}

// Century years are leap years only when 400 divides them: 2000 is one, 1900 is not.
bool IsLeapYear(int y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

// The month must be 1 to 12, as it indexes the table. GetDateFormatA tests the month before it
// calls this.
int DaysInMonth(int y, int m) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && IsLeapYear(y) ? 29 : kDays[m - 1];
}

// 0 = Sunday, as SYSTEMTIME counts.
int DayOfWeek(int y, int m, int d) {
    static constexpr int kOffsets[] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
    // January and February count as part of the year before, which puts the leap day at the end of
    // the counted year. For 1 January 2000, y is 1999 and the sum is 1999 + 499 - 19 + 4 + 0 + 1 =
    // 2484, which leaves 6, a Saturday.
    if (m < 3) y -= 1;
    return (y + y / 4 - y / 100 + y / 400 + kOffsets[m - 1] + d) % 7;
}

// A picture as a list of runs: a repeated pattern letter, or literal text.
struct Run {
    // Tells which fields count: text for a literal run, letter and count for a pattern run.
    bool literal;
    char16_t letter;
    std::size_t count;
    std::u16string text;
};

// Splits a picture into runs; a character not in `letters` is literal. With the time letters,
// "h:mm tt" gives h once, ":", m twice, a space, and t twice. Dates and times pass different
// letters, so "H" is literal in a date.
std::vector<Run> ParsePicture(std::u16string_view picture, std::u16string_view letters) {
    std::vector<Run> runs;
    // Neighbouring literal characters join one run, whether quoted or not. FormatTime depends on
    // this when it drops a separator, because it looks at just one run on either side.
    auto literal = [&](char16_t c) {
        if (runs.empty() || !runs.back().literal) runs.push_back({true, 0, 0, {}});
        runs.back().text.push_back(c);
    };
    for (std::size_t i = 0; i < picture.size();) {
        char16_t c = picture[i];
        if (c == u'\'') {
            // Quoted text; '' is a quote, inside quotes or out.
            ++i;
            if (i < picture.size() && picture[i] == u'\'') {
                literal(u'\'');
                ++i;
                continue;
            }
            // Inside quotes pattern letters are plain text. A quote that is not closed takes the
            // rest of the picture as literal.
            while (i < picture.size()) {
                if (picture[i] == u'\'') {
                    if (i + 1 < picture.size() && picture[i + 1] == u'\'') {
                        literal(u'\'');
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                literal(picture[i++]);
            }
            continue;
        }
        if (letters.find(c) != std::u16string_view::npos) {
            // The length of the run chooses the form later, so equal letters must be gathered in
            // full: "MMMM" is one run of 4, not two of 2.
            std::size_t n = 1;
            while (i + n < picture.size() && picture[i + n] == c) ++n;
            runs.push_back({false, c, n, {}});
            i += n;
            continue;
        }
        literal(c);
        ++i;
    }
    return runs;
}

// A picture from the caller replaces the locale's own. It arrives in the ANSI code page, while
// parsing works on UTF-16.
std::u16string Picture(LCID locale, LPCSTR format, LCTYPE fallback) {
    if (format) return winsim::AnsiToUtf16(format);
    return ItemText(locale, fallback);
}

// Expects valid date fields, because the month and weekday select table items. The weekday is
// worked out from the date, so the caller's wDayOfWeek has no effect.
std::u16string FormatDate(LCID locale, const SYSTEMTIME& t, std::u16string_view picture) {
    std::u16string out;
    int dow = DayOfWeek(t.wYear, t.wMonth, t.wDay);
    for (const Run& run : ParsePicture(picture, u"dMyg")) {
        if (run.literal) {
            out += run.text;
            continue;
        }
        switch (run.letter) {
            // One or two letters give the day number, three the short name and four or more the
            // full name. The name items start at Monday while dow starts at Sunday, so (dow + 6) %
            // 7 maps Monday 1 to 0 and Sunday 0 to 6.
            case u'd':
                if (run.count <= 2)
                    out += Number(t.wDay, static_cast<int>(run.count));
                else
                    out += ItemText(locale,
                                    (run.count == 3 ? LOCALE_SABBREVDAYNAME1 : LOCALE_SDAYNAME1) +
                                        (dow + 6) % 7);
                break;
            // The month name items are consecutive from January, so month 1 adds 0 to the first
            // item.
            case u'M':
                if (run.count <= 2)
                    out += Number(t.wMonth, static_cast<int>(run.count));
                else
                    out += ItemText(
                        locale, (run.count == 3 ? LOCALE_SABBREVMONTHNAME1 : LOCALE_SMONTHNAME1) +
                                    t.wMonth - 1);
                break;
            // For 2005, "y" gives "5" and "yy" gives "05". Three or more letters give the full
            // year.
            case u'y':
                if (run.count <= 2)
                    out += Number(t.wYear % 100, static_cast<int>(run.count));
                else
                    out += Number(t.wYear, 1);
                break;
            // The era text is the same for every run length and every year.
            case u'g':
                out += locale == kJapanese ? u"西暦" : u"A.D.";
                break;
        }
    }
    return out;
}

// Works in two passes: the first marks the runs that the flags remove, together with one separator
// each, and the second writes what is left.
std::u16string FormatTime(LCID locale, DWORD flags, const SYSTEMTIME& t,
                          std::u16string_view picture) {
    std::vector<Run> runs = ParsePicture(picture, u"hHmst");
    // Dropped elements take the separator before them with them ("h:mm:ss tt" without
    // seconds is "h:mm tt"); the first element takes the one after it.
    auto dropped = [&](const Run& r) {
        if (r.literal) return false;
        // Leaving out the minutes leaves out the seconds as well.
        if ((flags & TIME_NOMINUTESORSECONDS) && (r.letter == u'm' || r.letter == u's'))
            return true;
        if ((flags & TIME_NOSECONDS) && r.letter == u's') return true;
        return (flags & TIME_NOTIMEMARKER) && r.letter == u't';
    };
    std::vector<bool> keep(runs.size(), true);
    for (std::size_t i = 0; i < runs.size(); ++i) {
        if (!dropped(runs[i])) continue;
        keep[i] = false;
        bool earlier = false;
        // Looks back for a time element that is still kept. Going from left to right matters,
        // because the marks of the earlier runs are then already settled.
        for (std::size_t k = 0; k < i; ++k) earlier |= keep[k] && !runs[k].literal;
        // With TIME_NOSECONDS, "h:mm:ss tt" loses "ss" and the ":" before it. With
        // TIME_NOTIMEMARKER, "tt h:mm" has no earlier element, so the space after the marker goes
        // and "h:mm" remains.
        if (earlier && i > 0 && runs[i - 1].literal)
            keep[i - 1] = false;
        else if (!earlier && i + 1 < runs.size() && runs[i + 1].literal)
            keep[i + 1] = false;
    }
    std::u16string out;
    bool force24 = flags & TIME_FORCE24HOURFORMAT;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        if (!keep[i]) continue;
        const Run& run = runs[i];
        // Three or more letters print like two, so "hhh" still gives two digits.
        int digits = run.count >= 2 ? 2 : 1;
        if (run.literal) {
            out += run.text;
            continue;
        }
        switch (run.letter) {
            case u'h':
                // A forced 24-hour clock makes "h" print like "H". Otherwise hours 0 and 12 both
                // show as 12, and 13 shows as 1.
                if (force24)
                    out += Number(t.wHour, digits);
                else
                    out += Number(t.wHour % 12 == 0 ? 12 : t.wHour % 12, digits);
                break;
            case u'H':
                out += Number(t.wHour, digits);
                break;
            case u'm':
                out += Number(t.wMinute, digits);
                break;
            case u's':
                out += Number(t.wSecond, digits);
                break;
            case u't': {
                std::u16string marker =
                    ItemText(locale, t.wHour < 12 ? LOCALE_S1159 : LOCALE_S2359);
                // A single "t" gives the first character of the marker, "A" or "P" in English;
                // longer runs give it whole.
                out += run.count == 1 ? marker.substr(0, 1) : marker;
                break;
            }
        }
    }
    return out;
}

// Rounds a decimal text to `digits` places, half away from zero.
void RoundDecimal(std::string* integer, std::string* fraction, std::size_t digits) {
    // Works on the digits as text, so no binary rounding error comes in. A fraction that is short
    // enough is just filled with zeros: "5" to 2 places becomes "50".
    if (fraction->size() <= digits) {
        fraction->append(digits - fraction->size(), '0');
        return;
    }
    // The first dropped digit decides alone, since the digits after it cannot turn a value below
    // half into half or more.
    bool up = (*fraction)[digits] >= '5';
    fraction->resize(digits);
    if (!up) return;
    // Both parts are joined so that a carry can cross the decimal point. For 9.96 to one place,
    // "99" becomes "00", a 1 goes in front, and "100" splits into "10" and "0".
    std::string all = *integer + *fraction;
    int i = static_cast<int>(all.size()) - 1;
    for (; i >= 0; --i) {
        if (all[i] == '9') {
            all[i] = '0';
        } else {
            ++all[i];
            break;
        }
    }
    // The carry ran past the first digit. This also serves an empty text: .7 to no places has
    // nothing left to raise and becomes "1".
    if (i < 0) all.insert(all.begin(), '1');
    *integer = all.substr(0, all.size() - digits);
    *fraction = all.substr(all.size() - digits);
}

std::string Group(const std::string& integer, UINT grouping, const std::string& separator) {
    // Grouping 3 is "3;0" (every three digits), 32 is "3;2;0" (three, then every two).
    std::vector<unsigned> sizes;
    // The decimal digits come off the low end and are put in front, so 32 gives the sizes 3 and 2,
    // with the group next to the decimal point first.
    for (UINT g = grouping; g; g /= 10) sizes.insert(sizes.begin(), g % 10);
    // Grouping 0 has no sizes and means no separators.
    if (sizes.empty()) return integer;
    std::string out;
    std::size_t pos = integer.size(), level = 0;
    while (pos > 0) {
        // The last size repeats for the remaining digits: 1234567 with 32 gives "12,34,567".
        unsigned size = sizes[std::min(level, sizes.size() - 1)];
        // A size of 0 ends the grouping, so 30 gives "1234,567". When the remaining digits fit one
        // group they go in without a separator, which keeps one from leading the number.
        if (size == 0 || pos <= size) {
            out.insert(0, integer.substr(0, pos));
            break;
        }
        out.insert(0, separator + integer.substr(pos - size, size));
        pos -= size;
        ++level;
    }
    return out;
}

UINT GroupingOf(const std::u16string& text) {
    // "3;0" -> 3, "3;2;0" -> 32, "3" -> 30 (three, then no more groups).
    UINT g = 0;
    std::string s = winsim::Utf16ToUtf8(text);
    // The final 0 has opposite meanings in the two forms: in the locale text it says the last
    // group repeats, while in the number it says grouping stops. That is why a text without ";0"
    // gets a 0 appended.
    bool zero_end = s.size() >= 2 && s.substr(s.size() - 2) == ";0";
    for (char c : s)
        if (c >= '1' && c <= '9') g = g * 10 + (c - '0');
    return zero_end ? g : g * 10;
}

}  // namespace

extern "C" {

// User, system and UI defaults all come from the machine's locale, so they agree with one another
// and are unaffected by SetThreadLocale.
LCID WINAPI GetUserDefaultLCID(void) {
    return MachineLocale();
}
LCID WINAPI GetSystemDefaultLCID(void) {
    return MachineLocale();
}
LANGID WINAPI GetUserDefaultLangID(void) {
    // The language is the low word of the LCID, so the cast keeps 0x0411 or 0x0409 unchanged.
    return static_cast<LANGID>(MachineLocale());
}
LANGID WINAPI GetSystemDefaultLangID(void) {
    return static_cast<LANGID>(MachineLocale());
}
LANGID WINAPI GetUserDefaultUILanguage(void) {
    return static_cast<LANGID>(MachineLocale());
}
LANGID WINAPI GetSystemDefaultUILanguage(void) {
    return static_cast<LANGID>(MachineLocale());
}
LCID WINAPI GetThreadLocale(void) {
    return t_thread_locale ? t_thread_locale : MachineLocale();
}

// Stores the resolved locale, not the value passed: after LOCALE_USER_DEFAULT, GetThreadLocale
// returns 0x0411 or 0x0409. An unknown locale leaves the thread's setting as it was.
BOOL WINAPI SetThreadLocale(LCID locale) {
    LCID resolved = Resolve(locale);
    if (!resolved) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    t_thread_locale = resolved;
    return TRUE;
}

// Takes the two exact LCIDs only. Default markers and other English variants return FALSE here,
// although the calls that use Resolve accept them.
BOOL WINAPI IsValidLocale(LCID locale, DWORD) {
    return locale == kJapanese || locale == kEnglishUS ? TRUE : FALSE;
}

int WINAPI GetLocaleInfoW(LCID locale, LCTYPE type, LPWSTR out, int size) {
    LCID resolved = Resolve(locale);
    // The option bits are not part of an item's key, so they must be removed before the table is
    // searched.
    LCTYPE item = type & ~(LOCALE_NOUSEROVERRIDE | LOCALE_USE_CP_ACP | LOCALE_RETURN_NUMBER);
    const char16_t* text = resolved ? Item(resolved, item) : nullptr;
    if (!text || size < 0 || (size > 0 && !out)) return Fail(ERROR_INVALID_PARAMETER);
    std::u16string value(text);
    if (type & LOCALE_RETURN_NUMBER) {
        // The number in a DWORD, its size counted in characters.
        constexpr int kChars = sizeof(DWORD) / sizeof(WCHAR);
        // Only a text made purely of digits can be returned as a number. The grouping "3;0", for
        // one, is refused.
        if (value.empty() || value.find_first_not_of(u"0123456789") != std::u16string::npos)
            return Fail(ERROR_INVALID_FLAGS);
        if (size == 0) return kChars;
        // The size counts WCHARs, and a 4-byte DWORD fills two of them.
        if (size < kChars) return Fail(ERROR_INSUFFICIENT_BUFFER);
        DWORD n = static_cast<DWORD>(std::stoul(winsim::Utf16ToUtf8(value)));
        // Copied as bytes, because the caller's buffer is declared for characters and need not be
        // aligned for a DWORD.
        std::memcpy(out, &n, sizeof n);
        return kChars;
    }
    int needed = static_cast<int>(value.size() + 1);
    if (size == 0) return needed;
    if (needed > size) return Fail(ERROR_INSUFFICIENT_BUFFER);
    std::memcpy(out, value.c_str(), needed * sizeof(WCHAR));
    // The count is in UTF-16 units with the terminator, so "AM" gives 3.
    return needed;
}

// Text goes through the ANSI code page and is counted in bytes, while numbers are fetched through
// GetLocaleInfoW.
int WINAPI GetLocaleInfoA(LCID locale, LCTYPE type, LPSTR out, int size) {
    LCID resolved = Resolve(locale);
    LCTYPE item = type & ~(LOCALE_NOUSEROVERRIDE | LOCALE_USE_CP_ACP | LOCALE_RETURN_NUMBER);
    const char16_t* text = resolved ? Item(resolved, item) : nullptr;
    if (!text) return Fail(ERROR_INVALID_PARAMETER);
    if (type & LOCALE_RETURN_NUMBER) {
        // A DWORD: GetLocaleInfoA counts its size in bytes.
        WCHAR buffer[2];
        // The two WCHARs hold the four bytes of the DWORD. On failure the error that
        // GetLocaleInfoW set stays in place.
        if (!GetLocaleInfoW(locale, type, buffer, 2)) return 0;
        if (size == 0) return sizeof(DWORD);
        if (!out || size < static_cast<int>(sizeof(DWORD))) return Fail(ERROR_INSUFFICIENT_BUFFER);
        std::memcpy(out, buffer, sizeof(DWORD));
        return sizeof(DWORD);
    }
    return Deliver(winsim::Utf16ToAnsi(text), out, size);
}

// Checks the locale, then the flags, then the date, so the first problem in that order decides the
// error code.
int WINAPI GetDateFormatA(LCID locale, DWORD flags, const SYSTEMTIME* date, LPCSTR format,
                          LPSTR out, int size) {
    LCID resolved = Resolve(locale);
    if (!resolved) return Fail(ERROR_INVALID_PARAMETER);
    DWORD kinds = flags & (DATE_SHORTDATE | DATE_LONGDATE | DATE_YEARMONTH);
    if (flags & ~(DATE_SHORTDATE | DATE_LONGDATE | DATE_YEARMONTH | DATE_USE_ALT_CALENDAR |
                  LOCALE_NOUSEROVERRIDE))
        return Fail(ERROR_INVALID_FLAGS);
    // A caller's picture and a kind flag exclude each other, and so do two kinds. kinds & (kinds -
    // 1) clears the lowest set bit, so it is nonzero when two are set: 3 & 2 is 2.
    if ((format && kinds) || (kinds & (kinds - 1))) return Fail(ERROR_INVALID_FLAGS);
    SYSTEMTIME t;
    if (date) {
        t = *date;
        // The month is tested before the day because DaysInMonth indexes its table with it; the
        // order of these tests must stay. 29 February passes in leap years only.
        if (t.wYear < 1601 || t.wYear > 30827 || t.wMonth < 1 || t.wMonth > 12 || t.wDay < 1 ||
            t.wDay > DaysInMonth(t.wYear, t.wMonth))
            return Fail(ERROR_INVALID_PARAMETER);
    } else {
        GetLocalTime(&t);
    }
    // With no kind flag the short date is the default. The choice matters only when the caller
    // gives no picture.
    LCTYPE picture = kinds == DATE_LONGDATE    ? LOCALE_SLONGDATE
                     : kinds == DATE_YEARMONTH ? LOCALE_SYEARMONTH
                                               : LOCALE_SSHORTDATE;
    return Deliver(winsim::Utf16ToAnsi(FormatDate(resolved, t, Picture(resolved, format, picture))),
                   out, size);
}

// Follows the same steps as GetDateFormatA, but the flags go on to FormatTime, where they also act
// on a picture given by the caller.
int WINAPI GetTimeFormatA(LCID locale, DWORD flags, const SYSTEMTIME* time, LPCSTR format,
                          LPSTR out, int size) {
    LCID resolved = Resolve(locale);
    if (!resolved) return Fail(ERROR_INVALID_PARAMETER);
    if (flags & ~(TIME_NOMINUTESORSECONDS | TIME_NOSECONDS | TIME_NOTIMEMARKER |
                  TIME_FORCE24HOURFORMAT | LOCALE_NOUSEROVERRIDE))
        return Fail(ERROR_INVALID_FLAGS);
    if (format && (flags & LOCALE_NOUSEROVERRIDE)) return Fail(ERROR_INVALID_FLAGS);
    SYSTEMTIME t;
    if (time) {
        t = *time;
        // Only the time fields are tested, since no date field is used for the output. A caller
        // may leave the date unset.
        if (t.wHour > 23 || t.wMinute > 59 || t.wSecond > 59 || t.wMilliseconds > 999)
            return Fail(ERROR_INVALID_PARAMETER);
    } else {
        GetLocalTime(&t);
    }
    return Deliver(winsim::Utf16ToAnsi(FormatTime(resolved, flags, t,
                                                  Picture(resolved, format, LOCALE_STIMEFORMAT))),
                   out, size);
}

// Treats the value as text from start to end, so its length is not bound by a numeric type. With
// the English defaults "-1234.567" is split into 1234 and 567, rounded to 57, grouped to "1,234",
// joined to "1,234.57" and given its minus sign last.
int WINAPI GetNumberFormatA(LCID locale, DWORD flags, LPCSTR value, const NUMBERFMTA* format,
                            LPSTR out, int size) {
    LCID resolved = Resolve(locale);
    if (!resolved || !value) return Fail(ERROR_INVALID_PARAMETER);
    // With a format structure no flag is allowed, because the structure replaces the locale's
    // settings altogether.
    if ((flags & ~LOCALE_NOUSEROVERRIDE) || (format && flags)) return Fail(ERROR_INVALID_FLAGS);
    // The value: an optional minus sign, digits, an optional point and more digits.
    std::string_view v(value);
    bool negative = !v.empty() && v[0] == '-';
    if (negative) v.remove_prefix(1);
    // Without a point the position is npos, which makes the integer part the whole text. A second
    // point stays in the fraction and fails the digit test.
    std::size_t point = v.find('.');
    std::string integer(v.substr(0, point));
    std::string fraction(point == std::string_view::npos ? std::string_view()
                                                         : v.substr(point + 1));
    // An empty part passes, so "5." and ".5" are accepted; the test for both parts being empty
    // refuses "", "." and "-".
    auto digits_only = [](const std::string& s) {
        return s.find_first_not_of("0123456789") == std::string::npos;
    };
    if ((integer.empty() && fraction.empty()) || !digits_only(integer) || !digits_only(fraction))
        return Fail(ERROR_INVALID_PARAMETER);

    NUMBERFMTA f{};
    std::string decimal, thousand;
    if (format) {
        // The limit on NegativeOrder keeps it inside the five forms below. The separators may be
        // empty but not null.
        if (!format->lpDecimalSep || !format->lpThousandSep || format->NumDigits > 9 ||
            format->NegativeOrder > 4)
            return Fail(ERROR_INVALID_PARAMETER);
        f = *format;
        decimal = format->lpDecimalSep;
        thousand = format->lpThousandSep;
    } else {
        auto number = [&](LCTYPE t) {
            // std::stoul throws on a text without digits, so this may be used only for items whose
            // table text is a plain number.
            return static_cast<UINT>(std::stoul(winsim::Utf16ToUtf8(ItemText(resolved, t))));
        };
        f.NumDigits = number(LOCALE_IDIGITS);
        f.LeadingZero = number(LOCALE_ILZERO);
        f.Grouping = GroupingOf(ItemText(resolved, LOCALE_SGROUPING));
        f.NegativeOrder = number(LOCALE_INEGNUMBER);
        decimal = winsim::Utf16ToAnsi(ItemText(resolved, LOCALE_SDECIMAL));
        thousand = winsim::Utf16ToAnsi(ItemText(resolved, LOCALE_STHOUSAND));
    }
    // Leading zeros would be grouped like real digits. For "000" the search finds nothing and
    // returns npos, which the minimum turns into the full length, so the integer part becomes
    // empty.
    integer.erase(0, std::min(integer.find_first_not_of('0'), integer.size()));
    // Rounding comes before the sign and the grouping, as it can change both: 0.999 to two places
    // gains an integer digit and becomes 1.00, and -0.001 becomes zero.
    RoundDecimal(&integer, &fraction, f.NumDigits);
    // A value that rounds to zero has no sign.
    if (integer.find_first_not_of('0') == std::string::npos &&
        fraction.find_first_not_of('0') == std::string::npos)
        negative = false;
    // An empty integer part means the value is below 1. LeadingZero chooses between "0.50" and
    // ".50", but with no decimals a "0" is written anyway so that the text is not empty.
    std::string text = integer.empty() ? (f.LeadingZero || !f.NumDigits ? "0" : "")
                                       : Group(integer, f.Grouping, thousand);
    // With no decimals the separator is left out as well.
    if (f.NumDigits) text += decimal + fraction;
    if (negative) {
        // Indexed by NegativeOrder, with the text before and after the number: for 1.1 the forms
        // are "(1.1)", "-1.1", "- 1.1", "1.1-" and "1.1 -".
        static constexpr const char* kForms[][2] = {
            {"(", ")"}, {"-", ""}, {"- ", ""}, {"", "-"}, {"", " -"}};
        text = kForms[f.NegativeOrder][0] + text + kForms[f.NegativeOrder][1];
    }
    return Deliver(text, out, size);
}

}  // extern "C"
