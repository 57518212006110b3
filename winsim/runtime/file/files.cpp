// CreateFileA and the calls on an open file. A handle holds the file's descriptor and a
// second, read-only descriptor that carries its share-mode locks (see CheckShare).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <windows.h>

#include <cerrno>
#include <mutex>
#include <vector>

#include "file_internal.h"
#include "winsim/internal/files.h"
#include "winsim/internal/handles.h"
#include "winsim/internal/machine.h"
#include "winsim/internal/paths.h"
#include "winsim/internal/text.h"

namespace winsim {
namespace {

// Opens files, folders and devices as handles and serves the calls made on them. CreateFileA sends
// device names to OpenDevice, which asks the registered openers first; other names are resolved,
// checked for faults, attributes and share locks, and become a FileObject or a FolderObject.
// ReadFile and WriteFile go through Transfer to whatever stream the handle holds, while pointer,
// size and time calls work on the descriptor. The opener list is created on first use and never
// destroyed, so registrations made during static initialisation work in any order.
std::vector<DeviceOpener>& Openers() {
    static auto* openers = new std::vector<DeviceOpener>;
    return *openers;
}

// Owns a descriptor until release(), so that every early return in CreateFileA closes what was
// opened so far. For the lock descriptor, closing also gives up the share locks already taken.
class UniqueFd {
  public:
    explicit UniqueFd(int fd = -1) : fd_(fd) {}
    ~UniqueFd() { reset(); }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    int get() const { return fd_; }
    // Leaves -1 behind, so the destructor does not close a descriptor that now belongs to someone
    // else.
    int release() { return std::exchange(fd_, -1); }
    void reset(int fd = -1) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }

  private:
    int fd_;
};

// An open disk file. It owns both descriptors: fd_ moves the data, and lock_fd_ exists to keep the
// share-mode locks alive and is -1 when the open took none.
class FileObject final : public StreamObject {
  public:
    FileObject(int fd, int lock_fd, file::Resolved name, bool read, bool write,
               bool delete_on_close, file::Faults faults)
        : fd_(fd),
          lock_fd_(lock_fd),
          name_(std::move(name)),
          read_(read),
          write_(write),
          delete_on_close_(delete_on_close),
          faults_(faults) {}
    ~FileObject() override {
        // The name goes first, while the share locks are still held; closing lock_fd_ last lets
        // other opens in again.
        if (delete_on_close_) ::unlink(name_.host.c_str());
        ::close(fd_);
        if (lock_fd_ >= 0) ::close(lock_fd_);
    }
    const char* TypeName() const override { return "file"; }
    DWORD FileType() const override { return FILE_TYPE_DISK; }
    int fd() const { return fd_; }
    bool CanWrite() const { return write_; }

    // Repeats the system call until size bytes have arrived or the file ends, since one call may
    // return fewer. With an offset each round reads at offset plus the bytes already done; without
    // one the descriptor's own position advances.
    bool Read(void* buffer, DWORD size, DWORD* done, const uint64_t* offset) override {
        *done = 0;
        if (!read_) return Fail(ERROR_ACCESS_DENIED);
        auto* p = static_cast<char*>(buffer);
        while (*done < size) {
            ssize_t n =
                offset ? ::pread(fd_, p + *done, size - *done, static_cast<off_t>(*offset + *done))
                       : ::read(fd_, p + *done, size - *done);
            if (n < 0 && errno == EINTR) continue;
            // Bytes read before the error stay counted in done, and Transfer passes that count on
            // to the caller.
            if (n < 0) return Fail(file::ErrorFromErrno(errno));
            if (n == 0) break;  // end of file: success with fewer bytes
            *done += static_cast<DWORD>(n);
        }
        return true;
    }

    // Writes like Read reads, but an armed write fault first cuts the size to what its limit still
    // allows. The permitted part really reaches the file before the call fails, as on a disk that
    // fills up midway.
    bool Write(const void* buffer, DWORD size, DWORD* done, const uint64_t* offset) override {
        *done = 0;
        if (!write_) return Fail(ERROR_ACCESS_DENIED);
        DWORD allowed = size;
        if (faults_.write_error) {
            std::lock_guard lock(mutex_);
            // With a limit of 100 and 80 bytes written, a write of 50 has 20 left: 20 bytes go
            // out, done is 20 and the call fails with the armed error. The next write has 0 left
            // and fails without writing. A write of exactly 20 would have succeeded.
            uint64_t left = faults_.write_limit > written_ ? faults_.write_limit - written_ : 0;
            if (left < size) allowed = static_cast<DWORD>(left);
        }
        const auto* p = static_cast<const char*>(buffer);
        while (*done < allowed) {
            ssize_t n = offset ? ::pwrite(fd_, p + *done, allowed - *done,
                                          static_cast<off_t>(*offset + *done))
                               : ::write(fd_, p + *done, allowed - *done);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return Fail(file::ErrorFromErrno(errno));
            *done += static_cast<DWORD>(n);
        }
        {
            std::lock_guard lock(mutex_);
            // Counts the bytes written through this handle since it was opened, not the size of
            // the file, so the limit starts afresh with each open.
            written_ += *done;
        }
        if (allowed < size) return Fail(faults_.write_error);
        return true;
    }

    bool Flush() override {
        if (!write_) return Fail(ERROR_ACCESS_DENIED);
        if (::fsync(fd_) != 0) return Fail(file::ErrorFromErrno(errno));
        return true;
    }

  private:
    // Sets the last error and returns false in one step, so a failing path can be a single return
    // statement.
    static bool Fail(DWORD error) {
        SetLastError(error);
        return false;
    }

    int fd_;
    int lock_fd_;
    file::Resolved name_;
    bool read_, write_, delete_on_close_;
    // Copied when the file is opened: rules armed or cleared later do not touch a handle that
    // already exists.
    file::Faults faults_;
    std::mutex mutex_;
    uint64_t written_ = 0;
};

// "NUL": reads nothing, swallows every write.
class NullDevice final : public StreamObject {
  public:
    const char* TypeName() const override { return "device"; }
    DWORD FileType() const override { return FILE_TYPE_CHAR; }
    // Success with zero bytes is what a caller sees at the end of a file, so loops that read until
    // then stop at once.
    bool Read(void*, DWORD, DWORD* done, const uint64_t*) override {
        *done = 0;
        return true;
    }
    bool Write(const void*, DWORD size, DWORD* done, const uint64_t*) override {
        *done = size;
        return true;
    }
};

// For calls that make sense on a disk file only. Devices and folders fail here too, with
// ERROR_INVALID_HANDLE.
std::shared_ptr<FileObject> LookupFile(HANDLE h) {
    auto f = LookupHandleAs<FileObject>(h);
    if (!f) SetLastError(ERROR_INVALID_HANDLE);
    return f;
}

// Picks the names that must not be looked up on the drive. Two leading separators of either kind
// cover both "\\.\" devices and network paths; otherwise the whole name has to be a device, with
// or without a colon. "com1:" is one, "COM1.TXT" is not.
bool IsDeviceName(std::string_view name) {
    if (name.size() >= 2 && (name[0] == '\\' || name[0] == '/') &&
        (name[1] == '\\' || name[1] == '/'))
        return true;
    std::string upper = UpperAnsi(name, AnsiCodePage());
    if (!upper.empty() && upper.back() == ':') upper.pop_back();
    static const char* const kDevices[] = {"NUL",  "CON",  "PRN",  "AUX",  "LPT1", "LPT2",
                                           "LPT3", "COM1", "COM2", "COM3", "COM4"};
    for (const char* d : kDevices)
        if (upper == d) return true;
    return false;
}

HANDLE OpenDevice(std::string_view name, DWORD access, DWORD share, DWORD disposition, DWORD flags,
                  bool inherit) {
    // Openers are asked in the order of registration, and the first that sets handled decides,
    // even if its handle is INVALID_HANDLE_VALUE. They come before the built-in NUL and can
    // therefore replace it.
    for (const auto& opener : Openers()) {
        bool handled = false;
        HANDLE h = opener(name, access, share, disposition, flags, inherit, &handled);
        if (handled) return h;
    }
    std::string upper = UpperAnsi(name, AnsiCodePage());
    if (upper == "NUL" || upper == "NUL:" || upper == "\\\\.\\NUL") {
        SetLastError(ERROR_SUCCESS);
        return InsertHandle(std::make_shared<NullDevice>(), inherit);
    }
    // A backslash as second character marks a "\\" name and gives ERROR_BAD_NETPATH; a plain
    // device nobody took, such as "LPT1", gives ERROR_FILE_NOT_FOUND.
    SetLastError(name.size() > 1 && name[1] == '\\' ? ERROR_BAD_NETPATH : ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
}

// A folder opened with FILE_FLAG_BACKUP_SEMANTICS, for its times and information.
class FolderObject final : public KernelObject {
  public:
    explicit FolderObject(int fd) : fd_(fd) {}
    ~FolderObject() override { ::close(fd_); }
    const char* TypeName() const override { return "folder"; }
    int fd() const { return fd_; }

  private:
    int fd_;
};

// For the calls that accept folders as well as files. The descriptor still belongs to the handle's
// object, so callers must not close it; -1 means the last error is already set.
int DescriptorOf(HANDLE h) {
    if (auto f = LookupHandleAs<FileObject>(h)) return f->fd();
    if (auto d = LookupHandleAs<FolderObject>(h)) return d->fd();
    SetLastError(ERROR_INVALID_HANDLE);
    return -1;
}

// ReadFile and WriteFile: the handle's stream moves the bytes, at the OVERLAPPED's offset
// when there is one (done at once: every handle here is synchronous).
template <class Buffer, class Call>
BOOL Transfer(HANDLE file, Buffer buffer, DWORD size, LPDWORD done_out, LPOVERLAPPED overlapped,
              Call call) {
    // Asks for any stream, not for a FileObject, so devices work through the same path. A folder
    // is no stream and is refused.
    auto s = LookupHandleAs<StreamObject>(file);
    if (!s) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // A null buffer is accepted with size 0, where no byte would be moved.
    if (!buffer && size) {
        SetLastError(ERROR_INVALID_USER_BUFFER);
        return FALSE;
    }
    // The two halves form one 64-bit offset: OffsetHigh 1 and Offset 0x10 give 0x100000010.
    uint64_t offset = 0;
    if (overlapped)
        offset = (static_cast<uint64_t>(overlapped->u.s.OffsetHigh) << 32) | overlapped->u.s.Offset;
    DWORD done = 0;
    // The member pointer still dispatches virtually, so the override of the actual stream runs. A
    // null offset tells it to use its own file position.
    bool ok = ((*s).*call)(buffer, size, &done, overlapped ? &offset : nullptr);
    // Reported on failure too, so the caller learns how much of a partly failed transfer went
    // through.
    if (done_out) *done_out = done;
    if (overlapped) overlapped->InternalHigh = done;
    return ok;
}

}  // namespace

// Adds to the end of the list, so openers registered earlier keep their precedence in OpenDevice.
DeviceOpenerRegistration::DeviceOpenerRegistration(DeviceOpener opener) {
    Openers().push_back(std::move(opener));
}

// Marks a program file as running by taking share locks on a descriptor of its own. Write sharing
// stays off, so the file is not offered to writers meanwhile. When the open or the locks fail, the
// constructor returns without storing a descriptor.
ImageHold::ImageHold(const std::filesystem::path& host_path) {
    int fd = ::open(host_path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    file::ShareMode mode;
    mode.read = true;
    mode.share_read = true;
    mode.share_delete = true;  // a running program can be renamed
    mode.image = true;
    // Keeps the locks from appearing between another process's CheckShare and its TakeShare.
    file::MachineFileLock lock;
    if (!file::TakeShare(fd, mode)) {
        ::close(fd);
        return;
    }
    fd_ = fd;
}

ImageHold::~ImageHold() {
    // Closing the descriptor is all that is needed: the locks belong to its open file description
    // and go with it.
    if (fd_ >= 0) ::close(fd_);
}

// Takes the hold and parks it in a list that is never freed, so the locks last as long as the
// process. Returns false, keeping nothing, when the file could not be held.
bool HoldProgramImage(const std::filesystem::path& host_path) {
    auto hold = std::make_unique<ImageHold>(host_path);
    if (!hold->held()) return false;
    static std::mutex mutex;
    std::lock_guard guard(mutex);
    static auto* holds = new std::vector<std::unique_ptr<ImageHold>>;  // until the process ends
    holds->push_back(std::move(hold));
    return true;
}

namespace {

// A program of a machine holds its own file from the start.
const bool g_program_held = [] {
    // Runs during static initialisation, before main. Without a machine in the environment there
    // is nobody to share files with, so nothing is held.
    const char* machine = std::getenv(kEnvMachine);
    if (!machine || !*machine) return false;
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    // An executable without a Windows path lies outside the machine's drive, and its programs
    // cannot name it.
    if (ec || !ToWindowsPath(exe)) return false;
    return HoldProgramImage(exe);
}();

}  // namespace

}  // namespace winsim

using namespace winsim;

extern "C" {

// Refuses whatever can be refused before touching the disk, then opens, checks sharing, truncates
// and stores attributes under the machine lock. The order matters: a file must not be emptied
// before the share check has passed.
HANDLE WINAPI CreateFileA(LPCSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                          DWORD disposition, DWORD flags, HANDLE) {
    bool inherit = security && security->bInheritHandle;
    // Comes before the disposition check and Resolve, because a device name has no place on the
    // drive.
    if (name && IsDeviceName(name))
        return OpenDevice(name, access, share, disposition, flags, inherit);
    if (disposition < CREATE_NEW || disposition > TRUNCATE_EXISTING) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    auto resolved = file::Resolve(name);
    if (!resolved) return INVALID_HANDLE_VALUE;
    const auto& host = resolved->host;
    // Looked up before the disk is touched, so an injected open error creates or truncates nothing
    // and applies to missing files and folders too.
    file::Faults faults = file::FaultsFor(resolved->windows);
    if (faults.open_error) {
        SetLastError(faults.open_error);
        return INVALID_HANDLE_VALUE;
    }
    // Execute access counts as reading, and append access counts as writing below. If neither
    // these nor delete access is asked for, the handle only serves queries and takes no share
    // locks.
    bool read =
        access & (GENERIC_READ | GENERIC_ALL | FILE_READ_DATA | GENERIC_EXECUTE | FILE_EXECUTE);
    bool write = access & (GENERIC_WRITE | GENERIC_ALL | FILE_WRITE_DATA | FILE_APPEND_DATA);
    // Delete-on-close counts as delete access, so it takes part in the share check and is refused
    // on a read-only file.
    bool del = (access & (DELETE | GENERIC_ALL)) || (flags & FILE_FLAG_DELETE_ON_CLOSE);
    if (disposition == TRUNCATE_EXISTING && !write) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }

    struct stat st {};
    // lstat does not follow links, so a symbolic link shows up as itself and is refused below as
    // not a regular file.
    bool exists = ::lstat(host.c_str(), &st) == 0;
    if (exists && S_ISDIR(st.st_mode)) {
        // Only OPEN_EXISTING and OPEN_ALWAYS make sense for a folder, and only with the backup
        // flag. CREATE_NEW gets its own error because the name is taken.
        if (!(flags & FILE_FLAG_BACKUP_SEMANTICS) || disposition == CREATE_NEW ||
            disposition == CREATE_ALWAYS || disposition == TRUNCATE_EXISTING) {
            SetLastError(disposition == CREATE_NEW ? ERROR_FILE_EXISTS : ERROR_ACCESS_DENIED);
            return INVALID_HANDLE_VALUE;
        }
        int fd = ::open(host.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) {
            file::SetErrorFromErrno(errno, host);
            return INVALID_HANDLE_VALUE;
        }
        SetLastError(disposition == OPEN_ALWAYS ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
        return InsertHandle(std::make_shared<FolderObject>(fd), inherit);
    }
    if (exists && !S_ISREG(st.st_mode)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    if (exists && disposition == CREATE_NEW) {
        SetLastError(ERROR_FILE_EXISTS);
        return INVALID_HANDLE_VALUE;
    }
    if (!exists && (disposition == OPEN_EXISTING || disposition == TRUNCATE_EXISTING)) {
        // Passing ENOENT lets the helper tell a missing file from a missing folder, which have
        // different Windows errors.
        file::SetErrorFromErrno(ENOENT, host);
        return INVALID_HANDLE_VALUE;
    }
    // Kept as a flag and not turned into O_TRUNC, which would empty the file during the open,
    // before the share check could refuse it.
    bool truncate = exists && (disposition == CREATE_ALWAYS || disposition == TRUNCATE_EXISTING);
    // Truncation is tested on its own because CREATE_ALWAYS with read access alone sets neither
    // write nor del but would still destroy the contents.
    if (exists && (file::StoredAttributes(host) & FILE_ATTRIBUTE_READONLY) &&
        (write || del || truncate)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }

    int oflags = O_CLOEXEC | O_NOFOLLOW | (read && write ? O_RDWR : write ? O_WRONLY : O_RDONLY);
    // O_EXCL makes the system settle the race: if another process creates the file after the
    // lstat, the open fails with EEXIST, reported as ERROR_FILE_EXISTS.
    if (disposition == CREATE_NEW) oflags |= O_CREAT | O_EXCL;
    if (disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS) oflags |= O_CREAT;
    // A handle that may only append writes at the end whatever its file pointer says, so
    // several processes appending to one log never write over each other's lines.
    if ((access & FILE_APPEND_DATA) && !(access & (GENERIC_WRITE | GENERIC_ALL | FILE_WRITE_DATA)))
        oflags |= O_APPEND;

    // Held until the function returns, so checking the others' locks and taking our own is one
    // step for the other processes of the machine.
    file::MachineFileLock lock;
    UniqueFd fd(::open(host.c_str(), oflags, 0666));
    if (fd.get() < 0) {
        if (errno == EEXIST)
            SetLastError(ERROR_FILE_EXISTS);
        else
            file::SetErrorFromErrno(errno, host);
        return INVALID_HANDLE_VALUE;
    }
    UniqueFd lock_fd;
    if (read || write || del) {
        // A second open, because the locks need a descriptor opened for reading and fd may be
        // write-only. It is also a separate open file description, so the locks live and die with
        // lock_fd.
        lock_fd.reset(::open(host.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
        if (lock_fd.get() < 0) {
            file::SetErrorFromErrno(errno, host);
            return INVALID_HANDLE_VALUE;
        }
        file::ShareMode mode;
        mode.read = read;
        mode.write = write;
        mode.del = del;
        mode.share_read = share & FILE_SHARE_READ;
        mode.share_write = share & FILE_SHARE_WRITE;
        mode.share_delete = share & FILE_SHARE_DELETE;
        // Any non-zero result is the error to report. The return closes both descriptors through
        // UniqueFd.
        if (DWORD error = file::CheckShare(lock_fd.get(), mode)) {
            SetLastError(error);
            return INVALID_HANDLE_VALUE;
        }
        if (!file::TakeShare(lock_fd.get(), mode)) {
            SetLastError(ERROR_SHARING_VIOLATION);
            return INVALID_HANDLE_VALUE;
        }
    }
    // CREATE_ALWAYS with read access alone leaves fd read-only, and ftruncate refuses that; the
    // second attempt goes by path and needs no writable descriptor.
    if (truncate && ::ftruncate(fd.get(), 0) != 0 && ::truncate(host.c_str(), 0) != 0) {
        file::SetErrorFromErrno(errno, host);
        return INVALID_HANDLE_VALUE;
    }
    // OPEN_ALWAYS on an existing file keeps its attributes. Otherwise the low 16 bits of flags
    // supply them: 0x80 (normal) is masked out and leaves archive, 0x20, while 0x02 (hidden)
    // becomes 0x22. A new file may be given the read-only attribute and this handle can still
    // write, as the descriptor is already open.
    if (!exists || disposition == CREATE_ALWAYS) {
        DWORD attributes = (flags & 0xffff) &
                           ~static_cast<DWORD>(FILE_ATTRIBUTE_NORMAL | FILE_ATTRIBUTE_DIRECTORY);
        file::WriteAttributes(host, attributes | FILE_ATTRIBUTE_ARCHIVE);
    }
    // From here the object owns both descriptors, and closing them is up to its destructor.
    auto object = std::make_shared<FileObject>(fd.release(), lock_fd.release(), *resolved, read,
                                               write, flags & FILE_FLAG_DELETE_ON_CLOSE, faults);
    HANDLE h = InsertHandle(std::move(object), inherit);
    // Set after InsertHandle so that nothing overwrites it. ERROR_ALREADY_EXISTS accompanies a
    // valid handle here and only tells the caller that the file was there before.
    SetLastError(exists && (disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS)
                     ? ERROR_ALREADY_EXISTS
                     : ERROR_SUCCESS);
    return h;
}

BOOL WINAPI ReadFile(HANDLE file, LPVOID buffer, DWORD to_read, LPDWORD read,
                     LPOVERLAPPED overlapped) {
    return Transfer(file, buffer, to_read, read, overlapped, &StreamObject::Read);
}

BOOL WINAPI WriteFile(HANDLE file, LPCVOID buffer, DWORD to_write, LPDWORD written,
                      LPOVERLAPPED overlapped) {
    return Transfer(file, buffer, to_write, written, overlapped, &StreamObject::Write);
}

BOOL WINAPI SetFilePointerEx(HANDLE file, LARGE_INTEGER distance, PLARGE_INTEGER new_pointer,
                             DWORD method) {
    auto f = LookupFile(file);
    if (!f) return FALSE;
    int whence = method == FILE_BEGIN     ? SEEK_SET
                 : method == FILE_CURRENT ? SEEK_CUR
                 : method == FILE_END     ? SEEK_END
                                          : -1;
    if (whence < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Works out the absolute target first so that a negative one gets its own error. In a file of
    // 100 bytes, FILE_END with -20 gives 80, while -120 gives -20 and ERROR_NEGATIVE_SEEK. A
    // target past the end is allowed; the file does not grow until something is written there.
    off_t base = whence == SEEK_SET ? 0 : ::lseek(f->fd(), 0, whence);
    if (base < 0 || base + distance.QuadPart < 0) {
        SetLastError(ERROR_NEGATIVE_SEEK);
        return FALSE;
    }
    off_t pos = ::lseek(f->fd(), base + distance.QuadPart, SEEK_SET);
    if (pos < 0) {
        SetLastError(file::ErrorFromErrno(errno));
        return FALSE;
    }
    if (new_pointer) new_pointer->QuadPart = pos;
    return TRUE;
}

DWORD WINAPI SetFilePointer(HANDLE file, LONG distance, PLONG distance_high, DWORD method) {
    LARGE_INTEGER d;
    // With a high part, both halves are cast to unsigned before joining, or a negative low half
    // would spread its sign over the high one: high -1 and low 0xFFFFFFF0 give -16. Without it,
    // distance is a signed 32-bit number and may be negative by itself.
    d.QuadPart = distance_high
                     ? static_cast<LONGLONG>(
                           (static_cast<uint64_t>(static_cast<uint32_t>(*distance_high)) << 32) |
                           static_cast<uint32_t>(distance))
                     : distance;
    LARGE_INTEGER pos;
    if (!SetFilePointerEx(file, d, &pos, method)) return INVALID_SET_FILE_POINTER;
    // Without a place for the high part, only positions up to 0xFFFFFFFE can be returned, as
    // 0xFFFFFFFF is the failure value.
    if (!distance_high && pos.QuadPart > 0xfffffffeLL) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_SET_FILE_POINTER;
    }
    if (distance_high) *distance_high = pos.u.HighPart;
    // INVALID_SET_FILE_POINTER can be a real low part: the caller tells by the last error.
    SetLastError(ERROR_SUCCESS);
    return pos.u.LowPart;
}

// Cuts the file at the current file pointer or, if that lies past the end, extends it with zeros
// up to there. Callers position the pointer first.
BOOL WINAPI SetEndOfFile(HANDLE file) {
    auto f = LookupFile(file);
    if (!f) return FALSE;
    if (!f->CanWrite()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    off_t pos = ::lseek(f->fd(), 0, SEEK_CUR);
    if (pos < 0 || ::ftruncate(f->fd(), pos) != 0) {
        SetLastError(file::ErrorFromErrno(errno));
        return FALSE;
    }
    return TRUE;
}

BOOL WINAPI GetFileSizeEx(HANDLE file, PLARGE_INTEGER size) {
    auto f = LookupFile(file);
    if (!f) return FALSE;
    struct stat st {};
    if (::fstat(f->fd(), &st) != 0) {
        SetLastError(file::ErrorFromErrno(errno));
        return FALSE;
    }
    size->QuadPart = st.st_size;
    return TRUE;
}

DWORD WINAPI GetFileSize(HANDLE file, LPDWORD size_high) {
    LARGE_INTEGER size;
    if (!GetFileSizeEx(file, &size)) return INVALID_FILE_SIZE;
    if (size_high) *size_high = static_cast<DWORD>(size.u.HighPart);
    // A size can have 0xFFFFFFFF, the failure value, as its low half; the cleared last error tells
    // the two apart.
    SetLastError(ERROR_SUCCESS);
    return size.u.LowPart;
}

BOOL WINAPI FlushFileBuffers(HANDLE file) {
    // Takes any stream, so a device handle can be flushed as well.
    auto s = LookupHandleAs<StreamObject>(file);
    if (!s) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return s->Flush();
}

BOOL WINAPI GetFileTime(HANDLE file, LPFILETIME creation, LPFILETIME last_access,
                        LPFILETIME last_write) {
    int fd = DescriptorOf(file);
    if (fd < 0) return FALSE;
    struct statx sx {};
    // The empty path with AT_EMPTY_PATH queries the descriptor itself, so the result is right even
    // after the file was renamed.
    if (::statx(fd, "", AT_EMPTY_PATH, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0) {
        SetLastError(file::ErrorFromErrno(errno));
        return FALSE;
    }
    auto ts = [](const struct statx_timestamp& t) {
        return timespec{t.tv_sec, static_cast<long>(t.tv_nsec)};
    };
    // Not every file system records a birth time. The mask says whether this one did; if not, the
    // last write time is reported.
    if (creation)
        *creation = file::ToFileTime(ts((sx.stx_mask & STATX_BTIME) ? sx.stx_btime : sx.stx_mtime));
    if (last_access) *last_access = file::ToFileTime(ts(sx.stx_atime));
    if (last_write) *last_write = file::ToFileTime(ts(sx.stx_mtime));
    return TRUE;
}

BOOL WINAPI SetFileTime(HANDLE file, const FILETIME*, const FILETIME* last_access,
                        const FILETIME* last_write) {
    // Linux keeps no settable creation time: that one is accepted and left as it is.
    int fd = DescriptorOf(file);
    if (fd < 0) return FALSE;
    struct timespec times[2];
    // futimens expects the access time first and the write time second. UTIME_OMIT leaves a time
    // unchanged where the caller passed null.
    times[0] = last_access ? file::FromFileTime(*last_access) : timespec{0, UTIME_OMIT};
    times[1] = last_write ? file::FromFileTime(*last_write) : timespec{0, UTIME_OMIT};
    if (::futimens(fd, times) != 0) {
        SetLastError(file::ErrorFromErrno(errno));
        return FALSE;
    }
    return TRUE;
}

DWORD WINAPI GetFileType(HANDLE file) {
    if (auto s = LookupHandleAs<StreamObject>(file)) {
        SetLastError(ERROR_SUCCESS);
        return s->FileType();
    }
    // A folder is no stream and has no FileType of its own, so it is answered here as a disk
    // object.
    if (LookupHandleAs<FolderObject>(file)) return FILE_TYPE_DISK;
    SetLastError(ERROR_INVALID_HANDLE);
    return FILE_TYPE_UNKNOWN;
}

BOOL WINAPI GetFileInformationByHandle(HANDLE file, LPBY_HANDLE_FILE_INFORMATION info) {
    int fd = DescriptorOf(file);
    if (fd < 0) return FALSE;
    struct stat st {};
    // A null info is caught before fstat runs, so the error below must not come from errno in that
    // case.
    if (!info || ::fstat(fd, &st) != 0) {
        SetLastError(info ? file::ErrorFromErrno(errno) : ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    char link[64];
    // Attributes are stored by path, and the handle may be a folder or a file renamed since it was
    // opened. The /proc link gives the path the descriptor has now.
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    std::error_code ec;
    auto host = std::filesystem::read_symlink(link, ec);
    *info = {};
    info->dwFileAttributes = ec ? FILE_ATTRIBUTE_ARCHIVE : file::ReadAttributes(host, st);
    GetFileTime(file, &info->ftCreationTime, &info->ftLastAccessTime, &info->ftLastWriteTime);
    info->dwVolumeSerialNumber = 0x1C2D3E4F;
    info->nFileSizeHigh = static_cast<DWORD>(static_cast<uint64_t>(st.st_size) >> 32);
    info->nFileSizeLow = static_cast<DWORD>(st.st_size);
    info->nNumberOfLinks = static_cast<DWORD>(st.st_nlink);
    // The inode number in two halves. The volume serial is the same for every file, so the index
    // alone tells whether two handles mean one file.
    info->nFileIndexHigh = static_cast<DWORD>(static_cast<uint64_t>(st.st_ino) >> 32);
    info->nFileIndexLow = static_cast<DWORD>(st.st_ino);
    return TRUE;
}

}  // extern "C"
