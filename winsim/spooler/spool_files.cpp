// Spool files that outlive the spooler, as Windows keeps the files of its spool folder: a
// job's bytes go to C:\WINDOWS\SPOOL\PRINTERS\<id>.SPL as they come, and once its document has
// ended its record goes beside them in <id>.SHD. A spooler that starts (after `winsim down`,
// or after it or its machine died) queues again every job with both files, to print from its
// start (a paused one stays paused); a .SPL without its record was still being written by a
// program that has gone, and is removed. JOBID holds the last job id given, so a job id never
// repeats one that a printer may still hold.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

#include "spooler.h"
#include "winsim/common/machine_config.h"

namespace winsim::spooler {

namespace {

constexpr const char* kJobIdFile = "JOBID";

std::string OneLine(const std::string& s) {
    std::string out = s;
    std::replace(out.begin(), out.end(), '\n', ' ');
    std::replace(out.begin(), out.end(), '\r', ' ');
    return out;
}

std::filesystem::path WithExtension(const std::filesystem::path& spool_file, const char* ext) {
    auto p = spool_file;
    p.replace_extension(ext);
    return p;
}

// Writes through a temporary file and a rename, so a record is whole or absent.
bool WriteWhole(const std::filesystem::path& file, const std::string& text) {
    auto temp = file;
    temp += ".new";
    int fd = ::open(temp.c_str(), O_CREAT | O_TRUNC | O_WRONLY | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    std::error_code ec;
    if (ok) std::filesystem::rename(temp, file, ec);
    if (!ok || ec) std::filesystem::remove(temp, ec);
    return ok && !ec;
}

uint32_t ReadNumber(const std::filesystem::path& file) {
    std::ifstream in(file);
    unsigned long n = 0;
    in >> n;
    return in ? static_cast<uint32_t>(n) : 0;
}

}  // namespace

std::filesystem::path Spooler::SpoolDirectory() const {
    return config_.machine_dir / "c" / "WINDOWS" / "SPOOL" / "PRINTERS";
}

uint32_t Spooler::TakeJobId() {
    uint32_t id;
    do {
        id = next_job_++;
        if (next_job_ > 99999) next_job_ = 1;  // ids stay within <id>.SPL's five digits
    } while (FindJob(id));
    std::error_code ec;
    std::filesystem::create_directories(SpoolDirectory(), ec);
    WriteWhole(SpoolDirectory() / kJobIdFile, std::to_string(id) + "\n");
    return id;
}

void Spooler::KeepJobRecord(const Job& j) {
    std::ostringstream o;
    o << "printer=" << OneLine(j.rec.printer) << "\nmachine=" << OneLine(j.rec.machine)
      << "\nuser=" << OneLine(j.rec.user) << "\ndocument=" << OneLine(j.rec.document)
      << "\ndatatype=" << OneLine(j.rec.datatype) << "\npriority=" << j.rec.priority
      << "\npages=" << j.rec.total_pages << "\nsubmitted=";
    for (int i = 0; i < 8; ++i) o << (i ? "," : "") << j.rec.submitted.w[i];
    // A held job stays held across a restart, as Windows keeps its status in the record.
    o << "\npaused=" << ((j.rec.status & JOB_STATUS_PAUSED) ? 1 : 0) << "\n";
    WriteWhole(WithExtension(j.spool_file, ".SHD"), o.str());
}

// The spool file of a finished job is kept as the spare for the next document instead of being
// removed: writing over pages the system already caches costs a fraction of filling a new file
// (each new page is found, cleared and given its blocks), and removing a large file is costly
// too. One spare at most, of a document that has ended (its program has let go of the file: never
// one still being written, as at a stop, nor one an AddJob owner may still hold open), and only
// up to kSpareMost bytes, so the run folder never keeps much.
constexpr uintmax_t kSpareMost = 256u << 20;

std::filesystem::path SpareSpoolFile(const std::filesystem::path& machine_dir) {
    return MachinePaths{machine_dir}.Run() / "spool.spare";
}

void Spooler::RemoveSpoolFiles(const Job& j) {
    std::error_code ec;
    auto spare = SpareSpoolFile(config_.machine_dir);
    bool kept = false;
    if (!j.added && !j.spooling && !std::filesystem::exists(spare, ec)) {
        auto size = std::filesystem::file_size(j.spool_file, ec);
        if (!ec && size <= kSpareMost) {
            std::filesystem::rename(j.spool_file, spare, ec);
            kept = !ec;
        }
    }
    if (!kept) std::filesystem::remove(j.spool_file, ec);
    std::filesystem::remove(WithExtension(j.spool_file, ".SHD"), ec);
}

int Spooler::OpenNewSpoolFile(Job& j) {
    std::error_code ec;
    std::filesystem::rename(SpareSpoolFile(config_.machine_dir), j.spool_file, ec);
    if (!ec) {
        int fd = ::open(j.spool_file.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd >= 0) {
            j.reused_file = true;
            return fd;
        }
    }
    j.reused_file = false;
    return ::open(j.spool_file.c_str(), O_CREAT | O_TRUNC | O_WRONLY | O_CLOEXEC, 0644);
}

void Spooler::CloseSpoolFile(Job& j) {
    if (j.write_fd < 0) return;
    // A spare holds an earlier job's bytes past this one's end.
    if (j.reused_file && ::ftruncate(j.write_fd, static_cast<off_t>(j.spooled)) == 0)
        j.reused_file = false;
    ::close(j.write_fd);
    j.write_fd = -1;
}

void Spooler::RestoreKeptJobs() {
    auto dir = SpoolDirectory();
    uint32_t last = ReadNumber(dir / kJobIdFile);
    std::error_code ec;
    std::vector<std::filesystem::path> files;
    for (auto& entry : std::filesystem::directory_iterator(dir, ec)) files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    std::vector<std::unique_ptr<Job>> kept;
    for (const auto& file : files) {
        std::string ext = file.extension().string();
        std::transform(ext.begin(), ext.end(), ext.begin(), ::toupper);
        if (ext != ".SPL") continue;
        char* end = nullptr;
        std::string stem = file.stem().string();
        unsigned long id = std::strtoul(stem.c_str(), &end, 10);
        auto shadow = WithExtension(file, ".SHD");
        std::map<std::string, std::string> values;
        {
            std::ifstream in(shadow);
            for (std::string line; std::getline(in, line);) {
                auto eq = line.find('=');
                if (eq != std::string::npos) values[line.substr(0, eq)] = line.substr(eq + 1);
            }
        }
        Printer* p = values.count("printer") ? FindPrinter(values["printer"]) : nullptr;
        if (id == 0 || id > 99999 || *end || !p || FindJob(static_cast<uint32_t>(id))) {
            // Unfinished, unreadable, or for a printer that has gone: nothing can print it.
            std::filesystem::remove(file, ec);
            std::filesystem::remove(shadow, ec);
            continue;
        }
        auto job = std::make_unique<Job>();
        job->rec.id = static_cast<uint32_t>(id);
        job->rec.printer = p->rec.name;
        job->rec.machine = values["machine"];
        job->rec.user = values["user"];
        job->rec.document = values["document"];
        job->rec.datatype = values["datatype"].empty() ? p->rec.datatype : values["datatype"];
        job->rec.priority =
            static_cast<uint32_t>(std::strtoul(values["priority"].c_str(), nullptr, 10));
        if (!job->rec.priority) job->rec.priority = DEF_PRIORITY;
        job->rec.total_pages =
            static_cast<uint32_t>(std::strtoul(values["pages"].c_str(), nullptr, 10));
        std::istringstream times(values["submitted"]);
        for (int i = 0; i < 8; ++i) {
            unsigned w = 0;
            char comma;
            times >> w;
            job->rec.submitted.w[i] = static_cast<uint16_t>(w);
            times >> comma;
        }
        if (values["paused"] == "1") job->rec.status |= JOB_STATUS_PAUSED;
        job->spool_file = file;
        job->spooled = std::filesystem::file_size(file, ec);
        if (ec) job->spooled = 0;
        job->spooling = false;
        last = std::max(last, job->rec.id);
        kept.push_back(std::move(job));
    }
    next_job_ = last >= 99999 ? 1 : last + 1;
    for (auto& j : kept) {
        const std::string& ports = FindPrinter(j->rec.printer)->rec.port;
        SessionFor(ports.substr(0, ports.find_first_of(",;")));
        jobs_.push_back(std::move(j));
    }
    work_cv_.notify_all();
}

}  // namespace winsim::spooler
