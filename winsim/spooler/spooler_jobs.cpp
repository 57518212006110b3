// The spooler's jobs: documents written through a printer handle, jobs spooled through a
// file by their owner, listing and controlling them.

#include "spooler.h"

#include <fcntl.h>
#include <sys/stat.h>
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

// Takes print jobs from creation to the point where they can be despooled, and lets clients list,
// change and cancel them. A document comes in through StartDoc, then Write or Spooled, then EndDoc
// or Abort on one handle; a file job goes through AddJobLocked and, once its owner has filled the
// file, ScheduleJobLocked. Both kinds share jobs_ under mu_, and changes wake the waiters on
// work_cv_. Deletion runs through CancelJobLocked and DeleteJobLocked, which also completes the
// removal of a printer waiting for its last job.
JobRecord Spooler::JobOut(const Job& j) {
    JobRecord r = j.rec;
    uint32_t pos = 0;
    for (auto& o : jobs_) {
        // Only jobs of the same printer count: with jobs for A, B, A in the list, the third gets
        // position 2. Counting stops at the job itself, so positions start at 1.
        if (Fold(o->rec.printer, j.rec.printer)) ++pos;
        if (o.get() == &j) break;
    }
    r.position = pos;
    // The record has 32 bits for the size while spooled has 64, so a larger job reports 0xFFFFFFFF
    // instead of a wrapped value.
    r.size = static_cast<uint32_t>(std::min<uint64_t>(j.spooled, 0xFFFFFFFFu));
    if (auto* p = FindPrinter(j.rec.printer)) r.driver = p->rec.driver;
    return r;
}

DWORD Spooler::WritableJob(uint32_t handle, int* fd, uint32_t* job_id) {
    auto* h = FindHandle(handle);
    if (!h) return ERROR_INVALID_HANDLE;
    auto* j = FindJob(h->job);
    // A job made by AddJob has no write_fd, so it cannot be written through the handle; its owner
    // fills the file directly.
    if (!j || j->write_fd < 0) return ERROR_SPL_NO_STARTDOC;
    // A cancelled job stays in the list until its spooling ends, and this is how the writing
    // program learns of the cancellation.
    if (j->rec.status & JOB_STATUS_DELETING) return ERROR_PRINT_CANCELLED;
    *fd = j->write_fd;
    *job_id = j->rec.id;
    return 0;
}

uint32_t Spooler::CountJobs(const std::string& printer) {
    uint32_t n = 0;
    for (auto& j : jobs_)
        if (Fold(j->rec.printer, printer)) ++n;
    return n;
}

// Removes a printer marked for deletion once its queue is empty. It must run after the job has
// left jobs_, otherwise the count still includes it.
void Spooler::MaybeFinishPendingDeletion(const std::string& printer) {
    auto* p = FindPrinter(printer);
    if (p && (p->rec.status & PRINTER_STATUS_PENDING_DELETION) && CountJobs(printer) == 0)
        RemovePrinterLocked(printer);
}

void Spooler::DeleteJobLocked(uint32_t id) {
    auto it = std::find_if(jobs_.begin(), jobs_.end(), [&](auto& j) { return j->rec.id == id; });
    if (it == jobs_.end()) return;
    auto& j = **it;
    // The descriptor is closed before the files are removed and the job is destroyed.
    CloseSpoolFile(j);
    RemoveSpoolFiles(j);
    // The name is copied because erase destroys the job, and the deletion check below still needs
    // it.
    std::string printer = j.rec.printer;
    // A handle still tied to the job is released, so it can start a new document and does not keep
    // the id of a job that is gone.
    for (auto& [hid, h] : handles_)
        if (h.job == id) h.job = 0;
    jobs_.erase(it);
    work_cv_.notify_all();
    MaybeFinishPendingDeletion(printer);
}

// A job that prints or is still being spooled becomes deleting and goes when its despool or
// its spooling ends; any other job goes at once.
void Spooler::CancelJobLocked(Job& j) {
    // The despool thread or the writing client still works with such a job, so it is only marked
    // here. In the other case the job is destroyed, and a caller must not touch its reference
    // afterwards.
    if ((j.rec.status & JOB_STATUS_PRINTING) || j.spooling) {
        j.rec.status |= JOB_STATUS_DELETING;
        work_cv_.notify_all();
        return;
    }
    DeleteJobLocked(j.rec.id);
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
    // The next number is only read here, not taken, so a size query uses up no job id. Number 7
    // gives 00007.SPL.
    std::snprintf(name, sizeof name, "%05u.SPL", next_job_);
    const std::string path = std::string("C:\\WINDOWS\\SPOOL\\PRINTERS\\") + name;
    // The size includes the closing zero: the folder has 26 characters and 00007.SPL has 9, so 36
    // are needed. A capacity of 35 gets the reply 0, 36 and no job.
    const uint32_t needed = static_cast<uint32_t>(path.size() + 1);
    if (capacity < needed) {
        out.U32(0);
        out.U32(needed);
        return 0;
    }
    // This is the folder of the path above as the host sees it, below the machine's directory.
    auto dir = config_.machine_dir / "c" / "WINDOWS" / "SPOOL" / "PRINTERS";
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    auto job = std::make_unique<Job>();
    job->spool_file = dir / name;
    // The file is there for the owner to open, empty.
    int fd = ::open(job->spool_file.c_str(), O_CREAT | O_TRUNC | O_WRONLY | O_CLOEXEC, 0644);
    if (fd < 0) return ERROR_CANNOT_MAKE;
    ::close(fd);
    // The id is taken only once the file exists, so a failed open costs no number.
    job->rec.id = TakeJobId();
    job->rec.printer = p->rec.name;
    job->rec.machine = machine.empty() ? config_.computer_name : machine;
    job->rec.user = user;
    job->rec.datatype = p->rec.datatype;
    job->rec.status = JOB_STATUS_SPOOLING;
    // A printer without a default priority stores 0, and its jobs then get DEF_PRIORITY.
    job->rec.priority = p->rec.default_priority ? p->rec.default_priority : DEF_PRIORITY;
    job->rec.submitted = NowUtc();
    job->owner_handle = hid;
    job->owner_pid = pid;
    // The handle's own job field is left alone, so the same handle can still start a document
    // while this job is being filled.
    job->added = true;
    // The leading 1 tells the client that a job was made, where a size query gets 0. The reply is
    // written before the job is moved into jobs_, which leaves the local pointer empty.
    out.U32(1);
    out.U32(needed);
    out.U32(job->rec.id);
    out.Str(path);
    // The port's session has to exist for the job to be despooled, so it is looked up or made when
    // the job is queued.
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
    // The job must come from AddJob on this very handle. Since added is cleared below, scheduling
    // it a second time also ends here.
    if (!j->added || j->owner_handle != hid) return ERROR_SPL_NO_ADDJOB;
    std::error_code ec;
    auto size = std::filesystem::file_size(j->spool_file, ec);
    j->added = false;
    j->spooling = false;
    // No Write call counted the bytes, so the file's length stands for them; if it cannot be read,
    // the job counts as empty.
    j->spooled = ec ? 0 : size;
    j->rec.status &= ~JOB_STATUS_SPOOLING;
    // The record is kept only after spooled and status have their final values, and not for a
    // cancelled job, whose files are about to go.
    if (!(j->rec.status & JOB_STATUS_DELETING)) KeepJobRecord(*j);
    if (j->rec.status & JOB_STATUS_DELETING) DeleteJobLocked(id);  // cancelled meanwhile
    work_cv_.notify_all();
    return 0;
}

DWORD Spooler::JobRequest(Op op, Reader& in, Reply& out, int pid, Lock& lock) {
    switch (op) {
        case Op::ListJobs: {
            auto* p = PrinterOf(FindHandle(in.U32()));
            uint32_t first = in.U32();
            uint32_t count = in.U32();
            if (!p) return ERROR_INVALID_HANDLE;
            std::vector<JobRecord> list;
            uint32_t index = 0;
            for (auto& j : jobs_) {
                if (!Fold(j->rec.printer, p->rec.name)) continue;
                // The index counts this printer's jobs alone. With five jobs, first 2 and count 2,
                // the third and fourth are returned.
                if (index++ < first) continue;
                if (list.size() >= count) break;
                list.push_back(JobOut(*j));
            }
            out.U32(static_cast<uint32_t>(list.size()));
            for (auto& r : list) r.Write(out);
            return 0;
        }
        case Op::QueryJob: {
            auto* p = PrinterOf(FindHandle(in.U32()));
            uint32_t id = in.U32();
            if (!p) return ERROR_INVALID_HANDLE;
            auto* j = FindJob(id);
            // A job of another printer is refused just like an unknown id, so a handle reaches
            // only its own printer's queue.
            if (!j || !Fold(j->rec.printer, p->rec.name)) return ERROR_INVALID_PARAMETER;
            JobOut(*j).Write(out);
            return 0;
        }
        case Op::ControlJob: {
            auto* p = PrinterOf(FindHandle(in.U32()));
            uint32_t id = in.U32();
            uint32_t command = in.U32();
            bool has_record = in.U32() != 0;
            JobRecord r;
            // The record follows in the request only when the flag before it is set; reading it
            // regardless would run past the data.
            if (has_record) r = JobRecord::Read(in);
            if (!in.ok()) return ERROR_INVALID_PARAMETER;
            if (!p) return ERROR_INVALID_HANDLE;
            auto* j = FindJob(id);
            if (!j || !Fold(j->rec.printer, p->rec.name)) return ERROR_INVALID_PARAMETER;
            // Of the record only the document name and priority are taken. An empty name or a
            // priority out of range leaves the old value without an error. With command 0 this is
            // the whole effect of the request.
            if (has_record) {
                if (!r.document.empty()) j->rec.document = r.document;
                if (r.priority >= MIN_PRIORITY && r.priority <= MAX_PRIORITY)
                    j->rec.priority = r.priority;
            }
            switch (command) {
                case JOB_CONTROL_RESTART:
                    // Clearing the failed mark lets the job be sent again; a restart of a job that
                    // has not failed changes nothing.
                    if (j->failed) {
                        j->failed = false;
                        j->rec.status &= ~JOB_STATUS_ERROR;
                    }
                    break;
                case 0:
                case JOB_CONTROL_SENT_TO_PRINTER:
                case JOB_CONTROL_LAST_PAGE_EJECTED:
                    break;
                case JOB_CONTROL_PAUSE:
                case JOB_CONTROL_RESUME:
                    if (command == JOB_CONTROL_PAUSE) {
                        j->rec.status |= JOB_STATUS_PAUSED;
                    } else {
                        j->rec.status &= ~JOB_STATUS_PAUSED;
                        if (j->failed) {  // resumed: it is tried again
                            j->failed = false;
                            j->rec.status &= ~JOB_STATUS_ERROR;
                        }
                    }
                    // An ended document's kept record follows, so a restart holds it as now.
                    if (!j->spooling && !(j->rec.status & JOB_STATUS_DELETING)) KeepJobRecord(*j);
                    break;
                case JOB_CONTROL_CANCEL:
                case JOB_CONTROL_DELETE:
                    // The job may be destroyed by this call, so nothing after it uses j.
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
            auto* h = FindHandle(hid);
            auto* p = PrinterOf(h);
            if (!p) return ERROR_INVALID_HANDLE;
            // A handle carries one document at a time; EndDoc or Abort frees it for the next.
            if (h->job) return ERROR_INVALID_PRINTER_STATE;
            if (p->rec.status & PRINTER_STATUS_PENDING_DELETION) return ERROR_PRINTER_DELETED;
            auto job = std::make_unique<Job>();
            // The id is needed first here because the spool file is named after it.
            job->rec.id = TakeJobId();
            job->rec.printer = p->rec.name;
            job->rec.document = document;
            job->rec.machine = machine.empty() ? config_.computer_name : machine;
            job->rec.user = user;
            // A missing or empty datatype falls back to the printer's own.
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
            job->write_fd = OpenNewSpoolFile(*job);
            if (job->write_fd < 0) return ERROR_CANNOT_MAKE;
            // The handle is tied to the job only once the file is open, so a failed start leaves
            // it free for another try.
            h->job = job->rec.id;
            out.U32(job->rec.id);
            // The host path goes back to the client, which may write the file itself and report
            // the bytes with Spooled.
            out.Str(job->spool_file.string());
            SessionFor(FirstPort(p->rec.port));
            jobs_.push_back(std::move(job));
            work_cv_.notify_all();
            return 0;
        }
        case Op::StartPage:
        case Op::EndPage: {
            auto* h = FindHandle(in.U32());
            if (!h) return ERROR_INVALID_HANDLE;
            auto* j = FindJob(h->job);
            if (!j) return ERROR_SPL_NO_STARTDOC;
            if (op == Op::StartPage) {
                // A second StartPage without an EndPage between counts no new page: start, start,
                // end, start gives 2.
                if (!h->in_page) ++j->rec.total_pages;
                h->in_page = true;
            } else {
                h->in_page = false;
            }
            return 0;
        }
        case Op::Write: {
            uint32_t handle = in.U32();
            auto bytes = in.Bytes();
            if (!in.ok()) return ERROR_INVALID_PARAMETER;
            int fd;
            uint32_t id;
            if (DWORD error = WritableJob(handle, &fd, &id)) return error;
            lock.unlock();  // the data goes to the spool file while other requests go on
            bool ok = WriteAll(fd, bytes.data(), bytes.size());
            lock.lock();
            if (!ok) return ERROR_DISK_FULL;
            // The job is looked up again by id because it may have been deleted while the lock was
            // free, and a pointer from before would then dangle.
            if (auto* again = FindJob(id)) again->spooled += bytes.size();
            out.U32(static_cast<uint32_t>(bytes.size()));
            // A port may already be printing this document while it is written, and it can be
            // waiting for these bytes.
            work_cv_.notify_all();
            return 0;
        }
        case Op::Spooled: {
            // The caller wrote the bytes to the spool file itself: the file must hold them.
            uint32_t handle = in.U32();
            uint32_t count = in.U32();
            if (!in.ok()) return ERROR_INVALID_PARAMETER;
            int fd;
            uint32_t id;
            if (DWORD error = WritableJob(handle, &fd, &id)) return error;
            auto* j = FindJob(id);
            struct stat st;
            // With 4096 bytes counted so far and 1000 reported, the file must be at least 5096
            // long. The sum is made in 64 bits, so a large count cannot wrap to a small one.
            if (::fstat(fd, &st) != 0 || static_cast<uint64_t>(st.st_size) < j->spooled + count)
                return ERROR_INVALID_PARAMETER;
            j->spooled += count;
            work_cv_.notify_all();
            return 0;
        }
        case Op::EndDoc:
        case Op::Abort: {
            auto* h = FindHandle(in.U32());
            if (!h) return ERROR_INVALID_HANDLE;
            auto* j = FindJob(h->job);
            if (!j) return ERROR_SPL_NO_STARTDOC;
            // The handle is freed before the job may be deleted, and a new StartDoc on it can
            // follow at once.
            h->job = 0;
            h->in_page = false;
            // Closing cuts the file to the spooled bytes, so it has its final length before the
            // job's record is kept.
            CloseSpoolFile(*j);
            j->spooling = false;
            j->rec.status &= ~JOB_STATUS_SPOOLING;
            if (op == Op::Abort) j->rec.status |= JOB_STATUS_DELETING;
            if (!(j->rec.status & JOB_STATUS_DELETING)) KeepJobRecord(*j);
            // A job that is already printing is left to its despool, which still uses the file and
            // deletes the job when it ends.
            if ((j->rec.status & JOB_STATUS_DELETING) && !(j->rec.status & JOB_STATUS_PRINTING))
                DeleteJobLocked(j->rec.id);
            work_cv_.notify_all();
            return 0;
        }
        case Op::NewFileJob:
            return AddJobLocked(in, out, pid);
        case Op::ScheduleFileJob:
            return ScheduleJobLocked(in);
        default:
            break;
    }
    return ERROR_INVALID_FUNCTION;
}

}  // namespace winsim::spooler
