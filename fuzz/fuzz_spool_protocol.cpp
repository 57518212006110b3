// The spooler's request reader: any frame a process or another machine sends is answered or
// refused without reading past its end. The spooler holds a driver, a printer and an open
// handle (id 1), so handle requests reach their handlers.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "spooler.h"

using namespace winsim;

namespace {

class NoModules final : public spooler::ModuleLoader {
  public:
    void* Load(const std::string&) override { return nullptr; }
    void* Symbol(void*, const char*) override { return nullptr; }
    void Free(void*) override {}
};

// The machine folder of the run, removed at exit after the spooler has stopped.
struct Folder {
    std::filesystem::path path;
    Folder() {
        char tmpl[] = "/tmp/fuzzspool-XXXXXX";
        path = mkdtemp(tmpl);
    }
    ~Folder() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};

spooler::Spooler& TheSpooler() {
    static Folder folder;
    static std::unique_ptr<spooler::Spooler> s = [] {
        spooler::SpoolerConfig config;
        config.machine_dir = folder.path;
        config.load_monitors = false;
        auto sp = std::make_unique<spooler::Spooler>(config, spooler::MakeMemoryRegistryStore(),
                                                     std::make_unique<NoModules>());
        sp->Start();
        spool::Writer driver;
        driver.U32(static_cast<uint32_t>(spool::Op::AddDriver));
        spool::DriverRecord d;
        d.name = "D";
        d.driver_path = "D.DRV";
        d.Write(driver);
        sp->Process(driver.Frame(), 0);
        spool::Writer printer;
        printer.U32(static_cast<uint32_t>(spool::Op::CreatePrinter));
        spool::PrinterRecord p;
        p.name = "P";
        p.port = "LPT1:";
        p.driver = "D";
        p.Write(printer);
        printer.U32(1);
        sp->Process(printer.Frame(), 0);
        return sp;
    }();
    return *s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto& sp = TheSpooler();
    std::span<const uint8_t> frame(data, size);
    // A stop request would only end the server loop; the reader is what is tried here.
    if (size >= 4 && data[0] == static_cast<uint8_t>(spool::Op::Stop) && data[1] == 0 &&
        data[2] == 0 && data[3] == 0)
        return 0;
    auto reply = sp.Process(frame, 0);
    if (reply.size() < 8) std::abort();  // every reply has its length and its error word
    return 0;
}
