// The spooler's protocol: every request a process sends to its machine's spooler (or, for a
// shared printer, to another machine's spooler) and the reply it gets, in one place.
//
// Transport: a Unix stream socket, <machine>/run/spooler.sock. Each message is a frame:
//     u32 length of the rest, then the payload.
// A request payload is u32 Op followed by the request's fields; a reply payload is u32 error
// (0 = success, else the Windows error code the call reports) followed by the reply's fields,
// present only on success. Fields are little-endian: u32, u64, strings (u32 length + bytes,
// or 0xFFFFFFFF for no string), byte blocks (u32 length + bytes). The reader checks every
// length against what is left of the frame, so a bad or short frame fails cleanly.
//
// Request fields and replies ("->"), by op:
//   Open   name?, access, admin, machine, user          -> handle, granted access
//   ClosePrinter  handle                                       -> -
//   ListPrinters  flags                                        -> count, PrinterRecord x count
//   QueryPrinter    handle                                       -> PrinterRecord
//   ChangePrinter    handle, level, command, has record, PrinterRecord? -> -
//   QueryData handle, value, size                         -> status, type, needed, bytes
//   ChangeData handle, value, type, bytes                  -> status
//   ListJobs      handle, first, count                         -> count, JobRecord x count
//   QueryJob        handle, id                                   -> JobRecord
//   ControlJob        handle, id, command, has record, JobRecord?  -> -
//   StartDoc      handle, document, output file?, datatype?, machine, user -> job id, host
//                 path of the job's spool file (a caller of this computer may write the
//                 document's bytes there itself and report them with Spooled)
//   StartPage / EndPage / EndDoc / Abort  handle               -> -
//   Write         handle, bytes                                -> bytes written
//   Spooled       handle, count: bytes the caller has added to the spool file -> -
//   ListPorts     -                                            -> count, PortRecord x count
//   ListMonitors  -                                            -> count, MonitorRecord x count
//   GetDriver     handle, environment?                         -> DriverRecord
//   EnumDrivers   environment?                                 -> count, DriverRecord x count
//   DriverDirectory environment?                               -> Windows path
//   CreatePrinter    PrinterRecord, admin                         -> handle
//   AddDriver     DriverRecord                                 -> -
//   InstallMonitor    MonitorRecord                                -> -
//   CreatePort       port, monitor                                -> -
//   DeletePort    port                                         -> -
//   DeletePrinter handle                                       -> -
//   AddConnection / DeleteConnection  name                     -> -
//   DeleteDriver  environment?, name, delete flags, version (0xFFFFFFFF any) -> -
//   RemoveMonitor environment?, name                           -> -
//   GetDefault    -                                            -> printer name
//   SetDefault    name                                         -> -
//   Stop          -                                            -> - (orderly stop, for tests and
//   `winsim`)
//   NewFileJob    handle, path capacity, machine, user         -> made, needed path size, job id,
//                 Windows path of the spool file (made 0: only the size; nothing was added)
//   ScheduleFileJob handle, job id                             -> -
#pragma once

#include <sys/socket.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace winsim::spool {

inline constexpr const char* kSocketName = "spooler.sock";  // in the machine's run folder
inline constexpr const char* kReadyName = "spooler.ready";  // there once the monitors are loaded
inline constexpr uint32_t kMaxFrame = 64u << 20;            // larger frames are refused
inline constexpr uint32_t kWriteChunk = 1u << 20;  // WritePrinter sends at most this per request
inline constexpr uint32_t kAnyVersion = 0xFFFFFFFFu;

enum class Op : uint32_t {
    Open = 1,
    ClosePrinter,
    ListPrinters,
    QueryPrinter,
    ChangePrinter,
    QueryData,
    ChangeData,
    ListJobs,
    QueryJob,
    ControlJob,
    StartDoc,
    StartPage,
    EndPage,
    Write,
    EndDoc,
    Abort,
    ListPorts,
    ListMonitors,
    GetDriver,
    EnumDrivers,
    DriverDirectory,
    CreatePrinter,
    AddDriver,
    InstallMonitor,
    CreatePort,
    DeletePort,
    DeletePrinter,
    AddConnection,
    DeleteConnection,
    DeleteDriver,
    RemoveMonitor,
    GetDefault,
    SetDefault,
    Stop,
    NewFileJob,
    ScheduleFileJob,
    Spooled,
};

class Writer {
  public:
    Writer() { bytes_.resize(4); }
    void U32(uint32_t v) { Raw(&v, 4); }
    void U64(uint64_t v) { Raw(&v, 8); }
    void Str(std::string_view s) {
        U32(static_cast<uint32_t>(s.size()));
        Raw(s.data(), s.size());
    }
    void OptStr(const std::optional<std::string>& s) {
        if (!s) return U32(0xFFFFFFFFu);
        Str(*s);
    }
    void Bytes(std::span<const uint8_t> b) {
        U32(static_cast<uint32_t>(b.size()));
        Raw(b.data(), b.size());
    }
    // The last field, bytes sent from where they lie rather than copied into the frame (a
    // WritePrinter's data): they must outlive the call that sends the frame.
    void LastBytes(std::span<const uint8_t> b) {
        U32(static_cast<uint32_t>(b.size()));
        tail_ = b;
    }
    void Raw(const void* p, size_t n) {
        if (n == 0) return;
        size_t at = bytes_.size();
        bytes_.resize(at + n);
        std::memcpy(bytes_.data() + at, p, n);
    }
    // The finished frame: length prefix filled in; Tail() follows it on the wire.
    std::vector<uint8_t>& Frame() {
        uint32_t n = static_cast<uint32_t>(bytes_.size() - 4 + tail_.size());
        std::memcpy(bytes_.data(), &n, 4);
        return bytes_;
    }
    std::span<const uint8_t> Tail() const { return tail_; }

  private:
    std::vector<uint8_t> bytes_;
    std::span<const uint8_t> tail_;
};

class Reader {
  public:
    explicit Reader(std::span<const uint8_t> data) : data_(data) {}
    bool ok() const { return ok_; }
    bool AtEnd() const { return pos_ == data_.size(); }
    uint32_t U32() {
        uint32_t v = 0;
        Raw(&v, 4);
        return v;
    }
    uint64_t U64() {
        uint64_t v = 0;
        Raw(&v, 8);
        return v;
    }
    std::optional<std::string> OptStr() {
        uint32_t n = U32();
        if (!ok_ || n == 0xFFFFFFFFu) return std::nullopt;
        if (!Fits(n)) return std::nullopt;
        std::string s(reinterpret_cast<const char*>(data_.data() + pos_), n);
        pos_ += n;
        return s;
    }
    std::string Str() { return OptStr().value_or(std::string()); }
    std::span<const uint8_t> Bytes() {
        uint32_t n = U32();
        if (!ok_ || !Fits(n)) return {};
        auto s = data_.subspan(pos_, n);
        pos_ += n;
        return s;
    }
    void Raw(void* p, size_t n) {
        if (!Fits(n)) return;
        std::memcpy(p, data_.data() + pos_, n);
        pos_ += n;
    }

  private:
    bool Fits(size_t n) {
        if (!ok_ || n > data_.size() - pos_) {
            ok_ = false;
            return false;
        }
        return true;
    }
    std::span<const uint8_t> data_;
    size_t pos_ = 0;
    bool ok_ = true;
};

// The records the spooler hands out; the client lays them out as the level asks.
struct PrinterRecord {
    std::string server;  // "\\NAME" for a printer of another machine, else empty
    std::string name;
    std::string share;
    std::string port;
    std::string driver;
    std::string comment;
    std::string location;
    std::string sep_file;
    std::string print_processor = "WINPRINT";
    std::string datatype = "RAW";
    std::string parameters;
    uint32_t attributes = 0;
    uint32_t priority = 1;
    uint32_t default_priority = 1;
    uint32_t start_time = 0;
    uint32_t until_time = 0;
    uint32_t status = 0;
    uint32_t jobs = 0;
    uint32_t average_ppm = 0;
    uint32_t dns_timeout = 15000;  // DeviceNotSelectedTimeout (level 5)
    uint32_t retry_timeout = 45000;
    std::vector<uint8_t> devmode;

    void Write(Writer& w) const {
        for (auto* s : {&server, &name, &share, &port, &driver, &comment, &location, &sep_file,
                        &print_processor, &datatype, &parameters})
            w.Str(*s);
        for (auto v : {attributes, priority, default_priority, start_time, until_time, status, jobs,
                       average_ppm, dns_timeout, retry_timeout})
            w.U32(v);
        w.Bytes(devmode);
    }
    static PrinterRecord Read(Reader& r) {
        PrinterRecord p;
        for (auto* s : {&p.server, &p.name, &p.share, &p.port, &p.driver, &p.comment, &p.location,
                        &p.sep_file, &p.print_processor, &p.datatype, &p.parameters})
            *s = r.Str();
        for (auto* v :
             {&p.attributes, &p.priority, &p.default_priority, &p.start_time, &p.until_time,
              &p.status, &p.jobs, &p.average_ppm, &p.dns_timeout, &p.retry_timeout})
            *v = r.U32();
        auto d = r.Bytes();
        p.devmode.assign(d.begin(), d.end());
        return p;
    }
};

struct WireTime {  // SYSTEMTIME's eight words
    uint16_t w[8] = {};
};

struct JobRecord {
    uint32_t id = 0;
    std::string printer;
    std::string machine;
    std::string user;
    std::string document;
    std::string notify;
    std::string datatype = "RAW";
    std::string print_processor = "WINPRINT";
    std::string parameters;
    std::string driver;
    std::string status_text;
    uint32_t status = 0;
    uint32_t priority = 1;
    uint32_t position = 0;
    uint32_t start_time = 0;
    uint32_t until_time = 0;
    uint32_t total_pages = 0;
    uint32_t size = 0;
    uint32_t time = 0;
    uint32_t pages_printed = 0;
    WireTime submitted;

    void Write(Writer& w) const {
        w.U32(id);
        for (auto* s : {&printer, &machine, &user, &document, &notify, &datatype, &print_processor,
                        &parameters, &driver, &status_text})
            w.Str(*s);
        for (auto v : {status, priority, position, start_time, until_time, total_pages, size, time,
                       pages_printed})
            w.U32(v);
        w.Raw(submitted.w, sizeof submitted.w);
    }
    static JobRecord Read(Reader& r) {
        JobRecord j;
        j.id = r.U32();
        for (auto* s : {&j.printer, &j.machine, &j.user, &j.document, &j.notify, &j.datatype,
                        &j.print_processor, &j.parameters, &j.driver, &j.status_text})
            *s = r.Str();
        for (auto* v : {&j.status, &j.priority, &j.position, &j.start_time, &j.until_time,
                        &j.total_pages, &j.size, &j.time, &j.pages_printed})
            *v = r.U32();
        r.Raw(j.submitted.w, sizeof j.submitted.w);
        return j;
    }
};

struct DriverRecord {
    uint32_t version = 0;
    std::string name;
    std::string environment;
    std::string driver_path;  // full Windows paths in records handed out, file names when added
    std::string data_file;
    std::string config_file;
    std::string help_file;
    std::vector<std::string> dependent_files;
    std::string monitor;
    std::string default_datatype;
    std::vector<std::string> previous_names;
    uint64_t driver_date = 0;  // FILETIME
    uint64_t driver_version = 0;
    std::string manufacturer;
    std::string oem_url;
    std::string hardware_id;
    std::string provider;

    void Write(Writer& w) const {
        w.U32(version);
        for (auto* s : {&name, &environment, &driver_path, &data_file, &config_file, &help_file})
            w.Str(*s);
        WriteList(w, dependent_files);
        w.Str(monitor);
        w.Str(default_datatype);
        WriteList(w, previous_names);
        w.U64(driver_date);
        w.U64(driver_version);
        for (auto* s : {&manufacturer, &oem_url, &hardware_id, &provider}) w.Str(*s);
    }
    static DriverRecord Read(Reader& r) {
        DriverRecord d;
        d.version = r.U32();
        for (auto* s :
             {&d.name, &d.environment, &d.driver_path, &d.data_file, &d.config_file, &d.help_file})
            *s = r.Str();
        d.dependent_files = ReadList(r);
        d.monitor = r.Str();
        d.default_datatype = r.Str();
        d.previous_names = ReadList(r);
        d.driver_date = r.U64();
        d.driver_version = r.U64();
        for (auto* s : {&d.manufacturer, &d.oem_url, &d.hardware_id, &d.provider}) *s = r.Str();
        return d;
    }
    static void WriteList(Writer& w, const std::vector<std::string>& list) {
        w.U32(static_cast<uint32_t>(list.size()));
        for (auto& s : list) w.Str(s);
    }
    static std::vector<std::string> ReadList(Reader& r) {
        std::vector<std::string> list;
        uint32_t n = r.U32();
        for (uint32_t i = 0; i < n && r.ok(); ++i) list.push_back(r.Str());
        return list;
    }
};

struct PortRecord {
    std::string name;
    std::string monitor;
    std::string description;
    uint32_t type = 0;
    void Write(Writer& w) const {
        w.Str(name);
        w.Str(monitor);
        w.Str(description);
        w.U32(type);
    }
    static PortRecord Read(Reader& r) {
        PortRecord p;
        p.name = r.Str();
        p.monitor = r.Str();
        p.description = r.Str();
        p.type = r.U32();
        return p;
    }
};

struct MonitorRecord {
    std::string name;
    std::string environment;
    std::string dll;
    void Write(Writer& w) const {
        w.Str(name);
        w.Str(environment);
        w.Str(dll);
    }
    static MonitorRecord Read(Reader& r) {
        MonitorRecord m;
        m.name = r.Str();
        m.environment = r.Str();
        m.dll = r.Str();
        return m;
    }
};

// Reads and writes whole frames on a connected socket; false when the peer is gone or a
// frame is larger than kMaxFrame.
inline bool SendAll(int fd, const void* data, size_t size) {
    auto* p = static_cast<const uint8_t*>(data);
    while (size > 0) {
        ssize_t n = ::send(fd, p, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}
inline bool RecvAll(int fd, void* data, size_t size) {
    auto* p = static_cast<uint8_t*>(data);
    while (size > 0) {
        ssize_t n = ::recv(fd, p, size, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}
inline bool ReadFrame(int fd, std::vector<uint8_t>& payload) {
    uint32_t n = 0;
    if (!RecvAll(fd, &n, 4) || n > kMaxFrame) return false;
    payload.resize(n);
    return RecvAll(fd, payload.data(), n);
}

}  // namespace winsim::spool
