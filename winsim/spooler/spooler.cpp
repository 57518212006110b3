// The spooler's state, its lookups, loading and saving, start and stop, and the routing of
// requests to their concern: spooler_printers.cpp, spooler_jobs.cpp, spooler_drivers.cpp,
// spooler_monitors.cpp, spooler_connections.cpp; the registry mirror is spooler_mirror.cpp and
// despooling despool.cpp.
#include "spooler.h"
#include "spooler_internal.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>

#include "winsim/api/kernel.h"
#include "winsim/api/user.h"
#include "winsim/internal/hostlink.h"
#include "winsim/internal/paths.h"
#include "winsim/internal/text.h"

namespace winsim::spooler {

// Cuts after the last backslash, slash or colon, so "C:\WINDOWS\A.DLL" gives "A.DLL" and "C:A.DLL"
// does too. A path that ends in a separator gives an empty string.
std::string Basename(const std::string& path) {
    auto slash = path.find_last_of("\\/:");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A backslash would split a registry path into nested keys, so "\\SRV\P" is stored as ",,SRV,P".
// LoadState() turns the commas back when it reads connections.
std::string KeyName(const std::string& printer) {
    std::string k = printer;
    std::replace(k.begin(), k.end(), '\\', ',');
    return k;
}

// "LPT1:,LPT2:" prints to its first port.
std::string FirstPort(const std::string& ports) {
    auto cut = ports.find_first_of(",;");
    return cut == std::string::npos ? ports : ports.substr(0, cut);
}

// Copies the bytes, so the span need not outlive the call.
RegValue BinaryValue(std::span<const uint8_t> bytes, uint32_t type) {
    return RegValue{type, std::vector<uint8_t>(bytes.begin(), bytes.end())};
}

// The eight words follow the order of SYSTEMTIME, with the weekday between month and day. tm
// counts years from 1900 and months from 0, hence the two additions: a Tuesday in March gives
// month 3 and weekday 2, as Sunday is 0.
spool::WireTime NowUtc() {
    using namespace std::chrono;
    auto now = system_clock::now();
    std::time_t t = system_clock::to_time_t(now);
    std::tm tm{};
    gmtime_r(&t, &tm);
    spool::WireTime w;
    w.w[0] = static_cast<uint16_t>(tm.tm_year + 1900);
    w.w[1] = static_cast<uint16_t>(tm.tm_mon + 1);
    w.w[2] = static_cast<uint16_t>(tm.tm_wday);
    w.w[3] = static_cast<uint16_t>(tm.tm_mday);
    w.w[4] = static_cast<uint16_t>(tm.tm_hour);
    w.w[5] = static_cast<uint16_t>(tm.tm_min);
    w.w[6] = static_cast<uint16_t>(tm.tm_sec);
    // Taken from the same clock reading as the seconds, so the two belong together.
    w.w[7] =
        static_cast<uint16_t>(duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000);
    return w;
}

// Goes on after short writes and interrupted calls until all n bytes are out; n of 0 succeeds at
// once. On false, part of the data may already be written. A write of 0 bytes counts as failure,
// since retrying it could loop forever.
bool WriteAll(int fd, const uint8_t* p, size_t n) {
    while (n > 0) {
        ssize_t w = ::write(fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

// The name passes through KeyName(), so a printer called "\\SRV\P" still gets a single key
// directly under Printers.
std::string PrinterKey(const std::string& printer) {
    return std::string(kPrintKey) + "\\Printers\\" + KeyName(printer);
}
std::string MonitorKey(const std::string& monitor) {
    return std::string(kPrintKey) + "\\Monitors\\" + monitor;
}

// Takes over the store and the loader but reads nothing yet; the state comes in with Start().
Spooler::Spooler(SpoolerConfig config, std::unique_ptr<RegistryStore> store,
                 std::unique_ptr<ModuleLoader> loader)
    : config_(std::move(config)), store_(std::move(store)), loader_(std::move(loader)) {}

// An earlier Stop() does no harm, as a second one finds nothing left and returns.
Spooler::~Spooler() {
    Stop();
}

// Every top-level window of the machine hears that the printers changed, as Windows tells
// them after a printer, port or share change. The notice does not wait for the windows, so a
// window that asks the spooler back (the status manager's does) cannot hold it up. The
// installer's in-process spooler on a stopped machine has nobody to tell.
void Spooler::BroadcastDevicesChanged() {
    if (!hostlink::TryThreadConnection()) return;
    SendNotifyMessageA(HWND_BROADCAST, WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>("devices"));
}

// True means equal. Letter case is ignored by the rules of the machine's code page, and the name
// lookups below all compare this way.
bool Spooler::Fold(const std::string& a, const std::string& b) const {
    return EqualNoCaseAnsi(a, b, config_.codepage);
}

// Takes the lock because connection threads set the flag in Dispatch() while the accept loop reads
// it here.
bool Spooler::StopRequested() const {
    std::lock_guard lock(mu_);
    return stop_requested_;
}

// ---------------------------------------------------------------------------------------------
// Lookups

Spooler::Printer* Spooler::FindPrinter(const std::string& name) {
    // The pointer is to a heap object that printers_ owns, so it survives growth of the list but
    // not removal of the printer.
    for (auto& p : printers_)
        if (Fold(p->rec.name, name)) return p.get();
    return nullptr;
}
Spooler::Printer* Spooler::FindPrinterByShare(const std::string& share) {
    // Without this test an empty name would match a shared printer whose share name is empty.
    if (share.empty()) return nullptr;
    for (auto& p : printers_)
        if ((p->rec.attributes & PRINTER_ATTRIBUTE_SHARED) && Fold(p->rec.share, share))
            return p.get();
    return nullptr;
}
// An environment may hold several versions of a driver; a printer uses the newest.
Spooler::Driver* Spooler::FindDriver(const std::string& name, const std::string& env) {
    Driver* newest = nullptr;
    // The comparison is strict: of versions 2 and 3 the latter wins, and between equal versions
    // the first in the list stays.
    for (auto& d : drivers_)
        if (Fold(d.rec.name, name) && Fold(d.rec.environment, env) && (!newest || d.rec.version > newest->rec.version))
            newest = &d;
    return newest;
}
Spooler::Monitor* Spooler::FindMonitor(const std::string& name) {
    for (auto& m : monitors_)
        if (Fold(m->name, name)) return m.get();
    return nullptr;
}
Spooler::Port* Spooler::FindPort(const std::string& name) {
    // The result points at the entry within ports_ itself, so it must not be kept past the removal
    // of that port.
    for (auto& p : ports_)
        if (Fold(p.rec.name, name)) return &p;
    return nullptr;
}
Spooler::Job* Spooler::FindJob(uint32_t id) {
    // Looks through jobs in any state, including paused and deleting ones; TakeJobId() relies on
    // this to skip ids still in use.
    for (auto& j : jobs_)
        if (j->rec.id == id) return j.get();
    return nullptr;
}
Spooler::Handle* Spooler::FindHandle(uint32_t id) {
    auto it = handles_.find(id);
    return it == handles_.end() ? nullptr : &it->second;
}

std::string Spooler::LocalEnvironment() const {
    return config_.nt ? "Windows NT x86" : "Windows 4.0";
}

// An absent and an empty environment both mean this machine's own. Other names pass through
// unchecked, and DriverDirectory() answers an unsupported one with an empty string.
std::string Spooler::NormalEnvironment(const std::optional<std::string>& env) const {
    if (!env || env->empty()) return LocalEnvironment();
    return *env;
}

// An empty result means that this machine does not take drivers for the environment. Windows 9x
// has only its own, kept straight in the system directory. On NT each gets a subdirectory: with a
// system directory of C:\WINNT\system32, "Windows NT x86" gives
// C:\WINNT\system32\spool\drivers\w32x86.
std::string Spooler::DriverDirectory(const std::string& env) const {
    if (!config_.nt) return Fold(env, "Windows 4.0") ? config_.system_dir : std::string();
    std::string base = config_.system_dir + "\\spool\\drivers\\";
    if (Fold(env, "Windows NT x86")) return base + "w32x86";
    if (Fold(env, "Windows 4.0")) return base + "win40";
    if (Fold(env, "Windows IA64")) return config_.ia64_environment ? base + "ia64" : std::string();
    if (Fold(env, "Windows x64")) return config_.x64_environment ? base + "x64" : std::string();
    return {};
}

void SetEnvironmentsOf(const MachineConfig& machine, SpoolerConfig& config) {
    // Must run before the config is handed to the Spooler, which keeps its own copy. The IA64 flag
    // holds for XP, 2003 and Vista alike, while x64 depends on the service pack test.
    bool from_xp = machine.edition == Edition::XP || machine.edition == Edition::Win2003 ||
                   machine.edition == Edition::Vista;
    config.ia64_environment = from_xp;
    config.x64_environment = IsXpSp2OrLater(machine);
    // LoadState() uses this as the version of an NT driver whose record names none.
    config.nt_driver_version = machine.edition == Edition::NT4 ? 2 : 3;
}

// A name of this machine's printer: "P", or "\\THIS\P" / "\\THIS\SHARE" from a client.
std::string Spooler::ResolvePrinterName(const std::string& name) {
    // For "\\THIS\P" the backslash search starts at 2 and finds index 6, so "THIS" is compared
    // with the computer name and "P" is looked up. Another computer's name, or no second part,
    // gives an empty string.
    std::string local = name;
    if (name.size() > 2 && name[0] == '\\' && name[1] == '\\') {
        auto slash = name.find('\\', 2);
        if (slash == std::string::npos) return {};
        if (!Fold(name.substr(2, slash - 2), config_.computer_name)) return {};
        local = name.substr(slash + 1);
    }
    // A printer name wins over an equal share name. The stored spelling is returned, not the
    // caller's.
    if (auto* p = FindPrinter(local)) return p->rec.name;
    if (auto* p = FindPrinterByShare(local)) return p->rec.name;
    return {};
}

// Windows 9x keeps no rights on a printer handle: any opener may change the printer. NT
// editions, and a user who is no administrator, need the administering rights.
bool Spooler::MayAdminister(const Handle& h) const {
    // On 9x the admin flag is enough by itself. Otherwise a single one of the listed bits will do,
    // so a handle opened with just GENERIC_WRITE may administer.
    if (!config_.nt && h.admin) return true;
    return (h.access &
            (PRINTER_ACCESS_ADMINISTER | DELETE | GENERIC_ALL | GENERIC_WRITE | WRITE_DAC)) != 0;
}






// ---------------------------------------------------------------------------------------------
// Start and stop

void Spooler::LoadState() {
    // The caller holds the lock. Entries are appended without clearing the lists, so this is meant
    // to run once, before any monitor is loaded. Values missing from the registry get defaults
    // instead of failing the load.
    auto lm = Hive::LocalMachine;
    std::string print = kPrintKey;

    for (auto& name : store_->SubKeys(lm, print + "\\Monitors")) {
        auto m = std::make_unique<Monitor>();
        m->name = name;
        m->dll = store_->GetString(lm, MonitorKey(name), "Driver").value_or("");
        m->environment = store_->GetString(lm, MonitorKey(name), "Environment").value_or("");
        monitors_.push_back(std::move(m));
    }
    // The local monitor has to exist, since ports without a Monitor value fall back to it. It goes
    // to the front, so Start() loads it first and Stop(), going backwards, unloads it after the
    // others in the list.
    if (!FindMonitor(kLocalMonitorName)) {
        auto m = std::make_unique<Monitor>();
        m->name = kLocalMonitorName;
        m->dll = kLocalMonitorDll;
        // Comes before the insert because the move leaves m empty.
        MirrorMonitor(*m);
        monitors_.insert(monitors_.begin(), std::move(m));
    }

    for (auto& name : store_->SubKeys(lm, print + "\\Ports")) {
        Port p;
        p.rec.name = name;
        p.rec.monitor = store_->GetString(lm, print + "\\Ports\\" + name, "Monitor")
                            .value_or(kLocalMonitorName);
        p.rec.description = p.rec.monitor;
        p.rec.type = PORT_TYPE_WRITE | PORT_TYPE_READ;
        p.added = true;
        ports_.push_back(p);
    }

    // Takes the full key as well as the name, because 9x and NT nest their driver keys
    // differently.
    auto read_driver = [&](const std::string& key, const std::string& env,
                           const std::string& name) {
        Driver d;
        auto& r = d.rec;
        r.name = name;
        r.environment = env;
        r.driver_path = store_->GetString(lm, key, "Driver").value_or("");
        r.data_file = store_->GetString(lm, key, "Data File").value_or("");
        r.config_file = store_->GetString(lm, key, "Configuration File").value_or("");
        r.help_file = store_->GetString(lm, key, "Help File").value_or("");
        r.dependent_files = store_->GetMultiString(lm, key, "Dependent Files");
        r.monitor = store_->GetString(lm, key, "Monitor").value_or("");
        r.default_datatype = store_->GetString(lm, key, "Datatype").value_or("");
        // FindDriver() ranks drivers by version, so a record without one gets the platform's usual
        // number instead of 0.
        r.version = store_->GetDword(lm, key, "Version").value_or(config_.nt ? config_.nt_driver_version : 0x400);
        r.previous_names = store_->GetMultiString(lm, key, "Previous Names");
        r.manufacturer = store_->GetString(lm, key, "Manufacturer").value_or("");
        r.oem_url = store_->GetString(lm, key, "OEM URL").value_or("");
        r.hardware_id = store_->GetString(lm, key, "HardwareID").value_or("");
        r.provider = store_->GetString(lm, key, "Provider").value_or("");
        drivers_.push_back(d);
    };
    for (auto& env : store_->SubKeys(lm, print + "\\Environments")) {
        auto drivers = print + "\\Environments\\" + env + "\\Drivers";
        // 9x keeps drivers directly at Drivers\<name>, while NT has a level between, as in
        // Drivers\Version-3\<name>.
        if (!config_.nt) {
            for (auto& name : store_->SubKeys(lm, drivers))
                read_driver(drivers + "\\" + name, env, name);
            continue;
        }
        for (auto& version : store_->SubKeys(lm, drivers)) {
            // rfind with position 0 can match only at the start, which makes this a prefix test;
            // other subkeys are passed over.
            if (version.rfind("Version-", 0) != 0) continue;
            for (auto& name : store_->SubKeys(lm, drivers + "\\" + version))
                read_driver(drivers + "\\" + version + "\\" + name, env, name);
        }
    }

    for (auto& keyname : store_->SubKeys(lm, print + "\\Printers")) {
        auto key = print + "\\Printers\\" + keyname;
        auto p = std::make_unique<Printer>();
        auto& r = p->rec;
        // The key name is only a fallback, as KeyName() has replaced any backslashes in it with
        // commas.
        r.name = store_->GetString(lm, key, "Name").value_or(keyname);
        r.port = store_->GetString(lm, key, "Port").value_or("");
        r.driver = store_->GetString(lm, key, "Printer Driver").value_or("");
        r.share = store_->GetString(lm, key, "Share Name").value_or("");
        r.comment = store_->GetString(lm, key, "Description").value_or("");
        r.location = store_->GetString(lm, key, "Location").value_or("");
        r.print_processor = store_->GetString(lm, key, "Print Processor").value_or("WINPRINT");
        r.datatype = store_->GetString(lm, key, "Datatype").value_or("RAW");
        r.sep_file = store_->GetString(lm, key, "Separator File").value_or("");
        r.parameters = store_->GetString(lm, key, "Parameters").value_or("");
        r.attributes = store_->GetDword(lm, key, "Attributes").value_or(PRINTER_ATTRIBUTE_LOCAL);
        // Nothing is printing yet, so activity bits saved by an earlier run are dropped and the
        // other status bits kept.
        r.status = store_->GetDword(lm, key, "Status").value_or(0) &
                   ~(PRINTER_STATUS_PRINTING | PRINTER_STATUS_BUSY);
        r.priority = store_->GetDword(lm, key, "Priority").value_or(1);
        r.default_priority = store_->GetDword(lm, key, "Default Priority").value_or(1);
        r.start_time = store_->GetDword(lm, key, "StartTime").value_or(0);
        r.until_time = store_->GetDword(lm, key, "UntilTime").value_or(0);
        r.dns_timeout = store_->GetDword(lm, key, "dnsTimeout").value_or(15000);
        r.retry_timeout = store_->GetDword(lm, key, "txTimeout").value_or(45000);
        if (auto dm = store_->GetValue(lm, key, "Default DevMode")) r.devmode = dm->data;
        // The map key is the upper-case name, which makes lookups independent of case; the
        // original spelling stays beside the value.
        for (auto& [name, value] : store_->Values(lm, key + "\\PrinterDriverData"))
            p->data[UpperAnsi(name, config_.codepage)] = {name, value};
        // The default is held in default_printer_ alone, so the bit is taken off the record. If
        // several printers carry it, the last one read wins, and WIN.INI below can still override
        // that.
        if (r.attributes & PRINTER_ATTRIBUTE_DEFAULT) default_printer_ = r.name;
        r.attributes &= ~PRINTER_ATTRIBUTE_DEFAULT;
        // Jobs do not outlive the spooler, so a printer waiting for its jobs goes now.
        if (r.status & PRINTER_STATUS_PENDING_DELETION) {
            // The printer never reaches printers_, so RestoreKeptJobs() later finds no owner for
            // spool files in its name and deletes them.
            UnmirrorPrinter(r.name, r.share);
            continue;
        }
        printers_.push_back(std::move(p));
    }
    if (auto device = store_->GetWinIniString("windows", "device")) {
        // The entry has the form "Laser,winspool,LPT1:", of which the part before the first comma
        // is the printer. A name that matches no printer leaves the default found above.
        auto name = device->substr(0, device->find(','));
        if (FindPrinter(name)) default_printer_ = FindPrinter(name)->rec.name;
    }

    // Windows 9x keeps no connections: its printers of other computers are local printers.
    for (auto& keyname : config_.nt ? store_->SubKeys(Hive::CurrentUser, kConnectionsKey)
                                    : std::vector<std::string>()) {
        std::string name = keyname;
        // Undoes KeyName(): ",,SRV,P" becomes "\\SRV\P" again.
        std::replace(name.begin(), name.end(), ',', '\\');
        auto driver = store_->GetString(Hive::CurrentUser,
                                        std::string(kConnectionsKey) + "\\" + keyname, "Driver");
        connections_.emplace_back(name, driver.value_or(""));
    }
}




// Runs in three steps: read the registry, load the monitors and list their ports, then queue the
// kept jobs. The lock is taken afresh for each part that touches shared state.
void Spooler::Start() {
    {
        std::lock_guard lock(mu_);
        LoadState();
    }
    // Monitors are loaded without the lock: their initialisation may call the spooler.
    std::vector<Monitor*> monitors;
    {
        std::lock_guard lock(mu_);
        // Plain pointers are enough for the unlocked loop, since each monitor is a separate heap
        // object that stays put if monitors_ grows.
        for (auto& m : monitors_) monitors.push_back(m.get());
    }
    for (auto* m : monitors) {
        LoadMonitor(*m);
        ListMonitorPorts(*m);
    }
    std::lock_guard lock(mu_);
    // Has to follow LoadState(), because a kept job whose printer cannot be found is deleted. It
    // also asks for a session on the job's port, so it waits until the monitors have been loaded.
    RestoreKeptJobs();
    MirrorWinIni();
}

// Takes things down in reverse order of use: workers, ports, jobs, then monitors. The lock is held
// only to change or collect state, not while joining threads or unloading modules.
void Spooler::Stop() {
    std::vector<PortSession*> sessions;
    {
        std::lock_guard lock(mu_);
        // All three conditions are needed: a Stop() before Start() still sets stopping_, and a
        // repeated call returns here once sessions and monitors are gone.
        if (stopping_ && sessions_.empty() && monitors_.empty()) return;
        stopping_ = true;
        for (auto& [k, s] : sessions_) sessions.push_back(s.get());
    }
    // stopping_ is already set, so a worker woken here can see it. Without the notice one could
    // sleep on and the join below would hang.
    work_cv_.notify_all();
    for (auto* s : sessions)
        if (s->worker.joinable()) s->worker.join();
    // Ports are closed once no worker can be using them and while their monitors are still loaded.
    for (auto* s : sessions) ClosePort(*s);
    std::vector<std::unique_ptr<Monitor>> monitors;
    {
        std::lock_guard lock(mu_);
        // The raw pointers collected above die here, so nothing may use them after this.
        sessions_.clear();
        monitors.swap(monitors_);
        // A whole document stays in the spool folder, to print after the next start.
        for (auto& j : jobs_) {
            // Closing comes first because it cuts a reused file down to the bytes this job wrote;
            // otherwise an earlier job's data could follow the document after a restart.
            CloseSpoolFile(*j);
            // A half-received document cannot be printed later and a deleted one must not be, so
            // both lose their files. The rest are picked up by RestoreKeptJobs().
            if (j->spooling || (j->rec.status & JOB_STATUS_DELETING)) RemoveSpoolFiles(*j);
        }
        jobs_.clear();
    }
    // Newest first, as a process unloads its modules.
    for (auto it = monitors.rbegin(); it != monitors.rend(); ++it) UnloadMonitor(**it);
    std::vector<std::unique_ptr<Monitor>> removed;
    {
        std::lock_guard lock(mu_);
        // These are no longer in monitors_, so the loop above did not reach them. They are taken
        // out under the lock and unloaded without it, like the others.
        removed.swap(removed_monitors_);
    }
    for (auto it = removed.rbegin(); it != removed.rend(); ++it) UnloadMonitor(**it);
}

// ---------------------------------------------------------------------------------------------
// Changes






// ---------------------------------------------------------------------------------------------
// Requests

std::vector<uint8_t> Spooler::Process(std::span<const uint8_t> request, int peer_pid) {
    // The reply begins with an error word, 0 for success, followed by whatever the handler wrote.
    // A request too short to hold an operation number is answered with ERROR_INVALID_PARAMETER and
    // never reaches Dispatch().
    Reader in(request);
    auto op = static_cast<Op>(in.U32());
    Reply out;
    out.U32(0);  // the error word, filled in below
    DWORD error = in.ok() ? Dispatch(op, in, out, peer_pid) : ERROR_INVALID_PARAMETER;
    if (error != 0) {
        // A fresh reply is built so that output a handler wrote before failing is not sent; the
        // client gets the error word alone.
        Reply failed;
        failed.U32(error);
        return std::move(failed.Frame());
    }
    auto& frame = out.Frame();
    // frame is a reference into out, so without the move the whole reply would be copied.
    return std::move(frame);
}

DWORD Spooler::Dispatch(Op op, Reader& in, Reply& out, int pid) {
    // A unique_lock, not a lock_guard, is used because the handlers receive it by reference and
    // can release it for work that must not hold it.
    std::unique_lock lock(mu_);
    // On NT the default printer is WIN.INI's [windows] device, which lives in the registry and
    // which any program may write: it is read again whenever the default matters.
    if (config_.nt && (op == Op::GetDefault || op == Op::ListPrinters || op == Op::QueryPrinter)) {
        if (auto device = store_->GetWinIniString("windows", "device")) {
            // A device entry that names no known printer leaves the previous default in place.
            if (Printer* d = FindPrinter(device->substr(0, device->find(',')))) default_printer_ = d->rec.name;
        }
    }
    // op was cast from a number sent by the client, so it may be none of the enumerators. Such a
    // value matches no case and ends at ERROR_INVALID_FUNCTION.
    switch (op) {
        case Op::Open:
        case Op::ClosePrinter:
        case Op::ListPrinters:
        case Op::QueryPrinter:
        case Op::ChangePrinter:
        case Op::QueryData:
        case Op::ChangeData:
        case Op::CreatePrinter:
        case Op::DeletePrinter:
        case Op::GetDefault:
        case Op::SetDefault:
            return PrinterRequest(op, in, out, pid, lock);
        case Op::ListJobs:
        case Op::QueryJob:
        case Op::ControlJob:
        case Op::StartDoc:
        case Op::StartPage:
        case Op::EndPage:
        case Op::Write:
        case Op::EndDoc:
        case Op::Abort:
        case Op::NewFileJob:
        case Op::ScheduleFileJob:
        case Op::Spooled:
            return JobRequest(op, in, out, pid, lock);
        case Op::GetDriver:
        case Op::EnumDrivers:
        case Op::DriverDirectory:
        case Op::AddDriver:
        case Op::DeleteDriver:
            return DriverRequest(op, in, out, pid, lock);
        case Op::ListPorts:
        case Op::ListMonitors:
        case Op::InstallMonitor:
        case Op::CreatePort:
        case Op::DeletePort:
        case Op::RemoveMonitor:
            return MonitorRequest(op, in, out, pid, lock);
        case Op::AddConnection:
        case Op::DeleteConnection:
            return ConnectionRequest(op, in, out, pid, lock);
        case Op::Stop:
            // Only the flag is set here, as this runs on a connection thread that still has to
            // send its reply. Server::Serve() sees the flag afterwards and wakes the accept loop;
            // Stop() does the teardown.
            stop_requested_ = true;
            return 0;
    }
    return ERROR_INVALID_FUNCTION;
}




}  // namespace winsim::spooler
