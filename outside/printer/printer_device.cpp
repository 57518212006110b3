/*
 * Runs a simulated printer behind two Unix sockets, one for hosts that send jobs and queries, one
 * for one-line shell commands. Run accepts connections on the caller's thread; a thread per host
 * feeds frames or a raw job stream into the shared PrinterState, and the engine thread prints its
 * sheets and runs its timers. That state is guarded by mu_, and whoever changes it calls Changed
 * after letting go of the lock, which admits waiting pages, asks the saver thread for a write,
 * wakes the engine and broadcasts the new status. Start must have succeeded before Run is called,
 * and Run must have returned before the object is destroyed.
 */
#include "printer_device.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <deque>
#include <fstream>
#include <sstream>

#include "device_protocol.h"
#include "device_requests.h"
#include "raw_stream.h"
#include "job_request_codes.h"
#include "printer_shell.h"
#include "printer_status_record.h"
#include "winsim/common/machine_config.h"
#include "winsim/proto/clock_page.h"

namespace zqr4w::printer {

using device::FrameType;

constexpr int kSendTimeoutMs = 5000;
// A raw page larger than the whole page memory is read in pieces of this size.
constexpr size_t kOversizeReadBytes = 16 * 1024;

// One host's connection, shared between its Serve thread, the connections_ list and the copies of
// that list made for sending. The last of them to let go closes the descriptor.
struct PrinterDevice::Connection {
    int fd = -1;
    uint32_t id = 0;
    // The Serve thread answers on this socket while other threads broadcast on it. The lock is
    // held for a whole frame, so the bytes of two frames never mix.
    std::mutex writeMu;
    std::thread thread;
    // Set as the last act of Serve. AcceptLoop joins and drops connections that carry it.
    std::atomic<bool> done{false};
    std::deque<device::Frame> waiting;  // job frames the page memory has no room for yet (mu_)

    // The descriptor lives as long as the connection: a thread that still holds an ended
    // connection (a broadcast, pages taken) sends on it in vain, never on a reused number.
    ~Connection() {
        if (fd >= 0) ::close(fd);
    }

    // A host that stops reading must not stall the printer: a frame that cannot be written
    // within kSendTimeoutMs ends the connection.
    bool Send(const std::vector<uint8_t>& bytes) {
        std::lock_guard lock(writeMu);
        size_t at = 0;
        while (at < bytes.size()) {
            // MSG_DONTWAIT makes a full socket buffer return EAGAIN, so the waiting happens in the
            // poll below, where it has a limit. MSG_NOSIGNAL turns a vanished host into an error
            // instead of a SIGPIPE that would end the process.
            ssize_t n =
                ::send(fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                // The limit counts for each wait, not for the whole frame: a host that reads
                // slowly but steadily keeps its connection.
                pollfd p{fd, POLLOUT, 0};
                if (::poll(&p, 1, kSendTimeoutMs) > 0) continue;
            }
            if (n <= 0) {
                ::shutdown(fd, SHUT_RDWR);
                // The shutdown also makes the recv in Serve return, so the connection's own thread
                // does the cleaning up. Callers can therefore ignore this result.
                return false;
            }
            // A stream socket may take only part of a frame. With 10000 bytes to send and 4096
            // taken, the next round starts at offset 4096.
            at += static_cast<size_t>(n);
        }
        return true;
    }
};

namespace {

// Steady time, which setting the system clock does not move, so waits and due times built on it do
// not jump.
int64_t RealMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}
// Calendar time, used for the dates in the error log.
int64_t WallMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// Returns a listening descriptor that the caller owns, or -1 with the reason in error.
int Listen(const std::filesystem::path& path, std::string* error) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // A path exactly as long as sun_path is refused too, because the strcpy below also writes the
    // closing zero byte.
    if (path.string().size() >= sizeof addr.sun_path) {
        *error = "socket path too long: " + path.string();
        return -1;
    }
    std::strcpy(addr.sun_path, path.c_str());
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        *error = "socket: " + std::string(std::strerror(errno));
        return -1;
    }
    ::unlink(path.c_str());
    // A socket file left by an earlier run would make bind fail with "address in use", which is
    // why the path is unlinked first.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 16) != 0) {
        *error = "cannot listen on " + path.string() + ": " + std::strerror(errno);
        ::close(fd);
        return -1;
    }
    return fd;
}

// Splits at any run of white space, so doubled blanks give no empty words and a blank line gives
// an empty list.
std::vector<std::string> Words(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> w;
    std::string x;
    while (in >> x) w.push_back(x);
    return w;
}

}  // namespace

// The sockets lie under run, while the state file and the kept pages lie under devices: clearing
// the run folder costs the printer its sockets but not its memory.
std::filesystem::path DeviceSocketPath(const std::filesystem::path& machine,
                                       const std::string& port) {
    return machine / "run" / "devices" / (device::DevicePortName(port) + ".sock");
}
std::filesystem::path ControlSocketPath(const std::filesystem::path& machine,
                                        const std::string& port) {
    return machine / "run" / "devices" / (device::DevicePortName(port) + ".ctl.sock");
}
std::filesystem::path StatePath(const std::filesystem::path& machine, const std::string& port) {
    return machine / "devices" / (device::DevicePortName(port) + ".state");
}

PrinterDevice::PrinterDevice(DeviceOptions options) : options_(std::move(options)) {}

// The order matters: first the engine and the connection threads end, then the saver, and only
// then are the descriptors they used closed.
PrinterDevice::~PrinterDevice() {
    Stop();
    if (engine_.joinable()) engine_.join();
    std::list<std::shared_ptr<Connection>> all;
    {
        std::lock_guard lock(connectionsMu_);
        // The list is moved out before the joins. A Serve thread on its way out takes
        // connectionsMu_ in Changed, so joining it with the lock held would never finish.
        all.swap(connections_);
    }
    for (auto& c : all) {
        ::shutdown(c->fd, SHUT_RDWR);
        if (c->thread.joinable()) c->thread.join();
    }
    // Every thread that changes the state has ended: the saver writes what is left and ends.
    {
        std::lock_guard lock(saveMu_);
        saverStop_ = true;
    }
    saveCv_.notify_all();
    if (saver_.joinable()) saver_.join();
    for (int fd : {deviceFd_, controlFd_, wakeFd_[0], wakeFd_[1]})
        if (fd >= 0) ::close(fd);
    if (deviceFd_ >= 0) ::unlink(DeviceSocketPath(options_.machine, portName_).c_str());
    if (controlFd_ >= 0) ::unlink(ControlSocketPath(options_.machine, portName_).c_str());
}

// Returns false with error set when the printer cannot run. The threads are started last, so a
// failed Start leaves none behind, and the destructor closes whatever had been opened.
bool PrinterDevice::Start(std::string* error) {
    portName_ = device::DevicePortName(options_.port);
    if (portName_.empty()) {
        *error = "no port name";
        return false;
    }
    std::string why;
    auto config = winsim::MachineConfig::Load(options_.machine, &why);
    if (config) timeScale_ = config->time_scale;
    // The option wins over the machine's configuration, and a scale of zero or less falls back to
    // 1, since RealWait divides by it.
    if (options_.timeScale) timeScale_ = *options_.timeScale;
    if (timeScale_ <= 0) timeScale_ = 1;

    stateFile_ = StatePath(options_.machine, portName_);
    if (auto loaded = LoadState(stateFile_, &why)) {
        state_ = std::move(*loaded);
    } else {
        // A state file that cannot be loaded is no error: the printer starts as a fresh one.
        state_.Reset();
    }
    state_.port = portName_;
    // The token belonged to a connection of the previous run, which can no longer release it.
    state_.lockToken = 0;
    AbortEveryJob(state_);  // switched on again: what it held before is gone
    // Options override the loaded values before the save below, so they are part of the saved
    // state and still hold at a later start without them.
    if (!options_.model.empty()) state_.model = options_.model;
    if (options_.pagesPerMinute) state_.pagesPerMinute = *options_.pagesPerMinute;
    if (options_.pageMemoryBytes) state_.pageMemoryBytes = *options_.pageMemoryBytes;
    if (!SaveState(state_, stateFile_, error)) return false;

    std::error_code ec;
    std::filesystem::create_directories(options_.machine / "run" / "devices", ec);
    // The printer keeps the machine's time (a stopped or advanced clock included); a printer
    // without a machine, or told its own time scale, runs on real time at that scale.
    if (config && !options_.timeScale)
        clock_ = winsim::clock::Clock::Open(
            winsim::clock::PagePath(options_.machine, config->network), config->time_scale, &why);
    // The pipe exists so that Stop can end the poll in AcceptLoop, which a condition variable
    // cannot wake.
    if (::pipe2(wakeFd_, O_CLOEXEC) != 0) {
        *error = "pipe failed";
        return false;
    }
    deviceFd_ = Listen(DeviceSocketPath(options_.machine, portName_), error);
    if (deviceFd_ < 0) return false;
    controlFd_ = Listen(ControlSocketPath(options_.machine, portName_), error);
    if (controlFd_ < 0) return false;
    engine_ = std::thread([this] { EngineLoop(); });
    saver_ = std::thread([this] { SaverLoop(); });
    return true;
}

std::filesystem::path KeptPagesDir(const std::filesystem::path& machine, const std::string& port) {
    return machine / "devices" / (device::DevicePortName(port) + ".pages");
}

// Stores one received page as its own file when keepPages is set. The caller holds mu_ and has
// already passed the block to ReceivePage, because the page number is the count of sizes recorded
// for the job.
void PrinterDevice::KeepPageLocked(uint32_t jobId, std::span<const uint8_t> block) {
    if (!options_.keepPages || IsDiscarding(state_, jobId)) return;
    size_t page = 0;
    for (const auto& j : state_.jobs)
        if (j.id == jobId) page = j.pageSizes.size();
    // Zero means that the job is not in the list or has no page recorded, so there is no number to
    // file the block under.
    if (page == 0) return;
    auto dir = KeptPagesDir(options_.machine, portName_);
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    // A job enters the list with its first page only. Later pages do not move it, so age goes by
    // when a job began.
    if (std::find(keptJobs_.begin(), keptJobs_.end(), jobId) == keptJobs_.end()) {
        keptJobs_.push_back(jobId);
        while (keptJobs_.size() > kKeptJobs) {
            // The oldest job's pages go.
            std::string prefix = std::to_string(keptJobs_.front()) + "-";
            keptJobs_.pop_front();
            // The dash belongs to the prefix: dropping job 12 removes "12-1.bin" but leaves
            // "123-1.bin" alone.
            for (const auto& e : std::filesystem::directory_iterator(dir, ec))
                if (e.path().filename().string().rfind(prefix, 0) == 0) std::filesystem::remove(e.path(), ec);
        }
    }
    // The third page of job 7 becomes "7-3.bin", written first as "7-3.bin.part".
    auto file = dir / (std::to_string(jobId) + "-" + std::to_string(page) + ".bin");
    auto part = file;
    part += ".part";
    {
        std::ofstream out(part, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size()));
    }
    // Renamed into place whole, so a reader never sees half a page.
    std::filesystem::rename(part, file, ec);
}

// Can be called from several threads and more than once; only the first call does anything. It
// wakes both kinds of waiter, those on cv_ and the poll in AcceptLoop, but joins nothing. The
// caller must not hold mu_.
void PrinterDevice::Stop() {
    // Set under the lock the waiters check it under, so none misses the notice.
    {
        std::lock_guard lock(mu_);
        if (stop_.exchange(true)) return;
    }
    cv_.notify_all();
    if (wakeFd_[1] >= 0) {
        char c = 1;
        [[maybe_unused]] ssize_t n = ::write(wakeFd_[1], &c, 1);
    }
}

// Does no more than write a byte, which a signal handler may do. Taking mu_ here could block for
// ever if the signal interrupted its holder, so AcceptLoop reads the wake-up and calls Stop
// itself.
void PrinterDevice::StopFromSignal() {
    if (wakeFd_[1] >= 0) {
        char c = 1;
        [[maybe_unused]] ssize_t n = ::write(wakeFd_[1], &c, 1);
    }
}

void PrinterDevice::Run() {
    AcceptLoop();
}

// The time that all due times in this code are given in. Without a machine clock it is steady time
// multiplied by the scale: at scale 60, one real second counts as 60000 ms.
int64_t PrinterDevice::MachineMs() const {
    if (clock_) return clock_->NowMs();
    return static_cast<int64_t>(static_cast<double>(RealMs()) * timeScale_);
}

// Turns a machine time that is due into a real waiting time. The result may be shorter than the
// full wait, so callers check the clock again after it. A dueMs of 0 means that no timer is set.
std::chrono::microseconds PrinterDevice::RealWait(int64_t dueMs) const {
    using std::chrono::microseconds;
    constexpr int64_t kLongestWaitUs = 1000000;     // a changed time scale is seen this soon
    constexpr int64_t kStoppedClockPollUs = 50000;  // an advanced stopped clock is seen this soon
    if (dueMs == 0) return microseconds(kLongestWaitUs);
    int64_t left = dueMs - MachineMs();
    // Already due: a short wait rather than none keeps a caller that loops on this from spinning.
    if (left <= 0) return microseconds(1000);
    double scale = timeScale_;
    if (clock_) {
        winsim::clock::State clock = clock_->Read();
        // With the clock stopped the remaining time never runs down by itself, so no length can be
        // worked out and the clock is simply looked at again soon.
        if (clock.stopped) return microseconds(kStoppedClockPollUs);
        scale = clock.scale > 0 ? clock.scale : 1;
    }
    // In microseconds, not whole milliseconds: a fast printer on a fast clock prints a sheet in
    // well under a real millisecond, and a wait rounded up to one would slow it many times over.
    return microseconds(std::clamp<int64_t>(
        static_cast<int64_t>(static_cast<double>(left) * 1000.0 / scale) + 1, 1, kLongestWaitUs));
}

// Machine time for one sheet: 40 pages a minute give 1500 ms. A rate of zero or less counts as one
// page a minute, which avoids dividing by zero.
int64_t PrinterDevice::SheetMs() const {
    double ppm = state_.pagesPerMinute > 0 ? state_.pagesPerMinute : 1;
    return static_cast<int64_t>(60000.0 / ppm);
}

// The machine time at which the printer falls asleep, or 0 when it must not: asleep already, jobs
// present, sleep switched off, or no minutes set. A setting of 15 minutes gives 900000 ms after
// the last activity. The caller holds mu_.
int64_t PrinterDevice::SleepAtMs() const {
    if (state_.sleeping || !state_.jobs.empty() || (state_.sleepWord & SLEEP_WORD_OFF)) return 0;
    uint32_t minutes = state_.sleepWord & SLEEP_WORD_MINUTES_MASK;
    if (minutes == 0) return 0;
    return lastActivityMs_ + static_cast<int64_t>(minutes) * 60000;
}

// Runs only on the accepting thread, which is also the one that polls and accepts on these
// descriptors, so swapping them here needs no lock. Connections already accepted go on
// undisturbed.
void PrinterDevice::RelistenWhereGone() {
    struct Socket {
        int* fd;
        std::filesystem::path path;
    } sockets[] = {{&deviceFd_, DeviceSocketPath(options_.machine, portName_)},
                   {&controlFd_, ControlSocketPath(options_.machine, portName_)}};
    for (auto& s : sockets) {
        struct stat st;
        // Only a missing file counts. Any other failure of lstat leaves the socket as it is.
        if (::lstat(s.path.c_str(), &st) == 0 || errno != ENOENT) continue;
        std::error_code ec;
        std::filesystem::create_directories(s.path.parent_path(), ec);
        std::string error;
        int fd = Listen(s.path, &error);
        if (fd < 0) continue;  // tried again at the next check
        ::close(*s.fd);
        *s.fd = fd;
    }
}

void PrinterDevice::AcceptLoop() {
    // A printer outlives its computer: when the socket files go (a restarted machine that
    // clears its run folder), the printer notices within this time and makes them again.
    constexpr int kSocketCheckMs = 500;
    while (!stop_) {
        pollfd fds[3] = {{deviceFd_, POLLIN, 0}, {controlFd_, POLLIN, 0}, {wakeFd_[0], POLLIN, 0}};
        int ready = ::poll(fds, 3, kSocketCheckMs);
        if (ready < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (ready == 0) {
            RelistenWhereGone();
            continue;
        }
        // Looked at before the sockets, so a stop is not put off by hosts that keep connecting.
        if (fds[2].revents) {
            Stop();
            break;
        }
        if (fds[0].revents & POLLIN) {
            int fd = ::accept4(deviceFd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0) {
                auto c = std::make_shared<Connection>();
                c->fd = fd;
                std::lock_guard lock(connectionsMu_);
                // This number ties locks and unfinished documents in the state to their
                // connection, and Serve hands it to ReleaseConnection at the end.
                c->id = ++nextConnection_;
                // Forget connections that have ended.
                for (auto it = connections_.begin(); it != connections_.end();) {
                    // The join is short even under connectionsMu_, because a thread sets done when
                    // it has nothing left to do.
                    if ((*it)->done) {
                        (*it)->thread.join();
                        it = connections_.erase(it);
                    } else {
                        ++it;
                    }
                }
                connections_.push_back(c);
                // Assigned while connectionsMu_ is held, so whoever finds this connection in the
                // list under that lock also finds its thread. The lambda's copy of c keeps the
                // connection alive while Serve runs.
                c->thread = std::thread([this, c] { Serve(c); });
            }
        }
        if (fds[1].revents & POLLIN) {
            int fd = ::accept4(controlFd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            // One command line per connection; the answer, then the connection closes.
            std::string line;
            char ch;
            // Reads byte by byte up to the newline, the end of the stream or 4096 characters.
            // Commands run here on the accepting thread, one after another.
            while (line.size() < 4096) {
                ssize_t n = ::recv(fd, &ch, 1, 0);
                if (n <= 0 || ch == '\n') break;
                line += ch;
            }
            // After a stop command the answer is still sent, and the loop then ends at its next
            // test of stop_.
            std::string answer = HandleCommand(line);
            ::send(fd, answer.data(), answer.size(), MSG_NOSIGNAL);
            ::close(fd);
        }
    }
}

// Reads one host until it leaves, its connection is shut down, or the printer stops. Until the
// stream shows its kind, the same bytes go to both readers, so whichever recognises it has seen it
// from the beginning.
void PrinterDevice::Serve(std::shared_ptr<Connection> c) {
    device::FrameReader reader;
    // A port without the language monitor sends the driver's packet stream as it is: the
    // connection's first job header (before any frame) makes it such a raw stream for good.
    bool framed = false;
    uint32_t rawJob = 0;
    // The three callbacks run inside raw.Feed or raw.End: job start, page block, job end. They
    // take mu_ themselves and call Changed after releasing it, so the reader must be fed without
    // that lock.
    device::RawJobReader raw({[&] {
                                  std::lock_guard lock(mu_);
                                  rawJob = nextRawJob_++;
                                  StartDocument(state_, rawJob, "", "", "", c->id);
                              },
                              [&](std::span<const uint8_t> block) {
                                  {
                                      std::lock_guard lock(mu_);
                                      ReceivePage(state_, rawJob, block);
                                      KeepPageLocked(rawJob, block);
                                  }
                                  Changed();
                              },
                              [&] {
                                  {
                                      std::lock_guard lock(mu_);
                                      EndDocument(state_, rawJob);
                                  }
                                  Changed();
                              }});
    std::vector<uint8_t> buffer(65536);
    for (;;) {
        size_t want = buffer.size();
        if (!framed && raw.SawJob()) {
            // A raw stream has nothing but the job: it is read only as far as the page memory
            // has room, and the port's writes wait meanwhile.
            std::unique_lock lock(mu_);
            // The predicate also stores the room found in want, which then limits the recv. With
            // no room the thread sleeps until Changed or Stop notifies cv_.
            cv_.wait(lock, [&] { return stop_ || (want = RawRoomLocked(raw.Buffered())) > 0; });
            if (stop_) break;
            want = std::min(want, buffer.size());
        }
        ssize_t n = ::recv(c->fd, buffer.data(), want, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        std::span<const uint8_t> bytes(buffer.data(), static_cast<size_t>(n));
        if (!framed) raw.Feed(bytes);
        // Once a raw job has been seen the frame reader gets nothing more, even if later job data
        // should look like a frame.
        if (raw.SawJob()) continue;
        reader.Feed(bytes);
        while (auto f = reader.Next()) {
            // From the first whole frame on, the raw reader is no longer fed, so page data inside
            // frames cannot be taken for a job header.
            framed = true;
            HandleFrame(*c, std::move(*f));
        }
    }
    raw.End();
    {
        std::lock_guard lock(mu_);
        c->waiting.clear();  // the host has gone: what it still had to send is lost with it
        ReleaseConnection(state_, c->id);
    }
    Changed();  // a document it left unfinished has ended
    // Must stay behind Changed, which takes connectionsMu_. AcceptLoop joins finished threads
    // while holding that lock, so setting this earlier could leave the two waiting for each other.
    c->done = true;
}

// How many more bytes of a raw stream may be read, counting both the pages held and the part still
// in the reader; 0 means wait. With 1000000 bytes of memory, 900000 held and 60000 buffered, the
// answer is 40000.
size_t PrinterDevice::RawRoomLocked(size_t buffered) const {
    size_t held = HeldBytes(state_);
    size_t memory = state_.pageMemoryBytes;
    if (held + buffered < memory) return memory - held - buffered;
    // When nothing is held, no printing will ever free room, so waiting would be for ever. The
    // unfinished page is alone in being too large, and it is read on piece by piece.
    return held == 0 ? kOversizeReadBytes : 0;
}

// Decides whether a job frame may enter the state now. Only a page with a tag can be made to wait;
// one too short to hold a job id passes, as TakeJobFrameLocked drops it.
bool PrinterDevice::CanTakeLocked(const device::Frame& f) const {
    if (f.type != FrameType::Page || f.tag == 0 || f.payload.size() < 4) return true;
    uint32_t jobId;
    std::memcpy(&jobId, f.payload.data(), 4);
    // Pages of a job being discarded pass whatever the room, so they do not hold up the frames
    // queued behind them.
    return IsDiscarding(state_, jobId) || PageFits(state_, f.payload.size() - 4);
}

// Applies one job frame to the state, whether it came straight from the host or out of the waiting
// queue. Frames that cannot be decoded are dropped without an answer. The caller holds mu_.
void PrinterDevice::TakeJobFrameLocked(const device::Frame& f, uint32_t connection) {
    std::span<const uint8_t> payload(f.payload);
    if (f.type == FrameType::DocStart || f.type == FrameType::JobAnnounce) {
        auto job = device::DecodeJob(payload);
        if (!job) return;
        if (f.type == FrameType::DocStart)
            StartDocument(state_, job->head.jobId, job->computer, job->user, job->document,
                          connection);
        else
            AnnounceJob(state_, job->head.jobId, job->head.pages, job->computer, job->user,
                        job->document, connection);
        return;
    }
    uint32_t jobId;
    if (payload.size() < 4) return;
    // Page and end frames start with the job id in four bytes; for a page, the rest is its data.
    // The copy avoids reading an integer at an address that may not be aligned for it.
    std::memcpy(&jobId, payload.data(), 4);
    if (f.type == FrameType::Page) {
        ReceivePage(state_, jobId, payload.subspan(4));
        KeepPageLocked(jobId, payload.subspan(4));
    } else
        EndDocument(state_, jobId);
}

// Called whenever the state may have changed: pages printed or dropped make room.
void PrinterDevice::TakeWaitingFrames() {
    std::vector<std::shared_ptr<Connection>> all;
    {
        std::lock_guard lock(connectionsMu_);
        // The list is copied so that connectionsMu_ is free during the sends below, which may each
        // wait for a slow host.
        for (auto& c : connections_)
            if (!c->done) all.push_back(c);
    }
    for (auto& c : all) {
        std::vector<uint32_t> taken;
        {
            std::lock_guard lock(mu_);
            // Stops at the first frame that does not fit, even if a later one would, because a
            // job's frames must be applied in the order they came.
            while (!c->waiting.empty() && CanTakeLocked(c->waiting.front())) {
                device::Frame f = std::move(c->waiting.front());
                c->waiting.pop_front();
                TakeJobFrameLocked(f, c->id);
                if (f.type == FrameType::Page && f.tag) taken.push_back(f.tag);
            }
        }
        // Sent after mu_ is released, so a slow host cannot hold up the engine.
        for (uint32_t tag : taken) c->Send(device::EncodeFrame(FrameType::PageTaken, tag, {}));
    }
}

// Handles one frame on the connection's own thread. Answers carry the tag of the frame they belong
// to, while broadcasts carry tag 0.
void PrinterDevice::HandleFrame(Connection& c, device::Frame f) {
    std::span<const uint8_t> payload(f.payload);
    switch (f.type) {
        case FrameType::DocStart:
        case FrameType::JobAnnounce:
        case FrameType::Page:
        case FrameType::DocEnd: {
            bool answer = false;
            {
                std::lock_guard lock(mu_);
                // Once one frame waits, all later job frames of this connection wait too. If page
                // 2 is waiting, a DocEnd that overtook it would end the document without that
                // page. TakeWaitingFrames applies and answers the queued ones later.
                if (!c.waiting.empty() || !CanTakeLocked(f)) {
                    c.waiting.push_back(std::move(f));
                    return;
                }
                TakeJobFrameLocked(f, c.id);
                answer = f.type == FrameType::Page && f.tag;
            }
            if (answer) c.Send(device::EncodeFrame(FrameType::PageTaken, f.tag, {}));
            Changed();
            return;
        }
        case FrameType::Control: {
            device::ControlPayload p;
            if (payload.size() < sizeof p) return;
            std::memcpy(&p, payload.data(), sizeof p);
            {
                std::lock_guard lock(mu_);
                Control(state_, p.code, p.parameter, MachineMs());
            }
            Changed();
            // Changed sends the status only if it differs from the last one published. A refresh
            // asks for it regardless.
            if (p.code == JOB_REQUEST_REFRESH) Publish(true);
            return;
        }
        case FrameType::StatusQuery: {
            std::vector<uint8_t> record;
            {
                std::lock_guard lock(mu_);
                record = BuildStatus(state_);
            }
            c.Send(device::EncodeFrame(FrameType::Status, f.tag, record));
            return;
        }
        case FrameType::DeviceRequest: {
            device::DeviceRequestPayload p;
            if (payload.size() < sizeof p) return;
            std::memcpy(&p, payload.data(), sizeof p);
            std::span<const uint8_t> input = payload.subspan(sizeof p);
            // The stated length can shorten the input but not stretch it: with 40 bytes present, a
            // length of 10 gives 10 and a length of 100 gives the 40.
            if (p.inputLength < input.size()) input = input.first(p.inputLength);
            DeviceAnswer a;
            {
                std::lock_guard lock(mu_);
                // The connection's id goes along so that the state can tell which host is asking.
                // A request that fails is answered as well, with ok 0 and the error.
                a = DeviceRequest(state_, c.id, p.code, input, p.capacity, MachineMs());
            }
            device::DeviceReplyPayload r{p.code, a.ok ? 1u : 0u, a.error,
                                         static_cast<uint32_t>(a.output.size())};
            c.Send(
                device::EncodeFrame(FrameType::DeviceReply, f.tag, device::BytesOf(r), a.output));
            Changed();
            return;
        }
        case FrameType::Rename: {
            const void* zero = std::memchr(payload.data(), 0, payload.size());
            // The name runs to the first zero byte. A payload without one is ignored, since
            // nothing marks where the name ends.
            if (!zero) return;
            std::lock_guard lock(mu_);
            state_.printerName.assign(reinterpret_cast<const char*>(payload.data()),
                                      static_cast<const uint8_t*>(zero) - payload.data());
            return;
        }
        default:
            return;  // answers are not for the device
    }
}

// The common last step after a change to the state. The caller must not hold mu_, which this takes
// several times. Waiting frames go in first, so that the save and the status below already include
// them.
void PrinterDevice::Changed() {
    TakeWaitingFrames();
    std::vector<std::string> texts;
    {
        std::lock_guard lock(mu_);
        // Swapping empties the queue under the lock, so each text is sent by one caller only.
        texts.swap(backChannel_);
    }
    SaveSoon();
    cv_.notify_all();
    Publish(false);
    for (const auto& t : texts)
        Broadcast(device::EncodeFrame(FrameType::BackChannel, 0,
                                      {reinterpret_cast<const uint8_t*>(t.data()), t.size()}));
}

// Only counts the change and wakes the saver. Changes that arrive while a write is running are
// covered together by the next one.
void PrinterDevice::SaveSoon() {
    {
        std::lock_guard lock(saveMu_);
        ++changes_;
    }
    saveCv_.notify_all();
}

// Writes on the caller's thread. If the saver is in the middle of a write, this waits for it and
// then writes only what has changed since.
void PrinterDevice::SavedNow() {
    WritePending();
}

// Writes the state when changes are waiting; one writer at a time, the newest state last.
void PrinterDevice::WritePending() {
    std::lock_guard write(writeMu_);
    uint64_t upTo;
    {
        std::lock_guard lock(saveMu_);
        if (changes_ == saved_) return;
        // If the count is 7 here and an eighth change arrives before the text is made, the text
        // may already hold it, yet saved_ becomes 7. That costs one more write, whereas counting
        // after reading the state could miss a change.
        upTo = changes_;  // the state read below holds at least every change counted so far
    }
    std::string text;
    {
        std::lock_guard state(mu_);
        // Only the text is made under mu_; the slower file write happens without it, so printing
        // and receiving go on.
        text = StateText(state_);
    }
    std::string error;
    WriteStateText(text, stateFile_, &error);
    {
        std::lock_guard lock(saveMu_);
        saved_ = std::max(saved_, upTo);
    }
}

// Writes the state whenever it has changed since the last write; at the stop, what is left.
void PrinterDevice::SaverLoop() {
    std::unique_lock lock(saveMu_);
    for (;;) {
        saveCv_.wait(lock, [&] { return changes_ != saved_ || saverStop_; });
        // Reached with nothing to write only when the saver is told to stop. A stop with changes
        // left goes through WritePending first and ends on the next round.
        if (changes_ == saved_) return;
        // WritePending takes saveMu_ itself, so it has to be free here.
        lock.unlock();
        WritePending();
        lock.lock();
    }
}

void PrinterDevice::Publish(bool force) {
    // Held until the broadcast is over. Otherwise two threads could build records in one order and
    // send them in the other, leaving hosts with the older status as the last word.
    std::lock_guard publish(publishMu_);
    std::vector<uint8_t> record;
    {
        std::lock_guard lock(mu_);
        record = BuildStatus(state_);
    }
    if (!force && record == lastPublished_) return;
    lastPublished_ = record;
    Broadcast(device::EncodeFrame(FrameType::Status, 0, record));
}

void PrinterDevice::Broadcast(const std::vector<uint8_t>& frame) {
    std::vector<std::shared_ptr<Connection>> all;
    {
        std::lock_guard lock(connectionsMu_);
        for (auto& c : connections_)
            if (!c->done) all.push_back(c);
    }
    for (auto& c : all) c->Send(frame);
}

// Holds mu_ except while waiting or inside Changed. Each round first settles timers and finished
// jobs, then prints one sheet or goes idle.
void PrinterDevice::EngineLoop() {
    std::unique_lock lock(mu_);
    lastActivityMs_ = MachineMs();
    while (!stop_) {
        bool changed = false;
        int64_t now = MachineMs();
        // Refreshed while any job is present, so the minutes until sleep count from the end of the
        // last job.
        if (!state_.jobs.empty()) lastActivityMs_ = now;
        if (int64_t sleepAt = SleepAtMs(); sleepAt && now >= sleepAt) {
            state_.sleeping = true;
            changed = true;
        }
        // A busyUntilMs of 0 means no end is set: a busy state made by the shell command lasts
        // until it is cleared.
        if (state_.busyUntilMs && now >= state_.busyUntilMs) {
            state_.busy = 0;
            state_.cleaning = false;
            state_.busyUntilMs = 0;
            changed = true;
        }
        size_t before = state_.finished.size();
        if (RetireJobs(state_)) {
            changed = true;
            // Entries from the old size onwards are the jobs just retired. Job 12 with 3 printed
            // pages gives the line "JOB END 12 PAGES 3".
            for (size_t i = before; i < state_.finished.size(); ++i)
                backChannel_.push_back("JOB END " + std::to_string(state_.finished[i].id) +
                                       " PAGES " + std::to_string(state_.finished[i].printed) +
                                       "\n");
        }
        if (changed) {
            lock.unlock();
            Changed();
            lock.lock();
            // The lock was released for Changed, so the state may be different now, and everything
            // is judged afresh.
            continue;
        }
        if (CanPrint(state_)) {
            const Job* job = ActiveJob(state_);
            // Copies, not the pointer, are kept across the wait, because the job may leave the
            // list while the lock is released.
            uint32_t jobId = job->id, printed = job->printed;
            auto interrupted = [&] {
                const Job* j = ActiveJob(state_);
                return stop_ || !CanPrint(state_) || !j || j->id != jobId || j->printed != printed;
            };
            int64_t due = now + SheetMs();
            // RealWait caps each wait, and the machine clock may be stopped or advanced meanwhile,
            // so the time is checked again after every wake-up.
            while (!interrupted() && MachineMs() < due)
                cv_.wait_for(lock, RealWait(due), interrupted);
            // An interrupted sheet is not printed and its time starts over: at 1500 ms a sheet, a
            // jam after 1000 ms costs the full 1500 ms again once it is cleared.
            if (interrupted()) continue;
            PrintSheet(state_);
            lock.unlock();
            Changed();
            lock.lock();
            continue;
        }
        // Idle: any change wakes the engine, else the next timer that is due.
        int64_t until = 0;
        // Zero means no timer and is skipped, so with 5000 and 0 the engine waits for 5000; with
        // both at 0, RealWait gets 0 and uses its longest wait.
        for (int64_t due : {state_.busyUntilMs, SleepAtMs()})
            if (due && (!until || due < until)) until = due;
        cv_.wait_for(lock, RealWait(until));
    }
}

// Runs one shell command and returns the text for the client, starting with "ok" or "error:". A
// command whose arguments do not fit its branch falls through the chain to the error at the end.
std::string PrinterDevice::HandleCommand(const std::string& line) {
    auto w = Words(line);
    if (w.empty()) return "error: no command\n";
    const std::string& cmd = w[0];
    // Counts arguments after the command word, so need(2) asks for three words. Branches test it
    // before they read w[1] or beyond.
    auto need = [&](size_t n) { return w.size() >= n + 1; };
    std::string out = "ok\n";
    bool stop = false;
    {
        std::lock_guard lock(mu_);
        PrinterState& s = state_;
        auto log = [&](uint32_t code, uint32_t value) {
            // Dated in whole seconds of calendar time, not in the printer's machine time.
            s.errorLog.push_back({code, value, WallMs() / 1000});
        };
        uint32_t a = 0, b = 0;
        // The settings commands get the first look at the line. Only what they neither carry out
        // nor refuse goes on to the chain below.
        ShellAnswer settings = SettingsCommand(s, w, &out);
        if (settings == ShellAnswer::Refused)
            return "error: unknown command or argument: " + line + "\n";
        if (settings == ShellAnswer::Done) {
            // set, config, engine, fail, part, supply, toner, requests and the like
        } else if (cmd == "status") {
            out += DescribeStatus(s);
        } else if (cmd == "settings") {
            out += DescribeSettings(s);
        } else if (cmd == "counters") {
            out += DescribeCounters(s);
        } else if (cmd == "jobs") {
            out += DescribeJobs(s);
        } else if (cmd == "paper-out" && need(1) && ParseSource(w[1], &a)) {
            s.slots[a].present = false;
        } else if (cmd == "paper" && need(2) && ParseSource(w[1], &a) && ParsePaperSize(w[2], &b)) {
            s.slots[a].present = true;
            s.slots[a].size = b;
            // Without a third argument the slot keeps its feed direction; any word other than
            // "horizontal" sets it to 0.
            if (need(3)) s.slots[a].feed = w[3] == "horizontal" ? 1 : 0;
        } else if (cmd == "jam" && need(1) && ParseJamPlace(w[1], &a)) {
            s.jams |= a;
            log(301, a);
        } else if (cmd == "cover" && need(1) && ParseCoverPlace(w[1], &a)) {
            s.covers |= a;
            log(303, a);
        } else if (cmd == "service" && need(1)) {
            // Read as hexadecimal: "service 541" stores 0x541, which is 1345.
            s.serviceCode = std::strtoul(w[1].c_str(), nullptr, 16);
            log(201, s.serviceCode);
        } else if (cmd == "clear") {
            s.jams = s.covers = s.serviceCode = s.busy = 0;
            s.cleaning = false;
            s.busyUntilMs = 0;
            s.justEnded.reset();
        } else if (cmd == "busy") {
            s.busy |= BUSY_INITIALISING;
            s.busyUntilMs = 0;
        } else if (cmd == "sleep") {
            s.sleeping = !(need(1) && w[1] == "off");
            // Counts as activity, so a printer woken by "sleep off" gets its full idle time before
            // it sleeps again.
            lastActivityMs_ = MachineMs();
        } else if (cmd == "speed" && need(1) && std::strtod(w[1].c_str(), nullptr) > 0) {
            s.pagesPerMinute = std::strtod(w[1].c_str(), nullptr);
        } else if (cmd == "password" && need(1)) {
            s.network.rootPassword = w[1];
        } else if (cmd == "controls" && !need(1)) {
            out += DescribeControls(s);
        } else if (cmd == "controls" && w[1] == "clear") {
            s.controls.clear();
        } else if (cmd == "option" && need(2) && (w[1] == "operations" || w[1] == "display")) {
            // A number (the mask: 0x... too) forces the reported value, "auto" gives it back.
            auto& forced = w[1] == "operations" ? s.forcedOperations : s.forcedDisplay;
            char* end = nullptr;
            // Operations take any C notation and display only decimal: "010" is 8 for the first
            // and 10 for the second. Trailing characters, as in "12x", and values beyond 32 bits
            // are refused.
            unsigned long v = std::strtoul(w[2].c_str(), &end, w[1] == "operations" ? 0 : 10);
            if (w[2] == "auto") forced.reset();
            else if (end != w[2].c_str() && !*end && v <= 0xFFFFFFFFul) forced = static_cast<uint32_t>(v);
            else return "error: unknown command or argument: " + line + "\n";
        } else if (cmd == "lock" && need(1) && w[1] == "hold") {
            if (s.lockToken) return "error: the settings lock is held\n";
            // A fresh token for each hold, owned by the shell as if it were a connection. The
            // release below frees only a lock with that owner.
            s.lockToken = ++s.nextToken;
            s.lockOwner = kShellConnection;
        } else if (cmd == "lock" && need(1) && w[1] == "release") {
            if (s.lockToken && s.lockOwner == kShellConnection) s.lockToken = 0;
        } else if (cmd == "version" && !need(1)) {
            out += s.versionText + "\n";
        } else if (cmd == "version") {
            // The rest of the line, as it is.
            size_t at = line.find_first_not_of(" \t", line.find("version") + 7);
            s.versionText = at == std::string::npos ? std::string() : line.substr(at);
        } else if (cmd == "history" && !need(1)) {
            out += DescribeHistory(s);
        } else if (cmd == "history" && w[1] == "clear") {
            s.errorLog.clear();
        } else if (cmd == "history" && w[1] == "add" && need(3)) {
            log(static_cast<uint32_t>(std::strtoul(w[2].c_str(), nullptr, 0)),
                static_cast<uint32_t>(std::strtoul(w[3].c_str(), nullptr, 0)));
        } else if (cmd == "reset") {
            s.Reset();
        } else if (cmd == "stop") {
            stop = true;
        } else {
            return "error: unknown command or argument: " + line + "\n";
        }
    }
    if (stop) {
        // Stop takes mu_, so it is called only here, after the block above has released it.
        Stop();
        return out;
    }
    Changed();
    // The write is made before the answer goes back, so a client need not wait for the saver
    // thread after its command. Queries pass through here too.
    SavedNow();
    return out;
}

}  // namespace zqr4w::printer
