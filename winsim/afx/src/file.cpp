// Exceptions and files: CFile over the Windows file calls, CStdioFile's text mode.
#include <afx.h>

#include <cstring>

// ------------------------------------------------------------------------------- exceptions

void CException::Delete() {
    // The object may be gone after this call, so the caller must not touch it again.
    if (auto_delete_) delete this;
}

BOOL CException::GetErrorMessage(LPSTR error, UINT max_error, PUINT help_context) {
    if (help_context) *help_context = 0;
    // The base class has no text to offer: it leaves an empty string and reports FALSE.
    if (error && max_error) *error = '\0';
    return FALSE;
}

CFileException::CFileException(int cause, LONG os_error, LPCSTR file_name)
    : m_cause(cause), m_lOsError(os_error), m_strFileName(file_name) {}

int CFileException::OsErrorToException(LONG os_error) {
    // Several system codes can share one cause, and an unlisted code becomes genericException.
    // Callers that need the exact reason read m_lOsError, which keeps the system code.
    switch (os_error) {
        case NO_ERROR:
            return none;
        case ERROR_FILE_NOT_FOUND:
            return fileNotFound;
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_DRIVE:
        case ERROR_INVALID_NAME:
        case ERROR_BAD_PATHNAME:
            return badPath;
        case ERROR_TOO_MANY_OPEN_FILES:
            return tooManyOpenFiles;
        case ERROR_ACCESS_DENIED:
        case ERROR_WRITE_PROTECT:
            return accessDenied;
        case ERROR_INVALID_HANDLE:
            return invalidFile;
        case ERROR_CURRENT_DIRECTORY:
            return removeCurrentDir;
        case ERROR_CANNOT_MAKE:
            return directoryFull;
        case ERROR_NEGATIVE_SEEK:
            return badSeek;
        case ERROR_SHARING_VIOLATION:
            return sharingViolation;
        case ERROR_LOCK_VIOLATION:
            return lockViolation;
        case ERROR_HANDLE_DISK_FULL:
        case ERROR_DISK_FULL:
            return diskFull;
        case ERROR_HANDLE_EOF:
            return endOfFile;
        default:
            return genericException;
    }
}

BOOL CFileException::GetErrorMessage(LPSTR error, UINT max_error, PUINT help_context) {
    if (help_context) *help_context = 0;
    if (!error || !max_error) return FALSE;
    CString text;
    text.Format("%s: file error %d (system error %ld)", static_cast<LPCSTR>(m_strFileName), m_cause,
                static_cast<long>(m_lOsError));
    // The copy is cut to fit and always ended: a max_error of 10 keeps at most 9 characters.
    lstrcpynA(error, text, static_cast<int>(max_error));
    return TRUE;
}

void AFXAPI AfxThrowFileException(int cause, LONG os_error, LPCSTR file_name) {
    // Thrown as a pointer to a heap object, so handlers catch CFileException* and call Delete when
    // they are done with it.
    throw new CFileException(cause, os_error, file_name);
}

// -------------------------------------------------------------------------------------- CFile

namespace {

struct OpenArgs {
    DWORD access = 0, share = 0, disposition = 0;
};

OpenArgs ArgsOf(UINT flags) {
    OpenArgs a;
    // The low two bits select the access; a value that is neither modeRead nor modeWrite opens for
    // both.
    switch (flags & 3) {
        case CFile::modeRead:
            a.access = GENERIC_READ;
            break;
        case CFile::modeWrite:
            a.access = GENERIC_WRITE;
            break;
        default:
            a.access = GENERIC_READ | GENERIC_WRITE;
            break;
    }
    // The flags name what others are denied, while Windows wants what they are allowed. Denying
    // writes therefore becomes FILE_SHARE_READ.
    switch (flags & 0x70) {
        case CFile::shareDenyWrite:
            a.share = FILE_SHARE_READ;
            break;
        case CFile::shareDenyRead:
            a.share = FILE_SHARE_WRITE;
            break;
        case CFile::shareDenyNone:
            a.share = FILE_SHARE_READ | FILE_SHARE_WRITE;
            break;
        default:
            a.share = 0;
            break;  // exclusive and compatibility mode
    }
    // With modeCreate a missing file is made; an existing one is emptied, or kept as it is when
    // modeNoTruncate is added. Without modeCreate the file must already exist.
    if (flags & CFile::modeCreate)
        a.disposition = (flags & CFile::modeNoTruncate) ? OPEN_ALWAYS : CREATE_ALWAYS;
    else
        a.disposition = OPEN_EXISTING;
    return a;
}

}  // namespace

CFile::CFile(LPCSTR file_name, UINT open_flags) {
    CFileException error;
    if (!Open(file_name, open_flags, &error))
        AfxThrowFileException(error.m_cause, error.m_lOsError, file_name);
}

CFile::~CFile() {
    // Abort is used rather than Close, because Close can throw and a destructor must not.
    if (m_hFile != INVALID_HANDLE_VALUE) Abort();
}

BOOL CFile::Open(LPCSTR file_name, UINT open_flags, CFileException* error) {
    // Opening again first closes the handle still held, which would otherwise be lost.
    if (m_hFile != INVALID_HANDLE_VALUE) Abort();
    // Kept for the exceptions that later calls throw.
    path_ = file_name;
    OpenArgs a = ArgsOf(open_flags);
    HANDLE h = CreateFileA(file_name, a.access, a.share, nullptr, a.disposition,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        if (error) {
            error->m_lOsError = static_cast<LONG>(GetLastError());
            error->m_cause = CFileException::OsErrorToException(error->m_lOsError);
            error->m_strFileName = file_name;
        }
        return FALSE;
    }
    m_hFile = h;
    return TRUE;
}

void CFile::ThrowLastError() const {
    // Call this directly after the failing system call, since another call in between could
    // replace the error code.
    LONG e = static_cast<LONG>(GetLastError());
    AfxThrowFileException(CFileException::OsErrorToException(e), e, path_);
}

void CFile::Close() {
    HANDLE h = m_hFile;
    // The member is cleared before the handle is closed, so if this throws, the object already
    // counts as closed and its destructor does not close the handle again.
    m_hFile = INVALID_HANDLE_VALUE;
    if (h != INVALID_HANDLE_VALUE && !CloseHandle(h)) ThrowLastError();
}

void CFile::Abort() {
    if (m_hFile != INVALID_HANDLE_VALUE) CloseHandle(m_hFile);
    m_hFile = INVALID_HANDLE_VALUE;
}

UINT CFile::Read(void* buffer, UINT count) {
    DWORD got = 0;
    if (count && !ReadFile(m_hFile, buffer, count, &got, nullptr)) ThrowLastError();
    // Fewer bytes than asked for, or 0, is how the end of the file shows; it is not an error.
    return got;
}

void CFile::Write(const void* buffer, UINT count) {
    DWORD put = 0;
    if (count == 0) return;
    if (!WriteFile(m_hFile, buffer, count, &put, nullptr)) ThrowLastError();
    // A write that succeeds but stores only part of the data is reported as a full disk.
    if (put != count) AfxThrowFileException(CFileException::diskFull, ERROR_DISK_FULL, path_);
}

void CFile::Flush() {
    if (m_hFile != INVALID_HANDLE_VALUE && !FlushFileBuffers(m_hFile)) ThrowLastError();
}

ULONGLONG CFile::Seek(LONGLONG offset, UINT from) {
    // The offset is split into two 32-bit halves. The shift keeps the sign, so -1 becomes -1 in
    // the high half and 0xFFFFFFFF in the low half, which together still mean -1.
    LONG high = static_cast<LONG>(offset >> 32);
    DWORD low = SetFilePointer(m_hFile, static_cast<LONG>(offset & 0xFFFFFFFF), &high, from);
    // 0xFFFFFFFF is also a valid low half in a large file, so the last error decides whether the
    // call failed.
    if (low == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR) ThrowLastError();
    return (static_cast<ULONGLONG>(static_cast<DWORD>(high)) << 32) | low;
}

ULONGLONG CFile::GetPosition() const {
    LONG high = 0;
    // Moving by 0 from the current place reports the position without changing it.
    DWORD low = SetFilePointer(m_hFile, 0, &high, FILE_CURRENT);
    return (static_cast<ULONGLONG>(static_cast<DWORD>(high)) << 32) | low;
}

ULONGLONG CFile::GetLength() const {
    DWORD high = 0;
    DWORD low = GetFileSize(m_hFile, &high);
    // A high half of 1 and a low half of 0 give 4294967296.
    return (static_cast<ULONGLONG>(high) << 32) | low;
}

// --------------------------------------------------------------------------------- CStdioFile

CStdioFile::CStdioFile(LPCSTR file_name, UINT open_flags) {
    CFileException error;
    if (!Open(file_name, open_flags, &error))
        AfxThrowFileException(error.m_cause, error.m_lOsError, file_name);
}

CStdioFile::~CStdioFile() {
    if (m_hFile != INVALID_HANDLE_VALUE) Abort();
}

BOOL CStdioFile::Open(LPCSTR file_name, UINT open_flags, CFileException* error) {
    pending_.clear();
    read_.clear();
    read_at_ = 0;
    eof_ = false;
    // Text mode is the default; only typeBinary turns it off.
    text_ = !(open_flags & typeBinary);
    return CFile::Open(file_name, open_flags & ~static_cast<UINT>(typeText | typeBinary), error);
}

void CStdioFile::Flush() {
    if (!pending_.empty()) {
        std::string out;
        // The buffer is emptied before the write, so if the write throws, a later Flush does not
        // send the same bytes again.
        out.swap(pending_);
        CFile::Write(out.data(), static_cast<UINT>(out.size()));
    }
    CFile::Flush();
}

void CStdioFile::Close() {
    // Closing a file that is not open does nothing.
    if (m_hFile == INVALID_HANDLE_VALUE) return;
    std::string out;
    out.swap(pending_);
    // Close the handle even when the last write fails, then report the failure.
    try {
        if (!out.empty()) CFile::Write(out.data(), static_cast<UINT>(out.size()));
    } catch (CFileException*) {
        CFile::Abort();
        throw;
    }
    CFile::Close();
}

void CStdioFile::Abort() {
    // Output still waiting in the buffer is dropped, not written.
    pending_.clear();
    CFile::Abort();
}

void CStdioFile::Write(const void* buffer, UINT count) {
    const char* p = static_cast<const char*>(buffer);
    // What was read ahead is given back, so the write lands where the reader stands.
    if (read_at_ < read_.size())
        CFile::Seek(-static_cast<LONGLONG>(read_.size() - read_at_), current);
    // Cleared only after the seek, which needs the buffer's size: with 4096 bytes read and 100
    // used, the file moves back 3996.
    read_.clear();
    read_at_ = 0;
    for (UINT i = 0; i < count; ++i) {
        // In text mode each line feed gets a carriage return before it, so the three bytes a, line
        // feed, b are stored as four.
        if (text_ && p[i] == '\n') pending_ += '\r';
        pending_ += p[i];
    }
    // The size is checked after the whole input has been added, so the buffer can grow past 4096
    // and still goes out in one write.
    if (pending_.size() >= 4096) Flush();
}

void CStdioFile::WriteString(LPCSTR text) {
    if (!text)
        AfxThrowFileException(CFileException::genericException, ERROR_INVALID_PARAMETER, path_);
    Write(text, static_cast<UINT>(std::strlen(text)));
}

int CStdioFile::RawByte() {
    // Waiting output is written first, so that reading continues from the place after it.
    if (!pending_.empty()) Flush();
    if (read_at_ >= read_.size()) {
        if (eof_) return -1;
        read_.assign(4096, '\0');
        read_at_ = 0;
        UINT got = CFile::Read(read_.data(), static_cast<UINT>(read_.size()));
        read_.resize(got);
        if (got == 0) {
            // Remembered so that later calls return at once; Seek and Open clear it.
            eof_ = true;
            return -1;
        }
    }
    // The cast keeps byte 0xFF as 255, apart from the -1 that means the end.
    return static_cast<unsigned char>(read_[read_at_++]);
}

int CStdioFile::NextByte() {
    int c = RawByte();
    if (c < 0 || !text_) return c;
    if (c == 0x1A) {  // Ctrl+Z ends a text file
        // Both settings are needed: eof_ stops a refill, and moving read_at_ to the end keeps
        // RawByte from handing out the bytes after the mark.
        eof_ = true;
        read_at_ = read_.size();
        return -1;
    }
    // A carriage return and line feed pair comes back as one line feed. A carriage return followed
    // by another byte, or by the end of the file, is returned as it is.
    if (c == '\r') {
        int next = RawByte();
        if (next == '\n') return '\n';
        if (next >= 0) --read_at_;  // the byte stays the next one (a refill put it at 0)
    }
    return c;
}

UINT CStdioFile::Read(void* buffer, UINT count) {
    char* p = static_cast<char*>(buffer);
    UINT n = 0;
    while (n < count) {
        int c = NextByte();
        if (c < 0) break;
        p[n++] = static_cast<char>(c);
    }
    // In text mode this counts the bytes after translation, so it can be less than the distance
    // moved in the file.
    return n;
}

BOOL CStdioFile::ReadString(CString& line) {
    std::string text;
    int c = NextByte();
    // FALSE means that nothing was left to read. An empty line gives TRUE with an empty string,
    // and a last line without a line feed is still returned.
    if (c < 0) {
        line.Empty();
        return FALSE;
    }
    while (c >= 0 && c != '\n') {
        text += static_cast<char>(c);
        c = NextByte();
    }
    line = CString(text.c_str(), static_cast<int>(text.size()));
    return TRUE;
}

LPSTR CStdioFile::ReadString(LPSTR buffer, UINT max) {
    if (!buffer || max == 0) return nullptr;
    UINT n = 0;
    // One place is kept for the terminator, and the line feed stays in the buffer, unlike in the
    // CString overload. With max 4, the text hello comes back as hel and then lo.
    while (n + 1 < max) {
        int c = NextByte();
        if (c < 0) break;
        buffer[n++] = static_cast<char>(c);
        if (c == '\n') break;
    }
    buffer[n] = '\0';
    // Null means that no byte was stored: the file has ended, or max is 1 and leaves no room.
    return n ? buffer : nullptr;
}

ULONGLONG CStdioFile::Seek(LONGLONG offset, UINT from) {
    if (!pending_.empty()) Flush();
    // The system's position is ahead of the reader by the unread bytes. With 4096 read and 100
    // used, a move of 10 becomes -3986 and lands at 110.
    if (from == current) offset -= static_cast<LONGLONG>(read_.size() - read_at_);
    read_.clear();
    read_at_ = 0;
    eof_ = false;
    return CFile::Seek(offset, from);
}

ULONGLONG CStdioFile::GetPosition() const {
    // Waiting output counts as already written and unread input as not yet read: at 4096 with 100
    // of 4096 bytes used, the result is 100. The two buffers are not filled together, since Write
    // clears the input and RawByte flushes the output.
    return CFile::GetPosition() + pending_.size() - (read_.size() - read_at_);
}

ULONGLONG CStdioFile::GetLength() const {
    ULONGLONG on_disk = CFile::GetLength();
    ULONGLONG end = CFile::GetPosition() + pending_.size();
    // Waiting output may reach past the end on disk. With 1000 bytes on disk and 50 waiting at
    // position 1000 the length is 1050; at position 200 it stays 1000.
    return end > on_disk ? end : on_disk;
}
