// Calls on names: delete, copy, move, folders, attributes, temporary files, path forms,
// the current folder and the drive.
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <windows.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "file_internal.h"
#include "winsim/internal/files.h"
#include "winsim/internal/machine.h"
#include "winsim/internal/paths.h"
#include "winsim/internal/text.h"

namespace winsim {
namespace {

// Copies text to a caller's buffer the way the path calls do: the length without the
// terminator when it fits, else the size needed with it (and the buffer left alone).
DWORD ReturnPath(const std::string& text, LPSTR buffer, DWORD size) {
    // A caller can ask for the size first and call again: "C:\TEMP" has 7 characters, so a size of
    // 7 returns 8 and writes nothing, while a size of 8 writes the text and returns 7. A null
    // buffer counts as too small whatever size is given.
    if (!buffer || size <= text.size()) return static_cast<DWORD>(text.size() + 1);
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return static_cast<DWORD>(text.size());
}

// Returns false so that a BOOL call can set the error and leave in one statement.
bool Fail(DWORD error) {
    SetLastError(error);
    return false;
}

// Compares device and inode, so two spellings that lead to one entry count as the same. If either
// name is missing the answer is false. Since lstat is used, a link is compared as itself and not
// as what it points to.
bool SameEntry(const std::filesystem::path& a, const std::filesystem::path& b) {
    struct stat sa {
    }, sb{};
    return ::lstat(a.c_str(), &sa) == 0 && ::lstat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

// Without a backslash rfind gives npos, and adding 1 wraps to 0, so the whole string comes back.
std::string LastComponent(const std::string& full) {
    return full.substr(full.rfind('\\') + 1);
}

// Copies through the Windows calls, so that the share modes and error codes of CreateFileA,
// ReadFile and WriteFile apply to a copy as well. The source is opened before the target, so a
// missing or locked source fails before CREATE_ALWAYS can empty an existing target.
bool CopyWithHandles(LPCSTR existing, LPCSTR target, bool fail_if_exists) {
    HANDLE in =
        CreateFileA(existing, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (in == INVALID_HANDLE_VALUE) return false;
    auto src = file::Resolve(existing);
    DWORD attributes = src ? GetFileAttributesA(existing) : FILE_ATTRIBUTE_ARCHIVE;
    HANDLE out =
        CreateFileA(target, GENERIC_WRITE, 0, nullptr, fail_if_exists ? CREATE_NEW : CREATE_ALWAYS,
                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (out == INVALID_HANDLE_VALUE) {
        // Taken before CloseHandle, which may set an error of its own.
        DWORD error = GetLastError();
        CloseHandle(in);
        SetLastError(error == ERROR_FILE_EXISTS ? ERROR_FILE_EXISTS : error);
        return false;
    }
    char buf[65536];
    bool ok = true;
    DWORD error = ERROR_SUCCESS;
    for (;;) {
        DWORD got = 0, put = 0;
        if (!ReadFile(in, buf, sizeof buf, &got, nullptr)) {
            ok = false;
            error = GetLastError();
            break;
        }
        // A successful read of zero bytes is the end of the file; an empty source stops here at
        // once and leaves an empty target.
        if (got == 0) break;
        if (!WriteFile(out, buf, got, &put, nullptr)) {
            ok = false;
            error = GetLastError();
            break;
        }
    }
    FILETIME written;
    // Done after the last write, since writing moves the time of the target forward, and before
    // the handles it needs are closed.
    if (ok && GetFileTime(in, nullptr, nullptr, &written))
        SetFileTime(out, nullptr, nullptr, &written);
    // The target was opened with no sharing, so it has to be closed before DeleteFileA or
    // SetFileAttributesA works on it by name.
    CloseHandle(out);
    CloseHandle(in);
    if (!ok) {
        DeleteFileA(target);  // no half-written copy is left behind
        // Reports the read or write error saved in the loop, as the closing and deleting in
        // between may have changed the last error.
        return Fail(error);
    }
    // Set last, because a read-only attribute put on earlier would make DeleteFileA refuse to
    // clear away a failed copy.
    if (attributes != INVALID_FILE_ATTRIBUTES)
        SetFileAttributesA(target, attributes & ~FILE_ATTRIBUTE_DIRECTORY);
    return true;
}

// Does the move for MoveByName once both names are resolved. The checks come first because rename
// silently replaces an existing file: what Windows would refuse has to be turned down before it is
// called.
bool MoveNow(const file::Resolved& src, const file::Resolved& dst, DWORD flags) {
    struct stat st {};
    if (::lstat(src.host.c_str(), &st) != 0) {
        file::SetErrorFromErrno(errno, src.host);
        return false;
    }
    std::filesystem::path target = dst.host;
    // Names match without regard to case, so moving "Readme.txt" to "README.TXT" finds the source
    // itself as the target. Without this test such a move would fail with ERROR_ALREADY_EXISTS.
    bool same = SameEntry(src.host, dst.host);
    if (same) {
        // A new spelling of the same name: the entry takes the case given.
        target = dst.host.parent_path() / LastComponent(dst.windows);
    } else {
        struct stat dt {};
        if (::lstat(dst.host.c_str(), &dt) == 0) {
            // MoveFileA passes just MOVEFILE_COPY_ALLOWED, so it stops here whenever the target
            // exists.
            if (!(flags & MOVEFILE_REPLACE_EXISTING)) return Fail(ERROR_ALREADY_EXISTS);
            // Even with the replace flag a folder neither replaces anything nor is replaced.
            if (S_ISDIR(dt.st_mode) || S_ISDIR(st.st_mode)) return Fail(ERROR_ACCESS_DENIED);
            if (file::StoredAttributes(dst.host) & FILE_ATTRIBUTE_READONLY)
                return Fail(ERROR_ACCESS_DENIED);
        }
    }
    // Held from the checks on open files through the rename, so that other holders of the lock
    // can't change the answer in between.
    file::MachineFileLock lock;
    if (DWORD error = file::CheckDeleteAllowed(src.host, false)) return Fail(error);
    // When both names lead to one entry, the check on the source has covered it already.
    if (!same)
        if (DWORD error = file::CheckDeleteAllowed(dst.host, true)) return Fail(error);
    if (::rename(src.host.c_str(), target.c_str()) != 0) {
        if (errno == EXDEV && (flags & MOVEFILE_COPY_ALLOWED) && !S_ISDIR(st.st_mode)) {
            // Not reached on one drive; kept so that the flag means what Windows says.
            std::error_code ec;
            std::filesystem::copy_file(src.host, target,
                                       std::filesystem::copy_options::overwrite_existing, ec);
            // The source is removed only once the copy has succeeded, so a failed copy loses
            // nothing.
            if (ec || ::unlink(src.host.c_str()) != 0) return Fail(ERROR_ACCESS_DENIED);
            return true;
        }
        if (errno == EINVAL) return Fail(ERROR_ACCESS_DENIED);  // a folder into itself
        file::SetErrorFromErrno(errno, dst.host);
        return false;
    }
    file::ResetShortName(target);
    return true;
}

// Resolves a name that must exist; on failure the last error says why.
struct Existing {
    file::Resolved name;
    struct stat st;
};
// Uses lstat, so the result describes the entry itself. The callers take the error as it stands
// and just return their own failure value.
std::optional<Existing> ResolveExisting(LPCSTR name) {
    auto r = file::Resolve(name);
    if (!r) return std::nullopt;
    Existing e{*r, {}};
    if (::lstat(r->host.c_str(), &e.st) != 0) {
        file::SetErrorFromErrno(errno, r->host);
        return std::nullopt;
    }
    return e;
}

// Makes two calls of GetTempFileNameA within the same second of one process start their search at
// different numbers.
std::atomic<unsigned> g_temp_counter{0};

}  // namespace

namespace file {
// Builds the short form one component at a time, with walk following on the host side because
// ShortNameOf needs the real entry. A component that isn't on the disk keeps the name given, so a
// path whose last part doesn't exist yet still gets an answer.
std::optional<std::string> ShortWindowsPath(const std::string& full) {
    auto host = ToHostPath(full);
    if (!host) return std::nullopt;
    auto drive = MachinePaths{CurrentMachineDir()}.Drive();
    std::string result = "C:";
    std::filesystem::path walk = drive;
    auto rel = host->lexically_relative(drive);
    for (const auto& part : rel) {
        // The drive folder relative to itself is ".", so the root adds no component and gets its
        // backslash after the loop.
        if (part == ".") continue;
        walk /= part;
        struct stat st {};
        std::string name = part.string();
        result += "\\" + (::lstat(walk.c_str(), &st) == 0 ? ShortNameOf(walk) : name);
    }
    if (result == "C:") result += "\\";
    return result;
}

// Skips the edition test of MoveFileExA, so MoveFileA and the moves carried out at start-up work
// on 9x too. A null new name is an error here; it means a delete only for a move put off until the
// restart.
bool MoveByName(LPCSTR existing, LPCSTR new_name, DWORD flags) {
    auto src = file::Resolve(existing);
    if (!src) return false;
    if (!new_name) return Fail(ERROR_INVALID_PARAMETER);
    auto dst = file::Resolve(new_name);
    return dst && MoveNow(*src, *dst, flags);
}
}  // namespace file

}  // namespace winsim

using namespace winsim;

extern "C" {

BOOL WINAPI DeleteFileA(LPCSTR name) {
    auto e = ResolveExisting(name);
    if (!e) return FALSE;
    const auto* r = &e->name;
    const struct stat& st = e->st;
    // The start-up code relies on this refusal: it tries DeleteFileA first and then
    // RemoveDirectoryA, without knowing which kind of entry it has.
    if (S_ISDIR(st.st_mode)) return Fail(ERROR_ACCESS_DENIED);
    if (file::StoredAttributes(r->host) & FILE_ATTRIBUTE_READONLY) return Fail(ERROR_ACCESS_DENIED);
    // Keeps the check on open files and the unlink together as one step for all who take this
    // lock.
    file::MachineFileLock lock;
    if (DWORD error = file::CheckDeleteAllowed(r->host, true)) return Fail(error);
    if (::unlink(r->host.c_str()) != 0) {
        file::SetErrorFromErrno(errno, r->host);
        return FALSE;
    }
    return TRUE;
}

BOOL WINAPI CopyFileA(LPCSTR existing, LPCSTR new_name, BOOL fail_if_exists) {
    auto src = file::Resolve(existing);
    // The target isn't resolved after the source has failed, so the last error stays that of the
    // source.
    auto dst = src ? file::Resolve(new_name) : std::nullopt;
    if (!src || !dst) return FALSE;
    struct stat st {};
    if (::stat(src->host.c_str(), &st) != 0) {
        file::SetErrorFromErrno(errno, src->host);
        return FALSE;
    }
    if (S_ISDIR(st.st_mode)) return Fail(ERROR_ACCESS_DENIED);
    if (!CopyWithHandles(existing, new_name, fail_if_exists)) return FALSE;
    // A copy of a program runs like the program: on Windows every file may be started, so the
    // Linux file behind the copy keeps the source's permission bits (an installer's .BIN copied
    // to its .EXE name, say).
    if (auto copied = file::Resolve(new_name)) ::chmod(copied->host.c_str(), st.st_mode & 07777);
    return TRUE;
}

// Windows 95, 98 and Me have the entry point but not the call: it fails as not implemented, and
// programs put off a rename or delete through WININIT.INI there. A move put off until the
// restart cannot be a copy, on any edition.
BOOL WINAPI MoveFileExA(LPCSTR existing, LPCSTR new_name, DWORD flags) {
    if ((flags & MOVEFILE_DELAY_UNTIL_REBOOT) && (flags & MOVEFILE_COPY_ALLOWED))
        return Fail(ERROR_INVALID_PARAMETER);
    const MachineConfig* m = CurrentMachine();
    if (m && !IsNT(m->edition)) return Fail(ERROR_CALL_NOT_IMPLEMENTED);
    if (!(flags & MOVEFILE_DELAY_UNTIL_REBOOT)) return file::MoveByName(existing, new_name, flags);
    // The full Windows forms are what gets recorded, so a later change of the current folder
    // doesn't alter what the restart does. Whether the source exists isn't tested here.
    auto src = file::Resolve(existing);
    if (!src) return FALSE;
    std::optional<file::Resolved> dst;
    // A null new name asks for the source to be deleted at the restart, and is passed on as a null
    // target.
    if (new_name) {
        dst = file::Resolve(new_name);
        if (!dst) return FALSE;
    }
    return file::RecordPendingMove(src->windows, dst ? &dst->windows : nullptr,
                                   flags & MOVEFILE_REPLACE_EXISTING);
}

BOOL WINAPI MoveFileA(LPCSTR existing, LPCSTR new_name) {
    return file::MoveByName(existing, new_name, MOVEFILE_COPY_ALLOWED);
}

BOOL WINAPI CreateDirectoryA(LPCSTR name, LPSECURITY_ATTRIBUTES) {
    auto r = file::Resolve(name);
    if (!r) return FALSE;
    // A full path of at most three characters can only be "C:\".
    if (r->windows.size() <= 3) return Fail(ERROR_ACCESS_DENIED);  // the root
    if (::mkdir(r->host.c_str(), 0777) != 0) {
        // mkdir makes just the last component, so ENOENT means that a parent is missing: "C:\A\B"
        // without "C:\A" ends here.
        if (errno == ENOENT) return Fail(ERROR_PATH_NOT_FOUND);
        file::SetErrorFromErrno(errno, r->host);
        return FALSE;
    }
    return TRUE;
}

BOOL WINAPI RemoveDirectoryA(LPCSTR name) {
    auto e = ResolveExisting(name);
    if (!e) return FALSE;
    const auto* r = &e->name;
    const struct stat& st = e->st;
    if (!S_ISDIR(st.st_mode)) return Fail(ERROR_DIRECTORY);
    if (r->windows.size() <= 3) return Fail(ERROR_ACCESS_DENIED);
    if (file::StoredAttributes(r->host) & FILE_ATTRIBUTE_READONLY) return Fail(ERROR_ACCESS_DENIED);
    if (::rmdir(r->host.c_str()) != 0) {
        // POSIX lets rmdir report a folder with entries in it by either code.
        if (errno == ENOTEMPTY || errno == EEXIST) return Fail(ERROR_DIR_NOT_EMPTY);
        file::SetErrorFromErrno(errno, r->host);
        return FALSE;
    }
    return TRUE;
}

DWORD WINAPI GetFileAttributesA(LPCSTR name) {
    auto e = ResolveExisting(name);
    if (!e) return INVALID_FILE_ATTRIBUTES;
    const auto* r = &e->name;
    const struct stat& st = e->st;
    return file::ReadAttributes(r->host, st);
}

BOOL WINAPI SetFileAttributesA(LPCSTR name, DWORD attributes) {
    auto e = ResolveExisting(name);
    if (!e) return FALSE;
    const auto* r = &e->name;
    // FILE_ATTRIBUTE_NORMAL means that no other attribute is set, so it is taken out before
    // storing; given alone it stores 0 and so clears the rest.
    if (!file::WriteAttributes(r->host, attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_NORMAL)))
        return Fail(ERROR_ACCESS_DENIED);
    return TRUE;
}

DWORD WINAPI GetTempPathA(DWORD size, LPSTR buffer) {
    // As Windows: TMP, else TEMP, of the process's environment, else the Windows folder.
    std::string path;
    for (const char* var : {"TMP", "TEMP"}) {
        char value[MAX_PATH];
        DWORD n = GetEnvironmentVariableA(var, value, sizeof value);
        // Zero means unset or empty. A value that doesn't fit returns the size it needs, at least
        // MAX_PATH, and the buffer can't be used, so the next variable is tried.
        if (n == 0 || n >= sizeof value) continue;
        // A value on another drive, such as "D:\TEMP", has no full path here and is passed over as
        // well.
        if (auto full = FullWindowsPath(value)) {
            path = *full;
            break;
        }
    }
    if (path.empty()) path = file::WindowsFolder();
    // The folder exists on a real installation; make sure it does here.
    if (auto host = ToHostPath(path)) {
        std::error_code ec;
        std::filesystem::create_directories(*host, ec);
    }
    // Callers append a file name directly. Full paths come without a closing backslash except for
    // the root, which must not get a second one.
    if (path.back() != '\\') path += '\\';
    return ReturnPath(path, buffer, size);
}

UINT WINAPI GetTempFileNameA(LPCSTR path, LPCSTR prefix, UINT unique, LPSTR temp_file_name) {
    if (!path || !temp_file_name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    auto folder = file::Resolve(path);
    if (!folder) return 0;
    struct stat st {};
    if (::stat(folder->host.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        SetLastError(ERROR_DIRECTORY);
        return 0;
    }
    std::string base = folder->windows;
    if (base.back() != '\\') base += '\\';
    // Takes at most three bytes of the prefix; a null prefix counts as empty.
    base += std::string(prefix ? prefix : "").substr(0, 3);
    auto name_for = [&](unsigned n) {
        char hex[8];
        // Sixteen bits are at most four hex digits, so the result fits: with prefix "abc" and
        // number 42 the name ends in "abc2A.TMP".
        std::snprintf(hex, sizeof hex, "%X", n & 0xffffu);
        return base + hex + ".TMP";
    };
    auto finish = [&](const std::string& name) {
        // The caller's buffer is taken to hold MAX_PATH bytes, which leaves 259 characters beside
        // the terminator.
        if (name.size() >= MAX_PATH) {
            SetLastError(ERROR_BUFFER_OVERFLOW);
            return false;
        }
        std::memcpy(temp_file_name, name.c_str(), name.size() + 1);
        return true;
    };
    // With a number given, the name is only put together: no file is created and none is looked
    // for.
    if (unique != 0) return finish(name_for(unique)) ? (unique & 0xffffu) : 0;
    // A number no file has yet; the file is created so that nobody else takes it.
    unsigned start = (static_cast<unsigned>(::getpid()) * 31u +
                      static_cast<unsigned>(std::time(nullptr)) + g_temp_counter.fetch_add(1)) &
                     0xffffu;
    for (unsigned i = 0; i < 0xffffu; ++i) {
        // Gives 1 to 65535 and leaves out 0, which is the failure result. A start of 65534 tries
        // 65535 first and then 1, so the loop meets each number once.
        unsigned n = (start + i) % 0xffffu + 1;
        std::string name = name_for(n);
        // CREATE_NEW tests for the name and claims it in one step, so two programs can't both get
        // the same number.
        HANDLE h = CreateFileA(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h != INVALID_HANDLE_VALUE) {
            CloseHandle(h);
            if (!finish(name)) return 0;
            SetLastError(ERROR_SUCCESS);
            return n;
        }
        // These errors mean that the number is taken, so the next one is tried. Others, such as a
        // folder that can't be written to, would come back for each number, so the search ends
        // with that error.
        if (GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS &&
            GetLastError() != ERROR_SHARING_VIOLATION)
            return 0;
    }
    SetLastError(ERROR_FILE_EXISTS);
    return 0;
}

DWORD WINAPI GetShortPathNameA(LPCSTR long_path, LPSTR short_path, DWORD size) {
    auto e = ResolveExisting(long_path);
    if (!e) return 0;
    const auto* r = &e->name;
    auto s = file::ShortWindowsPath(r->windows);
    if (!s) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return 0;
    }
    return ReturnPath(*s, short_path, size);
}

DWORD WINAPI GetLongPathNameA(LPCSTR short_path, LPSTR long_path, DWORD size) {
    auto e = ResolveExisting(short_path);
    if (!e) return 0;
    const auto* r = &e->name;
    // Translates the host path back, so the answer has the names as they are stored on the disk
    // rather than as the caller spelled them.
    auto w = ToWindowsPath(r->host);
    if (!w) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return 0;
    }
    return ReturnPath(*w, long_path, size);
}

// Works on the text alone: the file need not exist.
DWORD WINAPI GetFullPathNameA(LPCSTR name, DWORD size, LPSTR buffer, LPSTR* file_part) {
    if (!name || !*name) {
        SetLastError(ERROR_INVALID_NAME);
        return 0;
    }
    auto full = FullWindowsPath(name);
    if (!full) {
        SetLastError(ERROR_INVALID_NAME);
        return 0;
    }
    std::string_view in(name);
    // FullWindowsPath drops a closing separator, which this call has to keep: "C:\A\" stays
    // "C:\A\" and then has no file part.
    bool trailing = in.back() == '\\' || in.back() == '/';
    if (trailing && full->back() != '\\') *full += '\\';
    DWORD n = ReturnPath(*full, buffer, size);
    // A result below size means the path was written; otherwise the buffer holds nothing that
    // file_part could point into.
    if (file_part && buffer && n < size) {
        *file_part = trailing ? nullptr : buffer + full->rfind('\\') + 1;
        // "C:\.." gives "C:\", where the place after the last backslash is the terminator, so
        // there is no file part.
        if (*file_part && **file_part == '\0') *file_part = nullptr;
    }
    return n;
}

DWORD WINAPI GetCurrentDirectoryA(DWORD size, LPSTR buffer) {
    return ReturnPath(CurrentDirectory(), buffer, size);
}

BOOL WINAPI SetCurrentDirectoryA(LPCSTR path) {
    auto r = file::Resolve(path);
    if (!r) return FALSE;
    struct stat st {};
    if (::stat(r->host.c_str(), &st) != 0) {
        file::SetErrorFromErrno(errno, r->host);
        return FALSE;
    }
    if (!S_ISDIR(st.st_mode)) return Fail(ERROR_DIRECTORY);
    // The type and existence were tested above to give exact error codes, as this call only
    // returns true or false.
    if (!SetCurrentDirectoryPath(r->windows)) return Fail(ERROR_PATH_NOT_FOUND);
    return TRUE;
}

UINT WINAPI GetDriveTypeA(LPCSTR root) {
    if (!root) return DRIVE_FIXED;  // the current folder is on C:
    std::string_view r(root);
    // Only the root itself counts: a folder such as "C:\WINDOWS" gives DRIVE_NO_ROOT_DIR, and so
    // does the root when no machine is set.
    if ((r == "C:\\" || r == "c:\\" || r == "C:" || r == "c:" || r == "\\") &&
        !CurrentMachineDir().empty())
        return DRIVE_FIXED;
    return DRIVE_NO_ROOT_DIR;
}

BOOL WINAPI GetDiskFreeSpaceExA(LPCSTR directory, PULARGE_INTEGER free_to_caller,
                                PULARGE_INTEGER total_bytes, PULARGE_INTEGER total_free) {
    auto r = file::Resolve(directory ? directory : "C:\\");
    if (!r) return FALSE;
    struct statvfs vfs {};
    if (::statvfs(r->host.c_str(), &vfs) != 0) {
        file::SetErrorFromErrno(errno, r->host);
        return FALSE;
    }
    // f_bavail leaves out the blocks kept for the superuser, while f_bfree below counts them. Both
    // are in units of f_frsize, and the cast comes first so that the product is worked out in 64
    // bits.
    if (free_to_caller)
        free_to_caller->QuadPart = static_cast<ULONGLONG>(vfs.f_bavail) * vfs.f_frsize;
    if (total_bytes) total_bytes->QuadPart = static_cast<ULONGLONG>(vfs.f_blocks) * vfs.f_frsize;
    if (total_free) total_free->QuadPart = static_cast<ULONGLONG>(vfs.f_bfree) * vfs.f_frsize;
    return TRUE;
}

BOOL WINAPI GetDiskFreeSpaceA(LPCSTR root, LPDWORD sectors_per_cluster, LPDWORD bytes_per_sector,
                              LPDWORD free_clusters, LPDWORD total_clusters) {
    ULARGE_INTEGER avail, total;
    if (!GetDiskFreeSpaceExA(root, &avail, &total, nullptr)) return FALSE;
    // The old call reports at most 2 GB, as on a FAT volume of the time.
    constexpr ULONGLONG kCluster = 4096, kLimit = 0x7fff8000ULL;
    if (sectors_per_cluster) *sectors_per_cluster = 8;
    if (bytes_per_sector) *bytes_per_sector = 512;
    // The clusters are 8 * 512 = 4096 bytes, so the limit gives at most 0x7fff8000 / 4096 = 524280
    // clusters, which fits a DWORD.
    if (free_clusters)
        *free_clusters = static_cast<DWORD>(std::min(avail.QuadPart, kLimit) / kCluster);
    if (total_clusters)
        *total_clusters = static_cast<DWORD>(std::min(total.QuadPart, kLimit) / kCluster);
    return TRUE;
}

}  // extern "C"
