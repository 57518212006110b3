/*
 * Checks the handle table, the last error value and the machine configuration without starting a
 * machine. The handle tests use a small kernel object that reports its own destruction, which
 * shows when the last reference goes. The configuration tests write to temporary folders of their
 * own and load the settings back.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <unistd.h>

#include "winsim/common/ini_text.h"
#include "winsim/common/machine_config.h"
#include "winsim/internal/handles.h"

namespace {

// The flag belongs to the test and must outlive the object, since the destructor writes through
// the pointer.
struct Probe : winsim::KernelObject {
    explicit Probe(bool* destroyed) : destroyed(destroyed) {}
    ~Probe() override { *destroyed = true; }
    const char* TypeName() const override { return "probe"; }
    bool* destroyed;
};

TEST(Handles, CloseReleasesTheObjectAndStaleHandlesFail) {
    bool destroyed = false;
    // The temporary pointer is gone after this line, so the table holds the only reference and
    // closing the handle must destroy the object.
    HANDLE h = winsim::InsertHandle(std::make_shared<Probe>(&destroyed));
    ASSERT_NE(h, nullptr);
    // Windows handles are multiples of 4; the two low bits are left free.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(h) % 4, 0u);
    EXPECT_NE(winsim::LookupHandleAs<Probe>(h), nullptr);
    EXPECT_TRUE(CloseHandle(h));
    EXPECT_TRUE(destroyed);
    // Cleared so that the error checked below can only come from the second close.
    SetLastError(0);
    EXPECT_FALSE(CloseHandle(h));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST(Handles, AnObjectInUseOutlivesItsHandle) {
    bool destroyed = false;
    HANDLE h = winsim::InsertHandle(std::make_shared<Probe>(&destroyed));
    // A second reference, as held by a call still using the object when another thread closes the
    // handle.
    auto in_use = winsim::LookupHandle(h);
    EXPECT_TRUE(CloseHandle(h));
    EXPECT_FALSE(destroyed);
    in_use.reset();
    EXPECT_TRUE(destroyed);
}

TEST(LastError, AcceptsAnyValue) {
    // Bit 29 marks codes defined by applications, so the value must come back unchanged and not be
    // limited to system errors.
    SetLastError(0x200000cdu);
    EXPECT_EQ(GetLastError(), 0x200000cdu);
}

TEST(MachineConfig, SavesAndLoadsEverySetting) {
    // The process id keeps test runs that overlap out of each other's folder.
    auto dir = std::filesystem::temp_directory_path() / ("winsim-core-test-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    winsim::MachineConfig c;
    c.name = "PRINTSERVER";
    c.edition = winsim::Edition::XP;
    c.codepage = 1252;
    c.admin = false;
    c.addresses = {"127.0.1.1", "127.0.1.2"};
    c.time_scale = 20;
    std::string error;
    ASSERT_TRUE(c.Save(dir, &error)) << error;
    auto loaded = winsim::MachineConfig::Load(dir, &error);
    // An ASSERT, because the lines below dereference the result.
    ASSERT_TRUE(loaded) << error;
    EXPECT_EQ(loaded->name, "PRINTSERVER");
    EXPECT_EQ(loaded->edition, winsim::Edition::XP);
    EXPECT_EQ(loaded->codepage, 1252u);
    EXPECT_FALSE(loaded->admin);
    EXPECT_EQ(loaded->addresses, c.addresses);
    EXPECT_EQ(loaded->time_scale, 20);
    std::filesystem::remove_all(dir);
}

TEST(MachineConfig, RejectsBadSettings) {
    // Each case is wrong in one setting, and why is a piece of text the error must contain, so a
    // refusal for another reason fails the test. The long name has 16 letters, one over the 15
    // that a NetBIOS computer name allows.
    struct Case {
        const char* ini;
        const char* why;
    } cases[] = {
        {"[machine]\n", "name"},
        {"[machine]\nname=ABCDEFGHIJKLMNOP\n", "name"},
        {"[machine]\nname=A\nedition=3.1\n", "edition"},
        {"[machine]\nname=A\ncodepage=437\n", "code page"},
        {"[machine]\nname=A\naddresses=10.0.0.1\n", "127.0.0.0/8"},
    };
    auto dir = std::filesystem::temp_directory_path() / ("winsim-core-bad-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    for (const auto& c : cases) {
        // Every round overwrites the same machine.ini, so each load sees only its own case.
        ASSERT_TRUE(winsim::IniText::Parse(c.ini).Write(dir / "machine.ini"));
        std::string error;
        EXPECT_FALSE(winsim::MachineConfig::Load(dir, &error)) << c.ini;
        EXPECT_NE(error.find(c.why), std::string::npos) << error;
    }
    std::filesystem::remove_all(dir);
}

TEST(MachineConfig, EditionsAndFolders) {
    // The comparison is exact, so the letter case of SYSTEM and system32 counts too.
    EXPECT_EQ(winsim::SystemDirectory(winsim::Edition::Win98), "C:\\WINDOWS\\SYSTEM");
    EXPECT_EQ(winsim::SystemDirectory(winsim::Edition::XP), "C:\\WINDOWS\\system32");
    EXPECT_FALSE(winsim::IsNT(winsim::Edition::WinMe));
    EXPECT_TRUE(winsim::IsNT(winsim::Edition::NT4));
    EXPECT_EQ(winsim::ParseEdition("me"), winsim::Edition::WinMe);
}

}  // namespace
