// The client side of the spooler calls: connections to a machine's spooler (one per thread
// and spooler), printer handles, and the layout of the records the Get/Enum calls return.
#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "winsim/proto/spooler_protocol.h"
#include "winsim/api/spool.h"
#include "winsim/internal/handles.h"

namespace winsim::spool {

// The run folder of this machine's spooler, or of the machine named `server` (without the
// leading backslashes) found through the network folder; nothing when there is none.
std::optional<std::filesystem::path> SpoolerRunDir(const std::string& server);
std::filesystem::path LocalRunDir();
bool IsThisComputer(const std::string& server);

struct Answer {
    DWORD error = 0;
    std::vector<uint8_t> payload;  // after the error word
    Reader reader() const { return Reader(payload); }
};

// Sends one request to the spooler whose run folder is `run`; a spooler that cannot be
// reached answers RPC_S_SERVER_UNAVAILABLE.
Answer Call(const std::filesystem::path& run, Writer& request);

class PrinterHandle final : public KernelObject {
  public:
    const char* TypeName() const override { return "Printer"; }
    std::filesystem::path run;
    uint32_t id = 0;
    std::string server;  // "\\NAME" for a printer of another machine, else empty
    std::string name;    // as the caller opened it
    // The spool file of the document open on this handle, which a printer of this computer
    // lets its caller write itself (WritePrinter), and how much of it has been written.
    std::mutex document_mu;
    int spool_fd = -1;
    uint64_t spool_written = 0;
    void CloseSpoolFile();  // needs document_mu
    ~PrinterHandle() override;
};

// Lays out `count` records of one level into the caller's buffer: the fixed records first,
// the strings behind them. Fails with ERROR_INSUFFICIENT_BUFFER (and the size needed) when
// the buffer is too small, ERROR_INVALID_LEVEL for a level the call does not give.
BOOL PackPrinters(DWORD level, const std::vector<PrinterRecord>& records, LPBYTE buffer, DWORD size,
                  LPDWORD needed, LPDWORD returned);
BOOL PackJobs(DWORD level, const std::vector<JobRecord>& records, LPBYTE buffer, DWORD size,
              LPDWORD needed, LPDWORD returned);
BOOL PackDrivers(DWORD level, const std::vector<DriverRecord>& records, LPBYTE buffer, DWORD size,
                 LPDWORD needed, LPDWORD returned);
BOOL PackPorts(DWORD level, const std::vector<PortRecord>& records, LPBYTE buffer, DWORD size,
               LPDWORD needed, LPDWORD returned);
BOOL PackMonitors(DWORD level, const std::vector<MonitorRecord>& records, LPBYTE buffer, DWORD size,
                  LPDWORD needed, LPDWORD returned);

}  // namespace winsim::spool
