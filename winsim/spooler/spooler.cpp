// The spooler's state, its registry mirror and the request handlers. Despooling is in
// despool.cpp.
#include "spooler.h"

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

using spool::DriverRecord;
using spool::JobRecord;
using spool::MonitorRecord;
using spool::Op;
using spool::PortRecord;
using spool::PrinterRecord;
using spool::Reader;

namespace {

std::string Basename(const std::string& path) {
    auto slash = path.find_last_of("\\/:");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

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

RegValue BinaryValue(std::span<const uint8_t> bytes, uint32_t type = kRegBinary) {
    return RegValue{type, std::vector<uint8_t>(bytes.begin(), bytes.end())};
}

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
    w.w[7] =
        static_cast<uint16_t>(duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000);
    return w;
}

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

}  // namespace

std::string PrinterKey(const std::string& printer) {
    return std::string(kPrintKey) + "\\Printers\\" + KeyName(printer);
}
std::string MonitorKey(const std::string& monitor) {
    return std::string(kPrintKey) + "\\Monitors\\" + monitor;
}

Spooler::Spooler(SpoolerConfig config, std::unique_ptr<RegistryStore> store,
                 std::unique_ptr<ModuleLoader> loader)
    : config_(std::move(config)), store_(std::move(store)), loader_(std::move(loader)) {}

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

bool Spooler::Fold(const std::string& a, const std::string& b) const {
    return EqualNoCaseAnsi(a, b, config_.codepage);
}

bool Spooler::StopRequested() const {
    std::lock_guard lock(mu_);
    return stop_requested_;
}

// ---------------------------------------------------------------------------------------------
// Lookups

Spooler::Printer* Spooler::FindPrinter(const std::string& name) {
    for (auto& p : printers_)
        if (Fold(p->rec.name, name)) return p.get();
    return nullptr;
}
Spooler::Printer* Spooler::FindPrinterByShare(const std::string& share) {
    if (share.empty()) return nullptr;
    for (auto& p : printers_)
        if ((p->rec.attributes & PRINTER_ATTRIBUTE_SHARED) && Fold(p->rec.share, share))
            return p.get();
    return nullptr;
}
Spooler::Driver* Spooler::FindDriver(const std::string& name, const std::string& env) {
    for (auto& d : drivers_)
        if (Fold(d.rec.name, name) && Fold(d.rec.environment, env)) return &d;
    return nullptr;
}
Spooler::Monitor* Spooler::FindMonitor(const std::string& name) {
    for (auto& m : monitors_)
        if (Fold(m->name, name)) return m.get();
    return nullptr;
}
Spooler::Port* Spooler::FindPort(const std::string& name) {
    for (auto& p : ports_)
        if (Fold(p.rec.name, name)) return &p;
    return nullptr;
}
Spooler::Job* Spooler::FindJob(uint32_t id) {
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

std::string Spooler::NormalEnvironment(const std::optional<std::string>& env) const {
    if (!env || env->empty()) return LocalEnvironment();
    return *env;
}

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
    bool from_xp = machine.edition == Edition::XP || machine.edition == Edition::Win2003 ||
                   machine.edition == Edition::Vista;
    config.ia64_environment = from_xp;
    config.x64_environment = IsXpSp2OrLater(machine);
}

// A name of this machine's printer: "P", or "\\THIS\P" / "\\THIS\SHARE" from a client.
std::string Spooler::ResolvePrinterName(const std::string& name) {
    std::string local = name;
    if (name.size() > 2 && name[0] == '\\' && name[1] == '\\') {
        auto slash = name.find('\\', 2);
        if (slash == std::string::npos) return {};
        if (!Fold(name.substr(2, slash - 2), config_.computer_name)) return {};
        local = name.substr(slash + 1);
    }
    if (auto* p = FindPrinter(local)) return p->rec.name;
    if (auto* p = FindPrinterByShare(local)) return p->rec.name;
    return {};
}

// Windows 9x keeps no rights on a printer handle: any opener may change the printer. NT
// editions, and a user who is no administrator, need the administering rights.
bool Spooler::MayAdminister(const Handle& h) const {
    if (!config_.nt && h.admin) return true;
    return (h.access &
            (PRINTER_ACCESS_ADMINISTER | DELETE | GENERIC_ALL | GENERIC_WRITE | WRITE_DAC)) != 0;
}

uint32_t Spooler::CountJobs(const std::string& printer) {
    uint32_t n = 0;
    for (auto& j : jobs_)
        if (Fold(j->rec.printer, printer)) ++n;
    return n;
}

PrinterRecord Spooler::PrinterOut(const Printer& p) {
    PrinterRecord r = p.rec;
    r.jobs = CountJobs(p.rec.name);
    if (Fold(p.rec.name, default_printer_)) r.attributes |= PRINTER_ATTRIBUTE_DEFAULT;
    return r;
}

// NT: the driver's files, copied into the environment's folder by whoever installs it, move
// into its version folder ("3" beside them), replacing what was there.
void Spooler::MoveIntoVersionFolder(const DriverRecord& r) {
    std::string dir = DriverDirectory(r.environment);
    if (dir.empty()) return;
    std::string version = dir + "\\" + std::to_string(r.version);
    std::vector<std::string> files;
    for (auto* f : {&r.driver_path, &r.data_file, &r.config_file, &r.help_file})
        if (!f->empty()) files.push_back(*f);
    for (auto& f : r.dependent_files) files.push_back(f);
    for (const auto& f : files) {
        auto from = ToHostPath(dir + "\\" + f), to = ToHostPath(version + "\\" + f);
        std::error_code ec;
        if (!from || !to || !std::filesystem::is_regular_file(*from, ec)) continue;
        std::filesystem::create_directories(to->parent_path(), ec);
        std::filesystem::rename(*from, *to, ec);
    }
}

DriverRecord Spooler::DriverOut(const Driver& d) {
    DriverRecord r = d.rec;
    std::string dir = DriverDirectory(d.rec.environment);
    if (config_.nt && !dir.empty()) dir += "\\" + std::to_string(d.rec.version);
    auto full = [&](std::string& f) {
        if (!f.empty()) f = dir + "\\" + f;
    };
    for (auto* f : {&r.driver_path, &r.data_file, &r.config_file, &r.help_file}) full(*f);
    for (auto& f : r.dependent_files) full(f);
    return r;
}

JobRecord Spooler::JobOut(const Job& j) {
    JobRecord r = j.rec;
    uint32_t pos = 0;
    for (auto& o : jobs_) {
        if (Fold(o->rec.printer, j.rec.printer)) ++pos;
        if (o.get() == &j) break;
    }
    r.position = pos;
    r.size = static_cast<uint32_t>(std::min<uint64_t>(j.spooled, 0xFFFFFFFFu));
    if (auto* p = FindPrinter(j.rec.printer)) r.driver = p->rec.driver;
    return r;
}

// ---------------------------------------------------------------------------------------------
// The registry mirror

std::string Spooler::DriverKey(const Driver& d) const {
    std::string key =
        std::string(kPrintKey) + "\\Environments\\" + d.rec.environment + "\\Drivers\\";
    if (config_.nt) key += "Version-" + std::to_string(d.rec.version) + "\\";
    return key + d.rec.name;
}

void Spooler::MirrorPrinter(const Printer& p) {
    const auto& r = p.rec;
    auto key = PrinterKey(r.name);
    auto lm = Hive::LocalMachine;
    store_->SetString(lm, key, "Name", r.name);
    store_->SetString(lm, key, "Port", r.port);
    store_->SetString(lm, key, "Printer Driver", r.driver);
    store_->SetString(lm, key, "Share Name", r.share);
    store_->SetString(lm, key, "Description", r.comment);
    store_->SetString(lm, key, "Location", r.location);
    store_->SetString(lm, key, "Print Processor", r.print_processor);
    store_->SetString(lm, key, "Datatype", r.datatype);
    store_->SetString(lm, key, "Separator File", r.sep_file);
    store_->SetString(lm, key, "Parameters", r.parameters);
    uint32_t attributes = r.attributes & ~PRINTER_ATTRIBUTE_DEFAULT;
    if (Fold(r.name, default_printer_)) attributes |= PRINTER_ATTRIBUTE_DEFAULT;
    store_->SetDword(lm, key, "Attributes", attributes);
    store_->SetDword(lm, key, "Status", r.status);
    store_->SetDword(lm, key, "Priority", r.priority);
    store_->SetDword(lm, key, "Default Priority", r.default_priority);
    store_->SetDword(lm, key, "StartTime", r.start_time);
    store_->SetDword(lm, key, "UntilTime", r.until_time);
    store_->SetDword(lm, key, "dnsTimeout", r.dns_timeout);
    store_->SetDword(lm, key, "txTimeout", r.retry_timeout);
    if (r.devmode.empty())
        store_->DeleteValue(lm, key, "Default DevMode");
    else
        store_->SetValue(lm, key, "Default DevMode", BinaryValue(r.devmode));
    store_->CreateKey(lm, key + "\\PrinterDriverData");
    store_->CreateKey(lm, key + "\\CopyFiles\\ICM");
}

void Spooler::MirrorPrinterData(const Printer& p, const std::string& value) {
    auto key = PrinterKey(p.rec.name) + "\\PrinterDriverData";
    auto it = p.data.find(UpperAnsi(value, config_.codepage));
    if (it == p.data.end())
        store_->DeleteValue(Hive::LocalMachine, key, value);
    else
        store_->SetValue(Hive::LocalMachine, key, it->second.first, it->second.second);
}

void Spooler::UnmirrorPrinter(const std::string& name, const std::string& share) {
    store_->DeleteTree(Hive::LocalMachine, PrinterKey(name));
    if (!share.empty()) {
        store_->DeleteTree(Hive::LocalMachine, std::string(kLanManKey) + "\\" + share);
        if (config_.nt) store_->DeleteValue(Hive::LocalMachine, kNtSharesKey, share);
    }
    store_->SetWinIniString("Devices", name, std::nullopt);
    store_->SetWinIniString("PrinterPorts", name, std::nullopt);
}

void Spooler::MirrorShare(const Printer& p, const std::string& old_share) {
    auto lm = Hive::LocalMachine;
    bool shared = (p.rec.attributes & PRINTER_ATTRIBUTE_SHARED) && !p.rec.share.empty();
    if (!old_share.empty() && (!shared || !Fold(old_share, p.rec.share))) {
        store_->DeleteTree(lm, std::string(kLanManKey) + "\\" + old_share);
        if (config_.nt) store_->DeleteValue(lm, kNtSharesKey, old_share);
    }
    if (!shared) return;
    auto key = std::string(kLanManKey) + "\\" + p.rec.share;
    store_->SetString(lm, key, "Path", p.rec.name);
    store_->SetString(lm, key, "Remark", p.rec.comment);
    store_->SetDword(lm, key, "Type", 1);  // a printer share
    store_->SetDword(lm, key, "Flags", 0);
    if (config_.nt)
        store_->SetMultiString(lm, kNtSharesKey, p.rec.share,
                               {"Path=" + p.rec.name, "Remark=" + p.rec.comment, "Type=1"});
}

void Spooler::MirrorDriver(const Driver& d) {
    auto key = DriverKey(d);
    auto lm = Hive::LocalMachine;
    const auto& r = d.rec;
    store_->SetString(lm, key, "Driver", r.driver_path);
    store_->SetString(lm, key, "Data File", r.data_file);
    store_->SetString(lm, key, "Configuration File", r.config_file);
    store_->SetString(lm, key, "Help File", r.help_file);
    store_->SetMultiString(lm, key, "Dependent Files", r.dependent_files);
    store_->SetString(lm, key, "Monitor", r.monitor);
    store_->SetString(lm, key, "Datatype", r.default_datatype);
    store_->SetDword(lm, key, "Version", r.version);
    if (!r.previous_names.empty())
        store_->SetMultiString(lm, key, "Previous Names", r.previous_names);
    for (auto& [name, value] :
         {std::pair<const char*, const std::string*>{"Manufacturer", &r.manufacturer},
          {"OEM URL", &r.oem_url},
          {"HardwareID", &r.hardware_id},
          {"Provider", &r.provider}})
        if (!value->empty()) store_->SetString(lm, key, name, *value);
}

void Spooler::UnmirrorDriver(const Driver& d) {
    store_->DeleteTree(Hive::LocalMachine, DriverKey(d));
}

void Spooler::MirrorMonitor(const Monitor& m) {
    store_->SetString(Hive::LocalMachine, MonitorKey(m.name), "Driver", m.dll);
    if (!m.environment.empty())
        store_->SetString(Hive::LocalMachine, MonitorKey(m.name), "Environment", m.environment);
}

void Spooler::MirrorPort(const Port& p) {
    store_->SetString(Hive::LocalMachine, std::string(kPrintKey) + "\\Ports\\" + p.rec.name,
                      "Monitor", p.rec.monitor);
}

// [Devices], [PrinterPorts] and [windows] device= of WIN.INI, as programs of the 9x era read them.
void Spooler::MirrorWinIni() {
    auto driver_word = [&](const Printer& p) -> std::string {
        if (config_.nt) return "winspool";
        if (auto* d = FindDriver(p.rec.driver, LocalEnvironment())) {
            auto base = d->rec.driver_path;
            if (auto dot = base.rfind('.'); dot != std::string::npos) base.resize(dot);
            if (!base.empty()) return base;
        }
        return "winspool";
    };
    for (auto& p : printers_) {
        auto word = driver_word(*p);
        auto port = FirstPort(p->rec.port);
        store_->SetWinIniString("Devices", p->rec.name, word + "," + port);
        store_->SetWinIniString("PrinterPorts", p->rec.name, word + "," + port + ",15,45");
    }
    if (auto* d = FindPrinter(default_printer_))
        store_->SetWinIniString("windows", "device",
                                d->rec.name + "," + driver_word(*d) + "," + FirstPort(d->rec.port));
    else
        store_->SetWinIniString("windows", "device", std::nullopt);
}

// ---------------------------------------------------------------------------------------------
// Start and stop

void Spooler::LoadState() {
    auto lm = Hive::LocalMachine;
    std::string print = kPrintKey;

    for (auto& name : store_->SubKeys(lm, print + "\\Monitors")) {
        auto m = std::make_unique<Monitor>();
        m->name = name;
        m->dll = store_->GetString(lm, MonitorKey(name), "Driver").value_or("");
        m->environment = store_->GetString(lm, MonitorKey(name), "Environment").value_or("");
        monitors_.push_back(std::move(m));
    }
    if (!FindMonitor(kLocalMonitorName)) {
        auto m = std::make_unique<Monitor>();
        m->name = kLocalMonitorName;
        m->dll = kLocalMonitorDll;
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
        r.version = store_->GetDword(lm, key, "Version").value_or(config_.nt ? 3 : 0x400);
        r.previous_names = store_->GetMultiString(lm, key, "Previous Names");
        r.manufacturer = store_->GetString(lm, key, "Manufacturer").value_or("");
        r.oem_url = store_->GetString(lm, key, "OEM URL").value_or("");
        r.hardware_id = store_->GetString(lm, key, "HardwareID").value_or("");
        r.provider = store_->GetString(lm, key, "Provider").value_or("");
        drivers_.push_back(d);
    };
    for (auto& env : store_->SubKeys(lm, print + "\\Environments")) {
        auto drivers = print + "\\Environments\\" + env + "\\Drivers";
        if (!config_.nt) {
            for (auto& name : store_->SubKeys(lm, drivers))
                read_driver(drivers + "\\" + name, env, name);
            continue;
        }
        for (auto& version : store_->SubKeys(lm, drivers)) {
            if (version.rfind("Version-", 0) != 0) continue;
            for (auto& name : store_->SubKeys(lm, drivers + "\\" + version))
                read_driver(drivers + "\\" + version + "\\" + name, env, name);
        }
    }

    for (auto& keyname : store_->SubKeys(lm, print + "\\Printers")) {
        auto key = print + "\\Printers\\" + keyname;
        auto p = std::make_unique<Printer>();
        auto& r = p->rec;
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
        r.status = store_->GetDword(lm, key, "Status").value_or(0) &
                   ~(PRINTER_STATUS_PRINTING | PRINTER_STATUS_BUSY);
        r.priority = store_->GetDword(lm, key, "Priority").value_or(1);
        r.default_priority = store_->GetDword(lm, key, "Default Priority").value_or(1);
        r.start_time = store_->GetDword(lm, key, "StartTime").value_or(0);
        r.until_time = store_->GetDword(lm, key, "UntilTime").value_or(0);
        r.dns_timeout = store_->GetDword(lm, key, "dnsTimeout").value_or(15000);
        r.retry_timeout = store_->GetDword(lm, key, "txTimeout").value_or(45000);
        if (auto dm = store_->GetValue(lm, key, "Default DevMode")) r.devmode = dm->data;
        for (auto& [name, value] : store_->Values(lm, key + "\\PrinterDriverData"))
            p->data[UpperAnsi(name, config_.codepage)] = {name, value};
        if (r.attributes & PRINTER_ATTRIBUTE_DEFAULT) default_printer_ = r.name;
        r.attributes &= ~PRINTER_ATTRIBUTE_DEFAULT;
        // Jobs do not outlive the spooler, so a printer waiting for its jobs goes now.
        if (r.status & PRINTER_STATUS_PENDING_DELETION) {
            UnmirrorPrinter(r.name, r.share);
            continue;
        }
        printers_.push_back(std::move(p));
    }
    if (auto device = store_->GetWinIniString("windows", "device")) {
        auto name = device->substr(0, device->find(','));
        if (FindPrinter(name)) default_printer_ = FindPrinter(name)->rec.name;
    }

    for (auto& keyname : store_->SubKeys(Hive::CurrentUser, kConnectionsKey)) {
        std::string name = keyname;
        std::replace(name.begin(), name.end(), ',', '\\');
        auto driver = store_->GetString(Hive::CurrentUser,
                                        std::string(kConnectionsKey) + "\\" + keyname, "Driver");
        connections_.emplace_back(name, driver.value_or(""));
    }
}

DWORD Spooler::LoadMonitor(Monitor& m) {
    if (m.dll.empty() || !config_.load_monitors) return 0;
    void* module = loader_->Load(config_.system_dir + "\\" + m.dll);
    if (!module) return ERROR_MOD_NOT_FOUND;
    auto init =
        reinterpret_cast<PFN_INITIALIZEMONITOREX>(loader_->Symbol(module, "InitializeMonitorEx"));
    MONITOR table{};
    std::string root = MonitorKey(m.name);
    // The spooler calls these slots of every chain without asking again: a monitor that
    // leaves one empty, or has neither open, is not taken.
    auto usable = [](const MONITOR& t) {
        return (t.pfnOpenPort || t.pfnOpenPortEx) && t.pfnStartDocPort && t.pfnWritePort &&
               t.pfnEndDocPort && t.pfnClosePort;
    };
    if (!init || !init(root.data(), &table) || !usable(table)) {
        loader_->Free(module);
        return ERROR_INVALID_PRINT_MONITOR;
    }
    m.module = module;
    m.table = table;
    m.loaded = true;
    return 0;
}

void Spooler::UnloadMonitor(Monitor& m) {
    if (!m.module) return;
    loader_->Free(m.module);
    m.module = nullptr;
    m.loaded = false;
    m.table = MONITOR{};
}

// The ports a port monitor lists; asked once when the monitor is loaded.
void Spooler::ListMonitorPorts(Monitor& m) {
    if (!m.IsPortMonitor() || !m.table.pfnEnumPorts) return;
    DWORD needed = 0, count = 0;
    m.table.pfnEnumPorts(nullptr, 2, nullptr, 0, &needed, &count);
    if (needed == 0) return;
    std::vector<uint8_t> buffer(needed);
    if (!m.table.pfnEnumPorts(nullptr, 2, buffer.data(), needed, &needed, &count)) return;
    auto* info = reinterpret_cast<PORT_INFO_2A*>(buffer.data());
    std::lock_guard lock(mu_);
    for (DWORD i = 0; i < count; ++i) {
        if (!info[i].pPortName || FindPort(info[i].pPortName)) continue;
        Port p;
        p.rec.name = info[i].pPortName;
        p.rec.monitor = m.name;
        p.rec.description = info[i].pDescription ? info[i].pDescription : m.name;
        p.rec.type = info[i].fPortType;
        ports_.push_back(p);
    }
}

void Spooler::Start() {
    {
        std::lock_guard lock(mu_);
        LoadState();
    }
    // Monitors are loaded without the lock: their initialisation may call the spooler.
    std::vector<Monitor*> monitors;
    {
        std::lock_guard lock(mu_);
        for (auto& m : monitors_) monitors.push_back(m.get());
    }
    for (auto* m : monitors) {
        LoadMonitor(*m);
        ListMonitorPorts(*m);
    }
    std::lock_guard lock(mu_);
    RestoreKeptJobs();
    MirrorWinIni();
}

void Spooler::Stop() {
    std::vector<PortSession*> sessions;
    {
        std::lock_guard lock(mu_);
        if (stopping_ && sessions_.empty() && monitors_.empty()) return;
        stopping_ = true;
        for (auto& [k, s] : sessions_) sessions.push_back(s.get());
    }
    work_cv_.notify_all();
    for (auto* s : sessions)
        if (s->worker.joinable()) s->worker.join();
    for (auto* s : sessions) ClosePort(*s);
    std::vector<std::unique_ptr<Monitor>> monitors;
    {
        std::lock_guard lock(mu_);
        sessions_.clear();
        monitors.swap(monitors_);
        // A whole document stays in the spool folder, to print after the next start.
        for (auto& j : jobs_) {
            if (j->write_fd >= 0) ::close(j->write_fd);
            if (j->spooling || (j->rec.status & JOB_STATUS_DELETING)) RemoveSpoolFiles(*j);
        }
        jobs_.clear();
    }
    // Newest first, as a process unloads its modules.
    for (auto it = monitors.rbegin(); it != monitors.rend(); ++it) UnloadMonitor(**it);
}

// ---------------------------------------------------------------------------------------------
// Changes

void Spooler::SetDefaultLocked(const std::string& name) {
    std::string old = default_printer_;
    default_printer_ = name;
    if (auto* p = FindPrinter(old)) MirrorPrinter(*p);
    if (auto* p = FindPrinter(name)) MirrorPrinter(*p);
    MirrorWinIni();
}

void Spooler::RemovePrinterLocked(const std::string& name) {
    auto it = std::find_if(printers_.begin(), printers_.end(),
                           [&](auto& p) { return Fold(p->rec.name, name); });
    if (it == printers_.end()) return;
    std::string share =
        ((*it)->rec.attributes & PRINTER_ATTRIBUTE_SHARED) ? (*it)->rec.share : std::string();
    std::string real = (*it)->rec.name;
    printers_.erase(it);
    UnmirrorPrinter(real, share);
    for (auto& [id, h] : handles_)
        if (Fold(h.printer, real)) h.printer.clear();
    if (Fold(default_printer_, real)) {
        default_printer_ = printers_.empty() ? std::string() : printers_.front()->rec.name;
        if (auto* p = FindPrinter(default_printer_)) MirrorPrinter(*p);
    }
    MirrorWinIni();
    // The chain opened for it closes when its port falls idle.
    for (auto& [k, s] : sessions_)
        if (Fold(s->printer, real)) s->printer.clear();
    work_cv_.notify_all();
    BroadcastDevicesChanged();
}

void Spooler::MaybeFinishPendingDeletion(const std::string& printer) {
    auto* p = FindPrinter(printer);
    if (p && (p->rec.status & PRINTER_STATUS_PENDING_DELETION) && CountJobs(printer) == 0)
        RemovePrinterLocked(printer);
}

void Spooler::DeleteJobLocked(uint32_t id) {
    auto it = std::find_if(jobs_.begin(), jobs_.end(), [&](auto& j) { return j->rec.id == id; });
    if (it == jobs_.end()) return;
    auto& j = **it;
    if (j.write_fd >= 0) ::close(j.write_fd);
    RemoveSpoolFiles(j);
    std::string printer = j.rec.printer;
    for (auto& [hid, h] : handles_)
        if (h.job == id) h.job = 0;
    jobs_.erase(it);
    work_cv_.notify_all();
    MaybeFinishPendingDeletion(printer);
}

// A job that prints or is still being spooled becomes deleting and goes when its despool or
// its spooling ends; any other job goes at once.
void Spooler::CancelJobLocked(Job& j) {
    if ((j.rec.status & JOB_STATUS_PRINTING) || j.spooling) {
        j.rec.status |= JOB_STATUS_DELETING;
        work_cv_.notify_all();
        return;
    }
    DeleteJobLocked(j.rec.id);
}

// ---------------------------------------------------------------------------------------------
// Requests

std::vector<uint8_t> Spooler::Process(std::span<const uint8_t> request, int peer_pid) {
    Reader in(request);
    auto op = static_cast<Op>(in.U32());
    Reply out;
    out.U32(0);  // the error word, filled in below
    DWORD error = in.ok() ? Dispatch(op, in, out, peer_pid) : ERROR_INVALID_PARAMETER;
    if (error != 0) {
        Reply failed;
        failed.U32(error);
        return std::move(failed.Frame());
    }
    auto& frame = out.Frame();
    return std::move(frame);
}

DWORD Spooler::Dispatch(Op op, Reader& in, Reply& out, int pid) {
    std::unique_lock lock(mu_);
    auto handle_of = [&](uint32_t id) -> Handle* { return FindHandle(id); };
    auto printer_of = [&](Handle* h) -> Printer* { return h ? FindPrinter(h->printer) : nullptr; };

    // On NT the default printer is WIN.INI's [windows] device, which lives in the registry and
    // which any program may write: it is read again whenever the default matters.
    if (config_.nt && (op == Op::GetDefault || op == Op::ListPrinters || op == Op::QueryPrinter)) {
        if (auto device = store_->GetWinIniString("windows", "device")) {
            if (Printer* d = FindPrinter(device->substr(0, device->find(',')))) default_printer_ = d->rec.name;
        }
    }
    switch (op) {
        case Op::Open: {
            auto name = in.OptStr();
            uint32_t access = in.U32();
            bool admin = in.U32() != 0;
            in.Str();  // machine and user are not needed to open
            in.Str();
            if (!in.ok()) return ERROR_INVALID_PARAMETER;
            Handle h;
            h.pid = pid;
            h.access = access;
            h.admin = admin;
            if (name && !name->empty() &&
                !(name->size() > 2 && (*name)[0] == '\\' &&
                  Fold(name->substr(2), config_.computer_name))) {
                h.printer = ResolvePrinterName(*name);
                if (h.printer.empty()) return ERROR_INVALID_PRINTER_NAME;
            }
            // A machine whose user is no administrator refuses the rights that change a printer.
            constexpr uint32_t kAdminRights = PRINTER_ACCESS_ADMINISTER | SERVER_ACCESS_ADMINISTER |
                                              DELETE | WRITE_DAC | WRITE_OWNER | GENERIC_ALL |
                                              GENERIC_WRITE;
            uint32_t admin_rights =
                h.printer.empty() ? kAdminRights : (kAdminRights & ~SERVER_ACCESS_ADMINISTER);
            if (!admin && (access & admin_rights)) return ERROR_ACCESS_DENIED;
            uint32_t id = next_handle_++;
            handles_[id] = h;
            out.U32(id);
            out.U32(access ? access : PRINTER_ACCESS_USE);
            return 0;
        }
        case Op::ClosePrinter: {
            uint32_t id = in.U32();
            auto* h = handle_of(id);
            if (!h) return ERROR_INVALID_HANDLE;
            if (auto* j = FindJob(h->job)) {  // a document left open ends with its handle
                if (j->write_fd >= 0) ::close(j->write_fd);
                j->write_fd = -1;
                j->spooling = false;
                j->rec.status &= ~JOB_STATUS_SPOOLING;
                if (j->rec.status & JOB_STATUS_DELETING && !(j->rec.status & JOB_STATUS_PRINTING))
                    DeleteJobLocked(j->rec.id);
                work_cv_.notify_all();
            }
            handles_.erase(id);
            return 0;
        }
        case Op::ListPrinters: {
            uint32_t flags = in.U32();
            std::vector<PrinterRecord> list;
            if (flags & PRINTER_ENUM_DEFAULT) {
                if (auto* p = FindPrinter(default_printer_)) list.push_back(PrinterOut(*p));
            } else {
                if (flags & (PRINTER_ENUM_LOCAL | PRINTER_ENUM_SHARED | PRINTER_ENUM_NAME))
                    for (auto& p : printers_)
                        if (!(flags & PRINTER_ENUM_SHARED) ||
                            (p->rec.attributes & PRINTER_ATTRIBUTE_SHARED))
                            list.push_back(PrinterOut(*p));
                if (flags & PRINTER_ENUM_CONNECTIONS)
                    for (auto& [name, driver] : connections_) {
                        PrinterRecord r;
                        r.name = name;
                        r.server = name.substr(0, name.find('\\', 2));
                        r.port = name;
                        r.driver = driver;
                        r.attributes = PRINTER_ATTRIBUTE_NETWORK;
                        list.push_back(r);
                    }
            }
            out.U32(static_cast<uint32_t>(list.size()));
            for (auto& r : list) r.Write(out);
            return 0;
        }
        case Op::QueryPrinter: {
            auto* p = printer_of(handle_of(in.U32()));
            if (!p) return ERROR_INVALID_HANDLE;
            PrinterOut(*p).Write(out);
            return 0;
        }
        case Op::ChangePrinter: {
            auto* h = handle_of(in.U32());
            uint32_t level = in.U32();
            uint32_t command = in.U32();
            bool has_record = in.U32() != 0;
            PrinterRecord r;
            if (has_record) r = PrinterRecord::Read(in);
            if (!in.ok()) return ERROR_INVALID_PARAMETER;
            auto* p = printer_of(h);
            if (!p) return ERROR_INVALID_HANDLE;
            if ((has_record || command == PRINTER_CONTROL_PURGE) && !MayAdminister(*h))
                return ERROR_ACCESS_DENIED;
            bool devices_changed = false;
            if (has_record) {
                if (level != 2 && level != 5) return ERROR_INVALID_LEVEL;
                if (r.name.empty()) r.name = p->rec.name;
                if (!Fold(r.name, p->rec.name) && FindPrinter(r.name))
                    return ERROR_PRINTER_ALREADY_EXISTS;
                if (r.port.empty()) return ERROR_UNKNOWN_PORT;
                if (level == 2) {
                    if (!FindDriver(r.driver, LocalEnvironment()))
                        return ERROR_UNKNOWN_PRINTER_DRIVER;
                    if ((r.attributes & PRINTER_ATTRIBUTE_SHARED) && r.share.empty())
                        return ERROR_INVALID_PARAMETER;
                    if (auto* other = FindPrinterByShare(r.share);
                        other && other != p && (r.attributes & PRINTER_ATTRIBUTE_SHARED))
                        return ERROR_ALREADY_EXISTS;
                }
                std::string old_name = p->rec.name;
                std::string old_share =
                    (p->rec.attributes & PRINTER_ATTRIBUTE_SHARED) ? p->rec.share : std::string();
                std::string old_port = p->rec.port;
                devices_changed = !Fold(old_name, r.name) || !Fold(old_port, r.port) ||
                                  ((p->rec.attributes ^ r.attributes) & PRINTER_ATTRIBUTE_SHARED) ||
                                  !Fold(p->rec.share, r.share);
                p->rec.name = r.name;
                p->rec.port = r.port;
                p->rec.attributes =
                    (r.attributes & ~PRINTER_ATTRIBUTE_DEFAULT) |
                    (p->rec.attributes & (PRINTER_ATTRIBUTE_LOCAL | PRINTER_ATTRIBUTE_NETWORK));
                if (level == 2) {
                    p->rec.share = r.share;
                    p->rec.driver = r.driver;
                    p->rec.comment = r.comment;
                    p->rec.location = r.location;
                    p->rec.sep_file = r.sep_file;
                    if (!r.print_processor.empty()) p->rec.print_processor = r.print_processor;
                    if (!r.datatype.empty()) p->rec.datatype = r.datatype;
                    p->rec.parameters = r.parameters;
                    p->rec.priority = r.priority;
                    p->rec.default_priority = r.default_priority;
                    p->rec.start_time = r.start_time;
                    p->rec.until_time = r.until_time;
                    if (!r.devmode.empty()) p->rec.devmode = r.devmode;
                } else {
                    p->rec.dns_timeout = r.dns_timeout;
                    p->rec.retry_timeout = r.retry_timeout;
                }
                if (r.attributes & PRINTER_ATTRIBUTE_DEFAULT) default_printer_ = p->rec.name;
                if (!Fold(old_name, p->rec.name)) {
                    store_->DeleteTree(Hive::LocalMachine, PrinterKey(old_name));
                    store_->SetWinIniString("Devices", old_name, std::nullopt);
                    store_->SetWinIniString("PrinterPorts", old_name, std::nullopt);
                    for (auto& j : jobs_)
                        if (Fold(j->rec.printer, old_name)) j->rec.printer = p->rec.name;
                    for (auto& [hid, other] : handles_)
                        if (Fold(other.printer, old_name)) other.printer = p->rec.name;
                    for (auto& [k, s] : sessions_)
                        if (Fold(s->printer, old_name))
                            s->printer.clear();  // reopened under the new name
                    if (Fold(default_printer_, old_name)) default_printer_ = p->rec.name;
                }
                if (!Fold(old_port, p->rec.port))
                    for (auto& [k, s] : sessions_)
                        if (Fold(s->printer, p->rec.name)) s->printer.clear();
                MirrorPrinter(*p);
                for (auto& [folded, value] : p->data)
                    store_->SetValue(Hive::LocalMachine,
                                     PrinterKey(p->rec.name) + "\\PrinterDriverData", value.first,
                                     value.second);
                MirrorShare(*p, old_share);
                MirrorWinIni();
            }
            switch (command) {
                case 0:
                    break;
                case PRINTER_CONTROL_PAUSE:
                    // A printer waiting for its last jobs to go cannot be held (its jobs can).
                    if (p->rec.status & PRINTER_STATUS_PENDING_DELETION)
                        return ERROR_PRINTER_DELETED;
                    p->rec.status |= PRINTER_STATUS_PAUSED;
                    break;
                case PRINTER_CONTROL_RESUME:
                    p->rec.status &= ~PRINTER_STATUS_PAUSED;
                    break;
                case PRINTER_CONTROL_PURGE: {
                    std::vector<uint32_t> ids;
                    for (auto& j : jobs_)
                        if (Fold(j->rec.printer, p->rec.name)) ids.push_back(j->rec.id);
                    std::string name = p->rec.name;
                    for (auto id : ids)
                        if (auto* j = FindJob(id)) CancelJobLocked(*j);
                    p = FindPrinter(name);
                    break;
                }
                case PRINTER_CONTROL_SET_STATUS:
                    p->rec.status = r.status;
                    break;
                default:
                    return ERROR_INVALID_PRINTER_COMMAND;
            }
            if (p) MirrorPrinter(*p);
            work_cv_.notify_all();
            lock.unlock();
            if (devices_changed) BroadcastDevicesChanged();
            return 0;
        }
        case Op::QueryData: {
            auto* h = handle_of(in.U32());
            std::string value = in.Str();
            uint32_t size = in.U32();
            if (!in.ok()) return ERROR_INVALID_PARAMETER;
            if (!printer_of(h)) return ERROR_INVALID_HANDLE;
            Handle copy = *h;
            lock.unlock();
            return QueryPrinterData(copy, value, size, out);
        }
        case Op::ChangeData: {
            auto* h = handle_of(in.U32());
            std::string value = in.Str();
            uint32_t type = in.U32();
            auto bytes = in.Bytes();
            if (!in.ok()) return ERROR_INVALID_PARAMETER;
            auto* p = printer_of(h);
            if (!p) return ERROR_INVALID_HANDLE;
            p->data[UpperAnsi(value, config_.codepage)] = {value, BinaryValue(bytes, type)};
            store_->SetValue(Hive::LocalMachine, PrinterKey(p->rec.name) + "\\PrinterDriverData",
                             value, BinaryValue(bytes, type));
            out.U32(0);
            return 0;
        }
        case Op::ListJobs: {
            auto* p = printer_of(handle_of(in.U32()));
            uint32_t first = in.U32();
            uint32_t count = in.U32();
            if (!p) return ERROR_INVALID_HANDLE;
            std::vector<JobRecord> list;
            uint32_t index = 0;
            for (auto& j : jobs_) {
                if (!Fold(j->rec.printer, p->rec.name)) continue;
                if (index++ < first) continue;
                if (list.size() >= count) break;
                list.push_back(JobOut(*j));
            }
            out.U32(static_cast<uint32_t>(list.size()));
            for (auto& r : list) r.Write(out);
            return 0;
        }
        case Op::QueryJob: {
            auto* p = printer_of(handle_of(in.U32()));
            uint32_t id = in.U32();
            if (!p) return ERROR_INVALID_HANDLE;
            auto* j = FindJob(id);
            if (!j || !Fold(j->rec.printer, p->rec.name)) return ERROR_INVALID_PARAMETER;
            JobOut(*j).Write(out);
            return 0;
        }
        case Op::ControlJob: {
            auto* p = printer_of(handle_of(in.U32()));
            uint32_t id = in.U32();
            uint32_t command = in.U32();
            bool has_record = in.U32() != 0;
            JobRecord r;
            if (has_record) r = JobRecord::Read(in);
            if (!in.ok()) return ERROR_INVALID_PARAMETER;
            if (!p) return ERROR_INVALID_HANDLE;
            auto* j = FindJob(id);
            if (!j || !Fold(j->rec.printer, p->rec.name)) return ERROR_INVALID_PARAMETER;
            if (has_record) {
                if (!r.document.empty()) j->rec.document = r.document;
                if (r.priority >= MIN_PRIORITY && r.priority <= MAX_PRIORITY)
                    j->rec.priority = r.priority;
            }
            switch (command) {
                case 0:
                case JOB_CONTROL_RESTART:
                case JOB_CONTROL_SENT_TO_PRINTER:
                case JOB_CONTROL_LAST_PAGE_EJECTED:
                    break;
                case JOB_CONTROL_PAUSE:
                    j->rec.status |= JOB_STATUS_PAUSED;
                    break;
                case JOB_CONTROL_RESUME:
                    j->rec.status &= ~JOB_STATUS_PAUSED;
                    break;
                case JOB_CONTROL_CANCEL:
                case JOB_CONTROL_DELETE:
                    CancelJobLocked(*j);
                    break;
                default:
                    return ERROR_INVALID_PARAMETER;
            }
            work_cv_.notify_all();
            return 0;
        }
        case Op::StartDoc: {
            uint32_t hid = in.U32();
            std::string document = in.Str();
            auto output = in.OptStr();
            auto datatype = in.OptStr();
            std::string machine = in.Str();
            std::string user = in.Str();
            if (!in.ok()) return ERROR_INVALID_PARAMETER;
            auto* h = handle_of(hid);
            auto* p = printer_of(h);
            if (!p) return ERROR_INVALID_HANDLE;
            if (h->job) return ERROR_INVALID_PRINTER_STATE;
            if (p->rec.status & PRINTER_STATUS_PENDING_DELETION) return ERROR_PRINTER_DELETED;
            auto job = std::make_unique<Job>();
            job->rec.id = TakeJobId();
            job->rec.printer = p->rec.name;
            job->rec.document = document;
            job->rec.machine = machine.empty() ? config_.computer_name : machine;
            job->rec.user = user;
            job->rec.datatype = datatype && !datatype->empty() ? *datatype : p->rec.datatype;
            job->rec.status = JOB_STATUS_SPOOLING;
            job->rec.priority = p->rec.default_priority ? p->rec.default_priority : DEF_PRIORITY;
            job->rec.submitted = NowUtc();
            job->owner_handle = hid;
            job->owner_pid = pid;
            auto dir = config_.machine_dir / "c" / "WINDOWS" / "SPOOL" / "PRINTERS";
            std::error_code ec;
            std::filesystem::create_directories(dir, ec);
            char name[32];
            std::snprintf(name, sizeof name, "%05u.SPL", job->rec.id);
            job->spool_file = dir / name;
            job->write_fd =
                ::open(job->spool_file.c_str(), O_CREAT | O_TRUNC | O_WRONLY | O_CLOEXEC, 0644);
            if (job->write_fd < 0) return ERROR_CANNOT_MAKE;
            h->job = job->rec.id;
            out.U32(job->rec.id);
            SessionFor(FirstPort(p->rec.port));
            jobs_.push_back(std::move(job));
            work_cv_.notify_all();
            return 0;
        }
        case Op::StartPage:
        case Op::EndPage: {
            auto* h = handle_of(in.U32());
            if (!h) return ERROR_INVALID_HANDLE;
            auto* j = FindJob(h->job);
            if (!j) return ERROR_SPL_NO_STARTDOC;
            if (op == Op::StartPage) {
                if (!h->in_page) ++j->rec.total_pages;
                h->in_page = true;
            } else {
                h->in_page = false;
            }
            return 0;
        }
        case Op::Write: {
            auto* h = handle_of(in.U32());
            auto bytes = in.Bytes();
            if (!in.ok()) return ERROR_INVALID_PARAMETER;
            if (!h) return ERROR_INVALID_HANDLE;
            auto* j = FindJob(h->job);
            if (!j || j->write_fd < 0) return ERROR_SPL_NO_STARTDOC;
            if (j->rec.status & JOB_STATUS_DELETING) return ERROR_PRINT_CANCELLED;
            int fd = j->write_fd;
            uint32_t id = j->rec.id;
            lock.unlock();  // the data goes to the spool file while other requests go on
            bool ok = WriteAll(fd, bytes.data(), bytes.size());
            lock.lock();
            if (!ok) return ERROR_DISK_FULL;
            if (auto* again = FindJob(id)) again->spooled += bytes.size();
            out.U32(static_cast<uint32_t>(bytes.size()));
            work_cv_.notify_all();
            return 0;
        }
        case Op::EndDoc:
        case Op::Abort: {
            auto* h = handle_of(in.U32());
            if (!h) return ERROR_INVALID_HANDLE;
            auto* j = FindJob(h->job);
            if (!j) return ERROR_SPL_NO_STARTDOC;
            h->job = 0;
            h->in_page = false;
            if (j->write_fd >= 0) ::close(j->write_fd);
            j->write_fd = -1;
            j->spooling = false;
            j->rec.status &= ~JOB_STATUS_SPOOLING;
            if (op == Op::Abort) j->rec.status |= JOB_STATUS_DELETING;
            if (!(j->rec.status & JOB_STATUS_DELETING)) KeepJobRecord(*j);
            if ((j->rec.status & JOB_STATUS_DELETING) && !(j->rec.status & JOB_STATUS_PRINTING))
                DeleteJobLocked(j->rec.id);
            work_cv_.notify_all();
            return 0;
        }
        case Op::ListPorts: {
            out.U32(static_cast<uint32_t>(ports_.size()));
            for (auto& p : ports_) p.rec.Write(out);
            return 0;
        }
        case Op::ListMonitors: {
            out.U32(static_cast<uint32_t>(monitors_.size()));
            for (auto& m : monitors_)
                MonitorRecord{m->name, m->environment.empty() ? LocalEnvironment() : m->environment,
                              m->dll}
                    .Write(out);
            return 0;
        }
        case Op::GetDriver: {
            auto* p = printer_of(handle_of(in.U32()));
            auto env = NormalEnvironment(in.OptStr());
            if (!p) return ERROR_INVALID_HANDLE;
            auto* d = FindDriver(p->rec.driver, env);
            if (!d) return ERROR_UNKNOWN_PRINTER_DRIVER;
            DriverOut(*d).Write(out);
            return 0;
        }
        case Op::EnumDrivers: {
            auto env_in = in.OptStr();
            bool all = env_in && Fold(*env_in, "all");
            auto env = NormalEnvironment(env_in);
            std::vector<DriverRecord> list;
            for (auto& d : drivers_)
                if (all || Fold(d.rec.environment, env)) list.push_back(DriverOut(d));
            out.U32(static_cast<uint32_t>(list.size()));
            for (auto& r : list) r.Write(out);
            return 0;
        }
        case Op::DriverDirectory: {
            auto dir = DriverDirectory(NormalEnvironment(in.OptStr()));
            if (dir.empty()) return ERROR_INVALID_ENVIRONMENT;
            out.Str(dir);
            return 0;
        }
        case Op::CreatePrinter: {
            auto r = PrinterRecord::Read(in);
            bool admin = in.U32() != 0;
            if (!in.ok()) return ERROR_INVALID_PARAMETER;
            if (!admin) return ERROR_ACCESS_DENIED;
            if (r.name.empty() || r.name.find('\\') != std::string::npos ||
                r.name.find(',') != std::string::npos)
                return ERROR_INVALID_PRINTER_NAME;
            if (FindPrinter(r.name)) return ERROR_PRINTER_ALREADY_EXISTS;
            if (!FindDriver(r.driver, LocalEnvironment())) return ERROR_UNKNOWN_PRINTER_DRIVER;
            if (r.port.empty()) return ERROR_UNKNOWN_PORT;
            if ((r.attributes & PRINTER_ATTRIBUTE_SHARED) && r.share.empty())
                return ERROR_INVALID_PARAMETER;
            if ((r.attributes & PRINTER_ATTRIBUTE_SHARED) && FindPrinterByShare(r.share))
                return ERROR_ALREADY_EXISTS;
            // A port nobody lists yet is winsim's own: every name leads to a device endpoint.
            auto first = FirstPort(r.port);
            if (!FindPort(first)) {
                Port port;
                port.rec = PortRecord{first, kLocalMonitorName, kLocalMonitorName,
                                      PORT_TYPE_WRITE | PORT_TYPE_READ};
                port.added = true;
                ports_.push_back(port);
                MirrorPort(port);
            }
            auto p = std::make_unique<Printer>();
            p->rec = r;
            p->rec.server.clear();
            p->rec.status = 0;
            p->rec.jobs = 0;
            p->rec.attributes &=
                ~(PRINTER_ATTRIBUTE_DEFAULT | PRINTER_ATTRIBUTE_LOCAL | PRINTER_ATTRIBUTE_NETWORK);
            p->rec.attributes |=
                (first.rfind("\\\\", 0) == 0) ? PRINTER_ATTRIBUTE_NETWORK : PRINTER_ATTRIBUTE_LOCAL;
            if (p->rec.print_processor.empty()) p->rec.print_processor = "WINPRINT";
            if (p->rec.datatype.empty()) p->rec.datatype = "RAW";
            bool make_default =
                (r.attributes & PRINTER_ATTRIBUTE_DEFAULT) || default_printer_.empty();
            auto* added = p.get();
            printers_.push_back(std::move(p));
            if (make_default) default_printer_ = added->rec.name;
            MirrorPrinter(*added);
            MirrorShare(*added, "");
            MirrorWinIni();
            Handle h;
            h.printer = added->rec.name;
            h.access = PRINTER_ALL_ACCESS;
            h.pid = pid;
            uint32_t id = next_handle_++;
            handles_[id] = h;
            out.U32(id);
            lock.unlock();
            BroadcastDevicesChanged();
            return 0;
        }
        case Op::AddDriver: {
            auto r = DriverRecord::Read(in);
            if (!in.ok()) return ERROR_INVALID_PARAMETER;
            if (r.name.empty() || r.driver_path.empty()) return ERROR_INVALID_PARAMETER;
            r.environment = NormalEnvironment(r.environment);
            if (DriverDirectory(r.environment).empty()) return ERROR_INVALID_ENVIRONMENT;
            if (!config_.nt)
                r.version = 0x400;
            else if (r.version == 0 && Fold(r.environment, "Windows NT x86"))
                r.version = 3;
            for (auto* f : {&r.driver_path, &r.data_file, &r.config_file, &r.help_file})
                *f = Basename(*f);
            for (auto& f : r.dependent_files) f = Basename(f);
            if (config_.nt) MoveIntoVersionFolder(r);
            Driver d{r};
            if (auto* old = FindDriver(r.name, r.environment)) {
                UnmirrorDriver(*old);
                *old = d;
            } else {
                drivers_.push_back(d);
            }
            MirrorDriver(d);
            return 0;
        }
        case Op::InstallMonitor: {
            auto r = MonitorRecord::Read(in);
            if (!in.ok() || r.name.empty() || r.dll.empty()) return ERROR_INVALID_PARAMETER;
            if (FindMonitor(r.name)) return ERROR_PRINT_MONITOR_ALREADY_INSTALLED;
            auto m = std::make_unique<Monitor>();
            m->name = r.name;
            m->dll = Basename(r.dll);
            m->environment = r.environment;
            lock.unlock();
            // Without the lock: InitializeMonitorEx may call the spooler.
            if (DWORD error = LoadMonitor(*m)) return error;
            lock.lock();
            if (FindMonitor(r.name)) {
                lock.unlock();
                UnloadMonitor(*m);
                return ERROR_PRINT_MONITOR_ALREADY_INSTALLED;
            }
            MirrorMonitor(*m);
            auto* added = m.get();
            monitors_.push_back(std::move(m));
            lock.unlock();
            ListMonitorPorts(*added);
            return 0;
        }
        case Op::CreatePort: {
            std::string port = in.Str();
            std::string monitor = in.Str();
            if (!in.ok() || port.empty()) return ERROR_INVALID_PARAMETER;
            if (monitor.empty()) monitor = kLocalMonitorName;
            auto* m = FindMonitor(monitor);
            if (!m || !m->IsPortMonitor()) return ERROR_UNKNOWN_PRINT_MONITOR;
            if (FindPort(port)) return ERROR_ALREADY_EXISTS;
            Port p;
            p.rec = PortRecord{port, m->name, m->name, PORT_TYPE_WRITE | PORT_TYPE_READ};
            p.added = true;
            ports_.push_back(p);
            MirrorPort(p);
            return 0;
        }
        case Op::DeletePort: {
            std::string port = in.Str();
            auto it = std::find_if(ports_.begin(), ports_.end(),
                                   [&](auto& p) { return Fold(p.rec.name, port); });
            if (it == ports_.end()) return ERROR_UNKNOWN_PORT;
            for (auto& p : printers_)
                if (Fold(FirstPort(p->rec.port), port)) return ERROR_BUSY;
            store_->DeleteTree(Hive::LocalMachine,
                               std::string(kPrintKey) + "\\Ports\\" + it->rec.name);
            ports_.erase(it);
            return 0;
        }
        case Op::DeletePrinter: {
            auto* h = handle_of(in.U32());
            auto* p = printer_of(h);
            if (!p) return ERROR_INVALID_HANDLE;
            if (!MayAdminister(*h)) return ERROR_ACCESS_DENIED;
            // A printer with jobs waits for them: it is marked pending deletion, takes no new
            // job, and goes when its last job has printed or been cancelled. A held printer
            // would never get there, so one with jobs cannot be deleted.
            if (CountJobs(p->rec.name) > 0) {
                if (p->rec.status & PRINTER_STATUS_PAUSED) return ERROR_ACCESS_DENIED;
                p->rec.status |= PRINTER_STATUS_PENDING_DELETION;
                MirrorPrinter(*p);
                return 0;
            }
            RemovePrinterLocked(p->rec.name);
            return 0;
        }
        case Op::AddConnection: {
            std::string name = in.Str();
            std::string driver = in.Str();
            if (!in.ok() || name.size() < 5 || name[0] != '\\' || name[1] != '\\' ||
                name.find('\\', 2) == std::string::npos)
                return ERROR_INVALID_PRINTER_NAME;
            for (auto& [n, d] : connections_)
                if (Fold(n, name)) return 0;
            connections_.emplace_back(name, driver);
            std::string key = std::string(kConnectionsKey) + "\\" + KeyName(name);
            store_->SetString(Hive::CurrentUser, key, "Server", name.substr(0, name.find('\\', 2)));
            store_->SetString(Hive::CurrentUser, key, "Provider", "win32spl.dll");
            store_->SetString(Hive::CurrentUser, key, "Driver", driver);
            lock.unlock();
            BroadcastDevicesChanged();
            return 0;
        }
        case Op::DeleteConnection: {
            std::string name = in.Str();
            auto it = std::find_if(connections_.begin(), connections_.end(),
                                   [&](auto& c) { return Fold(c.first, name); });
            if (it == connections_.end()) return ERROR_INVALID_PRINTER_NAME;
            store_->DeleteTree(Hive::CurrentUser,
                               std::string(kConnectionsKey) + "\\" + KeyName(it->first));
            connections_.erase(it);
            lock.unlock();
            BroadcastDevicesChanged();
            return 0;
        }
        case Op::DeleteDriver: {
            auto env = NormalEnvironment(in.OptStr());
            std::string name = in.Str();
            uint32_t flags = in.U32();
            uint32_t version = in.U32();
            if (!in.ok()) return ERROR_INVALID_PARAMETER;
            if (DriverDirectory(env).empty()) return ERROR_INVALID_ENVIRONMENT;
            auto it = std::find_if(drivers_.begin(), drivers_.end(), [&](auto& d) {
                return Fold(d.rec.name, name) && Fold(d.rec.environment, env) &&
                       (!(flags & DPD_DELETE_SPECIFIC_VERSION) || version == spool::kAnyVersion ||
                        d.rec.version == version);
            });
            if (it == drivers_.end()) return ERROR_UNKNOWN_PRINTER_DRIVER;
            if (Fold(env, LocalEnvironment()))
                for (auto& p : printers_)
                    if (Fold(p->rec.driver, name)) return ERROR_PRINTER_DRIVER_IN_USE;
            Driver gone = *it;
            UnmirrorDriver(gone);
            drivers_.erase(it);
            if (flags & (DPD_DELETE_UNUSED_FILES | DPD_DELETE_ALL_FILES)) {
                auto files = gone.rec.dependent_files;
                for (auto* f : {&gone.rec.driver_path, &gone.rec.data_file, &gone.rec.config_file,
                                &gone.rec.help_file})
                    if (!f->empty()) files.push_back(*f);
                auto used = [&](const std::string& f) {
                    for (auto& d : drivers_) {
                        if (!Fold(d.rec.environment, gone.rec.environment)) continue;
                        for (auto* g : {&d.rec.driver_path, &d.rec.data_file, &d.rec.config_file,
                                        &d.rec.help_file})
                            if (Fold(*g, f)) return true;
                        for (auto& g : d.rec.dependent_files)
                            if (Fold(g, f)) return true;
                    }
                    return false;
                };
                std::string dir = DriverDirectory(gone.rec.environment);
                if (config_.nt) dir += "\\" + std::to_string(gone.rec.version);
                for (auto& f : files)
                    if ((flags & DPD_DELETE_ALL_FILES) || !used(f))
                        if (auto host = ToHostPath(dir + "\\" + f)) {
                            std::error_code ec;
                            std::filesystem::remove(*host, ec);
                        }
            }
            return 0;
        }
        case Op::RemoveMonitor: {
            in.OptStr();
            std::string name = in.Str();
            auto* m = FindMonitor(name);
            if (!m) return ERROR_UNKNOWN_PRINT_MONITOR;
            for (auto& d : drivers_)
                if (Fold(d.rec.monitor, m->name)) return ERROR_PRINT_MONITOR_IN_USE;
            for (auto& p : ports_)
                if (Fold(p.rec.monitor, m->name))
                    for (auto& pr : printers_)
                        if (Fold(FirstPort(pr->rec.port), p.rec.name))
                            return ERROR_PRINT_MONITOR_IN_USE;
            std::vector<PortSession*> users;
            for (auto& [k, s] : sessions_)
                if (s->open && (s->table == &m->table)) users.push_back(s.get());
            lock.unlock();
            for (auto* s : users) ClosePort(*s);
            lock.lock();
            auto it = std::find_if(monitors_.begin(), monitors_.end(),
                                   [&](auto& x) { return Fold(x->name, name); });
            if (it == monitors_.end()) return ERROR_UNKNOWN_PRINT_MONITOR;
            auto gone = std::move(*it);
            monitors_.erase(it);
            std::erase_if(ports_, [&](auto& p) { return Fold(p.rec.monitor, gone->name); });
            store_->DeleteTree(Hive::LocalMachine, MonitorKey(gone->name));
            lock.unlock();
            UnloadMonitor(*gone);
            return 0;
        }
        case Op::GetDefault: {
            if (default_printer_.empty()) return ERROR_FILE_NOT_FOUND;
            out.Str(default_printer_);
            return 0;
        }
        case Op::SetDefault: {
            std::string name = in.Str();
            auto resolved = name.empty()
                                ? (printers_.empty() ? std::string() : printers_.front()->rec.name)
                                : ResolvePrinterName(name);
            if (resolved.empty()) return ERROR_INVALID_PRINTER_NAME;
            SetDefaultLocked(resolved);
            lock.unlock();
            BroadcastDevicesChanged();
            return 0;
        }
        case Op::Stop:
            stop_requested_ = true;
            return 0;
        case Op::NewFileJob:
            return AddJobLocked(in, out, pid);
        case Op::ScheduleFileJob:
            return ScheduleJobLocked(in);
    }
    return ERROR_INVALID_FUNCTION;
}

// AddJob: a job whose owner writes the spool file itself. It stays spooling, and is not
// despooled, until ScheduleJob; a size query (capacity too small for the path) adds nothing.
DWORD Spooler::AddJobLocked(Reader& in, Reply& out, int pid) {
    uint32_t hid = in.U32();
    uint32_t capacity = in.U32();
    std::string machine = in.Str();
    std::string user = in.Str();
    if (!in.ok()) return ERROR_INVALID_PARAMETER;
    auto* h = FindHandle(hid);
    auto* p = h ? FindPrinter(h->printer) : nullptr;
    if (!p) return ERROR_INVALID_HANDLE;
    if (p->rec.status & PRINTER_STATUS_PENDING_DELETION) return ERROR_PRINTER_DELETED;
    char name[32];
    std::snprintf(name, sizeof name, "%05u.SPL", next_job_);
    const std::string path = std::string("C:\\WINDOWS\\SPOOL\\PRINTERS\\") + name;
    const uint32_t needed = static_cast<uint32_t>(path.size() + 1);
    if (capacity < needed) {
        out.U32(0);
        out.U32(needed);
        return 0;
    }
    auto dir = config_.machine_dir / "c" / "WINDOWS" / "SPOOL" / "PRINTERS";
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    auto job = std::make_unique<Job>();
    job->spool_file = dir / name;
    // The file is there for the owner to open, empty.
    int fd = ::open(job->spool_file.c_str(), O_CREAT | O_TRUNC | O_WRONLY | O_CLOEXEC, 0644);
    if (fd < 0) return ERROR_CANNOT_MAKE;
    ::close(fd);
    job->rec.id = TakeJobId();
    job->rec.printer = p->rec.name;
    job->rec.machine = machine.empty() ? config_.computer_name : machine;
    job->rec.user = user;
    job->rec.datatype = p->rec.datatype;
    job->rec.status = JOB_STATUS_SPOOLING;
    job->rec.priority = p->rec.default_priority ? p->rec.default_priority : DEF_PRIORITY;
    job->rec.submitted = NowUtc();
    job->owner_handle = hid;
    job->owner_pid = pid;
    job->added = true;
    out.U32(1);
    out.U32(needed);
    out.U32(job->rec.id);
    out.Str(path);
    SessionFor(FirstPort(p->rec.port));
    jobs_.push_back(std::move(job));
    work_cv_.notify_all();
    return 0;
}

// ScheduleJob: the job AddJob gave this handle is complete; what its file holds is despooled.
DWORD Spooler::ScheduleJobLocked(Reader& in) {
    uint32_t hid = in.U32();
    uint32_t id = in.U32();
    if (!in.ok()) return ERROR_INVALID_PARAMETER;
    auto* h = FindHandle(hid);
    auto* p = h ? FindPrinter(h->printer) : nullptr;
    if (!p) return ERROR_INVALID_HANDLE;
    auto* j = FindJob(id);
    if (!j || !Fold(j->rec.printer, p->rec.name)) return ERROR_INVALID_PARAMETER;
    if (!j->added || j->owner_handle != hid) return ERROR_SPL_NO_ADDJOB;
    std::error_code ec;
    auto size = std::filesystem::file_size(j->spool_file, ec);
    j->added = false;
    j->spooling = false;
    j->spooled = ec ? 0 : size;
    j->rec.status &= ~JOB_STATUS_SPOOLING;
    if (!(j->rec.status & JOB_STATUS_DELETING)) KeepJobRecord(*j);
    if (j->rec.status & JOB_STATUS_DELETING) DeleteJobLocked(id);  // cancelled meanwhile
    work_cv_.notify_all();
    return 0;
}

}  // namespace winsim::spooler
