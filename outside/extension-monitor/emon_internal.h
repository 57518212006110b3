// ZQR4WEMA.DLL's inner pieces: the device per opened port, page memory, and the test
// controls that make it misbehave on purpose.
#pragma once

#include <windows.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "device_protocol.h"
#include "ext_monitor_table.h"

namespace zqr4w::emon {

// Read from <machine>/devices/ZQR4WEMA.testctl (machine = $WINSIM_MACHINE), "key=value" lines:
//   empty-slot=N            EMON_Init leaves slot N (1-14) empty; may repeat
//   fail-init=1             EMON_Init fails (ERROR_GEN_FAILURE)
//   fail-open=1 | PORT      open fails for every port or for that port
//   callback-twice=1        each status is handed to the callback from two threads at once
//   callback-after-close=1  close calls the callback once more after the device is gone
//   callback-threads=1      each status is delivered from a new thread
//   late-reply-ms=N         device requests return N ms after their answer
//   oversize-output=N       a successful device request reports N bytes more than the capacity
//   *-code=C                late-reply-code / oversize-code limit those two to code C
struct TestControls {
    std::vector<int> emptySlots;
    bool failInit = false;
    std::string failOpen;  // "" none, "*" every port, else the port
    bool callbackTwice = false;
    bool callbackAfterClose = false;
    bool callbackThreads = false;
    uint32_t lateReplyMs = 0;
    std::optional<uint32_t> lateReplyCode;
    uint32_t oversizeOutput = 0;
    std::optional<uint32_t> oversizeCode;
};
TestControls ReadTestControls();

// Pages on their way to the printer at once (Device::QueuePage): enough that the language
// monitor assembles the next page while the printer takes the last one.
constexpr size_t kPageWindow = 3;

class Device {
  public:
    Device(std::string port, HANDLE hPort, const MONITOR& monitor, LPVOID context,
           PFN_EXTMON_STATUS callback, std::string printer, TestControls controls);
    ~Device();

    void Start();  // starts the reader and asks for the first status
    void Close();  // stops the reader and the callbacks
    bool Send(device::FrameType type, std::span<const uint8_t> a, std::span<const uint8_t> b = {},
              uint32_t tag = 0);
    // Hands a page block (from Allocate) to the sender thread, which sends it and releases the
    // block. At most kPageWindow pages are on their way at once (queued, being sent, or sent
    // and not yet taken into the printer's memory); a further page waits, without a time
    // limit, for the printer to take one: a printer that prints slowly holds the writer up, it
    // does not fail it. The wait ends early when the device closes, the port fails, or the
    // printer has never answered. A page lost on its way (the port failed: the printer was
    // switched off) fails this and every later page of the document, and its end.
    bool QueuePage(uint32_t jobId, const uint8_t* block, size_t size);
    // A job frame sent after the pages handed over before it.
    bool SendInOrder(device::FrameType type, std::vector<uint8_t> payload);
    // Waits until every page handed over has been taken (or the device closes, the port fails,
    // or the printer has never answered); false when a page was lost.
    bool DrainPages();
    // A new document of jobId: what the last one left queued or lost is forgotten, and so is
    // an end the printer reported for an earlier try of that job.
    void ResetPages(uint32_t jobId);
    // Waits until the printer says it has ended the job (printed to its end or cancelled);
    // false when the port fails first (the printer was switched off and lost the job with its
    // memory) or the device closes. A printer that has never answered is not waited for.
    bool WaitJobEnded(uint32_t jobId);
    uint32_t NewTag() { return nextTag_.fetch_add(1) + 1; }
    // Waits for the answer of tag up to timeoutMs.
    std::optional<device::Frame> WaitAnswer(uint32_t tag, int timeoutMs);
    size_t ReadBackChannel(uint8_t* buffer, size_t size);

    const TestControls& Controls() const { return controls_; }
    std::string printer;
    uint32_t jobId = 0;
    std::string document;

  private:
    // A frame for the sender thread: a page (its block released once sent) or a job frame.
    struct Outgoing {
        device::FrameType type;
        std::vector<uint8_t> head;
        const uint8_t* block = nullptr;  // a block taken over from the allocate slot
        size_t size = 0;
        uint32_t tag = 0;
        std::vector<uint8_t> owned;  // a page from a buffer that stays the caller's
    };
    void SenderLoop();
    std::vector<const uint8_t*> DropQueueLocked();
    static void ReleaseBlocks(const std::vector<const uint8_t*>& blocks);
    void ReaderLoop();
    void Dispatch(device::Frame frame);
    void Queue(std::vector<uint8_t> record);
    void DeliveryLoop();
    void Deliver(const std::vector<uint8_t>& record);
    void CallOnce(const std::vector<uint8_t>& record);

    std::string port_;
    HANDLE hPort_;
    MONITOR monitor_;
    LPVOID context_;
    PFN_EXTMON_STATUS callback_;
    TestControls controls_;

    std::mutex writeMu_;
    std::mutex mu_;
    std::condition_variable cv_;
    std::map<uint32_t, device::Frame> answers_;
    std::deque<Outgoing> outgoing_;     // for the sender thread, in order
    bool sending_ = false;              // the sender thread holds a frame
    std::set<uint32_t> pagesOnTheWay_;  // tags of pages handed over and not yet taken
    bool pageLost_ = false;             // a page of this document did not reach the printer
    bool silent_ = false;        // the printer has not answered since the open, past the first wait
    uint64_t portFailures_ = 0;  // reads of the port that failed since the open
    std::deque<uint32_t> jobsEnded_;  // the printer's latest "JOB END" notices, newest last
    std::deque<uint8_t> backChannel_;
    std::vector<uint8_t> lastRecord_;
    std::vector<std::thread> callbackThreads_;
    std::atomic<uint32_t> nextTag_{0};
    std::atomic<bool> running_{false};
    std::atomic<bool> closedOnce_{false};
    bool statusSeen_ = false;                   // reader thread only
    bool commErrorReported_ = false;            // reader thread only
    std::deque<std::vector<uint8_t>> pending_;  // records waiting for the callback
    std::thread reader_;
    std::thread delivery_;
    std::thread sender_;
};

// Handles given out by open are checked against the live devices; a slot holds its device
// for the length of the call, so a close on another thread cannot free it underneath.
std::shared_ptr<Device> LookUp(HANDLE h);
HANDLE Register(std::shared_ptr<Device> d);
std::shared_ptr<Device> Unregister(HANDLE h);  // null when the handle was not open

// VirtualAlloc/VirtualFree semantics over mmap and mprotect.
LPVOID Allocate(LPVOID address, SIZE_T size, DWORD type, DWORD protect);
BOOL Free(LPVOID address, SIZE_T size, DWORD type);
// Releases the reservation that starts at address, if there is one; other memory is left alone.
void ReleaseIfReserved(const void* address);
// A block handed over with a write: the reservation that starts at address is no longer the
// caller's (a release of it fails); false when none starts there. The memory stays as it is
// until ReleaseTakenOver.
bool TakeOver(const void* address);
void ReleaseTakenOver(const void* address);
// The number of reservations held (for tests).
size_t ReservationCount();

}  // namespace zqr4w::emon
