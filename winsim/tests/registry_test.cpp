// The registry's rules, run step by step on a Windows 98 machine, an XP machine and an XP
// machine whose user is not an administrator.
#include <windows.h>

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>

#include "winsim/common/machine_config.h"
#include "winsim/internal/machine.h"
#include "winsim/internal/handles.h"
#include "winsim/internal/registry.h"
#include "scratch_machine.h"

using namespace std::string_view_literals;

namespace {

using winsim::testing::MachineOf;
using winsim::testing::ScratchMachine;

// Runs a table of registry operations in order on three machines, then checks handles, arguments
// and the user's own key outside the table. A row of kSteps names its machines, one operation, the
// inputs and the expected result; Rules sets up each machine, seeds one HKLM value and hands the
// matching rows to RunStep. Rows share their machine's store and build on earlier rows, so adding,
// moving or dropping one can change the indexes and counts expected further down. The single bits
// follow the machine numbers of Config and kMachines: number 2 is bit 4, kUser.
enum Machines : unsigned { k98 = 1, kXP = 2, kUser = 4, kAdmins = k98 | kXP, kNT = kXP | kUser, kAll = 7 };

// Selects the branch of RunStep and with it the Step fields that count. Where an operation opens
// the key first, that open has to succeed, and the expected result belongs to the call after it.
enum class Op {
    Create,        // RegCreateKeyExA(root, path, sam), then close
    Open,          // RegOpenKeyExA(root, path, sam), then close
    Set,           // open (sam), RegSetValueExA(name, type, data)
    Query,         // open (sam), RegQueryValueExA(name) into a buffer of `buf` bytes (kNull: no buffer)
    DeleteValue,   // open (sam), RegDeleteValueA(name)
    DeleteKey,     // RegDeleteKeyA(root, path)
    ShDeleteKey,   // SHDeleteKeyA(root, path)
    EnumKey,       // open (sam), RegEnumKeyExA(index) into `buf` characters: expects `out`
    EnumValue,     // open (sam), RegEnumValueA(index), name buffer 64: expects name `name`, data `out`
    DrainSubkeys,  // open, then RegEnumKeyA(0) + RegDeleteKeyA until no more items: `count` deleted
    SubkeyCount,   // open, RegQueryInfoKeyA: `count` subkeys, longest value `out_size`
    UseAfterDelete,  // open path, delete it, RegQueryValueExA through the old handle
};

// Also goes in as the size, so the query without a buffer shows that the incoming size does not
// matter there.
constexpr DWORD kNull = 0xFFFFFFFF;
// Indexed by machine number, in the order of the bits in Machines and the cases in Config.
constexpr const char* kMachines[] = {"Windows 98", "Windows XP", "Windows XP, no administrator"};

// The rows fill this by position, so the order of the fields is part of the table and a new field
// belongs at the end with a default. The defaults stand for a successful call with full access on
// a REG_SZ value.
struct Step {
    const char* what;
    unsigned machines;
    Op op;
    HKEY root;
    // A path that starts with $USER has the name of the user's key filled in by Path.
    const char* path;
    // Null and an empty string both reach the default value: the table sets it as "" and reads it
    // back with a null name.
    const char* name = nullptr;
    REGSAM sam = KEY_ALL_ACCESS;
    DWORD type = REG_SZ;
    // A string_view, because the data may hold zero bytes and its length matters: "abc\0"sv is 4
    // bytes with its terminator, "xyz"sv is 3 without one.
    std::string_view data = {};
    // The size told to the call, in bytes for value data and in characters for a key name. The
    // real buffer is 8 bytes longer.
    DWORD buf = 64;
    DWORD index = 0;
    LONG expect = ERROR_SUCCESS;
    std::string_view out = {};  // expected bytes at the start of the buffer
    // For a key name this leaves out the terminator: MixedCase reports 9, while the bytes compared
    // are 10. For SubkeyCount it is the longest data of a value.
    DWORD out_size = 0;         // expected size reported
    DWORD count = 0;
};

// "ソ" is 83 5C and "表" is 95 5C: their trail bytes are "\". "ャ" is 83 61, whose trail byte
// is a lower-case "a" that must not fold to "ア" (83 41).
#define SJIS_SO "\x83\x5C"
// These stay separate literals because a hex escape takes in as many hex digits as follow it.
// SJIS_HYO "x" is joined after the escapes are read and gives 95 5C 78.
#define SJIS_HYO "\x95\x5C"
#define SJIS_SMALL_YA "\x83\x61"
#define SJIS_A "\x83\x41"

// The first rows give Software\Kavro the values Name, Bare and the default one at indexes 0 to 2,
// so index 3 is the end. The longest value added later is the multi-string: 61 00, 95 5C 00 and a
// last 00, 6 bytes. The subkeys are by then two Shift-JIS keys and MixedCase, hence the count of
// 3. MixedCase is expected at index 0 although it was created last, so subkeys, unlike values, do
// not come in creation order. Tree goes by RegDeleteKeyA on Windows 98 and by SHDeleteKeyA on XP,
// so the row after it holds on all machines.
const Step kSteps[] = {
    {"create with a trailing backslash", kAll, Op::Create, HKEY_CURRENT_USER, "Software\\Kavro\\"},
    {"set a string", kAll, Op::Set, HKEY_CURRENT_USER, "Software\\Kavro", "Name", KEY_ALL_ACCESS, REG_SZ, "abc\0"sv},
    {"names compare without case", kAll, Op::Query, HKEY_CURRENT_USER, "SOFTWARE\\kavro\\", "NAME", KEY_READ,
     REG_SZ, {}, 16, 0, ERROR_SUCCESS, "abc\0"sv, 4},
    {"a small buffer gets the needed size", kAll, Op::Query, HKEY_CURRENT_USER, "Software\\Kavro", "Name", KEY_READ,
     REG_SZ, {}, 2, 0, ERROR_MORE_DATA, {}, 4},
    {"no buffer: the size only", kAll, Op::Query, HKEY_CURRENT_USER, "Software\\Kavro", "Name", KEY_READ, REG_SZ, {},
     kNull, 0, ERROR_SUCCESS, {}, 4},
    {"a missing value", kAll, Op::Query, HKEY_CURRENT_USER, "Software\\Kavro", "Missing", KEY_READ, REG_SZ, {}, 16, 0,
     ERROR_FILE_NOT_FOUND},
    {"a missing key", kAll, Op::Open, HKEY_CURRENT_USER, "Software\\Missing", nullptr, KEY_READ, REG_SZ, {}, 0, 0,
     ERROR_FILE_NOT_FOUND},
    {"a leading backslash", kAll, Op::Open, HKEY_CURRENT_USER, "\\Software", nullptr, KEY_READ, REG_SZ, {}, 0, 0,
     ERROR_BAD_PATHNAME},
    {"a string set without its terminator", kAll, Op::Set, HKEY_CURRENT_USER, "Software\\Kavro", "Bare",
     KEY_SET_VALUE, REG_SZ, "xyz"sv},
    {"...reads back terminated when there is room", kAll, Op::Query, HKEY_CURRENT_USER, "Software\\Kavro", "Bare",
     KEY_READ, REG_SZ, {}, 8, 0, ERROR_SUCCESS, "xyz\0"sv, 3},
    {"...and fits a buffer of its stored size", kAll, Op::Query, HKEY_CURRENT_USER, "Software\\Kavro", "Bare",
     KEY_READ, REG_SZ, {}, 3, 0, ERROR_SUCCESS, "xyz"sv, 3},
    {"the default value", kAll, Op::Set, HKEY_CURRENT_USER, "Software\\Kavro", "", KEY_ALL_ACCESS, REG_SZ, "def\0"sv},
    {"...read with a NULL name", kAll, Op::Query, HKEY_CURRENT_USER, "Software\\Kavro", nullptr, KEY_READ, REG_SZ, {},
     16, 0, ERROR_SUCCESS, "def\0"sv, 4},
    {"...listed by RegEnumValueA", kAll, Op::EnumValue, HKEY_CURRENT_USER, "Software\\Kavro", "", KEY_READ, REG_SZ,
     {}, 16, 2, ERROR_SUCCESS, "def\0"sv, 4},
    {"values enumerate in creation order", kAll, Op::EnumValue, HKEY_CURRENT_USER, "Software\\Kavro", "Bare",
     KEY_READ, REG_SZ, {}, 16, 1, ERROR_SUCCESS, "xyz"sv, 3},
    {"a small data buffer in an enumeration", kAll, Op::EnumValue, HKEY_CURRENT_USER, "Software\\Kavro", "Name",
     KEY_READ, REG_SZ, {}, 1, 0, ERROR_MORE_DATA, {}, 4},
    {"the end of the values", kAll, Op::EnumValue, HKEY_CURRENT_USER, "Software\\Kavro", "", KEY_READ, REG_SZ, {}, 16,
     3, ERROR_NO_MORE_ITEMS},
    {"a value set again under another case and type", kAll, Op::Set, HKEY_CURRENT_USER, "Software\\Kavro", "BARE",
     KEY_SET_VALUE, REG_BINARY, "uvw"sv},
    {"...takes the new type and data", kAll, Op::Query, HKEY_CURRENT_USER, "Software\\Kavro", "bare", KEY_READ,
     REG_BINARY, {}, 8, 0, ERROR_SUCCESS, "uvw"sv, 3},
    {"...and keeps its name and its place", kAll, Op::EnumValue, HKEY_CURRENT_USER, "Software\\Kavro", "Bare",
     KEY_READ, REG_SZ, {}, 16, 1, ERROR_SUCCESS, "uvw"sv, 3},
    {"a DWORD", kAll, Op::Set, HKEY_CURRENT_USER, "Software\\Kavro", "Count", KEY_ALL_ACCESS, REG_DWORD,
     "\x10\x00\x00\x00"sv},
    {"...kept", kAll, Op::Query, HKEY_CURRENT_USER, "Software\\Kavro", "COUNT", KEY_READ, REG_DWORD, {}, 4, 0,
     ERROR_SUCCESS, "\x10\x00\x00\x00"sv, 4},
    {"binary with zero bytes", kAll, Op::Set, HKEY_CURRENT_USER, "Software\\Kavro", "Bin", KEY_ALL_ACCESS,
     REG_BINARY, "\x00\x01\x00\xFF"sv},
    {"...kept", kAll, Op::Query, HKEY_CURRENT_USER, "Software\\Kavro", "Bin", KEY_READ, REG_BINARY, {}, 8, 0,
     ERROR_SUCCESS, "\x00\x01\x00\xFF"sv, 4},
    {"a multi-string", kAll, Op::Set, HKEY_CURRENT_USER, "Software\\Kavro", "Multi", KEY_ALL_ACCESS, REG_MULTI_SZ,
     "a\0" SJIS_HYO "\0\0"sv},
    {"...kept", kAll, Op::Query, HKEY_CURRENT_USER, "Software\\Kavro", "multi", KEY_READ, REG_MULTI_SZ, {}, 16, 0,
     ERROR_SUCCESS, "a\0" SJIS_HYO "\0\0"sv, 6},
    {"an empty REG_NONE", kAll, Op::Set, HKEY_CURRENT_USER, "Software\\Kavro", "None", KEY_ALL_ACCESS, REG_NONE, {}},
    {"...kept", kAll, Op::Query, HKEY_CURRENT_USER, "Software\\Kavro", "None", KEY_READ, REG_NONE, {}, 16, 0,
     ERROR_SUCCESS, {}, 0},
    {"delete a value", kAll, Op::DeleteValue, HKEY_CURRENT_USER, "Software\\Kavro", "None"},
    {"...gone", kAll, Op::DeleteValue, HKEY_CURRENT_USER, "Software\\Kavro", "None", KEY_ALL_ACCESS, REG_SZ, {}, 0, 0,
     ERROR_FILE_NOT_FOUND},
    {"Shift-JIS key names with trail byte 0x5C", kAll, Op::Create, HKEY_CURRENT_USER,
     "Software\\Kavro\\" SJIS_SO "\\" SJIS_HYO},
    {"...are one component each", kAll, Op::SubkeyCount, HKEY_CURRENT_USER, "Software\\Kavro\\" SJIS_SO, nullptr,
     KEY_READ, REG_SZ, {}, 0, 0, ERROR_SUCCESS, {}, 0, 1},
    {"...open without case and with a trailing backslash", kAll, Op::Open, HKEY_CURRENT_USER,
     "SOFTWARE\\KAVRO\\" SJIS_SO "\\" SJIS_HYO "\\", nullptr, KEY_READ},
    {"a trail byte is not folded", kAll, Op::Create, HKEY_CURRENT_USER, "Software\\Kavro\\" SJIS_SMALL_YA},
    {"...so another character stays another key", kAll, Op::Open, HKEY_CURRENT_USER, "Software\\Kavro\\" SJIS_A,
     nullptr, KEY_READ, REG_SZ, {}, 0, 0, ERROR_FILE_NOT_FOUND},
    {"a Shift-JIS value name", kAll, Op::Set, HKEY_CURRENT_USER, "Software\\Kavro", SJIS_HYO "x", KEY_ALL_ACCESS,
     REG_SZ, "v\0"sv},
    {"...found without case", kAll, Op::Query, HKEY_CURRENT_USER, "Software\\Kavro", SJIS_HYO "X", KEY_READ, REG_SZ,
     {}, 16, 0, ERROR_SUCCESS, "v\0"sv, 2},
    {"a key keeps its case", kAll, Op::Create, HKEY_CURRENT_USER, "software\\kavro\\MixedCase"},
    {"...in the enumeration", kAll, Op::EnumKey, HKEY_CURRENT_USER, "Software\\Kavro", nullptr, KEY_READ, REG_SZ, {},
     64, 0, ERROR_SUCCESS, "MixedCase\0"sv, 9},
    {"a small name buffer", kAll, Op::EnumKey, HKEY_CURRENT_USER, "Software\\Kavro", nullptr, KEY_READ, REG_SZ, {}, 9,
     0, ERROR_MORE_DATA},
    {"the end of the subkeys", kAll, Op::EnumKey, HKEY_CURRENT_USER, "Software\\Kavro", nullptr, KEY_READ, REG_SZ, {},
     64, 3, ERROR_NO_MORE_ITEMS},
    {"the subkeys and the longest value", kAll, Op::SubkeyCount, HKEY_CURRENT_USER, "Software\\Kavro", nullptr,
     KEY_READ, REG_SZ, {}, 0, 0, ERROR_SUCCESS, {}, 6, 3},
    {"keys to delete", kAll, Op::Create, HKEY_CURRENT_USER, "Software\\Kavro\\Drain\\A"},
    {"keys to delete", kAll, Op::Create, HKEY_CURRENT_USER, "Software\\Kavro\\Drain\\B"},
    {"keys to delete", kAll, Op::Create, HKEY_CURRENT_USER, "Software\\Kavro\\Drain\\C"},
    {"enumerating index 0 while deleting", kAll, Op::DrainSubkeys, HKEY_CURRENT_USER, "Software\\Kavro\\Drain",
     nullptr, KEY_ALL_ACCESS, REG_SZ, {}, 0, 0, ERROR_SUCCESS, {}, 0, 3},
    {"a tree", kAll, Op::Create, HKEY_CURRENT_USER, "Software\\Kavro\\Tree\\Child"},
    {"9x deletes a key with subkeys", k98, Op::DeleteKey, HKEY_CURRENT_USER, "Software\\Kavro\\Tree"},
    {"NT refuses a key with subkeys", kNT, Op::DeleteKey, HKEY_CURRENT_USER, "Software\\Kavro\\Tree", nullptr,
     KEY_ALL_ACCESS, REG_SZ, {}, 0, 0, ERROR_ACCESS_DENIED},
    {"...which stays", kNT, Op::Open, HKEY_CURRENT_USER, "Software\\Kavro\\Tree\\Child", nullptr, KEY_READ},
    {"SHDeleteKeyA deletes the tree", kNT, Op::ShDeleteKey, HKEY_CURRENT_USER, "Software\\Kavro\\Tree"},
    {"...gone", kAll, Op::Open, HKEY_CURRENT_USER, "Software\\Kavro\\Tree", nullptr, KEY_READ, REG_SZ, {}, 0, 0,
     ERROR_FILE_NOT_FOUND},
    {"deleting a missing key", kAll, Op::DeleteKey, HKEY_CURRENT_USER, "Software\\Kavro\\Tree", nullptr,
     KEY_ALL_ACCESS, REG_SZ, {}, 0, 0, ERROR_FILE_NOT_FOUND},
    {"a root cannot be deleted", kAll, Op::ShDeleteKey, HKEY_USERS, "", nullptr, KEY_ALL_ACCESS, REG_SZ, {}, 0, 0,
     ERROR_ACCESS_DENIED},
    {"a handle to a deleted key", kAll, Op::UseAfterDelete, HKEY_CURRENT_USER, "Software\\Kavro\\Gone", "x",
     KEY_ALL_ACCESS, REG_SZ, {}, 16, 0, ERROR_KEY_DELETED},
    {"a read handle cannot set", kAll, Op::Set, HKEY_CURRENT_USER, "Software\\Kavro", "Name", KEY_READ, REG_SZ,
     "w\0"sv, 0, 0, ERROR_ACCESS_DENIED},
    {"a set-value handle cannot read", kAll, Op::Query, HKEY_CURRENT_USER, "Software\\Kavro", "Name", KEY_SET_VALUE,
     REG_SZ, {}, 16, 0, ERROR_ACCESS_DENIED},
    {"HKCU is HKU\\.DEFAULT on 9x", k98, Op::Open, HKEY_USERS, ".DEFAULT\\Software\\Kavro", nullptr, KEY_READ},
    {"HKCU is the user's own key on NT", kNT, Op::Open, HKEY_USERS, ".DEFAULT\\Software\\Kavro", nullptr, KEY_READ,
     REG_SZ, {}, 0, 0, ERROR_FILE_NOT_FOUND},
    {"HKCU is the user's own key on NT", kNT, Op::Open, HKEY_USERS, "$USER\\Software\\Kavro", nullptr, KEY_READ},
    // HKEY_LOCAL_MACHINE: SOFTWARE\Kavro\Seeded = "seed" is written beforehand on every machine.
    {"an administrator writes HKLM", kAdmins, Op::Create, HKEY_LOCAL_MACHINE, "SOFTWARE\\Kavro\\New"},
    {"HKCR is HKLM\\SOFTWARE\\Classes", kAdmins, Op::Create, HKEY_CLASSES_ROOT, ".kvr"},
    {"...", kAdmins, Op::Open, HKEY_LOCAL_MACHINE, "Software\\Classes\\.KVR", nullptr, KEY_READ},
    {"HKCC is a part of HKLM", kAdmins, Op::Create, HKEY_CURRENT_CONFIG, "Software\\Fonts"},
    {"...Config\\0001 on 9x", k98, Op::Open, HKEY_LOCAL_MACHINE, "Config\\0001\\Software\\Fonts", nullptr,
     KEY_READ},
    {"...the current hardware profile on NT", kXP, Op::Open, HKEY_LOCAL_MACHINE,
     "SYSTEM\\CurrentControlSet\\Hardware Profiles\\Current\\Software\\Fonts", nullptr, KEY_READ},
    {"a user reads HKLM", kUser, Op::Query, HKEY_LOCAL_MACHINE, "SOFTWARE\\Kavro", "Seeded", KEY_READ, REG_SZ, {}, 16,
     0, ERROR_SUCCESS, "seed\0"sv, 5},
    {"a user cannot open HKLM for all access", kUser, Op::Open, HKEY_LOCAL_MACHINE, "SOFTWARE\\Kavro", nullptr,
     KEY_ALL_ACCESS, REG_SZ, {}, 0, 0, ERROR_ACCESS_DENIED},
    {"...nor KEY_WRITE", kUser, Op::Open, HKEY_LOCAL_MACHINE, "SOFTWARE\\Kavro", nullptr, KEY_WRITE, REG_SZ, {}, 0, 0,
     ERROR_ACCESS_DENIED},
    {"...nor KEY_SET_VALUE", kUser, Op::Open, HKEY_LOCAL_MACHINE, "SOFTWARE\\Kavro", nullptr, KEY_SET_VALUE, REG_SZ,
     {}, 0, 0, ERROR_ACCESS_DENIED},
    {"...nor KEY_CREATE_SUB_KEY", kUser, Op::Open, HKEY_LOCAL_MACHINE, "SOFTWARE\\Kavro", nullptr,
     KEY_CREATE_SUB_KEY, REG_SZ, {}, 0, 0, ERROR_ACCESS_DENIED},
    {"...nor create a key", kUser, Op::Create, HKEY_LOCAL_MACHINE, "SOFTWARE\\Kavro\\New", nullptr, KEY_READ, REG_SZ,
     {}, 0, 0, ERROR_ACCESS_DENIED},
    {"...but RegCreateKeyEx opens an existing key for reading", kUser, Op::Create, HKEY_LOCAL_MACHINE,
     "SOFTWARE\\Kavro", nullptr, KEY_READ},
    {"...nor write HKCR", kUser, Op::Create, HKEY_CLASSES_ROOT, ".kvr", nullptr, KEY_ALL_ACCESS, REG_SZ, {}, 0, 0,
     ERROR_ACCESS_DENIED},
    {"...nor delete under HKLM", kUser, Op::ShDeleteKey, HKEY_LOCAL_MACHINE, "SOFTWARE\\Kavro", nullptr,
     KEY_ALL_ACCESS, REG_SZ, {}, 0, 0, ERROR_ACCESS_DENIED},
    {"...and HKLM is still there", kUser, Op::Open, HKEY_LOCAL_MACHINE, "SOFTWARE\\Kavro", nullptr, KEY_READ},
};

// The name of the user's key depends on the machine, so the table cannot spell it out. The five
// characters of $USER are replaced and the rest is kept: "$USER\Software\Kavro" becomes that name
// followed by \Software\Kavro.
std::string Path(const Step& s, const winsim::MachineConfig& machine) {
    std::string path = s.path;
    if (path.starts_with("$USER")) path = winsim::registry::UserKeyName(machine) + path.substr(5);
    return path;
}

// Runs one row and compares the result of the call under test with s.expect. It returns void
// because the ASSERT macros leave a function by a plain return. A key left in h by a branch is
// closed at the end, so a row passes no open handle on to the next.
void RunStep(const Step& s, const winsim::MachineConfig& machine) {
    std::string path = Path(s, machine);
    HKEY h = nullptr;
    // Opening is preparation here and must succeed whatever the row expects. "A read handle cannot
    // set" opens with KEY_READ without trouble, and its ERROR_ACCESS_DENIED has to come from
    // RegSetValueExA.
    auto open = [&]() {
        LONG e = RegOpenKeyExA(s.root, path.c_str(), 0, s.sam, &h);
        EXPECT_EQ(e, ERROR_SUCCESS) << "opening " << path;
        return e == ERROR_SUCCESS;
    };
    // The 7F filling shows which bytes the call wrote. Bare is stored as 3 bytes and read with
    // room for 8: the size stays 3, yet the fourth byte must have turned from 7F to 00 to match
    // "xyz\0". The 8 spare bytes keep the comparison inside the string when a row gives a small
    // buffer.
    std::string buffer(s.buf == kNull ? 0 : s.buf + 8, '\x7F');
    // Goes in as the room available and comes back as the size reported, so it is set anew for
    // each row.
    DWORD size = s.buf;
    switch (s.op) {
        case Op::Create: {
            DWORD disposition = 0;
            // An existing key counts as success as well, which the row that lets a plain user
            // "create" SOFTWARE\Kavro with KEY_READ relies on. The disposition is not compared
            // here; BadHandlesAndArguments checks both of its values.
            EXPECT_EQ(RegCreateKeyExA(s.root, path.c_str(), 0, nullptr, 0, s.sam, nullptr, &h, &disposition), s.expect);
            break;
        }
        case Op::Open: EXPECT_EQ(RegOpenKeyExA(s.root, path.c_str(), 0, s.sam, &h), s.expect); break;
        case Op::Set:
            if (!open()) return;
            // The length is what the row holds, with no terminator added: "xyz"sv stores 3 bytes
            // and the empty REG_NONE stores 0.
            EXPECT_EQ(RegSetValueExA(h, s.name, 0, s.type, reinterpret_cast<const BYTE*>(s.data.data()),
                                     static_cast<DWORD>(s.data.size())),
                      s.expect);
            break;
        case Op::Query: {
            if (!open()) return;
            // Not a type used in the table, so a query that leaves the type unset fails the
            // comparison.
            DWORD type = 0xDEAD;
            EXPECT_EQ(RegQueryValueExA(h, s.name, nullptr, &type,
                                       s.buf == kNull ? nullptr : reinterpret_cast<BYTE*>(buffer.data()), &size),
                      s.expect);
            // A buffer that is too small still has to report the type and the full size: Name read
            // into 2 bytes gives ERROR_MORE_DATA and 4. After other errors neither is looked at.
            if (s.expect == ERROR_SUCCESS || s.expect == ERROR_MORE_DATA) {
                EXPECT_EQ(type, s.type);
                EXPECT_EQ(size, s.out_size);
            }
            if (s.expect == ERROR_SUCCESS) {
                // Compares as many bytes as the row lists. With an empty `out` this checks
                // nothing, and the size check above carries the row.
                EXPECT_EQ(std::string_view(buffer).substr(0, s.out.size()), s.out);
            }
            break;
        }
        case Op::DeleteValue:
            if (!open()) return;
            EXPECT_EQ(RegDeleteValueA(h, s.name), s.expect);
            break;
        // Takes the root and the path, so the row's access mask plays no part. The refusal
        // expected on NT for Tree comes from its subkey.
        case Op::DeleteKey: EXPECT_EQ(RegDeleteKeyA(s.root, path.c_str()), s.expect); break;
        case Op::ShDeleteKey: EXPECT_EQ(SHDeleteKeyA(s.root, path.c_str()), s.expect); break;
        case Op::EnumKey: {
            if (!open()) return;
            // The size counts the terminator going in but not coming out. MixedCase has 9
            // characters, so 64 in gives 9 out, while 9 in is one too few and gives
            // ERROR_MORE_DATA.
            EXPECT_EQ(RegEnumKeyExA(h, s.index, buffer.data(), &size, nullptr, nullptr, nullptr, nullptr), s.expect);
            if (s.expect == ERROR_SUCCESS) {
                EXPECT_EQ(std::string_view(buffer).substr(0, s.out.size()), s.out);
                EXPECT_EQ(size, s.out_size);
            }
            break;
        }
        case Op::EnumValue: {
            if (!open()) return;
            char name[64];
            // The type is fetched but not compared: the row that lists Bare after it became
            // REG_BINARY still says REG_SZ. Check a type with a Query row instead.
            DWORD name_size = sizeof name, type = 0;
            EXPECT_EQ(RegEnumValueA(h, s.index, name, &name_size, nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()),
                                    &size),
                      s.expect);
            // The name has room enough here, so ERROR_MORE_DATA refers to the data buffer, and the
            // name must be filled in even then.
            if (s.expect == ERROR_SUCCESS || s.expect == ERROR_MORE_DATA) {
                EXPECT_STREQ(name, s.name);
                EXPECT_EQ(size, s.out_size);
            }
            if (s.expect == ERROR_SUCCESS) {
                EXPECT_EQ(std::string_view(buffer).substr(0, s.out.size()), s.out);
            }
            break;
        }
        case Op::DrainSubkeys: {
            if (!open()) return;
            DWORD deleted = 0;
            char name[520];
            LONG e;
            // The index stays 0 because each deletion moves the remaining keys down; counting up
            // would skip every second one. The limit of 100 ends the loop if a deleted key keeps
            // coming back, and the result is then still ERROR_SUCCESS, so the check after the loop
            // fails.
            while ((e = RegEnumKeyA(h, 0, name, sizeof name)) == ERROR_SUCCESS && deleted < 100) {
                ASSERT_EQ(RegDeleteKeyA(h, name), ERROR_SUCCESS);
                ++deleted;
            }
            EXPECT_EQ(e, ERROR_NO_MORE_ITEMS);
            EXPECT_EQ(deleted, s.count);
            break;
        }
        case Op::SubkeyCount: {
            if (!open()) return;
            DWORD subkeys = 0, longest = 0;
            // `longest` receives the size in bytes of the longest value data, not the length of
            // the longest value name. The key SJIS_SO has a subkey but no values, so its row
            // expects 1 and 0.
            EXPECT_EQ(RegQueryInfoKeyA(h, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, nullptr, nullptr,
                                       &longest, nullptr, nullptr),
                      s.expect);
            EXPECT_EQ(subkeys, s.count);
            EXPECT_EQ(longest, s.out_size);
            break;
        }
        case Op::UseAfterDelete: {
            HKEY gone = nullptr;
            // Makes its own key, so the row does not depend on an earlier one for it.
            ASSERT_EQ(RegCreateKeyExA(s.root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &gone, nullptr),
                      ERROR_SUCCESS);
            // Deleted by path while `gone` is still open, which leaves a handle without a key.
            ASSERT_EQ(RegDeleteKeyA(s.root, path.c_str()), ERROR_SUCCESS);
            EXPECT_EQ(RegQueryValueExA(gone, s.name, nullptr, nullptr, reinterpret_cast<BYTE*>(buffer.data()), &size),
                      s.expect);
            // Writing must fail in the same way as reading; a set that succeeded here could bring
            // the deleted key back.
            EXPECT_EQ(RegSetValueExA(gone, s.name, 0, REG_SZ, reinterpret_cast<const BYTE*>(""), 1), s.expect);
            RegCloseKey(gone);
            break;
        }
    }
    // h stays null in the branches that work from root and path alone. A root handle was not
    // opened by the row, so it is not closed here.
    if (h && h != s.root) {
        EXPECT_EQ(RegCloseKey(h), ERROR_SUCCESS);
    }
}

// Number 0 is Windows 98, 1 is XP with an administrator and 2 is XP without one. The last two
// share a name but not a folder, as ScratchMachine numbers its folders.
winsim::MachineConfig Config(int which) {
    return MachineOf(which == 0 ? "NINETYEIGHT" : "XPBOX", which == 0 ? winsim::Edition::Win98 : winsim::Edition::XP,
                     which != 2);
}

TEST(Registry, Rules) {
    for (int which = 0; which < 3; ++which) {
        winsim::MachineConfig config = Config(which);
        ScratchMachine machine(config);
        {
            std::string error;
            // The helper's connection lives in a block of its own, so it is gone before the first
            // row runs.
            auto reg = winsim::registry::MachineRegistry::Open(machine.dir(), &error);
            ASSERT_TRUE(reg) << error;
            // Seeded through the helper because the plain user's machine refuses writes to HKLM
            // through the API, and the rows that read there need an existing key.
            ASSERT_EQ(reg->SetString("HKLM\\SOFTWARE\\Kavro", "Seeded", "seed"), ERROR_SUCCESS);
        }
        for (const Step& s : kSteps) {
            // Machine 1 tests bit 2: it takes rows marked kAll (7), kNT (6) or kAdmins (3) and
            // skips k98 (1) and kUser (4).
            if (!(s.machines & (1u << which))) continue;
            // The rows share the same EXPECT lines in RunStep, so without this trace a failure
            // would not tell its machine or row.
            SCOPED_TRACE(std::string(kMachines[which]) + ": " + s.what);
            RunStep(s, config);
        }
    }
}

TEST(Registry, BadHandlesAndArguments) {
    ScratchMachine machine(Config(1));
    // A made-up number, neither a predefined root nor a handle returned by a call.
    HKEY bogus = reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x1234));
    DWORD size = 4;
    EXPECT_EQ(RegQueryValueExA(bogus, "x", nullptr, nullptr, nullptr, &size), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegCloseKey(bogus), ERROR_INVALID_HANDLE);
    HKEY h = nullptr;
    ASSERT_EQ(RegCreateKeyA(HKEY_CURRENT_USER, "Software\\Kavro", &h), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(h), ERROR_SUCCESS);
    // h keeps its old value after the close, and this call and the next use it on purpose. Opening
    // another key in between could put that value back into use and spoil the check.
    EXPECT_EQ(RegCloseKey(h), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegSetValueExA(h, "x", 0, REG_SZ, reinterpret_cast<const BYTE*>("a"), 2), ERROR_INVALID_HANDLE);
    // Closing a predefined root reports success, unlike closing a made-up handle.
    EXPECT_EQ(RegCloseKey(HKEY_LOCAL_MACHINE), ERROR_SUCCESS);
    EXPECT_EQ(RegOpenKeyExA(HKEY_PERFORMANCE_DATA, "x", 0, KEY_READ, &h), ERROR_INVALID_HANDLE);
    BYTE data[4];
    // A buffer without a size pointer leaves its room unknown, so the call is refused for its
    // arguments before the missing value "x" matters.
    EXPECT_EQ(RegQueryValueExA(HKEY_CURRENT_USER, "x", nullptr, nullptr, data, nullptr), ERROR_INVALID_PARAMETER);
    DWORD disposition = 0;
    // The same call is made twice and the disposition tells the two apart, so Software\New must
    // not exist on this machine beforehand.
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\New", 0, nullptr, 0, KEY_READ, nullptr, &h, &disposition),
              ERROR_SUCCESS);
    EXPECT_EQ(disposition, static_cast<DWORD>(REG_CREATED_NEW_KEY));
    EXPECT_EQ(RegFlushKey(h), ERROR_SUCCESS);
    RegCloseKey(h);
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\New", 0, nullptr, 0, KEY_READ, nullptr, &h, &disposition),
              ERROR_SUCCESS);
    EXPECT_EQ(disposition, static_cast<DWORD>(REG_OPENED_EXISTING_KEY));
    RegCloseKey(h);
    // RegOpenKeyA with an empty name gives back the same handle.
    EXPECT_EQ(RegOpenKeyA(HKEY_CURRENT_USER, "", &h), ERROR_SUCCESS);
    // The result is the root itself and not a new handle, so there is nothing to close.
    EXPECT_EQ(h, HKEY_CURRENT_USER);
}

// On NT, HKEY_CURRENT_USER is the key of HKEY_USERS named by the user's SID in the token.
TEST(Registry, CurrentUserIsTheTokensUser) {
    // An XP machine, since on Windows 98 HKCU is the .DEFAULT key and has no SID in its name.
    winsim::MachineConfig config = Config(1);
    ScratchMachine machine(config);
    HANDLE token = nullptr;
    ASSERT_TRUE(OpenProcessToken(winsim::CurrentProcessPseudoHandle(), TOKEN_QUERY, &token));
    // Aligned because the buffer is read as a TOKEN_USER, which starts with a pointer. The SID it
    // points to lies in the same buffer, so it remains readable after the token is closed.
    alignas(8) BYTE buffer[256];
    DWORD length = 0;
    ASSERT_TRUE(GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &length));
    CloseHandle(token);
    auto sid = static_cast<const BYTE*>(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid);
    // Byte 0 of a SID is its revision and bytes 2 to 7 are its authority, highest byte first. Byte
    // 7 alone is enough while the authority is below 256: revision 1 and authority 5 give "S-1-5".
    std::string text = "S-" + std::to_string(sid[0]) + "-" + std::to_string(sid[7]);
    // Byte 1 is the number of sub-authorities, which follow from byte 8 as 4-byte numbers: the
    // second one starts at byte 12.
    for (int i = 0; i < sid[1]; ++i) {
        DWORD sub = 0;
        std::memcpy(&sub, sid + 8 + 4 * i, 4);
        text += "-" + std::to_string(sub);
    }
    EXPECT_EQ(winsim::registry::UserKeyName(config), text);
    HKEY h = nullptr;
    // Created through HKCU and then opened through HKEY_USERS under the SID text, which works if
    // both paths lead to the same key.
    ASSERT_EQ(RegCreateKeyA(HKEY_CURRENT_USER, "Software\\Mine", &h), ERROR_SUCCESS);
    RegCloseKey(h);
    EXPECT_EQ(RegOpenKeyExA(HKEY_USERS, (text + "\\Software\\Mine").c_str(), 0, KEY_READ, &h), ERROR_SUCCESS);
    RegCloseKey(h);
}

}  // namespace
