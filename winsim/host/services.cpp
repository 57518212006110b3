// The service control manager's states: one record per service that was ever started on the
// machine, moved by the service's own reports (SetServiceStatus), by StartService (start
// pending) and by the end of its process (stopped). Controls wait here for the service's
// dispatcher, which asks for them one at a time.
#include <unistd.h>

#include <cctype>
#include <deque>
#include <filesystem>

#include "host.h"
#include "winsim/api/error.h"

namespace winsim::host::services {
namespace {

constexpr uint32_t kStopped = 1, kStartPending = 2, kStopPending = 3;
constexpr uint32_t kControlStop = 1, kControlInterrogate = 4;
constexpr uint32_t kAcceptStop = 1, kAcceptPauseContinue = 2, kAcceptShutdown = 4;

struct Service {
    std::string name;  // as StartService named it
    proto::ServiceStatusRecord status;
    std::deque<uint32_t> controls;
    Deferred dispatcher;  // the dispatcher's wait for a control
};

std::map<std::string, Service>& Services() {
    static std::map<std::string, Service> services;
    return services;
}

// Service names compare without case.
std::string Key(const std::string& name) {
    std::string k = name;
    for (auto& c : k) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return k;
}

void Deliver(Service& s) {
    if (!s.dispatcher.valid()) return;
    if (s.status.state == kStopped) {
        s.dispatcher.Reply<proto::ServiceNextControl>({0});
    } else if (!s.controls.empty()) {
        s.dispatcher.Reply<proto::ServiceNextControl>({s.controls.front()});
        s.controls.pop_front();
    } else {
        return;
    }
    s.dispatcher = Deferred();
}

void Stop(Service& s) {
    s.status.state = kStopped;
    s.status.controls_accepted = 0;
    s.status.checkpoint = 0;
    s.status.wait_hint = 0;
    s.status.pid = 0;
    s.controls.clear();
    Deliver(s);
}

uint32_t AcceptFlagOf(uint32_t control) {
    switch (control) {
        case kControlStop:
            return kAcceptStop;
        case 2:  // pause
        case 3:  // continue
            return kAcceptPauseContinue;
        case 5:
            return kAcceptShutdown;
        default:
            return 0;  // controls of the service's own range are always passed on
    }
}

RegisterHandler<proto::ServiceStarting> starting([](Call& call,
                                                    proto::ServiceStarting::Request& r) {
    Service& s = Services()[Key(r.name)];
    if (s.status.state != kStopped)
        return call.Reply<proto::ServiceStarting>({ERROR_SERVICE_ALREADY_RUNNING});
    s.name = r.name;
    s.status = {};
    s.status.state = kStartPending;
    s.status.wait_hint = 2000;
    call.Reply<proto::ServiceStarting>({0});
});

RegisterHandler<proto::ServiceSetPid> set_pid([](Call& call, proto::ServiceSetPid::Request& r) {
    auto it = Services().find(Key(r.name));
    if (it == Services().end()) return;
    Service& s = it->second;
    if (!r.pid) {
        Stop(s);
        s.status.exit_code = r.error;
        return;
    }
    s.status.pid = r.pid;
    // A process that ended before it was named here has stopped its service already.
    auto p = call.host().FindProcess(r.pid);
    if (!p || p->ended) Stop(s);
});

RegisterHandler<proto::ServiceQuery> query([](Call& call, proto::ServiceQuery::Request& r) {
    if (r.name.empty()) {
        for (auto& [key, s] : Services())
            if (r.pid && s.status.pid == r.pid && s.status.state != kStopped)
                return call.Reply<proto::ServiceQuery>({s.status, s.name});
        return call.Reply<proto::ServiceQuery>({{}, ""});
    }
    auto it = Services().find(Key(r.name));
    if (it == Services().end()) return call.Reply<proto::ServiceQuery>({{}, r.name});
    call.Reply<proto::ServiceQuery>({it->second.status, it->second.name});
});

RegisterHandler<proto::ServiceSetStatus> set_status([](Call& call,
                                                       proto::ServiceSetStatus::Request& r) {
    auto it = Services().find(Key(r.name));
    if (it == Services().end() || r.status.state < 1 || r.status.state > 7)
        return call.Reply<proto::ServiceSetStatus>({ERROR_INVALID_DATA});
    Service& s = it->second;
    uint32_t pid = s.status.pid ? s.status.pid : (call.process() ? call.process()->pid : 0);
    s.status = r.status;
    s.status.pid = pid;
    if (s.status.state == kStopped) {
        // Stopped by its own report: the process may still run a while, the service is done.
        uint32_t code = s.status.exit_code, specific = s.status.specific_exit_code;
        Stop(s);
        s.status.exit_code = code;
        s.status.specific_exit_code = specific;
    }
    call.Reply<proto::ServiceSetStatus>({0});
});

RegisterHandler<proto::ServiceControl> control([](Call& call, proto::ServiceControl::Request& r) {
    auto it = Services().find(Key(r.name));
    if (it == Services().end() || it->second.status.state == kStopped)
        return call.Reply<proto::ServiceControl>({ERROR_SERVICE_NOT_ACTIVE, {}});
    Service& s = it->second;
    if (r.control == kControlInterrogate) return call.Reply<proto::ServiceControl>({0, s.status});
    // A service still starting, or already stopping, takes no control.
    if (s.status.state == kStartPending || s.status.state == kStopPending)
        return call.Reply<proto::ServiceControl>({ERROR_SERVICE_CANNOT_ACCEPT_CTRL, s.status});
    uint32_t flag = AcceptFlagOf(r.control);
    if (flag && !(s.status.controls_accepted & flag))
        return call.Reply<proto::ServiceControl>({ERROR_INVALID_SERVICE_CONTROL, s.status});
    s.controls.push_back(r.control);
    Deliver(s);
    call.Reply<proto::ServiceControl>({0, s.status});
});

RegisterHandler<proto::ServiceNextControl> next_control([](Call& call,
                                                           proto::ServiceNextControl::Request& r) {
    Service& s = Services()[Key(r.name)];
    if (s.dispatcher.valid())
        s.dispatcher.Reply<proto::ServiceNextControl>({0});  // one dispatcher waits
    s.dispatcher = call.Defer();
    Deliver(s);
});

// The end of a service's process stops the service, whatever it reported last.
OnProcessEnd on_end([](Process& p) {
    for (auto& [name, s] : Services())
        if (s.status.pid == p.pid && s.status.state != kStopped) {
            uint32_t code = p.exit_code;
            Stop(s);
            s.status.exit_code = code == 0 ? 0 : ERROR_PROCESS_ABORTED;
        }
});

}  // namespace

std::vector<std::string> BootPrograms(Host& host) {
    const Edition edition = host.Config().edition;
    if (!IsNT(edition)) return {};
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path bin = fs::read_symlink("/proc/self/exe", ec).parent_path();
    std::string system = SystemDirectory(edition);  // "C:\WINDOWS\system32"
    fs::path target = MachinePaths{host.MachineDir()}.Drive() / "WINDOWS" / "system32";
    fs::create_directories(target, ec);
    for (const char* program : {"CMD.EXE", "NET.EXE", "SERVICES.EXE"}) {
        fs::path from = bin / program, to = target / program;
        if (fs::exists(from, ec) && !fs::exists(to, ec)) fs::copy_file(from, to, ec);
    }
    if (!fs::exists(target / "SERVICES.EXE", ec)) return {};
    return {system + "\\SERVICES.EXE"};
}

}  // namespace winsim::host::services
