// Snapshots of a machine's registry and drive, their difference, and the restart that
// carries out the deletions a program put off.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "winsim/testlib.h"

namespace {

using winsim::testing::Machine;
using winsim::testing::MachineOptions;

bool Has(const std::vector<std::string>& lines, const std::string& part) {
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(part) != std::string::npos; });
}

void Put(Machine& m, const std::string& path, const std::string& bytes) {
    auto host = m.HostPath(path);
    std::filesystem::create_directories(host.parent_path());
    std::ofstream(host, std::ios::binary) << bytes;
}

TEST(Snapshot, ShowsChangedValuesAndFilesButNotTempOrThePrintQueue) {
    Machine m(MachineOptions{.edition = "XP"});
    Put(m, "C:\\DATA\\same.txt", "same");
    Put(m, "C:\\DATA\\changed.txt", "before");
    const std::string before = m.Snapshot();
    EXPECT_TRUE(winsim::testing::SnapshotDiff(before, m.Snapshot()).empty());

    Put(m, "C:\\DATA\\changed.txt", "after");
    Put(m, "C:\\DATA\\new.txt", "new");
    Put(m, m.WindowsDirectory() + "\\TEMP\\scratch.tmp", "x");
    Put(m, m.SystemDirectory() + "\\spool\\PRINTERS\\00001.SPL", "job");
    m.Attach();
    HKEY key;
    ASSERT_EQ(RegCreateKeyA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Probe", &key), ERROR_SUCCESS);
    DWORD one = 1;
    RegSetValueExA(key, "One", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), sizeof one);
    RegCloseKey(key);
    SetFileAttributesA("C:\\DATA\\same.txt", FILE_ATTRIBUTE_READONLY);
    m.Detach();

    auto diff = winsim::testing::SnapshotDiff(before, m.Snapshot());
    EXPECT_TRUE(Has(diff, "+ file\tC:\\DATA\\new.txt\t3\t"));
    EXPECT_TRUE(Has(diff, "- file\tC:\\DATA\\changed.txt\t6\t"));
    EXPECT_TRUE(Has(diff, "+ file\tC:\\DATA\\changed.txt\t5\t"));
    EXPECT_TRUE(Has(diff, "+ file\tC:\\DATA\\same.txt\t4\t1\t"));  // read-only now
    EXPECT_TRUE(Has(diff, "+ key\tHKLM\\SOFTWARE\\Probe"));
    EXPECT_TRUE(Has(diff, "+ value\tHKLM\\SOFTWARE\\Probe\tOne\t4\t01000000"));
    EXPECT_FALSE(Has(diff, "scratch.tmp"));
    EXPECT_FALSE(Has(diff, "00001.SPL"));
}

// Puts off the delete of each file as a program of the edition does: MoveFileExA on NT, a "NUL"
// line of WININIT.INI's [rename] on 9x, where MoveFileExA is not there.
void PutOffDeletes(Machine& m, const std::string& edition, const std::vector<std::string>& files) {
    m.Attach();
    if (edition == "98") {
        std::string lines;
        for (const auto& f : files) lines += "NUL=" + f + '\0';
        lines += '\0';
        ASSERT_TRUE(WritePrivateProfileSectionA("rename", lines.c_str(),
                                                (m.WindowsDirectory() + "\\WININIT.INI").c_str()));
    } else {
        for (const auto& f : files) ASSERT_TRUE(MoveFileExA(f.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT));
    }
    m.Detach();
}

TEST(Snapshot, ARestartCarriesOutThePutOffDeletes) {
    for (const char* edition : {"98", "XP"}) {
        SCOPED_TRACE(edition);
        Machine m(MachineOptions{.edition = edition});
        const std::string before = m.Snapshot();
        Put(m, "C:\\HELD.DLL", "held");
        PutOffDeletes(m, edition, {"C:\\HELD.DLL"});
        EXPECT_TRUE(std::filesystem::exists(m.HostPath("C:\\HELD.DLL")));
        m.Reboot();
        EXPECT_TRUE(m.Running());
        EXPECT_FALSE(std::filesystem::exists(m.HostPath("C:\\HELD.DLL")));
        EXPECT_FALSE(Has(winsim::testing::SnapshotDiff(before, m.Snapshot()), "HELD.DLL"));
    }
}

// Two programs that both put off the delete of one file: the first delete at the restart
// removes it and the second finds nothing left to do, which is no failure of the restart.
TEST(Snapshot, ASecondPutOffDeleteOfTheSameFileIsNoFailure) {
    for (const char* edition : {"98", "XP"}) {
        SCOPED_TRACE(edition);
        Machine m(MachineOptions{.edition = edition});
        Put(m, "C:\\HELD.DLL", "held");
        PutOffDeletes(m, edition, {"C:\\HELD.DLL", "C:\\HELD.DLL", "C:\\GONE.DLL"});
        EXPECT_NO_THROW(m.Reboot());
        EXPECT_FALSE(std::filesystem::exists(m.HostPath("C:\\HELD.DLL")));
    }
}

}  // namespace
