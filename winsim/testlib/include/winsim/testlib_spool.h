// The spooler operations of the test library, the same as the `winsim` command's: list
// printers and jobs, print, control a job, share, rename, move or delete a printer, make a port
// fail, install the family. Each runs the command as a person would, on the machine given; failures throw
// std::runtime_error with the command's message.
//
//     winsim::testing::Machine m;
//     winsim::testing::spool::InstallFamily(m, {{"Kavro QLM4820", "LPT1:"}});
//     auto job = winsim::testing::spool::Print(m, "Kavro QLM4820", bytes);
//     winsim::testing::spool::ControlJob(m, "Kavro QLM4820", job, JobCommand::Cancel);
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "winsim/testlib.h"

namespace winsim::testing::spool {

struct PrinterInfo {
    std::string name, port, driver, share;
    uint32_t attributes = 0, status = 0, jobs = 0;
};
struct JobInfo {
    uint32_t id = 0, status = 0, pages = 0, size = 0;
    std::string document, machine, user;
};
struct FamilyPrinter {
    std::string name;
    std::string port = "LPT1:";
    std::string share;  // empty: not shared
};
enum class JobCommand { Pause, Resume, Cancel };
enum class PortMode { Ok, FailOpen, FailWrite };

// Names (of printers, documents, shares, ports) go in and come back in the machine's code page,
// as its programs see them.

// Waits until the machine's spooler serves with its monitors loaded.
bool WaitForSpooler(Machine& m, std::chrono::milliseconds timeout = 10s);
// install-family on the machine (its spooler running or not); with about_version, its
// ZQR4WINA.DAT holds that AboutDLGVersion (Windows 9x).
// extra: further options of install-family ("--variant", "U", ...).
void InstallFamily(Machine& m, const std::vector<FamilyPrinter>& printers, std::string_view about_version = {},
                   const std::vector<std::string>& extra = {});
std::vector<PrinterInfo> Printers(Machine& m);
std::vector<JobInfo> Jobs(Machine& m, std::string_view printer);
// Prints the bytes as one raw job; returns its id.
uint32_t Print(Machine& m, std::string_view printer, std::span<const uint8_t> data,
               std::string_view document = "Document");
// With pages, the spooler counts that many pages for the job before its data comes.
uint32_t PrintFile(Machine& m, std::string_view printer, const std::filesystem::path& file,
                   std::string_view document, uint32_t pages = 0);
void ControlJob(Machine& m, std::string_view printer, uint32_t job, JobCommand command);
void Share(Machine& m, std::string_view printer,
           std::string_view share);  // empty: no longer shared
// Gives the printer a new name (SetPrinterA level 2, as the Printers folder does).
void Rename(Machine& m, std::string_view printer, std::string_view new_name);
// Moves the printer to another port (SetPrinterA level 2 with a new pPortName, as the
// Printers folder does).
void MovePrinter(Machine& m, std::string_view printer, std::string_view port);
// Makes the printer another machine shares ("\\SERVER\SHARE") usable on the client, as the
// Printers folder does (`winsim connect`), and returns its name there: on NT a connection named
// "\\SERVER\SHARE"; on Windows 9x, which keeps no connections, a local printer `name` (the
// share's name when empty) on the port "\\SERVER\SHARE" with PRINTER_ATTRIBUTE_NETWORK and
// the shared printer's driver, which must be installed on the client.
std::string AddNetworkPrinter(Machine& client, std::string_view share, std::string_view name = {});
// Deletes the printer (DeletePrinter); one with jobs left goes when its last job has gone.
void Delete(Machine& m, std::string_view printer);
void SetPort(Machine& m, std::string_view port, PortMode mode);
// Makes OpenPrinterA of the printer, GetPrinterDriverA or DeletePrinter on it, or one of its document and page
// calls fail with the error on every process of the machine (`winsim fault`); for WriteShort
// the value is the most bytes a WritePrinter takes (and succeeds), for StartDocDelay the
// milliseconds StartDocPrinterA waits first. ClearFaults takes every fault of the machine away.
enum class PrinterCall {
    Open,
    Driver,
    StartDoc,
    StartPage,
    Write,
    EndPage,
    EndDoc,
    WriteShort,
    StartDocDelay,
    Delete,
};
void FailPrinter(Machine& m, std::string_view printer, PrinterCall call, uint32_t error);
void ClearFaults(Machine& m);
// Makes SVRAPI's NetShareDel of the share fail with the error (Windows 9x).
void FailShareDelete(Machine& m, std::string_view share, uint32_t error);
// Waits until the printer has no job left.
bool WaitForNoJobs(Machine& m, std::string_view printer, std::chrono::milliseconds timeout = 10s);

}  // namespace winsim::testing::spool
