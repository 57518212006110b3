// The printer switched on late, off and on while idle and during jobs, and a job the printer
// cannot take, on a Windows 98 computer with the real spooler, status manager, status window
// and the simulated printer on LPT1. Each row of the table checks that every job submitted is
// printed whole exactly once, or stays in the queue in error, and that the status window's
// headline follows the printer. Short random pauses between the steps (seeded; the seed is
// printed when a row fails) move the steps against each other.
#include <gtest/gtest.h>

#if __has_include("winsim/testlib_spool.h") && __has_include("simulated_printer.h")

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <random>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "local_printer_scenario.h"
#include "sw_scenario_fixture.h"
#include "winsim/testlib/ui.h"

using namespace winsim::testing;
using namespace scenario;
using namespace std::chrono_literals;

namespace {

constexpr int kHeadlinePane = 503;
constexpr char kReady[] = "印刷できます";
constexpr char kCommunicationError[] = "通信エラー";
constexpr int kRefreshCommand = 111;

class PowerCycle : public ::testing::Test {
  public:
    void SetUp() override {
        if (!StatusWindowProgramsBuilt({"ZQR4WSWA.EXE", "zqr4w-job"}))
            GTEST_SKIP() << "the family's programs are not all built";
        const char* fixed = std::getenv("ZQR4W_SCENARIO_SEED");
        seed_ =
            fixed ? static_cast<uint32_t>(std::strtoul(fixed, nullptr, 0)) : std::random_device{}();
        random_.seed(seed_);
        m_ = std::make_unique<Machine>(
            MachineOptions{.edition = "98", .time_scale = 20, .start = false});
        spool::InstallFamily(*m_, {{kLocalPrinter, "LPT1:"}});
        m_->Start();
        ASSERT_TRUE(spool::WaitForSpooler(*m_, 30s));
        printer_ = std::make_unique<zqr4w::printer::SimulatedPrinter>(m_->Dir(), "LPT1:");
        ui_ = std::make_unique<Ui>(*m_);
    }
    void TearDown() override {
        if (HasFailure())
            std::cerr << "random pauses seeded with ZQR4W_SCENARIO_SEED=" << seed_ << "\n";
        printer_.reset();
        ui_.reset();
        m_.reset();
    }

    // A short pause of 0 to 150 ms between two steps; not a wait for anything.
    void Pause() {
        std::this_thread::sleep_for(
            std::chrono::milliseconds(std::uniform_int_distribution<int>(0, 150)(random_)));
    }

    void SwitchOn(int pagesPerMinute = 6000) {
        std::string error;
        ASSERT_TRUE(printer_->Start(BinDir() / "zqr4w-printer",
                                    {"--speed", std::to_string(pagesPerMinute)}, &error))
            << error;
    }
    void SwitchOff() { ASSERT_TRUE(printer_->PowerOff()); }

    std::filesystem::path MakeJob(int pages, const std::string& name) {
        std::filesystem::path out = m_->Dir() / (name + ".prn");
        std::string command = Quote((BinDir() / "zqr4w-job").string()) + " " + Quote(out.string()) +
                              " --pages " + std::to_string(pages);
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        return out;
    }
    uint32_t Print(int pages, const std::string& name) {
        uint32_t id = spool::PrintFile(*m_, kLocalPrinter, MakeJob(pages, name), name);
        EXPECT_GT(id, 0u);
        submitted_[id] = pages;
        return id;
    }

    size_t WholeEnds(uint32_t job, int sheets) const {
        return scenario::WholeEnds(*printer_, job, sheets);
    }
    bool WaitForPrinting(uint32_t job, int sheets) {
        return scenario::WaitForPrinting(*printer_, job, sheets);
    }
    // Every job submitted and not left in error is printed whole exactly once, and nothing
    // else was printed whole.
    void ExpectEachPrintedOnce(const std::set<uint32_t>& inError = {}) {
        for (auto [id, pages] : submitted_) {
            if (inError.count(id)) continue;
            EXPECT_TRUE(WaitFor([&] { return WholeEnds(id, pages) >= 1; }, 60s))
                << "job " << id << " was not printed\n"
                << printer_->Jobs();
        }
        // The queue keeps only the jobs left in error.
        EXPECT_TRUE(WaitFor(
            [&] {
                for (const auto& j : spool::Jobs(*m_, kLocalPrinter))
                    if (!inError.count(j.id)) return false;
                return true;
            },
            60s));
        for (auto [id, pages] : submitted_) {
            if (!inError.count(id)) {
                EXPECT_EQ(WholeEnds(id, pages), 1u) << "job " << id << "\n" << printer_->Jobs();
            }
        }
    }
    bool InQueueInError(uint32_t id) {
        for (const auto& j : spool::Jobs(*m_, kLocalPrinter))
            if (j.id == id && (j.status & JOB_STATUS_ERROR)) return true;
        return false;
    }

    uint32_t OpenWindow() {
        m_->Run(kLocalWindowCommand);
        window_ = Windows(*m_).WaitVisible(kPswWindowClass, kLocalPrinter, 60s).hwnd;
        EXPECT_NE(window_, 0u);
        return window_;
    }
    // The texts the window's headline pane draws now.
    std::vector<std::string> Headline() {
        std::vector<winsim::ui::ShotItem> items;
        ui_->Shot(window_, m_->Dir() / "shot.png", &items);
        m_->Attach();
        HWND pane =
            GetDlgItem(reinterpret_cast<HWND>(static_cast<uintptr_t>(window_)), kHeadlinePane);
        m_->Detach();
        std::vector<std::string> texts;
        for (const auto& item : items)
            if (item.kind == "text" &&
                item.hwnd == static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pane)))
                texts.push_back(item.text);
        return texts;
    }
    // Waits for the headline, up to `machineMs` of the machine's clock (or 60 s of real time).
    bool WaitHeadline(const std::string& text, int64_t machineMs = 0) {
        int64_t from = m_->MachineTimeMs();
        bool seen = false;
        WaitFor(
            [&] {
                for (const auto& t : Headline())
                    if (t == text) seen = true;
                return seen || (machineMs && m_->MachineTimeMs() - from > machineMs);
            },
            60s);
        return seen;
    }
    std::string HeadlineText() {
        std::string all;
        for (const auto& t : Headline()) all += "[" + t + "]";
        return all;
    }

    uint32_t seed_ = 0;
    std::mt19937 random_;
    std::unique_ptr<Machine> m_;
    std::unique_ptr<zqr4w::printer::SimulatedPrinter> printer_;
    std::unique_ptr<Ui> ui_;
    uint32_t window_ = 0;
    std::map<uint32_t, int> submitted_;  // job id -> pages
};

struct Row {
    const char* name;
    std::function<void(PowerCycle&)> steps;
};

void PrintTo(const Row& row, std::ostream* out) {
    *out << row.name;
}

class PowerCycleRows : public PowerCycle, public ::testing::WithParamInterface<Row> {
  public:
    void Run() { GetParam().steps(*this); }
};

// The printer's memory holds a few pages at once; the power cut comes while it prints them.
constexpr int kSlow = 20;  // sheets a minute: three machine seconds each

const Row kRows[] = {
    {"JobPrintedWhileThePrinterIsOffWaitsForIt",
     [](PowerCycle& t) {
         auto& r = static_cast<PowerCycleRows&>(t);
         uint32_t first = r.Print(2, "before");
         // The job stays in the queue, in error, while nothing answers on the port.
         EXPECT_TRUE(WaitFor([&] { return r.InQueueInError(first); }, 30s));
         r.Pause();
         r.SwitchOn();
         r.Pause();
         r.Print(1, "after");
         r.ExpectEachPrintedOnce();
     }},
    {"WindowOpenedWhileThePrinterIsOffFindsItWhenItIsOn",
     [](PowerCycle& t) {
         auto& r = static_cast<PowerCycleRows&>(t);
         r.OpenWindow();
         EXPECT_TRUE(r.WaitHeadline(kCommunicationError)) << r.HeadlineText();
         r.Pause();
         r.SwitchOn();
         EXPECT_TRUE(r.WaitHeadline(kReady, 20000)) << r.HeadlineText();
         r.Pause();
         r.Print(1, "one");
         r.ExpectEachPrintedOnce();
         // Refresh asks the printer again.
         ASSERT_TRUE(r.printer_->ClearControls());
         r.ui_->Menu(r.window_, std::to_string(kRefreshCommand));
         EXPECT_TRUE(WaitFor([&] {
             return r.printer_->Controls().find("0x80C") != std::string::npos;
         })) << r.printer_->Controls();
     }},
    {"IdlePrinterSwitchedOffAndOnIsShownAgainAtOnce",
     [](PowerCycle& t) {
         auto& r = static_cast<PowerCycleRows&>(t);
         r.SwitchOn();
         r.OpenWindow();
         EXPECT_TRUE(r.WaitHeadline(kReady)) << r.HeadlineText();
         for (int round = 0; round < 2; ++round) {
             SCOPED_TRACE("round " + std::to_string(round));
             r.SwitchOff();
             EXPECT_TRUE(r.WaitHeadline(kCommunicationError)) << r.HeadlineText();
             r.Pause();
             r.SwitchOn();
             // Back within a few machine seconds, not after a minute.
             EXPECT_TRUE(r.WaitHeadline(kReady, 20000)) << r.HeadlineText();
         }
         r.Print(1, "after");
         r.ExpectEachPrintedOnce();
     }},
    {"JobsThroughPowerCutsPrintOnceEach",
     [](PowerCycle& t) {
         auto& r = static_cast<PowerCycleRows&>(t);
         r.SwitchOn(kSlow);
         r.OpenWindow();
         for (int round = 0; round < 3; ++round) {
             SCOPED_TRACE("round " + std::to_string(round));
             uint32_t first = r.Print(4, "a" + std::to_string(round));
             r.Print(4, "b" + std::to_string(round));
             r.Print(4, "c" + std::to_string(round));
             // The first job is whole in the printer's memory when the power goes.
             ASSERT_TRUE(r.WaitForPrinting(first, 1 + round % 2) || r.WholeEnds(first, 4) > 0)
                 << r.printer_->Jobs();
             r.Pause();
             r.SwitchOff();
             r.Pause();
             r.SwitchOn(round == 2 ? 6000 : kSlow);
             r.Pause();
         }
         r.printer_->Speed(6000);
         r.ExpectEachPrintedOnce();
         EXPECT_TRUE(r.WaitHeadline(kReady)) << r.HeadlineText();
     }},
    {"AJobThePrinterCannotTakeIsLeftInErrorAndTheNextJobsPrint",
     [](PowerCycle& t) {
         auto& r = static_cast<PowerCycleRows&>(t);
         r.SwitchOn();
         // A job header and the first bytes of a job in front of the whole job.
         auto good = r.MakeJob(3, "good");
         auto bad = r.m_->Dir() / "bad.prn";
         {
             std::ifstream in(good, std::ios::binary);
             std::string bytes((std::istreambuf_iterator<char>(in)), {});
             std::ofstream out(bad, std::ios::binary);
             out << bytes.substr(0, 64) << bytes;
         }
         uint32_t broken = spool::PrintFile(*r.m_, kLocalPrinter, bad, "bad");
         r.Print(2, "next");
         r.Print(1, "last");
         r.ExpectEachPrintedOnce({broken});
         EXPECT_TRUE(r.InQueueInError(broken));
     }},
};

TEST_P(PowerCycleRows, EveryJobPrintsOnceOrStaysInError) {
    Run();
}

INSTANTIATE_TEST_SUITE_P(Rows, PowerCycleRows, ::testing::ValuesIn(kRows),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

#endif
