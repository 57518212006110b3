// A Windows 98 computer with the family installed and the simulated printer on LPT1, for the
// scenarios that print to it: jobs made by the driver's job tool and printed from another
// process, and what the printer finished.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "scenario_support.h"
#include "simulated_printer.h"
#include "winsim/testlib.h"
#include "winsim/testlib_spool.h"

namespace scenario {

using namespace std::chrono_literals;

inline constexpr char kLocalPrinter[] = "Kavro QLM4820";

inline bool LocalFamilyBuilt() {
    return Built({"ZQR4WLMA.DLL", "ZQR4WSMA.DLL", "ZQR4WPTA.DLL", "ZQR4WEMA.DLL", "zqr4w-job",
                  "zqr4w-printer"});
}

// How the printer ended each job, by id: "printed N" for a whole job, "aborted N" for one
// its host gave up or a power cut ended, "cancelled N".
inline std::multimap<uint32_t, std::string> JobEnds(
    const zqr4w::printer::SimulatedPrinter& printer) {
    std::multimap<uint32_t, std::string> ends;
    std::string jobs = printer.Jobs();
    std::regex done("done ([0-9]+) printed ([0-9]+)( aborted| cancelled)? pages");
    for (auto it = std::sregex_iterator(jobs.begin(), jobs.end(), done);
         it != std::sregex_iterator(); ++it) {
        std::string how = (*it)[3].matched ? std::string((*it)[3]).substr(1) : "printed";
        ends.emplace(std::stoul((*it)[1]), how + " " + std::string((*it)[2]));
    }
    return ends;
}
// How often the printer printed the job whole, with that many sheets.
inline size_t WholeEnds(const zqr4w::printer::SimulatedPrinter& printer, uint32_t job, int sheets) {
    auto ends = JobEnds(printer);
    auto [from, to] = ends.equal_range(job);
    return static_cast<size_t>(std::count_if(
        from, to, [&](const auto& e) { return e.second == "printed " + std::to_string(sheets); }));
}
// Waits until the printer has printed at least `sheets` sheets of the job it is printing.
inline bool WaitForPrinting(const zqr4w::printer::SimulatedPrinter& printer, uint32_t job,
                            int sheets) {
    std::regex printing("job " + std::to_string(job) + " printed ([0-9]+) ");
    return winsim::testing::WaitFor(
        [&] {
            std::smatch m;
            std::string jobs = printer.Jobs();
            return std::regex_search(jobs, m, printing) && std::stoi(m[1]) >= sheets;
        },
        std::chrono::seconds(30));
}

class LocalPrinterMachine : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!LocalFamilyBuilt())
            GTEST_SKIP() << "the family's spooler-side libraries are not all built";
        machine_ = std::make_unique<winsim::testing::Machine>(
            winsim::testing::MachineOptions{.edition = "98", .time_scale = 20, .start = false});
        winsim::testing::spool::InstallFamily(*machine_, {{kLocalPrinter, "LPT1:"}});
        machine_->Start();
        printer_ = std::make_unique<zqr4w::printer::SimulatedPrinter>(machine_->Dir(), "LPT1:");
        std::string error;
        ASSERT_TRUE(printer_->Start(BinDir() / "zqr4w-printer", {"--speed", "6000"}, &error))
            << error;
        ASSERT_TRUE(winsim::testing::spool::WaitForSpooler(*machine_, 30s));
    }

    // Makes a job with the job tool's options and prints it; its job id.
    uint32_t PrintJob(const std::vector<std::string>& options, const std::string& document) {
        std::filesystem::path out = machine_->Dir() / (document + ".prn");
        std::string command = Quote((BinDir() / "zqr4w-job").string()) + " " + Quote(out.string());
        for (const auto& o : options) command += " " + o;
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        return winsim::testing::spool::PrintFile(*machine_, kLocalPrinter, out, document);
    }

    // The sheets of every job the printer finished, in order.
    std::vector<int> PrintedSheets() const {
        std::vector<int> sheets;
        std::string jobs = printer_->Jobs();
        std::regex done("printed ([0-9]+) pages");
        for (auto it = std::sregex_iterator(jobs.begin(), jobs.end(), done);
             it != std::sregex_iterator(); ++it)
            sheets.push_back(std::stoi((*it)[1]));
        return sheets;
    }

    bool WaitForSheets(size_t jobs) {
        return winsim::testing::WaitFor([&] { return PrintedSheets().size() >= jobs; }, 30s);
    }

    std::unique_ptr<winsim::testing::Machine> machine_;
    std::unique_ptr<zqr4w::printer::SimulatedPrinter> printer_;
};

}  // namespace scenario
