// winsim's system port monitor on its own, loaded the way the spooler loads it: its table,
// its ports, the device endpoint it writes to and reads from, its time-outs and its failures.
#include <dlfcn.h>

#include "spool_fixture.h"

using namespace spooltest;

namespace {

class LocalMonitorTest : public ::testing::Test {
  protected:
    void SetUp() override {
        winsim::SetCurrentMachineDirForTesting(machine.dir);
        module = ::dlopen((machine.SystemDir() / "LOCALMON.DLL").c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(module, nullptr) << ::dlerror();
        auto init =
            reinterpret_cast<PFN_INITIALIZEMONITOREX>(::dlsym(module, "InitializeMonitorEx"));
        ASSERT_NE(init, nullptr);
        ASSERT_TRUE(init(
            const_cast<LPSTR>("System\\CurrentControlSet\\control\\Print\\Monitors\\Local Port"),
            &table));
    }
    void TearDown() override {
        if (module) ::dlclose(module);
    }
    Machine machine{"ALPHA"};
    void* module = nullptr;
    MONITOR table{};
};

TEST_F(LocalMonitorTest, TableHasEverySlotThePortManagerCalls) {
    EXPECT_EQ(table.pfnOpenPortEx, nullptr);  // a port monitor, not a language monitor
    for (auto* slot :
         {reinterpret_cast<void*>(table.pfnEnumPorts), reinterpret_cast<void*>(table.pfnOpenPort),
          reinterpret_cast<void*>(table.pfnStartDocPort),
          reinterpret_cast<void*>(table.pfnWritePort), reinterpret_cast<void*>(table.pfnReadPort),
          reinterpret_cast<void*>(table.pfnEndDocPort), reinterpret_cast<void*>(table.pfnClosePort),
          reinterpret_cast<void*>(table.pfnGetPrinterDataFromPort),
          reinterpret_cast<void*>(table.pfnSetPortTimeOuts)})
        EXPECT_NE(slot, nullptr);
    for (DWORD level : {1u, 2u}) {
        DWORD needed = 0, count = 0;
        EXPECT_FALSE(table.pfnEnumPorts(nullptr, level, nullptr, 0, &needed, &count));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
        std::vector<BYTE> buffer(needed);
        ASSERT_TRUE(table.pfnEnumPorts(nullptr, level, buffer.data(), needed, &needed, &count));
        EXPECT_EQ(count, 9u);
        EXPECT_STREQ(reinterpret_cast<PORT_INFO_1A*>(buffer.data())[0].pName, "LPT1:");
    }
}

TEST_F(LocalMonitorTest, WritesGoToTheDeviceAndReadsComeBack) {
    Device device(machine, "USB001");
    HANDLE port;
    ASSERT_TRUE(table.pfnOpenPort(const_cast<LPSTR>("USB001"), &port));
    COMMTIMEOUTS timeouts{0, 0, 5000, 0, 0};
    ASSERT_TRUE(table.pfnSetPortTimeOuts(port, &timeouts, 0));
    DOC_INFO_1A doc{const_cast<LPSTR>("d"), nullptr, nullptr};
    ASSERT_TRUE(
        table.pfnStartDocPort(port, const_cast<LPSTR>("P"), 1, 1, reinterpret_cast<LPBYTE>(&doc)));
    DWORD n = 0;
    ASSERT_TRUE(
        table.pfnWritePort(port, reinterpret_cast<LPBYTE>(const_cast<char*>("ping")), 4, &n));
    EXPECT_EQ(n, 4u);
    ASSERT_TRUE(WaitFor([&] { return device.Bytes() == "ping"; }));
    device.Reply("pong");
    char answer[16] = {};
    ASSERT_TRUE(table.pfnReadPort(port, reinterpret_cast<LPBYTE>(answer), sizeof answer, &n));
    EXPECT_EQ(std::string(answer, n), "pong");
    // Nothing more within a short time-out: a read of no bytes.
    COMMTIMEOUTS quick{0, 0, 10, 0, 0};
    ASSERT_TRUE(table.pfnSetPortTimeOuts(port, &quick, 0));
    ASSERT_TRUE(table.pfnReadPort(port, reinterpret_cast<LPBYTE>(answer), sizeof answer, &n));
    EXPECT_EQ(n, 0u);
    EXPECT_TRUE(table.pfnEndDocPort(port));
    EXPECT_TRUE(table.pfnClosePort(port));
}

// A port whose device is not there (a printer not switched on yet) fails its writes and reads
// with ERROR_NOT_READY, so the spooler keeps the job; a device that starts listening later is
// found by the next read, which returns at once, and by the next write.
TEST_F(LocalMonitorTest, PortWithoutDeviceFailsUntilOneListensAndFailuresAreTold) {
    HANDLE port;
    ASSERT_TRUE(table.pfnOpenPort(const_cast<LPSTR>("LPT3:"), &port));
    DWORD n = 0;
    auto write = [&](const char* text) {
        return table.pfnWritePort(port, reinterpret_cast<LPBYTE>(const_cast<char*>(text)),
                                  static_cast<DWORD>(std::strlen(text)), &n);
    };
    EXPECT_FALSE(write("lost"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_READY));
    EXPECT_EQ(n, 0u);
    char buffer[4];
    EXPECT_FALSE(table.pfnReadPort(port, reinterpret_cast<LPBYTE>(buffer), 4, &n));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_READY));

    struct Case {
        const char* mode;
        bool open_fails;
        DWORD write_error;
    } cases[] = {{"fail-write", false, ERROR_WRITE_FAULT},
                 {"fail-open", true, ERROR_NOT_READY},
                 {"ok", false, ERROR_NOT_READY}};
    for (auto& c : cases) {
        SCOPED_TRACE(c.mode);
        ASSERT_EQ(RunTool({"winsim", "port", machine.dir.string(), "LPT3:", c.mode}, machine.dir),
                  0);
        HANDLE other = nullptr;
        BOOL opened = table.pfnOpenPort(const_cast<LPSTR>("LPT3:"), &other);
        EXPECT_EQ(!opened, c.open_fails);
        if (c.open_fails) {
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_READY));
        }
        if (opened) table.pfnClosePort(other);
        EXPECT_FALSE(write("x"));
        EXPECT_EQ(GetLastError(), c.write_error);
    }

    // Switched on: the read finds it without waiting out a time-out, and the data goes to it.
    COMMTIMEOUTS slow{0, 0, 60000, 0, 0};
    ASSERT_TRUE(table.pfnSetPortTimeOuts(port, &slow, 0));
    Device device(machine, "LPT3");
    n = 7;
    EXPECT_TRUE(table.pfnReadPort(port, reinterpret_cast<LPBYTE>(buffer), 4, &n));
    EXPECT_EQ(n, 0u);
    EXPECT_TRUE(write("on"));
    EXPECT_EQ(n, 2u);
    EXPECT_TRUE(WaitFor([&] { return device.Bytes() == "on"; })) << device.Bytes();
    EXPECT_TRUE(table.pfnClosePort(port));
}

// A device that goes away (a printer switched off) fails the port's writes and reads with
// ERROR_NOT_READY instead of taking the data into nothing; once it listens again the port
// connects to it by itself and the data goes on.
TEST_F(LocalMonitorTest, APortWhoseDeviceWentAwayFailsUntilItIsBack) {
    auto device = std::make_unique<Device>(machine, "LPT2");
    HANDLE port;
    ASSERT_TRUE(table.pfnOpenPort(const_cast<LPSTR>("LPT2:"), &port));
    COMMTIMEOUTS quick{0, 0, 10, 0, 0};
    ASSERT_TRUE(table.pfnSetPortTimeOuts(port, &quick, 0));
    DWORD n = 0;
    auto write = [&](const char* text) {
        return table.pfnWritePort(port, reinterpret_cast<LPBYTE>(const_cast<char*>(text)),
                                  static_cast<DWORD>(std::strlen(text)), &n);
    };
    ASSERT_TRUE(write("one"));
    ASSERT_TRUE(WaitFor([&] { return device->Bytes() == "one"; }));
    device.reset();
    fs::remove(machine.Run() / "devices" / "LPT2.sock");
    char buffer[8];
    EXPECT_TRUE(WaitFor([&] {
        return !table.pfnReadPort(port, reinterpret_cast<LPBYTE>(buffer), sizeof buffer, &n) ||
               !write("lost");
    }));
    EXPECT_FALSE(write("off"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_READY));
    EXPECT_EQ(n, 0u);
    device = std::make_unique<Device>(machine, "LPT2");
    EXPECT_TRUE(write("two"));
    EXPECT_EQ(n, 3u);
    EXPECT_TRUE(WaitFor([&] { return device->Bytes() == "two"; })) << device->Bytes();
    EXPECT_TRUE(table.pfnClosePort(port));
}

// A device that answers first and takes a long write in only once its answer has been read:
// the port reads the answer while its write still waits for the device (a page larger than
// the socket buffer, with the device's status coming back meanwhile).
TEST_F(LocalMonitorTest, ReadGoesOnWhileALongWriteWaitsForTheDevice) {
    auto path = machine.Run() / "devices" / "LPT2.sock";
    fs::create_directories(path.parent_path());
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strcpy(addr.sun_path, path.c_str());
    int listen_fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_EQ(::bind(listen_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ::listen(listen_fd, 1);
    std::atomic<bool> answer_read{false};
    std::atomic<size_t> received{0};
    std::thread device([&] {
        int c = ::accept(listen_fd, nullptr, nullptr);
        if (c < 0) return;
        char first;
        ::recv(c, &first, 1, MSG_PEEK);  // the write has begun
        ::send(c, "status", 6, MSG_NOSIGNAL);
        // Takes nothing in until the port has read the status (or gives up after a while).
        WaitFor([&] { return answer_read.load(); }, 10);
        char buffer[65536];
        for (;;) {
            ssize_t n = ::recv(c, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            received += static_cast<size_t>(n);
        }
        ::close(c);
    });
    HANDLE port;
    ASSERT_TRUE(table.pfnOpenPort(const_cast<LPSTR>("LPT2:"), &port));
    COMMTIMEOUTS timeouts{0, 0, 5000, 0, 0};
    ASSERT_TRUE(table.pfnSetPortTimeOuts(port, &timeouts, 0));
    DOC_INFO_1A doc{const_cast<LPSTR>("d"), nullptr, nullptr};
    ASSERT_TRUE(
        table.pfnStartDocPort(port, const_cast<LPSTR>("P"), 1, 1, reinterpret_cast<LPBYTE>(&doc)));
    std::vector<BYTE> page(4u << 20, 0x5A);
    std::atomic<bool> write_done{false};
    DWORD written = 0;
    std::thread writer([&] {
        table.pfnWritePort(port, page.data(), static_cast<DWORD>(page.size()), &written);
        write_done = true;
    });
    char answer[16] = {};
    DWORD n = 0;
    EXPECT_TRUE(table.pfnReadPort(port, reinterpret_cast<LPBYTE>(answer), sizeof answer, &n));
    EXPECT_EQ(std::string(answer, n), "status");
    EXPECT_FALSE(write_done.load()) << "the device has not taken the write in yet";
    answer_read = true;
    writer.join();
    EXPECT_EQ(written, page.size());
    EXPECT_TRUE(table.pfnEndDocPort(port));
    EXPECT_TRUE(table.pfnClosePort(port));
    device.join();
    ::close(listen_fd);
    EXPECT_EQ(received.load(), page.size());
}

}  // namespace
