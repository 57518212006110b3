// Kernel objects of a machine, between real processes: events, mutexes, semaphores, waits,
// sections of the paging file, names. The test process attaches itself to the machine and
// calls the Windows interface directly; KPROBE.EXE plays the other processes.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>

#include "winsim/testlib.h"

namespace {

using namespace std::chrono_literals;
using winsim::testing::Machine;
using winsim::testing::MachineOptions;
using winsim::testing::WaitFor;

// The test process is one party and the probe programs it starts are the others, so objects are
// exercised across real process boundaries. The fixture installs the probe and attaches before
// each test body, since the Windows calls need a machine behind them. Where a probe must first
// reach some state, the test creates a named event, passes its name on the command line and waits
// for it before checking. A timeout of 0 asks for an object's state without blocking; the long
// ones only bound a hang. Tests that need other editions or two machines in turn create their own.
class Kernel : public ::testing::Test {
protected:
    void SetUp() override {
        machine_.InstallProgram("KPROBE.EXE");
        machine_.Attach();
    }
    Machine machine_{MachineOptions{.edition = "XP"}};
};

TEST_F(Kernel, AnAutoResetEventSetByOneProcessWakesExactlyOneWaiterOfAnother) {
    // The ready events exist before the probes start. Being auto-reset they keep an early set
    // until the wait below takes it, so no signal is lost.
    HANDLE ready1 = CreateEventA(nullptr, FALSE, FALSE, "ready1");
    HANDLE ready2 = CreateEventA(nullptr, FALSE, FALSE, "ready2");
    HANDLE go = CreateEventA(nullptr, FALSE, FALSE, "go");
    uint32_t a = machine_.Run("KPROBE.EXE take-event go ready1 20000");
    uint32_t b = machine_.Run("KPROBE.EXE take-event go ready2 20000");
    HANDLE both[] = {ready1, ready2};
    ASSERT_EQ(WaitForMultipleObjects(2, both, TRUE, 20000), WAIT_OBJECT_0);
    // Both wait in the host by now or soon; a set wakes one of them, the other stays.
    ASSERT_TRUE(SetEvent(go));
    // Either probe may win the set, so the test waits for whichever ends and gives them their
    // roles afterwards.
    bool one_ended = WaitFor([&] { return !machine_.IsRunning(a) || !machine_.IsRunning(b); }, 20s);
    ASSERT_TRUE(one_ended);
    uint32_t first = machine_.IsRunning(a) ? b : a;
    uint32_t second = first == a ? b : a;
    EXPECT_EQ(machine_.WaitExit(first), WAIT_OBJECT_0);
    // An empty result means the probe is still running after 200 ms, so it did not share the first
    // set.
    EXPECT_FALSE(machine_.WaitExit(second, 200ms).has_value()) << "one set woke two waiters";
    // The second set must release the one left over, which shows that it was still waiting and not
    // merely stuck.
    ASSERT_TRUE(SetEvent(go));
    EXPECT_EQ(machine_.WaitExit(second), WAIT_OBJECT_0);
}

TEST_F(Kernel, ASetWithoutWaitersStaysUntilOneWaitTakesIt) {
    // Auto-reset and created set: the first wait takes the signal and the second times out. The
    // manual-reset event below satisfies both waits and stays set until ResetEvent.
    HANDLE e = CreateEventA(nullptr, FALSE, TRUE, nullptr);
    EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(e, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    HANDLE m = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    EXPECT_TRUE(SetEvent(m));
    EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0);
    EXPECT_TRUE(ResetEvent(m));
    EXPECT_EQ(WaitForSingleObject(m, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    EXPECT_TRUE(PulseEvent(m));  // no waiter: nothing stays set
    EXPECT_EQ(WaitForSingleObject(m, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    CloseHandle(e);
    CloseHandle(m);
}

TEST_F(Kernel, AMutexHeldByAKilledProcessIsAbandonedAndItsNameGoesWithTheLastHandle) {
    HANDLE ready = CreateEventA(nullptr, FALSE, FALSE, "held");
    uint32_t holder = machine_.Run("KPROBE.EXE hold-mutex TheMutex held");
    ASSERT_EQ(WaitForSingleObject(ready, 20000), WAIT_OBJECT_0);
    // This handle is opened while the holder lives. It keeps the mutex in being after the kill, so
    // that the abandoned state can be seen at all.
    HANDLE m = OpenMutexA(SYNCHRONIZE, FALSE, "TheMutex");
    ASSERT_NE(m, nullptr);
    // The timeout proves that the other process owns the mutex; without it the abandoned result
    // below would mean little.
    EXPECT_EQ(WaitForSingleObject(m, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    machine_.Kill(holder);
    EXPECT_EQ(WaitForSingleObject(m, 20000), static_cast<DWORD>(WAIT_ABANDONED));
    // The mutex is abandoned as the holder's thread goes; its handles close when the host
    // has seen the whole process end.
    ASSERT_TRUE(machine_.WaitExit(holder).has_value());
    // Now ours, and re-entrant.
    EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0);
    // Two waits were granted, the abandoned one and the one after it, since WAIT_ABANDONED also
    // gives ownership. Two releases balance them and the third fails.
    EXPECT_TRUE(ReleaseMutex(m));
    EXPECT_TRUE(ReleaseMutex(m));
    SetLastError(0);
    EXPECT_FALSE(ReleaseMutex(m));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_OWNER));
    // The holder's handles went with its process, so this closes the last one and the name can no
    // longer be opened.
    CloseHandle(m);
    SetLastError(0);
    EXPECT_EQ(OpenMutexA(SYNCHRONIZE, FALSE, "TheMutex"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST_F(Kernel, AMutexOfAnEndedThreadIsAbandonedForTheNextWaiterInAnotherProcess) {
    HANDLE m = CreateMutexA(nullptr, FALSE, "ThreadMutex");
    // The thread ends while it owns the mutex, without a release. The join puts that end before
    // the probe's wait, and m stays open so that the probe finds the same mutex by name.
    std::thread t([&] { EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0); });
    t.join();
    EXPECT_EQ(machine_.RunAndWait("KPROBE.EXE take-mutex ThreadMutex 20000"), static_cast<uint32_t>(WAIT_ABANDONED));
    CloseHandle(m);
}

TEST_F(Kernel, NamesAreSharedBetweenTypesAndExistingNamesAreReported) {
    HANDLE m = CreateMutexA(nullptr, FALSE, "Shared\\Name");
    ASSERT_NE(m, nullptr);
    // Creating a new named object sets the last error to 0, which is how a caller tells it from an
    // existing one.
    EXPECT_EQ(GetLastError(), 0u);
    HANDLE again = CreateMutexA(nullptr, TRUE, "Shared\\Name");
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    // CreateMutex of an existing mutex does not take ownership: another thread can have it.
    std::thread([&] { EXPECT_EQ(WaitForSingleObject(again, 0), WAIT_OBJECT_0); }).join();
    SetLastError(0);
    // Events and mutexes share one set of names, so a name held by a mutex can neither be created
    // nor opened as an event. The error is ERROR_INVALID_HANDLE, not the one for a missing name.
    EXPECT_EQ(CreateEventA(nullptr, FALSE, FALSE, "Shared\\Name"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_EQ(OpenEventA(EVENT_ALL_ACCESS, FALSE, "Shared\\Name"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    CloseHandle(m);
    CloseHandle(again);
}

TEST_F(Kernel, NamesKeepTheirBytes) {
    // Shift-JIS: "\x95\x5c" has a trail byte that is a backslash.
    const char* names[] = {"\x95\x5c\x8e\xa6", "a\\b\\c", "with blank", "UPPER", "upper"};
    // The handles stay open until the end, so a name confused with an earlier one, such as "upper"
    // with "UPPER", would come back as ERROR_ALREADY_EXISTS.
    std::vector<HANDLE> handles;
    for (const char* n : names) {
        HANDLE h = CreateEventA(nullptr, TRUE, FALSE, n);
        ASSERT_NE(h, nullptr) << n;
        EXPECT_EQ(GetLastError(), 0u) << n << ": names are distinct and case-sensitive";
        handles.push_back(h);
    }
    for (const char* n : names) {
        HANDLE h = OpenEventA(EVENT_ALL_ACCESS, FALSE, n);
        EXPECT_NE(h, nullptr) << n;
        CloseHandle(h);
    }
    for (HANDLE h : handles) CloseHandle(h);
}

TEST(KernelNames, GlobalAndLocalPrefixesAsTheEditionHasThem) {
    struct Case {
        const char* edition;
        bool one_namespace;  // "Global\X", "Local\X" and "X" are one object
    };
    for (Case c : {Case{"XP", true}, Case{"2000", true}, Case{"98", false}, Case{"NT4", false}}) {
        Machine m({.edition = c.edition});
        m.Attach();
        // The plain event stays open through the whole round, because a name lasts only as long as
        // its object. On XP both prefixed names then report an existing object; on 98 all three
        // are separate.
        HANDLE plain = CreateEventA(nullptr, TRUE, FALSE, "Prefixed");
        HANDLE global = CreateEventA(nullptr, TRUE, FALSE, "Global\\Prefixed");
        EXPECT_EQ(GetLastError() == ERROR_ALREADY_EXISTS, c.one_namespace) << c.edition;
        HANDLE local = CreateEventA(nullptr, TRUE, FALSE, "Local\\Prefixed");
        EXPECT_EQ(GetLastError() == ERROR_ALREADY_EXISTS, c.one_namespace) << c.edition;
        CloseHandle(plain);
        CloseHandle(global);
        CloseHandle(local);
    }
}

TEST_F(Kernel, WaitForMultipleObjectsTakesTheLowestSignalledIndexOnly) {
    HANDLE e[3];
    // All three are auto-reset, so a successful wait uses up what it took and the next wait shows
    // what was left.
    for (auto& h : e) h = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    SetEvent(e[1]);
    SetEvent(e[2]);
    EXPECT_EQ(WaitForMultipleObjects(3, e, FALSE, 0), WAIT_OBJECT_0 + 1);
    EXPECT_EQ(WaitForMultipleObjects(3, e, FALSE, 0), WAIT_OBJECT_0 + 2);  // e[2] was left set
    EXPECT_EQ(WaitForMultipleObjects(3, e, FALSE, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    // Wait-all takes nothing unless it can take everything.
    SetEvent(e[0]);
    SetEvent(e[1]);
    // e[2] is not set, so this times out and must leave e[0] and e[1] as they are. Had it taken
    // them, the wait-all after the next set would time out too.
    EXPECT_EQ(WaitForMultipleObjects(3, e, TRUE, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    SetEvent(e[2]);
    EXPECT_EQ(WaitForMultipleObjects(3, e, TRUE, 0), WAIT_OBJECT_0);
    // The timeout shows that the wait-all reset all three events and not just the first.
    EXPECT_EQ(WaitForMultipleObjects(3, e, FALSE, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    // A wait-all completes when the last object comes.
    SetEvent(e[0]);
    SetEvent(e[2]);
    // The set may come before or after the main thread starts to wait; the wait has to complete in
    // either order.
    std::thread later([&] { SetEvent(e[1]); });
    EXPECT_EQ(WaitForMultipleObjects(3, e, TRUE, 20000), WAIT_OBJECT_0);
    later.join();
    for (auto h : e) CloseHandle(h);
}

TEST_F(Kernel, BadHandlesFailTheWait) {
    HANDLE e = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    HANDLE bogus = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(0x12345678));
    SetLastError(0);
    EXPECT_EQ(WaitForSingleObject(bogus, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    HANDLE pair[] = {e, bogus};
    // One bad handle fails the whole call, even when any one object would do and a valid handle
    // stands first.
    EXPECT_EQ(WaitForMultipleObjects(2, pair, FALSE, 0), WAIT_FAILED);
    CloseHandle(e);
    EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_FAILED);
}

TEST_F(Kernel, SemaphoresCountAndRefuseTooManyPosts) {
    // The count starts at 1 with a maximum of 2, so one wait succeeds and the next times out.
    HANDLE s = CreateSemaphoreA(nullptr, 1, 2, "Sem");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(WaitForSingleObject(s, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(s, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    LONG previous = -1;
    // Two posts bring the count from 0 to its maximum of 2; previous receives the count before
    // them.
    EXPECT_TRUE(ReleaseSemaphore(s, 2, &previous));
    EXPECT_EQ(previous, 0);
    // A third post would pass the maximum and is refused whole: the count stays 2, as the two
    // successful waits and the timeout below show.
    EXPECT_FALSE(ReleaseSemaphore(s, 1, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TOO_MANY_POSTS));
    // Both handles draw on one count, so a wait through each of them uses it up.
    HANDLE opened = OpenSemaphoreA(SEMAPHORE_ALL_ACCESS, FALSE, "Sem");
    EXPECT_EQ(WaitForSingleObject(opened, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(s, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(s, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    // A starting count of 3 above the maximum of 2 is refused at creation.
    EXPECT_EQ(CreateSemaphoreA(nullptr, 3, 2, nullptr), nullptr);
    CloseHandle(s);
    CloseHandle(opened);
}

TEST_F(Kernel, DuplicatedHandlesNameTheSameObject) {
    // Manual-reset, so the set made through one handle can still be seen through a later one.
    HANDLE e = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE copy = nullptr;
    ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), e, GetCurrentProcess(), &copy, 0, FALSE, DUPLICATE_SAME_ACCESS));
    ASSERT_NE(copy, e);
    CloseHandle(e);
    // The original handle is closed, but the event lives on through the copy.
    EXPECT_TRUE(SetEvent(copy));
    EXPECT_EQ(WaitForSingleObject(copy, 0), WAIT_OBJECT_0);
    HANDLE moved = nullptr;
    // This flag closes the source handle as part of the call, so copy fails from here on while
    // moved still sees the event set.
    ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), copy, GetCurrentProcess(), &moved, 0, FALSE, DUPLICATE_CLOSE_SOURCE));
    EXPECT_EQ(WaitForSingleObject(copy, 0), WAIT_FAILED);
    EXPECT_EQ(WaitForSingleObject(moved, 0), WAIT_OBJECT_0);
    CloseHandle(moved);
    // Real handles of oneself.
    HANDLE self_thread = nullptr, self_process = nullptr;
    // GetCurrentThread and GetCurrentProcess return pseudo handles that mean whoever uses them.
    // Duplicating turns them into real handles, which have to be closed.
    ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &self_thread, 0, FALSE,
                                DUPLICATE_SAME_ACCESS));
    EXPECT_EQ(GetThreadId(self_thread), GetCurrentThreadId());
    // A thread is signalled when it ends, so a wait on the running thread times out.
    EXPECT_EQ(WaitForSingleObject(self_thread, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), GetCurrentProcess(), GetCurrentProcess(), &self_process, 0, FALSE,
                                DUPLICATE_SAME_ACCESS));
    EXPECT_EQ(GetProcessId(self_process), GetCurrentProcessId());
    CloseHandle(self_thread);
    CloseHandle(self_process);
}

TEST_F(Kernel, ASectionWrittenByOneProcessIsReadByAnother) {
    HANDLE ready = CreateEventA(nullptr, FALSE, FALSE, "map-ready");
    // The writer keeps its section until this is set. It must stay unset until the reader has run
    // and the test has its own view.
    HANDLE done = CreateEventA(nullptr, TRUE, FALSE, "map-done");
    uint32_t writer = machine_.Run("KPROBE.EXE write-map Shared\\Map \"text of the writer\" map-ready map-done");
    ASSERT_EQ(WaitForSingleObject(ready, 20000), WAIT_OBJECT_0);
    EXPECT_EQ(machine_.RunAndWait("KPROBE.EXE read-map Shared\\Map \"text of the writer\""), 0u);
    HANDLE map = OpenFileMappingA(FILE_MAP_READ, FALSE, "Shared\\Map");
    ASSERT_NE(map, nullptr);
    auto* view = static_cast<const char*>(MapViewOfFile(map, FILE_MAP_READ, 0, 0, 0));
    ASSERT_NE(view, nullptr);
    EXPECT_STREQ(view, "text of the writer");
    SetEvent(done);
    EXPECT_EQ(machine_.WaitExit(writer), 0u);
    // The writer is gone and our handle closed: the view alone keeps the section alive.
    CloseHandle(map);
    // The name still opens because the view holds the section. The new handle is closed at once,
    // so that unmapping the view really removes the last reference.
    HANDLE again = OpenFileMappingA(FILE_MAP_READ, FALSE, "Shared\\Map");
    ASSERT_NE(again, nullptr);
    CloseHandle(again);
    EXPECT_STREQ(view, "text of the writer");
    EXPECT_TRUE(UnmapViewOfFile(view));
    EXPECT_EQ(OpenFileMappingA(FILE_MAP_READ, FALSE, "Shared\\Map"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST_F(Kernel, NewSectionsAreZeroAndExistingNamesAreReported) {
    // 70000 bytes reach past 65536, which leaves room for a second view at the next allowed
    // offset.
    HANDLE a = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 70000, "Zero");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(GetLastError(), 0u);
    auto* p = static_cast<unsigned char*>(MapViewOfFile(a, FILE_MAP_ALL_ACCESS, 0, 0, 0));
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 70000; ++i) ASSERT_EQ(p[i], 0) << i;
    p[65536] = 7;
    // The existing section comes back with its own size; the 10 asked for here has no effect, or
    // the view at offset 65536 could not be mapped.
    HANDLE b = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 10, "Zero");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    auto* q = static_cast<unsigned char*>(MapViewOfFile(b, FILE_MAP_READ, 0, 65536, 1));
    ASSERT_NE(q, nullptr);
    // q[0] is the byte written as p[65536]: two views through two handles show the same memory.
    EXPECT_EQ(q[0], 7);
    EXPECT_EQ(MapViewOfFile(b, FILE_MAP_READ, 0, 100, 1), nullptr);  // not on the granularity
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MAPPED_ALIGNMENT));
    EXPECT_TRUE(UnmapViewOfFile(p));
    EXPECT_TRUE(UnmapViewOfFile(q));
    // The address no longer belongs to a view, so unmapping it a second time fails.
    EXPECT_FALSE(UnmapViewOfFile(q));
    CloseHandle(a);
    CloseHandle(b);
}

}  // namespace

namespace {

TEST(KernelReattached, AHandleLeftOpenOnAnEarlierMachineDoesNotSpoilTheNewMachinesHandleOfTheSameValue) {
    // Both hosts number this process's handles from the same first value.
    HANDLE left = nullptr;
    {
        Machine earlier;
        earlier.Attach();
        left = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        ASSERT_NE(left, nullptr);
        // The handle is left open on purpose: its value must still be known to this process when
        // the next machine hands out the same one.
        earlier.Detach();
    }
    Machine now;
    now.Attach();
    HANDLE e = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(e, nullptr);
    // Equal values are the precondition of this test. With different ones the calls below would
    // pass without touching the leftover handle.
    EXPECT_EQ(e, left) << "not the same value: nothing to check";
    EXPECT_TRUE(SetEvent(e)) << GetLastError();
    EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_OBJECT_0);
    EXPECT_TRUE(CloseHandle(e));
    now.Detach();
}

}  // namespace
