// FindFirstFileA / FindNextFileA: a snapshot of the matching entries of one folder, taken
// when the search starts, in name order without case ("." and ".." first in a subfolder).
#include <sys/stat.h>
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "file_internal.h"
#include "winsim/internal/files.h"
#include "winsim/internal/handles.h"
#include "winsim/internal/paths.h"
#include "winsim/internal/text.h"

namespace winsim {
namespace {

// Answers wildcard searches of one folder with WIN32_FIND_DATAA records. FindFirstFileA splits the
// mask from the path, collects and sorts the names that match, lets Describe fill a record for
// each and hands out the first. The records stay in a FindObject behind the returned handle, where
// next is the index of the one to give out. FindNextFileA only copies from there and does not look
// at the disk again; FindClose ends the search.
class FindObject final : public KernelObject {
  public:
    const char* TypeName() const override { return "find"; }
    std::vector<WIN32_FIND_DATAA> entries;
    std::size_t next = 0;
};

// Cuts a name that does not fit and always terminates it: a field of 260 bytes takes at most 259
// of the name. The size must be at least 1.
void CopyName(char* dest, std::size_t size, const std::string& name) {
    std::size_t n = std::min(name.size(), size - 1);
    std::memcpy(dest, name.data(), n);
    dest[n] = '\0';
}

bool Describe(const std::filesystem::path& host, const std::string& name, bool short_alias,
              WIN32_FIND_DATAA* data) {
    struct stat st {};
    // The entry may have been deleted since the folder was listed; callers then leave it out.
    if (::lstat(host.c_str(), &st) != 0) return false;
    *data = {};
    data->dwFileAttributes = file::ReadAttributes(host, st);
    // struct stat carries no birth time, so the last write time fills this field.
    data->ftCreationTime = file::ToFileTime(st.st_mtim);
    data->ftLastAccessTime = file::ToFileTime(st.st_atim);
    data->ftLastWriteTime = file::ToFileTime(st.st_mtim);
    // Folders keep a size of 0 from the cleared record.
    if (!S_ISDIR(st.st_mode)) {
        data->nFileSizeHigh = static_cast<DWORD>(static_cast<uint64_t>(st.st_size) >> 32);
        data->nFileSizeLow = static_cast<DWORD>(st.st_size);
    }
    CopyName(data->cFileName, sizeof data->cFileName, name);
    // The alternate name is filled in only when the real one is not already a valid 8.3 name.
    if (short_alias && !file::IsValidShortName(name))
        CopyName(data->cAlternateFileName, sizeof data->cAlternateFileName, ShortNameOf(host));
    return true;
}

// The position after the last separator of a Windows path (double-byte aware).
std::size_t LastComponentStart(std::string_view path) {
    unsigned cp = AnsiCodePage();
    std::size_t start = 0;
    for (std::size_t i = 0; i < path.size(); ++i) {
        // The second byte of a double-byte character can have the value of a backslash, so both
        // bytes are skipped together.
        if (IsLeadByteOf(cp, static_cast<unsigned char>(path[i])) && i + 1 < path.size()) {
            ++i;
            continue;
        }
        // A colon counts only right after the drive letter: "C:*.TXT" gives 2 and "C:\DIR\*.TXT"
        // gives 7.
        if (path[i] == '\\' || path[i] == '/' || (i == 1 && path[i] == ':')) start = i + 1;
    }
    return start;
}

}  // namespace
}  // namespace winsim

using namespace winsim;

extern "C" {

HANDLE WINAPI FindFirstFileA(LPCSTR pattern, LPWIN32_FIND_DATAA data) {
    if (!pattern || !data) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    std::string_view text(pattern);
    std::size_t start = LastComponentStart(text);
    std::string mask(text.substr(start));
    // A path ending in a separator, such as "C:\DIR\", has no mask and finds nothing.
    if (mask.empty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    // The separator stays on the folder, so "C:\" does not turn into "C:". A bare mask leaves it
    // empty and searches the current folder.
    std::string folder(text.substr(0, start));
    if (folder.empty()) folder = ".";
    auto full = FullWindowsPath(folder);
    auto host = full ? ToHostPath(*full) : std::nullopt;
    struct stat st {};
    if (!host || ::stat(host->c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    auto find = std::make_shared<FindObject>();
    WIN32_FIND_DATAA entry;
    // A drive root such as "C:\" is three characters long and lists no "." or "..".
    bool root = full->size() <= 3;
    if (!root) {
        if (MatchesWildcard(mask, ".") && Describe(*host, ".", false, &entry))
            find->entries.push_back(entry);
        if (MatchesWildcard(mask, "..") && Describe(host->parent_path(), "..", false, &entry))
            find->entries.push_back(entry);
    }
    unsigned cp = AnsiCodePage();
    std::vector<std::pair<std::string, std::filesystem::path>> names;
    std::error_code ec;
    // The error_code forms keep exceptions out of this C interface. An error while listing ends
    // the loop, and the names found so far are used.
    for (auto it = std::filesystem::directory_iterator(*host, ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        std::string name = it->path().filename().string();
        if (it->is_symlink()) continue;  // nothing leads out of the drive
        // The 8.3 name is worked out only if the long name did not match, and only for names that
        // have a separate one.
        bool match =
            MatchesWildcard(mask, name) ||
            (!file::IsValidShortName(name) && MatchesWildcard(mask, ShortNameOf(it->path())));
        if (match) names.emplace_back(name, it->path());
    }
    // Names differing only in case can coexist on Linux; comparing their bytes then gives them a
    // fixed order.
    std::sort(names.begin(), names.end(), [cp](const auto& a, const auto& b) {
        std::string ua = UpperAnsi(a.first, cp), ub = UpperAnsi(b.first, cp);
        return ua != ub ? ua < ub : a.first < b.first;
    });
    for (const auto& [name, path] : names)
        if (Describe(path, name, true, &entry)) find->entries.push_back(entry);
    if (find->entries.empty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    *data = find->entries[0];
    find->next = 1;
    SetLastError(ERROR_SUCCESS);
    return InsertHandle(std::move(find));
}

BOOL WINAPI FindNextFileA(HANDLE handle, LPWIN32_FIND_DATAA data) {
    auto find = LookupHandleAs<FindObject>(handle);
    if (!find || !data) {
        SetLastError(find ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // The index stays at the end, so further calls give the same error until the handle is closed.
    if (find->next >= find->entries.size()) {
        SetLastError(ERROR_NO_MORE_FILES);
        return FALSE;
    }
    *data = find->entries[find->next++];
    return TRUE;
}

BOOL WINAPI FindClose(HANDLE handle) {
    // The type is checked before removal, so passing a file handle by mistake fails and leaves
    // that handle open.
    if (!LookupHandleAs<FindObject>(handle) || !RemoveHandle(handle)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}

}  // extern "C"
