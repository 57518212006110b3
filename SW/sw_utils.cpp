// Small shared routines of the status window: its heap functions under PictureLock, help, the
// version text, text formatting with inserts, and the number, date and time texts of the
// dialogs and printed pages. They keep no state of their own.
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "sw.h"

// The block comes zeroed from the process heap and must go back through StatusFree, which uses the
// same heap. The picture lock is entered only while pictureLockReady is set, so the function also
// works when the critical section is not available. A failed allocation returns NULL.
LPVOID StatusAlloc(SIZE_T size) {
    if (g_sw.pictureLockReady) EnterCriticalSection(&g_sw.pictureLock);
    LPVOID block = HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, size);
    if (g_sw.pictureLockReady) LeaveCriticalSection(&g_sw.pictureLock);
    return block;
}

// NULL is refused with FALSE before the lock is touched; otherwise the result is that of HeapFree.
BOOL StatusFree(LPVOID block) {
    if (!block) return FALSE;
    if (g_sw.pictureLockReady) EnterCriticalSection(&g_sw.pictureLock);
    BOOL ok = HeapFree(GetProcessHeap(), 0, block);
    if (g_sw.pictureLockReady) LeaveCriticalSection(&g_sw.pictureLock);
    return ok;
}

// Joins the system directory and the help file name that the presentation library supplies.
// GetFileName is given no buffer size, so its name must fit 16 bytes with the zero. On FALSE, out
// is left untouched.
BOOL HelpFilePath(LPSTR out, size_t size) {
    if (!out || size == 0 || !g_sw.psm.GetFileName) return FALSE;
    char name[16] = "";
    if (!g_sw.psm.GetFileName(PSM_FILE_HELP, name)) return FALSE;
    char system[MAX_PATH] = "";
    GetSystemDirectoryA(system, sizeof system);
    size_t a = std::strlen(system), b = std::strlen(name);
    // The backslash and the ending zero need room too: a directory of 19 characters and a name of
    // 8 make 28, so size must be at least 29.
    if (a + 1 + b >= size) return FALSE;
    std::memcpy(out, system, a);
    out[a] = '\\';
    std::memcpy(out + a + 1, name, b + 1);
    return TRUE;
}

// Fits data to what WinHelp expects for each command and leaves it alone for the others, such as
// HELP_CONTEXTMENU with its array of pairs. TRUE means that WinHelp was called, not that it
// succeeded.
BOOL ShowHelp(HWND window, UINT command, ULONG_PTR data) {
    char file[MAX_PATH + 16];
    if (!HelpFilePath(file, sizeof file)) return FALSE;
    switch (command) {
        case HELP_CONTEXTPOPUP:
            // data points at a {control id, help id} pair.
            data = data ? reinterpret_cast<const DWORD*>(data)[1] : 0;
            break;
        case HELP_QUIT:
        case HELP_CONTENTS:
        case HELP_FINDER:
            data = 0;
            break;
        case HELP_PARTIALKEY:
            data = reinterpret_cast<ULONG_PTR>("");
            break;
    }
    WinHelpA(window, file, command, data);
    return TRUE;
}

// The inserts %1, %2 and so on take arguments[0], arguments[1] and so on, so the array must have a
// pointer for each insert in the template. The system allocates the full text, which is then
// copied to out and released with LocalFree. A template that yields no characters counts as a
// failure.
BOOL FormatTemplate(LPCSTR templateText, LPSTR out, DWORD size, const char* const* arguments) {
    if (!templateText || !out || size == 0) return FALSE;
    LPSTR text = NULL;
    DWORD n = FormatMessageA(
        FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_ARGUMENT_ARRAY,
        templateText, 0, 0, reinterpret_cast<LPSTR>(&text), 0,
        reinterpret_cast<va_list*>(const_cast<char**>(arguments)));
    if (!n || !text) return FALSE;
    CopyText(out, size, text);
    LocalFree(text);
    return TRUE;
}

// ---- version text -----------------------------------------------------------------------------

BOOL AboutVersionIn(LPCSTR directory, LPSTR out, size_t size) {
    // The version stays "0.00" when there is no directory, and the profile read falls back to the
    // same text when the file or the entry is missing.
    if (!out || size == 0) return FALSE;
    char version[MAX_PATH] = "0.00";
    if (directory && directory[0]) {
        char file[MAX_PATH + 16];
        std::snprintf(file, sizeof file, "%s\\%s", directory, kFamilyConfigFile);
        GetPrivateProfileStringA("VersionInfo", "AboutDLGVersion", "0.00", version, sizeof version,
                                 file);
    }
    CopyTextCut(out, size, version, size - 1);
    return TRUE;
}

BOOL GetAboutVersion(LPSTR out, size_t size) {
    char directory[MAX_PATH] = "";
    DWORD needed = 0;
    // A failed call may leave the buffer unusable, so it is emptied, which makes AboutVersionIn
    // give "0.00".
    if (!GetPrinterDriverDirectoryA(NULL, NULL, 1, reinterpret_cast<LPBYTE>(directory),
                                    sizeof directory, &needed))
        directory[0] = '\0';
    directory[sizeof directory - 1] = '\0';
    return AboutVersionIn(directory, out, size);
}

// ---- numbers ----------------------------------------------------------------------------------

char LocaleDecimalPoint() {
    // This follows the C runtime's locale, not the Windows user settings: until setlocale selects
    // another locale, the point is '.'.
    const std::lconv* conventions = std::localeconv();
    if (!conventions || !conventions->decimal_point || !conventions->decimal_point[0]) return '.';
    return conventions->decimal_point[0];
}

BOOL FormatTenths(LPSTR out, size_t size, double value) {
    if (!out || size == 0) return FALSE;
    // Tenths in 64 bits, rounded half away from zero; a value beyond them keeps the largest.
    double tenths = value * 10.0;
    // Just below the largest 64-bit value, because llround has no defined result outside that
    // range. Infinities are caught by the same comparisons; NaN fails every comparison and so
    // needs its own test first.
    const double limit = 9.2e18;
    long long n;
    if (std::isnan(tenths))
        n = 0;
    else if (tenths >= limit)
        n = 9200000000000000000LL;
    else if (tenths <= -limit)
        n = -9200000000000000000LL;
    else
        n = std::llround(tenths);
    // Negating as unsigned cannot overflow.
    unsigned long long magnitude =
        n < 0 ? 0ULL - static_cast<unsigned long long>(n) : static_cast<unsigned long long>(n);
    // The sign is printed separately because the whole part alone would lose it: -5 tenths has the
    // whole part 0 and must read "-0.5".
    std::snprintf(out, size, "%s%llu%c%llu", n < 0 ? "-" : "", magnitude / 10,
                  LocaleDecimalPoint(), magnitude % 10);
    return TRUE;
}

// ---- times ------------------------------------------------------------------------------------

BOOL IsHalfWidthText(LPCSTR text) {
    if (!text || !text[0]) return FALSE;
    WORD types[2] = {0, 0};
    // The first character may take two bytes in a double-byte code page, so its length is measured
    // with CharNextA.
    int length = static_cast<int>(CharNextA(text) - text);
    if (!GetStringTypeExA(LOCALE_USER_DEFAULT, CT_CTYPE3, text, length, types)) return FALSE;
    return (types[0] & C3_HALFWIDTH) != 0;
}

// The result is a single char, so the locale's separator is used only if its first character is
// half-width, and only that character is kept. Otherwise the resource text decides, and ':' is the
// last resort.
char TimeSeparatorOf(LPCSTR localeSeparator) {
    if (localeSeparator && localeSeparator[0] && IsHalfWidthText(localeSeparator))
        return localeSeparator[0];
    char text[16];
    if (LoadStringA(g_sw.hInstance, IDS_SW_TIME_SEPARATOR, text, sizeof text) > 0) return text[0];
    return ':';
}

char TimeSeparator() {
    char separator[8];
    if (GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_STIME, separator, sizeof separator) <= 0)
        return TimeSeparatorOf(NULL);
    return TimeSeparatorOf(separator);
}

// Builds the picture for GetTimeFormatA: "H%cmm" with ':' as the separator becomes "H:mm".
void TimeFormatPicture(LPSTR out, size_t size) {
    if (!out || size == 0) return;
    char picture[32];
    if (LoadStringA(g_sw.hInstance, IDS_SW_TIME_PICTURE, picture, sizeof picture) <= 0)
        CopyText(picture, sizeof picture, "H%cmm");
    char separator = TimeSeparator();
    // The picture holds one "%c" for the separator; any other "%" stays as it is.
    size_t at = 0;
    // One byte is kept back for the ending zero, so a picture that is too long is cut, not
    // refused.
    for (const char* p = picture; *p && at + 1 < size; ++p) {
        if (p[0] == '%' && p[1] == 'c') {
            out[at++] = separator;
            ++p;
        } else {
            out[at++] = *p;
        }
    }
    out[at] = '\0';
}

// Returns the characters written including the zero, or 0 on failure, as GetTimeFormatA does.
// TIME_NOSECONDS drops seconds even if the picture asks for them.
int FormatTime(const SYSTEMTIME* time, LPSTR out, int size) {
    char picture[32];
    TimeFormatPicture(picture, sizeof picture);
    return GetTimeFormatA(LOCALE_USER_DEFAULT, TIME_NOSECONDS, time, picture, out, size);
}

// A NULL time means now, and month 0 marks a time that holds no date and gives the resource text
// for it. FALSE is returned only for an unusable buffer; a date that cannot be formatted gives an
// empty text and TRUE.
BOOL FormatDateTime(const SYSTEMTIME* time, LPSTR out, size_t size) {
    if (!out || size == 0) return FALSE;
    if (time && time->wMonth == 0) {
        char invalid[64] = "";
        LoadStringA(g_sw.hInstance, IDS_SW_DATE_INVALID, invalid, sizeof invalid);
        CopyTextCut(out, size, invalid, size - 1);
        return TRUE;
    }
    SYSTEMTIME now;
    if (!time) {
        GetLocalTime(&now);
        time = &now;
    }
    char date[130];
    if (GetDateFormatA(LOCALE_USER_DEFAULT, DATE_SHORTDATE, time, NULL, date, sizeof date) <= 0) {
        std::memset(out, 0, size);
        return TRUE;
    }
    char clock[130];
    // If the time cannot be formatted, the resource text takes its place, and without that the
    // date stands alone, followed by the blank.
    if (FormatTime(time, clock, sizeof clock) <= 0 &&
        LoadStringA(g_sw.hInstance, IDS_SW_TIME_INVALID, clock, sizeof clock) <= 0)
        clock[0] = '\0';
    // Room for both parts at full length: 129 characters, a blank, 129 characters and the zero
    // make 260 of the 261 bytes.
    char text[sizeof date + 1 + sizeof clock];
    std::snprintf(text, sizeof text, "%s %s", date, clock);
    CopyTextCut(out, size, text, size - 1);
    return TRUE;
}

// ---- small helpers ----------------------------------------------------------------------------

void NoOperation(LPVOID any) {
    (void)any;
}

DWORD NoParameter() {
    return 0;
}
