// zqr4w-printer: runs a simulated printer on a port of a machine, or drives a running one.
//
//   zqr4w-printer serve DIR PORT [--model M] [--speed PPM] [--timescale X]
//   zqr4w-printer DIR PORT status | paper-out SOURCE | paper SOURCE SIZE [horizontal]
//                 | jam PLACE | cover PLACE | toner COLOUR LEVEL | service CODE | clear | busy
//                 | sleep [off] | speed PAGES_PER_MINUTE | password PW | settings | counters
//                 | jobs | reset | stop
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "printer_device.h"
#include "simulated_printer.h"

namespace {

zqr4w::printer::PrinterDevice* g_device = nullptr;

void OnSignal(int) {
    if (g_device) g_device->StopFromSignal();
}

int Usage() {
    std::fprintf(
        stderr,
        "usage: zqr4w-printer serve DIR PORT [--model M] [--speed PPM] [--timescale X]\n"
        "       zqr4w-printer DIR PORT status | paper-out SOURCE | paper SOURCE SIZE | jam PLACE\n"
        "              | cover PLACE | toner COLOUR LEVEL | service CODE | clear | busy | sleep "
        "[off]\n"
        "              | speed PAGES_PER_MINUTE | password PW | settings | counters | jobs | reset "
        "| stop\n"
        "              | fail-request CODE [ERROR] | fail-request clear | fail-item C/G/I [ERROR]\n"
        "              | lock hold|release | option cassettes N | history [add CODE VALUE|clear]\n"
        "              | requests\n"
        "  SOURCE manual|cassette1..4   PLACE cassette1..4|front|duplex|inside|exit (jam), "
        "front|top (cover)\n"
        "  COLOUR K|C|M|Y   SIZE A4|A3|letter|...|code   CODE hexadecimal\n");
    return 2;
}

int Serve(int argc, char** argv) {
    if (argc < 4) return Usage();
    zqr4w::printer::DeviceOptions options;
    options.machine = argv[2];
    options.port = argv[3];
    for (int i = 4; i < argc; ++i) {
        std::string a = argv[i];
        if (i + 1 >= argc) return Usage();
        if (a == "--model")
            options.model = argv[++i];
        else if (a == "--speed")
            options.pagesPerMinute = std::atof(argv[++i]);
        else if (a == "--timescale")
            options.timeScale = std::atof(argv[++i]);
        else
            return Usage();
    }
    zqr4w::printer::PrinterDevice device(options);
    std::string error;
    if (!device.Start(&error)) {
        std::fprintf(stderr, "zqr4w-printer: %s\n", error.c_str());
        return 1;
    }
    g_device = &device;
    std::signal(SIGTERM, OnSignal);
    std::signal(SIGINT, OnSignal);
    std::signal(SIGPIPE, SIG_IGN);
    device.Run();
    g_device = nullptr;
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && std::string(argv[1]) == "serve") return Serve(argc, argv);
    if (argc < 4) return Usage();
    std::string line;
    for (int i = 3; i < argc; ++i) line += (i > 3 ? " " : "") + std::string(argv[i]);
    zqr4w::printer::SimulatedPrinter printer(argv[1], argv[2]);
    std::string answer;
    bool ok = printer.Command(line, &answer);
    if (!ok && answer.empty()) {
        std::fprintf(stderr, "zqr4w-printer: no printer device answers on %s\n",
                     printer.ControlSocket().c_str());
        return 1;
    }
    std::fputs(answer.c_str(), ok ? stdout : stderr);
    return ok ? 0 : 1;
}
