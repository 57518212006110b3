// One multi-page job file, printed several times on one Windows 98 machine, to two printers:
// the family printer on LPT1: (spooler, the language monitor's framing, the extension monitor,
// the port manager, the system port monitor, the simulated printer) and a printer whose driver
// names no monitor on LPT2: (spooler, the system port monitor, a device that only counts bytes).
// Each job is timed from its print to its full arrival at the device: the printer's notice of
// the job's end (the "JOB END" it sends every host connection once the last sheet is out) for
// the chain, the byte count for the raw path; the benchmark wakes on either as it comes, it
// does not poll. Goal: the chain within 1.2 times the raw spooler path.
//
// Per page the chain adds to the raw path the language monitor's framing and page block (one
// copy into extension-monitor memory), its read of the job after each page (a round trip to the
// spooler) and the printer's PageTaken; the extension monitor sends each page from a thread of
// its own while the language monitor assembles the next, so the PageTaken round trip and the
// sending overlap the next page instead of following each other. What is left of the chain's
// own time is mostly that assembly and the job read, about 0.2 ms a page on a quiet machine.
#include <benchmark/benchmark.h>

#if __has_include("winsim/testlib_spool.h") && __has_include("simulated_printer.h")

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "capture.h"
#include "device_protocol.h"
#include "ratio.h"
#include "simulated_printer.h"
#include "winsim/testlib.h"
#include "winsim/testlib_spool.h"

namespace {

namespace fs = std::filesystem;
using namespace winsim::testing;
using namespace std::chrono_literals;

constexpr const char kChainPrinter[] = "Kavro QLM4820";
constexpr const char kRawPrinter[] = "Raw Bench";
// The job's pages and the simulated printer's speed and page memory. The printer has the page
// memory of a real printer of its class, several MiB, so it takes the job's pages as they come
// and prints them meanwhile; its own sheet time is part of the chain's only where the pages
// arrive faster than it prints them.
constexpr int kPages = 16;
constexpr int kPagesPerMinute = 60000;
constexpr const char kPageMemory[] = "8M";
// The machine's clock runs this many times faster than real time; the printer keeps it.
constexpr int kTimeScale = 20;
// The jobs each path prints.
int Jobs() {
    return bench::Iterations(4);
}

fs::path BinDir() {
    const char* bin = std::getenv("ZQR4W_BIN_DIR");
    return bin ? fs::path(bin) : fs::read_symlink("/proc/self/exe").parent_path() / ".." / "bin";
}

// A Unix stream socket and the address of socket_path.
int UnixSocket(const fs::path& socket_path, sockaddr_un* addr) {
    *addr = {};
    addr->sun_family = AF_UNIX;
    std::strncpy(addr->sun_path, socket_path.c_str(), sizeof addr->sun_path - 1);
    return ::socket(AF_UNIX, SOCK_STREAM, 0);
}

// A count that a benchmark thread waits on, woken as it grows.
class Counter {
  public:
    void Add(size_t n) {
        {
            std::lock_guard lock(mutex_);
            count_ += n;
        }
        grown_.notify_all();
    }
    size_t Value() {
        std::lock_guard lock(mutex_);
        return count_;
    }
    bool WaitFor(size_t at_least, std::chrono::milliseconds timeout) {
        std::unique_lock lock(mutex_);
        return grown_.wait_for(lock, timeout, [&] { return count_ >= at_least; });
    }

  private:
    std::mutex mutex_;
    std::condition_variable grown_;
    size_t count_ = 0;
};

// A second host connection to the simulated printer that only listens: it counts the printer's
// notices of jobs finished whole ("JOB END ID PAGES kPages", sent to every connection).
class JobEndListener {
  public:
    explicit JobEndListener(const fs::path& socket_path) {
        sockaddr_un addr;
        fd_ = UnixSocket(socket_path, &addr);
        if (fd_ < 0 || ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
            throw std::runtime_error("cannot connect to " + socket_path.string());
        reader_ = std::thread([this] { Read(); });
    }
    ~JobEndListener() {
        ::shutdown(fd_, SHUT_RDWR);
        reader_.join();
        ::close(fd_);
    }
    Counter& Ends() { return ends_; }

  private:
    void Read() {
        zqr4w::device::FrameReader frames;
        std::vector<uint8_t> buffer(1 << 16);
        for (ssize_t n; (n = ::recv(fd_, buffer.data(), buffer.size(), 0)) > 0;) {
            frames.Feed({buffer.data(), static_cast<size_t>(n)});
            while (auto f = frames.Next()) {
                std::string text(f->payload.begin(), f->payload.end());
                if (f->type == zqr4w::device::FrameType::BackChannel &&
                    text.rfind("JOB END ", 0) == 0 && text.find(whole_) != std::string::npos)
                    ends_.Add(1);
            }
        }
    }

    int fd_ = -1;
    std::string whole_ = " PAGES " + std::to_string(kPages) + "\n";
    Counter ends_;
    std::thread reader_;
};

// A device endpoint of a port that reads and counts every byte of every connection.
class CountingDevice {
  public:
    explicit CountingDevice(const fs::path& socket_path) {
        sockaddr_un addr;
        listen_fd_ = UnixSocket(socket_path, &addr);
        if (listen_fd_ < 0 ||
            ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            ::listen(listen_fd_, 4) != 0)
            throw std::runtime_error("cannot listen on " + socket_path.string());
        acceptor_ = std::thread([this] { Accept(); });
    }
    ~CountingDevice() {
        ::shutdown(listen_fd_, SHUT_RDWR);
        acceptor_.join();
        {
            std::lock_guard lock(mutex_);
            for (int fd : connections_) ::shutdown(fd, SHUT_RDWR);
        }
        for (auto& r : readers_) r.join();
        for (int fd : connections_) ::close(fd);
        ::close(listen_fd_);
    }
    Counter& Received() { return received_; }

  private:
    void Accept() {
        for (;;) {
            int fd = ::accept(listen_fd_, nullptr, nullptr);
            if (fd < 0) return;
            std::lock_guard lock(mutex_);
            connections_.push_back(fd);
            readers_.emplace_back([this, fd] {
                std::vector<char> buffer(1 << 20);
                for (ssize_t n; (n = ::recv(fd, buffer.data(), buffer.size(), 0)) > 0;)
                    received_.Add(static_cast<size_t>(n));
            });
        }
    }

    int listen_fd_ = -1;
    Counter received_;
    std::mutex mutex_;
    std::vector<int> connections_;
    std::vector<std::thread> readers_;
    std::thread acceptor_;
};

struct Setup {
    std::unique_ptr<Machine> machine;
    std::unique_ptr<zqr4w::printer::SimulatedPrinter> printer;
    std::unique_ptr<CountingDevice> raw_device;
    std::unique_ptr<JobEndListener> job_ends;
    fs::path job;
    size_t job_bytes = 0;
    std::string error;

    Setup() {
        for (const char* f : {"ZQR4WLMA.DLL", "ZQR4WSMA.DLL", "ZQR4WPTA.DLL", "ZQR4WEMA.DLL",
                              "zqr4w-job", "zqr4w-printer"})
            if (!fs::exists(BinDir() / f)) {
                error = std::string(f) + " is not built";
                return;
            }
        machine = std::make_unique<Machine>(
            MachineOptions{.edition = "98", .time_scale = kTimeScale, .start = false});
        spool::InstallFamily(*machine, {{kChainPrinter, "LPT1:"}});
        machine->Start();
        printer = std::make_unique<zqr4w::printer::SimulatedPrinter>(machine->Dir(), "LPT1:");
        if (!printer->Start(BinDir() / "zqr4w-printer", {"--speed", std::to_string(kPagesPerMinute), "--memory", kPageMemory},
                            &error))
            return;
        job_ends = std::make_unique<JobEndListener>(printer->DeviceSocket());
        if (!spool::WaitForSpooler(*machine, 30s)) {
            error = "the spooler did not start";
            return;
        }
        // The raw spooler path: a driver that names no language monitor, on its own port.
        machine->Attach();
        DRIVER_INFO_3A driver{};
        driver.pName = const_cast<LPSTR>("Raw Bench Driver");
        driver.pDriverPath = const_cast<LPSTR>("RAWBENCH.DRV");
        driver.pDefaultDataType = const_cast<LPSTR>("RAW");
        PRINTER_INFO_2A info{};
        info.pPrinterName = const_cast<LPSTR>(kRawPrinter);
        info.pPortName = const_cast<LPSTR>("LPT2:");
        info.pDriverName = driver.pName;
        info.pPrintProcessor = const_cast<LPSTR>("WINPRINT");
        info.pDatatype = const_cast<LPSTR>("RAW");
        info.Attributes = PRINTER_ATTRIBUTE_QUEUED;
        HANDLE added = nullptr;
        if (!AddPrinterDriverA(nullptr, 3, reinterpret_cast<LPBYTE>(&driver)) ||
            !(added = AddPrinterA(nullptr, 2, reinterpret_cast<LPBYTE>(&info)))) {
            error = "cannot add the raw printer: error " + std::to_string(GetLastError());
            return;
        }
        ClosePrinter(added);
        machine->Detach();
        raw_device = std::make_unique<CountingDevice>(winsim::MachinePaths{machine->Dir()}.Run() /
                                                      "devices" / "LPT2.sock");

        job = machine->Dir() / "bench.prn";
        std::string command = (BinDir() / "zqr4w-job").string() + " '" + job.string() +
                              "' --pages " + std::to_string(kPages) +
                              " --bands 8 --band-bytes 32768";
        if (std::system(command.c_str()) != 0) {
            error = "zqr4w-job failed";
            return;
        }
        job_bytes = fs::file_size(job);
    }
};

Setup& TheSetup() {
    static Setup setup;
    return setup;
}

// Prints the job once per iteration and waits for `counter` to reach what `arrived` gives for
// the job's end.
template <typename Arrived>
void PrintAndTime(benchmark::State& state, const char* printer, Counter& counter,
                  Arrived arrived) {
    Setup& s = TheSetup();
    if (!s.error.empty()) {
        state.SkipWithError(s.error.c_str());
        for (auto _ : state) {
        }
        return;
    }
    int n = 0;
    for (auto _ : state) {
        ++n;
        auto start = std::chrono::steady_clock::now();
        spool::PrintFile(*s.machine, printer, s.job, "bench " + std::to_string(n));
        bool done = counter.WaitFor(arrived(n), 120s);
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        if (!done) {
            state.SkipWithError("the job did not arrive at its device");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s.job_bytes));
    state.counters["job_MiB"] = static_cast<double>(s.job_bytes) / (1 << 20);
    spool::WaitForNoJobs(*s.machine, printer, 30s);
}

void RawSpoolerPath(benchmark::State& state) {
    Setup& s = TheSetup();
    Counter none;
    Counter& received = s.raw_device ? s.raw_device->Received() : none;
    size_t before = received.Value();
    PrintAndTime(state, kRawPrinter, received,
                 [&](int n) { return before + static_cast<size_t>(n) * s.job_bytes; });
}

void WholeChain(benchmark::State& state) {
    Setup& s = TheSetup();
    Counter none;
    Counter& ends = s.job_ends ? s.job_ends->Ends() : none;
    size_t before = ends.Value();
    PrintAndTime(state, kChainPrinter, ends,
                 [&](int n) { return before + static_cast<size_t>(n); });
}

BENCHMARK(RawSpoolerPath)->Iterations(Jobs())->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(WholeChain)->Iterations(Jobs())->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    bench::Capture capture;
    benchmark::RunSpecifiedBenchmarks(&capture);
    benchmark::Shutdown();
    std::string suffix = "/iterations:" + std::to_string(Jobs()) + "/manual_time";
    double raw = capture.times["RawSpoolerPath" + suffix];
    double chain = capture.times["WholeChain" + suffix];
    if (raw > 0 && chain > 0) {
        std::printf("a job: %.0f ms through the chain, %.0f ms on the raw spooler path\n", chain,
                    raw);
        bench::Ratio("4 MiB job through the whole chain / raw spooler path", chain / raw,
                     bench::Goal::AtMost, 1.2);
        // The printer's own sheet time (machine time at the machine's scale), its own leg:
        // what the chain costs beside it.
        double sheets = kPages * 60000.0 / kPagesPerMinute / kTimeScale;
        std::printf("of the chain's %.1f ms, %.1f ms are the printer's sheets\n", chain, sheets);
        bench::Ratio("the chain without the printer's sheet time / raw spooler path",
                     (chain - sheets) / raw);
    }
    return 0;
}

#else

int main() {
    std::printf("lm_chain_bench: the spooler test library or the simulated printer is not built\n");
    return 0;
}

#endif
