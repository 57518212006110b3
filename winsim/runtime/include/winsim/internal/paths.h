// Windows paths of the machine's C: drive and the Linux paths behind them. Names compare
// without case (in the machine's code page) and keep the case they were created with; no
// path leads out of the drive: ".." stops at the root and symbolic links are not followed.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace winsim {

// The process's current directory, a Windows path such as "C:\WINDOWS" (from WINSIM_CWD at
// start, else the Windows folder).
std::string CurrentDirectory();
// Sets it; false when the path is not an existing folder of the drive.
bool SetCurrentDirectoryPath(std::string_view windows_path);

// Makes a Windows path absolute and normal ("C:\A\B", no "." or "..", "\" separators).
// Returns nothing for a path that is not on drive C: (another drive, a UNC path, empty).
std::optional<std::string> FullWindowsPath(std::string_view windows_path);

// The Linux path for a Windows path: existing components are found whatever their case,
// missing ones keep the case given. Returns nothing when the path is not on the drive or
// passes through a symbolic link.
std::optional<std::filesystem::path> ToHostPath(std::string_view windows_path);

// The Windows path for a Linux path inside the machine's drive (nothing when outside).
std::optional<std::string> ToWindowsPath(const std::filesystem::path& host_path);

}  // namespace winsim
