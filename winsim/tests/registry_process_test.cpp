// The registry across processes: writes from several processes at once with one of them
// killed, a process's cache seeing what another process wrote, and processes opening a new
// machine's registry together.
#include <windows.h>

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "winsim/common/machine_config.h"
#include "winsim/internal/machine.h"
#include "winsim/internal/registry.h"
#include "scratch_machine.h"

namespace {

using winsim::testing::MachineOf;
using winsim::testing::ScratchMachine;

// Forks real processes against one machine's registry store and checks what they leave behind and
// what they see of each other. In the first test Writer children acknowledge stored values over
// pipes while the parent collects the acknowledgements, kills one child and then looks the values
// up through its own MachineRegistry. The second test alternates writes by children with reads
// through a handle the parent keeps open, and the last has six children open a new store together.
// Children leave through _exit, so the parent's ScratchMachine destructor does not run in them and
// the folder stays.
std::string WriterKey(int writer) { return std::string("SOFTWARE\\Durable\\Writer").append(std::to_string(writer)); }
std::string ValueName(int i) { return std::string("v").append(std::to_string(i)); }

// A child writes `count` DWORD values and reports each one on `ack` after RegSetValueExA
// returned. It starts when `go` closes.
[[noreturn]] void Writer(int writer, int count, int go, int ack) {
    char byte;
    // No byte is sent on this pipe, so read blocks until the last write end is closed and then
    // returns 0. One copy left open in any process would hold the writers here.
    while (read(go, &byte, 1) > 0) {
    }
    HKEY h = nullptr;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, WriterKey(writer).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h,
                        nullptr) != ERROR_SUCCESS)
        _exit(2);
    for (int i = 0; i < count; ++i) {
        // The value carries its writer and index: writer 2 stores 200007 as v7. Data that ended up
        // under another key or name would fail the final comparison.
        DWORD value = static_cast<DWORD>(writer * 100000 + i);
        std::string name = ValueName(i);
        if (RegSetValueExA(h, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), 4) != ERROR_SUCCESS)
            _exit(3);
        // Reported after the set has returned. A kill between the two steps can leave a stored
        // value without its report, but not a report without its value.
        int32_t done = i;
        if (write(ack, &done, sizeof done) != sizeof done) _exit(4);
    }
    _exit(0);
}

TEST(RegistryProcesses, AcknowledgedWritesSurviveAKilledWriter) {
    // Made current before the forks, so the children inherit this folder as their machine.
    ScratchMachine machine(MachineOf("DURABLE", winsim::Edition::XP));
    constexpr int kWriters = 4, kEach = 250, kKillAfter = 60;
    int go[2];
    ASSERT_EQ(pipe(go), 0);
    std::vector<pid_t> pids;
    std::vector<int> acks;
    for (int w = 0; w < kWriters; ++w) {
        int ack[2];
        ASSERT_EQ(pipe(ack), 0);
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // The child's inherited copy of the write end has to go, or its own read in Writer
            // would wait for itself.
            close(go[1]);
            close(ack[0]);
            Writer(w, kEach, go[0], ack[1]);
        }
        // With this end still open in the parent, a finished writer's pipe would not reach end of
        // file and the loop below would run into its deadline. Closing it before the next fork
        // also keeps it out of the later children.
        close(ack[1]);
        pids.push_back(pid);
        acks.push_back(ack[0]);
    }
    close(go[0]);
    close(go[1]);  // all writers start together

    std::vector<std::set<int>> acknowledged(kWriters);
    std::vector<bool> open(kWriters, true);
    bool killed = false;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (std::count(open.begin(), open.end(), true) > 0) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "writers did not finish";
        // The list is rebuilt on each pass from the pipes still open, so a position in it is not a
        // writer number; the descriptor is looked up in acks to get that back.
        std::vector<pollfd> fds;
        for (int w = 0; w < kWriters; ++w)
            if (open[w]) fds.push_back({acks[w], POLLIN, 0});
        // Wakes after a second even when nothing arrives, so that the deadline is checked while
        // the writers are stuck.
        ASSERT_GE(poll(fds.data(), fds.size(), 1000), 0);
        for (const auto& p : fds) {
            if (!(p.revents & (POLLIN | POLLHUP))) continue;
            int w = static_cast<int>(std::find(acks.begin(), acks.end(), p.fd) - acks.begin());
            int32_t done;
            ssize_t n = read(p.fd, &done, sizeof done);
            // A report is four bytes, which a pipe writes in one piece, so anything other than a
            // full read means the writer has gone.
            if (n == sizeof done) {
                acknowledged[w].insert(done);
                // Writer 0 dies in the middle of its run, very likely inside a write.
                if (w == 0 && !killed && static_cast<int>(acknowledged[0].size()) >= kKillAfter) {
                    // Reports already waiting in the pipe are still read after the kill, so the
                    // set for writer 0 can grow beyond 60.
                    kill(pids[0], SIGKILL);
                    killed = true;
                }
            } else {
                open[w] = false;
                close(p.fd);
            }
        }
    }
    for (int w = 0; w < kWriters; ++w) {
        int status = 0;
        ASSERT_EQ(waitpid(pids[w], &status, 0), pids[w]);
        if (w == 0) {
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
            // Fewer than 250 reports show that the kill came before the end of the run; a writer
            // that had finished would prove nothing about a crash.
            EXPECT_LT(acknowledged[0].size(), static_cast<std::size_t>(kEach));
        } else {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "writer " << w << " status " << status;
            EXPECT_EQ(acknowledged[w].size(), static_cast<std::size_t>(kEach));
        }
    }

    std::string error;
    auto reg = winsim::registry::MachineRegistry::Open(machine.dir(), &error);
    ASSERT_TRUE(reg) << error;
    std::string detail;
    EXPECT_TRUE(reg->CheckIntegrity(&detail)) << detail;
    for (int w = 0; w < kWriters; ++w) {
        // Goes through the acknowledged values alone. The write under way at the kill may or may
        // not have been stored, and either is accepted.
        for (int i : acknowledged[w]) {
            winsim::registry::Value v;
            ASSERT_EQ(reg->GetValue("HKLM\\" + WriterKey(w), ValueName(i), &v), ERROR_SUCCESS)
                << "writer " << w << " value " << i;
            DWORD expected = static_cast<DWORD>(w * 100000 + i);
            ASSERT_EQ(v.data.size(), 4u);
            EXPECT_EQ(std::memcmp(v.data.data(), &expected, 4), 0);
        }
    }
    // The store takes new writes after the crash.
    EXPECT_EQ(reg->SetDword("HKLM\\" + WriterKey(0), "after", 1), ERROR_SUCCESS);
}

// A failed query is recorded without ending the test, so the caller's own comparison still runs.
DWORD ReadDword(HKEY h, const char* name) {
    DWORD value = 0, size = sizeof value;
    EXPECT_EQ(RegQueryValueExA(h, name, nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size), ERROR_SUCCESS);
    return value;
}

TEST(RegistryProcesses, ACachedValueSeesWritesOfOtherProcesses) {
    ScratchMachine machine(MachineOf("DURABLE", winsim::Edition::XP));
    HKEY h = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Cache", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h, nullptr),
              ERROR_SUCCESS);
    DWORD one = 1;
    ASSERT_EQ(RegSetValueExA(h, "n", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), 4), ERROR_SUCCESS);
    EXPECT_EQ(ReadDword(h, "n"), 1u);
    EXPECT_EQ(ReadDword(h, "n"), 1u);  // now from the cache

    struct Change {
        const char* what;
        DWORD value;  // what the child writes (0: it deletes the key's tree and writes 7 again)
    } changes[] = {{"another process sets the value", 2}, {"another process recreates the key", 0}};
    for (const auto& c : changes) {
        SCOPED_TRACE(c.what);
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            HKEY k = nullptr;
            if (c.value == 0 && SHDeleteKeyA(HKEY_CURRENT_USER, "Software\\Cache") != ERROR_SUCCESS) _exit(2);
            if (RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Cache", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k,
                                nullptr) != ERROR_SUCCESS)
                _exit(3);
            // The 7 differs from the 1 and 2 written before, so an old value left in the cache
            // cannot pass for it.
            DWORD v = c.value ? c.value : 7;
            _exit(RegSetValueExA(k, "n", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), 4) == ERROR_SUCCESS ? 0 : 4);
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        if (c.value) {
            EXPECT_EQ(ReadDword(h, "n"), c.value);
        } else {
            DWORD size = 4;
            // The old handle belongs to the deleted key and not to the new one at the same path,
            // so it reports the deletion although Software\Cache exists again. The new value takes
            // a new handle.
            EXPECT_EQ(RegQueryValueExA(h, "n", nullptr, nullptr, nullptr, &size), ERROR_KEY_DELETED);
            HKEY again = nullptr;
            ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Cache", 0, KEY_READ, &again), ERROR_SUCCESS);
            EXPECT_EQ(ReadDword(again, "n"), 7u);
            RegCloseKey(again);
        }
    }
    RegCloseKey(h);

    // The helper's own connection in this process is another writer as far as the cache goes.
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Cache", 0, KEY_READ, &h), ERROR_SUCCESS);
    // Reads 7 through this handle first, so that the 8 read below has to come from the helper's
    // write.
    EXPECT_EQ(ReadDword(h, "n"), 7u);
    std::string error;
    auto reg = winsim::registry::MachineRegistry::Open(machine.dir(), &error);
    ASSERT_TRUE(reg) << error;
    ASSERT_EQ(reg->SetDword("HKCU\\Software\\Cache", "n", 8), ERROR_SUCCESS);
    EXPECT_EQ(ReadDword(h, "n"), 8u);
    RegCloseKey(h);
}

}  // namespace

namespace {

// Processes that open a new machine's registry at the same moment each find the keys the new
// machine starts with (its Program Files folder, its shell folders), whichever made the store.
TEST(RegistryProcesses, EveryFirstOpenerFindsTheNewMachinesKeys) {
    // Each round has a fresh folder and so a new chance for the openers to collide.
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        ScratchMachine machine(MachineOf("FRESH", winsim::Edition::XP));
        int go[2];
        ASSERT_EQ(pipe(go), 0);
        std::vector<pid_t> pids;
        for (int i = 0; i < 6; ++i) {
            pid_t pid = fork();
            ASSERT_GE(pid, 0);
            if (pid == 0) {
                close(go[1]);
                char byte;
                while (read(go[0], &byte, 1) > 0) {
                }
                HKEY h = nullptr;
                if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders",
                                  0, KEY_READ, &h) != ERROR_SUCCESS)
                    _exit(2);
                char path[MAX_PATH] = {};
                DWORD size = sizeof path;
                LONG read = RegQueryValueExA(h, "Common Programs", nullptr, nullptr, reinterpret_cast<BYTE*>(path), &size);
                RegCloseKey(h);
                // Exit code 2 means that the key was missing and 3 that its value was missing or
                // empty, so an opener that sees a half-filled store fails too.
                _exit(read == ERROR_SUCCESS && path[0] ? 0 : 3);
            }
            pids.push_back(pid);
        }
        close(go[0]);
        close(go[1]);  // all open together
        for (pid_t pid : pids) {
            int status = 0;
            ASSERT_EQ(waitpid(pid, &status, 0), pid);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "exit " << WEXITSTATUS(status);
        }
    }
}

}  // namespace
