// INI files (GetPrivateProfileStringA and friends). Each call reads the file afresh under a
// shared lock and each write rewrites it in place under an exclusive lock, so a write is seen
// by every process of the machine as soon as the call returns. What a call does with the
// file's text is profile_text.cpp's.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <windows.h>

#include <cerrno>
#include <string>

#include "file_internal.h"
#include "winsim/internal/profile_text.h"

namespace winsim {
namespace {

// An INI name without a folder is a file of the Windows folder.
std::optional<file::Resolved> ResolveIni(const char* name) {
    if (!name || !*name) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return std::nullopt;
    }
    std::string n(name);
    if (n.find_first_of("\\/:") == std::string::npos) n = file::WindowsFolder() + "\\" + n;
    return file::Resolve(n.c_str());
}

std::string ReadAll(int fd) {
    std::string text;
    char buf[8192];
    ssize_t n;
    while ((n = ::pread(fd, buf, sizeof buf, static_cast<off_t>(text.size()))) > 0)
        text.append(buf, static_cast<std::size_t>(n));
    return text;
}

// The file's text; empty when it cannot be read.
std::string Load(const char* name) {
    auto r = ResolveIni(name);
    if (!r) return {};
    int fd = ::open(r->host.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return {};
    ::flock(fd, LOCK_SH);
    std::string text = ReadAll(fd);
    ::close(fd);
    return text;
}

// Applies change to the file's text under its exclusive lock; change returns whether it
// changed it.
template <class Change>
bool Update(const char* name, Change change) {
    auto r = ResolveIni(name);
    if (!r) return false;
    int fd = ::open(r->host.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0) {
        if (errno == ENOENT)
            SetLastError(ERROR_PATH_NOT_FOUND);
        else
            file::SetErrorFromErrno(errno, r->host);
        return false;
    }
    ::flock(fd, LOCK_EX);
    std::string text = ReadAll(fd);
    bool ok = true;
    if (change(text)) {
        ok = ::ftruncate(fd, 0) == 0 &&
             ::pwrite(fd, text.data(), text.size(), 0) == static_cast<ssize_t>(text.size());
        if (!ok) file::SetErrorFromErrno(errno, r->host);
    }
    ::close(fd);
    return ok;
}

}  // namespace

namespace file {
bool AppendProfileLine(const std::string& windows_file, std::string_view section,
                       std::string_view line) {
    return Update(windows_file.c_str(),
                  [&](std::string& text) { return profile::AppendLine(text, section, line); });
}
}  // namespace file

}  // namespace winsim

using namespace winsim;

extern "C" {

DWORD WINAPI GetPrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR default_value,
                                      LPSTR buffer, DWORD size, LPCSTR file) {
    if (!buffer || size == 0) return 0;
    return profile::GetString(Load(file), section, key, default_value, buffer, size);
}

UINT WINAPI GetPrivateProfileIntA(LPCSTR section, LPCSTR key, INT default_value, LPCSTR file) {
    if (!section || !key) return static_cast<UINT>(default_value);
    return profile::GetInt(Load(file), section, key, default_value);
}

DWORD WINAPI GetPrivateProfileSectionA(LPCSTR section, LPSTR buffer, DWORD size, LPCSTR file) {
    if (!section) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    return profile::GetSection(Load(file), section, buffer, size);
}

DWORD WINAPI GetPrivateProfileSectionNamesA(LPSTR buffer, DWORD size, LPCSTR file) {
    return profile::GetSectionNames(Load(file), buffer, size);
}

BOOL WINAPI WritePrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR value, LPCSTR file) {
    if (!section && !key && !value)
        return TRUE;  // "flush the cache": every write is already on disk
    if (!section) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return Update(
        file, [&](std::string& text) { return profile::WriteString(text, section, key, value); });
}

BOOL WINAPI WritePrivateProfileSectionA(LPCSTR section, LPCSTR lines, LPCSTR file) {
    if (!section) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return Update(file,
                  [&](std::string& text) { return profile::WriteSection(text, section, lines); });
}
DWORD WINAPI GetProfileStringA(LPCSTR section, LPCSTR key, LPCSTR default_value, LPSTR buffer,
                               DWORD size) {
    return GetPrivateProfileStringA(section, key, default_value, buffer, size, "WIN.INI");
}

UINT WINAPI GetProfileIntA(LPCSTR section, LPCSTR key, INT default_value) {
    return GetPrivateProfileIntA(section, key, default_value, "WIN.INI");
}

BOOL WINAPI WriteProfileStringA(LPCSTR section, LPCSTR key, LPCSTR value) {
    return WritePrivateProfileStringA(section, key, value, "WIN.INI");
}

}  // extern "C"
