// A module's compiled resources, for the areas that load them (dialogs, menus, accelerators,
// bitmaps, icons): find a resource's bytes and read the standard templates.
//
// Resources are read from the module's FILE (the "winsim_rsrc" ELF section; the container is
// described in resource_format.h), cached per path and modification time. Spans returned here
// stay valid for the whole process, even after the module is unloaded or its file replaced.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "winsim/api/base.h"

namespace winsim::resources {

// A resource type or name: a number (MAKEINTRESOURCE) or a name in upper case.
struct ResName {
    WORD id = 0;  // when name is empty
    std::u16string name;
    bool IsId() const { return name.empty(); }
    bool operator==(const ResName&) const = default;
    static ResName Id(WORD id) { return ResName{id, {}}; }
    // From an "A" call's argument: MAKEINTRESOURCE, "#123", or a name in the ANSI code page.
    // Nothing for NULL or an empty name.
    static std::optional<ResName> FromA(LPCSTR text);
    static std::optional<ResName> FromW(LPCWSTR text);
};

// One resource of a module.
struct Resource {
    ResName type;
    ResName name;
    LANGID language = 0;
    WORD memory_flags = 0;
    std::span<const std::uint8_t> data;
};

// The resources of one module file.
class ResourceImage {
  public:
    const std::vector<Resource>& All() const { return entries_; }
    // The resource of that type and name: with a language, exactly that one; without, the
    // machine's UI language, then the same primary language, then neutral, then any.
    const Resource* Find(const ResName& type, const ResName& name,
                         std::optional<LANGID> language = {}) const;
    bool HasType(const ResName& type) const;
    bool HasName(const ResName& type, const ResName& name) const;

    // Builds from the bytes of a "winsim_rsrc" section (one or more containers). Returns
    // nothing, with the reason in *error, when a container is malformed.
    static std::optional<ResourceImage> FromSection(std::span<const std::uint8_t> section,
                                                    std::string* error);

  private:
    std::vector<std::vector<std::uint8_t>> containers_;
    std::vector<Resource> entries_;
};

// The machine's UI language (LANGID of its locale; 0x0411 off a machine).
LANGID MachineUiLanguage();

// The resources of a file (nullptr when it cannot be read or is not an ELF file; a file with
// no resources gives an empty image). *error says why when it fails.
const ResourceImage* ImageOfFile(const std::filesystem::path& host_path,
                                 std::string* error = nullptr);
// The resources of a loaded module (NULL: the main program).
const ResourceImage* ImageOfModule(HMODULE module, std::string* error = nullptr);
// The "winsim_rsrc" section of an ELF file's bytes, for the reader's tests and fuzzing. Returns
// an empty span when the file has no such section; nothing when the file is malformed.
std::optional<std::vector<std::uint8_t>> ReadSectionFromElf(std::span<const std::uint8_t> file,
                                                            std::string* error);

// Finds a resource of a module; nullptr with a Windows error code in *error (1812 to 1815,
// ERROR_INVALID_HANDLE for an unknown module).
const Resource* FindInModule(HMODULE module, const ResName& type, const ResName& name,
                             std::optional<LANGID> language = {}, DWORD* error = nullptr);
// A string of a module's string table (the UTF-16 text, not terminated).
std::optional<std::u16string_view> FindString(HMODULE module, UINT id);
// String `index` (0..15) of an RT_STRING block.
std::optional<std::u16string_view> StringOfBlock(std::span<const std::uint8_t> block,
                                                 unsigned index);

// ---- RT_DIALOG: DLGTEMPLATE or DLGTEMPLATEEX with its items.
// A class, a title, a menu: absent, an ordinal (0xFFFF, n), or a string.
struct SzOrOrd {
    bool present = false;
    bool is_ordinal = false;
    WORD ordinal = 0;
    std::u16string text;
};
struct DialogItem {
    DWORD help_id = 0;  // DLGTEMPLATEEX only
    DWORD style = 0;
    DWORD ex_style = 0;
    short x = 0, y = 0, cx = 0, cy = 0;
    DWORD id = 0;          // a WORD in DLGTEMPLATE
    SzOrOrd window_class;  // ordinals: 0x80 Button, 0x81 Edit, 0x82 Static, 0x83 ListBox,
                           // 0x84 ScrollBar, 0x85 ComboBox
    SzOrOrd title;
    std::span<const std::uint8_t> creation_data;
};
struct DialogTemplate {
    bool extended = false;
    DWORD help_id = 0;
    DWORD style = 0;
    DWORD ex_style = 0;
    short x = 0, y = 0, cx = 0, cy = 0;
    SzOrOrd menu;
    SzOrOrd window_class;
    std::u16string title;
    bool has_font = false;  // DS_SETFONT (or DS_SHELLFONT)
    WORD point_size = 0;
    WORD weight = 0;   // DLGTEMPLATEEX only
    BYTE italic = 0;   // DLGTEMPLATEEX only
    BYTE charset = 0;  // DLGTEMPLATEEX only
    std::u16string typeface;
    std::vector<DialogItem> items;
};
std::optional<DialogTemplate> ParseDialog(std::span<const std::uint8_t> data);

// ---- RT_MENU: MENU (version 0) or MENUEX (version 1) templates.
struct MenuItem {
    bool popup = false;
    WORD option = 0;  // MENU: the item's MF_ flags as stored (MF_POPUP, MF_END included)
    DWORD type = 0;   // MENUEX: MFT_ flags; MENU: MFT_SEPARATOR for a separator
    DWORD state = 0;  // MENUEX: MFS_ flags
    DWORD id = 0;
    DWORD help_id = 0;  // MENUEX popups
    std::u16string text;
    std::vector<MenuItem> children;
};
struct MenuTemplate {
    bool extended = false;
    DWORD help_id = 0;
    std::vector<MenuItem> items;
};
std::optional<MenuTemplate> ParseMenu(std::span<const std::uint8_t> data);

// ---- RT_ACCELERATOR: ACCELTABLEENTRY records (8 bytes, the last with 0x80).
struct Accelerator {
    BYTE flags = 0;  // FVIRTKEY 1, FNOINVERT 2, FSHIFT 4, FCONTROL 8, FALT 0x10
    WORD key = 0;
    WORD command = 0;
};
std::optional<std::vector<Accelerator>> ParseAccelerators(std::span<const std::uint8_t> data);

// ---- RT_GROUP_ICON / RT_GROUP_CURSOR directories (GRPICONDIR of 14-byte entries).
struct IconGroupEntry {
    WORD width = 0, height = 0;  // icons: 0 means 256; cursors: height is doubled, as stored
    BYTE color_count = 0;
    WORD planes = 0, bit_count = 0;
    DWORD bytes = 0;
    WORD id = 0;  // the RT_ICON / RT_CURSOR resource
};
std::optional<std::vector<IconGroupEntry>> ParseIconGroup(std::span<const std::uint8_t> data);

// ---- RT_VERSION: one node of VS_VERSIONINFO found by a path such as
// "\StringFileInfo\041104b0\ProductVersion" ("\" is the root, whose value is VS_FIXEDFILEINFO).
struct VersionValue {
    bool text = false;
    std::span<const std::uint8_t>
        value;  // binary: the bytes; text: the UTF-16 units with terminator
    std::u16string_view Text() const;
};
std::optional<VersionValue> FindVersionValue(std::span<const std::uint8_t> block,
                                             std::string_view path);

}  // namespace winsim::resources
