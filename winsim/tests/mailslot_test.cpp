// Mailslots on one machine and between the machines of a network: whole messages with
// their boundaries, time-outs, one reader per name, a local open without a reader, writes
// by computer name, by address and to the whole workgroup.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "winsim/internal/mailslot.h"
#include "winsim/testlib.h"

namespace {

using namespace std::chrono_literals;
using winsim::testing::Machine;
using winsim::testing::MachineOptions;
using winsim::testing::Network;
using winsim::testing::WaitFor;

// Byte i is i % 251, so the pattern does not repeat every 256 bytes: byte 256 is 5, not 0. A
// message cut short, or shifted by a power of two, therefore compares unequal.
std::string Pattern(std::size_t size) {
    std::string s(size, '\0');
    for (std::size_t i = 0; i < size; ++i) s[i] = static_cast<char>(i % 251);
    return s;
}

// Opens the writing end only. On failure it returns INVALID_HANDLE_VALUE and leaves the last error
// for the test to check; on success the caller closes the handle.
HANDLE Open(const std::string& path) {
    return CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Sends one message on a handle of its own, so the path is looked up again at each call. True
// means that the open worked and the whole length was taken, not that anyone read it.
bool Write(const std::string& path, const std::string& message) {
    HANDLE h = Open(path);
    if (h == INVALID_HANDLE_VALUE) return false;
    DWORD n = 0;
    BOOL ok = WriteFile(h, message.data(), static_cast<DWORD>(message.size()), &n, nullptr);
    CloseHandle(h);
    return ok && n == message.size();
}

// Takes one message of at most `size` bytes. A failed read gives nullopt, which stays distinct
// from an empty message, and the string is built from n rather than up to a NUL, because Pattern
// starts with a zero byte.
std::optional<std::string> Read(HANDLE slot, DWORD size = 1024) {
    std::vector<char> buffer(size);
    DWORD n = 0;
    if (!ReadFile(slot, buffer.data(), size, &n, nullptr)) return std::nullopt;
    return std::string(buffer.data(), n);
}

class Mailslots : public ::testing::Test {
  protected:
    void SetUp() override { machine_.Attach(); }
    // The first test also writes to this name as "alone", so the computer's name has to match in
    // any case.
    Machine machine_{MachineOptions{.name = "ALONE", .edition = "98"}};
};

TEST_F(Mailslots, MessagesKeepTheirBoundariesAndAReadTakesOneWholeMessage) {
    // A maximum of 0 sets no limit on the message size, and a time-out of 0 makes a read of an
    // empty slot fail at once. The writes below spell the name in capitals and must still find
    // this slot.
    HANDLE slot = CreateMailslotA("\\\\.\\mailslot\\test\\x", 0, 0, nullptr);
    ASSERT_NE(slot, INVALID_HANDLE_VALUE);
    const std::size_t sizes[] = {1, 8, 352, 424};
    for (std::size_t s : sizes) ASSERT_TRUE(Write("\\\\.\\mailslot\\TEST\\X", Pattern(s))) << s;
    // Each variable starts with a value other than the expected one, so an output that is never
    // filled in fails its check.
    DWORD max = 1, next = 0, count = 0, timeout = 5;
    ASSERT_TRUE(GetMailslotInfo(slot, &max, &next, &count, &timeout));
    EXPECT_EQ(max, 0u);
    // The next size is that of the oldest message alone, not the 785 bytes waiting in all.
    EXPECT_EQ(next, 1u);
    EXPECT_EQ(count, 4u);
    EXPECT_EQ(timeout, 0u);
    for (std::size_t s : sizes) {
        // Size 1 is left out because one byte less would be an empty buffer.
        if (s > 1) {
            SetLastError(0);
            EXPECT_FALSE(Read(slot, static_cast<DWORD>(s - 1)).has_value())
                << "a message that does not fit stays";
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
        }
        // Getting the full pattern here also shows that the short read before it consumed nothing.
        EXPECT_EQ(Read(slot), Pattern(s));
    }
    ASSERT_TRUE(GetMailslotInfo(slot, nullptr, &next, &count, nullptr));
    EXPECT_EQ(next, MAILSLOT_NO_MESSAGE);
    EXPECT_EQ(count, 0u);
    SetLastError(0);
    EXPECT_FALSE(Read(slot).has_value());
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SEM_TIMEOUT));
    // A write by this computer's name is local too.
    EXPECT_TRUE(Write("\\\\alone\\mailslot\\test\\x", "by name"));
    EXPECT_EQ(Read(slot), "by name");
    CloseHandle(slot);
}

TEST_F(Mailslots, AReadWaitsForItsTimeOutOnTheMachineClock) {
    HANDLE slot = CreateMailslotA("\\\\.\\mailslot\\wait", 0, 200, nullptr);
    ASSERT_NE(slot, INVALID_HANDLE_VALUE);
    SetLastError(0);
    EXPECT_FALSE(Read(slot).has_value());
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SEM_TIMEOUT));
    // With no limit on the wait, the second read cannot time out before the writer thread gets to
    // run.
    ASSERT_TRUE(SetMailslotInfo(slot, MAILSLOT_WAIT_FOREVER));
    std::thread writer([] {
        // Another thread of this process writes while the reader waits.
        Write("\\\\.\\mailslot\\wait", "late");
    });
    // If the writer is quicker than this read, the message is already queued and the result is the
    // same.
    EXPECT_EQ(Read(slot), "late");
    writer.join();
    CloseHandle(slot);
}

// Local writes go to the reader without the host until its channel is full; what comes
// after (and a message too big for the channel) goes through the host and is read after
// them, so one writer's messages keep their order and none is lost.
TEST_F(Mailslots, AWriterThatOutrunsItsReaderLosesNothingAndKeepsItsOrder) {
    HANDLE slot = CreateMailslotA("\\\\.\\mailslot\\flood", 0, 0, nullptr);
    ASSERT_NE(slot, INVALID_HANDLE_VALUE);
    // One handle serves the whole flood, since the order under test is that of a single writer.
    HANDLE writer = Open("\\\\.\\mailslot\\flood");
    ASSERT_NE(writer, INVALID_HANDLE_VALUE);
    // 12000 messages of 1000 bytes are 12 MB, all written before the first read. Writer and reader
    // are the same thread, so a write that waited for room would hang the test.
    constexpr DWORD kCount = 12000;
    std::string message(1000, '\0');
    for (DWORD i = 0; i < kCount; ++i) {
        // The first four bytes carry the message's index, which the reading loop compares to
        // detect a lost, doubled or swapped message.
        std::memcpy(message.data(), &i, sizeof i);
        DWORD n = 0;
        ASSERT_TRUE(WriteFile(writer, message.data(), static_cast<DWORD>(message.size()), &n, nullptr)) << i;
    }
    const std::string big = Pattern(100000);
    DWORD n = 0;
    ASSERT_TRUE(WriteFile(writer, big.data(), static_cast<DWORD>(big.size()), &n, nullptr));
    DWORD next = 0, count = 0;
    // The count has to cover the messages in the channel and those held by the host together:
    // 12000 small ones and the big one.
    ASSERT_TRUE(GetMailslotInfo(slot, nullptr, &next, &count, nullptr));
    EXPECT_EQ(count, kCount + 1);
    EXPECT_EQ(next, 1000u);
    for (DWORD i = 0; i < kCount; ++i) {
        // A buffer of exactly the message's size is enough.
        auto got = Read(slot, 1000);
        ASSERT_TRUE(got.has_value()) << i;
        ASSERT_EQ(got->size(), 1000u);
        DWORD index = 0;
        std::memcpy(&index, got->data(), sizeof index);
        ASSERT_EQ(index, i);
    }
    // The default buffer of 1024 bytes would refuse this message of 100000.
    EXPECT_EQ(Read(slot, 200000), big);
    CloseHandle(writer);
    CloseHandle(slot);
}

TEST_F(Mailslots, OneReaderPerNameAndALocalOpenWithoutAReaderFails) {
    SetLastError(0);
    EXPECT_EQ(Open("\\\\.\\mailslot\\nobody"), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    HANDLE slot = CreateMailslotA("\\\\.\\mailslot\\only", 0, 0, nullptr);
    ASSERT_NE(slot, INVALID_HANDLE_VALUE);
    SetLastError(0);
    // The same name in capitals is still taken, for names ignore case.
    EXPECT_EQ(CreateMailslotA("\\\\.\\MAILSLOT\\ONLY", 0, 0, nullptr), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    HANDLE writer = Open("\\\\.\\mailslot\\only");
    ASSERT_NE(writer, INVALID_HANDLE_VALUE);
    DWORD n = 0;
    char byte = 0;
    EXPECT_FALSE(ReadFile(writer, &byte, 1, &n, nullptr)) << "the writer's end is not read";
    EXPECT_FALSE(WriteFile(slot, "x", 1, &n, nullptr)) << "the reader's end is not written";
    CloseHandle(writer);
    CloseHandle(slot);
    EXPECT_EQ(Open("\\\\.\\mailslot\\only"), INVALID_HANDLE_VALUE)
        << "the name goes with its reader";
    // Remote and workgroup writes succeed like datagrams, whoever reads.
    EXPECT_TRUE(Write("\\\\*\\mailslot\\nobody", "lost"));
    EXPECT_TRUE(Write("\\\\FARAWAY\\mailslot\\nobody", "lost"));
    // In order: a pipe instead of a mailslot, an empty mailslot name, no leading backslashes, and
    // an empty computer name.
    const char* bad[] = {"\\\\.\\pipe\\x", "\\\\.\\mailslot\\", "mailslot\\x", "\\\\\\mailslot\\x"};
    for (const char* b : bad) EXPECT_FALSE(winsim::mailslot::ParsePath(b).has_value()) << b;
}

TEST(MailslotNetwork, WorkgroupNameAndAddressWritesReachTheRightMachines) {
    Network net;
    Machine& a = net.Add(MachineOptions{.name = "A"});
    Machine& b = net.Add(MachineOptions{.name = "B"});
    Machine& c = net.Add(MachineOptions{.name = "C"});
    std::vector<uint32_t> pids;
    // Each machine runs a counter on the same mailslot name, and pids keeps the order A, B, C for
    // the exit checks at the end.
    for (Machine* m : {&a, &b, &c}) {
        m->InstallProgram("WINPROBE.EXE");
        pids.push_back(m->Run("WINPROBE.EXE mailslot-count x"));
    }
    uint32_t sizes = b.Run("WINPROBE.EXE mailslot-sizes sizes");
    // Every reader must be ready before the first write: a remote or workgroup write succeeds even
    // without a reader, so an early one would be lost without an error.
    for (Machine* m : {&a, &b, &c}) {
        m->Attach();
        for (const char* name : {"ms-ready-x", "ms-ready-sizes"}) {
            // Only B runs the sizes reader; waiting for its event on A or C would use up the 20
            // seconds and fail.
            if (m != &b && std::string(name) == "ms-ready-sizes") continue;
            HANDLE ready = nullptr;
            // The event does not exist until the probe has created it, so the open is retried.
            // Failed tries return null, which leaves just one handle to close.
            ASSERT_TRUE(WaitFor(
                [&] { return (ready = OpenEventA(SYNCHRONIZE, FALSE, name)) != nullptr; }, 20s));
            ASSERT_EQ(WaitForSingleObject(ready, 20000), WAIT_OBJECT_0);
            CloseHandle(ready);
        }
    }
    // The loop ends attached to C; the writes below have to come from A.
    a.Attach();
    ASSERT_FALSE(b.Config().addresses.empty());
    // The workgroup includes the sender's own machine, so A's counter gets this message too.
    EXPECT_TRUE(Write("\\\\*\\mailslot\\x", "everyone"));
    EXPECT_TRUE(Write("\\\\B\\mailslot\\x", "by name"));
    EXPECT_TRUE(Write("\\\\" + b.Config().addresses[0] + "\\mailslot\\x", "by address"));
    for (std::size_t s : {1, 8, 352, 424}) EXPECT_TRUE(Write("\\\\b\\mailslot\\sizes", Pattern(s)));
    EXPECT_TRUE(Write("\\\\B\\mailslot\\sizes", "end"));
    // A single workgroup write ends all three counters. The expected exit codes 1, 3 and 1 do not
    // count it.
    EXPECT_TRUE(Write("\\\\*\\mailslot\\x", "end"));
    EXPECT_EQ(a.WaitExit(pids[0]), 1u) << "A: the workgroup write only";
    EXPECT_EQ(b.WaitExit(pids[1]), 3u) << "B: the workgroup write, by name and by address";
    EXPECT_EQ(c.WaitExit(pids[2]), 1u) << "C: the workgroup write only";
    EXPECT_EQ(b.WaitExit(sizes), 0u) << "boundaries between machines";
    // From A, B's mailslots open whoever reads; attached to B, they are this machine's again
    // and need their reader, whatever A's opens found before.
    EXPECT_TRUE(Write("\\\\B\\mailslot\\nobody", "lost"));
    // The same path now names the local machine, so the open needs a reader and fails, although
    // the write from A just succeeded.
    b.Attach();
    SetLastError(0);
    EXPECT_EQ(Open("\\\\b\\mailslot\\nobody"), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    a.Attach();
    EXPECT_TRUE(Write("\\\\b\\mailslot\\nobody", "lost"));
    a.Detach();
}

}  // namespace
