// Laying out the spooler's records in the caller's buffer, as Windows does: an array of fixed
// records at the start, the strings and device modes they point to packed from the end. Each
// level is one function that both measures (no buffer) and fills, so the size a query reports
// is exactly what the fill uses.
#include <cstring>
#include <type_traits>

#include "client.h"
#include "winsim/api/kernel.h"

namespace winsim::spool {
namespace {

// Turns vectors of spooler records into the Windows info structures, with their strings, inside
// one caller-supplied buffer. Each public function picks a structure by level and hands Pack a
// fill function. Pack runs that function twice, first with a Packer that has no buffer and only
// adds up sizes, then with one that copies data and returns pointers into the buffer. A fill must
// therefore request the same blocks in both runs and must not depend on what the output record
// already holds.
class Packer {
  public:
    explicit Packer(LPBYTE buffer) : buffer_(buffer) {}
    // Sets the offset just past the last usable byte; blocks are handed out downwards from there.
    // It has to be called before the first block is taken in the filling run.
    void Place(size_t total) { end_ = total; }
    size_t Extra() const { return extra_; }

    // A string; `null_when_empty` gives NULL instead of "" as Windows does for absent names.
    LPSTR Str(const std::string& s, bool null_when_empty = false) {
        // NULL costs no space, and since the choice depends on the record alone, both runs make it
        // alike.
        if (null_when_empty && s.empty()) return nullptr;
        return static_cast<LPSTR>(Take(s.c_str(), s.size() + 1, 1));
    }
    // A list of names, each ended by a NUL, an empty name at the end.
    LPSTR MultiStr(const std::vector<std::string>& list) {
        // The names "A.DLL" and "B.DLL" take 6 + 6 + 1 = 13 bytes. An empty list still gives a
        // valid pointer, to a single NUL. The size is passed explicitly because the NULs inside
        // would cut the text short for a C string function.
        std::string joined;
        for (auto& s : list) joined += s + '\0';
        joined += '\0';
        return static_cast<LPSTR>(Take(joined.data(), joined.size(), 1));
    }
    LPDEVMODEA DevMode(const std::vector<uint8_t>& devmode) {
        // A device mode is a structure and not text, so it is placed at an offset that is a
        // multiple of 8.
        if (devmode.empty()) return nullptr;
        return static_cast<LPDEVMODEA>(Take(devmode.data(), devmode.size(), 8));
    }

  private:
    // Both runs go through here. While measuring, the result is NULL and only extra_ matters;
    // while filling, the block's address inside the caller's buffer is returned.
    void* Take(const void* data, size_t n, size_t align) {
        // Measuring: an aligned block costs at most its size plus the padding.
        extra_ += n + align - 1;
        if (!buffer_) return nullptr;
        end_ -= n;
        // Rounding down moves the block towards the records and leaves padding above it. With end_
        // at 300 and 157 bytes aligned to 8, 143 becomes 136: 164 bytes used, exactly the 157 + 7
        // that were counted. Because the count is the worst case, the blocks cannot run down into
        // the fixed records.
        end_ &= ~(align - 1);
        std::memcpy(buffer_ + end_, data, n);
        return buffer_ + end_;
    }
    LPBYTE buffer_;
    size_t end_ = 0;
    size_t extra_ = 0;
};

// Out is named by the caller and the rest deduced. With 8-byte pointers, two PORT_INFO_1A records
// named "LPT1:" and "COM1:" need 16 fixed bytes and 6 + 6 for the strings, 28 in all. The first
// name lands at offset 22 and the second at 16, right behind the records.
template <class Out, class Rec, class Fill>
BOOL Pack(const std::vector<Rec>& records, LPBYTE buffer, DWORD size, LPDWORD needed,
          LPDWORD returned, Fill fill) {
    size_t fixed = records.size() * sizeof(Out);
    Packer measure(nullptr);
    // Takes the field writes of the measuring run, in which there is no output record yet. It is
    // reused for each record and its contents are thrown away.
    Out scratch{};
    for (auto& r : records) fill(measure, scratch, r);
    size_t total = fixed + measure.Extra();
    // Set on success as well as on failure, so a caller can ask with no buffer first and then
    // allocate this size.
    if (needed) *needed = static_cast<DWORD>(total);
    if (returned) *returned = 0;
    // With no records the total is 0, so even a null buffer succeeds and returns a count of 0. In
    // the other cases a null buffer fails here, and the code below can write without checking
    // again.
    if (total > size || (!buffer && total > 0)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    // Zeroes fields that a fill does not set and the gaps left by alignment, so no old bytes of
    // the caller's buffer show through. Bytes past the total are left alone.
    if (buffer && size) std::memset(buffer, 0, total);
    Packer packer(buffer);
    // Packs from the measured total and not from the buffer's size, so in a larger buffer the
    // strings still sit close behind the records.
    packer.Place(total);
    auto* out = reinterpret_cast<Out*>(buffer);
    for (size_t i = 0; i < records.size(); ++i) fill(packer, out[i], records[i]);
    if (returned) *returned = static_cast<DWORD>(records.size());
    return TRUE;
}

// Reached when a switch finds no case for the level. The needed and returned counts are not
// touched then.
BOOL BadLevel() {
    SetLastError(ERROR_INVALID_LEVEL);
    return FALSE;
}

// Copies the raw bytes, which relies on the wire words having the order and width of SYSTEMTIME's
// eight 16-bit fields. A change to either layout would break it without a compile error.
SYSTEMTIME ToSystemTime(const WireTime& t) {
    SYSTEMTIME st;
    std::memcpy(&st, t.w, sizeof st);
    return st;
}

}  // namespace

// Levels 1, 2, 4 and 5 are given. Levels 4 and 5 carry only a few fields and so need far less room
// than level 2.
BOOL PackPrinters(DWORD level, const std::vector<PrinterRecord>& records, LPBYTE buffer, DWORD size,
                  LPDWORD needed, LPDWORD returned) {
    switch (level) {
        case 1:
            return Pack<PRINTER_INFO_1A>(records, buffer, size, needed, returned,
                                         [](Packer& p, PRINTER_INFO_1A& o, const PrinterRecord& r) {
                                             o.Flags = PRINTER_ENUM_ICON8;
                                             // Name, driver and location joined by commas. An
                                             // empty part keeps its comma: "Front", "Generic" and
                                             // no location give "Front,Generic,".
                                             o.pDescription =
                                                 p.Str(r.name + "," + r.driver + "," + r.location);
                                             o.pName = p.Str(r.name);
                                             o.pComment = p.Str(r.comment);
                                         });
        case 2:
            return Pack<PRINTER_INFO_2A>(records, buffer, size, needed, returned,
                                         [](Packer& p, PRINTER_INFO_2A& o, const PrinterRecord& r) {
                                             // An empty server name becomes NULL, while the other
                                             // strings of this level become "" when empty.
                                             o.pServerName = p.Str(r.server, true);
                                             o.pPrinterName = p.Str(r.name);
                                             o.pShareName = p.Str(r.share);
                                             o.pPortName = p.Str(r.port);
                                             o.pDriverName = p.Str(r.driver);
                                             o.pComment = p.Str(r.comment);
                                             o.pLocation = p.Str(r.location);
                                             // NULL when the record has no device mode, so readers
                                             // of this level must test it before use.
                                             o.pDevMode = p.DevMode(r.devmode);
                                             o.pSepFile = p.Str(r.sep_file);
                                             o.pPrintProcessor = p.Str(r.print_processor);
                                             o.pDatatype = p.Str(r.datatype);
                                             o.pParameters = p.Str(r.parameters);
                                             o.pSecurityDescriptor = nullptr;
                                             o.Attributes = r.attributes;
                                             o.Priority = r.priority;
                                             o.DefaultPriority = r.default_priority;
                                             o.StartTime = r.start_time;
                                             o.UntilTime = r.until_time;
                                             o.Status = r.status;
                                             o.cJobs = r.jobs;
                                             o.AveragePPM = r.average_ppm;
                                         });
        case 4:
            return Pack<PRINTER_INFO_4A>(records, buffer, size, needed, returned,
                                         [](Packer& p, PRINTER_INFO_4A& o, const PrinterRecord& r) {
                                             o.pPrinterName = p.Str(r.name);
                                             o.pServerName = p.Str(r.server, true);
                                             o.Attributes = r.attributes;
                                         });
        case 5:
            return Pack<PRINTER_INFO_5A>(records, buffer, size, needed, returned,
                                         [](Packer& p, PRINTER_INFO_5A& o, const PrinterRecord& r) {
                                             o.pPrinterName = p.Str(r.name);
                                             o.pPortName = p.Str(r.port);
                                             o.Attributes = r.attributes;
                                             o.DeviceNotSelectedTimeout = r.dns_timeout;
                                             o.TransmissionRetryTimeout = r.retry_timeout;
                                         });
    }
    return BadLevel();
}

// Level 1 and level 2 fill their shared fields separately, so a change to one of those has to be
// made in both.
BOOL PackJobs(DWORD level, const std::vector<JobRecord>& records, LPBYTE buffer, DWORD size,
              LPDWORD needed, LPDWORD returned) {
    switch (level) {
        case 1:
            return Pack<JOB_INFO_1A>(records, buffer, size, needed, returned,
                                     [](Packer& p, JOB_INFO_1A& o, const JobRecord& r) {
                                         o.JobId = r.id;
                                         o.pPrinterName = p.Str(r.printer);
                                         o.pMachineName = p.Str(r.machine);
                                         o.pUserName = p.Str(r.user);
                                         o.pDocument = p.Str(r.document);
                                         o.pDatatype = p.Str(r.datatype);
                                         // NULL when there is no status text; the numeric Status
                                         // is filled either way.
                                         o.pStatus = p.Str(r.status_text, true);
                                         o.Status = r.status;
                                         o.Priority = r.priority;
                                         o.Position = r.position;
                                         o.TotalPages = r.total_pages;
                                         o.PagesPrinted = r.pages_printed;
                                         o.Submitted = ToSystemTime(r.submitted);
                                     });
        case 2:
            return Pack<JOB_INFO_2A>(records, buffer, size, needed, returned,
                                     [](Packer& p, JOB_INFO_2A& o, const JobRecord& r) {
                                         o.JobId = r.id;
                                         o.pPrinterName = p.Str(r.printer);
                                         o.pMachineName = p.Str(r.machine);
                                         o.pUserName = p.Str(r.user);
                                         o.pDocument = p.Str(r.document);
                                         // A job with no one named for notification gives its user
                                         // here. The same choice is made in both runs, so the size
                                         // stays right.
                                         o.pNotifyName =
                                             p.Str(r.notify.empty() ? r.user : r.notify);
                                         o.pDatatype = p.Str(r.datatype);
                                         o.pPrintProcessor = p.Str(r.print_processor);
                                         o.pParameters = p.Str(r.parameters);
                                         o.pDriverName = p.Str(r.driver);
                                         // Job records are given without a device mode or security
                                         // descriptor; both pointers are NULL for each job.
                                         o.pDevMode = nullptr;
                                         o.pStatus = p.Str(r.status_text, true);
                                         o.pSecurityDescriptor = nullptr;
                                         o.Status = r.status;
                                         o.Priority = r.priority;
                                         o.Position = r.position;
                                         o.StartTime = r.start_time;
                                         o.UntilTime = r.until_time;
                                         o.TotalPages = r.total_pages;
                                         o.Size = r.size;
                                         o.Submitted = ToSystemTime(r.submitted);
                                         o.Time = r.time;
                                         o.PagesPrinted = r.pages_printed;
                                     });
    }
    return BadLevel();
}

BOOL PackDrivers(DWORD level, const std::vector<DriverRecord>& records, LPBYTE buffer, DWORD size,
                 LPDWORD needed, LPDWORD returned) {
    // Generic over the output type: levels 2, 3 and 6 name these fields alike, so one function
    // serves all three, and a field added here must exist in each of those structures.
    auto common = [](Packer& p, auto& o, const DriverRecord& r) {
        o.cVersion = r.version;
        o.pName = p.Str(r.name);
        o.pEnvironment = p.Str(r.environment);
        o.pDriverPath = p.Str(r.driver_path);
        o.pDataFile = p.Str(r.data_file);
        o.pConfigFile = p.Str(r.config_file);
    };
    // Adds level 3's fields to the common ones. It holds its own copy of common, so it can be
    // passed along and captured in turn.
    auto third = [common](Packer& p, auto& o, const DriverRecord& r) {
        common(p, o, r);
        o.pHelpFile = p.Str(r.help_file);
        o.pDependentFiles = p.MultiStr(r.dependent_files);
        o.pMonitorName = p.Str(r.monitor);
        o.pDefaultDataType = p.Str(r.default_datatype);
    };
    switch (level) {
        case 1:
            return Pack<DRIVER_INFO_1A>(records, buffer, size, needed, returned,
                                        [](Packer& p, DRIVER_INFO_1A& o, const DriverRecord& r) {
                                            o.pName = p.Str(r.name);
                                        });
        case 2:
            // The generic functions are passed as they are; Pack calls them with the level's own
            // structure, which settles the type of o.
            return Pack<DRIVER_INFO_2A>(records, buffer, size, needed, returned, common);
        case 3:
            return Pack<DRIVER_INFO_3A>(records, buffer, size, needed, returned, third);
        case 6:
            return Pack<DRIVER_INFO_6A>(
                records, buffer, size, needed, returned,
                [third](Packer& p, DRIVER_INFO_6A& o, const DriverRecord& r) {
                    // Level 6 starts with the fields of level 3 and puts its own after them.
                    third(p, o, r);
                    o.pszzPreviousNames = p.MultiStr(r.previous_names);
                    // The 64-bit date is split into FILETIME halves: 0x01DA000000000005 gives low
                    // 5 and high 0x01DA0000.
                    o.ftDriverDate.dwLowDateTime = static_cast<DWORD>(r.driver_date);
                    o.ftDriverDate.dwHighDateTime = static_cast<DWORD>(r.driver_date >> 32);
                    o.dwlDriverVersion = r.driver_version;
                    o.pszMfgName = p.Str(r.manufacturer);
                    o.pszOEMUrl = p.Str(r.oem_url);
                    o.pszHardwareID = p.Str(r.hardware_id);
                    o.pszProvider = p.Str(r.provider);
                });
    }
    return BadLevel();
}

// Level 1 gives the port name alone; level 2 adds the monitor, description and type.
BOOL PackPorts(DWORD level, const std::vector<PortRecord>& records, LPBYTE buffer, DWORD size,
               LPDWORD needed, LPDWORD returned) {
    switch (level) {
        case 1:
            return Pack<PORT_INFO_1A>(
                records, buffer, size, needed, returned,
                [](Packer& p, PORT_INFO_1A& o, const PortRecord& r) { o.pName = p.Str(r.name); });
        case 2:
            return Pack<PORT_INFO_2A>(records, buffer, size, needed, returned,
                                      [](Packer& p, PORT_INFO_2A& o, const PortRecord& r) {
                                          o.pPortName = p.Str(r.name);
                                          o.pMonitorName = p.Str(r.monitor);
                                          o.pDescription = p.Str(r.description);
                                          o.fPortType = r.type;
                                          o.Reserved = 0;
                                      });
    }
    return BadLevel();
}

// Level 1 gives the monitor name alone; level 2 adds its environment and DLL name, with "" for an
// empty one.
BOOL PackMonitors(DWORD level, const std::vector<MonitorRecord>& records, LPBYTE buffer, DWORD size,
                  LPDWORD needed, LPDWORD returned) {
    switch (level) {
        case 1:
            return Pack<MONITOR_INFO_1A>(records, buffer, size, needed, returned,
                                         [](Packer& p, MONITOR_INFO_1A& o, const MonitorRecord& r) {
                                             o.pName = p.Str(r.name);
                                         });
        case 2:
            return Pack<MONITOR_INFO_2A>(records, buffer, size, needed, returned,
                                         [](Packer& p, MONITOR_INFO_2A& o, const MonitorRecord& r) {
                                             o.pName = p.Str(r.name);
                                             o.pEnvironment = p.Str(r.environment);
                                             o.pDLLName = p.Str(r.dll);
                                         });
    }
    return BadLevel();
}

}  // namespace winsim::spool
