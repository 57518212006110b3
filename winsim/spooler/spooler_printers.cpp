// The spooler's printers: opening, listing, changing, creating and deleting them, their data
// and the default printer.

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

// A printer on a port "\\SERVER\SHARE" prints on another computer: it is a network printer,
// which is how Windows 9x, without connections, keeps a printer shared by another computer.
static uint32_t PortKindAttribute(const std::string& first_port) {
    // Searching backwards from position 0 can match only at the start, so this is a prefix test:
    // "\\SRV\LASER" is a network port and "LPT1:" a local one.
    return first_port.rfind("\\\\", 0) == 0 ? PRINTER_ATTRIBUTE_NETWORK : PRINTER_ATTRIBUTE_LOCAL;
}

// Makes the record a client sees. The job count and the default bit are worked out on a copy at
// each call, because the stored record is not kept up to date for either.
PrinterRecord Spooler::PrinterOut(const Printer& p) {
    PrinterRecord r = p.rec;
    r.jobs = CountJobs(p.rec.name);
    if (Fold(p.rec.name, default_printer_)) r.attributes |= PRINTER_ATTRIBUTE_DEFAULT;
    return r;
}

// Moves the default and mirrors both printers concerned. default_printer_ must change first, since
// MirrorPrinter reads it: the old default then loses its bit and the new one gains it. With no
// former default the first lookup finds nothing and is skipped.
void Spooler::SetDefaultLocked(const std::string& name) {
    std::string old = default_printer_;
    default_printer_ = name;
    if (auto* p = FindPrinter(old)) MirrorPrinter(*p);
    if (auto* p = FindPrinter(name)) MirrorPrinter(*p);
    MirrorWinIni();
}

// Takes a printer out of the list, the registry and WIN.INI, and detaches what still refers to it
// by name. A name that is not found changes nothing.
void Spooler::RemovePrinterLocked(const std::string& name) {
    auto it = std::find_if(printers_.begin(), printers_.end(),
                           [&](auto& p) { return Fold(p->rec.name, name); });
    if (it == printers_.end()) return;
    std::string share =
        ((*it)->rec.attributes & PRINTER_ATTRIBUTE_SHARED) ? (*it)->rec.share : std::string();
    // The caller may pass a reference to the name inside the very record erased next, as
    // DeletePrinter does. From here on only this copy may be used.
    std::string real = (*it)->rec.name;
    printers_.erase(it);
    UnmirrorPrinter(real, share);
    // The handles stay in the table, because their owners still have to close them, but they no
    // longer lead to a printer.
    for (auto& [id, h] : handles_)
        if (Fold(h.printer, real)) h.printer.clear();
    // The first printer left takes over as default: with A, B and C and A deleted, B becomes
    // default. After the last printer there is none. This must come before MirrorWinIni, which
    // writes the device= line from it.
    if (Fold(default_printer_, real)) {
        default_printer_ = printers_.empty() ? std::string() : printers_.front()->rec.name;
        if (auto* p = FindPrinter(default_printer_)) MirrorPrinter(*p);
    }
    MirrorWinIni();
    // The chain opened for it closes when its port falls idle.
    for (auto& [k, s] : sessions_)
        if (Fold(s->printer, real)) s->printer.clear();
    // Wakes the waiting threads so that they notice the sessions that have just lost their
    // printer.
    work_cv_.notify_all();
    BroadcastDevicesChanged();
}

// Runs with the lock held on entry and returns 0 or a Windows error code. Arguments are read from
// the request in a fixed order, and in.ok() tells whether they were all there, so a branch checks
// it before using them.
DWORD Spooler::PrinterRequest(Op op, Reader& in, Reply& out, int pid, Lock& lock) {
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
            // No name, an empty name, or this computer's own name after two backslashes opens the
            // spooler itself, and the handle's printer stays empty. On a computer called WORKPC,
            // "\\WORKPC" does so, while "\\WORKPC\LASER" does not match and is resolved as a
            // printer.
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
            // The server right is bit 0x1, which means administering only on a handle to the
            // spooler itself, so it is not held against a user who opens a printer.
            // PRINTER_ACCESS_USE passes for such a user, while PRINTER_ALL_ACCESS contains DELETE,
            // among others, and is refused.
            uint32_t admin_rights =
                h.printer.empty() ? kAdminRights : (kAdminRights & ~SERVER_ACCESS_ADMINISTER);
            if (!admin && (access & admin_rights)) return ERROR_ACCESS_DENIED;
            uint32_t id = next_handle_++;
            handles_[id] = h;
            out.U32(id);
            // Asking for no particular access is reported back as the right to use the printer.
            // The handle itself keeps the 0 that was asked for.
            out.U32(access ? access : PRINTER_ACCESS_USE);
            return 0;
        }
        case Op::ClosePrinter: {
            uint32_t id = in.U32();
            auto* h = FindHandle(id);
            if (!h) return ERROR_INVALID_HANDLE;
            if (auto* j = FindJob(h->job)) {  // a document left open ends with its handle
                // The file is closed before the spooling flag goes, so that a job no longer marked
                // as spooling has its file complete.
                CloseSpoolFile(*j);
                j->spooling = false;
                j->rec.status &= ~JOB_STATUS_SPOOLING;
                // A job marked for deletion while it was still being written can go now. If it is
                // also printing, it is left alone here, since its data is still in use.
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
            // This flag overrides the others and lists at most one printer. Without a default the
            // list is empty, and the request still succeeds.
            if (flags & PRINTER_ENUM_DEFAULT) {
                if (auto* p = FindPrinter(default_printer_)) list.push_back(PrinterOut(*p));
            } else {
                // The shared flag narrows the list even when combined with others: local and
                // shared together give only the shared printers.
                if (flags & (PRINTER_ENUM_LOCAL | PRINTER_ENUM_SHARED | PRINTER_ENUM_NAME))
                    for (auto& p : printers_)
                        if (!(flags & PRINTER_ENUM_SHARED) ||
                            (p->rec.attributes & PRINTER_ATTRIBUTE_SHARED))
                            list.push_back(PrinterOut(*p));
                // Windows 9x keeps no connections: the flag lists nothing there.
                if ((flags & PRINTER_ENUM_CONNECTIONS) && config_.nt)
                    for (auto& [name, driver] : connections_) {
                        PrinterRecord r;
                        r.name = name;
                        // The search starts at 2 to skip the leading backslashes, so "\\SRV\LASER"
                        // gives "\\SRV".
                        r.server = name.substr(0, name.find('\\', 2));
                        r.port = name;
                        r.driver = driver;
                        r.attributes = PRINTER_ATTRIBUTE_NETWORK;
                        list.push_back(r);
                    }
            }
            // The count goes first, so that the reader knows how many records follow.
            out.U32(static_cast<uint32_t>(list.size()));
            for (auto& r : list) r.Write(out);
            return 0;
        }
        case Op::QueryPrinter: {
            auto* p = PrinterOf(FindHandle(in.U32()));
            if (!p) return ERROR_INVALID_HANDLE;
            PrinterOut(*p).Write(out);
            return 0;
        }
        // Does up to two things in one request: it applies a new record if there is one, then
        // carries out a command. Command 0 does nothing more.
        case Op::ChangePrinter: {
            auto* h = FindHandle(in.U32());
            uint32_t level = in.U32();
            uint32_t command = in.U32();
            bool has_record = in.U32() != 0;
            PrinterRecord r;
            if (has_record) r = PrinterRecord::Read(in);
            if (!in.ok()) return ERROR_INVALID_PARAMETER;
            auto* p = PrinterOf(h);
            if (!p) return ERROR_INVALID_HANDLE;
            if ((has_record || command == PRINTER_CONTROL_PURGE) && !MayAdminister(*h))
                return ERROR_ACCESS_DENIED;
            bool devices_changed = false;
            if (has_record) {
                // Level 2 replaces most of the record. Level 5 changes only the name, port,
                // attributes and the two timeouts, which is why the driver and share are checked
                // for level 2 alone.
                if (level != 2 && level != 5) return ERROR_INVALID_LEVEL;
                if (r.name.empty()) r.name = p->rec.name;
                // A new name that Fold matches with the present one is a respelling of the same
                // printer, not a clash.
                if (!Fold(r.name, p->rec.name) && FindPrinter(r.name))
                    return ERROR_PRINTER_ALREADY_EXISTS;
                if (r.port.empty()) return ERROR_UNKNOWN_PORT;
                if (level == 2) {
                    if (!FindDriver(r.driver, LocalEnvironment()))
                        return ERROR_UNKNOWN_PRINTER_DRIVER;
                    if ((r.attributes & PRINTER_ATTRIBUTE_SHARED) && r.share.empty())
                        return ERROR_INVALID_PARAMETER;
                    // The search may find the printer being changed, which is allowed to keep its
                    // own share name. A clash counts only if this printer is to be shared.
                    if (auto* other = FindPrinterByShare(r.share);
                        other && other != p && (r.attributes & PRINTER_ATTRIBUTE_SHARED))
                        return ERROR_ALREADY_EXISTS;
                }
                // All the checks on the record lie above this point, so a refused record changes
                // nothing. The old values are copied because the assignments below overwrite them,
                // and the later steps need them to find what still carries the old name, share or
                // port.
                std::string old_name = p->rec.name;
                std::string old_share =
                    (p->rec.attributes & PRINTER_ATTRIBUTE_SHARED) ? p->rec.share : std::string();
                std::string old_port = p->rec.port;
                // Has to be compared before the record is overwritten. The exclusive or leaves the
                // bits that differ, and the mask keeps just the shared one. A change of comment or
                // priority, for instance, does not cause a broadcast.
                devices_changed = !Fold(old_name, r.name) || !Fold(old_port, r.port) ||
                                  ((p->rec.attributes ^ r.attributes) & PRINTER_ATTRIBUTE_SHARED) ||
                                  !Fold(p->rec.share, r.share);
                p->rec.name = r.name;
                p->rec.port = r.port;
                // These three bits are not taken from the caller. The default is held in
                // default_printer_, and local or network follows from the port: moving from LPT1:
                // to "\\SRV\LASER" makes the printer a network printer, whatever the caller sent.
                p->rec.attributes = (r.attributes & ~(PRINTER_ATTRIBUTE_DEFAULT | PRINTER_ATTRIBUTE_LOCAL |
                                                      PRINTER_ATTRIBUTE_NETWORK)) |
                                    PortKindAttribute(FirstPort(r.port));
                if (level == 2) {
                    p->rec.share = r.share;
                    p->rec.driver = r.driver;
                    p->rec.comment = r.comment;
                    p->rec.location = r.location;
                    p->rec.sep_file = r.sep_file;
                    // An empty print processor, datatype or devmode means "leave as it is". For
                    // the other strings, such as the comment or location, an empty value clears
                    // the field.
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
                // The bit can only make this printer the default. Sending a record without it does
                // not take the default away.
                if (r.attributes & PRINTER_ATTRIBUTE_DEFAULT) default_printer_ = p->rec.name;
                // Jobs, handles, sessions and default_printer_ refer to a printer by name, so each
                // must follow a rename or it would lose the printer. The old registry tree and
                // WIN.INI lines go first, and the new ones are written further down.
                if (!Fold(old_name, p->rec.name)) {
                    store_->DeleteTree(Hive::LocalMachine, PrinterKey(old_name));
                    store_->SetWinIniString("Devices", old_name, std::nullopt);
                    store_->SetWinIniString("PrinterPorts", old_name, std::nullopt);
                    for (auto& j : jobs_)
                        if (Fold(j->rec.printer, old_name)) j->rec.printer = p->rec.name;
                    for (auto& [hid, other] : handles_)
                        if (Fold(other.printer, old_name)) other.printer = p->rec.name;
                    // A rename leaves the printer's port open, as Windows does (it closes a
                    // port only when no printer uses it any more, when a job needs another
                    // language monitor, or at shutdown); the chain goes on under the new name.
                    for (auto& [k, s] : sessions_)
                        if (Fold(s->printer, old_name)) s->printer = p->rec.name;
                    if (Fold(default_printer_, old_name)) default_printer_ = p->rec.name;
                }
                // After a port change the open sessions no longer belong to the printer and are
                // detached from it. This compares with the new name, so it must come after the
                // rename above has been carried into the sessions.
                if (!Fold(old_port, p->rec.port))
                    for (auto& [k, s] : sessions_)
                        if (Fold(s->printer, p->rec.name)) s->printer.clear();
                MirrorPrinter(*p);
                // A rename has deleted the old tree together with its PrinterDriverData, so the
                // stored values are written again under the current name.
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
                    // The ids are collected first because cancelling can take jobs out of the list
                    // being walked. Each job is then looked up again, as it may have gone in the
                    // meantime.
                    std::vector<uint32_t> ids;
                    for (auto& j : jobs_)
                        if (Fold(j->rec.printer, p->rec.name)) ids.push_back(j->rec.id);
                    std::string name = p->rec.name;
                    for (auto id : ids)
                        if (auto* j = FindJob(id)) CancelJobLocked(*j);
                    // If the printer was pending deletion, cancelling its last job can remove the
                    // printer itself. The old pointer may then be invalid, so the printer is
                    // searched for by a copy of its name, and it may be null from here on.
                    p = FindPrinter(name);
                    break;
                }
                case PRINTER_CONTROL_SET_STATUS:
                    p->rec.status = r.status;
                    break;
                default:
                    return ERROR_INVALID_PRINTER_COMMAND;
            }
            // The commands change the status after the record was mirrored, so it is written once
            // more, unless the purge made the printer disappear.
            if (p) MirrorPrinter(*p);
            work_cv_.notify_all();
            lock.unlock();
            if (devices_changed) BroadcastDevicesChanged();
            return 0;
        }
        case Op::QueryData: {
            auto* h = FindHandle(in.U32());
            std::string value = in.Str();
            uint32_t size = in.U32();
            if (!in.ok()) return ERROR_INVALID_PARAMETER;
            if (!PrinterOf(h)) return ERROR_INVALID_HANDLE;
            // Once the lock is released another request may close the handle, so the query works
            // on a copy.
            Handle copy = *h;
            lock.unlock();
            return QueryPrinterData(copy, value, size, out);
        }
        case Op::ChangeData: {
            auto* h = FindHandle(in.U32());
            std::string value = in.Str();
            uint32_t type = in.U32();
            auto bytes = in.Bytes();
            if (!in.ok()) return ERROR_INVALID_PARAMETER;
            auto* p = PrinterOf(h);
            if (!p) return ERROR_INVALID_HANDLE;
            // The uppercased name is the key, so writing "Tray" and then "TRAY" changes one entry,
            // not two. The spelling given last is stored beside the value and used when the data
            // is mirrored again.
            p->data[UpperAnsi(value, config_.codepage)] = {value, BinaryValue(bytes, type)};
            store_->SetValue(Hive::LocalMachine, PrinterKey(p->rec.name) + "\\PrinterDriverData",
                             value, BinaryValue(bytes, type));
            out.U32(0);
            return 0;
        }
        case Op::CreatePrinter: {
            auto r = PrinterRecord::Read(in);
            bool admin = in.U32() != 0;
            if (!in.ok()) return ERROR_INVALID_PARAMETER;
            if (!admin) return ERROR_ACCESS_DENIED;
            // A backslash would split the name into several registry keys and make it look like a
            // path to another computer. A comma would break the device= line, where commas
            // separate the printer, driver and port.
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
            // The caller's record is taken whole, and then the fields that the spooler decides
            // itself are reset: server, status, job count and the three derived attributes. An
            // empty print processor or datatype gets a usual value, so that neither stays blank.
            p->rec = r;
            p->rec.server.clear();
            p->rec.status = 0;
            p->rec.jobs = 0;
            p->rec.attributes &=
                ~(PRINTER_ATTRIBUTE_DEFAULT | PRINTER_ATTRIBUTE_LOCAL | PRINTER_ATTRIBUTE_NETWORK);
            p->rec.attributes |= PortKindAttribute(first);
            if (p->rec.print_processor.empty()) p->rec.print_processor = "WINPRINT";
            if (p->rec.datatype.empty()) p->rec.datatype = "RAW";
            // Asks the request's record, because the bit has just been removed from the printer's
            // own. The first printer created becomes the default even without asking, since
            // default_printer_ is still empty.
            bool make_default =
                (r.attributes & PRINTER_ATTRIBUTE_DEFAULT) || default_printer_.empty();
            // p is empty after the move, so the steps below reach the printer through this
            // pointer.
            auto* added = p.get();
            printers_.push_back(std::move(p));
            // Must be set before mirroring, or the printer's key and the device= line would be
            // written without the new default.
            if (make_default) default_printer_ = added->rec.name;
            MirrorPrinter(*added);
            MirrorShare(*added, "");
            MirrorWinIni();
            // Creating a printer also opens it: the caller gets a handle with full access and has
            // to close it like one from Open.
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
        case Op::DeletePrinter: {
            auto* h = FindHandle(in.U32());
            auto* p = PrinterOf(h);
            if (!p) return ERROR_INVALID_HANDLE;
            if (!MayAdminister(*h)) return ERROR_ACCESS_DENIED;
            // A printer with jobs waits for them: it is marked pending deletion, takes no new
            // job, and goes when its last job has printed or been cancelled. A held printer
            // would never get there, so one with jobs cannot be deleted.
            if (CountJobs(p->rec.name) > 0) {
                if (p->rec.status & PRINTER_STATUS_PAUSED) return ERROR_ACCESS_DENIED;
                p->rec.status |= PRINTER_STATUS_PENDING_DELETION;
                // The mark is mirrored at once, so that programs reading the registry see the
                // pending deletion while the last jobs finish.
                MirrorPrinter(*p);
                return 0;
            }
            RemovePrinterLocked(p->rec.name);
            return 0;
        }
        case Op::GetDefault: {
            if (default_printer_.empty()) return ERROR_FILE_NOT_FOUND;
            out.Str(default_printer_);
            return 0;
        }
        case Op::SetDefault: {
            std::string name = in.Str();
            // An empty name asks the spooler to choose, and it takes the first printer in its
            // list. With no printers, or a name that cannot be resolved, the result is empty and
            // the present default stays.
            auto resolved = name.empty()
                                ? (printers_.empty() ? std::string() : printers_.front()->rec.name)
                                : ResolvePrinterName(name);
            if (resolved.empty()) return ERROR_INVALID_PRINTER_NAME;
            SetDefaultLocked(resolved);
            // Released first, so that the programs told about the change can call the spooler
            // without waiting for this request.
            lock.unlock();
            BroadcastDevicesChanged();
            return 0;
        }
        default:
            break;
    }
    // Reached only by an operation that none of the cases above handle.
    return ERROR_INVALID_FUNCTION;
}

}  // namespace winsim::spooler
