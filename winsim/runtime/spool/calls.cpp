// The spooler's client calls (winspool): each fills a request for the machine's spooler, or
// for the spooler of the machine a "\\SERVER\..." name points to, and lays out the answer.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "client.h"
#include "winsim/api/kernel.h"
#include "winsim/api/module.h"
#include "winsim/internal/machine.h"
#include "winsim/internal/paths.h"
#include "winsim/internal/named_faults.h"
#include "winsim/internal/spool_query.h"
#include "winsim/internal/text.h"

using namespace winsim;
using namespace winsim::spool;

namespace {

// Sets the last error and yields FALSE, so a BOOL call can end with "return Fail(...)". Calls that
// return a LONG, a handle or a job number set the error themselves, because FALSE is not their
// type.
BOOL Fail(DWORD error) {
    SetLastError(error);
    return FALSE;
}

// The operation code is the first field of a request. What the callers append after it has no
// names or tags here, so the order of the appends is part of the protocol and must not change on
// one side alone.
Writer Request(Op op) {
    Writer w;
    w.U32(static_cast<uint32_t>(op));
    return w;
}

// Keeps a null pointer apart from "", for arguments where leaving the value out differs from
// giving an empty one. Str below folds the two together.
std::optional<std::string> OptStr(LPCSTR s) {
    if (!s) return std::nullopt;
    return std::string(s);
}
std::string Str(LPCSTR s) {
    return s ? std::string(s) : std::string();
}

std::string ComputerName() {
    const auto* m = CurrentMachine();
    return m ? m->name : std::string();
}
std::string UserName() {
    const auto* m = CurrentMachine();
    return m ? m->user : std::string();
}
// A process on no machine counts as an administrator, so the rights checks further down let it
// through.
bool IsAdmin() {
    const auto* m = CurrentMachine();
    return !m || HasAdministratorRights(*m);
}

// "\\SERVER\rest" -> SERVER; "\\SERVER" -> SERVER; anything else -> "".
std::string ServerOf(const std::string& name) {
    // The length test comes first so that both index reads stay inside the string. A bare "\\" is
    // too short and names no server.
    if (name.size() < 3 || name[0] != '\\' || name[1] != '\\') return {};
    // The search starts behind the two leading backslashes. In "\\SRV\Laser" it finds position 5,
    // so the name is the 5 - 2 = 3 characters from position 2, "SRV".
    auto slash = name.find('\\', 2);
    return name.substr(2, slash == std::string::npos ? std::string::npos : slash - 2);
}

// The spooler that a server name (NULL, "", "\\NAME") means.
std::optional<std::filesystem::path> RunFor(LPCSTR server_name) {
    return SpoolerRunDir(ServerOf(Str(server_name)));
}

// Sets ERROR_INVALID_HANDLE itself, so callers just return their failure value on null. The shared
// pointer keeps the handle object alive for the length of the call, even if another thread closes
// the handle meanwhile.
std::shared_ptr<PrinterHandle> HandleOf(HANDLE h) {
    auto p = LookupHandleAs<PrinterHandle>(h);
    if (!p) SetLastError(ERROR_INVALID_HANDLE);
    return p;
}

// Starts a request about an open printer: the operation, then the spooler's own number for the
// handle as OpenPrinterA got it. Further fields go behind these two.
Writer HandleRequest(Op op, const PrinterHandle& h) {
    auto w = Request(op);
    w.U32(h.id);
    return w;
}

// Sends a request whose answer has no fields.
BOOL Simple(const std::filesystem::path& run, Writer& w) {
    // The answer's contents are dropped and just its error code counts, so a request whose answer
    // carries a status or a value must use Call directly.
    auto a = Call(run, w);
    return a.error ? Fail(a.error) : TRUE;
}

BOOL SimpleOnHandle(HANDLE h, Op op) {
    auto p = HandleOf(h);
    if (!p) return FALSE;
    auto w = HandleRequest(op, *p);
    return Simple(p->run, w);
}

// Reads a count and then that many records through T::Read. A failed read stops the loop, so a
// count of 1000 with data for two records does not build 1000 entries. A list that broke off is
// emptied rather than handed on in part.
template <class T>
std::vector<T> ReadList(Reader r) {
    std::vector<T> list;
    uint32_t n = r.U32();
    for (uint32_t i = 0; i < n && r.ok(); ++i) list.push_back(T::Read(r));
    if (!r.ok()) list.clear();
    return list;
}

// A printer of another machine is named as that machine's clients see it.
void AsRemote(PrinterRecord& r, const std::string& server) {
    // The server comes with its leading backslashes: "\\SRV" and "Laser" give "\\SRV\Laser". A
    // name that already begins with two backslashes is left alone, so no second prefix is added.
    // An empty server means a local printer and changes nothing.
    if (server.empty()) return;
    r.server = server;
    if (r.name.rfind("\\\\", 0) != 0) r.name = server + "\\" + r.name;
}

// A DEVMODE is a public part followed by private driver data, and its true length is the sum of
// its dmSize and dmDriverExtra fields, at offsets 36 and 38. A size of 156 with 100 extra bytes
// gives 256. Using sizeof instead would cut off the driver's part.
size_t DevModeSize(const DEVMODEA* dm) {
    if (!dm) return 0;
    WORD size, extra;
    std::memcpy(&size, reinterpret_cast<const BYTE*>(dm) + 36, 2);
    std::memcpy(&extra, reinterpret_cast<const BYTE*>(dm) + 38, 2);
    return size + extra;
}

// Copies the public and the private part together. The structure's own size fields decide how much
// is read, so they must match the memory behind the pointer.
std::vector<uint8_t> DevModeBytes(const DEVMODEA* dm) {
    auto* p = reinterpret_cast<const uint8_t*>(dm);
    return dm ? std::vector<uint8_t>(p, p + DevModeSize(dm)) : std::vector<uint8_t>();
}

// Turns a caller's structure into a record that owns copies of its strings. Null input and a level
// other than 2 or 5 both give nullopt, so a caller that needs to tell them apart has to look at
// the pointer too, as SetPrinterA does.
std::optional<PrinterRecord> FromInfo(DWORD level, LPBYTE info) {
    if (!info) return std::nullopt;
    PrinterRecord r;
    if (level == 2) {
        auto* i = reinterpret_cast<PRINTER_INFO_2A*>(info);
        r.name = Str(i->pPrinterName);
        r.share = Str(i->pShareName);
        r.port = Str(i->pPortName);
        r.driver = Str(i->pDriverName);
        r.comment = Str(i->pComment);
        r.location = Str(i->pLocation);
        r.devmode = DevModeBytes(i->pDevMode);
        r.sep_file = Str(i->pSepFile);
        r.print_processor = Str(i->pPrintProcessor);
        r.datatype = Str(i->pDatatype);
        r.parameters = Str(i->pParameters);
        r.attributes = i->Attributes;
        r.priority = i->Priority;
        r.default_priority = i->DefaultPriority;
        r.start_time = i->StartTime;
        r.until_time = i->UntilTime;
        r.status = i->Status;
        return r;
    }
    // Level 5 carries five values; the other fields of the record keep their defaults. The level
    // travels with the record in SetPrinterA, which lets the spooler know which fields were given.
    if (level == 5) {
        auto* i = reinterpret_cast<PRINTER_INFO_5A*>(info);
        r.name = Str(i->pPrinterName);
        r.port = Str(i->pPortName);
        r.attributes = i->Attributes;
        r.dns_timeout = i->DeviceNotSelectedTimeout;
        r.retry_timeout = i->TransmissionRetryTimeout;
        return r;
    }
    return std::nullopt;
}

// What the machine's edition knows. Windows 9x keeps no printer connections (a printer of
// another computer is a local printer on a "\\SERVER\SHARE" port) and so has no level 4, which
// lists printers and connections from the registry; the driver records of level 6 (hardware
// ID, provider, dates) came with NT 5. A process on no machine gets the newest behaviour.
bool OnWindows9x() {
    const auto* m = CurrentMachine();
    return m && !IsNT(m->edition);
}
bool PrinterLevelKnown(DWORD level) {
    return level != 4 || !OnWindows9x();
}
// Judges level 6 alone. True for another number does not mean that the level exists, just that the
// edition is no reason to refuse it.
bool DriverLevelKnown(DWORD level) {
    const auto* m = CurrentMachine();
    return level != 6 || !m || (IsNT(m->edition) && m->edition != Edition::NT4);
}

// Splits a list of strings that lie end to end and close with an empty one: "a\0b\0\0" gives "a"
// and "b". Each step skips the string and its terminator. Null and an immediately empty list both
// give no entries.
std::vector<std::string> MultiSz(LPCSTR s) {
    std::vector<std::string> list;
    while (s && *s) {
        list.emplace_back(s);
        s += std::strlen(s) + 1;
    }
    return list;
}

}  // namespace

WINSIM_API BOOL WINAPI OpenPrinterA(LPSTR pPrinterName, LPHANDLE phPrinter,
                                    LPPRINTER_DEFAULTSA pDefault) {
    // This check has to come before the handle is cleared, which writes through the pointer.
    // Clearing it early means that a later failure leaves the caller with a null handle.
    if (!phPrinter) return Fail(ERROR_INVALID_PARAMETER);
    *phPrinter = nullptr;
    std::string name = Str(pPrinterName);
    // An armed fault ends the call before any spooler is looked up or asked.
    if (DWORD fault = NamedFault(NamedFaultKind::PrinterOpen, name)) return Fail(fault);
    std::string server = ServerOf(name);
    auto run = SpoolerRunDir(server);
    if (!run) return Fail(ERROR_INVALID_PRINTER_NAME);
    // No defaults, or defaults with an access of 0, ask for plain use of the printer.
    uint32_t access =
        pDefault && pDefault->DesiredAccess ? pDefault->DesiredAccess : PRINTER_ACCESS_USE;
    auto w = Request(Op::Open);
    // The spooler gets the name as given, with null kept apart from "", and then the access,
    // rights, computer and user of the caller. The rights are sent along here, not judged.
    w.OptStr(OptStr(pPrinterName));
    w.U32(access);
    w.U32(IsAdmin());
    w.Str(ComputerName());
    w.Str(UserName());
    auto a = Call(*run, w);
    if (a.error) return Fail(a.error);
    auto r = a.reader();
    auto h = std::make_shared<PrinterHandle>();
    h->run = *run;
    h->id = r.U32();
    h->name = name;
    // Filled in for another computer alone; a name such as "\\THISPC\Laser" leaves it empty. Other
    // calls take an empty server to mean a local printer: StartDocPrinterA then opens the spool
    // file directly, AddJobA allows the job and GetPrinterA leaves the name as it is.
    if (!server.empty() && !IsThisComputer(server)) h->server = "\\\\" + server;
    // The handle is entered in the table after this test, so a broken answer never gives the
    // caller a handle.
    if (!r.ok()) return Fail(ERROR_INVALID_DATA);
    *phPrinter = InsertHandle(h);
    return TRUE;
}

WINSIM_API BOOL WINAPI ClosePrinter(HANDLE hPrinter) {
    // The lookup comes first so that a handle that is not a printer's is refused with
    // ERROR_INVALID_HANDLE instead of being removed.
    if (!HandleOf(hPrinter)) return FALSE;
    RemoveHandle(hPrinter);  // the handle object closes the spooler's side
    return TRUE;
}

WINSIM_API BOOL WINAPI EnumPrintersA(DWORD Flags, LPSTR Name, DWORD Level, LPBYTE pPrinterEnum,
                                     DWORD cbBuf, LPDWORD pcbNeeded, LPDWORD pcReturned) {
    if (!pcbNeeded || !pcReturned) return Fail(ERROR_INVALID_PARAMETER);
    if (!PrinterLevelKnown(Level)) return Fail(ERROR_INVALID_LEVEL);
    std::string server = ServerOf(Str(Name));
    // Another machine is asked when the flags call for a name or remote listing and the name
    // points elsewhere. Naming this computer, or giving a name without the two backslashes, lists
    // the local spooler's printers with the caller's own flags.
    bool remote = (Flags & (PRINTER_ENUM_NAME | PRINTER_ENUM_REMOTE)) && !server.empty() &&
                  !IsThisComputer(server);
    auto run = SpoolerRunDir(remote ? server : std::string());
    if (!run) return Fail(ERROR_INVALID_NAME);
    auto w = Request(Op::ListPrinters);
    // Another machine shows its shared printers.
    w.U32(remote ? (PRINTER_ENUM_LOCAL | PRINTER_ENUM_SHARED) : Flags);
    auto a = Call(*run, w);
    if (a.error) return Fail(a.error);
    // The records come back named as their own machine knows them, so those of a remote machine
    // get its prefix before they are laid out. The prefix makes the strings longer, so it must be
    // there before PackPrinters works out the size.
    auto list = ReadList<PrinterRecord>(a.reader());
    if (remote)
        for (auto& r : list) AsRemote(r, "\\\\" + server);
    return PackPrinters(Level, list, pPrinterEnum, cbBuf, pcbNeeded, pcReturned);
}

// The spooler is asked anew on each call, also when the caller just wants the size. A printer
// changed between the two usual calls can therefore need more room than the first one reported.
WINSIM_API BOOL WINAPI GetPrinterA(HANDLE hPrinter, DWORD Level, LPBYTE pPrinter, DWORD cbBuf,
                                   LPDWORD pcbNeeded) {
    auto h = HandleOf(hPrinter);
    if (!h) return FALSE;
    if (!pcbNeeded) return Fail(ERROR_INVALID_PARAMETER);
    if (!PrinterLevelKnown(Level)) return Fail(ERROR_INVALID_LEVEL);
    auto w = HandleRequest(Op::QueryPrinter, *h);
    auto a = Call(h->run, w);
    if (a.error) return Fail(a.error);
    auto r = a.reader();
    auto rec = PrinterRecord::Read(r);
    if (!r.ok()) return Fail(ERROR_INVALID_DATA);
    AsRemote(rec, h->server);
    // A single record uses the same layout code as a list. The null stands where the enumerating
    // calls pass their count of entries.
    return PackPrinters(Level, {rec}, pPrinter, cbBuf, pcbNeeded, nullptr);
}

WINSIM_API BOOL WINAPI SetPrinterA(HANDLE hPrinter, DWORD Level, LPBYTE pPrinter, DWORD Command) {
    auto h = HandleOf(hPrinter);
    if (!h) return FALSE;
    std::optional<PrinterRecord> rec;
    // Level 0 carries no record, and the command alone says what to do, so pPrinter is not read.
    if (Level != 0) {
        rec = FromInfo(Level, pPrinter);
        // A pointer that gave no record means an unknown level. A null pointer passes and reaches
        // the spooler as a change without a record.
        if (!rec && pPrinter) return Fail(ERROR_INVALID_LEVEL);
    }
    auto w = HandleRequest(Op::ChangePrinter, *h);
    w.U32(Level);
    w.U32(Command);
    // Tells the spooler whether a record follows, since the request has no other mark for it.
    w.U32(rec.has_value());
    // Undoes what AsRemote did in GetPrinterA, so that a caller can change a field and hand the
    // record back. For the server "\\SRV", the name "\\SRV\Laser" loses 5 + 1 characters and
    // becomes "Laser"; otherwise the prefix would look like a new name.
    if (rec) {
        // A remote printer keeps its own name on its server.
        if (!h->server.empty() && rec->name.rfind(h->server + "\\", 0) == 0)
            rec->name = rec->name.substr(h->server.size() + 1);
        rec->Write(w);
    }
    return Simple(h->run, w);
}

// The printer data calls return their error code as the result, unlike the BOOL calls around them,
// so Fail has no place here.
WINSIM_API DWORD WINAPI GetPrinterDataA(HANDLE hPrinter, LPSTR pValueName, LPDWORD pType,
                                        LPBYTE pData, DWORD nSize, LPDWORD pcbNeeded) {
    auto h = HandleOf(hPrinter);
    if (!h) return ERROR_INVALID_HANDLE;
    if (!pcbNeeded) return ERROR_INVALID_PARAMETER;
    auto w = HandleRequest(Op::QueryData, *h);
    w.Str(Str(pValueName));
    // Without a buffer the room is sent as 0, whatever nSize says, which makes the call a question
    // for the size.
    w.U32(pData ? nSize : 0);
    auto a = Call(h->run, w);
    if (a.error) return a.error;
    auto r = a.reader();
    // There are two levels of failure: a.error for the request itself and this status for the
    // value asked for. The fields must be read in the order status, type, size needed, bytes.
    DWORD status = r.U32();
    DWORD type = r.U32();
    DWORD needed = r.U32();
    auto bytes = r.Bytes();
    if (!r.ok()) return ERROR_INVALID_DATA;
    *pcbNeeded = needed;
    // Type and size are handed out before the status is looked at, so a caller whose buffer was
    // too small still learns how much to allocate.
    if (pType) *pType = type;
    if (status == 0 && !bytes.empty()) {
        // Checks the length again before the copy, whatever room the request stated. Twelve bytes
        // for a buffer of eight give ERROR_MORE_DATA and leave the buffer untouched.
        if (!pData || bytes.size() > nSize) return ERROR_MORE_DATA;
        std::memcpy(pData, bytes.data(), bytes.size());
    }
    return status;
}

WINSIM_API DWORD WINAPI SetPrinterDataA(HANDLE hPrinter, LPSTR pValueName, DWORD Type, LPBYTE pData,
                                        DWORD cbData) {
    auto h = HandleOf(hPrinter);
    if (!h) return ERROR_INVALID_HANDLE;
    // A null pointer with a length of 0 is accepted and stores an empty value; null with a length
    // is an error.
    if (!pValueName || (!pData && cbData)) return ERROR_INVALID_PARAMETER;
    auto w = HandleRequest(Op::ChangeData, *h);
    w.Str(pValueName);
    w.U32(Type);
    w.Bytes({pData, cbData});
    auto a = Call(h->run, w);
    if (a.error) return a.error;
    // The request can succeed while the change is refused, so the spooler's own status is the
    // result.
    return a.reader().U32();
}

WINSIM_API BOOL WINAPI EnumJobsA(HANDLE hPrinter, DWORD FirstJob, DWORD NoJobs, DWORD Level,
                                 LPBYTE pJob, DWORD cbBuf, LPDWORD pcbNeeded, LPDWORD pcReturned) {
    auto h = HandleOf(hPrinter);
    if (!h) return FALSE;
    if (!pcbNeeded || !pcReturned) return Fail(ERROR_INVALID_PARAMETER);
    auto w = HandleRequest(Op::ListJobs, *h);
    w.U32(FirstJob);
    w.U32(NoJobs);
    auto a = Call(h->run, w);
    if (a.error) return Fail(a.error);
    // A job list that could not be read in full arrives here empty, as ReadList drops partial
    // lists.
    return PackJobs(Level, ReadList<JobRecord>(a.reader()), pJob, cbBuf, pcbNeeded, pcReturned);
}

WINSIM_API BOOL WINAPI GetJobA(HANDLE hPrinter, DWORD JobId, DWORD Level, LPBYTE pJob, DWORD cbBuf,
                               LPDWORD pcbNeeded) {
    auto h = HandleOf(hPrinter);
    if (!h) return FALSE;
    if (!pcbNeeded) return Fail(ERROR_INVALID_PARAMETER);
    auto w = HandleRequest(Op::QueryJob, *h);
    w.U32(JobId);
    auto a = Call(h->run, w);
    if (a.error) return Fail(a.error);
    auto r = a.reader();
    auto rec = JobRecord::Read(r);
    if (!r.ok()) return Fail(ERROR_INVALID_DATA);
    return PackJobs(Level, {rec}, pJob, cbBuf, pcbNeeded, nullptr);
}

WINSIM_API BOOL WINAPI SetJobA(HANDLE hPrinter, DWORD JobId, DWORD Level, LPBYTE pJob,
                               DWORD Command) {
    auto h = HandleOf(hPrinter);
    if (!h) return FALSE;
    // Of the caller's structure just the document name and the priority are taken over; the
    // record's other fields keep their defaults. Level 0 sends the command without a record.
    std::optional<JobRecord> rec;
    if (Level == 1 && pJob) {
        auto* j = reinterpret_cast<JOB_INFO_1A*>(pJob);
        rec = JobRecord{};
        rec->document = Str(j->pDocument);
        rec->priority = j->Priority;
    } else if (Level == 2 && pJob) {
        auto* j = reinterpret_cast<JOB_INFO_2A*>(pJob);
        rec = JobRecord{};
        rec->document = Str(j->pDocument);
        rec->priority = j->Priority;
    } else if (Level != 0) {
        return Fail(ERROR_INVALID_LEVEL);
    }
    auto w = HandleRequest(Op::ControlJob, *h);
    w.U32(JobId);
    w.U32(Command);
    w.U32(rec.has_value());
    if (rec) rec->Write(w);
    return Simple(h->run, w);
}

// A fault armed by name for the printer of a handle (`winsim fault`), 0 when none.
uint32_t FaultOf(const PrinterHandle& h, NamedFaultKind kind) {
    // OpenPrinterA stores the name as its caller wrote it, and that spelling is what is looked up
    // here.
    return NamedFault(kind, h.name);
}

// The page and document calls with a fault armed for their printer fail with its error.
BOOL PageCall(HANDLE hPrinter, Op op, NamedFaultKind kind) {
    // The fault is tested after the handle, so a bad handle still reports ERROR_INVALID_HANDLE,
    // and before the request, so the spooler hears nothing of a call that is made to fail.
    auto h = HandleOf(hPrinter);
    if (!h) return FALSE;
    if (DWORD fault = FaultOf(*h, kind)) return Fail(fault);
    auto w = HandleRequest(op, *h);
    return Simple(h->run, w);
}

WINSIM_API DWORD WINAPI StartDocPrinterA(HANDLE hPrinter, DWORD Level, LPBYTE pDocInfo) {
    auto h = HandleOf(hPrinter);
    if (!h) return 0;
    // The delay comes before the failure, so a printer with both armed first waits and then fails.
    if (DWORD delay = FaultOf(*h, NamedFaultKind::PrinterStartDocDelay)) Sleep(delay);
    if (DWORD fault = FaultOf(*h, NamedFaultKind::PrinterStartDoc)) {
        SetLastError(fault);
        return 0;
    }
    if ((Level != 1 && Level != 2 && Level != 3) || !pDocInfo) {
        // Separates the two reasons for landing here: level 2 with a null pointer is a bad
        // parameter, level 4 is a bad level.
        SetLastError(Level >= 1 && Level <= 3 ? ERROR_INVALID_PARAMETER : ERROR_INVALID_LEVEL);
        return 0;
    }
    auto* doc = reinterpret_cast<DOC_INFO_1A*>(pDocInfo);  // levels 2 and 3 begin the same way
    auto w = HandleRequest(Op::StartDoc, *h);
    w.Str(Str(doc->pDocName));
    // A missing output file or datatype stays missing in the request instead of turning into an
    // empty name.
    w.OptStr(OptStr(doc->pOutputFile));
    w.OptStr(OptStr(doc->pDatatype));
    w.Str(ComputerName());
    w.Str(UserName());
    auto a = Call(h->run, w);
    if (a.error) {
        SetLastError(a.error);
        return 0;
    }
    auto r = a.reader();
    DWORD job = r.U32();
    std::string spool_file = r.Str();
    // The handle's spool file is shared by the threads that use the handle, so it is swapped under
    // the document lock. A file left from an earlier document is closed first, or this document's
    // bytes could go into it.
    std::lock_guard lock(h->document_mu);
    h->CloseSpoolFile();
    // The document's bytes go straight to its spool file when its printer is on this computer,
    // rather than through the spooler's connection; without the file they go that way still.
    if (r.ok() && h->server.empty() && !spool_file.empty())
        h->spool_fd = ::open(spool_file.c_str(), O_WRONLY | O_CLOEXEC);
    // A failed open leaves -1 in spool_fd, which WritePrinter takes as the sign to send the bytes
    // through the spooler. The document has started either way, so the job number is returned.
    return job;
}

WINSIM_API BOOL WINAPI StartPagePrinter(HANDLE hPrinter) {
    return PageCall(hPrinter, Op::StartPage, NamedFaultKind::PrinterStartPage);
}
WINSIM_API BOOL WINAPI EndPagePrinter(HANDLE hPrinter) {
    return PageCall(hPrinter, Op::EndPage, NamedFaultKind::PrinterEndPage);
}
// The document's spool file is let go before its end reaches the spooler: nothing of this
// process writes to it once the spooler may have handed it to another job.
WINSIM_API BOOL WINAPI EndDocPrinter(HANDLE hPrinter) {
    auto h = HandleOf(hPrinter);
    if (!h) return FALSE;
    // A fault leaves before the spool file is closed, so the document stays open and can still be
    // written or ended later.
    if (DWORD fault = FaultOf(*h, NamedFaultKind::PrinterEndDoc)) return Fail(fault);
    {
        // WritePrinter holds this lock while it writes to the file, so closing waits until that
        // write is done. The block ends before the request, so the lock is not held while the
        // spooler answers.
        std::lock_guard lock(h->document_mu);
        h->CloseSpoolFile();
    }
    auto w = HandleRequest(Op::EndDoc, *h);
    return Simple(h->run, w);
}
// Closes the spool file ahead of the request for the same reason as EndDocPrinter. An abort from
// another thread thus waits for a file write that is under way.
WINSIM_API BOOL WINAPI AbortPrinter(HANDLE hPrinter) {
    auto h = HandleOf(hPrinter);
    if (!h) return FALSE;
    {
        std::lock_guard lock(h->document_mu);
        h->CloseSpoolFile();
    }
    auto w = HandleRequest(Op::Abort, *h);
    return Simple(h->run, w);
}

// The record and its path string are laid out in the caller's buffer, the path behind the
// record. A buffer too small for both fails with the size needed and adds no job.
WINSIM_API BOOL WINAPI AddJobA(HANDLE hPrinter, DWORD Level, LPBYTE pData, DWORD cbBuf, LPDWORD pcbNeeded) {
    auto h = HandleOf(hPrinter);
    if (!h) return FALSE;
    if (Level != 1) return Fail(ERROR_INVALID_LEVEL);
    if (!pcbNeeded || (!pData && cbBuf)) return Fail(ERROR_INVALID_PARAMETER);
    // The caller writes the spool file itself, so it must be on this computer.
    if (!h->server.empty()) return Fail(ERROR_NOT_SUPPORTED);
    constexpr DWORD kRecord = sizeof(ADDJOB_INFO_1A);
    auto w = HandleRequest(Op::NewFileJob, *h);
    // Tells the spooler how much room is left for the path. With a 16-byte record a buffer of 100
    // leaves 84; a buffer no larger than the record leaves 0, and the test keeps the unsigned
    // subtraction from wrapping.
    w.U32(cbBuf > kRecord ? cbBuf - kRecord : 0);
    w.Str(ComputerName());
    w.Str(UserName());
    auto a = Call(h->run, w);
    if (a.error) return Fail(a.error);
    auto r = a.reader();
    // The answer starts with whether a job was made and the bytes its path needs. The total is
    // handed out in both cases: a path of 20 characters and its terminator behind a 16-byte record
    // need 37.
    bool made = r.U32() != 0;
    *pcbNeeded = kRecord + r.U32();
    if (!made) return Fail(ERROR_INSUFFICIENT_BUFFER);
    uint32_t id = r.U32();
    std::string path = r.Str();
    // Measures the path itself against the buffer before the copy, independent of the size that
    // the spooler reported.
    if (!r.ok() || kRecord + path.size() + 1 > cbBuf) return Fail(ERROR_INVALID_DATA);
    auto* info = reinterpret_cast<ADDJOB_INFO_1A*>(pData);
    char* text = reinterpret_cast<char*>(pData) + kRecord;
    std::memcpy(text, path.c_str(), path.size() + 1);
    // The pointer leads into the caller's own buffer, so the path lives as long as that buffer and
    // needs no freeing of its own.
    info->Path = text;
    info->JobId = id;
    return TRUE;
}

// Second half of AddJobA: the caller has written the file at the returned path and now releases
// the job by its number.
WINSIM_API BOOL WINAPI ScheduleJob(HANDLE hPrinter, DWORD JobId) {
    auto h = HandleOf(hPrinter);
    if (!h) return FALSE;
    auto w = HandleRequest(Op::ScheduleFileJob, *h);
    w.U32(JobId);
    return Simple(h->run, w);
}

namespace {

// WritePrinter on a document whose spool file this process writes: each piece goes to the file,
// then the spooler counts it (and may print it at once), or refuses it (a cancelled job) and
// the piece stays uncounted. A full disk ends the call with what was written before. Holds the
// handle's document lock.
BOOL WriteSpoolFile(PrinterHandle& h, const uint8_t* bytes, DWORD size, LPDWORD written) {
    DWORD done = 0;
    // The body runs at least once, so a write of 0 bytes still reaches the spooler and can be
    // refused, for example on a cancelled job.
    do {
        DWORD n = std::min<DWORD>(size - done, kWriteChunk);
        DWORD put = 0;
        while (put < n) {
            // pwrite may take fewer bytes than asked, hence the loop. The position is computed
            // from spool_written, not taken from the file, so a piece that the spooler refused is
            // simply overwritten by the next write.
            ssize_t w = ::pwrite(h.spool_fd, bytes + done + put, n - put,
                                 static_cast<off_t>(h.spool_written + put));
            // An interrupted call wrote nothing and is tried again. Another error, or no progress,
            // ends the piece with put below n.
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) break;
            put += static_cast<DWORD>(w);
        }
        // Reports what did reach the file, even if it is less than the piece. If the disk fills
        // after 300 bytes of a 1000-byte piece, those 300 are counted and added to the caller's
        // total, and then the test below fails the call. The second condition lets an empty write
        // through.
        if (put > 0 || n == 0) {
            auto w = HandleRequest(Op::Spooled, h);
            w.U32(put);
            auto a = Call(h.run, w);
            if (a.error) return Fail(a.error);
            // The totals move after the spooler has accepted the piece, never before, so the
            // offset and its own count stay in step.
            h.spool_written += put;
            done += put;
            *written = done;
        }
        if (put < n) return Fail(ERROR_DISK_FULL);
    } while (done < size);
    return TRUE;
}

}  // namespace

WINSIM_API BOOL WINAPI WritePrinter(HANDLE hPrinter, LPVOID pBuf, DWORD cbBuf, LPDWORD pcWritten) {
    // Cleared ahead of the checks, so a call that fails early reports 0 bytes written.
    if (pcWritten) *pcWritten = 0;
    auto h = HandleOf(hPrinter);
    if (!h) return FALSE;
    if (!pcWritten || (!pBuf && cbBuf)) return Fail(ERROR_INVALID_PARAMETER);
    if (DWORD fault = FaultOf(*h, NamedFaultKind::PrinterWrite)) return Fail(fault);
    // A short write: only the first bytes go, and the call succeeds.
    if (DWORD most = FaultOf(*h, NamedFaultKind::PrinterWriteShort)) cbBuf = std::min(cbBuf, most);
    auto* bytes = static_cast<const uint8_t*>(pBuf);
    {
        // The lock is held for the whole file write, which keeps the offset right between threads
        // and the file open. It is released before the slower route below, which does not use the
        // file.
        std::unique_lock lock(h->document_mu);
        if (h->spool_fd >= 0) return WriteSpoolFile(*h, bytes, cbBuf, pcWritten);
    }
    // Without a spool file the bytes go through the connection in pieces. The loop advances by
    // what the spooler says it took: if it takes 6 of 10 bytes, the next request starts at byte 6
    // with the remaining 4. If a later piece fails, the caller still sees the count of the earlier
    // ones.
    DWORD done = 0;
    do {
        DWORD n = std::min<DWORD>(cbBuf - done, kWriteChunk);
        auto w = HandleRequest(Op::Write, *h);
        w.LastBytes({bytes + done, n});
        auto a = Call(h->run, w);
        if (a.error) return Fail(a.error);
        done += a.reader().U32();
        *pcWritten = done;
    } while (done < cbBuf);
    return TRUE;
}

WINSIM_API BOOL WINAPI EnumPortsA(LPSTR pName, DWORD Level, LPBYTE pPorts, DWORD cbBuf,
                                  LPDWORD pcbNeeded, LPDWORD pcReturned) {
    if (!pcbNeeded || !pcReturned) return Fail(ERROR_INVALID_PARAMETER);
    // The name alone chooses the spooler here. A name without two leading backslashes gives an
    // empty server name, the same as null.
    auto run = RunFor(pName);
    if (!run) return Fail(ERROR_INVALID_NAME);
    auto w = Request(Op::ListPorts);
    auto a = Call(*run, w);
    if (a.error) return Fail(a.error);
    return PackPorts(Level, ReadList<PortRecord>(a.reader()), pPorts, cbBuf, pcbNeeded, pcReturned);
}

WINSIM_API BOOL WINAPI EnumMonitorsA(LPSTR pName, DWORD Level, LPBYTE pMonitors, DWORD cbBuf,
                                     LPDWORD pcbNeeded, LPDWORD pcReturned) {
    if (!pcbNeeded || !pcReturned) return Fail(ERROR_INVALID_PARAMETER);
    auto run = RunFor(pName);
    if (!run) return Fail(ERROR_INVALID_NAME);
    auto w = Request(Op::ListMonitors);
    auto a = Call(*run, w);
    if (a.error) return Fail(a.error);
    return PackMonitors(Level, ReadList<MonitorRecord>(a.reader()), pMonitors, cbBuf, pcbNeeded,
                        pcReturned);
}

WINSIM_API BOOL WINAPI GetPrinterDriverA(HANDLE hPrinter, LPSTR pEnvironment, DWORD Level,
                                         LPBYTE pDriverInfo, DWORD cbBuf, LPDWORD pcbNeeded) {
    auto h = HandleOf(hPrinter);
    if (!h) return FALSE;
    if (!pcbNeeded) return Fail(ERROR_INVALID_PARAMETER);
    // An edition's missing level is refused here, before the armed fault and the spooler come into
    // play.
    if (!DriverLevelKnown(Level)) return Fail(ERROR_INVALID_LEVEL);
    if (DWORD fault = NamedFault(NamedFaultKind::PrinterDriver, h->name)) return Fail(fault);
    auto w = HandleRequest(Op::GetDriver, *h);
    w.OptStr(OptStr(pEnvironment));
    auto a = Call(h->run, w);
    if (a.error) return Fail(a.error);
    auto r = a.reader();
    auto rec = DriverRecord::Read(r);
    if (!r.ok()) return Fail(ERROR_INVALID_DATA);
    return PackDrivers(Level, {rec}, pDriverInfo, cbBuf, pcbNeeded, nullptr);
}

WINSIM_API BOOL WINAPI EnumPrinterDriversA(LPSTR pName, LPSTR pEnvironment, DWORD Level,
                                           LPBYTE pDriverInfo, DWORD cbBuf, LPDWORD pcbNeeded,
                                           LPDWORD pcReturned) {
    if (!pcbNeeded || !pcReturned) return Fail(ERROR_INVALID_PARAMETER);
    if (!DriverLevelKnown(Level)) return Fail(ERROR_INVALID_LEVEL);
    auto run = RunFor(pName);
    if (!run) return Fail(ERROR_INVALID_NAME);
    auto w = Request(Op::EnumDrivers);
    w.OptStr(OptStr(pEnvironment));
    auto a = Call(*run, w);
    if (a.error) return Fail(a.error);
    return PackDrivers(Level, ReadList<DriverRecord>(a.reader()), pDriverInfo, cbBuf, pcbNeeded,
                       pcReturned);
}

WINSIM_API BOOL WINAPI GetPrinterDriverDirectoryA(LPSTR pName, LPSTR pEnvironment, DWORD Level,
                                                  LPBYTE pDriverDirectory, DWORD cbBuf,
                                                  LPDWORD pcbNeeded) {
    if (!pcbNeeded) return Fail(ERROR_INVALID_PARAMETER);
    if (Level != 1) return Fail(ERROR_INVALID_LEVEL);
    auto run = RunFor(pName);
    if (!run) return Fail(ERROR_INVALID_NAME);
    auto w = Request(Op::DriverDirectory);
    w.OptStr(OptStr(pEnvironment));
    auto a = Call(*run, w);
    if (a.error) return Fail(a.error);
    std::string dir = a.reader().Str();
    *pcbNeeded = static_cast<DWORD>(dir.size() + 1);
    if (!pDriverDirectory || cbBuf < dir.size() + 1) return Fail(ERROR_INSUFFICIENT_BUFFER);
    std::memcpy(pDriverDirectory, dir.c_str(), dir.size() + 1);
    return TRUE;
}

// The printer's driver answers through its configuration file's DrvDocumentProperties (the
// same arguments as this call); a driver without one hands out the printer's default mode.
WINSIM_API LONG WINAPI DocumentPropertiesA(HWND hWnd, HANDLE hPrinter, LPSTR pDeviceName,
                                           PDEVMODEA pDevModeOutput, PDEVMODEA pDevModeInput,
                                           DWORD fMode) {
    HANDLE own = nullptr;
    if (!hPrinter) {
        if (!OpenPrinterA(pDeviceName, &own, nullptr)) return -1;
        hPrinter = own;
    }
    // Closes the printer on every way out of the function, but just when it was opened here. With
    // a handle from the caller, own stays null and that handle is left open.
    struct Closer {
        HANDLE h;
        ~Closer() {
            if (h) ClosePrinter(h);
        }
    } closer{own};

    // QuerySpooler supplies the buffer and its size through this callback. The fourth argument, a
    // count of entries, has no use for a call that returns one record.
    auto driver = QuerySpooler([&](LPBYTE b, DWORD n, LPDWORD need, LPDWORD) {
        return GetPrinterDriverA(hPrinter, nullptr, 2, b, n, need);
    });
    if (!driver.empty()) {
        // The structure's strings are reached through pointers, so the driver buffer has to stay
        // alive while info is in use.
        auto* info = reinterpret_cast<DRIVER_INFO_2A*>(driver.data());
        if (info->pConfigFile && *info->pConfigFile)
            if (HMODULE module = LoadLibraryA(info->pConfigFile)) {
                using Fn = LONG(WINAPI*)(HWND, HANDLE, LPSTR, PDEVMODEA, PDEVMODEA, DWORD);
                auto fn = reinterpret_cast<Fn>(GetProcAddress(module, "DrvDocumentProperties"));
                // The library is freed after the call, not before, as the function's code lives in
                // it. Without the export, 0 is a mere filler: the test behind FreeLibrary ignores
                // it and the default mode below answers instead.
                LONG result =
                    fn ? fn(hWnd, hPrinter, pDeviceName, pDevModeOutput, pDevModeInput, fMode) : 0;
                FreeLibrary(module);
                if (fn) return result;
            }
    }

    auto printer = QuerySpooler([&](LPBYTE b, DWORD n, LPDWORD need, LPDWORD) {
        return GetPrinterA(hPrinter, 2, b, n, need);
    });
    if (printer.empty()) return -1;
    // The mode belongs to the queried buffer, so it is measured and copied while printer is still
    // in scope.
    auto* dm = reinterpret_cast<PRINTER_INFO_2A*>(printer.data())->pDevMode;
    if (!dm) {
        SetLastError(ERROR_INVALID_DATA);
        return -1;
    }
    // Mode 0 asks for the size in bytes, with the driver's private part included: 156 + 100 gives
    // 256.
    if (fMode == 0) return static_cast<LONG>(DevModeSize(dm));
    if (fMode & DM_OUT_BUFFER) {
        if (!pDevModeOutput) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return -1;
        }
        // The call has no argument for the size of the output buffer, so the caller must have
        // allocated what mode 0 reported.
        std::memcpy(pDevModeOutput, dm, DevModeSize(dm));
    }
    return 1;  // IDOK
}

WINSIM_API HANDLE WINAPI AddPrinterA(LPSTR pName, DWORD Level, LPBYTE pPrinter) {
    if (Level != 2) {
        SetLastError(ERROR_INVALID_LEVEL);
        return nullptr;
    }
    auto rec = FromInfo(2, pPrinter);
    auto run = RunFor(pName);
    // Both values are worked out before either is judged. If both are missing, the missing record
    // decides and the error is ERROR_INVALID_PARAMETER.
    if (!rec || !run) {
        SetLastError(rec ? ERROR_INVALID_NAME : ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto w = Request(Op::CreatePrinter);
    rec->Write(w);
    // The caller's rights go along for the spooler to weigh, whereas AddPrinterDriverA and
    // AddMonitorA refuse a non-administrator before sending anything.
    w.U32(IsAdmin());
    auto a = Call(*run, w);
    if (a.error) {
        SetLastError(a.error);
        return nullptr;
    }
    auto h = std::make_shared<PrinterHandle>();
    h->run = *run;
    // The answer is the number of a handle on the new printer, so the caller gets an open printer
    // and must close it with ClosePrinter.
    h->id = a.reader().U32();
    return InsertHandle(h);
}

WINSIM_API BOOL WINAPI AddPrinterDriverA(LPSTR pName, DWORD Level, LPBYTE pDriverInfo) {
    if ((Level != 2 && Level != 3 && Level != 6) || !DriverLevelKnown(Level)) return Fail(ERROR_INVALID_LEVEL);
    if (!pDriverInfo) return Fail(ERROR_INVALID_PARAMETER);
    if (!IsAdmin()) return Fail(ERROR_ACCESS_DENIED);
    auto run = RunFor(pName);
    if (!run) return Fail(ERROR_INVALID_NAME);
    auto* i = reinterpret_cast<DRIVER_INFO_6A*>(pDriverInfo);  // the levels share their beginning
    DriverRecord d;
    d.version = i->cVersion;
    d.name = Str(i->pName);
    d.environment = Str(i->pEnvironment);
    d.driver_path = Str(i->pDriverPath);
    d.data_file = Str(i->pDataFile);
    d.config_file = Str(i->pConfigFile);
    // A level 2 structure ends with the configuration file. The fields from here on lie beyond the
    // caller's memory at that level, so they must not be read without this test, and the same
    // holds for the level 6 fields below.
    if (Level >= 3) {
        d.help_file = Str(i->pHelpFile);
        d.dependent_files = MultiSz(i->pDependentFiles);
        d.monitor = Str(i->pMonitorName);
        d.default_datatype = Str(i->pDefaultDataType);
    }
    if (Level == 6) {
        d.previous_names = MultiSz(i->pszzPreviousNames);
        // Joins the two 32-bit halves of the FILETIME. The high half is widened before the shift,
        // as a 32-bit value cannot be shifted by 32: high 1 and low 2 give 4294967298.
        d.driver_date =
            (uint64_t(i->ftDriverDate.dwHighDateTime) << 32) | i->ftDriverDate.dwLowDateTime;
        d.driver_version = i->dwlDriverVersion;
        d.manufacturer = Str(i->pszMfgName);
        d.oem_url = Str(i->pszOEMUrl);
        d.hardware_id = Str(i->pszHardwareID);
        d.provider = Str(i->pszProvider);
    }
    auto w = Request(Op::AddDriver);
    d.Write(w);
    return Simple(*run, w);
}

WINSIM_API BOOL WINAPI AddMonitorA(LPSTR pName, DWORD Level, LPBYTE pMonitors) {
    if (Level != 2) return Fail(ERROR_INVALID_LEVEL);
    if (!pMonitors) return Fail(ERROR_INVALID_PARAMETER);
    if (!IsAdmin()) return Fail(ERROR_ACCESS_DENIED);
    auto run = RunFor(pName);
    if (!run) return Fail(ERROR_INVALID_NAME);
    auto* m = reinterpret_cast<MONITOR_INFO_2A*>(pMonitors);
    auto w = Request(Op::InstallMonitor);
    // The record is filled by position, in the order name, environment, DLL, so a change to the
    // order of its fields would mix these up without a compile error.
    MonitorRecord{Str(m->pName), Str(m->pEnvironment), Str(m->pDLLName)}.Write(w);
    return Simple(*run, w);
}

// Adding a port asks the user for its name on Windows; winsim has nobody to ask, so a name
// that is not a server name is taken as the new port's name.
WINSIM_API BOOL WINAPI AddPortA(LPSTR pName, HWND hWnd, LPSTR pMonitorName) {
    std::string name = Str(pName);
    // An empty name and one that begins with two backslashes cannot name a new port here, so both
    // are refused.
    if (name.empty() || name.rfind("\\\\", 0) == 0) return Fail(ERROR_NOT_SUPPORTED);
    // The structure borrows the caller's string and lives on the stack. That is enough, because
    // AddPortExA copies the name into its request before it returns. The rights check happens
    // there too.
    PORT_INFO_1A info{pName};
    return AddPortExA(nullptr, 1, reinterpret_cast<LPBYTE>(&info), pMonitorName);
}

WINSIM_API BOOL WINAPI AddPortExA(LPSTR pName, DWORD Level, LPBYTE pBuffer, LPSTR pMonitorName) {
    if (Level != 1 && Level != 2) return Fail(ERROR_INVALID_LEVEL);
    if (!pBuffer) return Fail(ERROR_INVALID_PARAMETER);
    if (!IsAdmin()) return Fail(ERROR_ACCESS_DENIED);
    auto run = RunFor(pName);
    if (!run) return Fail(ERROR_INVALID_NAME);
    auto w = Request(Op::CreatePort);
    // Level 2 begins with the port name just as level 1 does, so the level 1 type reads both. Its
    // other fields are not passed on.
    w.Str(Str(reinterpret_cast<PORT_INFO_1A*>(pBuffer)->pName));
    w.Str(Str(pMonitorName));
    return Simple(*run, w);
}

WINSIM_API BOOL WINAPI DeletePortA(LPSTR pName, HWND hWnd, LPSTR pPortName) {
    auto run = RunFor(pName);
    if (!run) return Fail(ERROR_INVALID_NAME);
    auto w = Request(Op::DeletePort);
    w.Str(Str(pPortName));
    return Simple(*run, w);
}

WINSIM_API BOOL WINAPI DeletePrinter(HANDLE hPrinter) {
    // A bad handle falls through to SimpleOnHandle, which looks it up again and returns the
    // failure. The handle itself stays in the table after the deletion, so the caller still has to
    // close it.
    if (auto h = HandleOf(hPrinter))
        if (DWORD fault = FaultOf(*h, NamedFaultKind::PrinterDelete)) return Fail(fault);
    return SimpleOnHandle(hPrinter, Op::DeletePrinter);
}

WINSIM_API BOOL WINAPI AddPrinterConnectionA(LPSTR pName) {
    if (OnWindows9x()) return Fail(ERROR_NOT_SUPPORTED);
    std::string name = Str(pName);
    std::string server = ServerOf(name);
    // Both parts are required: "\\SRV" has no backslash after position 2 and so names no printer.
    if (server.empty() || name.find('\\', 2) == std::string::npos)
        return Fail(ERROR_INVALID_PRINTER_NAME);
    // The server must know the printer; the connection keeps its driver's name.
    HANDLE h;
    // Whatever kept the printer from opening, the caller sees ERROR_INVALID_PRINTER_NAME.
    if (!OpenPrinterA(pName, &h, nullptr)) return Fail(ERROR_INVALID_PRINTER_NAME);
    auto info = QuerySpooler(
        [&](LPBYTE b, DWORD n, LPDWORD need, LPDWORD) { return GetPrinterA(h, 2, b, n, need); });
    // The name is copied out of the queried buffer. If the query failed, the connection is still
    // added, with an empty driver name.
    std::string driver = info.empty()
                             ? std::string()
                             : Str(reinterpret_cast<PRINTER_INFO_2A*>(info.data())->pDriverName);
    ClosePrinter(h);
    auto w = Request(Op::AddConnection);
    w.Str(name);
    w.Str(driver);
    // The remote server was just asked about the printer; the connection itself is stored with
    // this machine's spooler.
    return Simple(LocalRunDir(), w);
}

WINSIM_API BOOL WINAPI DeletePrinterConnectionA(LPSTR pName) {
    if (OnWindows9x()) return Fail(ERROR_NOT_SUPPORTED);
    auto w = Request(Op::DeleteConnection);
    w.Str(Str(pName));
    return Simple(LocalRunDir(), w);
}

WINSIM_API BOOL WINAPI DeletePrinterDriverExA(LPSTR pName, LPSTR pEnvironment, LPSTR pDriverName,
                                              DWORD dwDeleteFlag, DWORD dwVersionFlag) {
    if (!pDriverName) return Fail(ERROR_INVALID_PARAMETER);
    if (!IsAdmin()) return Fail(ERROR_ACCESS_DENIED);
    auto run = RunFor(pName);
    if (!run) return Fail(ERROR_INVALID_NAME);
    auto w = Request(Op::DeleteDriver);
    w.OptStr(OptStr(pEnvironment));
    w.Str(pDriverName);
    w.U32(dwDeleteFlag);
    w.U32(dwVersionFlag);
    return Simple(*run, w);
}

WINSIM_API BOOL WINAPI DeletePrinterDriverA(LPSTR pName, LPSTR pEnvironment, LPSTR pDriverName) {
    // The plain call is the extended one with no delete flags and no particular driver version.
    return DeletePrinterDriverExA(pName, pEnvironment, pDriverName, 0, kAnyVersion);
}

WINSIM_API BOOL WINAPI DeleteMonitorA(LPSTR pName, LPSTR pEnvironment, LPSTR pMonitorName) {
    if (!pMonitorName) return Fail(ERROR_INVALID_PARAMETER);
    if (!IsAdmin()) return Fail(ERROR_ACCESS_DENIED);
    auto run = RunFor(pName);
    if (!run) return Fail(ERROR_INVALID_NAME);
    auto w = Request(Op::RemoveMonitor);
    w.OptStr(OptStr(pEnvironment));
    w.Str(pMonitorName);
    return Simple(*run, w);
}

WINSIM_API BOOL WINAPI GetDefaultPrinterA(LPSTR pszBuffer, LPDWORD pcchBuffer) {
    if (!pcchBuffer) return Fail(ERROR_INVALID_PARAMETER);
    auto w = Request(Op::GetDefault);
    auto a = Call(LocalRunDir(), w);
    if (a.error) return Fail(a.error);
    std::string name = a.reader().Str();
    // Sizes include the terminator, so "Laser" needs 6. The caller's count is both input and
    // output: it gives the room on entry and holds the needed size afterwards, whether or not the
    // name fitted.
    DWORD need = static_cast<DWORD>(name.size() + 1);
    if (!pszBuffer || *pcchBuffer < need) {
        *pcchBuffer = need;
        return Fail(ERROR_INSUFFICIENT_BUFFER);
    }
    std::memcpy(pszBuffer, name.c_str(), need);
    *pcchBuffer = need;
    return TRUE;
}

WINSIM_API BOOL WINAPI SetDefaultPrinterA(LPCSTR pszPrinter) {
    auto w = Request(Op::SetDefault);
    // Null and "" reach the spooler as the same empty name, so it cannot tell them apart.
    w.Str(Str(pszPrinter));
    return Simple(LocalRunDir(), w);
}
