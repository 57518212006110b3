// A 64 MiB raw job from WritePrinter to the device endpoint of its port, through SPOOL32.EXE
// and the system port monitor, against a plain copy of the same bytes through a Unix socket
// measured in the same run. Goal: at least 0.6 of the plain copy's throughput.
#include <benchmark/benchmark.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "capture.h"
#include "ratio.h"
#include "windows.h"
#include "winsim/common/machine_config.h"
#include "winsim/internal/machine.h"

// Two benchmarks push the same 64 MiB buffer through a Unix stream socket in 1 MiB writes, one
// directly and one by way of a spooled print job, while a reader thread counts what arrives. The
// spooled one first builds a temporary machine directory, starts the spooler on it and makes this
// process its client, so the print calls need that set-up finished. main then looks up both times
// by benchmark name and turns them into a throughput ratio.
extern char** environ;

namespace {

namespace fs = std::filesystem;
// Must stay a whole multiple of kChunk: the write loops send full chunks, 64 of them here, and
// would otherwise read past the end of the buffer.
constexpr size_t kJobBytes = 64u << 20;
constexpr size_t kChunk = 1u << 20;

std::vector<char>& Data() {
    static std::vector<char> data = [] {
        std::vector<char> d(kJobBytes);
        // The value is cut to its low 8 bits: byte 0 is 0, and byte 4096 is 1, since 4096 * 31
        // adds nothing to the low byte and the shift adds 1. Each 4 KiB block is thus the one
        // before it plus one, and the pattern repeats every 1 MiB.
        for (size_t i = 0; i < d.size(); ++i) d[i] = static_cast<char>(i * 31 + (i >> 12));
        return d;
    }();
    return data;
}

// Reads everything from `fd` until the peer closes or `expected` bytes arrived.
size_t Drain(int fd, size_t expected) {
    std::vector<char> buffer(kChunk);
    size_t total = 0;
    while (total < expected) {
        ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
        // Zero means the peer closed and a negative value an error; both end the loop with a short
        // total, which the caller can compare with the size it expected.
        if (n <= 0) break;
        total += static_cast<size_t>(n);
    }
    return total;
}

void PlainSocketCopy(benchmark::State& state) {
    for (auto _ : state) {
        int sv[2];
        ::socketpair(AF_UNIX, SOCK_STREAM, 0, sv);
        // The reader has to run beside the sends: the job is far larger than a socket's buffer, so
        // a blocking send would wait forever with nobody receiving.
        std::thread reader([&] { Drain(sv[1], kJobBytes); });
        for (size_t done = 0; done < kJobBytes; done += kChunk)
            ::send(sv[0], Data().data() + done, kChunk, MSG_NOSIGNAL);
        reader.join();
        ::close(sv[0]);
        ::close(sv[1]);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kJobBytes));
}

// Owns the temporary directory, the spooler process and the listening socket that plays the device
// on LPT1:. Once constructed, the printer is installed and the socket accepts connections.
struct SpoolMachine {
    fs::path root, dir;
    pid_t spooler = -1;
    int listen_fd = -1;

    SpoolMachine() {
        char tmpl[] = "/tmp/spoolbench-XXXXXX";
        // mkdtemp writes the final name into its argument, hence a writable array and not a
        // literal.
        root = mkdtemp(tmpl);
        dir = root / "BENCH";
        winsim::MachineConfig config;
        config.name = "BENCH";
        fs::create_directories(dir / "run" / "devices");
        std::string error;
        config.Save(dir, &error);
        auto system = dir / "c" / "WINDOWS" / "SYSTEM";
        fs::create_directories(system);
        fs::path bin = std::getenv("ZQR4W_BIN_DIR")
                           ? fs::path(std::getenv("ZQR4W_BIN_DIR"))
                           : fs::read_symlink("/proc/self/exe").parent_path() / ".." / "bin";
        fs::copy_file(bin / "LOCALMON.DLL", system / "LOCALMON.DLL");
        std::string exe = (bin / "SPOOL32.EXE").string();
        std::string env = "WINSIM_MACHINE=" + dir.string();
        std::vector<char*> envp;
        for (char** e = environ; *e; ++e) envp.push_back(*e);
        envp.push_back(env.data());
        envp.push_back(nullptr);
        char* argv[] = {exe.data(), nullptr};
        posix_spawn(&spooler, exe.c_str(), nullptr, nullptr, argv, envp.data());
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // The directory is new, so a ready file cannot be left over from an earlier run.
        while (!fs::exists(dir / "run" / "spooler.ready")) {
            if (std::chrono::steady_clock::now() > deadline) {
                std::fprintf(stderr, "spool_bench: SPOOL32.EXE did not start\n");
                std::exit(1);
            }
            std::this_thread::yield();
        }
        winsim::SetCurrentMachineDirForTesting(dir);

        DRIVER_INFO_3A driver{};
        driver.pName = const_cast<LPSTR>("Bench Driver");
        driver.pDriverPath = const_cast<LPSTR>("BENCH.DRV");
        // The driver goes in before the printer, which refers to it by name.
        AddPrinterDriverA(nullptr, 3, reinterpret_cast<LPBYTE>(&driver));
        PRINTER_INFO_2A info{};
        info.pPrinterName = const_cast<LPSTR>("Bench");
        info.pPortName = const_cast<LPSTR>("LPT1:");
        info.pDriverName = driver.pName;
        ClosePrinter(AddPrinterA(nullptr, 2, reinterpret_cast<LPBYTE>(&info)));

        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strcpy(addr.sun_path, (dir / "run" / "devices" / "LPT1.sock").c_str());
        listen_fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        ::bind(listen_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(listen_fd, 4);
    }
    // The spooler is stopped and waited for before the directory it works in is deleted.
    ~SpoolMachine() {
        ::close(listen_fd);
        ::kill(spooler, SIGTERM);
        ::waitpid(spooler, nullptr, 0);
        std::error_code ec;
        fs::remove_all(root, ec);
    }
};

void SpooledJob(benchmark::State& state) {
    SpoolMachine machine;
    HANDLE printer;
    OpenPrinterA(const_cast<LPSTR>("Bench"), &printer, nullptr);
    // The port connects to its device when the chain opens and keeps the connection.
    std::atomic<int> device{-1};
    // accept blocks, so it gets its own thread; the one descriptor it stores serves every
    // iteration.
    std::thread acceptor([&] { device = ::accept(machine.listen_fd, nullptr, nullptr); });
    for (auto _ : state) {
        std::atomic<size_t> received{0};
        std::thread reader([&] {
            while (device < 0) std::this_thread::yield();
            received = Drain(device, kJobBytes);
        });
        DOC_INFO_1A doc{const_cast<LPSTR>("bench"), nullptr, nullptr};
        StartDocPrinterA(printer, 1, reinterpret_cast<LPBYTE>(&doc));
        DWORD written;
        for (size_t done = 0; done < kJobBytes; done += kChunk)
            WritePrinter(printer, Data().data() + done, kChunk, &written);
        EndDocPrinter(printer);
        // Waiting here makes the timed part last until the device side has the bytes, not just
        // until the spooler has taken the job.
        reader.join();
        if (received != kJobBytes) state.SkipWithError("the device did not get the whole job");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kJobBytes));
    ClosePrinter(printer);
    acceptor.join();
    if (device >= 0) ::close(device);
}

// Each iteration is timed alone: the spooler's start and the printer's set-up are no part of
// the job's throughput.
BENCHMARK(PlainSocketCopy)
    ->Name("PlainSocketCopy64MiB")
    ->Iterations(bench::Iterations(5))
    ->UseRealTime();
BENCHMARK(SpooledJob)->Name("SpooledJob64MiB")->Iterations(bench::Iterations(5))->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    Data();  // made before either benchmark runs, so that neither pays for it
    bench::Capture capture;
    benchmark::RunSpecifiedBenchmarks(&capture);
    benchmark::Shutdown();
    // Must match the names the library builds from the registrations below, such as
    // "SpooledJob64MiB/iterations:5/real_time" for a count of 5.
    std::string suffix = "/iterations:" + std::to_string(bench::Iterations(5)) + "/real_time";
    double plain = capture.times["PlainSocketCopy64MiB" + suffix];  // ns a job
    double spooled = capture.times["SpooledJob64MiB" + suffix];
    if (plain > 0 && spooled > 0) {
        double mib = static_cast<double>(kJobBytes) / (1 << 20);
        std::printf("spooled job %.0f MiB/s, plain socket copy %.0f MiB/s\n", mib * 1e9 / spooled,
                    mib * 1e9 / plain);
        // Throughput is the inverse of time, so the plain time goes on top: 60 ms plain against
        // 100 ms spooled gives 0.6, or about 1067 against 640 MiB/s.
        bench::Ratio("spooled 64 MiB raw job / plain socket copy (throughput)", plain / spooled,
                     bench::Goal::AtLeast, 0.6);
    }
    return 0;
}
