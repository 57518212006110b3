// Files of the machine's drive as the other areas of the run-time need them: the running
// program's image, fault injection for tests, and the Windows wildcard rules.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <functional>

#include "winsim/api/base.h"
#include "winsim/internal/handles.h"

namespace winsim {

// A handle ReadFile and WriteFile work on: the files of this area, and the objects other
// areas give out through CreateFileA (mailslots, pipes, devices). Each call sets the last
// error itself when it fails.
class StreamObject : public KernelObject {
  public:
    virtual bool Read(void* buffer, DWORD size, DWORD* done, const uint64_t* offset) = 0;
    virtual bool Write(const void* buffer, DWORD size, DWORD* done, const uint64_t* offset) = 0;
    virtual DWORD FileType() const = 0;  // FILE_TYPE_DISK, FILE_TYPE_CHAR, FILE_TYPE_PIPE
    virtual bool Flush() { return true; }
};

// CreateFileA hands a name that is not a path of the drive ("\\.\mailslot\x", "\\X\...",
// "LPT1") to the openers other areas register, in order of registration; an opener that
// takes the name sets *handled and returns the handle (or INVALID_HANDLE_VALUE with the last
// error set). Register with a static DeviceOpenerRegistration in the area's own file.
using DeviceOpener =
    std::function<HANDLE(std::string_view name, DWORD access, DWORD share, DWORD disposition,
                         DWORD flags, bool inheritable, bool* handled)>;
struct DeviceOpenerRegistration {
    explicit DeviceOpenerRegistration(DeviceOpener opener);
};

// A file mapped as code (a running program, a loaded library): while held it can be read,
// moved and renamed, but deleting or writing it fails (ERROR_ACCESS_DENIED,
// ERROR_SHARING_VIOLATION), as with an image Windows has mapped. The hold is a lock that ends
// with the object or with the process, even when it is killed.
class ImageHold {
  public:
    explicit ImageHold(const std::filesystem::path& host_path);
    ~ImageHold();
    ImageHold(const ImageHold&) = delete;
    ImageHold& operator=(const ImageHold&) = delete;
    bool held() const { return fd_ >= 0; }

  private:
    int fd_ = -1;
};

// Holds the running program's file for the rest of this process. The run-time does this by
// itself at start for a program of a machine (one inside the machine's drive); a process
// started otherwise can call it.
bool HoldProgramImage(const std::filesystem::path& host_path);

// Fault injection, machine-wide and seen by every process of the machine at its next
// CreateFileA. The faults live in <machine>/run/faults.ini:
//     [open]                     [write]
//     C:\DATA\*.INI=5            C:\SPOOL\*=112,4096
// An open of a matching path fails with the error; a handle opened on a matching path takes
// the given number of bytes (0 when omitted) and then fails WriteFile with the error.
enum class FileFaultKind { Open, Write };
bool ArmFileFault(FileFaultKind kind, std::string_view windows_pattern, DWORD error,
                  uint64_t after_bytes = 0);
void ClearFileFaults();

// Carries out the moves and deletes MoveFileExA put off until the machine restarts
// (MOVEFILE_DELAY_UNTIL_REBOOT), as the edition does while it starts, and forgets them.
// Call it while no program of the machine runs; returns one line per operation that failed.
std::vector<std::string> RunPendingFileOperations();

// Windows wildcard matching of one name (no folder), without case: "*" any run, "?" one
// character (or none before a dot or at the end), "*.*" everything, "*." names with no dot.
bool MatchesWildcard(std::string_view pattern, std::string_view name);

// The 8.3 name of an existing file or folder: its own name when already valid as one, else
// a generated NAME~N.EXT kept with the entry so that it stays the same.
std::string ShortNameOf(const std::filesystem::path& host_path);

}  // namespace winsim
