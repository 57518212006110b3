// The spooler's printer drivers: their records, folders per environment and version, adding
// and deleting them.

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

// Keeps the installed printer drivers in drivers_ and answers the requests that look up, list, add
// and delete them, with mu_ held. A record stores bare file names; DriverOut turns them into full
// paths under the environment's folder, plus a version folder on NT, for replies. Adding runs the
// other way: paths are cut to names, on NT the files are moved into the version folder, and the
// record goes into drivers_ and its registry mirror. An environment counts as known when
// DriverDirectory gives it a folder.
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
        // For X.DLL of version 3 this moves X.DLL from the environment's folder to 3\X.DLL below
        // it.
        auto from = ToHostPath(dir + "\\" + f), to = ToHostPath(version + "\\" + f);
        std::error_code ec;
        // A file that is not in the environment's folder is passed over, so a driver whose files
        // already lie in the version folder can be added again.
        if (!from || !to || !std::filesystem::is_regular_file(*from, ec)) continue;
        std::filesystem::create_directories(to->parent_path(), ec);
        // The error_code form keeps a failed move from throwing out of the request; the remaining
        // files are still tried.
        std::filesystem::rename(*from, *to, ec);
    }
}

DWORD Spooler::DriverRequest(Op op, Reader& in, Reply& out, int pid, Lock& lock) {
    switch (op) {
        case Op::GetDriver: {
            // Arguments are taken from the request in wire order before any check, here the handle
            // and then the environment.
            auto* p = PrinterOf(FindHandle(in.U32()));
            auto env = NormalEnvironment(in.OptStr());
            if (!p) return ERROR_INVALID_HANDLE;
            auto* d = FindDriver(p->rec.driver, env);
            if (!d) return ERROR_UNKNOWN_PRINTER_DRIVER;
            DriverOut(*d).Write(out);
            return 0;
        }
        case Op::EnumDrivers: {
            auto env_in = in.OptStr();
            // "all" lists the drivers of every environment; otherwise only those of the normalised
            // one are listed.
            bool all = env_in && Fold(*env_in, "all");
            auto env = NormalEnvironment(env_in);
            std::vector<DriverRecord> list;
            for (auto& d : drivers_)
                if (all || Fold(d.rec.environment, env)) list.push_back(DriverOut(d));
            // The count goes ahead of the records, which is why the list is gathered first.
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
        case Op::AddDriver: {
            auto r = DriverRecord::Read(in);
            if (!in.ok()) return ERROR_INVALID_PARAMETER;
            if (r.name.empty() || r.driver_path.empty()) return ERROR_INVALID_PARAMETER;
            r.environment = NormalEnvironment(r.environment);
            if (DriverDirectory(r.environment).empty()) return ERROR_INVALID_ENVIRONMENT;
            // On 9x the caller's version is ignored. On NT a version of 0 is filled in for Windows
            // NT x86 alone: with nt_driver_version 3 it becomes 3, while a 0 for another
            // environment stays 0.
            if (!config_.nt)
                r.version = 0x400;
            else if (r.version == 0 && Fold(r.environment, "Windows NT x86"))
                r.version = config_.nt_driver_version;
            // Only names are kept, because DriverOut puts the folder in front again; a stored path
            // would come out with two folders.
            for (auto* f : {&r.driver_path, &r.data_file, &r.config_file, &r.help_file})
                *f = Basename(*f);
            for (auto& f : r.dependent_files) f = Basename(f);
            // This has to follow the version choice and the cutting of names, since the target
            // folder and file names are made from both.
            if (config_.nt) MoveIntoVersionFolder(r);
            Driver d{r};
            // A driver of the same version is replaced; other versions stay beside it.
            auto old = std::find_if(drivers_.begin(), drivers_.end(), [&](const Driver& o) {
                return Fold(o.rec.name, r.name) && Fold(o.rec.environment, r.environment) &&
                       o.rec.version == r.version;
            });
            if (old != drivers_.end()) {
                // The old record's registry entries are removed while that record still exists,
                // and MirrorDriver then writes the new one's, so no value of the old driver
                // lingers beside them.
                UnmirrorDriver(*old);
                *old = d;
            } else {
                drivers_.push_back(d);
            }
            MirrorDriver(d);
            return 0;
        }
        case Op::DeleteDriver: {
            auto env = NormalEnvironment(in.OptStr());
            std::string name = in.Str();
            uint32_t flags = in.U32();
            uint32_t version = in.U32();
            if (!in.ok()) return ERROR_INVALID_PARAMETER;
            if (DriverDirectory(env).empty()) return ERROR_INVALID_ENVIRONMENT;
            // The version counts only when DPD_DELETE_SPECIFIC_VERSION is set and the request
            // names a version other than kAnyVersion.
            auto it = std::find_if(drivers_.begin(), drivers_.end(), [&](auto& d) {
                return Fold(d.rec.name, name) && Fold(d.rec.environment, env) &&
                       (!(flags & DPD_DELETE_SPECIFIC_VERSION) || version == spool::kAnyVersion ||
                        d.rec.version == version);
            });
            if (it == drivers_.end()) return ERROR_UNKNOWN_PRINTER_DRIVER;
            // Printers use the newest version; an older one beside it is free to go.
            if (Fold(env, LocalEnvironment()) && FindDriver(name, env) == &*it)
                for (auto& p : printers_)
                    if (Fold(p->rec.driver, name)) return ERROR_PRINTER_DRIVER_IN_USE;
            // A copy is taken because erase destroys the record, and its file names, environment
            // and version are needed afterwards.
            Driver gone = *it;
            UnmirrorDriver(gone);
            drivers_.erase(it);
            if (flags & (DPD_DELETE_UNUSED_FILES | DPD_DELETE_ALL_FILES)) {
                auto files = gone.rec.dependent_files;
                for (auto* f : {&gone.rec.driver_path, &gone.rec.data_file, &gone.rec.config_file,
                                &gone.rec.help_file})
                    if (!f->empty()) files.push_back(*f);
                // The record has already left drivers_, so its own names do not count as use here;
                // what counts is a driver of the same environment that names the file, as a main
                // or a dependent file.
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
                // This builds the same folder as DriverOut, so the files removed are those a reply
                // would have named.
                std::string dir = DriverDirectory(gone.rec.environment);
                if (config_.nt) dir += "\\" + std::to_string(gone.rec.version);
                for (auto& f : files)
                    if ((flags & DPD_DELETE_ALL_FILES) || !used(f))
                        if (auto host = ToHostPath(dir + "\\" + f)) {
                            // A file that is missing or cannot be removed does not fail the
                            // request, as the driver itself is already gone from the list and the
                            // registry.
                            std::error_code ec;
                            std::filesystem::remove(*host, ec);
                        }
            }
            return 0;
        }
        default:
            break;
    }
    return ERROR_INVALID_FUNCTION;
}

}  // namespace winsim::spooler
