// The spooler's port monitors and ports: loading monitors, installing and removing them, the
// ports they list, adding and deleting ports.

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

#include "spooler_internal.h"

namespace winsim::spooler {

// Fills in the Monitor only after each check has passed, so a failed load leaves it as it was. A
// result of 0 does not prove that the monitor is loaded: one without a DLL, or with loading
// switched off in the configuration, also returns 0 and keeps its loaded flag unset.
DWORD Spooler::LoadMonitor(Monitor& m) {
    if (m.dll.empty() || !config_.load_monitors) return 0;
    void* module = loader_->Load(config_.system_dir + "\\" + m.dll);
    if (!module) return ERROR_MOD_NOT_FOUND;
    auto init =
        reinterpret_cast<PFN_INITIALIZEMONITOREX>(loader_->Symbol(module, "InitializeMonitorEx"));
    // Zeroed first, so that a slot the monitor does not fill reads as null and the usable test can
    // catch it.
    MONITOR table{};
    std::string root = MonitorKey(m.name);
    // The spooler calls these slots of every chain without asking again: a monitor that
    // leaves one empty, or has neither open, is not taken.
    auto usable = [](const MONITOR& t) {
        return (t.pfnOpenPort || t.pfnOpenPortEx) && t.pfnStartDocPort && t.pfnWritePort &&
               t.pfnEndDocPort && t.pfnClosePort;
    };
    // The order of the tests matters: a missing entry point must stop the expression before the
    // call, and the table means something only after the call has succeeded.
    if (!init || !init(root.data(), &table) || !usable(table)) {
        // No Monitor owns the module yet, so it has to be freed here or it would stay loaded.
        loader_->Free(module);
        return ERROR_INVALID_PRINT_MONITOR;
    }
    m.module = module;
    m.table = table;
    m.loaded = true;
    return 0;
}

void Spooler::UnloadMonitor(Monitor& m) {
    // A monitor that was not loaded, or is already unloaded, has no module, so a repeated call
    // does nothing.
    if (!m.module) return;
    loader_->Free(m.module);
    m.module = nullptr;
    m.loaded = false;
    // The slots point into the module just freed. Clearing them makes later null tests, such as
    // the one in ListMonitorPorts, see a monitor without functions.
    m.table = MONITOR{};
}

// The ports a port monitor lists; asked once when the monitor is loaded.
void Spooler::ListMonitorPorts(Monitor& m) {
    // A monitor that was not loaded has an empty table and ends here. The caller must not hold
    // mu_: the monitor's code runs without it, and the lock is taken further down for the port
    // list.
    if (!m.IsPortMonitor() || !m.table.pfnEnumPorts) return;
    DWORD needed = 0, count = 0;
    // With no buffer this call can only report the size it needs, so its result is ignored and
    // needed decides what follows.
    m.table.pfnEnumPorts(nullptr, 2, nullptr, 0, &needed, &count);
    if (needed == 0) return;
    std::vector<uint8_t> buffer(needed);
    // If the ports no longer fit the size just asked for, the call fails and none of them are
    // added.
    if (!m.table.pfnEnumPorts(nullptr, 2, buffer.data(), needed, &needed, &count)) return;
    auto* info = reinterpret_cast<PORT_INFO_2A*>(buffer.data());
    // The lock covers only the change to ports_. The names still point into buffer, which lives to
    // the end of the function, and each Port takes its own copy.
    std::lock_guard lock(mu_);
    for (DWORD i = 0; i < count; ++i) {
        // A port already known keeps its present monitor, so two monitors listing the same name do
        // not produce two entries.
        if (!info[i].pPortName || FindPort(info[i].pPortName)) continue;
        Port p;
        p.rec.name = info[i].pPortName;
        p.rec.monitor = m.name;
        p.rec.description = info[i].pDescription ? info[i].pDescription : m.name;
        p.rec.type = info[i].fPortType;
        ports_.push_back(p);
    }
}

// Runs with the lock held on entry. The branches that call into a monitor's code release it first,
// and whatever they had looked up before that must be looked up again or be known to stay alive.
DWORD Spooler::MonitorRequest(Op op, Reader& in, Reply& out, int pid, Lock& lock) {
    switch (op) {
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
        case Op::InstallMonitor: {
            auto r = MonitorRecord::Read(in);
            if (!in.ok() || r.name.empty() || r.dll.empty()) return ERROR_INVALID_PARAMETER;
            if (FindMonitor(r.name)) return ERROR_PRINT_MONITOR_ALREADY_INSTALLED;
            auto m = std::make_unique<Monitor>();
            m->name = r.name;
            // Only the file name is kept, because LoadMonitor puts the system directory in front
            // of it.
            m->dll = Basename(r.dll);
            m->environment = r.environment;
            lock.unlock();
            // Without the lock: InitializeMonitorEx may call the spooler.
            if (DWORD error = LoadMonitor(*m)) return error;
            lock.lock();
            // Another request may have installed a monitor of this name while the lock was
            // released, so the check is repeated before the list changes.
            if (FindMonitor(r.name)) {
                lock.unlock();
                UnloadMonitor(*m);
                return ERROR_PRINT_MONITOR_ALREADY_INSTALLED;
            }
            MirrorMonitor(*m);
            // The unique_ptr is about to be moved into the list. The Monitor itself stays at the
            // same address, even when the vector grows, so this pointer remains usable.
            auto* added = m.get();
            monitors_.push_back(std::move(m));
            // ListMonitorPorts takes the lock itself, so it must be free by then.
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
            // Only a port monitor can own ports, so a monitor of another kind is refused as if it
            // were unknown.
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
            // A printer holds on to its first port, and that port cannot be deleted until the
            // printer is moved or removed.
            for (auto& p : printers_)
                if (Fold(FirstPort(p->rec.port), port)) return ERROR_BUSY;
            store_->DeleteTree(Hive::LocalMachine,
                               std::string(kPrintKey) + "\\Ports\\" + it->rec.name);
            ports_.erase(it);
            return 0;
        }
        case Op::RemoveMonitor: {
            // The value is not used, but it comes before the name in the request and has to be
            // read to reach it.
            in.OptStr();
            std::string name = in.Str();
            auto* m = FindMonitor(name);
            if (!m) return ERROR_UNKNOWN_PRINT_MONITOR;
            // Two things keep a monitor in place: a driver that names it, or a printer whose first
            // port belongs to it. Ports without a printer do not, and they go together with the
            // monitor.
            for (auto& d : drivers_)
                if (Fold(d.rec.monitor, m->name)) return ERROR_PRINT_MONITOR_IN_USE;
            for (auto& p : ports_)
                if (Fold(p.rec.monitor, m->name))
                    for (auto& pr : printers_)
                        if (Fold(FirstPort(pr->rec.port), p.rec.name))
                            return ERROR_PRINT_MONITOR_IN_USE;
            std::vector<PortSession*> users;
            // Sessions are matched by the address of the monitor's table, which stays the same for
            // as long as the Monitor object lives.
            for (auto& [k, s] : sessions_)
                if (s->open && (s->table == &m->table)) users.push_back(s.get());
            lock.unlock();
            for (auto* s : users) ClosePort(*s);
            lock.lock();
            // The lock was released while the ports closed, so the list may have changed and the
            // monitor is searched for again by name.
            auto it = std::find_if(monitors_.begin(), monitors_.end(),
                                   [&](auto& x) { return Fold(x->name, name); });
            if (it == monitors_.end()) return ERROR_UNKNOWN_PRINT_MONITOR;
            auto gone = std::move(*it);
            monitors_.erase(it);
            std::erase_if(ports_, [&](auto& p) { return Fold(p.rec.monitor, gone->name); });
            store_->DeleteTree(Hive::LocalMachine, MonitorKey(gone->name));
            // The Monitor is kept, not destroyed. Moving the pointer leaves the object where it
            // is, so a session that still refers to its table does not point at freed memory.
            removed_monitors_.push_back(std::move(gone));
            return 0;
        }
        default:
            break;
    }
    return ERROR_INVALID_FUNCTION;
}

}  // namespace winsim::spooler
