// The shell link file (.lnk) in the shell's binary format: a 76-byte header with the link
// class, the target's item identifier list and/or its LinkInfo (the local base path or the
// network share and the path below it), the strings (description, relative path, working folder,
// arguments, icon location; UTF-16 when the header says IsUnicode, else the ANSI code page) and
// extra data blocks, which are passed over.
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace winsim::shell {

struct LinkFields {
    std::string local_path;    // the target on a local drive, as LinkInfo's local base path
    std::string network_path;  // "\\server\share\rest", from LinkInfo's network link
    std::string id_list_path;  // the target as its item identifier list spells it (short names)
    std::string description, relative_path, working_dir, arguments, icon_location;
    int icon_index = 0;
    int show = SW_SHOWNORMAL;
    WORD hotkey = 0;
};

// The target's file data the header carries (attributes, times, size); zero when it is missing.
struct LinkTargetData {
    DWORD attributes = 0;
    FILETIME created{}, accessed{}, written{};
    DWORD size = 0;
};

// The file's bytes for a link to `target` (local or "\\server\share\..."); strings in UTF-16 when
// `unicode`, else in the ANSI code page. None when a string is too long for the format.
std::optional<std::vector<uint8_t>> WriteLinkFile(const std::string& target, const LinkFields& fields,
                                                  const LinkTargetData& data, bool unicode);

// The fields of a link file, or none when the bytes are no shell link or are damaged (a size or an
// offset that points outside the file or its structure).
std::optional<LinkFields> ReadLinkFile(std::span<const uint8_t> bytes);

}  // namespace winsim::shell
