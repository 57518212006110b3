// The spooler's registry mirror: printers, drivers, monitors, ports and shares written where
// programs read them, in the 9x or the NT layout, and WIN.INI's devices.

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


// Builds the registry key that both MirrorDriver and UnmirrorDriver use, so a driver has to be
// unmirrored with the same environment, version and name it was mirrored with. In the NT layout a
// driver of version 3 ends in "\Drivers\Version-3\" plus its name, which lets versions of one
// driver stand side by side. The 9x layout leaves the version out of the path.
std::string Spooler::DriverKey(const Driver& d) const {
    std::string key =
        std::string(kPrintKey) + "\\Environments\\" + d.rec.environment + "\\Drivers\\";
    if (config_.nt) key += "Version-" + std::to_string(d.rec.version) + "\\";
    return key + d.rec.name;
}

// Writes the whole record again on each call, so a caller changes the Printer first and then
// mirrors it, without saying which field changed. The key comes from the current name. After a
// rename the tree under the old name has to be deleted separately.
void Spooler::MirrorPrinter(const Printer& p) {
    const auto& r = p.rec;
    auto key = PrinterKey(r.name);
    auto lm = Hive::LocalMachine;
    store_->SetString(lm, key, "Name", r.name);
    store_->SetString(lm, key, "Port", r.port);
    store_->SetString(lm, key, "Printer Driver", r.driver);
    store_->SetString(lm, key, "Share Name", r.share);
    store_->SetString(lm, key, "Description", r.comment);
    store_->SetString(lm, key, "Location", r.location);
    store_->SetString(lm, key, "Print Processor", r.print_processor);
    store_->SetString(lm, key, "Datatype", r.datatype);
    store_->SetString(lm, key, "Separator File", r.sep_file);
    store_->SetString(lm, key, "Parameters", r.parameters);
    // The default bit is worked out from default_printer_ and not taken from the record. A caller
    // that moves the default must therefore set default_printer_ before mirroring, or the old bit
    // is written again.
    uint32_t attributes = r.attributes & ~PRINTER_ATTRIBUTE_DEFAULT;
    if (Fold(r.name, default_printer_)) attributes |= PRINTER_ATTRIBUTE_DEFAULT;
    store_->SetDword(lm, key, "Attributes", attributes);
    store_->SetDword(lm, key, "Status", r.status);
    store_->SetDword(lm, key, "Priority", r.priority);
    store_->SetDword(lm, key, "Default Priority", r.default_priority);
    store_->SetDword(lm, key, "StartTime", r.start_time);
    store_->SetDword(lm, key, "UntilTime", r.until_time);
    store_->SetDword(lm, key, "dnsTimeout", r.dns_timeout);
    store_->SetDword(lm, key, "txTimeout", r.retry_timeout);
    // An emptied devmode removes the value, so that programs do not go on reading the former one.
    if (r.devmode.empty())
        store_->DeleteValue(lm, key, "Default DevMode");
    else
        store_->SetValue(lm, key, "Default DevMode", BinaryValue(r.devmode));
    store_->CreateKey(lm, key + "\\PrinterDriverData");
    store_->CreateKey(lm, key + "\\CopyFiles\\ICM");
}

// Call this after p.data has changed: the map decides whether the value is written or deleted.
// Entries are found by the uppercased name, and each holds the name as the caller spelled it,
// which is the spelling written to the registry.
void Spooler::MirrorPrinterData(const Printer& p, const std::string& value) {
    auto key = PrinterKey(p.rec.name) + "\\PrinterDriverData";
    auto it = p.data.find(UpperAnsi(value, config_.codepage));
    if (it == p.data.end())
        store_->DeleteValue(Hive::LocalMachine, key, value);
    else
        store_->SetValue(Hive::LocalMachine, key, it->second.first, it->second.second);
}

// Takes plain strings because RemovePrinterLocked has already destroyed the Printer by the time it
// calls this. An empty share means the printer was not shared.
void Spooler::UnmirrorPrinter(const std::string& name, const std::string& share) {
    store_->DeleteTree(Hive::LocalMachine, PrinterKey(name));
    // With an empty share the path would end in a bare backslash and name no share at all, so the
    // share keys are left alone.
    if (!share.empty()) {
        store_->DeleteTree(Hive::LocalMachine, std::string(kLanManKey) + "\\" + share);
        if (config_.nt) store_->DeleteValue(Hive::LocalMachine, kNtSharesKey, share);
    }
    // MirrorWinIni writes lines for the printers that exist and clears none for those that are
    // gone, so the two lines have to be taken out here.
    store_->SetWinIniString("Devices", name, std::nullopt);
    store_->SetWinIniString("PrinterPorts", name, std::nullopt);
}

// Brings the share keys in line with the record. old_share is the name the printer was shared
// under before the change, or empty if it was not shared. The share attribute and a share name are
// both needed for the printer to count as shared.
void Spooler::MirrorShare(const Printer& p, const std::string& old_share) {
    auto lm = Hive::LocalMachine;
    bool shared = (p.rec.attributes & PRINTER_ATTRIBUTE_SHARED) && !p.rec.share.empty();
    // Going from LASER to INK deletes LASER here and writes INK below. If sharing is switched off,
    // LASER is deleted and the function returns. If Fold matches the old and new names, the entry
    // is overwritten in place.
    if (!old_share.empty() && (!shared || !Fold(old_share, p.rec.share))) {
        store_->DeleteTree(lm, std::string(kLanManKey) + "\\" + old_share);
        if (config_.nt) store_->DeleteValue(lm, kNtSharesKey, old_share);
    }
    if (!shared) return;
    auto key = std::string(kLanManKey) + "\\" + p.rec.share;
    store_->SetString(lm, key, "Path", p.rec.name);
    store_->SetString(lm, key, "Remark", p.rec.comment);
    store_->SetDword(lm, key, "Type", 1);  // a printer share
    store_->SetDword(lm, key, "Flags", 0);
    // The NT layout lists its shares a second time, as one multi-string value per share under a
    // common key, so both places must be written and deleted together.
    if (config_.nt)
        store_->SetMultiString(lm, kNtSharesKey, p.rec.share,
                               {"Path=" + p.rec.name, "Remark=" + p.rec.comment, "Type=1"});
}

void Spooler::MirrorDriver(const Driver& d) {
    auto key = DriverKey(d);
    auto lm = Hive::LocalMachine;
    const auto& r = d.rec;
    store_->SetString(lm, key, "Driver", r.driver_path);
    store_->SetString(lm, key, "Data File", r.data_file);
    store_->SetString(lm, key, "Configuration File", r.config_file);
    store_->SetString(lm, key, "Help File", r.help_file);
    store_->SetMultiString(lm, key, "Dependent Files", r.dependent_files);
    store_->SetString(lm, key, "Monitor", r.monitor);
    store_->SetString(lm, key, "Datatype", r.default_datatype);
    store_->SetDword(lm, key, "Version", r.version);
    // The optional fields from here on are written only when they hold something, so a driver
    // without them gets no empty values.
    if (!r.previous_names.empty())
        store_->SetMultiString(lm, key, "Previous Names", r.previous_names);
    for (auto& [name, value] :
         {std::pair<const char*, const std::string*>{"Manufacturer", &r.manufacturer},
          {"OEM URL", &r.oem_url},
          {"HardwareID", &r.hardware_id},
          {"Provider", &r.provider}})
        if (!value->empty()) store_->SetString(lm, key, name, *value);
}

void Spooler::UnmirrorDriver(const Driver& d) {
    store_->DeleteTree(Hive::LocalMachine, DriverKey(d));
}

// The environment is written only if the monitor came with one. ListMonitors reports the local
// environment for a monitor that has none.
void Spooler::MirrorMonitor(const Monitor& m) {
    store_->SetString(Hive::LocalMachine, MonitorKey(m.name), "Driver", m.dll);
    if (!m.environment.empty())
        store_->SetString(Hive::LocalMachine, MonitorKey(m.name), "Environment", m.environment);
}

void Spooler::MirrorPort(const Port& p) {
    store_->SetString(Hive::LocalMachine, std::string(kPrintKey) + "\\Ports\\" + p.rec.name,
                      "Monitor", p.rec.monitor);
}

// [Devices], [PrinterPorts] and [windows] device= of WIN.INI, as programs of the 9x era read them.
void Spooler::MirrorWinIni() {
    // Gives the driver part of a WIN.INI line. NT uses "winspool" for each printer. The 9x layout
    // uses the driver's path without its extension, so "PSCRIPT.DRV" gives "PSCRIPT". It falls
    // back to "winspool" when the driver is not installed or its path is empty.
    auto driver_word = [&](const Printer& p) -> std::string {
        if (config_.nt) return "winspool";
        if (auto* d = FindDriver(p.rec.driver, LocalEnvironment())) {
            // This is a copy, because the resize below would otherwise cut the extension from the
            // driver's own record.
            auto base = d->rec.driver_path;
            if (auto dot = base.rfind('.'); dot != std::string::npos) base.resize(dot);
            if (!base.empty()) return base;
        }
        return "winspool";
    };
    for (auto& p : printers_) {
        auto word = driver_word(*p);
        auto port = FirstPort(p->rec.port);
        // For a driver word PSCRIPT and a first port LPT1: this writes "PSCRIPT,LPT1:", and the
        // PrinterPorts line "PSCRIPT,LPT1:,15,45". Only the first port of a printer with several
        // is named.
        store_->SetWinIniString("Devices", p->rec.name, word + "," + port);
        store_->SetWinIniString("PrinterPorts", p->rec.name, word + "," + port + ",15,45");
    }
    // Depends on default_printer_ being settled already. With no default printer the device= line
    // is removed, so that it does not go on naming a printer that is gone.
    if (auto* d = FindPrinter(default_printer_))
        store_->SetWinIniString("windows", "device",
                                d->rec.name + "," + driver_word(*d) + "," + FirstPort(d->rec.port));
    else
        store_->SetWinIniString("windows", "device", std::nullopt);
}

}  // namespace winsim::spooler
