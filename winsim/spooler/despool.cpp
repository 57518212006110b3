// Despooling: one thread per port takes the port's jobs in order and sends each through the
// printer's chain: the language monitor named by the printer's driver (OpenPortEx with the
// port monitor's table), or the port monitor itself. No spooler lock is held while a
// monitor runs; the chain of a port stays open between jobs (the language monitor answers
// printer-data queries through it) and is closed when the printer goes, its port changes,
// or the spooler stops.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "spooler.h"
#include "winsim/api/kernel.h"
#include "winsim/internal/text.h"

namespace winsim::spooler {

namespace {

std::string FirstPortOf(const std::string& ports) {
    auto cut = ports.find_first_of(",;");
    return cut == std::string::npos ? ports : ports.substr(0, cut);
}

constexpr size_t kDespoolChunk = 1u << 20;
constexpr auto kRetryPause = std::chrono::milliseconds(200);
constexpr auto kOwnerCheck = std::chrono::seconds(1);
// Sends of a document whose data the chain refuses (a failure other than a device that is not
// ready): after this many the job is left in the queue in error and the next job goes.
constexpr int kRefusedSends = 3;

bool ProcessGone(int pid) {
    return pid > 0 && ::kill(pid, 0) != 0 && errno == ESRCH;
}

}  // namespace

Spooler::PortSession& Spooler::SessionFor(const std::string& port) {
    auto key = UpperAnsi(port, config_.codepage);
    auto& slot = sessions_[key];
    if (!slot) {
        slot = std::make_unique<PortSession>();
        slot->port = port;
        if (!stopping_) slot->worker = std::thread(&Spooler::PortWorker, this, slot.get());
    }
    return *slot;
}

void Spooler::Kick() {
    work_cv_.notify_all();
}

// Opens the chain of `printer` on the session's port, closing the chain of another printer
// first. Holds only the session's open lock while the monitors run.
bool Spooler::EnsureOpen(PortSession& s, const std::string& printer, bool worker,
                         std::string* error) {
    std::lock_guard open_lock(s.open_mu);
    std::string port;
    const MONITOR* language = nullptr;
    const MONITOR* port_monitor = nullptr;
    {
        std::lock_guard lock(mu_);
        if (s.open && Fold(s.printer, printer)) {
            if (!worker) ++s.users;
            return true;
        }
        // Another printer's chain is in use: its job or its queries go on undisturbed.
        if (s.open && (s.users > 0 || (!worker && s.busy))) {
            *error = "port busy";
            return false;
        }
        port = s.port;
        auto* p = FindPrinter(printer);
        if (!p) {
            *error = "printer gone";
            return false;
        }
        if (auto* d = FindDriver(p->rec.driver, LocalEnvironment()); d && !d->rec.monitor.empty())
            if (auto* m = FindMonitor(d->rec.monitor); m && m->IsLanguageMonitor())
                language = &m->table;
        auto* port_rec = FindPort(port);
        auto* pm = FindMonitor(port_rec ? port_rec->rec.monitor : std::string(kLocalMonitorName));
        if (pm && pm->IsPortMonitor()) port_monitor = &pm->table;
    }
    if (s.open) {
        s.table->pfnClosePort(s.handle);
        s.open = false;
    }
    if (!port_monitor) {
        *error = "no port monitor for " + port;
        return false;
    }
    std::string port_arg = port;
    std::string printer_arg = printer;
    HANDLE handle = nullptr;
    BOOL ok;
    if (language) {
        s.port_table = *port_monitor;
        ok = language->pfnOpenPortEx(port_arg.data(), printer_arg.data(), &handle, &s.port_table);
    } else {
        ok = port_monitor->pfnOpenPort(port_arg.data(), &handle);
    }
    if (!ok) {
        *error = "open failed";
        return false;
    }
    s.handle = handle;
    s.table = language ? language : port_monitor;
    std::lock_guard lock(mu_);
    s.printer = printer;
    s.open = true;
    if (!worker) ++s.users;
    return true;
}

void Spooler::ClosePort(PortSession& s) {
    std::lock_guard open_lock(s.open_mu);
    {
        // Printer-data calls in progress finish first.
        std::unique_lock lock(mu_);
        work_cv_.wait(lock, [&] { return s.users == 0; });
        if (!s.open) return;
        s.open = false;
    }
    s.table->pfnClosePort(s.handle);
    s.handle = nullptr;
    s.table = nullptr;
}

// Waits before trying a failed step again; false when the job has been cancelled or the
// spooler stops meanwhile.
bool Spooler::WaitRetry(uint32_t job_id) {
    std::unique_lock lock(mu_);
    work_cv_.wait_for(lock, kRetryPause);
    auto* j = FindJob(job_id);
    return !stopping_ && j && !(j->rec.status & JOB_STATUS_DELETING);
}

void Spooler::SetJobError(uint32_t job_id, bool on) {
    std::lock_guard lock(mu_);
    if (auto* j = FindJob(job_id)) {
        if (on)
            j->rec.status |= JOB_STATUS_ERROR;
        else
            j->rec.status &= ~JOB_STATUS_ERROR;
    }
}

// Opens the chain and starts the job's document on it, trying again while either fails (the
// job in error meanwhile); false when the job is cancelled or the spooler stops first.
bool Spooler::StartDocument(PortSession& s, uint32_t job_id, std::string& printer,
                            std::string& document, std::string& datatype) {
    auto set_error = [&](bool on) { SetJobError(job_id, on); };
    for (;;) {
        std::string error;
        if (EnsureOpen(s, printer, true, &error)) {
            DOC_INFO_1A doc{document.data(), nullptr, datatype.data()};
            if (s.table->pfnStartDocPort(s.handle, printer.data(), job_id, 1,
                                         reinterpret_cast<LPBYTE>(&doc))) {
                set_error(false);
                return true;
            }
        }
        set_error(true);
        if (!WaitRetry(job_id)) {
            set_error(false);
            return false;
        }
    }
}

void Spooler::PortWorker(PortSession* s) {
    std::unique_lock lock(mu_);
    while (!stopping_) {
        Job* next = nullptr;
        for (auto& j : jobs_) {
            auto* p = FindPrinter(j->rec.printer);
            if (!p || !Fold(FirstPortOf(p->rec.port), s->port)) continue;
            if ((j->rec.status & JOB_STATUS_DELETING) || j->failed) continue;
            if ((j->rec.status & JOB_STATUS_PAUSED) || (p->rec.status & PRINTER_STATUS_PAUSED))
                continue;
            if (j->spooling && j->spooled == 0) continue;
            next = j.get();
            break;
        }
        if (!next) {
            // An idle chain whose printer has gone or moved away is closed.
            if (s->open && s->printer.empty()) {
                lock.unlock();
                ClosePort(*s);
                lock.lock();
                continue;
            }
            work_cv_.wait_for(lock, kOwnerCheck);
            // A document whose owner died while spooling it is dropped.
            std::vector<uint32_t> orphans;
            for (auto& j : jobs_)
                if (j->spooling && ProcessGone(j->owner_pid)) orphans.push_back(j->rec.id);
            for (auto id : orphans)
                if (auto* j = FindJob(id)) {
                    j->spooling = false;
                    CancelJobLocked(*j);
                }
            continue;
        }
        uint32_t id = next->rec.id;
        s->busy = true;
        next->rec.status |= JOB_STATUS_PRINTING;
        next->port = s->port;
        if (auto* p = FindPrinter(next->rec.printer)) {
            p->rec.status |= PRINTER_STATUS_PRINTING;
            MirrorPrinter(*p);
        }
        lock.unlock();
        DespoolJob(*s, id);
        lock.lock();
        s->busy = false;
    }
}

bool Spooler::DespoolJob(PortSession& s, uint32_t job_id) {
    std::string printer, document, datatype;
    std::filesystem::path file;
    {
        std::lock_guard lock(mu_);
        auto* j = FindJob(job_id);
        if (!j) return false;
        printer = j->rec.printer;
        document = j->rec.document;
        datatype = j->rec.datatype;
        file = j->spool_file;
    }
    auto set_error = [&](bool on) { SetJobError(job_id, on); };

    bool started = StartDocument(s, job_id, printer, document, datatype);
    bool cancelled = !started;
    bool refused = false;  // left in error: its data failed the same way each time

    if (started) {
        int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        std::vector<uint8_t> buffer(kDespoolChunk);
        uint64_t offset = 0;
        bool restart = false;
        bool ended = false;  // the chain was given the document's end
        int refusals = 0;
        while (fd >= 0) {
            size_t take = 0;
            {
                std::unique_lock lock(mu_);
                Job* j = nullptr;
                work_cv_.wait(lock, [&] {
                    j = FindJob(job_id);
                    if (!j || stopping_ || (j->rec.status & JOB_STATUS_DELETING)) return true;
                    if (j->rec.status & JOB_STATUS_PAUSED) return false;
                    return j->spooled > offset || !j->spooling;
                });
                if (!j || stopping_ || (j->rec.status & JOB_STATUS_DELETING)) {
                    cancelled = true;
                    break;
                }
                if (!j->spooling && offset >= j->spooled) {
                    // A chain that hands pages on before the printer has taken them learns
                    // only at the document's end that the printer lost the last of them
                    // (switched off): the document is sent again, as after a failed write.
                    lock.unlock();
                    ended = true;
                    if (s.table->pfnEndDocPort(s.handle) || GetLastError() != ERROR_NOT_READY)
                        break;
                    set_error(true);
                    if (!WaitRetry(job_id)) {
                        cancelled = true;
                        break;
                    }
                    ended = false;
                    started = StartDocument(s, job_id, printer, document, datatype);
                    cancelled = !started;
                    if (cancelled) break;
                    offset = 0;
                    continue;
                }
                take = static_cast<size_t>(std::min<uint64_t>(j->spooled - offset, buffer.size()));
            }
            ssize_t got = ::pread(fd, buffer.data(), take, static_cast<off_t>(offset));
            if (got <= 0) break;
            size_t done = 0;
            while (done < static_cast<size_t>(got)) {
                DWORD written = 0;
                BOOL ok = s.table->pfnWritePort(s.handle, buffer.data() + done,
                                                static_cast<DWORD>(got - done), &written);
                if (ok && written > 0) {
                    done += written;
                    set_error(false);
                    continue;
                }
                // A printer that is away is waited for without a limit; data that the chain
                // refuses each time is tried a few times, then left in error.
                if (GetLastError() != ERROR_NOT_READY && ++refusals >= kRefusedSends) {
                    set_error(true);
                    refused = true;
                    break;
                }
                set_error(true);
                // The printer may have lost what it had of the document (switched off): it
                // is ended and, once the port works again, sent again from its beginning.
                if (!WaitRetry(job_id)) {
                    cancelled = true;
                    break;
                }
                s.table->pfnEndDocPort(s.handle);
                started = StartDocument(s, job_id, printer, document, datatype);
                cancelled = !started;
                restart = true;
                break;
            }
            if (cancelled || refused) break;
            if (restart) {
                restart = false;
                offset = 0;
                continue;
            }
            offset += static_cast<uint64_t>(got);
        }
        if (fd >= 0) ::close(fd);
        // The job stays (deleting when cancelled) until the chain has ended the document, so
        // a language monitor that reads the job meanwhile sees its state.
        if (started && !ended) s.table->pfnEndDocPort(s.handle);
    }

    std::lock_guard lock(mu_);
    auto* refused_job = refused ? FindJob(job_id) : nullptr;
    if (refused_job && !(refused_job->rec.status & JOB_STATUS_DELETING)) {
        // Not printed: it stays in the queue, in error, until it is restarted or cancelled.
        refused_job->rec.status &= ~JOB_STATUS_PRINTING;
        refused_job->failed = true;
    } else if (auto* j = FindJob(job_id);
               j && cancelled && stopping_ && !(j->rec.status & JOB_STATUS_DELETING)) {
        // Ended by the spooler's stop, not by its owner: it stays in the spool folder and
        // prints from its start after the next start.
        j->rec.status &= ~JOB_STATUS_PRINTING;
    } else if (j) {
        j->rec.status &= ~JOB_STATUS_PRINTING;
        if (!cancelled && !refused) {
            j->rec.status |= JOB_STATUS_PRINTED;
            j->rec.pages_printed = j->rec.total_pages;
        }
        if (j->spooling) {
            // Cancelled while the client still writes: it goes when the client ends the document.
            j->rec.status |= JOB_STATUS_DELETING;
        } else {
            DeleteJobLocked(job_id);
        }
    }
    if (auto* p = FindPrinter(printer)) {
        p->rec.status &= ~PRINTER_STATUS_PRINTING;
        MirrorPrinter(*p);
    }
    work_cv_.notify_all();
    return !cancelled && !refused;
}

// A value the printer's language monitor answers goes to its GetPrinterDataFromPort through
// the printer's open chain; any other value comes from the printer's PrinterDriverData.
DWORD Spooler::QueryPrinterData(Handle h, const std::string& value, uint32_t size, Reply& out) {
    bool has_language = false;
    std::string port;
    {
        std::lock_guard lock(mu_);
        auto* p = FindPrinter(h.printer);
        if (!p) return ERROR_INVALID_HANDLE;
        if (auto* d = FindDriver(p->rec.driver, LocalEnvironment()); d && !d->rec.monitor.empty())
            if (auto* m = FindMonitor(d->rec.monitor);
                m && m->IsLanguageMonitor() && m->table.pfnGetPrinterDataFromPort)
                has_language = true;
        port = FirstPortOf(p->rec.port);
    }
    DWORD monitor_needed = 0;
    if (has_language && size <= spool::kMaxFrame / 2) {
        PortSession* s;
        {
            std::lock_guard lock(mu_);
            s = &SessionFor(port);
        }
        std::string error;
        if (EnsureOpen(*s, h.printer, false, &error)) {
            HANDLE handle;
            const MONITOR* table;
            {
                std::lock_guard lock(mu_);
                handle = s->handle;
                table = s->table;
            }
            std::vector<char> buffer(std::max<uint32_t>(size, 1));
            std::string name = value;
            DWORD returned = 0;
            BOOL ok = table->pfnGetPrinterDataFromPort
                          ? table->pfnGetPrinterDataFromPort(handle, 0, name.data(), nullptr, 0,
                                                             size ? buffer.data() : nullptr, size,
                                                             &returned)
                          : FALSE;
            {
                std::lock_guard lock(mu_);
                --s->users;
            }
            work_cv_.notify_all();
            if (ok) {
                if (returned > size) {
                    out.U32(ERROR_MORE_DATA);
                    out.U32(kRegBinary);
                    out.U32(returned);
                    out.Bytes({});
                    return 0;
                }
                out.U32(0);
                out.U32(kRegBinary);
                out.U32(returned);
                out.Bytes({reinterpret_cast<const uint8_t*>(buffer.data()), returned});
                return 0;
            }
            monitor_needed = returned;
        }
    }
    std::lock_guard lock(mu_);
    auto* p = FindPrinter(h.printer);
    if (!p) return ERROR_INVALID_HANDLE;
    auto it = p->data.find(UpperAnsi(value, config_.codepage));
    if (it == p->data.end()) {
        out.U32(monitor_needed > size ? ERROR_MORE_DATA : ERROR_FILE_NOT_FOUND);
        out.U32(0);
        out.U32(monitor_needed);
        out.Bytes({});
        return 0;
    }
    const auto& v = it->second.second;
    uint32_t needed = static_cast<uint32_t>(v.data.size());
    out.U32(needed > size ? ERROR_MORE_DATA : 0);
    out.U32(v.type);
    out.U32(needed);
    out.Bytes(needed > size ? std::span<const uint8_t>() : std::span<const uint8_t>(v.data));
    return 0;
}

}  // namespace winsim::spooler
