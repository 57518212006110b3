// Pieces shared by the file calls of this folder.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "winsim/api/base.h"

namespace winsim::file {

// A name resolved for a call: the full Windows path and the Linux path behind it.
struct Resolved {
    std::string windows;
    std::filesystem::path host;
};
// Resolves a caller's name; on failure sets the last error (ERROR_PATH_NOT_FOUND for a name
// off the drive, ERROR_INVALID_NAME for wildcards or reserved characters) and returns nothing.
std::optional<Resolved> Resolve(const char* name);

// Sets the last error for a failed Linux call on a path: ENOENT becomes ERROR_FILE_NOT_FOUND
// when the folder exists and ERROR_PATH_NOT_FOUND when it does not.
void SetErrorFromErrno(int error, const std::filesystem::path& host);
DWORD ErrorFromErrno(int error);

// Serialises the check-then-act steps of share modes between the processes of the machine
// (an flock on <machine>/run/files.lock, held while the object lives).
class MachineFileLock {
  public:
    MachineFileLock();
    ~MachineFileLock();
    MachineFileLock(const MachineFileLock&) = delete;
    MachineFileLock& operator=(const MachineFileLock&) = delete;

  private:
    int fd_ = -1;
};

// What a handle does with a file and what it lets others do: each one is a shared
// open-file-description lock on one reserved byte of the file, far beyond any real data, so
// the locks are seen by every process and vanish with the handle or its process.
struct ShareMode {
    bool read = false, write = false, del = false;  // access taken
    bool share_read = false, share_write = false, share_delete = false;
    bool image = false;  // a running program
};
// Checks a new open against the locks on the file behind fd (call under MachineFileLock):
// ERROR_SUCCESS or ERROR_SHARING_VIOLATION.
DWORD CheckShare(int fd, const ShareMode& mode);
// Takes the locks of the mode on fd (opened for reading); false when the system refuses.
bool TakeShare(int fd, const ShareMode& mode);
// Whether some handle holds the file as a running program's image.
bool IsImageInUse(int fd);
// For delete and rename: whether every open handle of the file shares delete access.
DWORD CheckDeleteAllowed(const std::filesystem::path& host, bool for_delete);

// Stored attributes (read-only, hidden, system, archive, ...), kept with the entry in an
// extended attribute so that they move with it.
DWORD ReadAttributes(const std::filesystem::path& host, const struct stat& st);
bool WriteAttributes(const std::filesystem::path& host, DWORD attributes);
DWORD StoredAttributes(const std::filesystem::path& host);  // directory bit not included
// Forgets the entry's 8.3 name (after a rename, the new folder gives it a new one).
void ResetShortName(const std::filesystem::path& host);
// The entry of folder dir whose 8.3 name is short_name, if any.
std::optional<std::filesystem::path> FindByShortName(const std::filesystem::path& dir,
                                                     std::string_view short_name);
bool IsValidShortName(std::string_view name);

// Fault injection.
struct Faults {
    DWORD open_error = 0;
    DWORD write_error = 0;
    uint64_t write_limit = 0;
};
Faults FaultsFor(std::string_view windows_path);

// Times.
FILETIME ToFileTime(const struct timespec& ts);
struct timespec FromFileTime(const FILETIME& ft);

// The current Windows folder and the edition's system folder as Windows paths.
std::string WindowsFolder();
std::string SystemFolder();

}  // namespace winsim::file

namespace winsim::file {
// Records a move (or, without a target, a delete) for an NT machine's next start.
bool RecordPendingMove(const std::string& source, const std::string* target, bool replace);
// Moves a file or folder now, as MoveFileExA without MOVEFILE_DELAY_UNTIL_REBOOT does on NT;
// MoveFileA and the start-up's own renames use it on every edition.
bool MoveByName(LPCSTR existing, LPCSTR new_name, DWORD flags);
// A Windows path's 8.3 form (every component that exists is replaced by its short name).
std::optional<std::string> ShortWindowsPath(const std::string& full_windows_path);
}  // namespace winsim::file
