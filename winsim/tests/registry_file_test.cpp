// .reg export and import through the test helper, and the `winsim reg` command.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "winsim/api/error.h"
#include "winsim/api/registry.h"
#include "winsim/common/machine_config.h"
#include "winsim/internal/registry.h"
#include "scratch_machine.h"

using namespace std::string_view_literals;
using winsim::registry::MachineRegistry;
using winsim::registry::NamedValue;
using winsim::registry::RegFormat;

namespace {

using winsim::testing::MachineOf;
using winsim::testing::ScratchMachine;

// The helper and the command act as administrators even on a machine whose user is not one.
class TempMachine {
public:
    // EXPECT is used because gtest's ASSERT macros return from the enclosing function, which a
    // constructor does not allow.
    explicit TempMachine(winsim::Edition edition = winsim::Edition::Win98)
        : machine_(MachineOf("FILES", edition, false), false) {
        std::string error;
        reg_ = MachineRegistry::Open(machine_.dir(), &error);
        EXPECT_TRUE(reg_) << error;
    }
    MachineRegistry& reg() { return *reg_; }
    const std::filesystem::path& dir() const { return machine_.dir(); }

private:
    // Declared before reg_ on purpose: members are destroyed in reverse order, so the registry is
    // released before the scratch machine it was opened on goes away.
    ScratchMachine machine_;
    std::unique_ptr<MachineRegistry> reg_;
};

// A view without a copy, so the text must outlive the call that uses it; the samples below are
// literals and do.
std::span<const uint8_t> Bytes(std::string_view s) { return {reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }
std::string Text(const std::vector<uint8_t>& v) { return std::string(v.begin(), v.end()); }

// One value to store. The data is the exact byte sequence, with a terminating zero only where the
// literal spells one out.
struct Sample {
    const char* key;
    const char* name;
    DWORD type;
    std::string_view data;
};
// The sv suffix keeps embedded zeros and leaves out the literal's implicit one: "default\0"sv is 8
// bytes, while "Bare" is stored with no terminator at all. "Short" is a REG_DWORD of two bytes
// instead of four. Several names and texts hold two-byte characters whose second byte is 0x5C, the
// same value as a backslash, so code that splits or escapes byte by byte would damage them. The
// last sample lies under HKCU, outside the exported key.
const Sample kSamples[] = {
    {"HKLM\\SOFTWARE\\Kavro", "", REG_SZ, "default\0"sv},
    {"HKLM\\SOFTWARE\\Kavro", "Quote \"and\" \\", REG_SZ, "C:\\Program Files\\\"x\"\0"sv},
    {"HKLM\\SOFTWARE\\Kavro", "Bare", REG_SZ, "no terminator"sv},
    {"HKLM\\SOFTWARE\\Kavro", "Lines", REG_SZ, "a\r\nb\0"sv},
    {"HKLM\\SOFTWARE\\Kavro", "Count", REG_DWORD, "\x78\x56\x34\x12"sv},
    {"HKLM\\SOFTWARE\\Kavro", "Short", REG_DWORD, "\x01\x02"sv},
    {"HKLM\\SOFTWARE\\Kavro", "Bin", REG_BINARY,
     "\x00\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f\x10\x11\x12\x13\x14\x15\x16\x17\x18\x19\x1a"
     "\x1b\x1c\x1d\x1e\x1f\x20\x21\x22\x23\x24\x25\x26\x27\x28\x29\xff"sv},
    {"HKLM\\SOFTWARE\\Kavro", "Expand", REG_EXPAND_SZ, "%WINDIR%\\x\0"sv},
    {"HKLM\\SOFTWARE\\Kavro", "Multi", REG_MULTI_SZ, "one\0\x95\x5C\0\0"sv},
    {"HKLM\\SOFTWARE\\Kavro", "None", REG_NONE, ""sv},
    {"HKLM\\SOFTWARE\\Kavro\\\x83\x5C\x95\x5C", "\x95\x5C", REG_SZ, "\x83\x5C\0"sv},
    {"HKCU\\Software\\Kavro", "User", REG_SZ, "u\0"sv},
};

TEST(RegistryFile, ExportImportKeepsEveryByte) {
    // Each format gets a machine of its own, so nothing left by the first pass can satisfy the
    // second.
    for (RegFormat format : {RegFormat::Regedit4, RegFormat::Version5}) {
        SCOPED_TRACE(format == RegFormat::Regedit4 ? "REGEDIT4" : "Version 5.00");
        TempMachine m;
        for (const auto& s : kSamples) ASSERT_EQ(m.reg().SetValue(s.key, s.name, s.type, Bytes(s.data)), ERROR_SUCCESS);
        std::string file;
        // The long root name and the trailing backslash name the same key as the samples' HKLM
        // form; the exported header shows the path without that backslash.
        ASSERT_EQ(m.reg().Export("HKEY_LOCAL_MACHINE\\SOFTWARE\\Kavro\\", format, &file), ERROR_SUCCESS);
        if (format == RegFormat::Regedit4) {
            EXPECT_TRUE(file.starts_with("REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Kavro]\r\n@=\"default\"\r\n"))
                << file;
            // The stored bytes 78 56 34 12 are a little-endian DWORD, so the text shows 12345678.
            EXPECT_NE(file.find("\"Count\"=dword:12345678\r\n"), std::string::npos) << file;
            // Quotes and backslashes are escaped with a backslash in the name as well as in the
            // data.
            EXPECT_NE(file.find("\"Quote \\\"and\\\" \\\\\"=\"C:\\\\Program Files\\\\\\\"x\\\"\"\r\n"), std::string::npos)
                << file;
            EXPECT_NE(file.find("\"Bin\"=hex:00,01,02"), std::string::npos) << file;
            // "Bin" is 43 bytes, enough to need more than one line; a wrapped line ends in a
            // backslash and the next starts with two spaces.
            EXPECT_NE(file.find("\\\r\n  "), std::string::npos) << "long hex data is wrapped: " << file;
        } else {
            // FF FE is the little-endian mark, so each ASCII character is followed by a zero byte.
            EXPECT_TRUE(file.starts_with("\xFF\xFEW\0i\0n\0"sv)) << "UTF-16 with a byte order mark";
        }
        // Both trees go before the import, so whatever is read back can only have come from the
        // file.
        ASSERT_EQ(m.reg().DeleteKey("HKLM\\SOFTWARE\\Kavro"), ERROR_SUCCESS);
        ASSERT_EQ(m.reg().DeleteKey("HKCU\\Software\\Kavro"), ERROR_SUCCESS);
        std::string error;
        ASSERT_EQ(m.reg().Import(file, &error), ERROR_SUCCESS) << error;
        for (const auto& s : kSamples) {
            SCOPED_TRACE(s.name);
            winsim::registry::Value v;
            // The export covered HKLM only, so the deleted HKCU value must stay missing after the
            // import.
            if (std::string_view(s.key).starts_with("HKCU")) {
                EXPECT_EQ(m.reg().GetValue(s.key, s.name, &v), ERROR_FILE_NOT_FOUND) << "not part of the export";
                continue;
            }
            ASSERT_EQ(m.reg().GetValue(s.key, s.name, &v), ERROR_SUCCESS);
            EXPECT_EQ(v.type, s.type);
            // Compares length and content, so an added or dropped terminator fails here too.
            EXPECT_EQ(Text(v.data), s.data);
        }
        std::vector<std::string> keys;
        ASSERT_EQ(m.reg().SubKeys("HKLM\\SOFTWARE\\Kavro", &keys), ERROR_SUCCESS);
        // Exactly one subkey: had a 0x5C trail byte been taken for a path separator, the name
        // would be cut short.
        EXPECT_EQ(keys, std::vector<std::string>{"\x83\x5C\x95\x5C"});
    }
}

// 0x83 starts a two-byte character but nothing follows it. Value names and data may end that way
// and must survive the file, where a parser that pairs the byte with its successor could swallow a
// closing quote. A key name ending so is refused.
TEST(RegistryFile, ALeadByteWithoutItsTrailByteRoundTrips) {
    TempMachine m;
    ASSERT_EQ(m.reg().SetString("HKLM\\SOFTWARE\\Kavro", "name\x83", "text\x83"), ERROR_SUCCESS);
    EXPECT_EQ(m.reg().CreateKey("HKLM\\SOFTWARE\\Kavro\\key\x83"), ERROR_BAD_PATHNAME);
    std::string file, error;
    ASSERT_EQ(m.reg().Export("HKLM\\SOFTWARE\\Kavro", RegFormat::Regedit4, &file), ERROR_SUCCESS);
    ASSERT_EQ(m.reg().DeleteKey("HKLM\\SOFTWARE\\Kavro"), ERROR_SUCCESS);
    ASSERT_EQ(m.reg().Import(file, &error), ERROR_SUCCESS) << error << "\n" << file;
    winsim::registry::Value v;
    ASSERT_EQ(m.reg().GetValue("HKLM\\SOFTWARE\\Kavro", "name\x83", &v), ERROR_SUCCESS);
    // SetString was given no zero, yet the stored data ends in one.
    EXPECT_EQ(Text(v.data), "text\x83\0"sv);
}

TEST(RegistryFile, ImportDeletesAndRejectsBadFilesWhole) {
    TempMachine m;
    // The value sits one level below Old, so deleting Old has to remove a whole tree.
    ASSERT_EQ(m.reg().SetString("HKLM\\SOFTWARE\\Old\\Sub", "x", "1"), ERROR_SUCCESS);
    ASSERT_EQ(m.reg().SetString("HKLM\\SOFTWARE\\Keep", "gone", "1"), ERROR_SUCCESS);
    std::string error;
    // Covers the deleting forms, [-key] for a key and "name"=- for a value, along with hex data
    // continued on an indented line, a comment line and bare LF line ends.
    ASSERT_EQ(m.reg().Import("REGEDIT4\n\n[-HKEY_LOCAL_MACHINE\\SOFTWARE\\Old]\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Keep]\n"
                             "\"gone\"=-\n\"bin\"=hex:01,\\\n  02\n; a comment\n",
                             &error),
              ERROR_SUCCESS)
        << error;
    EXPECT_FALSE(m.reg().KeyExists("HKLM\\SOFTWARE\\Old"));
    winsim::registry::Value v;
    EXPECT_EQ(m.reg().GetValue("HKLM\\SOFTWARE\\Keep", "gone", &v), ERROR_FILE_NOT_FOUND);
    ASSERT_EQ(m.reg().GetValue("HKLM\\SOFTWARE\\Keep", "bin", &v), ERROR_SUCCESS);
    EXPECT_EQ(Text(v.data), "\x01\x02"sv);

    struct Bad {
        const char* file;
        // Text that must appear somewhere in the error message.
        const char* why;
    } bad[] = {
        {"[HKEY_LOCAL_MACHINE\\SOFTWARE\\New]\n", "REGEDIT4 header"},
        {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\New]\n\"v\"=hex:1g\n", "line 3"},
        {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\New]\n\"v\"=dword:123456789\n", "line 3"},
        {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\New]\n\"v\"=\"open\n", "line 3"},
        {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\New]\n\"v\"=text\n", "line 3"},
        {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\New]\n[HKEY_NOWHERE\\X]\n", "line 3"},
        {"REGEDIT4\n\"v\"=\"outside a key\"\n", "line 2"},
        {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\New\n", "line 2"},
        {"\xFF\xFE" "R", "odd length"},
    };
    for (const auto& b : bad) {
        SCOPED_TRACE(b.file);
        // Cleared so that a message from the previous entry cannot pass for this one's.
        error.clear();
        EXPECT_EQ(m.reg().Import(b.file, &error), ERROR_INVALID_DATA);
        EXPECT_NE(error.find(b.why), std::string::npos) << error;
        EXPECT_FALSE(m.reg().KeyExists("HKLM\\SOFTWARE\\New")) << "a rejected file changes nothing";
    }
}

// A store in memory has the machine's layout; held changes, a rejected file among them, are
// undone whole and the store serves the next input as it was.
TEST(RegistryFile, AStoreInMemoryUndoesHeldChanges) {
    auto config = MachineOf("MEMORY", winsim::Edition::Win98);
    std::string error;
    auto reg = MachineRegistry::OpenInMemory(config, &error);
    ASSERT_TRUE(reg) << error;
    ASSERT_EQ(reg->SetString("HKLM\\SOFTWARE\\Kept", "v", "1"), ERROR_SUCCESS);
    // The second round repeats the first on the same store, which works only if the discard
    // brought back Kept and removed Held.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_EQ(reg->HoldChanges(), ERROR_SUCCESS);
        ASSERT_EQ(reg->Import("REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Held]\n\"v\"=\"x\"\n"
                              "[-HKEY_LOCAL_MACHINE\\SOFTWARE\\Kept]\n",
                              &error),
                  ERROR_SUCCESS)
            << error;
        // The import wrote through HKEY_CURRENT_USER; on this machine the same key is also reached
        // under HKEY_USERS\.DEFAULT.
        EXPECT_TRUE(reg->KeyExists("HKEY_USERS\\.DEFAULT\\Software\\Held"));
        EXPECT_FALSE(reg->KeyExists("HKLM\\SOFTWARE\\Kept"));
        // This failure happens while changes are held, so its own undo must stop short of the
        // earlier import's changes.
        EXPECT_EQ(reg->Import("REGEDIT4\n[HKEY_NOWHERE\\X]\n", &error), ERROR_INVALID_DATA);
        EXPECT_TRUE(reg->KeyExists("HKCU\\Software\\Held")) << "a rejected file undoes itself only";
        reg->DiscardChanges();
        EXPECT_FALSE(reg->KeyExists("HKCU\\Software\\Held"));
        winsim::registry::Value v;
        ASSERT_EQ(reg->GetValue("HKLM\\SOFTWARE\\Kept", "v", &v), ERROR_SUCCESS);
    }
    reg->DiscardChanges();  // nothing held: no effect
    EXPECT_TRUE(reg->KeyExists("HKLM\\SOFTWARE\\Kept"));
}

TEST(RegistryFile, AStoreThatIsNotADatabaseIsRefused) {
    // Uses ScratchMachine directly, since the file has to be spoilt before anything opens the
    // registry.
    ScratchMachine machine(MachineOf("BROKEN", winsim::Edition::Win98), false);
    // The temporary stream closes at the end of this statement, so the bytes are on file before
    // Open reads them.
    std::ofstream(machine.dir() / "registry.db", std::ios::binary) << std::string(8192, '\x5A');
    std::string error;
    EXPECT_FALSE(MachineRegistry::Open(machine.dir(), &error));
    EXPECT_NE(error.find("not a database"), std::string::npos) << error;
}

// The command, run as a separate program.
struct CommandResult {
    // The exit code, or -1 when the command could not be started or did not exit normally.
    int status;
    std::string out;
};

// The arguments go into a shell command line as they are, so callers must quote paths and
// backslashes themselves. Without the environment variable the program is looked for in the
// current directory.
CommandResult RunWinsim(const std::string& args) {
    const char* bin = std::getenv("ZQR4W_BIN_DIR");
    std::string program = std::string(bin ? bin : ".") + "/winsim";
    // Standard error joins standard output, so one pipe carries error messages too.
    std::string command = "'" + program + "' " + args + " 2>&1";
    CommandResult r{-1, {}};
    FILE* p = popen(command.c_str(), "r");
    if (!p) return r;
    char buffer[512];
    std::size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) r.out.append(buffer, n);
    int status = pclose(p);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

// The cases run in order on one machine and build on each other: the export precedes the deletion
// of Name, and the import then brings it back. The query in lower case must find the key and still
// print the name as stored. 4294967296 is 2^32, one more than a DWORD holds.
TEST(RegistryCommand, SetQueryDeleteExportImport) {
    TempMachine m(winsim::Edition::XP);
    // Single quotes keep the shell from splitting the path or interpreting characters in it.
    std::string dir = "'" + m.dir().string() + "'";
    std::string file = "'" + (m.dir() / "out.reg").string() + "'";
    struct Case {
        std::string args;
        int status;
        const char* output;  // expected in the output
    } cases[] = {
        {"reg " + dir + " set 'HKLM\\SOFTWARE\\Kavro' Name REG_SZ 'ソフト'", 0, ""},
        {"reg " + dir + " set 'HKLM\\SOFTWARE\\Kavro\\' Count REG_DWORD 0x10", 0, ""},
        {"reg " + dir + " set 'HKLM\\SOFTWARE\\Kavro' List REG_MULTI_SZ 'a\\0b'", 0, ""},
        {"reg " + dir + " set 'HKLM\\SOFTWARE\\Kavro' Bin REG_BINARY 01ff", 0, ""},
        {"reg " + dir + " query 'hklm\\software\\kavro' name", 0, "    Name    REG_SZ    ソフト"},
        {"reg " + dir + " query 'HKLM\\SOFTWARE\\Kavro'", 0, "    Count    REG_DWORD    0x00000010"},
        {"reg " + dir + " query 'HKLM\\SOFTWARE\\Kavro' List", 0, "REG_MULTI_SZ    a\\0b"},
        {"reg " + dir + " query 'HKLM\\SOFTWARE\\Kavro' Bin", 0, "REG_BINARY    01FF"},
        {"reg " + dir + " export 'HKLM\\SOFTWARE\\Kavro' " + file, 0, ""},
        {"reg " + dir + " delete 'HKLM\\SOFTWARE\\Kavro' Name", 0, ""},
        {"reg " + dir + " query 'HKLM\\SOFTWARE\\Kavro' Name", 1, "not found"},
        {"reg " + dir + " import " + file, 0, ""},
        {"reg " + dir + " query 'HKLM\\SOFTWARE\\Kavro' Name", 0, "ソフト"},
        {"reg " + dir + " delete 'HKLM\\SOFTWARE\\Kavro'", 0, ""},
        {"reg " + dir + " query 'HKLM\\SOFTWARE\\Kavro'", 1, "not found"},
        {"reg /nonexistent/machine query HKLM", 1, "unknown machine"},
        {"reg " + dir + "/c query HKLM", 1, "unknown machine"},
        {"reg " + dir + " query 'HKXX\\SOFTWARE'", 1, "bad key path"},
        {"reg " + dir + " set 'HKLM\\SOFTWARE\\Kavro' v REG_FOO 1", 1, "unknown type"},
        {"reg " + dir + " set 'HKLM\\SOFTWARE\\Kavro' v REG_DWORD 4294967296", 1, "bad REG_DWORD"},
        {"reg " + dir + " set 'HKLM\\SOFTWARE\\Kavro' v REG_BINARY 0g", 1, "bad hex"},
        {"reg " + dir + " import /nonexistent.reg", 1, "cannot read"},
        {"reg " + dir + " frobnicate", 1, "unknown operation"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        CommandResult r = RunWinsim(c.args);
        EXPECT_EQ(r.status, c.status) << r.out;
        EXPECT_NE(r.out.find(c.output), std::string::npos) << r.out;
        // A failing command must print a single line with the program's prefix; as both streams
        // are captured, stray output on either would break the count.
        if (c.status != 0) {
            EXPECT_TRUE(r.out.starts_with("winsim: ")) << r.out;
            EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << "one line: " << r.out;
        }
    }
}

}  // namespace
