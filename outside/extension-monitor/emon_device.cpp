// One opened port: frames to the printer through the port manager's WritePort, and a reader
// thread that takes the printer's frames from ReadPort, hands status records to the status
// callback and answers to the threads that wait for them.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "emon_internal.h"
#include "display_code.h"
#include "status_record_builder.h"
#include "status_record_reader.h"

namespace zqr4w::emon {

namespace {

std::mutex g_devicesMu;
std::map<HANDLE, std::shared_ptr<Device>> g_devices;

// A read waits out the port's time-out when the printer sends nothing, and that time-out grows
// with the size asked for (the port manager gives an ordinary port 100 ms plus 1 ms a byte):
// reads of 1 KiB keep the close of the device, which waits for the reader, to about a second.
constexpr DWORD kReadChunk = 1024;
// A printer that has not answered this long after open, or a port that fails, is reported as
// a communication error until its next status.
constexpr auto kFirstStatusWait = std::chrono::milliseconds(2000);
// An empty read that came back sooner than this did not wait for the printer.
constexpr auto kReadWaited = std::chrono::microseconds(500);

}  // namespace

TestControls ReadTestControls() {
    TestControls t;
    const char* machine = std::getenv("WINSIM_MACHINE");
    if (!machine || !*machine) return t;
    std::ifstream in(std::string(machine) + "/devices/ZQR4WEMA.testctl");
    std::string line;
    while (std::getline(in, line)) {
        size_t eq = line.find('=');
        if (eq == std::string::npos || line[0] == '#') continue;
        std::string key = line.substr(0, eq), value = line.substr(eq + 1);
        while (!value.empty() && (value.back() == '\r' || value.back() == ' ')) value.pop_back();
        uint32_t n = static_cast<uint32_t>(std::strtoul(value.c_str(), nullptr, 0));
        if (key == "empty-slot")
            t.emptySlots.push_back(static_cast<int>(n));
        else if (key == "fail-init")
            t.failInit = n != 0;
        else if (key == "fail-open")
            t.failOpen = value == "1" ? "*" : value;
        else if (key == "callback-twice")
            t.callbackTwice = n != 0;
        else if (key == "callback-after-close")
            t.callbackAfterClose = n != 0;
        else if (key == "callback-threads")
            t.callbackThreads = n != 0;
        else if (key == "late-reply-ms")
            t.lateReplyMs = n;
        else if (key == "late-reply-code")
            t.lateReplyCode = n;
        else if (key == "oversize-output")
            t.oversizeOutput = n;
        else if (key == "oversize-code")
            t.oversizeCode = n;
    }
    return t;
}

std::shared_ptr<Device> LookUp(HANDLE h) {
    std::lock_guard lock(g_devicesMu);
    auto it = g_devices.find(h);
    return it == g_devices.end() ? nullptr : it->second;
}
HANDLE Register(std::shared_ptr<Device> d) {
    std::lock_guard lock(g_devicesMu);
    HANDLE h = d.get();
    g_devices[h] = std::move(d);
    return h;
}
std::shared_ptr<Device> Unregister(HANDLE h) {
    std::lock_guard lock(g_devicesMu);
    auto it = g_devices.find(h);
    if (it == g_devices.end()) return nullptr;
    auto d = std::move(it->second);
    g_devices.erase(it);
    return d;
}

Device::Device(std::string port, HANDLE hPort, const MONITOR& monitor, LPVOID context,
               PFN_EXTMON_STATUS callback, std::string printerName, TestControls controls)
    : printer(std::move(printerName)),
      port_(std::move(port)),
      hPort_(hPort),
      monitor_(monitor),
      context_(context),
      callback_(callback),
      controls_(std::move(controls)) {}

Device::~Device() {
    Close();
}

void Device::Start() {
    running_ = true;
    reader_ = std::thread([this] { ReaderLoop(); });
    delivery_ = std::thread([this] { DeliveryLoop(); });
    sender_ = std::thread([this] { SenderLoop(); });
    Send(device::FrameType::StatusQuery, {}, {}, NewTag());
}

void Device::Close() {
    // The flag changes under the lock the waiters check it under: a thread between its check
    // and its wait would otherwise miss the notice and wait for ever.
    bool wasRunning;
    {
        std::lock_guard lock(mu_);
        wasRunning = running_.exchange(false);
    }
    if (wasRunning) {
        cv_.notify_all();
        if (reader_.joinable()) reader_.join();
        if (delivery_.joinable()) delivery_.join();
        if (sender_.joinable()) sender_.join();
        std::vector<const uint8_t*> dropped;
        {
            std::lock_guard lock(mu_);
            dropped = DropQueueLocked();
        }
        ReleaseBlocks(dropped);
    }
    std::vector<std::thread> threads;
    {
        std::lock_guard lock(mu_);
        threads.swap(callbackThreads_);
    }
    for (auto& t : threads) t.join();
    if (controls_.callbackAfterClose && !closedOnce_.exchange(true)) {
        // Misbehaviour on request: one more status while the caller is closing the entry.
        std::vector<uint8_t> last;
        {
            std::lock_guard lock(mu_);
            last = lastRecord_;
        }
        if (!last.empty()) CallOnce(last);
    }
}

bool Device::Send(device::FrameType type, std::span<const uint8_t> a, std::span<const uint8_t> b,
                  uint32_t tag) {
    // The frame's header with a, then b as it is: a page (b) goes to the port without a copy.
    if (!device::FitsFrame(a, b)) {  // longer than one frame carries
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    device::FrameHeader h{device::kFrameMagic, static_cast<uint16_t>(type), 0, tag,
                          static_cast<uint32_t>(a.size() + b.size())};
    std::vector<uint8_t> head(sizeof h + a.size());
    std::memcpy(head.data(), &h, sizeof h);
    if (!a.empty()) std::memcpy(head.data() + sizeof h, a.data(), a.size());
    std::lock_guard lock(writeMu_);
    for (std::span<const uint8_t> part : {std::span<const uint8_t>(head), b}) {
        size_t at = 0;
        while (at < part.size()) {
            DWORD written = 0;
            DWORD chunk = static_cast<DWORD>(std::min<size_t>(part.size() - at, 1u << 30));
            if (!monitor_.pfnWritePort(hPort_, const_cast<uint8_t*>(part.data()) + at, chunk,
                                       &written) ||
                written == 0) {
                if (GetLastError() == 0) SetLastError(ERROR_WRITE_FAULT);
                return false;
            }
            at += written;
        }
    }
    return true;
}

bool Device::QueuePage(uint32_t jobId, const uint8_t* block, size_t size) {
    if (!device::FitsFrame(device::BytesOf(jobId), {block, size})) {
        ReleaseIfReserved(block);
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] {
        return pagesOnTheWay_.size() < kPageWindow || !running_ || pageLost_ || silent_;
    });
    if (!running_ || pageLost_) {
        // A port that failed meanwhile (the printer was switched off) has lost the pages with
        // the printer's memory: the write fails, and the spooler keeps the job and tries it
        // again.
        lock.unlock();
        ReleaseIfReserved(block);
        SetLastError(ERROR_NOT_READY);
        return false;
    }
    auto job = device::BytesOf(jobId);
    Outgoing o{device::FrameType::Page, {job.begin(), job.end()}};
    o.tag = NewTag();
    o.size = size;
    if (TakeOver(block)) {
        o.block = block;
    } else {  // not the allocate slot's: the caller keeps its buffer
        o.owned.assign(block, block + size);
    }
    pagesOnTheWay_.insert(o.tag);
    outgoing_.push_back(std::move(o));
    cv_.notify_all();
    return true;
}

bool Device::SendInOrder(device::FrameType type, std::vector<uint8_t> payload) {
    {
        std::lock_guard lock(mu_);
        if (!outgoing_.empty() || sending_) {
            outgoing_.push_back({type, std::move(payload)});
            cv_.notify_all();
            return true;
        }
    }
    // Nothing waits before it: sent at once, its failure reported to the caller.
    return Send(type, payload);
}

bool Device::DrainPages() {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] {
        bool sent = outgoing_.empty() && !sending_;
        return (sent && (pagesOnTheWay_.empty() || silent_)) || !running_ || pageLost_;
    });
    return !pageLost_;
}

void Device::ResetPages(uint32_t jobId) {
    std::vector<const uint8_t*> dropped;
    {
        std::lock_guard lock(mu_);
        dropped = DropQueueLocked();
        pagesOnTheWay_.clear();
        pageLost_ = false;
        jobsEnded_.erase(std::remove(jobsEnded_.begin(), jobsEnded_.end(), jobId),
                         jobsEnded_.end());
    }
    ReleaseBlocks(dropped);
}

bool Device::WaitJobEnded(uint32_t jobId) {
    std::unique_lock lock(mu_);
    const uint64_t failures = portFailures_;
    cv_.wait(lock, [&] {
        return std::find(jobsEnded_.begin(), jobsEnded_.end(), jobId) != jobsEnded_.end() ||
               portFailures_ != failures || !running_ || silent_;
    });
    auto it = std::find(jobsEnded_.begin(), jobsEnded_.end(), jobId);
    if (it == jobsEnded_.end()) return silent_ && running_;
    jobsEnded_.erase(it);
    return true;
}

// The frames not yet sent are dropped; the blocks of their pages are the caller's to release.
std::vector<const uint8_t*> Device::DropQueueLocked() {
    std::vector<const uint8_t*> blocks;
    for (const Outgoing& o : outgoing_)
        if (o.block) blocks.push_back(o.block);
    outgoing_.clear();
    return blocks;
}

void Device::ReleaseBlocks(const std::vector<const uint8_t*>& blocks) {
    for (const uint8_t* block : blocks) ReleaseTakenOver(block);
}

void Device::SenderLoop() {
    std::unique_lock lock(mu_);
    for (;;) {
        cv_.wait(lock, [&] { return !outgoing_.empty() || !running_; });
        if (!running_) return;  // Close releases what is left
        Outgoing o = std::move(outgoing_.front());
        outgoing_.pop_front();
        sending_ = true;
        lock.unlock();
        std::span<const uint8_t> page =
            o.block ? std::span<const uint8_t>(o.block, o.size) : std::span<const uint8_t>(o.owned);
        bool sent = Send(o.type, o.head, page, o.tag);
        // The frame holds a copy of the page: the block goes whether or not the printer took it.
        if (o.block) ReleaseTakenOver(o.block);
        lock.lock();
        sending_ = false;
        if (!sent) {
            pageLost_ = true;
            std::vector<const uint8_t*> dropped = DropQueueLocked();
            lock.unlock();
            ReleaseBlocks(dropped);
            lock.lock();
        }
        cv_.notify_all();
    }
}

std::optional<device::Frame> Device::WaitAnswer(uint32_t tag, int timeoutMs) {
    std::unique_lock lock(mu_);
    bool got = cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                            [&] { return answers_.count(tag) || !running_; });
    if (!got || !answers_.count(tag)) return std::nullopt;
    device::Frame f = std::move(answers_[tag]);
    answers_.erase(tag);
    return f;
}

size_t Device::ReadBackChannel(uint8_t* buffer, size_t size) {
    std::lock_guard lock(mu_);
    size_t n = std::min(size, backChannel_.size());
    std::copy_n(backChannel_.begin(), n, buffer);
    backChannel_.erase(backChannel_.begin(), backChannel_.begin() + n);
    return n;
}

void Device::ReaderLoop() {
    device::FrameReader reader;
    std::vector<uint8_t> buffer(kReadChunk);
    const auto opened = std::chrono::steady_clock::now();
    bool failedBefore = false;
    while (running_) {
        DWORD got = 0;
        const auto readAt = std::chrono::steady_clock::now();
        BOOL ok = monitor_.pfnReadPort(hPort_, buffer.data(), kReadChunk, &got);
        bool silent = !statusSeen_ && std::chrono::steady_clock::now() - opened >= kFirstStatusWait;
        if ((!ok || silent) && !commErrorReported_) {
            commErrorReported_ = true;
            StatusValues v;
            v.printerStatus = DISPLAY_COMMUNICATION_ERROR;
            Queue(BuildPrinterStatusRecord(v));
        }
        if (!ok || silent) {
            // Pages waiting for the printer to take them wait no longer; a port that failed has
            // lost those on their way.
            std::vector<const uint8_t*> dropped;
            {
                std::lock_guard lock(mu_);
                if (!ok) ++portFailures_;
                if (!ok && (!pagesOnTheWay_.empty() || !outgoing_.empty() || sending_)) {
                    pageLost_ = true;
                    dropped = DropQueueLocked();
                }
                if (!ok || silent) pagesOnTheWay_.clear();
                if (silent) silent_ = true;
                cv_.notify_all();
            }
            ReleaseBlocks(dropped);
        }
        if (ok && failedBefore) {
            // The printer answers again after the port failed: ask for its status at once.
            failedBefore = false;
            Send(device::FrameType::StatusQuery, {}, {}, NewTag());
        }
        if (!ok) failedBefore = true;
        if (!ok || (got == 0 && std::chrono::steady_clock::now() - readAt < kReadWaited)) {
            // The port failed, or answered nothing at once (a port without a read time-out):
            // try again soon, unless the device is being closed. A read that waited out its
            // time-out is tried again at once: a pause here would hold up whatever the
            // printer sends next (a taken page, an answer) for the pause's length.
            std::unique_lock lock(mu_);
            cv_.wait_for(lock, std::chrono::milliseconds(ok ? 5 : 50),
                         [&] { return !running_.load(); });
            continue;
        }
        if (got == 0) continue;
        reader.Feed({buffer.data(), got});
        while (auto f = reader.Next()) Dispatch(std::move(*f));
    }
}

void Device::Dispatch(device::Frame frame) {
    switch (frame.type) {
        case device::FrameType::Status: {
            // The printer's record is checked like any record of unknown origin.
            auto view = PrinterStatusRecordView::Check(frame.payload.data(), frame.payload.size());
            if (!view) return;
            frame.payload.resize(view->Size());
            statusSeen_ = true;
            commErrorReported_ = false;
            {
                std::lock_guard lock(mu_);
                lastRecord_ = frame.payload;
                silent_ = false;
            }
            Queue(std::move(frame.payload));
            return;
        }
        case device::FrameType::DeviceReply: {
            std::lock_guard lock(mu_);
            answers_[frame.tag] = std::move(frame);
            cv_.notify_all();
            return;
        }
        case device::FrameType::PageTaken: {
            std::lock_guard lock(mu_);
            pagesOnTheWay_.erase(frame.tag);
            cv_.notify_all();
            return;
        }
        case device::FrameType::BackChannel: {
            std::lock_guard lock(mu_);
            backChannel_.insert(backChannel_.end(), frame.payload.begin(), frame.payload.end());
            // "JOB END <id> PAGES <n>": the printer is done with that job.
            static constexpr char kJobEnd[] = "JOB END ";
            std::string text(frame.payload.begin(), frame.payload.end());
            if (text.rfind(kJobEnd, 0) == 0) {
                jobsEnded_.push_back(static_cast<uint32_t>(
                    std::strtoul(text.c_str() + sizeof kJobEnd - 1, nullptr, 10)));
                if (jobsEnded_.size() > 64) jobsEnded_.pop_front();
            }
            cv_.notify_all();
            return;
        }
        default:
            return;
    }
}

void Device::CallOnce(const std::vector<uint8_t>& record) {
    if (callback_) callback_(context_, reinterpret_cast<const PrinterStatusRecord*>(record.data()));
}

// Records go to the callback from a thread of their own, so that a callback which sends a
// device request (directly, or through windows it notifies) never waits for an answer that
// only the reader thread could read.
void Device::Queue(std::vector<uint8_t> record) {
    std::lock_guard lock(mu_);
    pending_.push_back(std::move(record));
    cv_.notify_all();
}

void Device::DeliveryLoop() {
    std::unique_lock lock(mu_);
    for (;;) {
        cv_.wait(lock, [&] { return !pending_.empty() || !running_; });
        if (pending_.empty()) return;  // closing: records not yet delivered are dropped
        std::vector<uint8_t> record = std::move(pending_.front());
        pending_.pop_front();
        lock.unlock();
        Deliver(record);
        lock.lock();
    }
}

void Device::Deliver(const std::vector<uint8_t>& record) {
    if (controls_.callbackThreads) {
        std::lock_guard lock(mu_);
        callbackThreads_.emplace_back([this, record] { CallOnce(record); });
        return;
    }
    if (controls_.callbackTwice) {
        std::thread second([this, &record] { CallOnce(record); });
        CallOnce(record);
        second.join();
        return;
    }
    CallOnce(record);
}

}  // namespace zqr4w::emon
