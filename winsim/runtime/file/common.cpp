// Path resolution, error codes, share-mode locks, stored attributes and 8.3 names.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>

#include "file_internal.h"
#include "winsim/internal/files.h"
#include "winsim/internal/machine.h"
#include "winsim/internal/paths.h"
#include "winsim/internal/text.h"

namespace winsim::file {
namespace {

constexpr const char* kAttributesXattr = "user.winsim.attributes";
constexpr const char* kShortNameXattr = "user.winsim.shortname";
// Applied both when storing and when reading, so other bits in the attribute's text are dropped.
// The directory bit is not among them: ReadAttributes takes it from the file's mode.
constexpr DWORD kStoredMask = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                              FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                              FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_OFFLINE;

// The reserved bytes of the share-mode locks.
constexpr off_t kShareBase = 0x7fff000000000000LL;
// Offsets from kShareBase. A "has" byte says that a handle uses an access, a "deny" byte that a
// handle refuses to share it. Processes see each other's locks by these numbers, so they must
// agree on them.
enum ShareByte : off_t {
    kHasRead,
    kHasWrite,
    kHasDelete,
    kDenyRead,
    kDenyWrite,
    kDenyDelete,
    kImage
};

// A lock of one of the reserved bytes.
struct flock ShareLock(short type, off_t byte) {
    // The zeroed structure also sets l_pid to 0, which the F_OFD commands require.
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    // A lock may lie past the end of the file, so these bytes need no data behind them.
    fl.l_start = kShareBase + byte;
    fl.l_len = 1;
    return fl;
}

// Asks whether a write lock would be possible, since that conflicts with read locks too; nothing
// is locked. Locks held through the same open file description do not conflict, so a handle does
// not see its own. A failed query counts as not locked.
bool IsLocked(int fd, off_t byte) {
    struct flock fl = ShareLock(F_WRLCK, byte);
    if (::fcntl(fd, F_OFD_GETLK, &fl) != 0) return false;
    return fl.l_type != F_UNLCK;
}

// Read locks let several handles hold the same byte at once, for example many readers on kHasRead.
// The call does not wait, and the descriptor must be open for reading.
bool LockByte(int fd, off_t byte) {
    struct flock fl = ShareLock(F_RDLCK, byte);
    return ::fcntl(fd, F_OFD_SETLK, &fl) == 0;
}

// Reads the entry itself, not the target of a symbolic link. A value longer than the buffer makes
// the call fail, so it looks the same as a missing one.
std::optional<std::string> ReadXattr(const std::filesystem::path& host, const char* name) {
    char buf[64];
    ssize_t n = ::lgetxattr(host.c_str(), name, buf, sizeof buf);
    if (n < 0) return std::nullopt;
    return std::string(buf, static_cast<std::size_t>(n));
}

bool IsShortChar(unsigned char c) {
    if (c < 0x20 || c >= 0x80) return c >= 0x80;  // bytes of the code page are allowed
    return !std::strchr(" .\"*+,/:;<=>?[\\]|", c);
}

// Makes the upper-case parts of a short name, up to 6 bytes of stem and 3 of extension. "My
// Document.text" gives "MYDOCU" and "TEX": spaces and dots are dropped, and other forbidden
// characters become "_".
std::string GenerateBasis(std::string_view name, std::string* ext, unsigned cp) {
    std::string upper = UpperAnsi(name, cp);
    auto dot = upper.rfind('.');
    // A dot at the start does not begin an extension, so ".profile" gives the stem "PROFIL" and no
    // extension.
    std::string stem = dot == std::string::npos || dot == 0 ? upper : upper.substr(0, dot);
    std::string e = dot == std::string::npos || dot == 0 ? "" : upper.substr(dot + 1);
    auto clean = [cp](std::string_view s, std::size_t limit) {
        std::string out;
        for (std::size_t i = 0; i < s.size() && out.size() < limit; ++i) {
            unsigned char c = static_cast<unsigned char>(s[i]);
            if (IsLeadByteOf(cp, c) && i + 1 < s.size()) {
                if (out.size() + 2 > limit) break;  // never split a double-byte character
                out += s[i];
                out += s[++i];
            } else if (c == ' ' || c == '.') {
                continue;
            } else if (IsShortChar(c)) {
                out += static_cast<char>(c);
            } else {
                out += '_';
            }
        }
        return out;
    };
    *ext = clean(e, 3);
    std::string basis = clean(stem, 6);
    // A stem made only of spaces and dots leaves nothing, but a short name needs at least one
    // character before its tail.
    return basis.empty() ? "_" : basis;
}

}  // namespace

// Turns a Windows name into its full Windows path and the host path behind it. On failure it sets
// the last error and returns nothing.
std::optional<Resolved> Resolve(const char* name) {
    if (!name || !*name) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return std::nullopt;
    }
    std::string_view view(name);
    // Wildcards and reserved characters cannot be part of a file's name ("C:" is the drive).
    for (std::size_t i = 0; i < view.size(); ++i) {
        char c = view[i];
        // The second byte of a double-byte character can have the value of "|" in code page 932,
        // so both bytes are skipped before the test for reserved characters.
        if (IsLeadByteOf(AnsiCodePage(), static_cast<unsigned char>(c)) && i + 1 < view.size()) {
            ++i;
            continue;
        }
        if (std::strchr("*?<>|\"", c) || (c == ':' && i != 1)) {
            SetLastError(ERROR_INVALID_NAME);
            return std::nullopt;
        }
    }
    auto full = FullWindowsPath(view);
    if (!full) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return std::nullopt;
    }
    // MAX_PATH includes the terminating null, so the longest path accepted has 259 bytes.
    if (full->size() >= MAX_PATH) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return std::nullopt;
    }
    auto host = ToHostPath(*full);
    if (!host) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return std::nullopt;
    }
    return Resolved{*full, *host};
}

// ENOENT alone cannot tell a missing file from a missing folder; SetErrorFromErrno makes that
// distinction. Unlisted errors become ERROR_GEN_FAILURE.
DWORD ErrorFromErrno(int error) {
    switch (error) {
        case 0:
            return ERROR_SUCCESS;
        case ENOENT:
            return ERROR_FILE_NOT_FOUND;
        case ENOTDIR:
            return ERROR_PATH_NOT_FOUND;
        case EEXIST:
            return ERROR_ALREADY_EXISTS;
        case EACCES:
        case EPERM:
        case EISDIR:
        case EROFS:
            return ERROR_ACCESS_DENIED;
        case ENOSPC:
        case EDQUOT:
            return ERROR_DISK_FULL;
        case ENOTEMPTY:
            return ERROR_DIR_NOT_EMPTY;
        case ENAMETOOLONG:
            return ERROR_FILENAME_EXCED_RANGE;
        case EMFILE:
        case ENFILE:
            return ERROR_TOO_MANY_OPEN_FILES;
        case EXDEV:
            return ERROR_NOT_SAME_DEVICE;
        case EBADF:
            return ERROR_INVALID_HANDLE;
        case ENOMEM:
            return ERROR_NOT_ENOUGH_MEMORY;
        case EINVAL:
            return ERROR_INVALID_PARAMETER;
        case EBUSY:
            return ERROR_BUSY;
        case ETXTBSY:  // a program that runs: its image is not opened for writing
            return ERROR_SHARING_VIOLATION;
        case ELOOP:
            return ERROR_ACCESS_DENIED;
        default:
            return ERROR_GEN_FAILURE;
    }
}

void SetErrorFromErrno(int error, const std::filesystem::path& host) {
    if (error == ENOENT) {
        struct stat st {};
        // The file is reported missing only if its parent is an existing folder; otherwise the
        // path is.
        bool folder = ::stat(host.parent_path().c_str(), &st) == 0 && S_ISDIR(st.st_mode);
        SetLastError(folder ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND);
        return;
    }
    SetLastError(ErrorFromErrno(error));
}

// Waits until the lock is free. Without a machine folder, or if the lock file cannot be opened,
// the object is made without a lock. Two objects conflict even within one process, as they open
// the file separately, so a thread that holds one must not make a second: it would wait for
// itself.
MachineFileLock::MachineFileLock() {
    auto dir = CurrentMachineDir();
    if (dir.empty()) return;
    auto run = MachinePaths{dir}.Run();
    std::error_code ec;
    std::filesystem::create_directories(run, ec);
    fd_ = ::open((run / "files.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd_ >= 0) {
        // A signal can interrupt the wait, so it is started again.
        while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
        }
    }
}

MachineFileLock::~MachineFileLock() {
    if (fd_ >= 0) ::close(fd_);  // closing releases the flock
}

// Example: a reader that does not share writing holds kHasRead and kDenyWrite, so a second handle
// that asks to write finds kDenyWrite locked and is refused. The check takes no locks itself;
// TakeShare does, and another process can come in between unless the caller keeps it out.
DWORD CheckShare(int fd, const ShareMode& mode) {
    // The new handle's access must be shared by every open handle, and every open handle's
    // access must be shared by the new one.
    if ((mode.read && IsLocked(fd, kDenyRead)) || (mode.write && IsLocked(fd, kDenyWrite)) ||
        (mode.del && IsLocked(fd, kDenyDelete)) || (!mode.share_read && IsLocked(fd, kHasRead)) ||
        (!mode.share_write && IsLocked(fd, kHasWrite)) ||
        (!mode.share_delete && IsLocked(fd, kHasDelete)))
        return ERROR_SHARING_VIOLATION;
    // An image in use cannot be opened for writing.
    if (mode.write && IsLocked(fd, kImage)) return ERROR_SHARING_VIOLATION;
    return ERROR_SUCCESS;
}

// Each needed byte is tried even after one has failed. On false, the locks already taken stay
// until the open file is closed.
bool TakeShare(int fd, const ShareMode& mode) {
    bool ok = true;
    if (mode.read) ok &= LockByte(fd, kHasRead);
    if (mode.write) ok &= LockByte(fd, kHasWrite);
    if (mode.del) ok &= LockByte(fd, kHasDelete);
    if (!mode.share_read) ok &= LockByte(fd, kDenyRead);
    if (!mode.share_write) ok &= LockByte(fd, kDenyWrite);
    if (!mode.share_delete) ok &= LockByte(fd, kDenyDelete);
    if (mode.image) ok &= LockByte(fd, kImage);
    return ok;
}

bool IsImageInUse(int fd) {
    return IsLocked(fd, kImage);
}

DWORD CheckDeleteAllowed(const std::filesystem::path& host, bool for_delete) {
    // O_NONBLOCK keeps the open from waiting on a pipe, and O_NOFOLLOW makes it fail on a symbolic
    // link.
    int fd = ::open(host.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return ERROR_SUCCESS;  // the caller's own call reports what is wrong
    DWORD result = ERROR_SUCCESS;
    // The image test comes first, so deleting a file that is in use as an image gives access
    // denied even if a handle also refuses deletion. With for_delete false, the image lock does
    // not matter.
    if (for_delete && IsLocked(fd, kImage))
        result = ERROR_ACCESS_DENIED;
    else if (IsLocked(fd, kDenyDelete))
        result = ERROR_SHARING_VIOLATION;
    ::close(fd);
    return result;
}

DWORD StoredAttributes(const std::filesystem::path& host) {
    auto text = ReadXattr(host, kAttributesXattr);
    if (!text) return FILE_ATTRIBUTE_ARCHIVE;  // an entry made outside winsim
    // The value is hexadecimal text, as WriteAttributes stores it.
    return static_cast<DWORD>(std::strtoul(text->c_str(), nullptr, 16)) & kStoredMask;
}

// Combines the stored bits with the file's type. A folder loses the archive and temporary bits, so
// a hidden one gives 0x02 | 0x10 = 0x12.
DWORD ReadAttributes(const std::filesystem::path& host, const struct stat& st) {
    DWORD a = StoredAttributes(host);
    if (S_ISDIR(st.st_mode)) {
        a &= ~static_cast<DWORD>(FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_TEMPORARY);
        if (!ReadXattr(host, kAttributesXattr)) a = 0;
        a |= FILE_ATTRIBUTE_DIRECTORY;
    }
    // FILE_ATTRIBUTE_NORMAL is valid only by itself, so it stands for an empty set.
    return a == 0 ? FILE_ATTRIBUTE_NORMAL : a;
}

// Creates or replaces the stored value. FILE_ATTRIBUTE_NORMAL is outside the mask and is stored as
// "0". That differs from no value at all, which StoredAttributes reads as archive.
bool WriteAttributes(const std::filesystem::path& host, DWORD attributes) {
    char buf[16];
    int n = std::snprintf(buf, sizeof buf, "%x", attributes & kStoredMask);
    return ::lsetxattr(host.c_str(), kAttributesXattr, buf, static_cast<std::size_t>(n), 0) == 0;
}

// Tells whether a name already fits 8.3 and needs no generated one. Lengths are in bytes, so a
// double-byte character counts as two. Lower case is accepted.
bool IsValidShortName(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return true;
    unsigned cp = AnsiCodePage();
    std::size_t stem = 0, ext = 0;
    bool dot = false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(name[i]);
        std::size_t width = 1;
        if (IsLeadByteOf(cp, c) && i + 1 < name.size()) {
            width = 2;
            ++i;
        } else if (c == '.') {
            // A second dot or one at the start does not fit the form NAME.EXT.
            if (dot || i == 0) return false;
            dot = true;
            continue;
        } else if (!IsShortChar(c)) {
            return false;
        }
        (dot ? ext : stem) += width;
    }
    // A dot with nothing after it is refused, so "NAME." is not valid while "NAME" is.
    return stem >= 1 && stem <= 8 && ext <= 3 && !(dot && ext == 0);
}

// With the stored name gone, ShortNameOf picks a new one when it is next asked and the long name
// needs it.
void ResetShortName(const std::filesystem::path& host) {
    ::lremovexattr(host.c_str(), kShortNameXattr);
}

// Finds an entry by the name ShortNameOf stored on it, ignoring case. An entry that has not been
// given one yet is not found, and a folder that cannot be read gives no match.
std::optional<std::filesystem::path> FindByShortName(const std::filesystem::path& dir,
                                                     std::string_view short_name) {
    // Generated names contain "~", so other names avoid a scan of the folder.
    if (short_name.find('~') == std::string_view::npos) return std::nullopt;
    unsigned cp = AnsiCodePage();
    std::error_code ec;
    for (auto it = std::filesystem::directory_iterator(dir, ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        auto stored = ReadXattr(it->path(), kShortNameXattr);
        if (stored && EqualNoCaseAnsi(*stored, short_name, cp)) return it->path();
    }
    return std::nullopt;
}

FILETIME ToFileTime(const struct timespec& ts) {
    constexpr int64_t kEpochDifference = 11644473600LL;  // seconds from 1601 to 1970
    // A FILETIME counts units of 100 ns, so a second is 10000000 of them and the last two digits
    // of the nanoseconds are lost. Time 0 of Unix becomes 116444736000000000.
    uint64_t v = static_cast<uint64_t>(ts.tv_sec + kEpochDifference) * 10000000ULL +
                 static_cast<uint64_t>(ts.tv_nsec / 100);
    return FILETIME{static_cast<DWORD>(v & 0xffffffffu), static_cast<DWORD>(v >> 32)};
}

struct timespec FromFileTime(const FILETIME& ft) {
    constexpr int64_t kEpochDifference = 11644473600LL;
    uint64_t v = (static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
    struct timespec ts {};
    // The seconds become signed before the subtraction, so times before 1970 come out negative: a
    // FILETIME of 0 gives -11644473600.
    ts.tv_sec = static_cast<time_t>(v / 10000000ULL) - kEpochDifference;
    ts.tv_nsec = static_cast<long>((v % 10000000ULL) * 100);
    return ts;
}

// Without a current machine, the Windows 98 folder is used, as in SystemFolder.
std::string WindowsFolder() {
    const MachineConfig* m = CurrentMachine();
    return WindowsDirectory(m ? m->edition : Edition::Win98);
}

std::string SystemFolder() {
    const MachineConfig* m = CurrentMachine();
    return SystemDirectory(m ? m->edition : Edition::Win98);
}

}  // namespace winsim::file

namespace winsim {

// A name that fits 8.3 is returned unchanged. Otherwise the result is stored with the entry, so
// later calls give the same one. The caller must not hold a MachineFileLock, as this may take one.
std::string ShortNameOf(const std::filesystem::path& host) {
    std::string name = host.filename().string();
    if (file::IsValidShortName(name)) return name;
    if (auto stored = file::ReadXattr(host, file::kShortNameXattr)) return *stored;
    // First use: pick the lowest NAME~N.EXT no other entry of the folder has, under the
    // machine's lock so that two processes never pick the same one.
    file::MachineFileLock lock;
    // Another process may have stored a name while this one waited for the lock, so it is read
    // again.
    if (auto stored = file::ReadXattr(host, file::kShortNameXattr)) return *stored;
    unsigned cp = AnsiCodePage();
    // Names are kept in upper case because the candidates are upper case too, which makes the
    // lookup ignore case.
    std::set<std::string> taken;
    std::error_code ec;
    for (auto it = std::filesystem::directory_iterator(host.parent_path(), ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        std::string other = it->path().filename().string();
        if (other == name) continue;
        if (file::IsValidShortName(other))
            taken.insert(UpperAnsi(other, cp));
        else if (auto s = file::ReadXattr(it->path(), file::kShortNameXattr))
            taken.insert(UpperAnsi(*s, cp));
    }
    std::string ext;
    std::string basis = file::GenerateBasis(name, &ext, cp);
    for (unsigned n = 1; n < 1000000; ++n) {
        std::string tail = "~" + std::to_string(n);
        // The tail takes its room from the stem to stay within 8 bytes: "MYDOCU" gives "MYDOCU~1",
        // but from 10 on it is cut to "MYDOC~10". The largest tail, "~999999", still leaves one
        // byte.
        std::string stem = basis.substr(0, std::min(basis.size(), 8 - tail.size()));
        // Do not leave half of a double-byte character before the tail.
        std::size_t keep = 0;
        // Finds the length up to the last complete character; a lead byte at the very end of the
        // cut stem is left out.
        for (std::size_t i = 0; i < stem.size(); ++i) {
            if (IsLeadByteOf(cp, static_cast<unsigned char>(stem[i]))) {
                if (i + 1 >= stem.size()) break;
                ++i;
            }
            keep = i + 1;
        }
        std::string candidate = stem.substr(0, keep) + tail + (ext.empty() ? "" : "." + ext);
        if (!taken.count(candidate)) {
            ::lsetxattr(host.c_str(), file::kShortNameXattr, candidate.data(), candidate.size(), 0);
            return candidate;
        }
    }
    // With no number free, the long name itself is returned and nothing is stored.
    return name;
}

}  // namespace winsim
