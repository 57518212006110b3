// The printer device process on its port's socket: it takes a job's pages only as far as its
// page memory has room, framed (each page answered when taken, everything else answered at
// once) and raw (the socket read no further), drops what a cancelled job still sends, and
// prints on its machine's clock.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "device_protocol.h"
#include "page_decode.h"
#include "printer_device.h"
#include "printer_state.h"
#include "status_record_reader.h"
#include "simulated_printer.h"
#include "stream_bytes.h"
#include "winsim/common/machine_config.h"
#include "winsim/proto/clock_page.h"

namespace fs = std::filesystem;
using namespace zqr4w::device;
using zqr4w::printer::kPageMemoryBytes;
using zqr4w::printer::SimulatedPrinter;
using namespace stream_bytes;

namespace {

constexpr auto kTimeout = std::chrono::seconds(10);
constexpr size_t kPageBytes = 20000;
constexpr size_t kPagesThatFit = kPageMemoryBytes / kPageBytes;

bool WaitFor(const std::function<bool()>& condition) {
    auto deadline = std::chrono::steady_clock::now() + kTimeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        ::poll(nullptr, 0, 10);
    }
    return true;
}

void Append(Bytes& a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
}

// A page block of kPageBytes: page start (100 bytes), page header (34), one plane packet
// (an 8-byte header and its data), page end (4).
constexpr size_t kPlanePacketBytes = kPageBytes - 100 - 34 - 4;
static_assert(kPageBytes > 100 + 34 + 4 + 8);
Bytes PageBlock() {
    Bytes b = Short(0x0002, 96);
    Append(b, Short(0xD0A0, 30));
    Put16(b, 0x8200);
    Put16(b, 3);
    Put32(b, static_cast<uint32_t>(kPlanePacketBytes));
    b.insert(b.end(), kPlanePacketBytes - 8, 0x55);
    Append(b, Short(0x0004, 0));
    return b;
}

// One device request on the device socket: the result, the error and the output.
struct RequestResult {
    bool ok = false;
    uint32_t error = 0;
    Bytes output;
};

class PrinterDevice : public ::testing::Test {
  protected:
    void SetUp() override {
        char tmpl[] = "/tmp/zqr4w-device-XXXXXX";
        ASSERT_TRUE(::mkdtemp(tmpl));
        machine_ = tmpl;
        const char* bin = std::getenv("ZQR4W_BIN_DIR");
        ASSERT_TRUE(bin) << "ZQR4W_BIN_DIR is not set";
        ASSERT_NO_FATAL_FAILURE(PrepareMachine());
        printer_ = std::make_unique<SimulatedPrinter>(machine_, "LPT1:");
        std::string error;
        std::vector<std::string> args = {"--speed", speed_};
        args.insert(args.end(), extra_.begin(), extra_.end());
        ASSERT_TRUE(printer_->Start(fs::path(bin) / "zqr4w-printer", args, &error)) << error;
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strcpy(addr.sun_path, printer_->DeviceSocket().c_str());
        ASSERT_EQ(::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    }
    void TearDown() override {
        if (fd_ >= 0) ::close(fd_);
        printer_.reset();
        std::error_code ec;
        fs::remove_all(machine_, ec);
    }

    virtual void PrepareMachine() {}  // before the printer starts

    void Send(const Bytes& bytes) {
        size_t at = 0;
        while (at < bytes.size()) {
            ssize_t n = ::send(fd_, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
            ASSERT_GT(n, 0);
            at += static_cast<size_t>(n);
        }
    }
    void SendFrame(FrameType type, uint32_t tag, const Bytes& a = {}, const Bytes& b = {}) {
        Send(EncodeFrame(type, tag, a, b));
    }
    template <typename T>
    static Bytes Of(const T& value) {
        auto span = BytesOf(value);
        return Bytes(span.begin(), span.end());
    }
    void SendPage(uint32_t job, uint32_t tag) {
        SendFrame(FrameType::Page, tag, Of(job), PageBlock());
    }
    void SendControl(uint32_t code, uint32_t parameter) {
        SendFrame(FrameType::Control, 0, Of(ControlPayload{code, parameter}));
    }

    // Reads the printer's frames, noting the pages it took, until one satisfies `until`.
    bool ReadUntil(const std::function<bool(const Frame&)>& until) {
        auto deadline = std::chrono::steady_clock::now() + kTimeout;
        for (;;) {
            while (auto f = reader_.Next()) {
                if (f->type == FrameType::PageTaken) taken_.insert(f->tag);
                if (until(*f)) return true;
            }
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd p{fd_, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0)
                return false;
            uint8_t buffer[4096];
            ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
            if (n <= 0) return false;
            reader_.Feed({buffer, static_cast<size_t>(n)});
        }
    }
    bool Taken(uint32_t tag) {
        return taken_.count(tag) || ReadUntil([&](const Frame& f) {
                   return f.type == FrameType::PageTaken && f.tag == tag;
               });
    }
    // Everything the printer was sent before this has been looked at once the answer comes.
    bool StatusAnswered(uint32_t tag) {
        SendFrame(FrameType::StatusQuery, tag);
        return ReadUntil(
            [&](const Frame& f) { return f.type == FrameType::Status && f.tag == tag; });
    }
    RequestResult Request(uint32_t code, const Bytes& input, uint32_t capacity = 64) {
        RequestResult got;
        uint32_t mine = ++requestTag_;
        DeviceRequestPayload p{code, capacity, static_cast<uint32_t>(input.size()), 0};
        SendFrame(FrameType::DeviceRequest, mine, Of(p), input);
        EXPECT_TRUE(ReadUntil([&](const Frame& f) {
            if (f.type != FrameType::DeviceReply || f.tag != mine) return false;
            DeviceReplyPayload r;
            std::memcpy(&r, f.payload.data(), sizeof r);
            got.ok = r.ok != 0;
            got.error = r.error;
            got.output.assign(f.payload.begin() + sizeof r, f.payload.end());
            return true;
        }));
        return got;
    }
    bool JobsShow(const std::string& text) {
        return WaitFor([&] { return printer_->Jobs().find(text) != std::string::npos; });
    }

    // Sends a document of fit + 2 pages to the jammed printer: it takes the `fit` pages its
    // memory holds, answers what comes behind the waiting ones, and takes the rest as it prints.
    void ExpectPagesTakenAsTheyFit(uint32_t fit) {
        ASSERT_GE(fit, 2u);
        ASSERT_TRUE(printer_->Jam("inside"));
        SendFrame(FrameType::DocStart, 0, EncodeJob(5, 0, "PC", "alice", "held"));
        const uint32_t pages = fit + 2;
        for (uint32_t tag = 1; tag <= pages; ++tag) SendPage(5, tag);
        SendFrame(FrameType::DocEnd, 0, Of(uint32_t{5}));
        // The jammed printer takes what fits; the status query behind the waiting pages is
        // answered all the same.
        ASSERT_TRUE(StatusAnswered(100));
        for (uint32_t tag = 1; tag <= pages; ++tag)
            EXPECT_EQ(taken_.count(tag), tag <= fit ? 1u : 0u) << "page " << tag;
        EXPECT_TRUE(JobsShow("job 5 printed 0 received " + std::to_string(fit) + " "))
            << printer_->Jobs();

        // Printing makes room: the pages that waited are taken in turn, and the document end
        // that came behind them ends the job after them.
        ASSERT_TRUE(printer_->Clear());
        for (uint32_t tag = fit + 1; tag <= pages; ++tag) EXPECT_TRUE(Taken(tag)) << tag;
        EXPECT_TRUE(JobsShow("done 5 printed " + std::to_string(pages) + " pages"))
            << printer_->Jobs();
    }

    fs::path machine_;
    std::string speed_ = "1200";
    std::vector<std::string> extra_;
    std::unique_ptr<SimulatedPrinter> printer_;
    int fd_ = -1;
    FrameReader reader_;
    std::set<uint32_t> taken_;
    uint32_t requestTag_ = 100;
};

TEST_F(PrinterDevice, FramedPagesAreTakenAsTheyFitAndAWaitingPageHoldsUpNothingElse) {
    ExpectPagesTakenAsTheyFit(kPagesThatFit);
}

// A printer started with more page memory (serve --memory) holds as many more pages.
class PrinterWithMoreMemory : public PrinterDevice {
  protected:
    static constexpr uint32_t kFit = 7;
    void PrepareMachine() override {
        extra_ = {"--memory", std::to_string(kFit * kPageBytes + kPageBytes / 2)};
    }
};

TEST_F(PrinterWithMoreMemory, TakesTheMorePagesItsMemoryHolds) {
    static_assert(kFit > kPagesThatFit);
    ExpectPagesTakenAsTheyFit(kFit);
}

TEST_F(PrinterDevice, ACancelledJobsWaitingAndLaterPagesAreDropped) {
    ASSERT_TRUE(printer_->Jam("inside"));
    SendFrame(FrameType::DocStart, 0, EncodeJob(6, 0, "PC", "alice", "dropped"));
    const uint32_t pages = kPagesThatFit + 1;
    for (uint32_t tag = 1; tag <= pages; ++tag) SendPage(6, tag);
    ASSERT_TRUE(StatusAnswered(100));
    EXPECT_EQ(taken_.count(pages), 0u);
    SendControl(0x800, 6);
    EXPECT_TRUE(Taken(pages));
    // What the host still sends of the cancelled document is taken and dropped at once.
    SendPage(6, 50);
    EXPECT_TRUE(Taken(50));
    SendFrame(FrameType::JobAnnounce, 0, EncodeJob(6, 9, "PC", "alice", "dropped"));
    SendFrame(FrameType::DocEnd, 0, Of(uint32_t{6}));
    ASSERT_TRUE(StatusAnswered(101));
    // The status is answered ahead of the frames still queued, so the end is waited for.
    std::string sizes;
    for (size_t i = 0; i < kPagesThatFit; ++i) sizes += " " + std::to_string(kPageBytes);
    EXPECT_TRUE(JobsShow("done 6 printed 0 cancelled pages" + sizes + "\n")) << printer_->Jobs();
    std::string jobs = printer_->Jobs();
    EXPECT_EQ(jobs.find("job 6 "), std::string::npos) << jobs;

    // A new document of that id prints.
    ASSERT_TRUE(printer_->Clear());
    SendFrame(FrameType::DocStart, 0, EncodeJob(6, 0, "PC", "alice", "again"));
    SendPage(6, 60);
    SendFrame(FrameType::DocEnd, 0, Of(uint32_t{6}));
    EXPECT_TRUE(JobsShow("done 6 printed 1 pages")) << printer_->Jobs();
}

// The shell shows the job and control codes the host sent, and can force the operation flags
// and the display code the printer reports (for states it does not reach by itself).
TEST_F(PrinterDevice, TheShellListsTheControlsReceivedAndForcesOperationsAndDisplay) {
    auto controls = [&] { return printer_->Controls(); };
    EXPECT_EQ(controls(), "");
    SendControl(0x80C, 0);
    SendControl(0x805, 22);
    SendControl(0x813, 7);
    ASSERT_TRUE(StatusAnswered(1));
    EXPECT_EQ(controls(), "0x80C 0\n0x805 22\n0x813 7\n");
    ASSERT_TRUE(printer_->ClearControls());
    SendControl(0x80F, 1);
    ASSERT_TRUE(StatusAnswered(2));
    EXPECT_EQ(controls(), "0x80F 1\n");

    auto reported = [&](uint32_t tag) {
        std::optional<std::pair<uint32_t, uint32_t>> got;
        SendFrame(FrameType::StatusQuery, tag);
        ReadUntil([&](const Frame& f) {
            if (f.type != FrameType::Status || f.tag != tag) return false;
            if (auto view = PrinterStatusRecordView::Check(f.payload))
                got = std::make_pair(static_cast<uint32_t>(view->PrinterStatus()), static_cast<uint32_t>(view->Fixed().dwOperationFlags));
            return true;
        });
        return got;
    };
    auto normal = reported(3);
    ASSERT_TRUE(normal);
    ASSERT_TRUE(printer_->Command("option operations 0x4"));
    ASSERT_TRUE(printer_->ForceDisplay(801));
    EXPECT_EQ(reported(4), std::make_optional(std::make_pair(801u, 0x4u)));
    ASSERT_TRUE(printer_->ForceOperations(std::nullopt));
    ASSERT_TRUE(printer_->Command("option display auto"));
    EXPECT_EQ(reported(5), normal);
    EXPECT_FALSE(printer_->Command("option display soon"));
    EXPECT_FALSE(printer_->Command("option colour 1"));
}


TEST_F(PrinterDevice, TheShellFailsRequestsHoldsTheLockAndListsTheRequestsAnswered) {
    auto request = [&](uint32_t code, const Bytes& input, uint32_t capacity = 64) {
        return Request(code, input, capacity);
    };
    auto word = [](const Bytes& b, size_t at) {
        uint32_t v = 0;
        std::memcpy(&v, b.data() + at, 4);
        return v;
    };
    // Cassettes of the configuration.
    ASSERT_TRUE(printer_->Command("option cassettes 2"));
    EXPECT_EQ(word(request(2, {}).output, 4), 2u);
    EXPECT_FALSE(printer_->Command("option cassettes 5"));
    // A failing code, with the default error and a given one, and cleared again.
    ASSERT_TRUE(printer_->Command("fail-request 13"));
    auto r = request(13, {});
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, 0x200000d1u);
    ASSERT_TRUE(printer_->Command("fail-request 13 0x1f"));
    EXPECT_EQ(request(13, {}).error, 0x1fu);
    ASSERT_TRUE(printer_->Command("fail-request clear"));
    EXPECT_TRUE(request(13, {}).ok);
    // A failing engine item; the others answer.
    ASSERT_TRUE(printer_->Command("fail-item 3/6/2"));
    auto header = [](uint16_t cls, uint16_t group, uint16_t item) {
        uint16_t words[8] = {2, 10, 0, 1, cls, group, item, 0};
        return Bytes(reinterpret_cast<uint8_t*>(words), reinterpret_cast<uint8_t*>(words) + 16);
    };
    EXPECT_FALSE(request(33, header(3, 6, 2), 2).ok);
    EXPECT_TRUE(request(33, header(3, 6, 3), 2).ok);
    EXPECT_FALSE(printer_->Command("fail-item 3/6"));
    // The shell holds the lock as another client.
    ASSERT_TRUE(printer_->Command("lock hold"));
    r = request(45, Of(uint32_t{1}));
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, 0x200000ceu);
    ASSERT_TRUE(printer_->Command("lock release"));
    r = request(45, Of(uint32_t{1}));
    ASSERT_TRUE(r.ok);
    EXPECT_TRUE(request(46, r.output).ok);
    // The error history, newest first.
    ASSERT_TRUE(printer_->Command("history clear"));
    for (int i = 1; i <= 3; ++i) ASSERT_TRUE(printer_->Command("history add " + std::to_string(300 + i) + " " + std::to_string(i)));
    std::string history;
    ASSERT_TRUE(printer_->Command("history", &history));
    EXPECT_EQ(history, "303 3\n302 2\n301 1\n");
    auto h = request(62, {}, 8 + 2 * 16);
    ASSERT_TRUE(h.ok);
    ASSERT_EQ(h.output.size(), 40u);
    EXPECT_EQ(h.output[8], 303 & 0xFF);
    // A network write is listed without its input, which carries the root password.
    std::string text = "IP Address : 10.0.0.9\nROOT_PWD. : secret\n";
    Bytes input(text.begin(), text.end());
    input.push_back(0);
    request(32, input);
    std::string requests;
    ASSERT_TRUE(printer_->Command("requests", &requests));
    EXPECT_EQ(requests.find("736563726574"), std::string::npos) << "the password in hexadecimal";
    EXPECT_NE(requests.find("\n32 42 hidden error 0x200000cd\n"), std::string::npos) << requests;
    EXPECT_NE(requests.find("13 0 - error 0x200000d1\n"), std::string::npos) << requests;
    EXPECT_NE(requests.find("45 4 01000000 error 0x200000ce\n"), std::string::npos) << requests;
}

TEST_F(PrinterDevice, ARawStreamIsReadOnlyAsFarAsThePageMemoryHasRoom) {
    ASSERT_TRUE(printer_->Jam("inside"));
    Bytes stream = Short(0x0001, 24);
    uint32_t magic = 0xFADEDACE;
    std::memcpy(stream.data() + 4, &magic, 4);
    const int pages = 20;
    for (int i = 0; i < pages; ++i) Append(stream, PageBlock());
    Append(stream, Short(0x0003, 0));
    int small = 4096;
    ASSERT_EQ(::setsockopt(fd_, SOL_SOCKET, SO_SNDBUF, &small, sizeof small), 0);
    std::atomic<bool> written{false};
    std::thread writer([&] {
        Send(stream);
        written = true;
    });
    // A raw stream's job number comes from the printer.
    std::string held = "printed 0 received " + std::to_string(kPagesThatFit) + " ";
    EXPECT_TRUE(JobsShow(held)) << printer_->Jobs();
    EXPECT_FALSE(written.load()) << "the writer waits while the printer cannot print";
    EXPECT_NE(printer_->Jobs().find(held), std::string::npos) << printer_->Jobs();
    if (!printer_->Clear()) {
        ADD_FAILURE() << "clear refused";
        ::shutdown(fd_, SHUT_RDWR);
    }
    writer.join();
    EXPECT_TRUE(JobsShow("printed " + std::to_string(pages) + " pages")) << printer_->Jobs();
}

// The dialogs' values set through the shell reach a window that is already connected: a
// failure arranged once meets the next request only, the device staying open; what the shell
// set outlives a restart, the arranged failures and the request log do not.
TEST_F(PrinterDevice, TheShellSetsWhatARunningWindowReadsAndArrangesFailures) {
    auto word = [](const RequestResult& r) {
        uint32_t v = 0;
        if (r.output.size() >= 4) std::memcpy(&v, r.output.data(), 4);
        return v;
    };
    uint16_t item[8] = {16, 10, 0, 1, 1, 8, 31, 0};
    Bytes atvc(reinterpret_cast<uint8_t*>(item), reinterpret_cast<uint8_t*>(item) + 16);
    ASSERT_TRUE(printer_->Command("set user-mode 0x53000"));
    ASSERT_TRUE(printer_->Command("fail 17 once"));
    auto r = Request(17, {});
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, 0x200000d1u);
    r = Request(17, {});
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(word(r), 0x53000u);
    ASSERT_TRUE(printer_->Command("engine delete 1/8/31"));
    ASSERT_TRUE(printer_->Command("fail 13"));
    EXPECT_FALSE(printer_->Command("set sleep"));

    std::string error;
    ASSERT_TRUE(printer_->Stop());
    ::close(fd_);
    ASSERT_TRUE(printer_->Start(fs::path(std::getenv("ZQR4W_BIN_DIR")) / "zqr4w-printer", {}, &error)) << error;
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strcpy(addr.sun_path, printer_->DeviceSocket().c_str());
    ASSERT_EQ(::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    reader_ = FrameReader();
    EXPECT_EQ(word(Request(17, {})), 0x53000u);
    EXPECT_TRUE(Request(13, {}).ok);
    r = Request(33, atvc, 16);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, 0x200000d0u);
    std::string requests;
    ASSERT_TRUE(printer_->Command("requests", &requests));
    EXPECT_EQ(requests, "17 0 - ok\n13 0 - ok\n33 16 1/8/31 - error 0x200000d0\n");
    ASSERT_TRUE(printer_->Command("requests clear"));
    ASSERT_TRUE(printer_->Command("requests", &requests));
    EXPECT_EQ(requests, "");
}

// A machine that clears its run folder takes the printer's socket files with it; the printer
// runs on, makes them again, and a connection made before goes on printing.
TEST_F(PrinterDevice, SocketFilesThatGoAreMadeAgain) {
    SendFrame(FrameType::DocStart, 0, EncodeJob(9, 0, "PC", "alice", "across"));
    SendPage(9, 1);
    fs::remove_all(machine_ / "run");
    EXPECT_TRUE(WaitFor([&] { return printer_->Command("status"); }));
    EXPECT_TRUE(fs::exists(printer_->DeviceSocket()));
    SendPage(9, 2);
    SendFrame(FrameType::DocEnd, 0, Of(uint32_t{9}));
    EXPECT_TRUE(JobsShow("done 9 printed 2 pages")) << printer_->Jobs();
    int again = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strcpy(addr.sun_path, printer_->DeviceSocket().c_str());
    EXPECT_EQ(::connect(again, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ::close(again);
}

// On a machine the printer keeps the machine's clock: at 6 pages a minute a sheet takes ten
// seconds of machine time, a blink once the clock runs ten thousand times faster than the
// scale the machine was made with.
class PrinterOnAMachine : public PrinterDevice {
  protected:
    void PrepareMachine() override {
        winsim::MachineConfig config;
        config.name = "PC";
        config.time_scale = 1;
        std::string error;
        ASSERT_TRUE(config.Save(machine_, &error)) << error;
        fs::create_directories(machine_ / "run");
        clock_ = winsim::clock::Clock::Open(winsim::clock::PagePath(machine_, ""), 1, &error);
        ASSERT_TRUE(clock_) << error;
        speed_ = "6";
    }
    std::unique_ptr<winsim::clock::Clock> clock_;
};

TEST_F(PrinterOnAMachine, SheetsTakeMachineTime) {
    clock_->SetScale(10000);
    SendFrame(FrameType::DocStart, 0, EncodeJob(8, 0, "PC", "alice", "quick"));
    for (uint32_t tag = 1; tag <= 3; ++tag) SendPage(8, tag);
    SendFrame(FrameType::DocEnd, 0, Of(uint32_t{8}));
    EXPECT_TRUE(JobsShow("done 8 printed 3 pages")) << printer_->Jobs();
}

}  // namespace

namespace {

// A page block of a sheet of 16 x 3 dots in one band: "chart" as its page start text, 2
// copies, the device mode fields in its header, black ink in the first half of row 0 and the
// second half of row 2.
Bytes DecodablePage(uint32_t number) {
    Bytes b = Short(0x0002, 96);
    b[4] = static_cast<uint8_t>(number);
    std::memcpy(b.data() + 8, "chart", 5);
    b[84] = 2;
    Bytes h = Short(0xD0A0, 30);
    const uint16_t fields[] = {8, 2, 3, 3, 1, 1, 600};  // paper, orientation, source, duplex, media, colour, quality
    for (int i = 0; i < 7; ++i) h[4 + 2 * i] = static_cast<uint8_t>(fields[i]), h[5 + 2 * i] = static_cast<uint8_t>(fields[i] >> 8);
    h[21] = 1;
    h[30] = 16;
    h[32] = 3;
    Append(b, h);
    Append(b, Short(0x0010, 16));
    size_t band = b.size() - 16;
    b[band] = 0, b[band + 4] = 3, b[band + 8] = 2, b[band + 12] = 1;  // rows 0-2, 2 bytes a row, PackBits
    const Bytes packed = {0x05, 0xFF, 0x00, 0x00, 0x00, 0x00, 0xFF};  // six bytes as they are
    Put16(b, 0x8200);
    Put16(b, 3);
    Put32(b, static_cast<uint32_t>(8 + packed.size()));
    Append(b, packed);
    Append(b, Short(0x0004, 0));
    return b;
}

class KeptPages : public PrinterDevice {
  protected:
    void PrepareMachine() override { extra_ = {"--keep-pages"}; }
    fs::path Kept(uint32_t job, uint32_t page) const {
        return machine_ / "devices" / "LPT1.pages" / (std::to_string(job) + "-" + std::to_string(page) + ".bin");
    }
};

TEST_F(KeptPages, EveryPageIsKeptDecodedAndListedWithItsHeader) {
    SendFrame(FrameType::DocStart, 0, EncodeJob(7, 0, "PC", "alice", "chart"));
    SendFrame(FrameType::Page, 1, Of(uint32_t{7}), DecodablePage(1));
    SendFrame(FrameType::Page, 2, Of(uint32_t{7}), DecodablePage(2));
    SendFrame(FrameType::DocEnd, 0, Of(uint32_t{7}));
    ASSERT_TRUE(Taken(2));
    ASSERT_TRUE(WaitFor([&] { return fs::exists(Kept(7, 2)); }));
    EXPECT_TRUE(JobsShow("  page 2 paper 8 orientation 2 source 3 duplex 3 media 1 color 1 quality 600 planes 1 size 16x3"))
        << printer_->Jobs();

    std::string error;
    auto page = zqr4w::printer::DecodePageFile(Kept(7, 1), &error);
    ASSERT_TRUE(page) << error;
    EXPECT_EQ(page->number, 1u);
    EXPECT_EQ(page->text, "chart");
    EXPECT_EQ(page->copies, 2u);
    EXPECT_EQ(page->header.paperSize, 8);
    EXPECT_EQ(page->header.defaultSource, 3);
    ASSERT_EQ(page->planes.size(), 1u);
    EXPECT_EQ(page->planes[0].plane, 3);
    for (int x = 0; x < 16; ++x) {
        EXPECT_EQ(page->Ink(3, x, 0), x < 8) << x;
        EXPECT_FALSE(page->Ink(3, x, 1)) << x;
        EXPECT_EQ(page->Ink(3, x, 2), x >= 8) << x;
    }
    EXPECT_FALSE(page->Ink(0, 0, 0));  // no cyan plane
    EXPECT_FALSE(page->Ink(3, 16, 0));  // off the sheet

    // The command line: the facts, JSON and a picture of the sheet.
    const char* bin = std::getenv("ZQR4W_BIN_DIR");
    std::string tool = std::string(bin) + "/zqr4w-printer decode " + Kept(7, 1).string();
    fs::path png = machine_ / "page.png";
    EXPECT_EQ(std::system((tool + " --json --png " + png.string() + " > " + (machine_ / "page.json").string()).c_str()), 0);
    EXPECT_GT(fs::file_size(png), 0u);
    std::ifstream json(machine_ / "page.json");
    std::string text((std::istreambuf_iterator<char>(json)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("\"text\": \"chart\""), std::string::npos) << text;
    EXPECT_NE(text.find("\"ink\": 16"), std::string::npos) << text;
}

TEST_F(KeptPages, OnlyTheNewestJobsAreKept) {
    const uint32_t jobs = zqr4w::printer::kKeptJobs + 2;
    for (uint32_t job = 1; job <= jobs; ++job) {
        SendFrame(FrameType::DocStart, 0, EncodeJob(job, 0, "PC", "alice", "many"));
        SendFrame(FrameType::Page, job, Of(job), DecodablePage(1));
        SendFrame(FrameType::DocEnd, 0, Of(job));
    }
    ASSERT_TRUE(Taken(jobs));
    ASSERT_TRUE(WaitFor([&] { return fs::exists(Kept(jobs, 1)); }));
    EXPECT_FALSE(fs::exists(Kept(1, 1)));
    EXPECT_FALSE(fs::exists(Kept(2, 1)));
    EXPECT_TRUE(fs::exists(Kept(3, 1)));
    size_t files = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(machine_ / "devices" / "LPT1.pages")) ++files;
    EXPECT_EQ(files, zqr4w::printer::kKeptJobs);
}

TEST_F(PrinterDevice, ShellOptionsForTheConfigurationAndTheVersionText) {
    EXPECT_TRUE(printer_->Command("option duplex off"));
    EXPECT_TRUE(printer_->Command("option network-status off"));
    EXPECT_FALSE(printer_->Command("option duplex maybe"));
    EXPECT_FALSE(printer_->Command("option network-status"));
    EXPECT_TRUE(printer_->Command("version  DCON:09.99  PRN:01.00"));
    std::string answer;
    EXPECT_TRUE(printer_->Command("version", &answer));
    EXPECT_EQ(answer, "DCON:09.99  PRN:01.00\n");
    EXPECT_TRUE(printer_->Command("option duplex on"));
}

TEST(PageDecode, BlocksThatDoNotFitTheirPacketsAreRefused) {
    std::string error;
    Bytes whole = DecodablePage(1);
    ASSERT_TRUE(zqr4w::printer::DecodePage(whole, &error)) << error;
    struct Case {
        const char* what;
        std::function<void(Bytes&)> damage;
    } cases[] = {
        {"cut in the plane packet", [](Bytes& b) { b.resize(b.size() - 8); }},
        {"no page header", [](Bytes& b) { b[100] = 0x11; }},
        {"not a page start", [](Bytes& b) { b[0] = 0x03; }},
        {"band past the sheet", [](Bytes& b) { b[134 + 4 + 4] = 9; }},
        {"row bytes of another sheet", [](Bytes& b) { b[134 + 4 + 8] = 3; }},
        {"plane packet longer than the block", [](Bytes& b) { b[134 + 20 + 4] = 0xFF; }},
        {"PackBits running past its rows", [](Bytes& b) { b[134 + 20 + 8] = 0x06; }},
        {"a sheet of no dots", [](Bytes& b) { b[100 + 30] = 0; }},
    };
    for (const auto& c : cases) {
        Bytes b = whole;
        c.damage(b);
        EXPECT_FALSE(zqr4w::printer::DecodePage(b, &error)) << c.what;
    }
    EXPECT_FALSE(zqr4w::printer::DecodePageFile("/nonexistent/page.bin", &error));
}

}  // namespace
