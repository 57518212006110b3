// Spooler subcommands: list printers and jobs, print a file, control a job, share, rename, move or
// delete a printer, use another computer's shared printer, make a port fail. Each runs as a process of the machine DIR and uses the
// spooler calls.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "command.h"
#include "windows.h"
#include "winsim/common/machine_config.h"
#include "winsim/internal/spool_query.h"
#include "winsim/internal/text.h"

namespace winsim::cli {
namespace {

// Checks that DIR loads as a machine, then puts its absolute path in the environment, replacing
// any earlier value. Commands below that call the spooler run this first. The loaded configuration
// is dropped, so a caller that needs it loads it again.
bool OnMachine(const std::string& dir) {
    std::string error;
    if (!MachineConfig::Load(dir, &error)) {
        Fail("no machine at " + dir + ": " + error);
        return false;
    }
    ::setenv(kEnvMachine, std::filesystem::absolute(dir).c_str(), 1);
    return true;
}

std::string ErrorText(DWORD e) {
    return "error " + std::to_string(e);
}

using winsim::QuerySpooler;

// Owns a printer handle for one scope, so each early return in a command still closes it. A failed
// open leaves h null instead of throwing; the caller tests h and then reads GetLastError straight
// away.
struct Printer {
    HANDLE h = nullptr;
    explicit Printer(const std::string& name, DWORD access = PRINTER_ACCESS_USE) {
        PRINTER_DEFAULTSA defaults{nullptr, nullptr, access};
        std::string n = name;
        if (!OpenPrinterA(n.data(), &h, &defaults)) h = nullptr;
    }
    ~Printer() {
        if (h) ClosePrinter(h);
    }
};

int Printers(const Args& a) {
    if (a.size() != 1) return Fail("usage: winsim printers DIR");
    if (!OnMachine(a[0])) return 1;
    DWORD count = 0;
    auto buffer = QuerySpooler(
        [](LPBYTE b, DWORD n, LPDWORD need, LPDWORD ret) {
            return EnumPrintersA(PRINTER_ENUM_LOCAL | PRINTER_ENUM_CONNECTIONS, nullptr, 2, b, n,
                                 need, ret);
        },
        &count);
    if (buffer.empty()) return Fail(ErrorText(GetLastError()));
    // The strings in these records point into buffer, so buffer has to outlive the printing below.
    auto* info = reinterpret_cast<PRINTER_INFO_2A*>(buffer.data());
    const MachineText text(a[0]);
    // A string field may be null, which a string_view cannot be built from, so null becomes an
    // empty text.
    auto out = [&](LPCSTR machine) { return text.Out(machine ? machine : ""); };
    for (DWORD i = 0; i < count; ++i)
        std::printf("%s\tport=%s\tdriver=%s\tshare=%s\tattributes=0x%x\tstatus=0x%x\tjobs=%u\n",
                    out(info[i].pPrinterName).c_str(), out(info[i].pPortName).c_str(),
                    out(info[i].pDriverName).c_str(), out(info[i].pShareName).c_str(), info[i].Attributes,
                    info[i].Status, info[i].cJobs);
    return 0;
}

int Jobs(const Args& a) {
    if (a.size() != 2) return Fail("usage: winsim jobs DIR PRINTER");
    if (!OnMachine(a[0])) return 1;
    Printer p(MachineText(a[0]).In(a[1]));
    if (!p.h) return Fail("cannot open " + a[1] + ": " + ErrorText(GetLastError()));
    DWORD count = 0;
    auto buffer =
        QuerySpooler([&](LPBYTE b, DWORD n, LPDWORD need,
                         LPDWORD ret) { return EnumJobsA(p.h, 0, 0xFFFFFFFF, 2, b, n, need, ret); },
                     &count);
    // Unlike in Printers, an empty buffer alone is no failure here: with a last error of 0 it
    // stands for an empty queue, and the loop has nothing to print.
    if (buffer.empty() && GetLastError()) return Fail(ErrorText(GetLastError()));
    auto* info = reinterpret_cast<JOB_INFO_2A*>(buffer.data());
    const MachineText text(a[0]);
    auto out = [&](LPCSTR machine) { return text.Out(machine ? machine : ""); };
    for (DWORD i = 0; i < count; ++i)
        std::printf("%u\tstatus=0x%x\tdocument=%s\tmachine=%s\tuser=%s\tpages=%u\tsize=%u\n",
                    info[i].JobId, info[i].Status, out(info[i].pDocument).c_str(),
                    out(info[i].pMachineName).c_str(), out(info[i].pUserName).c_str(), info[i].TotalPages,
                    info[i].Size);
    return 0;
}

int Print(const Args& a) {
    const char* usage = "usage: winsim print DIR PRINTER FILE [--doc NAME] [--pages N]";
    if (a.size() < 3) return Fail(usage);
    std::string doc = std::filesystem::path(a[2]).filename().string();
    unsigned long pages = 0;
    for (size_t i = 3; i < a.size(); i += 2) {
        if (i + 1 >= a.size()) return Fail(usage);
        if (a[i] == "--doc")
            doc = a[i + 1];
        else if (a[i] == "--pages")
            pages = std::strtoul(a[i + 1].c_str(), nullptr, 10);
        else
            return Fail(usage);
    }
    // The file is read in full before the printer is opened, so an unreadable one leaves no job
    // behind.
    std::ifstream in(a[2], std::ios::binary);
    if (!in) return Fail("cannot read " + a[2]);
    std::vector<char> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!OnMachine(a[0])) return 1;
    Printer p(MachineText(a[0]).In(a[1]));
    if (!p.h) return Fail("cannot open " + a[1] + ": " + ErrorText(GetLastError()));
    doc = MachineText(a[0]).In(doc);
    // info holds only a pointer into doc, so doc must stay unchanged until StartDocPrinterA
    // returns. The two nulls are the output file and the data type, which leaves both at their
    // defaults.
    DOC_INFO_1A info{doc.data(), nullptr, nullptr};
    DWORD job = StartDocPrinterA(p.h, 1, reinterpret_cast<LPBYTE>(&info));
    if (!job) return Fail("StartDocPrinter: " + ErrorText(GetLastError()));
    // The job's page count as the spooler counts it, told before the data as an application
    // that knows its pages does: the spooler gives it to the job's monitors from the start.
    for (unsigned long i = 0; i < pages; ++i) {
        StartPagePrinter(p.h);
        EndPagePrinter(p.h);
    }
    DWORD written = 0;
    bool ok = WritePrinter(p.h, data.data(), static_cast<DWORD>(data.size()), &written);
    // Saved now because EndDocPrinter may set a last error of its own.
    DWORD error = GetLastError();
    // EndDocPrinter stands first in the condition so that it runs even after a failed write; with
    // !ok first, the short circuit would leave the document open. A write error is reported ahead
    // of one from ending the document.
    if (!EndDocPrinter(p.h) || !ok)
        return Fail("printing: " + ErrorText(ok ? GetLastError() : error));
    std::printf("%u\n", job);
    return 0;
}

int Job(const Args& a) {
    if (a.size() != 4) return Fail("usage: winsim job DIR PRINTER ID pause|resume|cancel");
    // 0 marks an unknown word, as the three control codes are nonzero; it is refused before the
    // machine is touched.
    DWORD command = a[3] == "pause"    ? JOB_CONTROL_PAUSE
                    : a[3] == "resume" ? JOB_CONTROL_RESUME
                    : a[3] == "cancel" ? JOB_CONTROL_CANCEL
                                       : 0;
    if (!command) return Fail("unknown job command " + a[3]);
    if (!OnMachine(a[0])) return 1;
    Printer p(MachineText(a[0]).In(a[1]));
    if (!p.h) return Fail("cannot open " + a[1] + ": " + ErrorText(GetLastError()));
    // Level 0 with no job record sends the command alone and leaves the job's settings as they
    // are.
    if (!SetJobA(p.h, static_cast<DWORD>(std::strtoul(a[2].c_str(), nullptr, 10)), 0, nullptr,
                 command))
        return Fail("SetJob: " + ErrorText(GetLastError()));
    return 0;
}

// Changes a printer's level-2 information as the Printers folder does: read, edit, write back.
int EditPrinter(const std::string& dir, const std::string& printer,
                const std::function<void(PRINTER_INFO_2A*)>& edit) {
    // Returns the exit code, having printed any error. Strings that edit puts into the record must
    // live until SetPrinterA has returned, so callers keep them in locals of their own, not inside
    // the lambda.
    if (!OnMachine(dir)) return 1;
    // Writing the settings back needs more than the default PRINTER_ACCESS_USE.
    Printer p(MachineText(dir).In(printer), PRINTER_ALL_ACCESS);
    if (!p.h) return Fail("cannot open " + printer + ": " + ErrorText(GetLastError()));
    auto buffer = QuerySpooler(
        [&](LPBYTE b, DWORD n, LPDWORD need, LPDWORD) { return GetPrinterA(p.h, 2, b, n, need); });
    if (buffer.empty()) return Fail("GetPrinter: " + ErrorText(GetLastError()));
    edit(reinterpret_cast<PRINTER_INFO_2A*>(buffer.data()));
    // The whole record goes back, so a field that edit left alone is written with the value just
    // read.
    if (!SetPrinterA(p.h, 2, buffer.data(), 0))
        return Fail("SetPrinter: " + ErrorText(GetLastError()));
    return 0;
}

int Share(const Args& a) {
    if (a.size() != 3) return Fail("usage: winsim share DIR PRINTER SHARE|--none");
    std::string share = a[2] == "--none" ? std::string() : MachineText(a[0]).In(a[2]);
    // The name and the attribute bit change together. With attributes 0x40, sharing sets bit 0x8
    // and gives 0x48; --none clears it, back to 0x40, and leaves the other bits alone.
    return EditPrinter(a[0], a[1], [&](PRINTER_INFO_2A* info) {
        info->pShareName = share.data();
        if (share.empty())
            info->Attributes &= ~PRINTER_ATTRIBUTE_SHARED;
        else
            info->Attributes |= PRINTER_ATTRIBUTE_SHARED;
    });
}

// Renames a printer: its level-2 information with a new name.
int Rename(const Args& a) {
    if (a.size() != 3) return Fail("usage: winsim rename DIR PRINTER NEWNAME");
    std::string name = MachineText(a[0]).In(a[2]);
    return EditPrinter(a[0], a[1],
                       [&](PRINTER_INFO_2A* info) { info->pPrinterName = name.data(); });
}

// Moves a printer to another port: its level-2 information with a new port name.
int PrinterPort(const Args& a) {
    if (a.size() != 3) return Fail("usage: winsim printer-port DIR PRINTER PORT");
    std::string port = MachineText(a[0]).In(a[2]);
    return EditPrinter(a[0], a[1], [&](PRINTER_INFO_2A* info) { info->pPortName = port.data(); });
}

// Deletes a printer; one with jobs left goes when its last job has gone.
int DeletePrinterCommand(const Args& a) {
    if (a.size() != 2) return Fail("usage: winsim delete-printer DIR PRINTER");
    if (!OnMachine(a[0])) return 1;
    Printer p(MachineText(a[0]).In(a[1]), PRINTER_ALL_ACCESS);
    if (!p.h) return Fail("cannot open " + a[1] + ": " + ErrorText(GetLastError()));
    if (!DeletePrinter(p.h)) return Fail("DeletePrinter: " + ErrorText(GetLastError()));
    return 0;
}

// Makes a printer that another computer shares usable here, as the Printers folder's Add
// Printer does. An NT computer connects to it and names it "\\SERVER\SHARE". Windows 9x keeps
// no connections: it adds a local printer NAME (the share's name when none is given) on the
// port "\\SERVER\SHARE" with the shared printer's driver, which must be installed here.
// Prints the printer's name on this computer.
int Connect(const Args& a) {
    const char* usage = "usage: winsim connect DIR \\\\SERVER\\SHARE [NAME]";
    if (a.size() != 2 && a.size() != 3) return Fail(usage);
    std::string error;
    // Loaded here as well as in OnMachine because the edition decides which way to connect.
    auto config = MachineConfig::Load(a[0], &error);
    if (!config) return Fail("no machine at " + a[0] + ": " + error);
    const MachineText text(a[0]);
    std::string share = text.In(a[1]);
    auto slash = share.rfind('\\');
    if (share.rfind("\\\\", 0) != 0 || slash == std::string::npos || slash < 3 || slash + 1 >= share.size())
        return Fail(usage);
    if (!OnMachine(a[0])) return 1;
    if (IsNT(config->edition)) {
        if (!AddPrinterConnectionA(share.data())) return Fail("AddPrinterConnection: " + ErrorText(GetLastError()));
        std::printf("%s\n", text.Out(share).c_str());
        return 0;
    }
    // The shared printer is opened only to read its driver name, so the default access is enough.
    Printer remote(share);
    if (!remote.h) return Fail("cannot open " + share + ": " + ErrorText(GetLastError()));
    auto buffer = QuerySpooler(
        [&](LPBYTE b, DWORD n, LPDWORD need, LPDWORD) { return GetPrinterA(remote.h, 2, b, n, need); });
    if (buffer.empty()) return Fail("GetPrinter: " + ErrorText(GetLastError()));
    // For \\SRV\Laser slash is 5, so without NAME the printer is called Laser.
    std::string name = a.size() == 3 ? text.In(a[2]) : share.substr(slash + 1);
    std::string driver = reinterpret_cast<PRINTER_INFO_2A*>(buffer.data())->pDriverName;
    // The pointers set below borrow from name, share and driver, which must stay alive until
    // AddPrinterA returns; the other fields stay zero.
    PRINTER_INFO_2A info{};
    info.pPrinterName = name.data();
    info.pPortName = share.data();
    info.pDriverName = driver.data();
    info.Attributes = PRINTER_ATTRIBUTE_QUEUED;
    HANDLE h = AddPrinterA(nullptr, 2, reinterpret_cast<LPBYTE>(&info));
    if (!h) return Fail("AddPrinter: " + ErrorText(GetLastError()));
    ClosePrinter(h);
    std::printf("%s\n", text.Out(name).c_str());
    return 0;
}

// Works without spooler calls: a marker file under the machine's run directory, named after the
// port, holds the word open or write, and ok deletes it.
int Port(const Args& a) {
    if (a.size() != 3 || (a[2] != "fail-open" && a[2] != "fail-write" && a[2] != "ok"))
        return Fail("usage: winsim port DIR PORT fail-open|fail-write|ok");
    std::string error;
    if (!MachineConfig::Load(a[0], &error)) return Fail("no machine at " + a[0] + ": " + error);
    std::string base = a[1];
    // lpt1: and LPT1 must lead to the same file, so a final colon goes and letters are raised:
    // both give LPT1.fail.
    if (!base.empty() && base.back() == ':') base.pop_back();
    base = UpperAnsi(base, 1252);
    auto dir = MachinePaths{a[0]}.Run() / "devices";
    std::filesystem::create_directories(dir);
    auto file = dir / (base + ".fail");
    if (a[2] == "ok") {
        std::filesystem::remove(file);
        return 0;
    }
    // Opening truncates the file, so a new mode replaces the old one.
    std::ofstream(file) << (a[2] == "fail-open" ? "open" : "write") << "\n";
    return 0;
}

int PrinterData(const Args& a) {
    if (a.size() != 3) return Fail("usage: winsim printer-data DIR PRINTER VALUE");
    if (!OnMachine(a[0])) return 1;
    Printer p(MachineText(a[0]).In(a[1]));
    if (!p.h) return Fail("cannot open " + a[1] + ": " + ErrorText(GetLastError()));
    std::string value = a[2];
    DWORD type = 0, needed = 0;
    // The first call passes no buffer and only learns the size. GetPrinterDataA returns its error
    // code directly, so rc is tested here, not GetLastError.
    DWORD rc = GetPrinterDataA(p.h, value.data(), &type, nullptr, 0, &needed);
    std::vector<BYTE> data(needed ? needed : 1);
    // A 6-byte value answers ERROR_MORE_DATA with needed at 6 and is fetched by this second call.
    // Success on the first call means there are no bytes to fetch.
    if (rc == ERROR_MORE_DATA)
        rc = GetPrinterDataA(p.h, value.data(), &type, data.data(), needed, &needed);
    if (rc != ERROR_SUCCESS) return Fail("GetPrinterData: " + ErrorText(rc));
    // The bytes go out raw, whatever type says; zero bytes inside the value are kept, where %s
    // would stop at the first.
    std::fwrite(data.data(), 1, needed, stdout);
    std::printf("\n");
    return 0;
}

RegisterCommand printers_cmd({"printers", "winsim printers DIR", Printers});
RegisterCommand jobs_cmd({"jobs", "winsim jobs DIR PRINTER", Jobs});
RegisterCommand print_cmd({"print", "winsim print DIR PRINTER FILE [--doc NAME] [--pages N]", Print});
RegisterCommand job_cmd({"job", "winsim job DIR PRINTER ID pause|resume|cancel", Job});
RegisterCommand share_cmd({"share", "winsim share DIR PRINTER SHARE|--none", Share});
RegisterCommand rename_cmd({"rename", "winsim rename DIR PRINTER NEWNAME", Rename});
RegisterCommand printer_port_cmd({"printer-port", "winsim printer-port DIR PRINTER PORT", PrinterPort});
RegisterCommand delete_cmd({"delete-printer", "winsim delete-printer DIR PRINTER",
                            DeletePrinterCommand});
RegisterCommand connect_cmd({"connect", "winsim connect DIR \\\\SERVER\\SHARE [NAME]", Connect});
RegisterCommand port_cmd({"port", "winsim port DIR PORT fail-open|fail-write|ok", Port});
RegisterCommand data_cmd({"printer-data", "winsim printer-data DIR PRINTER VALUE", PrinterData});

}  // namespace
}  // namespace winsim::cli
