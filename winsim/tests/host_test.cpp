// The host service: its encoding, pushes and deferred replies, who it serves, the boot
// list, a restart after the host was killed, and the `winsim` command over it.
#include <windows.h>

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>

#include "winsim/common/ini_text.h"
#include "winsim/proto/host_protocol.h"
#include "winsim/internal/hostlink.h"
#include "winsim/testlib.h"

namespace {

using namespace std::chrono_literals;
using winsim::testing::Machine;
using winsim::testing::MachineOptions;
using winsim::testing::WaitFor;
namespace proto = winsim::proto;
namespace wire = winsim::wire;

// Each value is encoded, decoded into a fresh struct and compared field by field, so a field that
// either direction skips or reads out of order shows up as a mismatch.
TEST(Wire, EveryFieldTypeRoundTrips) {
    proto::CreateProcess::Request r;
    r.host_path = "/x/KPROBE.EXE";
    // The explicit length keeps the embedded NUL. Built from the bare literal, the string would
    // end after "a" and the test would not show that strings travel by length.
    r.command_line = std::string("a\0b", 3);
    r.show = 7;
    // An empty entry must survive between two others, and the last one holds a byte equal to a
    // backslash, which has to pass through unchanged.
    r.environment = {"A=1", "", "B=\x95\x5c"};
    r.inherit_handles = true;
    auto bytes = wire::Encode(r);
    proto::CreateProcess::Request back;
    ASSERT_TRUE(wire::Decode(bytes.data(), bytes.size(), back));
    EXPECT_EQ(back.host_path, r.host_path);
    EXPECT_EQ(back.command_line, r.command_line);
    EXPECT_EQ(back.show, 7u);
    EXPECT_EQ(back.environment, r.environment);
    EXPECT_TRUE(back.inherit_handles);
    // The values follow the declaration order of the reply. 20.5 has an exact binary form, so
    // comparing it for equality is sound.
    proto::Status::Reply s{1, 2, 3, 4, 5, 20.5, true, 6};
    auto sb = wire::Encode(s);
    proto::Status::Reply sback;
    ASSERT_TRUE(wire::Decode(sb.data(), sb.size(), sback));
    EXPECT_EQ(sback.scale, 20.5);
    EXPECT_EQ(sback.waits, 6u);
}

TEST(Wire, ShortCorruptOrLongBodiesAreRefused) {
    proto::Wait::Request w;
    w.handles = {4, 8, 12};
    auto good = wire::Encode(w);
    // The bad bodies derive from one good encoding of three handles. The last case overwrites the
    // leading count, so it promises far more elements than the body holds and decoding must stop
    // at the end of the data.
    struct Case {
        const char* what;
        wire::Bytes body;
    } cases[] = {
        {"empty", {}},
        {"cut in the vector", wire::Bytes(good.begin(), good.begin() + 6)},
        {"cut at the end", wire::Bytes(good.begin(), good.end() - 1)},
        {"a trailing byte", [&] { auto b = good; b.push_back(0); return b; }()},
        {"a count beyond the body", [&] { auto b = good; b[0] = 0xff; b[1] = 0xff; return b; }()},
    };
    for (const auto& c : cases) {
        proto::Wait::Request out;
        EXPECT_FALSE(wire::Decode(c.body.data(), c.body.size(), out)) << c.what;
    }
}

// The request {42, 5} asks for five notes and then the value 42. The notes must come with indexes
// 0 to 4, and all five must be handled before the outer call returns.
TEST(Host, PushesArriveBeforeTheDeferredReplyOfTheirRequest) {
    Machine m;
    m.Attach();
    // Static because the handler captures nothing and still has to count.
    static int notes = 0;
    winsim::hostlink::RegisterPushHandler(proto::Code::EchoNote, [](const uint8_t* body, std::size_t size, int) {
        proto::EchoNote note;
        ASSERT_TRUE(wire::Decode(body, size, note));
        EXPECT_EQ(note.index, static_cast<uint32_t>(notes));
        // Counted before the nested call, so the expected index is already right if another note
        // is handled during it. The nested request asks for 0 notes, which keeps the handler from
        // triggering itself.
        ++notes;
        // A push handler may call the host itself while the outer call waits.
        auto inner = winsim::hostlink::Call<proto::Echo>({100 + note.index, 0});
        EXPECT_EQ(inner.value, 100 + note.index);
    });
    auto reply = winsim::hostlink::Call<proto::Echo>({42, 5});
    EXPECT_EQ(reply.value, 42u);
    EXPECT_EQ(notes, 5);
}

TEST(Host, AClientOfAnotherMachineIsRefused) {
    Machine a({.name = "A"});
    // Never started: only its directory is needed, as the wrong machine to name in the greeting.
    Machine b({.name = "B", .start = false});
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::string path = (a.Dir() / "run" / "host.sock").string();
    std::strcpy(addr.sun_path, path.c_str());
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    winsim::hostlink::Connection c(fd);
    proto::Hello::Request hello;
    // The process and thread ids are real, leaving the machine as the only thing that does not
    // match.
    hello.pid = static_cast<uint32_t>(getpid());
    hello.tid = static_cast<uint32_t>(gettid());
    hello.machine = b.Dir().string();
    auto reply = c.Call<proto::Hello>(hello);
    // The refusal arrives as a proper reply carrying an error code; only the call after it gets no
    // reply at all.
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->error, static_cast<uint32_t>(ERROR_ACCESS_DENIED));
    // Nothing else is served on that connection.
    EXPECT_FALSE(c.Call<proto::Status>({}).has_value());
}

TEST(Host, ARestartedHostStartsCleanAfterAKill) {
    Machine m;
    m.InstallProgram("KPROBE.EXE");
    m.Attach();
    // Created before the program runs, so that the name exists when the holder signals that it has
    // the mutex.
    HANDLE ready = CreateEventA(nullptr, FALSE, FALSE, "held");
    uint32_t holder = m.Run("KPROBE.EXE hold-mutex Crash held");
    ASSERT_EQ(WaitForSingleObject(ready, 20000), WAIT_OBJECT_0);
    m.Detach();  // our own connection would die with the host
    std::ifstream pid_file(m.Dir() / "run" / "host.pid");
    // Stays 0 if the file cannot be opened, and the check below then stops the test. kill with pid
    // 0 would signal this test's own process group.
    pid_t host_pid = 0;
    pid_file >> host_pid;
    ASSERT_GT(host_pid, 0);
    ASSERT_EQ(kill(host_pid, SIGKILL), 0);
    ASSERT_TRUE(WaitFor([&] { return !m.Running(); }));
    // Reaps the host if it is a child of this process; otherwise the call just fails and the
    // result is ignored.
    waitpid(host_pid, nullptr, 0);
    // The machine's processes went with their host.
    ASSERT_TRUE(WaitFor([&] { return kill(static_cast<pid_t>(holder), 0) != 0; }));
    m.Start();
    EXPECT_TRUE(m.Processes().empty());
    EXPECT_EQ(m.RunAndWait("KPROBE.EXE take-mutex Crash 0"), 102u) << "the mutex of the old host is gone";
}

TEST(Host, TheBootListStartsOnceTheHostServes) {
    // Not started yet, because the boot list has to be in machine.ini before the host comes up.
    Machine m({.start = false});
    m.InstallProgram("KPROBE.EXE");
    auto ini = winsim::IniText::Read(m.Dir() / "machine.ini");
    ASSERT_TRUE(ini.has_value());
    ini->Set("boot", "run1", "KPROBE.EXE sleep 600000");
    ini->Set("boot", "run2", "C:\\WINDOWS\\SYSTEM\\KPROBE.EXE exit 0");
    ini->Set("boot", "run3", "NOSUCH.EXE");
    ASSERT_TRUE(ini->Write(m.Dir() / "machine.ini"));
    m.Start();
    auto processes = m.Processes();
    // Only the first entry is sure to be listed: the second exits at once and may or may not still
    // be there, and the third never starts.
    ASSERT_EQ(processes.size() >= 1, true);
    EXPECT_EQ(processes[0].command_line, "KPROBE.EXE sleep 600000");
    EXPECT_EQ(processes[0].modules.at(0).name, "KPROBE.EXE");
    EXPECT_NE(std::ifstream(m.Dir() / "run" / "host.log").peek(), EOF) << "the missing program is logged";
}

// The `winsim` command, as a person would run it.
struct Cli {
    // The arguments pass through the shell, so callers quote them for it. Error output is merged
    // into the text, and the result is the exit code, or -1 if the command did not exit normally.
    int Run(const std::string& args, std::string* out = nullptr) {
        std::string cmd = std::string(std::getenv("ZQR4W_BIN_DIR")) + "/winsim " + args + " 2>&1";
        FILE* p = popen(cmd.c_str(), "r");
        std::string text;
        char buf[512];
        while (fgets(buf, sizeof buf, p)) text += buf;
        int status = pclose(p);
        if (out) *out = text;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
};

TEST(Command, DrivesAMachineAndFailsWithOneLine) {
    Cli cli;
    // A writable array, since mkdtemp replaces the X characters in place.
    char templ[] = "/tmp/winsim-cli-XXXXXX";
    ASSERT_NE(mkdtemp(templ), nullptr);
    std::string root = templ, dir = root + "/PC";
    std::string out;
    EXPECT_EQ(cli.Run("machine create " + dir + " --name PC --edition XP --timescale 10 --no-admin", &out), 0) << out;
    EXPECT_NE(cli.Run("machine create " + dir + " --name PC", &out), 0);
    // One newline means the failure was reported as a single line.
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
    EXPECT_NE(cli.Run("machine create " + root + "/X --name NAMEWITHMORETHAN15", &out), 0);
    EXPECT_NE(cli.Run("machine create " + root + "/X --name X --address 10.0.0.1", &out), 0);
    EXPECT_NE(cli.Run("up " + root + "/NOSUCH", &out), 0);
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
    EXPECT_TRUE(std::filesystem::is_directory(dir + "/c/WINDOWS/system32"));
    std::filesystem::copy_file(std::string(std::getenv("ZQR4W_BIN_DIR")) + "/KPROBE.EXE", dir + "/c/WINDOWS/system32/KPROBE.EXE");
    EXPECT_EQ(cli.Run("up " + dir, &out), 0) << out;
    EXPECT_NE(cli.Run("up " + dir, &out), 0) << "already running";
    // With --wait the command's exit code is the program's own, here 3. Inside the shell's double
    // quotes these backslashes stay as they are.
    EXPECT_EQ(cli.Run("run " + dir + " --wait -- \"C:\\WINDOWS\\system32\\KPROBE.EXE exit 3\"", &out), 3) << out;
    EXPECT_EQ(out, "");
    EXPECT_NE(cli.Run("run " + dir + " --wait -- NOSUCH.EXE", &out), 0);
    EXPECT_EQ(cli.Run("run " + dir + " -- KPROBE.EXE sleep 600000", &out), 0) << out;
    // Without --wait the first line printed is the process id, which the kill below uses.
    std::string pid = out.substr(0, out.find('\n'));
    EXPECT_EQ(cli.Run("ps " + dir, &out), 0);
    EXPECT_NE(out.find("KPROBE.EXE sleep 600000"), std::string::npos) << out;
    EXPECT_EQ(cli.Run("clock " + dir + " --stop", &out), 0) << out;
    EXPECT_EQ(cli.Run("clock " + dir + " --advance 1000", &out), 0) << out;
    EXPECT_NE(cli.Run("clock " + dir + " --scale -1", &out), 0);
    EXPECT_EQ(cli.Run("status " + dir, &out), 0);
    EXPECT_NE(out.find("stopped"), std::string::npos) << out;
    EXPECT_EQ(cli.Run("kill " + dir + " " + pid, &out), 0) << out;
    EXPECT_NE(cli.Run("kill " + dir + " 1", &out), 0);
    EXPECT_EQ(cli.Run("down " + dir, &out), 0) << out;
    EXPECT_NE(cli.Run("down " + dir, &out), 0);
    // Asking about a machine that is down is no error: the exit code is 0 and the text tells the
    // state.
    EXPECT_EQ(cli.Run("status " + dir, &out), 0);
    EXPECT_NE(out.find("not running"), std::string::npos) << out;
    std::filesystem::remove_all(root);
}

TEST(Command, DownEndsProcessesInOrder) {
    Machine m;
    m.InstallProgram("KPROBE.EXE");
    uint32_t pid = m.Run("KPROBE.EXE sleep 600000");
    ASSERT_TRUE(m.IsRunning(pid));
    // SIGTERM became ExitProcess(0): nothing had to be killed.
    EXPECT_EQ(m.Stop(20000), 0u);
    // Signal 0 delivers nothing and only tests whether the process still exists.
    EXPECT_NE(kill(static_cast<pid_t>(pid), 0), 0);
}

}  // namespace
