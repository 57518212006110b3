// The container that holds a module's compiled resources, shared by the resource compiler
// (winsim-rc, which writes it) and the run-time (which reads it from the module's file).
//
// The compiler emits one container per .rc script as a constant array in the ELF section
// "winsim_rsrc"; the linker concatenates the containers of every script linked into a module,
// so a reader walks the section container by container (each starts 16-byte aligned; zero
// bytes between them are padding). All fields are little-endian.
//
//   Header (32 bytes)
//     0  char     magic[8]        "WSRSRC01"
//     8  uint32   total_size      bytes of this container, header included (multiple of 16)
//    12  uint32   entry_count
//    16  uint32   entries_offset  from the container's start; entry_count entries of 24 bytes
//    20  uint32   names_offset    the name pool, from the container's start
//    24  uint32   names_size      bytes of the name pool
//    28  uint32   reserved        0
//   Entry (24 bytes)
//     0  uint32   type            a number (<= 0xFFFF) or kNamedBit | offset into the name pool
//     4  uint32   name            the same
//     8  uint16   language        LANGID
//    10  uint16   memory_flags    MOVEABLE 0x10, PURE 0x20, DISCARDABLE 0x1000 ... (kept only)
//    12  uint32   data_offset     from the container's start, 8-byte aligned
//    16  uint32   data_size
//    20  uint32   reserved        0
//   Name pool: at each named offset a uint16 count followed by that many UTF-16 units (the
//   name in upper case, as FindResource compares them).
//
// Each resource's data is in the standard Windows binary format of its type (string blocks,
// DLGTEMPLATE(EX), MENU/MENUEX templates, ACCELTABLEENTRY arrays, packed DIBs, icon and cursor
// images with their group directories, VS_VERSIONINFO); RCDATA and user types are raw bytes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace winsim::rsrc {

inline constexpr char kSectionName[] = "winsim_rsrc";
inline constexpr char kMagic[8] = {'W', 'S', 'R', 'S', 'R', 'C', '0', '1'};
inline constexpr std::size_t kHeaderSize = 32;
inline constexpr std::size_t kEntrySize = 24;
inline constexpr std::size_t kContainerAlign = 16;
inline constexpr std::size_t kDataAlign = 8;
inline constexpr std::uint32_t kNamedBit = 0x80000000u;

// Standard resource types.
inline constexpr std::uint16_t kCursor = 1;
inline constexpr std::uint16_t kBitmap = 2;
inline constexpr std::uint16_t kIcon = 3;
inline constexpr std::uint16_t kMenu = 4;
inline constexpr std::uint16_t kDialog = 5;
inline constexpr std::uint16_t kString = 6;
inline constexpr std::uint16_t kAccelerator = 9;
inline constexpr std::uint16_t kRcData = 10;
inline constexpr std::uint16_t kGroupCursor = 12;
inline constexpr std::uint16_t kGroupIcon = 14;
inline constexpr std::uint16_t kVersion = 16;

}  // namespace winsim::rsrc
