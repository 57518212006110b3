// CString: bytes of the ANSI code page; searches, trims and case changes step over
// double-byte characters whole.
#include <afx.h>
#include <afxwin.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

bool Lead(char c) {
    return IsDBCSLeadByte(static_cast<BYTE>(c)) != FALSE;
}

// The byte length of the character at `i` (2 for a lead byte followed by a trail byte).
size_t CharLen(const std::string& s, size_t i) {
    // A lead byte that ends the string counts as one byte, so a walk in steps of this length lands
    // exactly on the end and never beyond it.
    return Lead(s[i]) && i + 1 < s.size() ? 2 : 1;
}

// Takes a single byte, so callers must know that the byte is a whole character and not the second
// half of one.
bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

// Does the character at `i` occur among `set`'s characters (compared whole)?
bool InSet(const std::string& s, size_t i, std::string_view set) {
    size_t n = CharLen(s, i);
    for (size_t j = 0; j < set.size();) {
        // The set is stepped through by whole characters as well, so a trail byte inside it cannot
        // match a single-byte character of the string. An empty set gives no match at all.
        size_t m = Lead(set[j]) && j + 1 < set.size() ? 2 : 1;
        if (m == n && set.compare(j, m, s, i, n) == 0) return true;
        j += m;
    }
    return false;
}

// A pointer below 0x10000 is an integer packed into a pointer (MAKEINTRESOURCE), so it must not be
// read as text. Null is excluded here and handled by the callers as an empty string.
bool IsResourceId(LPCSTR p) {
    return p && reinterpret_cast<uintptr_t>(p) < 0x10000;
}

// Changes a to z only. Accented letters of the code page pass unchanged, so CompareNoCase treats
// their upper and lower forms as different.
char FoldAscii(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

}  // namespace

// The argument may be text, a string resource number or null. A number whose resource cannot be
// loaded leaves the string empty, as null does.
CString::CString(LPCSTR text) {
    if (IsResourceId(text))
        LoadString(static_cast<UINT>(reinterpret_cast<uintptr_t>(text)));
    else if (text)
        s_ = text;
}

// Copies exactly `length` bytes, including any zero bytes among them. Left, Right, Mid and
// Tokenize build their results through this and rely on a length of zero giving an empty string.
CString::CString(LPCSTR text, int length) {
    if (text && length > 0) s_.assign(text, static_cast<size_t>(length));
}

CString::CString(char ch, int repeat) {
    if (repeat > 0) s_.assign(static_cast<size_t>(repeat), ch);
}

CString& CString::operator=(LPCSTR text) {
    if (IsResourceId(text)) {
        // LoadString leaves the string as it was when it fails, so the old text is cleared first.
        // Otherwise a missing resource would look like a successful assignment of the previous
        // value.
        s_.clear();
        LoadString(static_cast<UINT>(reinterpret_cast<uintptr_t>(text)));
    } else {
        s_ = text ? text : "";
    }
    return *this;
}

CString& CString::operator=(char ch) {
    s_.assign(1, ch);
    return *this;
}

// The index counts bytes, not characters. at() checks the range and throws for a bad index; a
// negative one becomes a huge size_t and throws too.
char CString::GetAt(int index) const {
    return s_.at(static_cast<size_t>(index));
}
void CString::SetAt(int index, char ch) {
    s_.at(static_cast<size_t>(index)) = ch;
}

CString& CString::operator+=(const CString& more) {
    s_ += more.s_;
    return *this;
}
CString& CString::operator+=(LPCSTR more) {
    if (more) s_ += more;
    return *this;
}
CString& CString::operator+=(char ch) {
    s_ += ch;
    return *this;
}
CString operator+(const CString& a, const CString& b) {
    CString r(a);
    r += b;
    return r;
}
CString operator+(const CString& a, LPCSTR b) {
    CString r(a);
    r += b;
    return r;
}
CString operator+(LPCSTR a, const CString& b) {
    CString r(a);
    r += b;
    return r;
}
CString operator+(const CString& a, char b) {
    CString r(a);
    r += b;
    return r;
}

// Null compares as an empty string. The comparison is by byte value and stops at the first zero
// byte, even if the string holds more after it.
int CString::Compare(LPCSTR other) const {
    return std::strcmp(s_.c_str(), other ? other : "");
}

int CString::CompareNoCase(LPCSTR other) const {
    const unsigned char* a = reinterpret_cast<const unsigned char*>(s_.c_str());
    const unsigned char* b = reinterpret_cast<const unsigned char*>(other ? other : "");
    // Runs until both strings end, so a shorter string meets the other's next byte with its own
    // zero and sorts first: "ab" against "ABC" passes two equal pairs, then compares 0 with 'C'
    // and gives -1.
    while (*a || *b) {
        // A double-byte character only equals the same two bytes: its trail byte is no letter.
        if (Lead(static_cast<char>(*a)) && a[1]) {
            // The lead bytes are compared before a[1] and b[1] are looked at. If `b` has already
            // ended, its zero differs from the lead byte and the function returns without reading
            // past the terminator.
            if (*a != *b) return *a < *b ? -1 : 1;
            if (a[1] != b[1]) return a[1] < b[1] ? -1 : 1;
            a += 2, b += 2;
            continue;
        }
        auto x = static_cast<unsigned char>(FoldAscii(static_cast<char>(*a)));
        auto y = static_cast<unsigned char>(FoldAscii(static_cast<char>(*b)));
        if (x != y) return x < y ? -1 : 1;
        ++a, ++b;
    }
    return 0;
}

// Counts are in bytes. A count outside 0 to the length is clamped rather than refused, so Left(10)
// of "abc" is "abc" and Left(-1) is empty.
CString CString::Left(int count) const {
    count = std::clamp(count, 0, GetLength());
    return CString(s_.c_str(), count);
}

CString CString::Right(int count) const {
    count = std::clamp(count, 0, GetLength());
    return CString(s_.c_str() + (s_.size() - static_cast<size_t>(count)), count);
}

CString CString::Mid(int first) const {
    return Mid(first, GetLength());
}

CString CString::Mid(int first, int count) const {
    // `first` is clamped before `count`, because the room left for `count` depends on it. For
    // "hello", Mid(3, 10) keeps first at 3, cuts count to 5 - 3 = 2 and returns "lo".
    first = std::clamp(first, 0, GetLength());
    count = std::clamp(count, 0, GetLength() - first);
    return CString(s_.c_str() + first, count);
}

// The leading run of characters that are in `chars`. With null or empty `chars` nothing matches,
// so the result is empty, whereas SpanExcluding then returns the whole string.
CString CString::SpanIncluding(LPCSTR chars) const {
    size_t i = 0;
    while (i < s_.size() && InSet(s_, i, chars ? chars : "")) i += CharLen(s_, i);
    return Left(static_cast<int>(i));
}

CString CString::SpanExcluding(LPCSTR chars) const {
    size_t i = 0;
    while (i < s_.size() && !InSet(s_, i, chars ? chars : "")) i += CharLen(s_, i);
    return Left(static_cast<int>(i));
}

int CString::Find(char ch, int start) const {
    if (start < 0) start = 0;
    // Walk from the start of the string, so a `start` inside a character is stepped past and
    // a trail byte equal to `ch` is never found.
    for (size_t i = 0; i < s_.size(); i += CharLen(s_, i))
        if (static_cast<int>(i) >= start && CharLen(s_, i) == 1 && s_[i] == ch)
            return static_cast<int>(i);
    return -1;
}

// Matches begin only at character boundaries, so bytes that straddle two double-byte characters
// are not reported. The result is a byte offset, or -1.
int CString::Find(LPCSTR sub, int start) const {
    if (!sub) return -1;
    if (start < 0) start = 0;
    size_t n = std::strlen(sub);
    // The loop includes the position just past the last character so that an empty `sub` can match
    // there: "abc" searched for "" from 3 gives 3. The step of 1 at that position avoids reading a
    // character beyond the end and ends the loop.
    for (size_t i = 0; i <= s_.size(); i += i < s_.size() ? CharLen(s_, i) : 1) {
        if (static_cast<int>(i) < start) continue;
        if (i + n <= s_.size() && s_.compare(i, n, sub) == 0) return static_cast<int>(i);
    }
    return -1;
}

// Walks forward and remembers the last match. Going backward, a byte could not be told apart from
// the trail byte of a double-byte character.
int CString::ReverseFind(char ch) const {
    int found = -1;
    for (size_t i = 0; i < s_.size(); i += CharLen(s_, i))
        if (CharLen(s_, i) == 1 && s_[i] == ch) found = static_cast<int>(i);
    return found;
}

int CString::FindOneOf(LPCSTR chars) const {
    for (size_t i = 0; i < s_.size(); i += CharLen(s_, i))
        if (InSet(s_, i, chars ? chars : "")) return static_cast<int>(i);
    return -1;
}

// Passes the length explicitly, so text after an embedded zero byte is converted too. The
// conversion is done in place by the system's rules for the code page, unlike the ASCII folding in
// CompareNoCase.
CString& CString::MakeUpper() {
    if (!s_.empty()) CharUpperBuffA(s_.data(), static_cast<DWORD>(s_.size()));
    return *this;
}

CString& CString::MakeLower() {
    if (!s_.empty()) CharLowerBuffA(s_.data(), static_cast<DWORD>(s_.size()));
    return *this;
}

CString& CString::MakeReverse() {
    std::string r;
    for (size_t i = 0; i < s_.size();) {
        size_t n = CharLen(s_, i);
        // Each character is put in front of the earlier ones with its bytes in their own order, so
        // a lead byte still comes before its trail byte.
        r.insert(0, s_, i, n);
        i += n;
    }
    s_ = std::move(r);
    return *this;
}

int CString::Replace(char old_ch, char new_ch) {
    int count = 0;
    for (size_t i = 0; i < s_.size(); i += CharLen(s_, i)) {
        if (CharLen(s_, i) == 1 && s_[i] == old_ch) {
            s_[i] = new_ch;
            ++count;
        }
    }
    return count;
}

int CString::Replace(LPCSTR old_text, LPCSTR new_text) {
    // An empty search text would match at every position without moving `i` forward, so the loop
    // below would not end.
    if (!old_text || !*old_text) return 0;
    std::string_view from(old_text);
    std::string_view to(new_text ? new_text : "");
    std::string out;
    int count = 0;
    for (size_t i = 0; i < s_.size();) {
        // Copied text goes to `out` and is not searched again, so replacing "a" with "aa" ends:
        // "aba" becomes "aabaa" with a count of 2. The search moves by whole characters between
        // matches.
        if (s_.compare(i, from.size(), from) == 0) {
            out += to;
            i += from.size();
            ++count;
            continue;
        }
        size_t n = CharLen(s_, i);
        out.append(s_, i, n);
        i += n;
    }
    s_ = std::move(out);
    return count;
}

int CString::Remove(char ch) {
    std::string out;
    int count = 0;
    for (size_t i = 0; i < s_.size();) {
        size_t n = CharLen(s_, i);
        if (n == 1 && s_[i] == ch)
            ++count;
        else
            out.append(s_, i, n);
        i += n;
    }
    s_ = std::move(out);
    return count;
}

// An index outside the string is clamped to its nearest end, so a large index appends. Like the
// other Insert and Delete, it returns the new length in bytes.
int CString::Insert(int index, char ch) {
    index = std::clamp(index, 0, GetLength());
    s_.insert(static_cast<size_t>(index), 1, ch);
    return GetLength();
}

int CString::Insert(int index, LPCSTR text) {
    index = std::clamp(index, 0, GetLength());
    if (text) s_.insert(static_cast<size_t>(index), text);
    return GetLength();
}

// A count that runs past the end is cut off by erase: Delete(3, 100) on "hello" leaves "hel" and
// returns 3.
int CString::Delete(int index, int count) {
    if (index < 0) index = 0;
    if (count > 0 && index < GetLength())
        s_.erase(static_cast<size_t>(index), static_cast<size_t>(count));
    return GetLength();
}

// A byte-by-byte scan is enough here. It stops at the first byte that is not a blank, which
// includes any lead byte, so it does not reach a trail byte.
CString& CString::TrimLeft() {
    size_t i = 0;
    while (i < s_.size() && IsSpace(s_[i])) ++i;
    s_.erase(0, i);
    return *this;
}

CString& CString::TrimLeft(char target) {
    return TrimLeft(std::string(1, target).c_str());
}

CString& CString::TrimLeft(LPCSTR targets) {
    size_t i = 0;
    while (i < s_.size() && InSet(s_, i, targets ? targets : "")) i += CharLen(s_, i);
    s_.erase(0, i);
    return *this;
}

CString& CString::TrimRight() {
    // The end of the last character that is not white space, found walking forward so a
    // trail byte is never taken for a blank.
    size_t keep = 0;
    for (size_t i = 0; i < s_.size(); i += CharLen(s_, i))
        if (!(CharLen(s_, i) == 1 && IsSpace(s_[i]))) keep = i + CharLen(s_, i);
    s_.resize(keep);
    return *this;
}

CString& CString::TrimRight(char target) {
    return TrimRight(std::string(1, target).c_str());
}

CString& CString::TrimRight(LPCSTR targets) {
    size_t keep = 0;
    // `keep` moves past each character that is not a target and stays put on targets, so only the
    // run at the end is cut. For "xaxx" with target "x" it ends at 2, which leaves "xa".
    for (size_t i = 0; i < s_.size(); i += CharLen(s_, i))
        if (!InSet(s_, i, targets ? targets : "")) keep = i + CharLen(s_, i);
    s_.resize(keep);
    return *this;
}

CString& CString::Trim() {
    return TrimRight().TrimLeft();
}
CString& CString::Trim(char target) {
    return TrimRight(target).TrimLeft(target);
}
CString& CString::Trim(LPCSTR targets) {
    return TrimRight(targets).TrimLeft(targets);
}

// Call repeatedly with the same `start`, beginning at 0, until it becomes -1; an empty result
// comes only with that value. For "a,,b" and "," the calls return "a" with start 2, "b" with start
// 4, then an empty string with start -1. Empty fields are skipped, not returned.
CString CString::Tokenize(LPCSTR delimiters, int& start) const {
    if (start < 0 || start > GetLength()) {
        start = -1;
        return CString();
    }
    std::string_view set(delimiters ? delimiters : "");
    size_t i = static_cast<size_t>(start);
    while (i < s_.size() && InSet(s_, i, set)) i += CharLen(s_, i);
    if (i >= s_.size()) {
        start = -1;
        return CString();
    }
    size_t end = i;
    while (end < s_.size() && !InSet(s_, end, set)) end += CharLen(s_, end);
    // One delimiter is stepped over here. When the token reaches the end, `start` equals the
    // length, which is still accepted on the next call and turned into -1 there.
    start = static_cast<int>(end < s_.size() ? end + CharLen(s_, end) : end);
    return CString(s_.c_str() + i, static_cast<int>(end - i));
}

void CString::FormatV(LPCSTR format, va_list args) {
    if (!format) {
        s_.clear();
        return;
    }
    va_list copy;
    // Measuring the output uses up an argument list, so the first pass works on a copy and `args`
    // is kept for the second.
    va_copy(copy, args);
    int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (n < 0) {
        s_.clear();
        return;
    }
    // One extra byte holds the terminator that vsnprintf writes; the resize afterwards drops it.
    // The result is built apart from s_, so an argument may point into this string's own text.
    std::string out(static_cast<size_t>(n) + 1, '\0');
    std::vsnprintf(out.data(), out.size(), format, args);
    out.resize(static_cast<size_t>(n));
    s_ = std::move(out);
}

void CString::Format(LPCSTR format, ...) {
    va_list args;
    va_start(args, format);
    FormatV(format, args);
    va_end(args);
}

void CString::Format(UINT format_id, ...) {
    CString format;
    format.LoadString(format_id);
    va_list args;
    va_start(args, format_id);
    FormatV(format, args);
    va_end(args);
}

// Formats into a separate string first, so the arguments may refer to the current text while it is
// still unchanged.
void CString::AppendFormat(LPCSTR format, ...) {
    CString more;
    va_list args;
    va_start(args, format);
    more.FormatV(format, args);
    va_end(args);
    *this += more;
}

void CString::FormatMessage(LPCSTR format, ...) {
    va_list args;
    va_start(args, format);
    // With FORMAT_MESSAGE_ALLOCATE_BUFFER the system allocates the text and stores its address
    // here, which is why the address of `out` is passed as if it were a buffer. It must be
    // released with LocalFree.
    LPSTR out = nullptr;
    DWORD n = ::FormatMessageA(FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_ALLOCATE_BUFFER, format,
                               0, 0, reinterpret_cast<LPSTR>(&out), 0, &args);
    va_end(args);
    if (n && out)
        s_.assign(out, n);
    else
        s_.clear();
    if (out) LocalFree(out);
}

// On failure the string keeps its old content and the result is FALSE.
BOOL CString::LoadString(UINT id) {
    // A string resource holds at most 4095 characters; two bytes each in the ANSI code page.
    std::vector<char> buffer(8192);
    int n =
        ::LoadStringA(AfxGetResourceHandle(), id, buffer.data(), static_cast<int>(buffer.size()));
    if (n <= 0) return FALSE;
    s_.assign(buffer.data(), static_cast<size_t>(n));
    return TRUE;
}

// Growing changes the string's length at once and fills the new part with zero bytes, so call
// ReleaseBuffer after writing to set the real length. The pointer is good only until the string is
// next changed.
LPSTR CString::GetBuffer(int min_length) {
    if (min_length > GetLength()) s_.resize(static_cast<size_t>(min_length));
    return s_.data();
}

LPSTR CString::GetBufferSetLength(int length) {
    s_.resize(static_cast<size_t>(std::max(length, 0)));
    return s_.data();
}

// A negative length means the text ends at its first zero byte. A given length can only shorten
// the string, as it is capped at the current one.
void CString::ReleaseBuffer(int new_length) {
    if (new_length < 0) new_length = static_cast<int>(std::strlen(s_.c_str()));
    s_.resize(static_cast<size_t>(std::min(new_length, GetLength())));
}

// ------------------------------------------------------------------------------ CStringArray

#include <afxcoll.h>

void CStringArray::SetSize(INT_PTR size, INT_PTR) {
    items_.resize(static_cast<size_t>(std::max<INT_PTR>(size, 0)));
}

// Setting beyond the end fills the gap with empty strings: index 5 in an array of 2 makes the size
// 6, with 2 to 4 empty. A negative index is ignored.
void CStringArray::SetAtGrow(INT_PTR index, LPCSTR text) {
    if (index < 0) return;
    if (static_cast<size_t>(index) >= items_.size()) items_.resize(static_cast<size_t>(index) + 1);
    items_[static_cast<size_t>(index)] = text;
}

INT_PTR CStringArray::Add(LPCSTR text) {
    items_.emplace_back(text);
    return GetSize() - 1;
}

INT_PTR CStringArray::Append(const CStringArray& other) {
    INT_PTR first = GetSize();
    items_.insert(items_.end(), other.items_.begin(), other.items_.end());
    return first;
}

void CStringArray::InsertAt(INT_PTR index, LPCSTR text, INT_PTR count) {
    if (index < 0 || count <= 0) return;
    // An index beyond the end first pads the array with empty strings up to it, so the new items
    // really start at `index`.
    if (static_cast<size_t>(index) > items_.size()) items_.resize(static_cast<size_t>(index));
    items_.insert(items_.begin() + index, static_cast<size_t>(count), CString(text));
}

void CStringArray::RemoveAt(INT_PTR index, INT_PTR count) {
    if (index < 0 || count <= 0 || static_cast<size_t>(index) >= items_.size()) return;
    // The range is cut at the end of the array: removing 10 items from index 3 of 5 removes items
    // 3 and 4.
    auto last = std::min(items_.size(), static_cast<size_t>(index + count));
    items_.erase(items_.begin() + index, items_.begin() + static_cast<std::ptrdiff_t>(last));
}
