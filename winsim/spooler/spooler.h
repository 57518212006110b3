// The print spooler of one machine: printers, drivers, monitors, ports and jobs, kept in the
// registry in the Windows 9x layout (and the NT layout on NT editions), the monitors loaded by
// their InitializeMonitorEx, and jobs despooled through each printer's monitor chain on one
// thread per port.
//
// Locking: one lock (mu_) guards the state. It is never held while a monitor is called: a
// monitor may call back into the spooler's client calls (from the despool threads, from its
// own threads), which arrive on other connections and take the lock themselves.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "winsim/proto/spooler_protocol.h"
#include "registry_store.h"
#include "winsim/api/spool.h"
#include "winsim/common/machine_config.h"

namespace winsim::spooler {

// Loads monitor libraries; the spooler process uses LoadLibraryA semantics (a Windows path in
// the system folder), tests may give their own.
class ModuleLoader {
  public:
    virtual ~ModuleLoader() = default;
    virtual void* Load(const std::string& windows_path) = 0;
    virtual void* Symbol(void* module, const char* name) = 0;
    virtual void Free(void* module) = 0;
};

struct SpoolerConfig {
    std::filesystem::path machine_dir;
    std::string computer_name = "COMPUTER";
    bool nt = false;  // NT edition: NT layout beside the 9x one
    std::string system_dir = "C:\\WINDOWS\\SYSTEM";
    unsigned codepage = 932;
    double time_scale = 1.0;
    // False for an installer that records monitors without running them.
    bool load_monitors = true;
    // The NT environments of other processors this spooler knows: "Windows IA64" from XP on,
    // "Windows x64" from XP service pack 2 and Server 2003 service pack 1.
    bool ia64_environment = true;
    bool x64_environment = true;
    // The version an NT driver of the spooler's own environment gets when its installer names
    // none: 2 on NT 4.0, 3 from 2000 on.
    uint32_t nt_driver_version = 3;
};

// The environments an edition's spooler knows, into the config.
void SetEnvironmentsOf(const MachineConfig& machine, SpoolerConfig& config);

// The name and "Driver" of winsim's own port monitor, which the spooler always has.
inline constexpr const char* kLocalMonitorName = "Local Port";
inline constexpr const char* kLocalMonitorDll = "LOCALMON.DLL";

// Registry paths of the layout (HKEY_LOCAL_MACHINE).
inline constexpr const char* kPrintKey = "System\\CurrentControlSet\\control\\Print";
inline constexpr const char* kLanManKey =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Network\\LanMan";
inline constexpr const char* kNtSharesKey =
    "SYSTEM\\CurrentControlSet\\Services\\LanmanServer\\Shares";
inline constexpr const char* kConnectionsKey = "Printers\\Connections";  // HKEY_CURRENT_USER
std::string PrinterKey(const std::string& printer);
std::string MonitorKey(const std::string& monitor);

class Spooler {
  public:
    Spooler(SpoolerConfig config, std::unique_ptr<RegistryStore> store,
            std::unique_ptr<ModuleLoader> loader);
    ~Spooler();
    Spooler(const Spooler&) = delete;
    Spooler& operator=(const Spooler&) = delete;

    // Reads the state from the registry and loads every monitor of the Monitors key.
    void Start();
    // Ends the despool threads, closes the open ports and unloads the monitors.
    void Stop();

    // Handles one request frame and returns the reply frame. `peer_pid` is the caller's.
    std::vector<uint8_t> Process(std::span<const uint8_t> request, int peer_pid);
    bool StopRequested() const;

    RegistryStore& Store() { return *store_; }
    const SpoolerConfig& Config() const { return config_; }

    // Nothing yet: the window manager's broadcast of WM_SETTINGCHANGE / WM_WININICHANGE with
    // "devices" goes here once the windows area exists.
    static void BroadcastDevicesChanged();

  private:
    struct Printer {
        spool::PrinterRecord rec;
        std::map<std::string, std::pair<std::string, RegValue>>
            data;  // PrinterDriverData by folded name
    };
    struct Driver {
        spool::DriverRecord rec;  // file names, not paths
    };
    struct Monitor {
        std::string name;
        std::string dll;
        std::string environment;
        void* module = nullptr;
        MONITOR table{};
        bool loaded = false;
        bool IsPortMonitor() const { return loaded && table.pfnOpenPort; }
        bool IsLanguageMonitor() const {
            return loaded && !table.pfnOpenPort && table.pfnOpenPortEx;
        }
    };
    struct Port {
        spool::PortRecord rec;
        bool added = false;  // recorded by AddPort / AddPrinter, not listed by its monitor
    };
    struct Job {
        spool::JobRecord rec;
        std::filesystem::path spool_file;
        int write_fd = -1;
        uint64_t spooled = 0;
        bool spooling = true;
        uint32_t owner_handle = 0;
        int owner_pid = 0;
        std::string port;  // the port it despools to, fixed when it starts printing
        bool added = false;  // made by AddJob: its owner writes the spool file until ScheduleJob
        // The spool file was the spare (spool_files.cpp): past `spooled` it holds an earlier
        // job's bytes until its document ends and the file is cut to its length.
        bool reused_file = false;
        // Its data failed the same way each time it was sent (not a printer that is away):
        // it stays in the queue in error and is not sent again until it is restarted or
        // resumed, so the jobs behind it print.
        bool failed = false;
    };
    struct Handle {
        std::string printer;  // empty for a server handle
        uint32_t access = 0;
        uint32_t job = 0;  // job being spooled through this handle
        bool in_page = false;
        int pid = 0;
        bool admin = true;  // the opener is an administrator
    };
    // One per port that has printed or been queried: the open chain and its despool thread.
    struct PortSession {
        std::string port;
        std::mutex open_mu;  // serialises open and close of the chain
        bool open = false;
        std::string printer;
        HANDLE handle = nullptr;
        const MONITOR* table = nullptr;  // the language monitor's, or the port monitor's
        MONITOR port_table{};            // handed to the language monitor's OpenPortEx
        int users = 0;                   // GetPrinterData calls in progress (under mu_)
        bool busy = false;               // a job is printing through it (under mu_)
        std::thread worker;
    };

    using Reply = spool::Writer;
    DWORD Dispatch(spool::Op op, spool::Reader& in, Reply& out, int pid);
    // The requests of each concern, called by Dispatch with mu_ held through lock (a handler
    // lets it go while a monitor or the port is called).
    using Lock = std::unique_lock<std::mutex>;
    DWORD PrinterRequest(spool::Op op, spool::Reader& in, Reply& out, int pid, Lock& lock);
    DWORD JobRequest(spool::Op op, spool::Reader& in, Reply& out, int pid, Lock& lock);
    DWORD DriverRequest(spool::Op op, spool::Reader& in, Reply& out, int pid, Lock& lock);
    DWORD MonitorRequest(spool::Op op, spool::Reader& in, Reply& out, int pid, Lock& lock);
    DWORD ConnectionRequest(spool::Op op, spool::Reader& in, Reply& out, int pid, Lock& lock);
    Printer* PrinterOf(Handle* h) { return h ? FindPrinter(h->printer) : nullptr; }

    // State helpers; all need mu_.
    Printer* FindPrinter(const std::string& name);
    Printer* FindPrinterByShare(const std::string& share);
    Driver* FindDriver(const std::string& name, const std::string& env);
    Monitor* FindMonitor(const std::string& name);
    Port* FindPort(const std::string& name);
    Job* FindJob(uint32_t id);
    Handle* FindHandle(uint32_t id);
    std::string LocalEnvironment() const;
    void MoveIntoVersionFolder(const spool::DriverRecord& r);
    std::string NormalEnvironment(const std::optional<std::string>& env) const;
    std::string DriverDirectory(const std::string& env) const;
    spool::PrinterRecord PrinterOut(const Printer& p);
    spool::DriverRecord DriverOut(const Driver& d);
    spool::JobRecord JobOut(const Job& j);
    std::string ResolvePrinterName(const std::string& name);
    bool Fold(const std::string& a, const std::string& b) const;
    uint32_t CountJobs(const std::string& printer);
    bool MayAdminister(const Handle& h) const;

    // Registry mirror; all need mu_.
    void MirrorPrinter(const Printer& p);
    void MirrorPrinterData(const Printer& p, const std::string& value);
    void UnmirrorPrinter(const std::string& name, const std::string& share);
    void MirrorShare(const Printer& p, const std::string& old_share);
    void MirrorDriver(const Driver& d);
    void UnmirrorDriver(const Driver& d);
    void MirrorMonitor(const Monitor& m);
    void MirrorPort(const Port& p);
    void MirrorWinIni();
    std::string DriverKey(const Driver& d) const;

    void LoadState();
    DWORD LoadMonitor(Monitor& m);  // 0, or why the monitor cannot be used
    void UnloadMonitor(Monitor& m);
    void ListMonitorPorts(Monitor& m);
    void RemovePrinterLocked(const std::string& name);
    void MaybeFinishPendingDeletion(const std::string& printer);
    void DeleteJobLocked(uint32_t id);
    void CancelJobLocked(Job& j);
    void SetDefaultLocked(const std::string& name);

    // Despooling.
    PortSession& SessionFor(const std::string& port);  // needs mu_
    void Kick();                                       // needs mu_
    void PortWorker(PortSession* s);
    bool DespoolJob(PortSession& s, uint32_t job_id);
    void SetJobError(uint32_t job_id, bool on);
    bool StartDocument(PortSession& s, uint32_t job_id, std::string& printer, std::string& document,
                       std::string& datatype);
    bool EnsureOpen(PortSession& s, const std::string& printer, bool worker, std::string* error);
    void ClosePort(PortSession& s);
    bool WaitRetry(uint32_t job_id);

    // Spool files that outlive the spooler (spool_files.cpp): a job's bytes in <id>.SPL, and,
    // once its document has ended, its record in <id>.SHD; the last job id in JOBID.
    std::filesystem::path SpoolDirectory() const;
    uint32_t TakeJobId();                 // needs mu_
    void KeepJobRecord(const Job& j);     // needs mu_
    void RemoveSpoolFiles(const Job& j);  // needs mu_
    // The spool file and job that a Write on `handle` goes to, or the error it fails with.
    DWORD WritableJob(uint32_t handle, int* fd, uint32_t* job_id);  // needs mu_
    // The spool file of a new document (StartDocPrinter), opened for writing: the spare when
    // there is one, else a new empty file; -1 when neither can be made. Needs mu_.
    int OpenNewSpoolFile(Job& j);
    // Ends the writing of a document's spool file: cut to the bytes spooled and closed.
    void CloseSpoolFile(Job& j);  // needs mu_
    void RestoreKeptJobs();               // needs mu_; after LoadState

    // Jobs spooled through a file by their owner (AddJob, ScheduleJob); need mu_.
    DWORD AddJobLocked(spool::Reader& in, Reply& out, int pid);
    DWORD ScheduleJobLocked(spool::Reader& in);

    // Request handlers that call monitors.
    DWORD QueryPrinterData(Handle h, const std::string& value, uint32_t size, Reply& out);

    SpoolerConfig config_;
    std::unique_ptr<RegistryStore> store_;
    std::unique_ptr<ModuleLoader> loader_;

    mutable std::mutex mu_;
    std::condition_variable work_cv_;
    bool stopping_ = false;
    bool stop_requested_ = false;
    std::vector<std::unique_ptr<Printer>> printers_;
    std::vector<Driver> drivers_;
    std::vector<std::unique_ptr<Monitor>> monitors_;
    // Removed monitors whose library stays loaded until the spooler stops: their threads may
    // still run in it, as they do in the spooler of Windows.
    std::vector<std::unique_ptr<Monitor>> removed_monitors_;
    std::vector<Port> ports_;
    std::vector<std::unique_ptr<Job>> jobs_;
    std::map<uint32_t, Handle> handles_;
    std::vector<std::pair<std::string, std::string>> connections_;  // name, driver
    std::map<std::string, std::unique_ptr<PortSession>> sessions_;  // by folded port name
    std::string default_printer_;
    uint32_t next_job_ = 1;
    uint32_t next_handle_ = 1;
};

}  // namespace winsim::spooler
