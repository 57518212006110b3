// SPLTESTLM.DLL: a language monitor for winsim's own spooler tests. It passes every call on
// to the port monitor whose table the spooler handed to OpenPortEx, and records what it saw
// in <machine>/run/testlm.log (one line per call) and the bytes written in
// <machine>/run/testlm.data, so a test can check the chain from outside the spooler.
// A document named "hold" keeps its first write waiting until run/testlm.release exists; one
// named "lost end" fails its first end with ERROR_NOT_READY, as a chain does whose printer lost
// the document's last pages after the writes had returned.
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "winsim/internal/machine.h"
#include "winsim/internal/spool_query.h"
#include "windows.h"

namespace {

std::mutex g_log_mu;

std::filesystem::path RunDir() {
    return winsim::MachinePaths{winsim::CurrentMachineDir()}.Run();
}

void Log(const std::string& line) {
    std::lock_guard lock(g_log_mu);
    std::ofstream(RunDir() / "testlm.log", std::ios::app) << line << "\n";
}

struct Port {
    MONITOR pm{};
    HANDLE inner = nullptr;
    std::string printer;
    DWORD job = 0;
    bool hold = false;
    bool lose_end = false;
    DWORD lost_job = 0;  // the job whose end was failed once
    bool seen_deleting = false;
};

// Reads the job through the spooler's client calls, as a language monitor's job watch does.
void CheckJob(Port& p) {
    HANDLE h;
    if (!OpenPrinterA(p.printer.data(), &h, nullptr)) return;
    auto buffer = winsim::QuerySpooler(
        [&](LPBYTE b, DWORD n, LPDWORD need, LPDWORD) { return GetJobA(h, p.job, 1, b, n, need); });
    if (!buffer.empty()) {
        auto* job = reinterpret_cast<JOB_INFO_1A*>(buffer.data());
        if ((job->Status & JOB_STATUS_DELETING) && !p.seen_deleting) {
            p.seen_deleting = true;
            Log("deleting " + std::to_string(p.job));
        }
    }
    ClosePrinter(h);
}

BOOL WINAPI TestOpenPortEx(LPSTR port, LPSTR printer, PHANDLE handle, LPMONITOR pm) {
    Log(std::string("open ") + port + " " + printer +
        " pm_openport=" + (pm && pm->pfnOpenPort ? "1" : "0"));
    if (!pm || !pm->pfnOpenPort) return FALSE;
    auto p = std::make_unique<Port>();
    p->pm = *pm;
    p->printer = printer;
    if (!p->pm.pfnOpenPort(port, &p->inner)) return FALSE;
    *handle = p.release();
    return TRUE;
}

BOOL WINAPI TestStartDocPort(HANDLE h, LPSTR printer, DWORD job, DWORD level, LPBYTE info) {
    auto* p = static_cast<Port*>(h);
    auto* doc = reinterpret_cast<DOC_INFO_1A*>(info);
    std::string name = doc && doc->pDocName ? doc->pDocName : "";
    p->printer = printer;
    p->job = job;
    p->hold = name == "hold";
    p->lose_end = name == "lost end" && p->lost_job != job;
    p->seen_deleting = false;
    Log("start " + std::string(printer) + " " + std::to_string(job) + " " + name);
    return p->pm.pfnStartDocPort(p->inner, printer, job, level, info);
}

BOOL WINAPI TestWritePort(HANDLE h, LPBYTE buffer, DWORD size, LPDWORD written) {
    auto* p = static_cast<Port*>(h);
    {
        std::lock_guard lock(g_log_mu);
        std::ofstream(RunDir() / "testlm.data", std::ios::app | std::ios::binary)
            .write(reinterpret_cast<const char*>(buffer), size);
    }
    Log("write " + std::to_string(size));
    if (p->hold) {
        p->hold = false;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!std::filesystem::exists(RunDir() / "testlm.release") &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    CheckJob(*p);
    return p->pm.pfnWritePort(p->inner, buffer, size, written);
}

BOOL WINAPI TestReadPort(HANDLE h, LPBYTE buffer, DWORD size, LPDWORD read) {
    auto* p = static_cast<Port*>(h);
    return p->pm.pfnReadPort(p->inner, buffer, size, read);
}

BOOL WINAPI TestEndDocPort(HANDLE h) {
    auto* p = static_cast<Port*>(h);
    CheckJob(*p);
    Log("end " + std::to_string(p->job));
    BOOL ended = p->pm.pfnEndDocPort(p->inner);
    if (p->lose_end) {
        p->lose_end = false;
        p->lost_job = p->job;
        Log("lost " + std::to_string(p->job));
        SetLastError(ERROR_NOT_READY);
        return FALSE;
    }
    return ended;
}

BOOL WINAPI TestClosePort(HANDLE h) {
    std::unique_ptr<Port> p(static_cast<Port*>(h));
    Log("close");
    return p->pm.pfnClosePort(p->inner);
}

BOOL WINAPI TestGetPrinterDataFromPort(HANDLE h, DWORD control, LPSTR value, LPSTR, DWORD,
                                       LPSTR out, DWORD size, LPDWORD returned) {
    Log("getdata " + std::string(value ? value : ""));
    static const char kAnswer[] = "hello";
    if (!value || std::strcmp(value, "TestValue") != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (returned) *returned = sizeof kAnswer;
    if (!out || size < sizeof kAnswer) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    std::memcpy(out, kAnswer, sizeof kAnswer);
    return TRUE;
}

}  // namespace

WINSIM_API BOOL WINAPI InitializeMonitorEx(LPSTR root, LPMONITOR monitor) {
    Log(std::string("init ") + (root ? root : ""));
    *monitor = MONITOR{};
    monitor->pfnOpenPortEx = TestOpenPortEx;
    monitor->pfnStartDocPort = TestStartDocPort;
    monitor->pfnWritePort = TestWritePort;
    monitor->pfnReadPort = TestReadPort;
    monitor->pfnEndDocPort = TestEndDocPort;
    monitor->pfnClosePort = TestClosePort;
    monitor->pfnGetPrinterDataFromPort = TestGetPrinterDataFromPort;
    return TRUE;
}
