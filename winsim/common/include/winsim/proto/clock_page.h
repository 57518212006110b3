// The machine clock, kept in a small shared file that every host and process of the clock
// maps: machine time = base_machine + (real time since base_real) x scale, or base_machine
// alone while stopped. Readers compute the time themselves (GetTickCount costs no round
// trip); writers (the `winsim clock` command, a host creating the clock) hold an flock on
// the file and bump a sequence count around their change, so readers never see half of it.
// A lone machine's clock is <machine>/run/clock.page; machines of a network share
// <network>/clock.page. After a change the writer tells the hosts (proto::ClockChanged).
#pragma once

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace winsim::clock {

inline constexpr uint32_t kPageMagic = 0x4b4c4357;  // "WCLK"

struct Page {
    std::atomic<uint32_t> magic;
    std::atomic<uint32_t> seq;  // odd while a writer changes the fields
    std::atomic<int64_t> base_real_ns;
    std::atomic<int64_t> base_machine_ns;
    std::atomic<uint64_t> scale_bits;  // a double
    std::atomic<uint32_t> stopped;
};
static_assert(std::atomic<int64_t>::is_always_lock_free);

inline int64_t RealNowNs() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

inline std::filesystem::path PagePath(const std::filesystem::path& machine_dir, const std::string& network) {
    if (!network.empty()) return std::filesystem::path(network) / "clock.page";
    return machine_dir / "run" / "clock.page";
}

struct State {
    int64_t base_real_ns = 0;
    int64_t base_machine_ns = 0;
    double scale = 1;
    bool stopped = false;

    int64_t MachineAt(int64_t real_ns) const {
        if (stopped) return base_machine_ns;
        return base_machine_ns + static_cast<int64_t>(static_cast<double>(real_ns - base_real_ns) * scale);
    }
    // Real nanoseconds from now until the machine reaches `machine_ns`; -1 while stopped.
    int64_t RealUntil(int64_t machine_ns, int64_t real_now) const {
        int64_t m = MachineAt(real_now);
        if (machine_ns <= m) return 0;
        if (stopped) return -1;
        return static_cast<int64_t>(static_cast<double>(machine_ns - m) / scale) + 1;
    }
};

class Clock {
    struct Key {};

public:
    Clock(Key, int fd, Page* page) : fd_(fd), page_(page) {}

    // Maps the page, creating it (running, at the given scale) when it does not exist.
    static std::unique_ptr<Clock> Open(const std::filesystem::path& file, double initial_scale, std::string* error) {
        int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0) {
            if (error) *error = "cannot open the clock " + file.string() + ": " + std::strerror(errno);
            return nullptr;
        }
        ::flock(fd, LOCK_EX);
        struct stat st {};
        ::fstat(fd, &st);
        if (st.st_size < static_cast<off_t>(sizeof(Page)) && ::ftruncate(fd, sizeof(Page)) != 0) {
            ::flock(fd, LOCK_UN);
            ::close(fd);
            if (error) *error = "cannot size the clock " + file.string();
            return nullptr;
        }
        void* p = ::mmap(nullptr, sizeof(Page), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (p == MAP_FAILED) {
            ::flock(fd, LOCK_UN);
            ::close(fd);
            if (error) *error = "cannot map the clock " + file.string();
            return nullptr;
        }
        auto clock = std::make_unique<Clock>(Key{}, fd, static_cast<Page*>(p));
        if (clock->page_->magic.load() != kPageMagic) {
            State s;
            s.base_real_ns = RealNowNs();
            // Machine time starts where Linux uptime is, as a tick count since boot would.
            s.base_machine_ns = s.base_real_ns;
            s.scale = initial_scale > 0 ? initial_scale : 1;
            clock->WriteLocked(s);
            clock->page_->magic.store(kPageMagic);
        }
        ::flock(fd, LOCK_UN);
        return clock;
    }

    ~Clock() {
        ::munmap(page_, sizeof(Page));
        ::close(fd_);
    }
    Clock(const Clock&) = delete;
    Clock& operator=(const Clock&) = delete;

    State Read() const {
        State s;
        for (;;) {
            uint32_t a = page_->seq.load(std::memory_order_acquire);
            if (a & 1) continue;
            s.base_real_ns = page_->base_real_ns.load(std::memory_order_relaxed);
            s.base_machine_ns = page_->base_machine_ns.load(std::memory_order_relaxed);
            uint64_t bits = page_->scale_bits.load(std::memory_order_relaxed);
            std::memcpy(&s.scale, &bits, sizeof bits);
            s.stopped = page_->stopped.load(std::memory_order_relaxed) != 0;
            std::atomic_thread_fence(std::memory_order_acquire);
            if (page_->seq.load(std::memory_order_relaxed) == a) return s;
        }
    }

    int64_t NowNs() const { return Read().MachineAt(RealNowNs()); }
    int64_t NowMs() const { return NowNs() / 1000000; }

    // Changes, each keeping machine time continuous at the moment of the change.
    void SetScale(double scale) {
        Change([&](State& s) {
            s.stopped = false;
            s.scale = scale;
        });
    }
    void Stop() { Change([](State& s) { s.stopped = true; }); }
    void Start() { Change([](State& s) { s.stopped = false; }); }
    void Advance(int64_t ms) { Change([&](State& s) { s.base_machine_ns += ms * 1000000; }); }

private:

    template <class F>
    void Change(F&& f) {
        ::flock(fd_, LOCK_EX);
        State s = Read();
        int64_t real = RealNowNs();
        s.base_machine_ns = s.MachineAt(real);
        s.base_real_ns = real;
        f(s);
        WriteLocked(s);
        ::flock(fd_, LOCK_UN);
    }

    void WriteLocked(const State& s) {
        page_->seq.fetch_add(1, std::memory_order_acq_rel);
        page_->base_real_ns.store(s.base_real_ns, std::memory_order_relaxed);
        page_->base_machine_ns.store(s.base_machine_ns, std::memory_order_relaxed);
        uint64_t bits;
        std::memcpy(&bits, &s.scale, sizeof bits);
        page_->scale_bits.store(bits, std::memory_order_relaxed);
        page_->stopped.store(s.stopped ? 1 : 0, std::memory_order_relaxed);
        page_->seq.fetch_add(1, std::memory_order_release);
    }

    int fd_;
    Page* page_;
};

}  // namespace winsim::clock
