/*
 * Drives the machine's spooler by running the command-line tools found in ZQR4W_BIN_DIR. An
 * operation builds a word list that carries the machine's folder, Run quotes the words for the
 * shell and collects the output, and a failed command becomes an exception. The listing calls
 * split that output into tab-separated fields, and the two wait functions poll until a condition
 * holds. State lives in the machine's folder and its spooler, so calls share nothing here but the
 * counter that names temporary print files.
 */
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "winsim/internal/text.h"
#include "winsim/testlib_spool.h"

namespace winsim::testing::spool {
namespace {

// An empty variable counts as unset; otherwise the tool would be looked up relative to the current
// directory.
std::filesystem::path Tool(const char* name) {
    const char* bin = std::getenv("ZQR4W_BIN_DIR");
    if (!bin || !*bin) throw std::runtime_error("ZQR4W_BIN_DIR is not set");
    return std::filesystem::path(bin) / name;
}

// Makes one shell word of any text. Inside single quotes only the quote itself is special, so it
// is written as close, escaped quote, reopen: it's becomes 'it'\''s'. Backslashes, as in
// \\SERVER\SHARE, and spaces pass through unchanged.
std::string Quote(std::string_view s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// Runs a tool of the build with the words given; its standard output, or an exception with
// its message when it fails.
std::string Run(const char* tool, const std::vector<std::string>& words) {
    std::string command = Quote(Tool(tool).string());
    for (auto& w : words) command += " " + Quote(w);
    // popen reads standard output only; joining standard error to it is what puts a failing tool's
    // message into the exception. It also means that whatever a successful tool writes there is
    // part of the text the callers parse.
    command += " 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) throw std::runtime_error("cannot run " + command);
    std::string out;
    char buffer[4096];
    // Reads to the end of the output before pclose, since closing the pipe early could end a tool
    // that is still writing. The text is appended by length, in blocks of up to 4096 bytes.
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    int status = ::pclose(pipe);
    // A non-zero exit code or an end by signal is a failure; the shell's 127 for a tool it cannot
    // find lands here too.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        while (!out.empty() && out.back() == '\n') out.pop_back();
        throw std::runtime_error(std::string(tool) + " " + (words.empty() ? "" : words[0]) + ": " +
                                 out);
    }
    return out;
}

std::string Winsim(const std::vector<std::string>& words) {
    return Run("winsim", words);
}

// The helpers take and give names in the machine's code page, as its programs see them; the
// winsim command reads and prints UTF-8.
std::string ToCli(const Machine& m, std::string_view machine) {
    // Goes through UTF-16, the common form between the machine's code page and UTF-8. The code
    // page comes from the machine's configuration, so the same bytes can give different names on
    // two machines.
    return Utf16ToUtf8(ToUtf16(machine, m.Config().codepage));
}
std::string FromCli(const Machine& m, std::string_view utf8) {
    return FromUtf16(Utf8ToUtf16(utf8), m.Config().codepage);
}

// "key=value" fields after the first tab-separated one.
std::string Field(const std::string& line, const std::string& key) {
    // For "P1\tport=LPT1:\tjobs=2" and the key "jobs" this returns "2". The key must start its
    // part, so "port" does not match "xport=". The first match wins, and a missing field gives an
    // empty string, which Number turns into 0.
    std::stringstream in(line);
    for (std::string part; std::getline(in, part, '\t');)
        if (part.rfind(key + "=", 0) == 0) return part.substr(key.size() + 1);
    return {};
}
uint32_t Number(const std::string& text) {
    // Base 0 takes the base from the prefix: "0x40" is 64 and "12" is 12. Parsing stops at the
    // first character that is no digit, so the newline after a printed job id does no harm, and
    // text without a number gives 0.
    return static_cast<uint32_t>(std::strtoul(text.c_str(), nullptr, 0));
}

}  // namespace

bool WaitForSpooler(Machine& m, std::chrono::milliseconds timeout) {
    // The ready file in the machine's run folder is the signal; its presence is polled until the
    // time-out, which gives false rather than an exception.
    auto ready = MachinePaths{m.Dir()}.Run() / "spooler.ready";
    return WaitFor([&] { return std::filesystem::exists(ready); }, timeout);
}

void InstallFamily(Machine& m, const std::vector<FamilyPrinter>& printers, std::string_view about_version,
                   const std::vector<std::string>& extra) {
    std::vector<std::string> words = {m.Dir().string()};
    // The further options go after the folder and before the printers.
    words.insert(words.end(), extra.begin(), extra.end());
    if (!about_version.empty()) words.insert(words.end(), {"--about-version", std::string(about_version)});
    for (auto& p : printers) {
        // A share belongs to the printer named before it, so the words of one printer stay
        // together: --printer, --port, then --share only when there is one.
        words.insert(words.end(), {"--printer", p.name, "--port", p.port});
        if (!p.share.empty()) words.insert(words.end(), {"--share", p.share});
    }
    Run("install-family", words);
}

std::vector<PrinterInfo> Printers(Machine& m) {
    std::vector<PrinterInfo> out;
    std::stringstream lines(Winsim({"printers", m.Dir().string()}));
    for (std::string line; std::getline(lines, line);) {
        if (line.empty()) continue;
        PrinterInfo p;
        // The name is the bare first field, without a key; the other fields are found by key, so
        // their order in the line does not matter.
        p.name = FromCli(m, line.substr(0, line.find('\t')));
        p.port = FromCli(m, Field(line, "port"));
        p.driver = FromCli(m, Field(line, "driver"));
        p.share = FromCli(m, Field(line, "share"));
        p.attributes = Number(Field(line, "attributes"));
        p.status = Number(Field(line, "status"));
        p.jobs = Number(Field(line, "jobs"));
        out.push_back(p);
    }
    return out;
}

std::vector<JobInfo> Jobs(Machine& m, std::string_view printer) {
    std::vector<JobInfo> out;
    std::stringstream lines(Winsim({"jobs", m.Dir().string(), ToCli(m, printer)}));
    for (std::string line; std::getline(lines, line);) {
        if (line.empty()) continue;
        JobInfo j;
        // The job id is the bare first field here, as the name is in the printer list.
        j.id = Number(line.substr(0, line.find('\t')));
        j.status = Number(Field(line, "status"));
        j.document = FromCli(m, Field(line, "document"));
        j.machine = FromCli(m, Field(line, "machine"));
        j.user = FromCli(m, Field(line, "user"));
        j.pages = Number(Field(line, "pages"));
        j.size = Number(Field(line, "size"));
        out.push_back(j);
    }
    return out;
}

uint32_t PrintFile(Machine& m, std::string_view printer, const std::filesystem::path& file,
                   std::string_view document, uint32_t pages) {
    std::vector<std::string> args = {"print", m.Dir().string(), ToCli(m, printer),
                                     file.string(), "--doc", ToCli(m, document)};
    // With 0 pages the option is left out altogether instead of being sent as a count of zero.
    if (pages) {
        args.push_back("--pages");
        args.push_back(std::to_string(pages));
    }
    // The command's output is taken to begin with the job id.
    return Number(Winsim(args));
}

uint32_t Print(Machine& m, std::string_view printer, std::span<const uint8_t> data,
               std::string_view document) {
    // Counts through the life of the process, so that successive calls write print-1.bin,
    // print-2.bin and so on, also across machines.
    static int counter = 0;
    auto file = m.Dir() / ("print-" + std::to_string(++counter) + ".bin");
    {
        // The inner block closes the stream, which flushes the bytes to disk before the print
        // command opens the file.
        std::ofstream out(file, std::ios::binary);
        out.write(reinterpret_cast<const char*>(data.data()),
                  static_cast<std::streamsize>(data.size()));
    }
    uint32_t job = PrintFile(m, printer, file, document);
    std::error_code ec;
    // The file is removed once the command has returned. The error code overload keeps a failed
    // removal from hiding the job id, which is already known.
    std::filesystem::remove(file, ec);
    return job;
}

void ControlJob(Machine& m, std::string_view printer, uint32_t job, JobCommand command) {
    // Anything but Pause and Resume becomes "cancel", so a new JobCommand value needs its own
    // branch here.
    const char* word = command == JobCommand::Pause    ? "pause"
                       : command == JobCommand::Resume ? "resume"
                                                       : "cancel";
    Winsim({"job", m.Dir().string(), ToCli(m, printer), std::to_string(job), word});
}

void Share(Machine& m, std::string_view printer, std::string_view share) {
    // An empty share name is turned into the option that ends sharing, not passed on as an empty
    // word.
    Winsim({"share", m.Dir().string(), ToCli(m, printer), share.empty() ? "--none" : ToCli(m, share)});
}

void Rename(Machine& m, std::string_view printer, std::string_view new_name) {
    Winsim({"rename", m.Dir().string(), ToCli(m, printer), ToCli(m, new_name)});
}

void MovePrinter(Machine& m, std::string_view printer, std::string_view port) {
    Winsim({"printer-port", m.Dir().string(), ToCli(m, printer), ToCli(m, port)});
}

std::string AddNetworkPrinter(Machine& client, std::string_view share, std::string_view name) {
    std::vector<std::string> words{"connect", client.Dir().string(), ToCli(client, share)};
    // Without a name the word is left out and the command chooses; the name it prints is what the
    // caller gets back.
    if (!name.empty()) words.push_back(ToCli(client, name));
    std::string out = Winsim(words);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    // The line end is cut off first, because the result is used as a printer name in later calls.
    return FromCli(client, out);
}

void Delete(Machine& m, std::string_view printer) {
    Winsim({"delete-printer", m.Dir().string(), ToCli(m, printer)});
}

void SetPort(Machine& m, std::string_view port, PortMode mode) {
    // As in ControlJob, the last word is the fallback for any value not tested before it.
    const char* word = mode == PortMode::Ok         ? "ok"
                       : mode == PortMode::FailOpen ? "fail-open"
                                                    : "fail-write";
    Winsim({"port", m.Dir().string(), std::string(port), word});
}

void FailPrinter(Machine& m, std::string_view printer, PrinterCall call, uint32_t error) {
    // Indexed by the value of PrinterCall, so the words must keep the order of that enum: Write is
    // 4 and picks "printer-write". A value added to the enum needs its word at the same place, or
    // the index picks a wrong word or runs past the end.
    static const char* const kWords[] = {"printer-open",       "printer-driver",     "printer-start-doc",
                                         "printer-start-page", "printer-write",      "printer-end-page",
                                         "printer-end-doc",    "printer-write-short", "printer-start-doc-delay",
                                         "printer-delete"};
    Winsim({"fault", m.Dir().string(), kWords[static_cast<int>(call)], std::string(printer),
            std::to_string(error)});
}

void FailShareDelete(Machine& m, std::string_view share, uint32_t error) {
    // Uses the same fault command as FailPrinter, with a share in place of the printer, so
    // ClearFaults takes this one away as well.
    Winsim({"fault", m.Dir().string(), "share-delete", std::string(share), std::to_string(error)});
}

void ClearFaults(Machine& m) {
    Winsim({"fault", m.Dir().string(), "clear"});
}

bool WaitForNoJobs(Machine& m, std::string_view printer, std::chrono::milliseconds timeout) {
    // Each poll runs the winsim command anew, so one round can take much longer than the pause
    // between polls. A failing command throws out of the wait instead of counting as an empty
    // list.
    return WaitFor([&] { return Jobs(m, printer).empty(); }, timeout);
}

}  // namespace winsim::testing::spool
