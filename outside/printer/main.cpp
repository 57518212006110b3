// zqr4w-printer: runs a simulated printer on a port of a machine, or drives a running one.
//
//   zqr4w-printer serve DIR PORT [--model M] [--speed PPM] [--timescale X] [--memory BYTES]
//                                [--keep-pages]
//   zqr4w-printer decode FILE [--png OUT] [--json]
//   zqr4w-printer DIR PORT status | paper-out SOURCE | paper SOURCE SIZE [horizontal]
//                 | jam PLACE | cover PLACE | toner COLOUR LEVEL|none | service CODE | clear
//                 | busy | sleep [off] | speed PAGES_PER_MINUTE | password PW | settings
//                 | counters | jobs | reset | stop | set ... | config ... | engine ... | fail ...
//                 | part ... | supply ... | requests [clear] (the whole list: Usage below)
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "page_decode.h"
#include "printer_device.h"
#include "simulated_printer.h"

namespace {

// Points at the device on Serve's stack while Run is working, because a signal handler takes no
// argument that could carry it. Null otherwise.
zqr4w::printer::PrinterDevice* g_device = nullptr;

// Only passes the stop on to the device, since little else may be called inside a signal handler.
// The null test covers a signal that arrives after Serve has let go of the device.
void OnSignal(int) {
    if (g_device) g_device->StopFromSignal();
}

// Returns 2, the exit status for a wrong command line, so a caller can print the text and leave in
// one statement. The help option passes stdout and drops that value to exit with 0.
int Usage(FILE* to = stderr) {
    std::fprintf(
        to,
        "usage: zqr4w-printer serve DIR PORT [--model M] [--speed PPM] [--timescale X] "
        "[--memory BYTES[K|M]] [--keep-pages]\n"
        "       zqr4w-printer decode FILE [--png OUT] [--json]\n"
        "       zqr4w-printer DIR PORT status | paper-out SOURCE | paper SOURCE SIZE | jam PLACE\n"
        "              | cover PLACE | toner COLOUR LEVEL | service CODE | clear | busy | sleep "
        "[off]\n"
        "              | speed PAGES_PER_MINUTE | password PW | settings | counters | jobs | reset "
        "| stop\n"
        "              | fail CODE [C/G/I] [ERROR] [once] | fail CODE off | fail off\n"
        "              | fail-request CODE [ERROR] | fail-request clear | fail-item C/G/I [ERROR]\n"
        "              | lock hold|release | history [add CODE VALUE|clear] | requests [clear]\n"
        "              | config cassettes N | config duplex|network-status on|off\n"
        "              | config resettable ID,...|all|none | resettable ID... | version [TEXT]\n"
        "              | set user-mode|sleep|calibration-timer|cassette|long-sleep X\n"
        "              | set position A B C D E F | set engine C/G/I VALUE\n"
        "              | set network IP MASK GW [dhcp] [rarp] [bootp] | set log message|internal "
        "STATE [PATH]\n"
        "              | engine C/G/I BYTES... | engine delete C/G/I | toner COLOUR none\n"
        "              | part ID TYPE CURRENT REPLACED [SECONDS [SECONDS_REPLACED]] | part-fail ID "
        "[ERROR] [once]|off\n"
        "              | supply COLOUR USED REF | image-density X Y SCALE DIVISOR K C M Y|auto\n"
        "              | calibration BYTES...|auto\n"
        "  SOURCE manual|cassette1..4   PLACE cassette1..4|front|duplex|inside|exit (jam), "
        "front|top (cover)\n"
        "  COLOUR K|C|M|Y   SIZE A4|A3|letter|...|code   CODE hexadecimal\n");
    return 2;
}

// "65536", "64K" or "8M": a byte count above zero.
bool ParseBytes(const char* text, std::optional<size_t>* bytes) {
    char* end = nullptr;
    unsigned long long n = std::strtoull(text, &end, 10);
    // With no digits to read, as in "K", strtoull leaves end at the start of the text.
    if (end == text) return false;
    std::string unit = end;
    int shift = unit == "K" || unit == "k" ? 10 : unit == "M" || unit == "m" ? 20 : 0;
    if (shift == 0 && !unit.empty()) return false;
    // The limit is shifted down instead of the number up, so the test cannot overflow. For "M" it
    // is 4096: "4096M" passes as exactly 4 GiB and "4097M" fails, as does a number too big for
    // strtoull, which comes back as the largest value.
    if (n == 0 || n > ((1ull << 32) >> shift)) return false;  // at most 4 GiB
    n <<= shift;
    *bytes = static_cast<size_t>(n);
    return true;
}

// Reads the whole command line before making the device, then stays in Run until that returns. The
// exit status is 2 for bad arguments, 1 when the device does not start and 0 after Run.
int Serve(int argc, char** argv) {
    if (argc < 4) return Usage();
    zqr4w::printer::DeviceOptions options;
    options.machine = argv[2];
    options.port = argv[3];
    for (int i = 4; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--keep-pages") {
            options.keepPages = true;
            continue;
        }
        // The options handled below all take a value, so this one test lets each branch read
        // argv[++i] without checking again.
        if (i + 1 >= argc) return Usage();
        if (a == "--model")
            options.model = argv[++i];
        else if (a == "--speed")
            options.pagesPerMinute = std::atof(argv[++i]);
        else if (a == "--timescale")
            options.timeScale = std::atof(argv[++i]);
        else if (a == "--memory") {
            if (!ParseBytes(argv[++i], &options.pageMemoryBytes)) return Usage();
        } else
            return Usage();
    }
    zqr4w::printer::PrinterDevice device(options);
    std::string error;
    if (!device.Start(&error)) {
        std::fprintf(stderr, "zqr4w-printer: %s\n", error.c_str());
        return 1;
    }
    // Set before the handlers are installed, so a signal they catch during Run finds the device.
    g_device = &device;
    std::signal(SIGTERM, OnSignal);
    std::signal(SIGINT, OnSignal);
    // By default, writing to a socket or pipe whose reader has gone ends the process; with the
    // signal ignored, the write fails with an error instead.
    std::signal(SIGPIPE, SIG_IGN);
    device.Run();
    // The handlers stay installed, so the pointer has to be cleared before the return destroys the
    // device.
    g_device = nullptr;
    return 0;
}

// A kept page block: its page start and header fields, the ink of each plane (or --json), and
// with --png a picture of the sheet.
int Decode(int argc, char** argv) {
    if (argc < 3) return Usage();
    std::string png;
    bool json = false;
    for (int i = 3; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--json")
            json = true;
        else if (a == "--png" && i + 1 < argc)
            png = argv[++i];
        else
            return Usage();
    }
    std::string error;
    auto page = zqr4w::printer::DecodePageFile(argv[2], &error);
    if (!page) {
        std::fprintf(stderr, "zqr4w-printer: %s: %s\n", argv[2], error.c_str());
        return 1;
    }
    if (json) {
        std::fputs(zqr4w::printer::PageJson(*page).c_str(), stdout);
    } else {
        std::printf("page %u copies %u text %s\n%s\n", page->number, page->copies, page->text.c_str(),
                    zqr4w::printer::DescribePageHeader(page->header).c_str());
        for (const auto& plane : page->planes) {
            size_t ink = 0;
            for (uint8_t b : plane.bits) ink += static_cast<size_t>(__builtin_popcount(b));
            std::printf("plane %d ink %zu\n", plane.plane, ink);
        }
    }
    // The picture comes last, so when it cannot be written the page's facts are already on stdout
    // and the failure shows in stderr and the exit status.
    if (!png.empty() && !zqr4w::printer::WritePagePng(*page, png, &error)) {
        std::fprintf(stderr, "zqr4w-printer: %s\n", error.c_str());
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Help wins wherever it stands, even among the words of a printer command.
    for (int i = 1; i < argc; ++i)
        if (std::string(argv[i]) == "-h" || std::string(argv[i]) == "--help") {
            Usage(stdout);
            return 0;
        }
    // These two words are matched before DIR is considered, so a machine directory called "serve"
    // has to be given as "./serve".
    if (argc >= 2 && std::string(argv[1]) == "serve") return Serve(argc, argv);
    if (argc >= 2 && std::string(argv[1]) == "decode") return Decode(argc, argv);
    if (argc < 4) return Usage();
    std::string line;
    // The device gets one line with single spaces between the words. A quoted argument that
    // contains spaces loses its boundaries here.
    for (int i = 3; i < argc; ++i) line += (i > 3 ? " " : "") + std::string(argv[i]);
    zqr4w::printer::SimulatedPrinter printer(argv[1], argv[2]);
    std::string answer;
    bool ok = printer.Command(line, &answer);
    // A failure with no text is taken to mean that nothing answered on the socket. A failure with
    // text is the printer's own answer and goes to stderr below.
    if (!ok && answer.empty()) {
        std::fprintf(stderr, "zqr4w-printer: no printer device answers on %s\n",
                     printer.ControlSocket().c_str());
        return 1;
    }
    std::fputs(answer.c_str(), ok ? stdout : stderr);
    return ok ? 0 : 1;
}
