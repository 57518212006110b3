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

constexpr DWORD kReadChunk = 65536;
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

bool Device::SendPage(std::span<const uint8_t> a, std::span<const uint8_t> b) {
    uint32_t tag = NewTag();
    uint64_t failures;
    {
        std::lock_guard lock(mu_);
        pagesWaiting_.insert(tag);
        failures = portFailures_;
    }
    bool sent = Send(device::FrameType::Page, a, b, tag);
    std::unique_lock lock(mu_);
    if (sent)
        cv_.wait(lock, [&] {
            return pagesTaken_.count(tag) || !running_ || portFailures_ != failures || silent_;
        });
    // A port that failed meanwhile (the printer was switched off) has lost the page with the
    // printer's memory: the write fails, and the spooler keeps the job and tries it again.
    bool lost = !pagesTaken_.count(tag) && portFailures_ != failures;
    pagesWaiting_.erase(tag);
    pagesTaken_.erase(tag);
    if (sent && lost) SetLastError(ERROR_NOT_READY);
    return sent && !lost;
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
            // Pages waiting for the printer to take them wait no longer.
            std::lock_guard lock(mu_);
            if (!ok) ++portFailures_;
            if (silent) silent_ = true;
            cv_.notify_all();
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
            if (pagesWaiting_.count(frame.tag)) pagesTaken_.insert(frame.tag);
            cv_.notify_all();
            return;
        }
        case device::FrameType::BackChannel: {
            std::lock_guard lock(mu_);
            backChannel_.insert(backChannel_.end(), frame.payload.begin(), frame.payload.end());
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
