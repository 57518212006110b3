// The class library's base: objects, exceptions, the multibyte string class and files.
//
// The class library is the small application framework the uninstaller is written on. It
// follows the documented behaviour of the classic Windows framework's classes of the same
// names, over winsim's ANSI interface: strings are bytes of the machine's ANSI code page and
// every search, trim and case change steps over double-byte characters whole, so a trail byte
// that looks like "\" or a letter is never taken for one.
#pragma once

#include <windows.h>

#include <cstdarg>
#include <string>

#ifndef AFXAPI
#define AFXAPI
#endif
#define afx_msg
#ifndef TRUE
#define TRUE 1
#endif

// An opaque iterator of the collections and the list control's selection.
struct __POSITION {};
typedef __POSITION* POSITION;

class CObject {
public:
    virtual ~CObject() = default;

protected:
    CObject() = default;
};

// ---------------------------------------------------------------------------------- CString

class CString {
public:
    CString() = default;
    CString(const CString&) = default;
    CString(CString&&) noexcept = default;
    CString(LPCSTR text);  // NULL gives an empty string; MAKEINTRESOURCE(id) loads string id
    CString(LPCSTR text, int length);
    CString(char ch, int repeat = 1);
    CString& operator=(const CString&) = default;
    CString& operator=(CString&&) noexcept = default;
    CString& operator=(LPCSTR text);
    CString& operator=(char ch);

    int GetLength() const { return static_cast<int>(s_.size()); }
    BOOL IsEmpty() const { return s_.empty(); }
    void Empty() { s_.clear(); }
    operator LPCSTR() const { return s_.c_str(); }
    LPCSTR GetString() const { return s_.c_str(); }
    char GetAt(int index) const;
    char operator[](int index) const { return GetAt(index); }
    void SetAt(int index, char ch);

    CString& operator+=(const CString& more);
    CString& operator+=(LPCSTR more);
    CString& operator+=(char ch);
    friend CString operator+(const CString& a, const CString& b);
    friend CString operator+(const CString& a, LPCSTR b);
    friend CString operator+(LPCSTR a, const CString& b);
    friend CString operator+(const CString& a, char b);

    // Comparisons: Compare by bytes; CompareNoCase folds the case of single-byte letters and
    // compares double-byte characters exactly. Results are <0, 0, >0.
    int Compare(LPCSTR other) const;
    int CompareNoCase(LPCSTR other) const;
    friend bool operator==(const CString& a, const CString& b) { return a.s_ == b.s_; }
    friend bool operator==(const CString& a, LPCSTR b) { return a.Compare(b) == 0; }
    friend bool operator==(LPCSTR a, const CString& b) { return b.Compare(a) == 0; }
    friend bool operator!=(const CString& a, const CString& b) { return !(a == b); }
    friend bool operator!=(const CString& a, LPCSTR b) { return !(a == b); }
    friend bool operator<(const CString& a, const CString& b) { return a.s_ < b.s_; }

    // Sub-strings (byte positions, clamped to the string).
    CString Left(int count) const;
    CString Right(int count) const;
    CString Mid(int first) const;
    CString Mid(int first, int count) const;
    CString SpanIncluding(LPCSTR chars) const;
    CString SpanExcluding(LPCSTR chars) const;

    // Searches start at a byte position and return one or -1; they step character by character.
    int Find(char ch, int start = 0) const;
    int Find(LPCSTR sub, int start = 0) const;
    int ReverseFind(char ch) const;
    int FindOneOf(LPCSTR chars) const;

    // Changes.
    CString& MakeUpper();  // multibyte-aware: trail bytes keep their values
    CString& MakeLower();
    CString& MakeReverse();
    int Replace(char old_ch, char new_ch);
    int Replace(LPCSTR old_text, LPCSTR new_text);
    int Remove(char ch);
    int Insert(int index, char ch);
    int Insert(int index, LPCSTR text);
    int Delete(int index, int count = 1);
    CString& Trim();
    CString& Trim(char target);
    CString& Trim(LPCSTR targets);
    CString& TrimLeft();
    CString& TrimLeft(char target);
    CString& TrimLeft(LPCSTR targets);
    CString& TrimRight();
    CString& TrimRight(char target);
    CString& TrimRight(LPCSTR targets);
    // The next token after `start` that is not made of `delimiters`; `start` moves past it,
    // and to -1 with an empty result when none is left.
    CString Tokenize(LPCSTR delimiters, int& start) const;

    // printf formatting (arguments as the C run-time takes them: pass (LPCSTR)s for a CString).
    void Format(LPCSTR format, ...);
    void Format(UINT format_id, ...);
    void FormatV(LPCSTR format, va_list args);
    void AppendFormat(LPCSTR format, ...);
    // FormatMessage's "%1" inserts, each a string argument.
    void FormatMessage(LPCSTR format, ...);
    // A string resource of the resource module; FALSE (and the string unchanged) when absent.
    BOOL LoadString(UINT id);

    // Buffer access: GetBuffer gives room for at least `min_length` bytes and a NUL;
    // ReleaseBuffer(-1) takes the length up to the first NUL.
    LPSTR GetBuffer(int min_length = 0);
    LPSTR GetBufferSetLength(int length);
    void ReleaseBuffer(int new_length = -1);
    void Preallocate(int length) { s_.reserve(static_cast<size_t>(length)); }

private:
    std::string s_;
};

// ------------------------------------------------------------------------------- exceptions

class CException : public CObject {
public:
    explicit CException(BOOL auto_delete = TRUE) : auto_delete_(auto_delete) {}
    // Frees an exception thrown by pointer, as catch blocks do.
    void Delete();
    virtual BOOL GetErrorMessage(LPSTR error, UINT max_error, PUINT help_context = nullptr);

private:
    BOOL auto_delete_;
};

class CFileException : public CException {
public:
    enum {
        none,
        genericException,
        fileNotFound,
        badPath,
        tooManyOpenFiles,
        accessDenied,
        invalidFile,
        removeCurrentDir,
        directoryFull,
        badSeek,
        hardIO,
        sharingViolation,
        lockViolation,
        diskFull,
        endOfFile
    };
    explicit CFileException(int cause = none, LONG os_error = -1, LPCSTR file_name = nullptr);
    // The cause that goes with a Windows error code.
    static int OsErrorToException(LONG os_error);
    BOOL GetErrorMessage(LPSTR error, UINT max_error, PUINT help_context = nullptr) override;

    int m_cause;
    LONG m_lOsError;
    CString m_strFileName;
};

// Throws a new CFileException by pointer, as the framework does.
[[noreturn]] void AFXAPI AfxThrowFileException(int cause, LONG os_error = -1, LPCSTR file_name = nullptr);

// -------------------------------------------------------------------------------------- files

class CFile : public CObject {
public:
    enum OpenFlags : UINT {
        modeRead = 0x0000,
        modeWrite = 0x0001,
        modeReadWrite = 0x0002,
        shareCompat = 0x0000,
        shareExclusive = 0x0010,
        shareDenyWrite = 0x0020,
        shareDenyRead = 0x0030,
        shareDenyNone = 0x0040,
        modeNoInherit = 0x0080,
        modeCreate = 0x1000,
        modeNoTruncate = 0x2000,
        typeText = 0x4000,
        typeBinary = 0x8000,
    };
    enum SeekPosition { begin = 0, current = 1, end = 2 };

    CFile() = default;
    // Opens or throws a CFileException*.
    CFile(LPCSTR file_name, UINT open_flags);
    ~CFile() override;
    CFile(const CFile&) = delete;
    CFile& operator=(const CFile&) = delete;

    // FALSE on failure, with the reason in *error when given (nothing is thrown).
    virtual BOOL Open(LPCSTR file_name, UINT open_flags, CFileException* error = nullptr);
    virtual void Close();  // throws on a failed flush
    virtual void Abort();  // closes, ignoring failures
    virtual UINT Read(void* buffer, UINT count);
    virtual void Write(const void* buffer, UINT count);
    virtual void Flush();
    virtual ULONGLONG Seek(LONGLONG offset, UINT from);
    ULONGLONG SeekToEnd() { return Seek(0, end); }
    void SeekToBegin() { Seek(0, begin); }
    virtual ULONGLONG GetLength() const;
    virtual ULONGLONG GetPosition() const;
    CString GetFilePath() const { return path_; }
    HANDLE m_hFile = INVALID_HANDLE_VALUE;

protected:
    [[noreturn]] void ThrowLastError() const;
    CString path_;
};

// A text file: in text mode every "\n" written becomes CR LF, and reading turns CR LF back
// into "\n" and stops at a Ctrl+Z.
class CStdioFile : public CFile {
public:
    CStdioFile() = default;
    CStdioFile(LPCSTR file_name, UINT open_flags);
    ~CStdioFile() override;

    BOOL Open(LPCSTR file_name, UINT open_flags, CFileException* error = nullptr) override;
    void Close() override;
    void Abort() override;
    UINT Read(void* buffer, UINT count) override;
    void Write(const void* buffer, UINT count) override;
    void Flush() override;
    ULONGLONG Seek(LONGLONG offset, UINT from) override;
    ULONGLONG GetPosition() const override;
    ULONGLONG GetLength() const override;

    virtual void WriteString(LPCSTR text);
    // One line without its line end; FALSE at the end of the file.
    virtual BOOL ReadString(CString& line);
    // Up to max-1 bytes of a line, its "\n" kept; NULL at the end of the file.
    virtual LPSTR ReadString(LPSTR buffer, UINT max);

private:
    int RawByte();   // -1 at the end
    int NextByte();  // text mode applied; -1 at the end
    bool text_ = true;
    std::string pending_;  // bytes written and not yet flushed
    std::string read_;     // bytes read ahead
    size_t read_at_ = 0;
    bool eof_ = false;
};
