// ZQR4WEMA.DLL and the simulated printer together, without the spooler: the test loads the
// library, gives it a MONITOR table whose WritePort and ReadPort talk to the device socket,
// and stands in for the status manager with its own status callback.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "device_requests.h"
#include "display_code.h"
#include "emon_internal.h"
#include "ext_monitor_table.h"
#include "printer_state.h"
#include "simulated_printer.h"
#include "status_record_reader.h"

namespace fs = std::filesystem;
using zqr4w::printer::SimulatedPrinter;

namespace {

// Ten seconds bound each wait that is expected to succeed. Such a wait returns as soon as its
// condition holds, so a passing test does not spend this time; only a failing one does.
constexpr int kTimeoutMs = 10000;

// Polls the condition every 10 ms. The condition is tested before the clock, so it is tried at
// least once and a result that is already there returns without a pause. It runs on the calling
// thread, so whatever it reads from other threads has to be atomic or locked.
bool WaitFor(const std::function<bool()>& condition) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kTimeoutMs);
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        ::poll(nullptr, 0, 10);
    }
    return true;
}

// ---- the port: the device socket behind a MONITOR table ----

struct TestPort {
    // The fixture may swap this descriptor for a new connection. The library keeps a pointer to
    // the TestPort as its port handle, so the object has to outlive the open device.
    int fd = -1;
};

// Writes with one send and reports how many bytes the socket took, which on a stream may be fewer
// than size. The caller has to look at *written, not just at the return value.
BOOL WINAPI TestWritePort(HANDLE h, LPBYTE buffer, DWORD size, LPDWORD written) {
    auto* port = static_cast<TestPort*>(h);
    // MSG_NOSIGNAL turns a write to a closed peer into an error return. Without it SIGPIPE would
    // end the whole test process when a test stops the printer.
    ssize_t n = ::send(port->fd, buffer, size, MSG_NOSIGNAL);
    if (n < 0) {
        *written = 0;
        return FALSE;
    }
    *written = static_cast<DWORD>(n);
    return TRUE;
}

// Waits up to 100 ms for bytes, as a port with a read time-out does.
BOOL WINAPI TestReadPort(HANDLE h, LPBYTE buffer, DWORD size, LPDWORD read) {
    auto* port = static_cast<TestPort*>(h);
    *read = 0;
    pollfd p{port->fd, POLLIN, 0};
    // Silence is a success with zero bytes, not a failure. This keeps a quiet printer apart from a
    // lost one, which is reported further down.
    if (::poll(&p, 1, 100) <= 0) return TRUE;
    ssize_t n = ::recv(port->fd, buffer, size, 0);
    // A recv of 0 means that the peer closed the stream, so it fails like an error does. The
    // library can thus tell that the printer has gone away.
    if (n <= 0) return FALSE;
    *read = static_cast<DWORD>(n);
    return TRUE;
}

// Returns a connected descriptor that the caller owns, or -1 with nothing left open.
int ConnectTo(const fs::path& path) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The copied path has to fit sun_path together with its terminating zero, which is why the
    // machine directory gets a short name under /tmp.
    std::strcpy(addr.sun_path, path.c_str());
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// ---- the status manager stand-in ----

struct StatusSink {
    // Guards every field below. The library's callbacks fill them while the test thread waits and
    // counts.
    std::mutex mu;
    std::condition_variable cv;
    // Raw copies in order of arrival. Records are appended and never removed, so an index returned
    // by WaitFor stays valid as the starting point of a later search.
    std::vector<std::vector<BYTE>> records;
    // Counts records that fail the layout check. They are stored all the same, so indexes and
    // Count() include them, but WaitFor skips them.
    int invalid = 0;
    // How many callbacks are running now, and the highest number seen at once. A maximum of 2 or
    // more shows that the library called back concurrently.
    int inFlight = 0, maxInFlight = 0;

    // Waits until some record from index `from` on satisfies pred; returns its index or -1.
    int WaitFor(size_t from, const std::function<bool(const PrinterStatusRecordView&)>& pred,
                int timeoutMs = kTimeoutMs) {
        std::unique_lock lock(mu);
        int found = -1;
        // The whole range is scanned again at each wake-up, so a record that arrived before the
        // call is found as well. A caller that wants news only passes the Count() it took before
        // its action.
        cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
            for (size_t i = from; i < records.size(); ++i) {
                auto v = PrinterStatusRecordView::Check(records[i]);
                // The comma expression stores the index and then returns true. Returning the
                // assignment alone would make a match at index 0 read as "not found yet".
                if (v && pred(*v)) return found = static_cast<int>(i), true;
            }
            return false;
        });
        // Index 0 is a valid hit, so callers compare with >= 0 and do not test for non-zero.
        return found;
    }
    size_t Count() {
        std::lock_guard lock(mu);
        return records.size();
    }
};

// Copies the record before it returns, so the sink does not depend on how long the library keeps
// its buffer. It then publishes the copy under the lock and wakes the waiting test.
BOOL WINAPI OnStatus(LPVOID context, const PrinterStatusRecord* record) {
    auto* sink = static_cast<StatusSink*>(context);
    DWORD size;
    // The record begins with its own total size in bytes, which tells how much to copy from the
    // variable-length block.
    std::memcpy(&size, record, sizeof size);
    std::vector<BYTE> copy(reinterpret_cast<const BYTE*>(record),
                           reinterpret_cast<const BYTE*>(record) + size);
    std::unique_lock lock(sink->mu);
    // Counted on entry, before the pause below. The pause releases the mutex, so a second callback
    // can get in here and raise the maximum to 2 while the first is still inside.
    sink->maxInFlight = std::max(sink->maxInFlight, ++sink->inFlight);
    // Hold the call a moment so that a second, concurrent call can be seen.
    sink->cv.wait_for(lock, std::chrono::milliseconds(20));
    --sink->inFlight;
    if (!PrinterStatusRecordView::Check(copy)) ++sink->invalid;
    sink->records.push_back(std::move(copy));
    sink->cv.notify_all();
    return TRUE;
}

// ---- driver stream pages ----

std::vector<BYTE> PageBlock(uint32_t copies, size_t dataBytes) {
    std::vector<BYTE> b;
    // Low byte first, whatever the host's byte order: 0xD0A0 goes out as A0 D0.
    auto put16 = [&](uint16_t v) { b.insert(b.end(), {BYTE(v), BYTE(v >> 8)}); };
    auto put32 = [&](uint32_t v) { put16(uint16_t(v)), put16(uint16_t(v >> 16)); };
    // Page start packet, 100 bytes, copies at 84.
    size_t start = b.size();
    put16(0x0002), put16(100);
    // The size is counted from the packet's start, so the four bytes already written are part of
    // the 100 and the remaining 96 become zeros.
    b.resize(start + 100, 0);
    std::memcpy(b.data() + start + 84, &copies, 4);
    std::memcpy(b.data() + start + 72, "\1\0\0\0", 4);  // ANSI text field
    // Page header packet, 34 bytes.
    start = b.size();
    put16(0xD0A0), put16(34);
    b.resize(start + 34, 0);
    // One data packet and the page end.
    put16(0x0010), put16(static_cast<uint16_t>(4 + dataBytes));
    b.resize(b.size() + dataBytes, 0x5A);
    put16(0x0004), put16(4);
    (void)put32;
    return b;
}

// The leading fields of the spooler's JOB_INFO_2 structure, in its order. The object ends at
// pDocument, so the announce slot must not read any field that lies beyond it.
struct JobInfo2Head {
    DWORD JobId;
    LPSTR pPrinterName, pMachineName, pUserName, pDocument;
};

// Gives each test a machine directory, a running printer and an empty sink of its own. SetUp stops
// short of loading the library, so a test can first replace the printer or write test controls;
// Open() then does the usual load, connect and open. Tests that close the device themselves have
// to set device_ to null, or TearDown closes it a second time.
class ExtMonitorWithPrinter : public ::testing::Test {
  protected:
    void SetUp() override {
        char tmpl[] = "/tmp/zqr4w-emon-XXXXXX";
        // mkdtemp replaces the X's in place, so the template has to be a writable array. A failure
        // here ends SetUp early, yet TearDown still runs, which is why its steps check what was
        // really set up.
        ASSERT_TRUE(::mkdtemp(tmpl));
        machine_ = tmpl;
        ::setenv("WINSIM_MACHINE", machine_.c_str(), 1);
        const char* bin = std::getenv("ZQR4W_BIN_DIR");
        ASSERT_TRUE(bin) << "ZQR4W_BIN_DIR is not set";
        bin_ = bin;
        StartPrinter();
    }

    void TearDown() override {
        // The order matters. An EndDoc may still be waiting for the printer, so the device is
        // closed before its thread is joined. The socket stays open until the device no longer
        // uses it, and the library stays loaded until no thread can be running its code.
        if (device_) table_.pfnClose(device_);
        DocumentsEnded();
        if (port_.fd >= 0) ::close(port_.fd);
        if (module_) ::dlclose(module_);
        printer_.reset();
        ::unsetenv("WINSIM_MACHINE");
        // With an error code the removal does not throw, so leftovers in the directory cannot turn
        // a finished test into a failure.
        std::error_code ec;
        fs::remove_all(machine_, ec);
    }

    // Speed counts sheets per minute, so 1200 lets a sheet take about 50 ms and a three-page job
    // well under a second. Calling this again replaces the printer object but keeps the machine
    // directory.
    void StartPrinter(std::vector<std::string> args = {"--speed", "1200"}) {
        printer_ = std::make_unique<SimulatedPrinter>(machine_, "LPT1:");
        std::string error;
        ASSERT_TRUE(printer_->Start(bin_ / "zqr4w-printer", args, &error)) << error;
    }

    void WriteControls(const std::string& text) {
        fs::create_directories(machine_ / "devices");
        // Opening the stream truncates the file, so each call replaces the earlier controls rather
        // than adding to them. The temporary stream closes at the end of the statement, so the
        // text is on disk when the next library call is made.
        std::ofstream(machine_ / "devices" / "ZQR4WEMA.testctl") << text;
    }

    // Loads the library and has it fill table_. module_ stays set even when EMON_Init refuses, so
    // TearDown can unload it and a test can look up the entry point again.
    bool Init() {
        module_ = ::dlopen((bin_ / "ZQR4WEMA.DLL").c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!module_) return false;
        auto init = reinterpret_cast<PFN_EMON_INIT>(::dlsym(module_, "EMON_Init"));
        return init && init(kFamilyMonitorKey, &table_);
    }

    // The port: a connection to the device socket behind the test MONITOR table.
    void ConnectPort() {
        // The old descriptor is closed first, so calling this again after a printer restart does
        // not leak a connection. No device should be open on the port at that moment, since it
        // would have the socket changed under it.
        if (port_.fd >= 0) ::close(port_.fd);
        port_.fd = ConnectTo(printer_->DeviceSocket());
        ASSERT_GE(port_.fd, 0);
        // The two slots set here are the whole port. The remaining slots of the MONITOR table stay
        // null.
        monitor_.pfnWritePort = TestWritePort;
        monitor_.pfnReadPort = TestReadPort;
    }

    // The normal start of a test: load, check the slots, connect, open, then wait for a ready
    // record. After that wait the sink holds at least one record, and tests that look for a change
    // start from Count(). Callers wrap it in ASSERT_NO_FATAL_FAILURE, because a fatal assertion
    // leaves this function but not the test body.
    void Open() {
        ASSERT_TRUE(Init());
        ASSERT_TRUE(HasRequiredExtMonitorSlots(table_));
        ASSERT_NO_FATAL_FAILURE(ConnectPort());
        // Writable arrays, because the open slot takes non-const strings.
        char portName[] = "LPT1:", printerName[] = "Kavro QLM4820";
        ASSERT_TRUE(
            table_.pfnOpen(portName, &port_, &monitor_, &device_, &sink_, OnStatus, printerName));
        ASSERT_GE(
            sink_.WaitFor(0, [](const auto& v) { return v.PrinterStatus() == DISPLAY_READY; }), 0)
            << "no status at open";
    }

    // Device request through slot 14; the last error is kept in *error.
    bool Request(DWORD code, const std::vector<BYTE>& in, std::vector<BYTE>* out, DWORD capacity,
                 DWORD* error = nullptr) {
        // The filler is not zero, so a byte that the library leaves unwritten does not pass for a
        // zero in the reply. On failure the vector keeps this filler at full capacity, so callers
        // must not read a result from it.
        out->assign(capacity, 0xCC);
        DWORD length = capacity;
        BOOL ok = table_.pfnDeviceRequest(
            device_, code, in.empty() ? nullptr : const_cast<BYTE*>(in.data()),
            static_cast<DWORD>(in.size()), capacity ? out->data() : nullptr, capacity, &length);
        // Read straight after the slot returns, before another call can change it. It says
        // something only when the request failed.
        if (error) *error = GetLastError();
        // Cuts the buffer to the length the library reported, so out.size() is the reply length
        // that tests compare.
        if (ok) out->resize(length);
        return ok;
    }

    template <typename T>
    static std::vector<BYTE> Bytes(const T& v) {
        // The two pointers select the vector's range constructor, which copies the object's bytes
        // as they lie in memory. That suits the plain record structures used here and would be
        // wrong for a type that holds pointers.
        return {reinterpret_cast<const BYTE*>(&v), reinterpret_cast<const BYTE*>(&v) + sizeof v};
    }
    static std::vector<BYTE> U32(DWORD v) { return Bytes(v); }

    // One page through the allocate and write slots, as the language monitor hands it over.
    bool WritePage(DWORD copies, size_t dataBytes) {
        auto page = PageBlock(copies, dataBytes);
        // The first call reserves address space and the second makes it usable. Copying the page
        // in between would touch memory that is not yet committed.
        auto* block =
            static_cast<BYTE*>(table_.pfnAllocate(device_, nullptr, page.size(), 0x102000, 0x04));
        if (!block || !table_.pfnAllocate(device_, block, page.size(), 0x1000, 0x04)) return false;
        std::memcpy(block, page.data(), page.size());
        // After a successful write the block belongs to the library, so it is not freed here.
        return table_.pfnWrite(device_, block, static_cast<DWORD>(page.size()));
    }

    // Runs one document through the slots in their required order: start, announce, the pages,
    // end. It returns once the pages are handed over, usually before they are printed, so tests
    // follow the progress in the sink. DocumentsEnded() collects the result of the end call.
    void PrintJob(DWORD jobId, int pages, DWORD copies = 1) {
        // The layout of the spooler's DOC_INFO_1, matching the level 1 passed to the start slot.
        struct {
            LPSTR pDocName, pOutputFile, pDatatype;
        } doc{const_cast<LPSTR>("report.doc"), nullptr, nullptr};
        char printerName[] = "Kavro QLM4820";
        ASSERT_TRUE(
            table_.pfnStartDoc(device_, printerName, jobId, 1, reinterpret_cast<LPBYTE>(&doc)));
        JobInfo2Head info{jobId, printerName, const_cast<LPSTR>("\\\\PC1"),
                          const_cast<LPSTR>("alice"), const_cast<LPSTR>("report.doc")};
        // The announced total counts sheets, not distinct pages: 2 pages with 3 copies announce 6.
        ASSERT_TRUE(table_.pfnAnnounceJob(device_, pages * copies, &info, nullptr));
        for (int p = 0; p < pages; ++p) {
            // Each page is one byte longer than the one before (1142, 1143, 1144 bytes for three
            // pages), so the blocks are not all the same size.
            auto page = PageBlock(copies, 1000 + p);
            // As the language monitor does: reserve top-down, commit packet by packet, write.
            auto* block = static_cast<BYTE*>(
                table_.pfnAllocate(device_, nullptr, page.size(), 0x102000, 0x04));
            ASSERT_TRUE(block);
            ASSERT_TRUE(table_.pfnAllocate(device_, block, page.size(), 0x1000, 0x04));
            std::memcpy(block, page.data(), page.size());
            ASSERT_TRUE(table_.pfnWrite(device_, block, static_cast<DWORD>(page.size())));
            // The write slot took the block over and released it.
            EXPECT_FALSE(table_.pfnFree(device_, block, 0, 0x8000));
        }
        // The end waits until the printer has ended the job, which may be long after the
        // checks of the test: it goes on a thread of its own, joined when the device closes.
        ends_.emplace_back(
            [this, device = device_] { endsOk_ += table_.pfnEndDoc(device) ? 1 : 0; });
    }
    // Waits for the ends of the documents printed so far; true when all succeeded.
    bool DocumentsEnded() {
        size_t n = ends_.size();
        for (auto& t : ends_) t.join();
        // Joined threads are dropped so that a second call, such as the one in TearDown, does not
        // join them again.
        ends_.clear();
        // Taking the count also resets it, so the next batch starts from zero. Two documents of
        // which one failed give 1 against 2, hence false.
        return endsOk_.exchange(0) == static_cast<int>(n);
    }

    // Has to be joined through DocumentsEnded() before the fixture is destroyed: destroying a
    // thread that is still joinable ends the process.
    std::vector<std::thread> ends_;
    std::atomic<int> endsOk_{0};
    fs::path machine_, bin_;
    std::unique_ptr<SimulatedPrinter> printer_;
    void* module_ = nullptr;
    ExtMonitorTable table_{};
    MONITOR monitor_{};
    // Its address is the port handle given to the library, so it lives in the fixture and not in a
    // test function.
    TestPort port_;
    HANDLE device_ = nullptr;
    StatusSink sink_;
};

TEST_F(ExtMonitorWithPrinter, ThreePageJobReportsEachPageAndTheEnd) {
    ASSERT_NO_FATAL_FAILURE(Open());
    // Taken before the job starts, so the records from opening the device are left out and a fast
    // first page is not missed.
    size_t from = sink_.Count();
    ASSERT_NO_FATAL_FAILURE(PrintJob(7, 3));
    int at = static_cast<int>(from);
    for (DWORD page = 1; page <= 3; ++page) {
        // Each search begins at the record that matched the page before, so the records must show
        // 1, 2 and 3 in that order. Finding the three somewhere in the list would not be enough.
        at = sink_.WaitFor(at, [&](const auto& v) {
            auto job = v.CurrentJob();
            return v.PrinterStatus() == DISPLAY_PRINTING && job.item.dwJobId == 7 &&
                   job.item.dwTotalPages == 3 && job.item.dwPrintedPages == page &&
                   job.item.dwJobStatus == JOB_ITEM_PRINTING;
        });
        ASSERT_GE(at, 0) << "no record for page " << page << " of 3";
    }
    // The end record still carries the job's number and its final count, so it can be told from an
    // idle record.
    int ended = sink_.WaitFor(at, [](const auto& v) {
        auto job = v.CurrentJob();
        return job.item.dwJobStatus == JOB_ITEM_ENDED && job.item.dwJobId == 7 &&
               job.item.dwPrintedPages == 3;
    });
    ASSERT_GE(ended, 0) << "no record for the end of the job";
    auto v = PrinterStatusRecordView::Check(sink_.records[ended]);
    EXPECT_EQ(v->CurrentJob().computer, "\\\\PC1");
    EXPECT_EQ(v->CurrentJob().user, "alice");
    EXPECT_EQ(v->CurrentJob().document, "report.doc");
    // The manual tray and four cassettes.
    EXPECT_EQ(v->PaperSlotCount(), 5u);
    EXPECT_EQ(sink_.invalid, 0);

    // The printer kept what it printed, and tells the host through the read slot.
    EXPECT_NE(printer_->Jobs().find("done 7 printed 3 pages"), std::string::npos)
        << printer_->Jobs();
    std::string back;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kTimeoutMs);
    // The message may arrive split over several reads, so the pieces are collected in one string
    // and the search runs over all of it.
    while (back.find("JOB END 7 PAGES 3") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline) {
        BYTE buffer[256];
        DWORD got = 0;
        ASSERT_TRUE(table_.pfnRead(device_, buffer, sizeof buffer, &got));
        back.append(reinterpret_cast<char*>(buffer), got);
        // An empty read means that nothing is waiting yet. The predicate never matches, so this
        // call serves as a 20 ms pause and keeps the loop from spinning.
        if (!got)
            sink_.WaitFor(
                sink_.Count(), [](const auto&) { return false; }, 20);
    }
    EXPECT_NE(back.find("JOB END 7 PAGES 3"), std::string::npos) << back;
}

TEST_F(ExtMonitorWithPrinter, CopiesOfEachPageCountAsSheets) {
    ASSERT_NO_FATAL_FAILURE(Open());
    // Two pages with three copies each: both the total and the printed count must reach 2 * 3 = 6.
    ASSERT_NO_FATAL_FAILURE(PrintJob(9, 2, 3));
    EXPECT_GE(sink_.WaitFor(0,
                            [](const auto& v) {
                                auto job = v.CurrentJob();
                                return job.item.dwJobId == 9 &&
                                       job.item.dwJobStatus == JOB_ITEM_ENDED &&
                                       job.item.dwPrintedPages == 6 && job.item.dwTotalPages == 6;
                            }),
              0);
}

TEST_F(ExtMonitorWithPrinter, PaperOutHoldsTheJobUntilPaperIsLoaded) {
    ASSERT_NO_FATAL_FAILURE(Open());
    // The cassette is emptied before the job arrives, so the job is held at its first sheet and
    // the printed count stays 0.
    ASSERT_TRUE(printer_->PaperOut("cassette1"));
    ASSERT_NO_FATAL_FAILURE(PrintJob(12, 2));
    // The conditions must hold within one record: the display code, the cassette asked for, the
    // resumable flag, the count and the warning bit have to agree with each other at the same
    // moment.
    int out = sink_.WaitFor(0, [](const auto& v) {
        return v.PrinterStatus() == DISPLAY_PAPER_OUT && v.CurrentPaper().item.dwPaperSource == 1 &&
               (v.Fixed().dwOperationFlags & OPERATION_RESUMABLE_ERROR) &&
               v.CurrentJob().item.dwPrintedPages == 0 &&
               (v.Fixed().dwPaperWarningStatus & PaperWarningCassetteEmpty(1));
    });
    ASSERT_GE(out, 0);
    ASSERT_TRUE(printer_->Paper("cassette1", "A4"));
    // Both pages are expected after the reload, so the held job went on by itself and was not
    // dropped or sent again.
    EXPECT_GE(sink_.WaitFor(out,
                            [](const auto& v) {
                                return v.CurrentJob().item.dwJobId == 12 &&
                                       v.CurrentJob().item.dwJobStatus == JOB_ITEM_ENDED &&
                                       v.CurrentJob().item.dwPrintedPages == 2;
                            }),
              0);
    EXPECT_TRUE(DocumentsEnded()) << "the printed job's end succeeds";
}

TEST_F(ExtMonitorWithPrinter, IdlePrinterFallsAsleepAndAJobWakesIt) {
    // The printer from SetUp has to go first, because its replacement uses the same machine
    // directory and port name. This comes before Open() so that the device connects to the new
    // one.
    ASSERT_TRUE(printer_->Stop());
    // Five minutes of sleep time pass in half a second at this time scale.
    ASSERT_NO_FATAL_FAILURE(StartPrinter({"--speed", "20", "--timescale", "600"}));
    ASSERT_NO_FATAL_FAILURE(Open());
    std::vector<BYTE> out;
    // The word written is the sleep time in minutes. The request returns no data, hence the
    // capacity of 0.
    ASSERT_TRUE(Request(DEVREQ_WRITE_SLEEP, U32(5), &out, 0));
    int asleep =
        sink_.WaitFor(0, [](const auto& v) { return v.PrinterStatus() == DISPLAY_SLEEPING; });
    ASSERT_GE(asleep, 0);
    ASSERT_NO_FATAL_FAILURE(PrintJob(13, 1));
    // The search starts at the sleeping record, so a match proves that the job woke the printer
    // from that state.
    EXPECT_GE(
        sink_.WaitFor(asleep, [](const auto& v) { return v.PrinterStatus() == DISPLAY_PRINTING; }),
        0);
}

TEST_F(ExtMonitorWithPrinter, JamThenClearGivesReady) {
    ASSERT_NO_FATAL_FAILURE(Open());
    size_t from = sink_.Count();
    ASSERT_TRUE(printer_->Jam("cassette2"));
    int jam = sink_.WaitFor(from, [](const auto& v) {
        return v.PrinterStatus() == DISPLAY_PAPER_JAM && (v.Fixed().dwJamStatus & JAM_CASSETTE2);
    });
    ASSERT_GE(jam, 0);
    ASSERT_TRUE(printer_->Clear());
    // Searching from the jam record matters here: the ready record from opening the device would
    // otherwise satisfy the check without any clearing.
    EXPECT_GE(sink_.WaitFor(jam,
                            [](const auto& v) {
                                return v.PrinterStatus() == DISPLAY_READY &&
                                       v.Fixed().dwJamStatus == 0;
                            }),
              0);
}

TEST_F(ExtMonitorWithPrinter, ShellOperationsShowInTheRecord) {
    ASSERT_NO_FATAL_FAILURE(Open());
    // Each command is paired with the record it must lead to. The rows run in order on one printer
    // and build on each other: cyan toner goes from low to empty to full, and cassette 3 is
    // emptied and then refilled.
    struct Case {
        const char* command;
        std::function<bool(const PrinterStatusRecordView&)> seen;
    } cases[] = {
        {"cover front",
         [](const auto& v) {
             return v.PrinterStatus() == DISPLAY_COVER_OPEN &&
                    v.Fixed().dwCoverStatus == COVER_FRONT;
         }},
        {"service 1A2B",
         [](const auto& v) {
             return v.PrinterStatus() == DISPLAY_SERVICE_ERROR && v.ErrorCodeCount() == 1 &&
                    v.ErrorCode(0) == 0x1A2B;
         }},
        {"toner C 5",
         [](const auto& v) {
             // At 5 percent the printer is still ready and just warns. The comparison is for
             // equality, so no other supply may be flagged. At 0 the next row expects an error and
             // a different display code.
             return v.PrinterStatus() == DISPLAY_READY &&
                    v.Fixed().dwSupplyWarningStatus1 == SUPPLY_TONER_CYAN;
         }},
        {"toner C 0",
         [](const auto& v) {
             return v.PrinterStatus() == DISPLAY_TONER_REPLACE_IDLE &&
                    (v.Fixed().dwSupplyErrorStatus & SUPPLY_TONER_CYAN);
         }},
        {"toner C 100", [](const auto& v) { return v.PrinterStatus() == DISPLAY_READY; }},
        {"paper-out cassette3",
         [](const auto& v) {
             return (v.Fixed().dwPaperWarningStatus & PaperWarningCassetteEmpty(3)) != 0;
         }},
        {"paper cassette3 letter",
         [](const auto& v) {
             return v.Fixed().dwPaperWarningStatus == 0 && v.PaperSlot(3).item.dwPaperSize == 13;
         }},
        {"busy",
         [](const auto& v) {
             // This row stands last because nothing after it ends the busy state.
             return v.PrinterStatus() == DISPLAY_PREPARING && v.Fixed().dwBusyStatus != 0;
         }},
    };
    for (const auto& c : cases) {
        // Counted before the command is sent, so a record that arrives before the command call
        // returns is still searched.
        size_t from = sink_.Count();
        ASSERT_TRUE(printer_->Command(c.command)) << c.command;
        EXPECT_GE(sink_.WaitFor(from, c.seen), 0) << c.command;
        // An open cover or a service error would hide the display codes that later rows wait for,
        // so both are cleared. The other rows are undone by the row that follows them, or need no
        // undoing.
        if (std::string(c.command).rfind("cover", 0) == 0 ||
            std::string(c.command).rfind("service", 0) == 0)
            printer_->Clear();
    }
    EXPECT_FALSE(printer_->Command("jam nowhere"));
}

// One request and what its reply must look like. The check function is optional and receives the
// reply already cut to its returned length.
struct RequestCase {
    DWORD code;
    std::vector<BYTE> input;
    DWORD capacity;
    // Zero switches the comparison off. Text and variable-length replies use that, and so do the
    // writes, which have no reply to measure.
    DWORD length;  // expected returned length
    std::function<void(const std::vector<BYTE>&)> check = {};
};

template <typename T>
T As(const std::vector<BYTE>& bytes, size_t at = 0) {
    // Bytes too few for a T give an all-zero value, not a read past the end, so a short reply
    // shows up as a failed expectation. Copying also avoids alignment trouble at odd offsets.
    T value{};
    if (bytes.size() >= at + sizeof value) std::memcpy(&value, bytes.data() + at, sizeof value);
    return value;
}

TEST_F(ExtMonitorWithPrinter, EveryDeviceRequestAnswersWithItsLayout) {
    ASSERT_NO_FATAL_FAILURE(Open());
    ASSERT_TRUE(printer_->Jam("duplex"));  // an entry for the error history
    ASSERT_TRUE(printer_->Clear());
    PrinterSettingHeader readSetting{SETTING_CASSETTE_BYTE, 0, kSettingReadCapacity};
    // A write carries the header followed by the value itself, here two bytes. A read sends the
    // header alone, with the room for the reply in its last field.
    std::vector<BYTE> writeSetting = Bytes(PrinterSettingHeader{SETTING_CASSETTE_BYTE, 0, 2});
    writeSetting.insert(writeSetting.end(), {0x21, 0x00});
    EngineParameterHeader engine{2, 10, 0, 1, 3, 20, 1, 0};
    std::vector<BYTE> writeEngine = Bytes(engine);
    writeEngine.insert(writeEngine.end(), {7, 0});
    EngineParameterHeader clear{
        0, 10, 0, 1, kClearServiceErrorClass, kClearServiceErrorGroup, kClearServiceErrorItem, 0};
    PositionAdjustmentRecord position{20, 1, -2, 3, -4, 5, -6, 0};
    LogSaveState log{};
    log.dwState = LOG_STATE_RECORDING;
    std::strcpy(log.szPath, "C:\\LOG\\OP.LOG");
    std::string net = "DHCP : OFF\nRARP : OFF\nBOOTP : OFF\nROOT_PWD. : ";
    // The password travels with each character XORed with the mask, not as plain text. Applying
    // the same mask again gives the character back.
    for (char ch : std::string("root")) net += static_cast<char>(ch ^ kRootPasswordMask);
    net += "\n";
    std::vector<BYTE> netIn(net.begin(), net.end());
    // The settings text is passed with its terminating zero counted in the input length.
    netIn.push_back(0);
    std::vector<BYTE> bins(5 * sizeof(PaperBinRecord), 0);
    for (DWORD i = 0; i < 5; ++i) {
        PaperBinRecord b{};
        b.dwPaperSource = i;
        b.dwPaperSize = 9;  // device-mode A4
        std::memcpy(bins.data() + i * sizeof b, &b, sizeof b);
    }

    // The order of the rows counts in places. The paper bins are read before they are rewritten,
    // and the fuser counter reset dates the part that is examined after the loop.
    const RequestCase cases[] = {
        {DEVREQ_READ_DEVICE_CONFIG, {}, 32, 32},
        {DEVREQ_READ_PAPER_BINS,
         {},
         160,
         160,
         [](const auto& out) {
             // The driver's bin numbers (manual tray, cassettes 1 to 4) and device-mode A4.
             const DWORD driverBins[5] = {4, 1, 3, 2, 264};
             for (DWORD i = 0; i < 5; ++i) {
                 auto bin = As<PaperBinRecord>(out, i * sizeof(PaperBinRecord));
                 EXPECT_EQ(bin.dwPaperSource, driverBins[i]);
                 EXPECT_EQ(bin.dwPaperSize, 9u);
                 // Tenths of a millimetre: A4 is 210 mm wide.
                 EXPECT_EQ(bin.dwPaperWidth, 2100u);
                 EXPECT_EQ(bin.dwPaperLevel, i == 0 ? 0u : 100u) << "the manual tray starts empty";
             }
         }},
        {DEVREQ_READ_CALIBRATION, {}, 60, 60},
        {DEVREQ_WRITE_PAPER_BINS, bins, 0, 0},
        {DEVREQ_READ_NETWORK_STATUS, U32(1), kNetworkStatusCapacity,
         0},  // text: length checked below
        {DEVREQ_READ_VERSION, {}, 260, 260},
        {DEVREQ_READ_COUNTER, U32(1), 4, 4},
        {DEVREQ_READ_SETTING, Bytes(readSetting), 128, 2},
        {DEVREQ_WRITE_SETTING, writeSetting, 0, 0},
        {DEVREQ_READ_SLEEP, {}, 4, 4},
        {DEVREQ_WRITE_SLEEP, U32(30), 4, 0},
        {DEVREQ_READ_USER_MODE, {}, 4, 4},
        {DEVREQ_WRITE_USER_MODE, U32(0x8020), 4, 0},
        {DEVREQ_READ_PART, U32(PART_DRUM_BLACK), 4096, 76},  // a page and a seconds entry
        {DEVREQ_READ_PART, U32(SUPPLY_ID_CYAN), 4096, 52},
        {DEVREQ_READ_PART, U32(PART_KEY_SUMMARY), 260, 260,
         [](const auto& out) { EXPECT_GE(As<PartRecord>(out).wYear, 2000); }},
        {DEVREQ_RESET_COUNTER, U32(PART_FUSER), 0, 0},
        {DEVREQ_READ_USB_DESCRIPTOR, {}, 260, 260},
        {DEVREQ_READ_POSITION_ADJUSTMENT,
         {},
         32,
         20,
         [](const auto& out) { EXPECT_EQ(As<PositionAdjustmentRecord>(out).dwSize, 20u); }},
        {DEVREQ_WRITE_POSITION_ADJUSTMENT, Bytes(position), 0, 0},
        {DEVREQ_READ_NETWORK_SETTINGS, {}, 1024, 0},
        {DEVREQ_WRITE_NETWORK_SETTINGS, netIn, 0, 0},
        {DEVREQ_READ_ENGINE_PARAMETER, Bytes(engine), 2, 2},
        {DEVREQ_WRITE_ENGINE_PARAMETER, writeEngine, 0, 0},
        {DEVREQ_CLEAR_SERVICE_ERROR, Bytes(clear), 0, 0},
        {DEVREQ_READ_IMAGE_DENSITY, {}, 32, 32},
        {DEVREQ_READ_RESETTABLE_PARTS, {}, 80, 48},
        {DEVREQ_READ_DEVICE_CLOCK,
         {},
         8,
         8,
         [](const auto& out) {
             auto clock = As<DeviceClockRecord>(out);
             EXPECT_GE(clock.wYear, 2000);
             EXPECT_GE(clock.bMonth, 1);
             EXPECT_LE(clock.bMonth, 12);
         }},
        {DEVREQ_READ_MESSAGE_LOG_STATE, {}, 524, 524},
        {DEVREQ_WRITE_MESSAGE_LOG_STATE, Bytes(log), 0, 0},
        {DEVREQ_READ_INTERNAL_LOG_STATE, {}, 524, 524},
        {DEVREQ_WRITE_INTERNAL_LOG_STATE, U32(0), 0, 0},
        {DEVREQ_READ_ERROR_SUMMARY, {}, 12, 12},
        {DEVREQ_READ_ERROR_HISTORY,
         {},
         8 + 16 * 4,
         0,
         [](const auto& out) {
             // The history is a head of 8 bytes and 16 bytes for each entry, so a single jam gives
             // 24 bytes. The capacity of the row leaves room for four entries.
             ASSERT_EQ(out.size(), 8u + 16u * As<ErrorHistoryHead>(out).wEntryCount);
             ASSERT_GE(As<ErrorHistoryHead>(out).wEntryCount, 1);
             EXPECT_EQ(As<ErrorHistoryEntry>(out, 8).wCode, 301);
             EXPECT_EQ(As<ErrorHistoryEntry>(out, 8).dwValue, JAM_DUPLEX);
         }},
        {DEVREQ_READ_CONSUMABLES_STATUS,
         {},
         64,
         64,
         [](const auto& out) {
             // A full printer: nothing near its end, spent or missing.
             for (DWORD mask : As<ConsumablesStatusRecord>(out).dwMask) EXPECT_EQ(mask, 0u);
         }},
        {DEVREQ_START_ENGINE_OPERATION, {5, 0}, 0, 0},
    };
    // Collects the codes that were tried. The comparison with the library's code list below makes
    // the test fail when a code is added there without a row here.
    std::vector<DWORD> covered;
    for (const auto& c : cases) {
        std::vector<BYTE> out;
        DWORD error = 0;
        // Asserting on the request keeps the check function from looking at a buffer that a failed
        // call left as filler.
        ASSERT_TRUE(Request(c.code, c.input, &out, c.capacity, &error))
            << "code " << c.code << " error 0x" << std::hex << error;
        if (c.length) {
            EXPECT_EQ(out.size(), c.length) << "code " << c.code;
        }
        if (c.check) {
            SCOPED_TRACE("code " + std::to_string(c.code));
            c.check(out);
        }
        covered.push_back(c.code);
    }
    // The settings lock pair, checked on its own below, and the text replies.
    std::vector<BYTE> out;
    // The pair stands outside the table because the end request needs the token that the begin
    // request has just returned.
    ASSERT_TRUE(Request(DEVREQ_BEGIN_SETTINGS_LOCK, U32(1), &out, 4));
    ASSERT_EQ(out.size(), 4u);
    DWORD token;
    std::memcpy(&token, out.data(), 4);
    // Calls the slot directly to show that a request without a reply accepts null for both the
    // output buffer and the length pointer.
    EXPECT_TRUE(
        table_.pfnDeviceRequest(device_, DEVREQ_END_SETTINGS_LOCK, &token, 4, nullptr, 0, nullptr));
    covered.insert(covered.end(), {DEVREQ_BEGIN_SETTINGS_LOCK, DEVREQ_END_SETTINGS_LOCK});
    for (DWORD code : kDeviceRequestCodeList)
        EXPECT_NE(std::find(covered.begin(), covered.end(), code), covered.end())
            << "code " << code << " not tried";

    ASSERT_TRUE(Request(DEVREQ_READ_DEVICE_CONFIG, {}, &out, 32));
    DeviceConfigRecord config;
    std::memcpy(&config, out.data(), sizeof config);
    EXPECT_EQ(config.dwNumCassette, 4u);
    EXPECT_NE(config.dwDuplex, 0u);

    ASSERT_TRUE(Request(DEVREQ_READ_NETWORK_SETTINGS, {}, &out, 1024));
    std::string text(reinterpret_cast<char*>(out.data()));
    // The string ends at the first zero byte. Equality therefore means that the reply holds one
    // terminator, at its very end, and that the length includes it.
    EXPECT_EQ(text.size() + 1, out.size());
    for (const char* key : {"IP Address : ", "Subnet mask : ", "Gateway Address : ", "DHCP : ",
                            "RARP : ", "BOOTP : "})
        EXPECT_NE(text.find(key), std::string::npos) << key;

    ASSERT_TRUE(Request(DEVREQ_READ_PART, U32(PART_FUSER), &out, 4096));
    PartRecord head;
    std::memcpy(&head, out.data(), sizeof head);
    // The record states its own length, which must agree with the length that the request returned
    // even though the buffer was far larger.
    EXPECT_EQ(head.wLength, out.size());
    EXPECT_EQ(head.bEntryCount, 2) << "pages and seconds";
    EXPECT_NE(head.wYear, 0) << "the reset above dates the part";

    // Errors: unknown code, capacity too small, bad input.
    DWORD error;
    EXPECT_FALSE(Request(999, {}, &out, 16, &error));
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_NOT_SUPPORTED));
    // The record takes 32 bytes, so offering 16 must fail outright and not return a shortened
    // record.
    EXPECT_FALSE(Request(DEVREQ_READ_DEVICE_CONFIG, {}, &out, 16, &error));
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    // This request needs a four-byte input that names the counter, and here it gets none.
    EXPECT_FALSE(Request(DEVREQ_READ_COUNTER, {}, &out, 4, &error));
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    // The input is well formed but names no known part. That has an error code of its own, apart
    // from the one for malformed input.
    EXPECT_FALSE(Request(DEVREQ_READ_PART, U32(12345), &out, 4096, &error));
    EXPECT_EQ(error, DEVREQ_ERROR_NO_SUCH_ITEM);
}

// A write, the read that should show it, and where to find the value on both sides. The two
// offsets differ because some writes put a header before the value while the reply holds the value
// alone.
struct RoundTrip {
    const char* name;
    DWORD writeCode;
    std::vector<BYTE> written;
    DWORD readCode;
    std::vector<BYTE> readInput;
    DWORD capacity;
    // For the printer setting, the two bytes at offset 12 of the input, just after its header,
    // must come back at offset 0 of the reply.
    size_t compareAt, compareLength;  // where the written value shows in the read reply
    size_t valueAt;                   // where it is in the written input
};

TEST_F(ExtMonitorWithPrinter, WritesRoundTripThroughReads) {
    ASSERT_NO_FATAL_FAILURE(Open());
    std::vector<BYTE> setting = Bytes(PrinterSettingHeader{SETTING_CALIBRATION_TIMER, 0, 2});
    // The low byte holds the minutes, 0x1E = 30. The high byte holds the hour with the top bit as
    // the switch: 0x8A = 0x80 + 10.
    setting.insert(setting.end(), {0x1E, 0x8A});  // on, 10:30
    EngineParameterHeader engine{2, 10, 0, 1, 3, 14, 137, 0};
    std::vector<BYTE> engineWrite = Bytes(engine);
    // The value 0x1234, low byte first. It follows the 16-byte header, which is why this case
    // compares from offset 16.
    engineWrite.insert(engineWrite.end(), {0x34, 0x12});
    PositionAdjustmentRecord position{20, 10, -20, 30, -40, 50, -60, 0};
    LogSaveState log{};
    log.dwState = 1;
    std::strcpy(log.szPath, "C:\\LOGS\\ENGINE.LOG");
    // "on" is in lower case on purpose: the read further down must give it back as "ON", so the
    // printer stores the meaning and not the text.
    std::string net =
        "IP Address : 10.1.2.3\nSubnet mask : 255.0.0.0\nGateway Address : 10.0.0.1\nDHCP : OFF\n"
        "RARP : on\nBOOTP : OFF\nROOT_PWD. : ";
    for (char ch : std::string("root")) net += static_cast<char>(ch ^ kRootPasswordMask);
    net += "\n";
    std::vector<BYTE> netIn(net.begin(), net.end());
    netIn.push_back(0);

    const RoundTrip cases[] = {
        {"printer setting", DEVREQ_WRITE_SETTING, setting, DEVREQ_READ_SETTING,
         Bytes(PrinterSettingHeader{SETTING_CALIBRATION_TIMER, 0, 128}), 128, 0, 2, 12},
        {"sleep word",
         DEVREQ_WRITE_SLEEP,
         U32(SLEEP_WORD_OFF | 60),
         DEVREQ_READ_SLEEP,
         {},
         4,
         0,
         4,
         0},
        {"user-mode word",
         DEVREQ_WRITE_USER_MODE,
         U32(0x0000F260),
         DEVREQ_READ_USER_MODE,
         {},
         4,
         0,
         4,
         0},
        {"position adjustment",
         DEVREQ_WRITE_POSITION_ADJUSTMENT,
         Bytes(position),
         DEVREQ_READ_POSITION_ADJUSTMENT,
         {},
         32,
         0,
         20,
         0},
        {"engine parameter", DEVREQ_WRITE_ENGINE_PARAMETER, engineWrite,
         DEVREQ_READ_ENGINE_PARAMETER, Bytes(engine), 2, 0, 2, 16},
        {"log state",
         DEVREQ_WRITE_INTERNAL_LOG_STATE,
         Bytes(log),
         DEVREQ_READ_INTERNAL_LOG_STATE,
         {},
         524,
         0,
         524,
         0},
    };
    for (const auto& c : cases) {
        std::vector<BYTE> out;
        DWORD error = 0;
        ASSERT_TRUE(Request(c.writeCode, c.written, &out, 0, &error))
            << c.name << " write, error 0x" << std::hex << error;
        ASSERT_TRUE(Request(c.readCode, c.readInput, &out, c.capacity)) << c.name << " read";
        ASSERT_GE(out.size(), c.compareAt + c.compareLength) << c.name;
        // Only the value's own bytes are compared. The length was asserted just before, so the
        // comparison stays inside the reply.
        EXPECT_EQ(
            0, std::memcmp(out.data() + c.compareAt, c.written.data() + c.valueAt, c.compareLength))
            << c.name;
    }
    std::vector<BYTE> out;
    ASSERT_TRUE(Request(DEVREQ_WRITE_NETWORK_SETTINGS, netIn, &out, 0));
    ASSERT_TRUE(Request(DEVREQ_READ_NETWORK_SETTINGS, {}, &out, 1024));
    std::string text(reinterpret_cast<char*>(out.data()));
    EXPECT_NE(text.find("IP Address : 10.1.2.3\n"), std::string::npos) << text;
    EXPECT_NE(text.find("RARP : ON\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("ROOT_PWD"), std::string::npos) << "the password is never read back";

    // The settings survive a restart of the printer.
    table_.pfnClose(device_);
    DocumentsEnded();
    // Cleared so that TearDown does not close the old handle again if one of the steps up to the
    // next open fails.
    device_ = nullptr;
    ::close(port_.fd);
    // ConnectPort() closes any descriptor that is not negative. The old number could by then
    // belong to another file.
    port_.fd = -1;
    ASSERT_TRUE(printer_->Stop());
    // The new printer gets the same machine directory, which is how it can find what the earlier
    // one stored.
    ASSERT_NO_FATAL_FAILURE(StartPrinter());
    ASSERT_NO_FATAL_FAILURE(ConnectPort());
    char portName[] = "LPT1:";
    ASSERT_TRUE(table_.pfnOpen(portName, &port_, &monitor_, &device_, &sink_, OnStatus, nullptr));
    ASSERT_TRUE(Request(DEVREQ_READ_USER_MODE, {}, &out, 4));
    // The value from the user-mode case above. Comparing whole vectors checks the length of four
    // bytes as well.
    EXPECT_EQ(out, U32(0x0000F260));
}

TEST_F(ExtMonitorWithPrinter, SettingsLockCannotBeTakenTwice) {
    ASSERT_NO_FATAL_FAILURE(Open());
    std::vector<BYTE> out;
    ASSERT_TRUE(Request(DEVREQ_BEGIN_SETTINGS_LOCK, U32(SETTINGS_LOCK_MODE), &out, 4));
    DWORD token;
    // Saved now because the next Request() overwrites the buffer, even when it fails.
    std::memcpy(&token, out.data(), 4);
    DWORD error = 0;
    EXPECT_FALSE(Request(DEVREQ_BEGIN_SETTINGS_LOCK, U32(SETTINGS_LOCK_MODE), &out, 4, &error));
    EXPECT_EQ(error, DEVREQ_ERROR_SETTINGS_LOCKED);
    // Any value other than the one handed out will do. The refusal must leave the lock in place,
    // so that the true token still opens it afterwards.
    DWORD wrong = token + 1;
    EXPECT_FALSE(
        table_.pfnDeviceRequest(device_, DEVREQ_END_SETTINGS_LOCK, &wrong, 4, nullptr, 0, nullptr));
    EXPECT_EQ(GetLastError(), DEVREQ_ERROR_BAD_LOCK_TOKEN);
    EXPECT_TRUE(
        table_.pfnDeviceRequest(device_, DEVREQ_END_SETTINGS_LOCK, &token, 4, nullptr, 0, nullptr));
    // Taking the lock again shows that the end request really released it.
    EXPECT_TRUE(Request(DEVREQ_BEGIN_SETTINGS_LOCK, U32(SETTINGS_LOCK_MODE), &out, 4));
}

TEST_F(ExtMonitorWithPrinter, WrongRootPasswordIsRefused) {
    ASSERT_NO_FATAL_FAILURE(Open());
    // Builds the same settings text for any password, so the two writes below differ in nothing
    // but the password.
    auto text = [](const std::string& password) {
        std::string t = "IP Address : 10.9.9.9\nDHCP : OFF\nRARP : OFF\nBOOTP : OFF\nROOT_PWD. : ";
        for (char ch : password) t += static_cast<char>(ch ^ kRootPasswordMask);
        t += "\n";
        std::vector<BYTE> v(t.begin(), t.end());
        v.push_back(0);
        return v;
    };
    std::vector<BYTE> out;
    DWORD error = 0;
    EXPECT_FALSE(Request(DEVREQ_WRITE_NETWORK_SETTINGS, text("wrong"), &out, 0, &error));
    EXPECT_EQ(error, DEVREQ_ERROR_PASSWORD_MISMATCH);
    ASSERT_TRUE(Request(DEVREQ_READ_NETWORK_SETTINGS, {}, &out, 1024));
    // The refused write must leave no trace: the address stood ahead of the password in the text
    // and still must not have been stored.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out.data())).find("10.9.9.9"), std::string::npos);
    // The same text with the right password goes through, so the refusal above was due to the
    // password and not to the form of the text.
    EXPECT_TRUE(Request(DEVREQ_WRITE_NETWORK_SETTINGS, text("root"), &out, 0, &error));
}

TEST_F(ExtMonitorWithPrinter, JobControlsReachThePrinter) {
    ASSERT_NO_FATAL_FAILURE(Open());
    ASSERT_TRUE(
        printer_->Speed(1));  // the first sheet takes a minute: the job stays at the printer
    ASSERT_NO_FATAL_FAILURE(PrintJob(11, 2));
    // The three controls are told apart by what the printer then reports: 0x801 pauses the job,
    // 0x802 lets it go on and 0x800 cancels it.
    ASSERT_TRUE(table_.pfnControl(device_, 0x801, 11));
    EXPECT_GE(sink_.WaitFor(0,
                            [](const auto& v) {
                                return v.PrinterStatus() == DISPLAY_PAUSED &&
                                       (v.CurrentJob().item.dwJobFlags & JOB_ITEM_FLAG_PAUSED);
                            }),
              0);
    ASSERT_TRUE(table_.pfnControl(device_, 0x802, 11));
    EXPECT_GE(sink_.WaitFor(0, [](const auto& v) { return v.PrinterStatus() == DISPLAY_PRINTING; }),
              0);
    ASSERT_TRUE(table_.pfnControl(device_, 0x800, 11));
    EXPECT_GE(sink_.WaitFor(0,
                            [](const auto& v) {
                                return v.CurrentJob().item.dwJobId == 11 &&
                                       v.CurrentJob().item.dwJobStatus == JOB_ITEM_ENDED;
                            }),
              0);
    // Nothing was printed, since the cancel arrives long before the first slow sheet is done. The
    // printer notes the job as cancelled and not as finished.
    EXPECT_NE(printer_->Jobs().find("done 11 printed 0 cancelled"), std::string::npos)
        << printer_->Jobs();
    // Counted first, so that any later record answers the refresh. No state changes here that
    // could be looked for instead.
    size_t from = sink_.Count();
    ASSERT_TRUE(
        table_.pfnControl(device_, 0x80C, 0));  // refresh: a fresh record even when nothing changed
    EXPECT_GE(sink_.WaitFor(from, [](const auto&) { return true; }), 0);
}

// The write slot hands a page on and returns while fewer than kPageWindow pages are on their
// way to the printer: while the printer cannot print, the writes after the pages its memory
// holds and that many more wait, however long. A printer that goes away ends the wait: that
// write fails, and so does the document's end, since the pages on their way were lost.
TEST_F(ExtMonitorWithPrinter, AWriteWaitsWhilePagesTheWindowHoldsAreNotTaken) {
    ASSERT_NO_FATAL_FAILURE(Open());
    constexpr size_t kData = 20000;
    // How many pages fit the printer's memory, counted by their data bytes and rounded down.
    constexpr int kHeld = static_cast<int>(zqr4w::printer::kPageMemoryBytes / kData);
    // The writes that can return while nothing prints: the pages in the printer's memory plus the
    // window of pages on their way.
    constexpr int kWritten = kHeld + static_cast<int>(zqr4w::emon::kPageWindow);
    // Two more than can pass, so the writer is certain to be stopped in a write and not simply
    // finished.
    constexpr int kPages = kWritten + 2;
    struct {
        LPSTR pDocName, pOutputFile, pDatatype;
    } doc{const_cast<LPSTR>("big.doc"), nullptr, nullptr};
    char printerName[] = "Kavro QLM4820";
    // The case that stops the printer comes second, because no job can follow it on this device.
    for (bool printerGoes : {false, true}) {
        SCOPED_TRACE(printerGoes ? "the printer goes" : "the jam is cleared");
        DWORD jobId = printerGoes ? 16 : 15;
        // Jammed before the document starts, so no page is printed and the printer's memory can
        // only fill up.
        ASSERT_TRUE(printer_->Jam("inside"));
        ASSERT_TRUE(
            table_.pfnStartDoc(device_, printerName, jobId, 1, reinterpret_cast<LPBYTE>(&doc)));
        // Raised on the writer thread and read here while that thread is still running, hence
        // atomic.
        std::atomic<int> written{0};
        std::thread writer([&] {
            for (int p = 0; p < kPages && WritePage(1, kData); ++p) ++written;
        });
        std::string held = "job " + std::to_string(jobId) + " printed 0 received ";
        bool full = WaitFor([&] {
            auto jobs = printer_->Jobs();
            auto at = jobs.find(held);
            // Looks at the first character of the received count. Anything but '0' there means
            // that at least one page has reached the printer.
            return at != std::string::npos && jobs[at + held.size()] != '0';
        });
        EXPECT_TRUE(full) << printer_->Jobs();
        // The writer stops at the window's end: the writes after it wait.
        EXPECT_TRUE(WaitFor([&] { return written.load() >= kWritten; }));
        // The wait above ends once the count is high enough. This check adds that it has not gone
        // past the limit.
        EXPECT_EQ(written.load(), kWritten) << printer_->Jobs();
        if (printerGoes)
            ASSERT_TRUE(printer_->Stop());
        else
            ASSERT_TRUE(printer_->Clear());
        // Joined only after the jam is cleared or the printer stopped. Before that the writer sits
        // in a waiting write and the join would not return.
        writer.join();
        if (printerGoes) {
            // The write that was waiting failed, so the count did not move and the writer gave up
            // its remaining pages.
            EXPECT_EQ(written.load(), kWritten);
            EXPECT_FALSE(table_.pfnEndDoc(device_)) << "pages on their way were lost";
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_READY));
            break;
        }
        EXPECT_EQ(written.load(), kPages);
        ASSERT_TRUE(table_.pfnEndDoc(device_));
        // Every page arrives, including those that had to wait, so waiting neither loses nor
        // repeats a page.
        EXPECT_GE(sink_.WaitFor(0,
                                [&](const auto& v) {
                                    auto job = v.CurrentJob();
                                    return job.item.dwJobId == jobId &&
                                           job.item.dwJobStatus == JOB_ITEM_ENDED &&
                                           job.item.dwPrintedPages == DWORD(kPages);
                                }),
                  0);
    }
}

// Checks that the allocate and free slots follow the reserve, commit, decommit and release rules
// of Windows virtual memory, first on single blocks and then on blocks used in turn.
TEST_F(ExtMonitorWithPrinter, PageMemoryFollowsReserveAndCommit) {
    ASSERT_NO_FATAL_FAILURE(Open());
    auto* base = static_cast<BYTE*>(table_.pfnAllocate(device_, nullptr, 1 << 20, 0x102000, 0x04));
    ASSERT_TRUE(base);
    // Neither the address nor the size is a multiple of a page. The commit has to cover the whole
    // pages that these bytes touch.
    EXPECT_TRUE(table_.pfnAllocate(device_, base + 5000, 100, 0x1000, 0x04));
    base[5000] = 1;  // committed
    // The reservation is 1 MB long and this address lies 2 MB from its start.
    EXPECT_FALSE(table_.pfnAllocate(device_, base + (2 << 20), 100, 0x1000, 0x04))
        << "outside the reservation";
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_ADDRESS));
    EXPECT_FALSE(table_.pfnFree(device_, base, 100, 0x8000)) << "a release takes size 0";
    EXPECT_TRUE(table_.pfnFree(device_, base, 0, 0x8000));
    EXPECT_FALSE(table_.pfnFree(device_, base, 0, 0x8000)) << "released twice";
    // 0x103000 joins the two flags used before, so one call both reserves and commits, and the
    // block can be used at once.
    auto* both = static_cast<BYTE*>(table_.pfnAllocate(device_, nullptr, 300, 0x103000, 0x04));
    ASSERT_TRUE(both);
    // The last byte of the 300 asked for.
    both[299] = 2;
    EXPECT_TRUE(table_.pfnFree(device_, both, 0, 0x8000));

    // Blocks one after another, each filled and released (by the free slot, or by the write
    // slot that takes it): whatever memory a block is given, committed it reads as zeros.
    constexpr size_t kBlock = 256 * 1024;
    auto zeros = [](const BYTE* p, size_t n) {
        return std::all_of(p, p + n, [](BYTE b) { return b == 0; });
    };
    struct {
        LPSTR pDocName, pOutputFile, pDatatype;
    } doc{const_cast<LPSTR>("blocks.doc"), nullptr, nullptr};
    char printerName[] = "Kavro QLM4820";
    // The even rounds below write pages, and a write belongs to a document.
    ASSERT_TRUE(table_.pfnStartDoc(device_, printerName, 21, 1, reinterpret_cast<LPBYTE>(&doc)));
    auto page = PageBlock(1, 4000);
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE(round);
        auto* block =
            static_cast<BYTE*>(table_.pfnAllocate(device_, nullptr, kBlock, 0x102000, 0x04));
        ASSERT_TRUE(block);
        // Committed packet by packet, in pieces that share pages.
        for (size_t at = 0; at < kBlock; at += 10000) {
            // The last piece is shorter: after 26 pieces of 10000 bytes, 2144 of the 262144
            // remain.
            size_t n = std::min<size_t>(10000, kBlock - at);
            ASSERT_TRUE(table_.pfnAllocate(device_, block + at, n, 0x1000, 0x04));
            // Pieces share pages, since 10000 is not a multiple of 4096: bytes 8192 to 12287
            // belong partly to the first piece and partly to the second. The later commit must
            // show zeros in its own part without wiping what the first piece already holds.
            ASSERT_TRUE(zeros(block + at, n)) << "at " << at;
            // Filling the block with a non-zero pattern makes old contents visible if a later
            // round is given the same memory uncleared.
            std::memset(block + at, 0xA5, n);
        }
        ASSERT_TRUE(table_.pfnFree(device_, block, 4096, 0x4000));  // decommit the first page
        ASSERT_TRUE(table_.pfnAllocate(device_, block, 4096, 0x1000, 0x04));
        EXPECT_TRUE(zeros(block, 4096)) << "committed again after a decommit";
        // The first byte after the decommitted page must still hold the pattern.
        EXPECT_EQ(block[4096], 0xA5) << "a commit keeps what committed pages hold";
        // Alternates the two ways in which a block is given up, three rounds each, so memory
        // coming back by either way is used before another allocation.
        if (round % 2) {
            EXPECT_TRUE(table_.pfnFree(device_, block, 0, 0x8000));
        } else {
            std::memcpy(block, page.data(), page.size());
            ASSERT_TRUE(table_.pfnWrite(device_, block, static_cast<DWORD>(page.size())));
        }
    }
    // Called on the test thread, so it returns only when the three written pages have been dealt
    // with.
    ASSERT_TRUE(table_.pfnEndDoc(device_));
}

TEST_F(ExtMonitorWithPrinter, LostOrSilentPrinterIsACommunicationError) {
    ASSERT_NO_FATAL_FAILURE(Open());
    size_t from = sink_.Count();
    // Stopping the printer closes the other end of the socket, so the port's reads start to fail.
    ASSERT_TRUE(printer_->Stop());
    EXPECT_GE(
        sink_.WaitFor(
            from, [](const auto& v) { return v.PrinterStatus() == DISPLAY_COMMUNICATION_ERROR; }),
        0);
    ASSERT_TRUE(table_.pfnClose(device_));
    DocumentsEnded();
    device_ = nullptr;

    // A port on which nothing ever answers.
    int pair[2];
    // The far end stays open and is never written to. Reads therefore time out with zero bytes and
    // never fail, which is the other way in which a printer can be out of reach.
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    TestPort silent{pair[0]};
    char portName[] = "LPT2:";
    // Counted again after the close, so the error records from the lost printer cannot stand in
    // for the silent one.
    from = sink_.Count();
    ASSERT_TRUE(table_.pfnOpen(portName, &silent, &monitor_, &device_, &sink_, OnStatus, nullptr));
    EXPECT_GE(
        sink_.WaitFor(
            from, [](const auto& v) { return v.PrinterStatus() == DISPLAY_COMMUNICATION_ERROR; }),
        0);
    ASSERT_TRUE(table_.pfnClose(device_));
    device_ = nullptr;
    ::close(pair[0]);
    ::close(pair[1]);
}

// A status manager whose callback asks the printer something before it returns.
struct AskingSink {
    ExtMonitorTable* table = nullptr;
    // Null until the open slot has returned and the test has stored the handle. The mutex below
    // guards this field and the answer count.
    HANDLE device = nullptr;
    std::mutex mu;
    std::condition_variable cv;
    int answered = 0;
};

BOOL WINAPI OnStatusAsking(LPVOID context, const PrinterStatusRecord*) {
    auto* sink = static_cast<AskingSink*>(context);
    HANDLE device;
    {
        // The lock covers just the copy of the handle. Holding it during the request would keep
        // the test thread from the mutex for as long as the printer takes to answer.
        std::lock_guard lock(sink->mu);
        device = sink->device;
    }
    // A status can arrive while the open slot is still running, before there is a handle to ask
    // with. Such a call is let go.
    if (!device) return TRUE;
    DWORD value = 0, length = 4;
    BOOL ok =
        sink->table->pfnDeviceRequest(device, DEVREQ_READ_SLEEP, nullptr, 0, &value, 4, &length);
    std::lock_guard lock(sink->mu);
    sink->answered += ok ? 1 : 0;
    sink->cv.notify_all();
    return TRUE;
}

TEST_F(ExtMonitorWithPrinter, CallbackMaySendDeviceRequests) {
    ASSERT_TRUE(Init());
    ASSERT_NO_FATAL_FAILURE(ConnectPort());
    AskingSink asking;
    asking.table = &table_;
    char portName[] = "LPT1:";
    // A local handle and not device_, so TearDown does not touch it and the test closes it itself.
    HANDLE device = nullptr;
    ASSERT_TRUE(
        table_.pfnOpen(portName, &port_, &monitor_, &device, &asking, OnStatusAsking, nullptr));
    {
        std::lock_guard lock(asking.mu);
        asking.device = device;
    }
    // The jam causes a new status after the handle has been stored, so at least one callback gets
    // past the null check.
    ASSERT_TRUE(printer_->Jam("front"));
    std::unique_lock lock(asking.mu);
    EXPECT_TRUE(asking.cv.wait_for(lock, std::chrono::milliseconds(kTimeoutMs),
                                   [&] { return asking.answered > 0; }));
    // Released before the close: a callback that is still running needs this mutex in order to
    // return.
    lock.unlock();
    ASSERT_TRUE(table_.pfnClose(device));
}

TEST_F(ExtMonitorWithPrinter, HandlesAreChecked) {
    ASSERT_NO_FATAL_FAILURE(Open());
    int bogus = 0;
    // The address is valid memory but was not handed out by the open slot, so the library has to
    // recognise its own handles and refuse others.
    EXPECT_FALSE(table_.pfnControl(&bogus, 0x80C, 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    ASSERT_TRUE(table_.pfnClose(device_));
    // device_ deliberately still holds the old value here. It is set to null only after this
    // second try.
    EXPECT_FALSE(table_.pfnClose(device_)) << "closed twice";
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    device_ = nullptr;
}

TEST_F(ExtMonitorWithPrinter, TestControlsMakeItMisbehave) {
    WriteControls("fail-init=1\n");
    // EMON_Init refuses, but the library stays loaded, and the lookup below relies on module_.
    EXPECT_FALSE(Init());
    WriteControls("empty-slot=12\nempty-slot=3\n");
    // A separate table, so the gaps made here do not end up in table_, which TearDown uses.
    ExtMonitorTable t{};
    auto init = reinterpret_cast<PFN_EMON_INIT>(::dlsym(module_, "EMON_Init"));
    // A second call to the same entry point must follow the new control file, so the controls are
    // read at each initialisation and not just when the library is loaded.
    ASSERT_TRUE(init(kFamilyMonitorKey, &t));
    EXPECT_FALSE(t.pfnRename);
    EXPECT_FALSE(t.pfnStartDoc);
    EXPECT_FALSE(HasRequiredExtMonitorSlots(t));

    WriteControls("fail-open=LPT1\n");
    // The file now holds no empty-slot line, so this call fills table_ completely.
    ASSERT_TRUE(init(kFamilyMonitorKey, &table_));
    ASSERT_NO_FATAL_FAILURE(ConnectPort());
    char portName[] = "LPT1:";
    EXPECT_FALSE(table_.pfnOpen(portName, &port_, &monitor_, &device_, &sink_, OnStatus, nullptr));

    WriteControls("oversize-output=16\ncallback-twice=1\ncallback-after-close=1\n");
    // EMON_Init is not called again after the controls changed, so these take effect from the open
    // onwards. The open also works now, because the new file no longer has the fail-open line.
    ASSERT_TRUE(table_.pfnOpen(portName, &port_, &monitor_, &device_, &sink_, OnStatus, nullptr));
    std::vector<BYTE> out;
    DWORD length = 4;
    DWORD value = 0;
    ASSERT_TRUE(
        table_.pfnDeviceRequest(device_, DEVREQ_READ_SLEEP, nullptr, 0, &value, 4, &length));
    // The true length of 4 plus the 16 set in the control file. The buffer holds just 4 bytes, so
    // a caller that relied on this length would read past it.
    EXPECT_EQ(length, 20u);
    ASSERT_GE(sink_.WaitFor(0, [](const auto&) { return true; }), 0);
    {
        std::lock_guard lock(sink_.mu);
        // Visible because OnStatus stays inside for up to 20 ms with the mutex released, which
        // lets the second call overlap the first.
        EXPECT_GE(sink_.maxInFlight, 2) << "two calls at once";
    }
    size_t before = sink_.Count();
    ASSERT_TRUE(table_.pfnClose(device_));
    device_ = nullptr;
    // The sink belongs to the fixture and outlives the device, so a callback this late still has a
    // valid context to write to.
    EXPECT_GT(sink_.Count(), before) << "a call during close";
}

}  // namespace
