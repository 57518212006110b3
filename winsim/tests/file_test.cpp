// Files and folders of the machine's drive: share modes between processes, names, finding,
// short names, attributes, copy and move, delayed moves, temporary files and faults.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "scratch_machine.h"
#include "winsim/internal/files.h"

namespace {

using winsim::testing::TempMachine;

// A forked process of the same machine that does something (open a file and keep it open),
// reports the outcome, and lives until released or killed.
class Holder {
  public:
    // Forks a child that runs body and sends its DWORD back through the up pipe. The constructor
    // blocks until that value arrives, so once it returns the child has already opened its file
    // and the caller can test against it without a race.
    explicit Holder(const std::function<DWORD()>& body) {
        int up[2], down[2];
        if (::pipe(up) != 0 || ::pipe(down) != 0) std::abort();
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(up[0]);
            ::close(down[1]);
            // Runs in the child, so a handle opened here belongs to that process and lasts until
            // it ends.
            DWORD result = body();
            // The child leaves through _exit, which skips the exit handlers and buffered output it
            // inherited from the test program.
            if (::write(up[1], &result, sizeof result) != sizeof result) ::_exit(2);
            char c;
            // Nothing is ever written to this pipe. The read blocks until the parent closes its
            // write end, then returns 0 and the child exits. The child closed its own copy of that
            // end above, or the read would never finish.
            while (::read(down[0], &c, 1) > 0) {
            }
            ::_exit(0);
        }
        ::close(up[1]);
        ::close(down[0]);
        // Kept open for as long as the child is to live; closing it is the signal to leave.
        release_ = down[1];
        // If the child dies before reporting, the read meets the end of the pipe, because the
        // parent has closed its copy of the write end. The result then becomes 0xdead, which fails
        // the tests' check for ERROR_SUCCESS.
        if (::read(up[0], &result_, sizeof result_) != sizeof result_) result_ = 0xdeadu;
        ::close(up[0]);
    }
    ~Holder() { Release(); }
    DWORD result() const { return result_; }
    // Waits for the child to be gone before returning, so its opens no longer count when the
    // caller goes on. A second call does nothing, which lets the destructor run after an explicit
    // Release or Kill.
    void Release() {
        if (pid_ <= 0) return;
        ::close(release_);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
    // Ends the child with SIGKILL, so it gets no chance to close anything itself. To be called
    // only while the holder still has its child, that is, before Release and at most once.
    void Kill() {
        ::kill(pid_, SIGKILL);
        ::close(release_);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

  private:
    pid_t pid_ = -1;
    int release_ = -1;
    DWORD result_ = 0;
};

// Meant as the body of a Holder: the return value is what the parent sees as result(). The handle
// is neither closed nor handed back, since its lifetime is that of the child process.
DWORD OpenAndKeep(const char* path, DWORD access, DWORD share) {
    HANDLE h =
        CreateFileA(path, access, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    return h == INVALID_HANDLE_VALUE ? GetLastError()
                                     : ERROR_SUCCESS;  // kept open until the process ends
}

// Short names that keep the tables of share cases below readable; the second line holds the
// matching share flags.
constexpr DWORD R = GENERIC_READ, W = GENERIC_WRITE, RW = GENERIC_READ | GENERIC_WRITE;
constexpr DWORD SR = FILE_SHARE_READ, SW = FILE_SHARE_WRITE, SD = FILE_SHARE_DELETE;

// An open must pass two checks: its access has to be in the share mode of the handle already open,
// and that handle's access has to be in its own share mode. With {W, SR | SW, R, SR} the first
// allows reading, but the second does not allow the first's writing, so the second open fails.
TEST(Files, ShareModesHoldBetweenProcesses) {
    TempMachine m;
    m.Write("C:\\DATA\\SHARED.DAT", "x");
    const char* path = "C:\\DATA\\SHARED.DAT";
    struct Case {
        DWORD first_access, first_share, second_access, second_share;
        DWORD expected;
    } cases[] = {
        {R, 0, R, SR | SW, ERROR_SHARING_VIOLATION},
        {R, SR, R, SR, ERROR_SUCCESS},
        {R, SR, W, SR, ERROR_SHARING_VIOLATION},  // the first does not share writing
        {R, SR | SW, W, SR, ERROR_SUCCESS},
        {W, SR | SW, R, SR, ERROR_SHARING_VIOLATION},  // the second must share the first's writing
        {W, SR | SW, R, SR | SW, ERROR_SUCCESS},
        {RW, SR | SW, RW, SR | SW, ERROR_SUCCESS},
        {RW, SR | SW, RW, SR, ERROR_SHARING_VIOLATION},
        {RW, SR | SW | SD, R, SR | SW | SD, ERROR_SUCCESS},
        {R, SR, DELETE, SR, ERROR_SHARING_VIOLATION},
        {R, SR | SD, DELETE, SR, ERROR_SUCCESS},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.first_access << "/" << c.first_share
                                        << " then " << c.second_access << "/" << c.second_share);
        Holder other([&] { return OpenAndKeep(path, c.first_access, c.first_share); });
        // The first open must succeed by itself, otherwise a refused second open would prove
        // nothing about sharing.
        ASSERT_EQ(other.result(), static_cast<DWORD>(ERROR_SUCCESS));
        HANDLE h =
            CreateFileA(path, c.second_access, c.second_share, nullptr, OPEN_EXISTING, 0, nullptr);
        // The last error is read only after a failed open; a successful one counts as
        // ERROR_SUCCESS whatever value was left behind.
        EXPECT_EQ(h == INVALID_HANDLE_VALUE ? GetLastError() : ERROR_SUCCESS, c.expected);
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
        // The same rules hold between two handles of one process.
        other.Release();
        // The child has been waited for, so the only handles that count from here on are the two
        // opened in this process.
        HANDLE a =
            CreateFileA(path, c.first_access, c.first_share, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(a, INVALID_HANDLE_VALUE);
        HANDLE b =
            CreateFileA(path, c.second_access, c.second_share, nullptr, OPEN_EXISTING, 0, nullptr);
        EXPECT_EQ(b == INVALID_HANDLE_VALUE ? GetLastError() : ERROR_SUCCESS, c.expected);
        if (b != INVALID_HANDLE_VALUE) CloseHandle(b);
        // Both handles have to be closed before the next row, whose holder would otherwise run
        // into them.
        CloseHandle(a);
    }
}

TEST(Files, AKilledHoldersOpenEndsWithIt) {
    TempMachine m;
    m.Write("C:\\LOCKED.DAT", "x");
    Holder other([] { return OpenAndKeep("C:\\LOCKED.DAT", RW, 0); });
    ASSERT_EQ(other.result(), static_cast<DWORD>(ERROR_SUCCESS));
    // Even a reader that shares everything is refused, because the holder opened the file with a
    // share mode of 0.
    EXPECT_EQ(CreateFileA("C:\\LOCKED.DAT", R, SR | SW, nullptr, OPEN_EXISTING, 0, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    other.Kill();
    // Asks for no sharing at all, so it would fail if any trace of the killed process's open were
    // still counted.
    HANDLE h = CreateFileA("C:\\LOCKED.DAT", R, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(h, INVALID_HANDLE_VALUE);
    CloseHandle(h);
}

TEST(Files, AnOpenFileIsDeletedOnlyWhenItSharesDeletion) {
    TempMachine m;
    struct Case {
        DWORD share;
        BOOL allowed;
        DWORD error;
    } cases[] = {{SR | SW, FALSE, ERROR_SHARING_VIOLATION}, {SR | SW | SD, TRUE, ERROR_SUCCESS}};
    for (const auto& c : cases) {
        // Written anew for each row, since the row that allows deletion leaves no file behind.
        m.Write("C:\\OPEN.DAT", "x");
        Holder other([&] { return OpenAndKeep("C:\\OPEN.DAT", R, c.share); });
        // The allowed row expects ERROR_SUCCESS, and a call that succeeds need not reset the last
        // error, so it is cleared first.
        SetLastError(0);
        // Renaming needs the same sharing as deleting.
        EXPECT_EQ(MoveFileA("C:\\OPEN.DAT", "C:\\MOVED.DAT"), c.allowed);
        EXPECT_EQ(GetLastError(), c.error);
        // The delete has to use the name the file has by now: MOVED.DAT if the rename went
        // through, otherwise still OPEN.DAT.
        const char* now = c.allowed ? "C:\\MOVED.DAT" : "C:\\OPEN.DAT";
        EXPECT_EQ(DeleteFileA(now), c.allowed);
        EXPECT_EQ(GetLastError(), c.error);
        other.Release();
        // Clears up after the refused row, now that the holder is gone. In the other row the file
        // was already deleted, so the result is not checked.
        DeleteFileA(now);
    }
}

TEST(Files, ARunningProgramCanBeMovedButNotDeletedOrWritten) {
    TempMachine m;
    m.Write("C:\\WINDOWS\\SYSTEM\\RUNNING.EXE", "program");
    // The file holds plain text and is never executed. The child calls HoldProgramImage on its
    // host path instead, which is enough to have it treated as a running program.
    Holder program([&] {
        return winsim::HoldProgramImage(m.Host("C:\\WINDOWS\\SYSTEM\\RUNNING.EXE"))
                   ? ERROR_SUCCESS
                   : ERROR_GEN_FAILURE;
    });
    ASSERT_EQ(program.result(), static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_FALSE(DeleteFileA("C:\\WINDOWS\\SYSTEM\\RUNNING.EXE"));
    // The two refusals differ: deleting a running program gives access denied, while opening it
    // for writing gives a sharing violation.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_EQ(CreateFileA("C:\\WINDOWS\\SYSTEM\\RUNNING.EXE", W, SR | SW, nullptr, OPEN_EXISTING, 0,
                          nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    // Reading with shared reading stays possible while the program runs.
    HANDLE reader =
        CreateFileA("C:\\WINDOWS\\SYSTEM\\RUNNING.EXE", R, SR, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(reader, INVALID_HANDLE_VALUE);
    CloseHandle(reader);
    // Renaming is allowed, which is how a program in use can make room for a newer file under its
    // old name.
    EXPECT_TRUE(MoveFileA("C:\\WINDOWS\\SYSTEM\\RUNNING.EXE", "C:\\WINDOWS\\SYSTEM\\RUNNING.OLD"));
    // The hold belongs to the file and not to its name, so the rename does not free it.
    EXPECT_FALSE(DeleteFileA("C:\\WINDOWS\\SYSTEM\\RUNNING.OLD"));  // still the running program
    program.Release();
    EXPECT_TRUE(DeleteFileA("C:\\WINDOWS\\SYSTEM\\RUNNING.OLD"));
}

// Checks the same rules as the test before, this time with a real executable started from the
// machine's drive and no call to HoldProgramImage in the test.
TEST(Files, AProgramOfTheMachineHoldsItsOwnFileWhileItRuns) {
    // Tells where the built WSTHOLD.EXE lies. The test stops without it, as there would be nothing
    // to copy.
    const char* bin = std::getenv("ZQR4W_BIN_DIR");
    ASSERT_NE(bin, nullptr) << "run through ctest";
    TempMachine m;
    auto exe = m.Host("C:\\WINDOWS\\SYSTEM\\WSTHOLD.EXE");
    std::filesystem::copy_file(std::filesystem::path(bin) / "WSTHOLD.EXE", exe);
    int in[2], out[2];
    // With O_CLOEXEC only the copies that dup2 puts on descriptors 0 and 1 survive the exec.
    // Otherwise the program would inherit the write end of its own input pipe and would not see
    // the end of input when the test closes its side.
    ASSERT_EQ(::pipe2(in, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
    pid_t child = ::fork();
    // The child takes the pipes as its standard input and output and learns its machine from
    // WINSIM_MACHINE. If the exec fails it exits with 127, and the read of the ready message below
    // comes up short.
    if (child == 0) {
        ::dup2(in[0], 0);
        ::dup2(out[1], 1);
        ::setenv("WINSIM_MACHINE", m.dir().c_str(), 1);
        ::execl(exe.c_str(), "WSTHOLD.EXE", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    char ready[6];
    // Blocks until the program has written six bytes, so the checks below do not race its start.
    // Only the count matters, not the text.
    ASSERT_EQ(::read(out[0], ready, sizeof ready), 6);  // it runs
    EXPECT_FALSE(DeleteFileA("C:\\WINDOWS\\SYSTEM\\WSTHOLD.EXE"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_EQ(CreateFileA("C:\\WINDOWS\\SYSTEM\\WSTHOLD.EXE", W, 0, nullptr, OPEN_EXISTING, 0, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    // The move may also go to another folder while the program runs.
    EXPECT_TRUE(MoveFileA("C:\\WINDOWS\\SYSTEM\\WSTHOLD.EXE", "C:\\WINDOWS\\WSTHOLD.OLD"));
    ::close(in[1]);
    ::close(out[0]);
    // The program must have ended before the delete below can be expected to succeed.
    ASSERT_EQ(::waitpid(child, nullptr, 0), child);
    EXPECT_TRUE(DeleteFileA("C:\\WINDOWS\\WSTHOLD.OLD"));
}

// Each row gives a disposition with the file present or absent, and expects whether it opens, the
// last error and the size left on disk. Truncating with read access only is refused as an invalid
// parameter and must leave all five bytes in place.
TEST(Files, DispositionsCreateOpenAndTruncate) {
    TempMachine m;
    struct Case {
        bool exists;
        DWORD disposition;
        DWORD access;
        bool opens;
        DWORD error;  // last error after the call
        std::size_t size_after;
    } cases[] = {
        {false, CREATE_NEW, W, true, ERROR_SUCCESS, 0},
        {true, CREATE_NEW, W, false, ERROR_FILE_EXISTS, 5},
        {false, CREATE_ALWAYS, W, true, ERROR_SUCCESS, 0},
        {true, CREATE_ALWAYS, W, true, ERROR_ALREADY_EXISTS, 0},
        {false, OPEN_EXISTING, R, false, ERROR_FILE_NOT_FOUND, 0},
        {true, OPEN_EXISTING, R, true, ERROR_SUCCESS, 5},
        {false, OPEN_ALWAYS, R, true, ERROR_SUCCESS, 0},
        {true, OPEN_ALWAYS, R, true, ERROR_ALREADY_EXISTS, 5},
        {false, TRUNCATE_EXISTING, W, false, ERROR_FILE_NOT_FOUND, 0},
        {true, TRUNCATE_EXISTING, W, true, ERROR_SUCCESS, 0},
        {true, TRUNCATE_EXISTING, R, false, ERROR_INVALID_PARAMETER, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "disposition " << c.disposition << " exists " << c.exists);
        // Every row starts without the file and creates it only if the row asks for it, so nothing
        // carries over from the row before.
        std::filesystem::remove(m.Host("C:\\D.TXT"));
        if (c.exists) m.Write("C:\\D.TXT", "12345");
        HANDLE h = CreateFileA("C:\\D.TXT", c.access, 0, nullptr, c.disposition,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        EXPECT_EQ(h != INVALID_HANDLE_VALUE, c.opens);
        // Checked after successful opens as well: CREATE_ALWAYS and OPEN_ALWAYS succeed on an
        // existing file but set ERROR_ALREADY_EXISTS, which is how a program learns that the file
        // was there.
        EXPECT_EQ(GetLastError(), c.error);
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
        std::error_code ec;
        auto size = std::filesystem::file_size(m.Host("C:\\D.TXT"), ec);
        // A file that does not exist counts as size 0, so the rows that fail with
        // ERROR_FILE_NOT_FOUND expect 0 here.
        EXPECT_EQ(ec ? 0 : size, c.size_after);
    }
    HANDLE h = CreateFileA("C:\\TEMPORARY.TXT", RW, 0, nullptr, CREATE_NEW,
                           FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    // The file is really on the host's disk while the handle is open, and closing the only handle
    // removes it.
    EXPECT_TRUE(std::filesystem::exists(m.Host("C:\\TEMPORARY.TXT")));
    CloseHandle(h);
    EXPECT_FALSE(std::filesystem::exists(m.Host("C:\\TEMPORARY.TXT")));
    EXPECT_EQ(CreateFileA("C:\\NO\\SUCH\\D.TXT", R, 0, nullptr, OPEN_EXISTING, 0, nullptr),
              INVALID_HANDLE_VALUE);
    // A missing folder on the way gives ERROR_PATH_NOT_FOUND, unlike the missing file in a known
    // folder from the table.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
}

TEST(Files, ReadWriteSeekAndSize) {
    TempMachine m;
    HANDLE h =
        CreateFileA("C:\\RW.BIN", RW, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD n = 0;
    EXPECT_TRUE(WriteFile(h, "hello world", 11, &n, nullptr));
    EXPECT_EQ(n, 11u);
    // Of the 11 bytes written, 5 remain after offset 6, so the read below asks for 16 and gets
    // "world".
    EXPECT_EQ(SetFilePointer(h, 6, nullptr, FILE_BEGIN), 6u);
    char buf[16] = {};
    EXPECT_TRUE(ReadFile(h, buf, sizeof buf, &n, nullptr));
    EXPECT_EQ(std::string(buf, n), "world");
    EXPECT_TRUE(ReadFile(h, buf, sizeof buf, &n, nullptr));  // at the end: success, nothing read
    EXPECT_EQ(n, 0u);
    // The pointer stands at 11, so moving back by 100 would put it before the start of the file.
    EXPECT_EQ(SetFilePointer(h, -100, nullptr, FILE_CURRENT), INVALID_SET_FILE_POINTER);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NEGATIVE_SEEK));
    // Beyond 4 GiB through the high part (a sparse file).
    LONG high = 1;
    // A high part of 1 and a low part of 16 make offset 4294967312, that is 2^32 + 16. The low
    // half is returned and the high half comes back through the pointer.
    EXPECT_EQ(SetFilePointer(h, 16, &high, FILE_BEGIN), 16u);
    EXPECT_EQ(high, 1);
    // Sets the size to wherever the pointer stands, so it can make the file longer, as here, or
    // cut it to 5 bytes, as below.
    EXPECT_TRUE(SetEndOfFile(h));
    DWORD size_high = 0;
    EXPECT_EQ(GetFileSize(h, &size_high), 16u);
    EXPECT_EQ(size_high, 1u);
    EXPECT_EQ(SetFilePointer(h, 5, nullptr, FILE_BEGIN), 5u);
    EXPECT_TRUE(SetEndOfFile(h));
    LARGE_INTEGER size;
    EXPECT_TRUE(GetFileSizeEx(h, &size));
    EXPECT_EQ(size.QuadPart, 5);
    EXPECT_TRUE(FlushFileBuffers(h));
    EXPECT_EQ(GetFileType(h), static_cast<DWORD>(FILE_TYPE_DISK));
    FILETIME t = {0x12345600u, 0x01d00000u}, back;
    // Only the last write time is set; the null pointers leave the creation and access times out
    // of it. Both halves must come back exactly.
    EXPECT_TRUE(SetFileTime(h, nullptr, nullptr, &t));
    EXPECT_TRUE(GetFileTime(h, nullptr, nullptr, &back));
    EXPECT_EQ(back.dwHighDateTime, t.dwHighDateTime);
    EXPECT_EQ(back.dwLowDateTime, t.dwLowDateTime);
    CloseHandle(h);
    HANDLE r = CreateFileA("C:\\RW.BIN", R, SR, nullptr, OPEN_EXISTING, 0, nullptr);
    // The handle was opened for reading only, so the write is refused by the handle's access and
    // not by the file's attributes.
    EXPECT_FALSE(WriteFile(r, "x", 1, &n, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    CloseHandle(r);
    // The handle has just been closed, so any use of it must be reported as invalid.
    EXPECT_FALSE(ReadFile(r, buf, 1, &n, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST(Files, AnAppendOnlyHandleWritesAtTheEndWhateverItsPointer) {
    TempMachine m;
    // Asks for FILE_APPEND_DATA alone, without GENERIC_WRITE. OPEN_ALWAYS lets the first call
    // create the file and the second open it, and both share writing so that they can be open
    // together.
    auto open_append = [] {
        return CreateFileA("C:\\LOG.TXT", FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    };
    HANDLE a = open_append();
    HANDLE b = open_append();
    ASSERT_NE(a, INVALID_HANDLE_VALUE);
    ASSERT_NE(b, INVALID_HANDLE_VALUE);
    // Both writers take the end at the same moment, as two processes logging at once do.
    SetFilePointer(a, 0, nullptr, FILE_END);
    SetFilePointer(b, 0, nullptr, FILE_END);
    DWORD n = 0;
    EXPECT_TRUE(WriteFile(a, "one\r\n", 5, &n, nullptr));
    // The file was empty when both pointers were set, so both stand at 0. If this write went to
    // b's own pointer, "two" would overwrite "one".
    EXPECT_TRUE(WriteFile(b, "two\r\n", 5, &n, nullptr));
    SetFilePointer(a, 0, nullptr, FILE_BEGIN);
    // Moving the pointer back to the start makes no difference either: the text still lands after
    // the other two lines.
    EXPECT_TRUE(WriteFile(a, "three\r\n", 7, &n, nullptr));
    CloseHandle(a);
    CloseHandle(b);
    HANDLE r = CreateFileA("C:\\LOG.TXT", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           0, nullptr);
    char buf[64] = {};
    EXPECT_TRUE(ReadFile(r, buf, sizeof buf, &n, nullptr));
    EXPECT_EQ(std::string(buf, n), "one\r\ntwo\r\nthree\r\n");
    CloseHandle(r);
}

TEST(Files, AttributesAreKeptAndReadOnlyRefusesChanges) {
    TempMachine m;
    m.Write("C:\\ATTR.TXT", "x");
    // A file on which no attributes were ever set reads as having the archive attribute.
    EXPECT_EQ(GetFileAttributesA("C:\\ATTR.TXT"), static_cast<DWORD>(FILE_ATTRIBUTE_ARCHIVE));
    DWORD kept = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                 FILE_ATTRIBUTE_ARCHIVE;
    EXPECT_TRUE(SetFileAttributesA("C:\\ATTR.TXT", kept));
    // Asked under another case, to show that attributes are found whatever the case of the name.
    EXPECT_EQ(GetFileAttributesA("c:\\attr.txt"), kept);
    EXPECT_FALSE(DeleteFileA("C:\\ATTR.TXT"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_EQ(CreateFileA("C:\\ATTR.TXT", W, 0, nullptr, OPEN_EXISTING, 0, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    // Read-only refuses deleting and writing, but not renaming.
    EXPECT_TRUE(MoveFileA("C:\\ATTR.TXT", "C:\\ATTR2.TXT"));  // attributes move with the file
    EXPECT_EQ(GetFileAttributesA("C:\\ATTR2.TXT"), kept);
    // Setting FILE_ATTRIBUTE_NORMAL takes away all four attributes, read-only among them, so the
    // delete below can go through.
    EXPECT_TRUE(SetFileAttributesA("C:\\ATTR2.TXT", FILE_ATTRIBUTE_NORMAL));
    EXPECT_EQ(GetFileAttributesA("C:\\ATTR2.TXT"), static_cast<DWORD>(FILE_ATTRIBUTE_NORMAL));
    EXPECT_TRUE(DeleteFileA("C:\\ATTR2.TXT"));
    EXPECT_EQ(GetFileAttributesA("C:\\ATTR2.TXT"), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    // Masked, because a folder may carry other attributes as well.
    EXPECT_EQ(GetFileAttributesA("C:\\WINDOWS") & FILE_ATTRIBUTE_DIRECTORY,
              static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY));
}

TEST(Files, Folders) {
    TempMachine m;
    EXPECT_TRUE(CreateDirectoryA("C:\\Program Files", nullptr));
    // Names are compared without regard to case, so this is the folder just made.
    EXPECT_FALSE(CreateDirectoryA("C:\\PROGRAM FILES", nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    // Only the last part of a path is created. C:\A does not exist, so B has nowhere to go.
    EXPECT_FALSE(CreateDirectoryA("C:\\A\\B", nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
    m.Write("C:\\Program Files\\X.TXT", "x");
    EXPECT_FALSE(RemoveDirectoryA("C:\\program files"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DIR_NOT_EMPTY));
    EXPECT_FALSE(RemoveDirectoryA("C:\\Program Files\\X.TXT"));
    // The name exists but is a file, which is told apart from a missing name and from a folder
    // that still has something in it.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DIRECTORY));
    EXPECT_TRUE(DeleteFileA("C:\\Program Files\\X.TXT"));
    EXPECT_TRUE(RemoveDirectoryA("C:\\program files"));
    EXPECT_FALSE(std::filesystem::exists(m.Host("C:\\Program Files")));
}

TEST(Files, NamesKeepTheirCaseAndStayOnTheDrive) {
    TempMachine m;
    HANDLE h = CreateFileA("C:\\WINDOWS\\MixedCase.Txt", W, 0, nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    CloseHandle(h);
    // Asks the host's file system, where case matters, so this proves that the name was stored as
    // it was spelled.
    EXPECT_TRUE(std::filesystem::exists(m.Host("C:\\WINDOWS\\MixedCase.Txt")));
    h = CreateFileA("MIXEDCASE.TXT", R, 0, nullptr, OPEN_EXISTING, 0,
                    nullptr);  // relative to C:\WINDOWS
    EXPECT_NE(h, INVALID_HANDLE_VALUE);
    CloseHandle(h);
    // ".." stops at the root; a symbolic link out of the drive leads nowhere.
    m.Write("C:\\ROOT.TXT", "root");
    // Three of the four ".." parts have nothing left to climb, and the path still ends up at
    // C:\ROOT.TXT.
    h = CreateFileA("C:\\..\\..\\..\\ROOT.TXT", R, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(h, INVALID_HANDLE_VALUE);
    CloseHandle(h);
    std::filesystem::create_directory_symlink("/etc", m.Host("C:\\OUT"));
    // The link points to a real folder of the host. Neither opening a file nor asking for
    // attributes may follow it out of the drive.
    EXPECT_EQ(CreateFileA("C:\\OUT\\hostname", R, SR, nullptr, OPEN_EXISTING, 0, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetFileAttributesA("C:\\OUT\\hostname"), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(CreateFileA("D:\\X.TXT", R, 0, nullptr, OPEN_EXISTING, 0, nullptr),
              INVALID_HANDLE_VALUE);
    // A wildcard can be searched for but not be part of a new file's name.
    EXPECT_EQ(CreateFileA("C:\\A*.TXT", W, 0, nullptr, CREATE_NEW, 0, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_NAME));
}

// Returns the names in the order the search gives them. A search that cannot start gives one entry
// with the error number, such as "error 2", so a table can expect names and failures in the same
// form.
std::vector<std::string> Find(const char* pattern) {
    std::vector<std::string> names;
    WIN32_FIND_DATAA data;
    HANDLE h = FindFirstFileA(pattern, &data);
    if (h == INVALID_HANDLE_VALUE) return {"error " + std::to_string(GetLastError())};
    // FindFirstFileA has already filled in the first entry, so the name is taken before
    // FindNextFileA is called.
    do names.push_back(data.cFileName);
    while (FindNextFileA(h, &data));
    // Makes sure that the loop ended because the names ran out and not because of some other
    // error.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_FILES));
    EXPECT_TRUE(FindClose(h));
    return names;
}

TEST(Files, FindMatchesWildcardsAsWindowsDoes) {
    TempMachine m;
    for (const char* name :
         {"README", "readme.txt", "A.TXT", "AB.TXT", "LongFileName.html", "data.tar.gz"})
        m.Write(std::string("C:\\F\\") + name, "x");
    CreateDirectoryA("C:\\F\\SUB", nullptr);
    using V = std::vector<std::string>;
    // The order is compared too: the two dot entries, then the names sorted without regard to
    // case.
    const V all = {".",      "..",         "A.TXT", "AB.TXT", "data.tar.gz", "LongFileName.html",
                   "README", "readme.txt", "SUB"};
    // Among the less obvious rules, "*.*" also finds names without a dot, "*." finds only names
    // without an extension, "README.*" finds README itself, and a short name such as LONGFI~1.HTM
    // finds the file by its long name. Error 2 means no match in an existing folder, error 3 that
    // the folder is missing.
    struct Case {
        const char* pattern;
        V expected;
    } cases[] = {
        {"C:\\F\\*", all},
        {"C:\\F\\*.*", all},
        {"C:\\F\\*.TXT", {"A.TXT", "AB.TXT", "readme.txt"}},
        {"C:\\F\\?.TXT", {"A.TXT"}},
        {"C:\\F\\??.TXT", {"A.TXT", "AB.TXT"}},
        {"C:\\F\\*.", {".", "..", "README", "SUB"}},
        {"C:\\F\\read*", {"README", "readme.txt"}},
        {"C:\\F\\README.*", {"README", "readme.txt"}},
        {"C:\\F\\*.gz", {"data.tar.gz"}},
        {"C:\\F\\LONGFI~1.HTM", {"LongFileName.html"}},
        {"C:\\F\\sub", {"SUB"}},
        {"C:\\F\\SUB\\*", {".", ".."}},
        {"C:\\F\\nothing*", {"error 2"}},
        {"C:\\NOFOLDER\\*", {"error 3"}},
    };
    for (const auto& c : cases) EXPECT_EQ(Find(c.pattern), c.expected) << c.pattern;
    WIN32_FIND_DATAA data;
    HANDLE h = FindFirstFileA("C:\\F\\Long*", &data);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_STREQ(data.cAlternateFileName, "LONGFI~1.HTM");
    // Each file was written with the single byte "x".
    EXPECT_EQ(data.nFileSizeLow, 1u);
    FindClose(h);
    h = FindFirstFileA("C:\\F\\A.TXT", &data);
    EXPECT_STREQ(data.cAlternateFileName, "");  // already a short name
    FindClose(h);
}

TEST(Files, ShortNamesAreStable) {
    TempMachine m;
    CreateDirectoryA("C:\\Program Files", nullptr);
    for (const char* n : {"Long File Name One.txt", "Long File Name Two.txt"})
        m.Write(std::string("C:\\Program Files\\") + n, n);
    char buf[MAX_PATH];
    EXPECT_GT(GetShortPathNameA("C:\\Program Files\\Long File Name One.txt", buf, sizeof buf), 0u);
    // Each part is shortened by itself: spaces are dropped, six characters are kept before the
    // number, and the result is in capitals. "Long File Name One" becomes LONGFI~1.
    EXPECT_STREQ(buf, "C:\\PROGRA~1\\LONGFI~1.TXT");
    EXPECT_GT(GetShortPathNameA("C:\\Program Files\\Long File Name Two.txt", buf, sizeof buf), 0u);
    // The first six characters are the same as for the other file, so the number has to tell them
    // apart.
    EXPECT_STREQ(buf, "C:\\PROGRA~1\\LONGFI~2.TXT");
    // Deleting one leaves the other's name alone; a new file takes the free number.
    EXPECT_TRUE(DeleteFileA("C:\\PROGRA~1\\LONGFI~1.TXT"));
    m.Write("C:\\Program Files\\Long File Name Three.txt", "3");
    // Asked again after the set of files has changed, since a number worked out afresh each time
    // could have moved from 2 to 1.
    GetShortPathNameA("C:\\Program Files\\Long File Name Two.txt", buf, sizeof buf);
    EXPECT_STREQ(buf, "C:\\PROGRA~1\\LONGFI~2.TXT");
    GetShortPathNameA("C:\\Program Files\\Long File Name Three.txt", buf, sizeof buf);
    EXPECT_STREQ(buf, "C:\\PROGRA~1\\LONGFI~1.TXT");
    // The length without the closing null: 17 characters for the folder with its backslashes and
    // 22 for the file name.
    EXPECT_EQ(GetLongPathNameA("c:\\progra~1\\longfi~2.txt", buf, sizeof buf), 39u);
    EXPECT_STREQ(buf, "C:\\Program Files\\Long File Name Two.txt");
    // The short path has 24 characters. When the buffer is too small the result counts the closing
    // null as well, hence 25.
    EXPECT_EQ(GetShortPathNameA("C:\\Program Files\\Long File Name Two.txt", buf, 5),
              25u);  // size needed
    EXPECT_EQ(GetShortPathNameA("C:\\Program Files\\None.txt", buf, sizeof buf), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST(Files, DoubleByteNamesWithABackslashTrailByte) {
    TempMachine m;  // code page 932: 0x95 0x5C is one character, not a separator
    const std::string hyou = "\x95\x5c", ji = "\x8e\xa6";
    // Five characters of two bytes each make 10 bytes before the extension, too long for a short
    // name. Three of them end in the byte that is otherwise a backslash.
    const std::string name = "C:\\" + hyou + ji + hyou + ji + hyou + ".TXT";
    HANDLE h = CreateFileA(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    CloseHandle(h);
    // The name lies on the host byte for byte as one file, so no 0x5C byte was taken for a folder
    // boundary.
    EXPECT_TRUE(std::filesystem::exists(m.dir() / "c" / (hyou + ji + hyou + ji + hyou + ".TXT")));
    char buf[MAX_PATH];
    ASSERT_GT(GetShortPathNameA(name.c_str(), buf, sizeof buf), 0u);
    // Three whole characters take six bytes, and "~1" fills the eight.
    EXPECT_EQ(std::string(buf), "C:\\" + hyou + ji + hyou + "~1.TXT");  // no half character
    EXPECT_NE(GetFileAttributesA(buf), INVALID_FILE_ATTRIBUTES);
    // Cutting off the first three characters, "C:\", leaves the bare name a search returns.
    EXPECT_EQ(Find(("C:\\" + hyou + "*").c_str()), std::vector<std::string>{name.substr(3)});
}

TEST(Files, CopyAndMove) {
    TempMachine m(winsim::Edition::XP);  // MoveFileExA is an NT call
    m.Write("C:\\SRC.TXT", "source");
    m.Write("C:\\OTHER.TXT", "other");
    // The last argument asks the copy to fail if the target exists; with FALSE below, the target
    // is overwritten.
    EXPECT_FALSE(CopyFileA("C:\\SRC.TXT", "C:\\OTHER.TXT", TRUE));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_EXISTS));
    EXPECT_TRUE(CopyFileA("C:\\SRC.TXT", "C:\\OTHER.TXT", FALSE));
    EXPECT_EQ(m.Read("C:\\OTHER.TXT"), "source");
    EXPECT_FALSE(CopyFileA("C:\\MISSING.TXT", "C:\\X.TXT", FALSE));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    // A plain move never replaces another file. That takes MoveFileExA with
    // MOVEFILE_REPLACE_EXISTING, as two lines below.
    EXPECT_FALSE(MoveFileA("C:\\SRC.TXT", "C:\\OTHER.TXT"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    EXPECT_TRUE(MoveFileExA("C:\\SRC.TXT", "C:\\OTHER.TXT", MOVEFILE_REPLACE_EXISTING));
    EXPECT_FALSE(std::filesystem::exists(m.Host("C:\\SRC.TXT")));
    // Looked up without regard to case, the target already exists, but it is the source itself, so
    // this must not fail with ERROR_ALREADY_EXISTS.
    EXPECT_TRUE(MoveFileA("C:\\OTHER.TXT", "C:\\other.txt"));  // a new case of the same name
    EXPECT_TRUE(std::filesystem::exists(m.Host("C:\\other.txt")));
    EXPECT_FALSE(std::filesystem::exists(m.Host("C:\\OTHER.TXT")));
    CreateDirectoryA("C:\\DIR", nullptr);
    EXPECT_TRUE(MoveFileA("C:\\other.txt", "C:\\DIR\\moved.txt"));
    EXPECT_EQ(m.Read("C:\\DIR\\moved.txt"), "source");
    // A folder moves together with what is in it.
    EXPECT_TRUE(MoveFileA("C:\\DIR", "C:\\DIR2"));
    EXPECT_EQ(m.Read("C:\\DIR2\\moved.txt"), "source");
}

// Windows 95, 98 and Me have no MoveFileEx: every call fails as not implemented and nothing is
// moved or recorded. A program puts off a rename or delete there by writing WININIT.INI's
// [rename] itself, which the next start carries out in order.
TEST(Files, MoveFileExIsNotThereOn9xAndWininitCarriesThePutOffMoves) {
    TempMachine m(winsim::Edition::Win98);
    m.Write("C:\\WINDOWS\\TEMP\\Old Library.dll", "x");
    m.Write("C:\\WINDOWS\\TEMP\\NEW.DLL", "y");
    for (DWORD flags : {DWORD{0}, DWORD{MOVEFILE_REPLACE_EXISTING}, DWORD{MOVEFILE_COPY_ALLOWED},
                        DWORD{MOVEFILE_DELAY_UNTIL_REBOOT},
                        DWORD{MOVEFILE_DELAY_UNTIL_REBOOT | MOVEFILE_REPLACE_EXISTING}}) {
        SCOPED_TRACE(flags);
        // A null target asks for a delete and must be refused in the same way as a move.
        for (const char* target : {"C:\\WINDOWS\\SYSTEM\\NEW.DLL", static_cast<const char*>(nullptr)}) {
            SetLastError(0);
            EXPECT_FALSE(MoveFileExA("C:\\WINDOWS\\TEMP\\NEW.DLL", target, flags));
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CALL_NOT_IMPLEMENTED));
        }
    }
    EXPECT_TRUE(std::filesystem::exists(m.Host("C:\\WINDOWS\\TEMP\\NEW.DLL")));
    EXPECT_FALSE(std::filesystem::exists(m.Host("C:\\WINDOWS\\SYSTEM\\NEW.DLL")));
    EXPECT_FALSE(std::filesystem::exists(m.Host("C:\\WINDOWS\\WININIT.INI")));
    // MoveFileA is there on every edition.
    EXPECT_TRUE(MoveFileA("C:\\WINDOWS\\TEMP\\NEW.DLL", "C:\\WINDOWS\\TEMP\\NEW2.DLL"));
    EXPECT_TRUE(MoveFileA("C:\\WINDOWS\\TEMP\\NEW2.DLL", "C:\\WINDOWS\\TEMP\\NEW.DLL"));

    // The entry in WININIT.INI names this file by its short path, as that file is read before long
    // names are available.
    char old_short[MAX_PATH] = {};
    ASSERT_GT(GetShortPathNameA("C:\\WINDOWS\\TEMP\\Old Library.dll", old_short, MAX_PATH), 0u);
    // Each entry is target=source, and NUL as the target means delete. The nulls are added as
    // single characters because a string literal would end at the first one; the extra null at the
    // end closes the list.
    const std::string lines = "NUL=" + std::string(old_short) + '\0' +
                              "C:\\WINDOWS\\SYSTEM\\NEW.DLL=C:\\WINDOWS\\TEMP\\NEW.DLL" + '\0' +
                              "NUL=C:\\WINDOWS\\TEMP\\NEW.DLL" + '\0' + '\0';
    ASSERT_TRUE(WritePrivateProfileSectionA("rename", lines.c_str(), "C:\\WINDOWS\\WININIT.INI"));
    // At the restart: the delete, the move, then a delete of what is no longer there, which has
    // nothing left to do and is no failure.
    EXPECT_TRUE(winsim::RunPendingFileOperations().empty());
    EXPECT_FALSE(std::filesystem::exists(m.Host("C:\\WINDOWS\\TEMP\\NEW.DLL")));
    EXPECT_FALSE(std::filesystem::exists(m.Host("C:\\WINDOWS\\TEMP\\Old Library.dll")));
    EXPECT_EQ(m.Read("C:\\WINDOWS\\SYSTEM\\NEW.DLL"), "y");
    // Once carried out, the list is kept as WININIT.BAK, so the second run below finds nothing to
    // do and nothing is done twice.
    EXPECT_FALSE(std::filesystem::exists(m.Host("C:\\WINDOWS\\WININIT.INI")));
    EXPECT_TRUE(std::filesystem::exists(m.Host("C:\\WINDOWS\\WININIT.BAK")));
    EXPECT_TRUE(winsim::RunPendingFileOperations().empty());
}

// A move put off until the restart is never a copy: the pair of flags is refused on every
// edition, before anything else is looked at.
TEST(Files, APutOffMoveThatMayCopyIsAnInvalidParameterOnEveryEdition) {
    for (auto edition : {winsim::Edition::Win95, winsim::Edition::Win98, winsim::Edition::NT4,
                         winsim::Edition::XP, winsim::Edition::Vista}) {
        SCOPED_TRACE(static_cast<int>(edition));
        TempMachine m(edition);
        m.Write("C:\\OLD.DLL", "x");
        for (const char* target : {"C:\\NEW.DLL", static_cast<const char*>(nullptr)}) {
            SetLastError(0);
            // On Windows 95 and 98 other flags give ERROR_CALL_NOT_IMPLEMENTED, so
            // ERROR_INVALID_PARAMETER there shows that this pair is checked first.
            EXPECT_FALSE(MoveFileExA("C:\\OLD.DLL", target,
                                     MOVEFILE_DELAY_UNTIL_REBOOT | MOVEFILE_COPY_ALLOWED));
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
        }
        // Nothing may have been recorded by the refused calls, so a restart leaves the file where
        // it was.
        EXPECT_TRUE(winsim::RunPendingFileOperations().empty());
        EXPECT_TRUE(std::filesystem::exists(m.Host("C:\\OLD.DLL")));
    }
}

TEST(Files, DelayedMovesGoToTheRegistryOnNt) {
    TempMachine m(winsim::Edition::XP);
    m.Write("C:\\TEMP\\OLD.DLL", "x");
    m.Write("C:\\TEMP\\NEW.DLL", "y");
    EXPECT_TRUE(MoveFileExA("C:\\TEMP\\OLD.DLL", nullptr, MOVEFILE_DELAY_UNTIL_REBOOT));
    EXPECT_TRUE(MoveFileExA("C:\\TEMP\\NEW.DLL", "C:\\WINDOWS\\system32\\NEW.DLL",
                            MOVEFILE_DELAY_UNTIL_REBOOT | MOVEFILE_REPLACE_EXISTING));
    HKEY key = nullptr;
    ASSERT_EQ(
        RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Control\\Session Manager", 0,
                      KEY_QUERY_VALUE, &key),
        ERROR_SUCCESS);
    char data[256];
    DWORD type = 0, size = sizeof data;
    ASSERT_EQ(RegQueryValueExA(key, "PendingFileRenameOperations", nullptr, &type,
                               reinterpret_cast<BYTE*>(data), &size),
              ERROR_SUCCESS);
    RegCloseKey(key);
    EXPECT_EQ(type, static_cast<DWORD>(REG_MULTI_SZ));
    const char expected[] =
        "\\??\\C:\\TEMP\\OLD.DLL\0\0\\??\\C:\\TEMP\\NEW.DLL\0"
        "!\\??\\C:\\WINDOWS\\system32\\NEW.DLL\0\0";
    // Compared by length, since the data is full of nulls. Taking 1 from sizeof drops the null the
    // compiler adds and keeps the two written out, one ending the last string and one ending the
    // list.
    EXPECT_EQ(std::string(data, size), std::string(expected, sizeof expected - 1));
    EXPECT_FALSE(std::filesystem::exists(m.Host("C:\\WINDOWS\\WININIT.INI")));
    // Put there only after the move was recorded, so the existing target has to be dealt with at
    // the restart.
    m.Write("C:\\WINDOWS\\system32\\NEW.DLL", "old");
    EXPECT_TRUE(winsim::RunPendingFileOperations().empty());
    EXPECT_FALSE(std::filesystem::exists(m.Host("C:\\TEMP\\OLD.DLL")));
    EXPECT_EQ(m.Read("C:\\WINDOWS\\system32\\NEW.DLL"), "y");  // replaced, as the "!" allows
    ASSERT_EQ(
        RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Control\\Session Manager", 0,
                      KEY_QUERY_VALUE, &key),
        ERROR_SUCCESS);
    // The value must be gone after the run, or the same moves would be tried again at the next
    // start.
    EXPECT_EQ(
        RegQueryValueExA(key, "PendingFileRenameOperations", nullptr, nullptr, nullptr, nullptr),
        ERROR_FILE_NOT_FOUND);
    RegCloseKey(key);
}

TEST(Files, TemporaryFiles) {
    TempMachine m(winsim::Edition::Win98);
    char path[MAX_PATH];
    EXPECT_EQ(GetTempPathA(sizeof path, path), 16u);
    EXPECT_STREQ(path, "C:\\WINDOWS\\TEMP\\");
    // The path has 16 characters; with a buffer of 4 the result is the size needed, which includes
    // the closing null.
    EXPECT_EQ(GetTempPathA(4, path), 17u);
    {
        TempMachine xp(winsim::Edition::XP);  // from the environment, TMP first
        EXPECT_EQ(GetTempPathA(sizeof path, path), 16u);
        EXPECT_STREQ(path, "C:\\WINDOWS\\TEMP\\");
        ASSERT_TRUE(SetEnvironmentVariableA("TMP", "C:\\Scratch"));
        // TMP has 10 characters and no backslash at its end; one is added, which makes 11.
        EXPECT_EQ(GetTempPathA(sizeof path, path), 11u);
        EXPECT_STREQ(path, "C:\\Scratch\\");
        // The environment belongs to the whole test process, so the variable is taken out again.
        SetEnvironmentVariableA("TMP", nullptr);
    }
    // The XP machine took over as the current one inside the block, so the Windows 98 machine has
    // to be chosen again.
    winsim::SetCurrentMachineDirForTesting(m.dir());
    char a[MAX_PATH], b[MAX_PATH];
    // A number of 0 lets the call pick one that is free and create the file, which is why the
    // second call gets another number. A backslash at the end of the folder must not be doubled.
    UINT na = GetTempFileNameA("C:\\WINDOWS\\TEMP", "zqr", 0, a);
    UINT nb = GetTempFileNameA("C:\\WINDOWS\\TEMP\\", "zqr", 0, b);
    EXPECT_NE(na, 0u);
    EXPECT_NE(na, nb);
    EXPECT_NE(std::string(a), std::string(b));
    EXPECT_EQ(std::string(a).substr(0, 19), "C:\\WINDOWS\\TEMP\\zqr");
    EXPECT_EQ(GetFileAttributesA(a) & FILE_ATTRIBUTE_DIRECTORY, 0u);  // created, empty
    EXPECT_EQ(std::filesystem::file_size(m.Host(a)), 0u);
    // A number other than 0 is used as given, in capital hexadecimal without leading zeros: 0x1f
    // gives ab1F.TMP.
    EXPECT_EQ(GetTempFileNameA("C:\\WINDOWS\\TEMP", "ab", 0x1f, a), 0x1fu);
    EXPECT_STREQ(a, "C:\\WINDOWS\\TEMP\\ab1F.TMP");
    EXPECT_EQ(GetTempFileNameA("C:\\NOWHERE", "ab", 0, a), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DIRECTORY));
}

TEST(Files, FullPathsAndTheCurrentFolder) {
    TempMachine m;
    char buf[MAX_PATH];
    LPSTR part = nullptr;
    EXPECT_TRUE(SetCurrentDirectoryA("C:\\WINDOWS\\SYSTEM"));
    EXPECT_EQ(GetCurrentDirectoryA(sizeof buf, buf), 17u);
    EXPECT_STREQ(buf, "C:\\WINDOWS\\SYSTEM");
    // Resolved from C:\WINDOWS\SYSTEM, so ".." leads to C:\WINDOWS. The 18 characters do not count
    // the closing null, and part is left pointing at the file name.
    EXPECT_EQ(GetFullPathNameA("..\\WIN.INI", sizeof buf, buf, &part), 18u);
    EXPECT_STREQ(buf, "C:\\WINDOWS\\WIN.INI");
    EXPECT_STREQ(part, "WIN.INI");
    EXPECT_FALSE(SetCurrentDirectoryA("C:\\NOWHERE"));
    EXPECT_EQ(GetDriveTypeA("C:\\"), static_cast<UINT>(DRIVE_FIXED));
    EXPECT_EQ(GetDriveTypeA("Q:\\"), static_cast<UINT>(DRIVE_NO_ROOT_DIR));
    ULARGE_INTEGER free_bytes;
    EXPECT_TRUE(GetDiskFreeSpaceExA("C:\\", &free_bytes, nullptr, nullptr));
    EXPECT_GT(free_bytes.QuadPart, 0u);
}

TEST(Files, InjectedFaults) {
    TempMachine m;
    CreateDirectoryA("C:\\DATA", nullptr);
    // The last argument is how many bytes may still be written before the fault strikes.
    ASSERT_TRUE(
        winsim::ArmFileFault(winsim::FileFaultKind::Write, "C:\\DATA\\*.BIN", ERROR_DISK_FULL, 10));
    ASSERT_TRUE(winsim::ArmFileFault(winsim::FileFaultKind::Open, "C:\\DATA\\LOCKED.*",
                                     ERROR_ACCESS_DENIED));
    HANDLE h = CreateFileA("C:\\DATA\\OUT.BIN", W, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD n = 0;
    EXPECT_TRUE(WriteFile(h, "12345678", 8, &n, nullptr));
    // The first 8 bytes fit within the limit of 10, so only 2 of these 8 are written. The call
    // fails but still reports those 2.
    EXPECT_FALSE(WriteFile(h, "12345678", 8, &n, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DISK_FULL));
    EXPECT_EQ(n, 2u);
    CloseHandle(h);
    m.Write("C:\\DATA\\BIG.DAT", std::string(100, 'x'));
    EXPECT_FALSE(
        CopyFileA("C:\\DATA\\BIG.DAT", "C:\\DATA\\COPY.BIN", FALSE));  // the copy is refused too
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DISK_FULL));
    // A copy that fails halfway must not leave a partial file behind.
    EXPECT_FALSE(std::filesystem::exists(m.Host("C:\\DATA\\COPY.BIN")));
    // Another process of the machine sees the same faults.
    Holder other([] { return OpenAndKeep("C:\\DATA\\LOCKED.DAT", R, SR); });
    // LOCKED.DAT was never created, yet the answer is access denied and not file not found, so the
    // fault comes before the lookup.
    EXPECT_EQ(other.result(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    winsim::ClearFileFaults();
    h = CreateFileA("C:\\DATA\\OUT.BIN", W, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    // 16 bytes go beyond the former limit of 10, so this succeeds only if clearing really removed
    // the fault.
    EXPECT_TRUE(WriteFile(h, "1234567890abcdef", 16, &n, nullptr));
    CloseHandle(h);
}

}  // namespace
