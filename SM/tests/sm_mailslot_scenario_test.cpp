// A shared printer in push mode on the print server PC1 sends each new status to the
// mailslots of the workgroup ("*"): a reader on PC2 that made the mailslots a status client
// makes for that share (server part PC1's name, and each of PC1's addresses) reassembles the
// record from its fragments and turns it back from its slot form.
#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <vector>

#include "display_code.h"
#include "simulated_printer.h"
#include "sm_logic.h"
#include "sm_test_registry.h"
#include "status_manager_names.h"
#include "status_record_reader.h"
#include "status_slot_message.h"
#include "winsim/testlib.h"

namespace {

namespace fs = std::filesystem;
using winsim::testing::MachineOptions;
using winsim::testing::WaitFor;

// One mailslot of the reader with its reassembly.
struct StatusReader {
    // INVALID_HANDLE_VALUE means no slot was made; the destructor then skips CloseHandle.
    HANDLE slot = INVALID_HANDLE_VALUE;
    SlotAssembly assembly = {};
    // One entry per completed record, in order of arrival; 0xFFFFFFFF stands for a record that
    // failed its check.
    std::vector<DWORD> statuses;
    int shorts = 0;

    // The read timeout of 0 keeps ReadFile from waiting on an empty slot, and the maximum size of
    // 0 accepts messages of every length. The built name is a heap block, freed once the slot
    // exists.
    explicit StatusReader(const char* server) {
        LPSTR name = BuildStatusSlotNameCp(".", server, "COLOR1", 0, 932);
        slot = CreateMailslotA(name, 0, 0, NULL);
        SmFree(name);
    }
    ~StatusReader() {
        SlotAssemblyReset(&assembly);
        if (slot != INVALID_HANDLE_VALUE) CloseHandle(slot);
    }
    // Empties the slot without blocking and returns when no message is left. A record still
    // lacking fragments stays in the assembly, so a later call can complete it.
    void Drain() {
        for (;;) {
            DWORD next = 0, count = 0;
            if (!GetMailslotInfo(slot, NULL, &next, &count, NULL) || next == MAILSLOT_NO_MESSAGE)
                return;
            // The 64 spare bytes leave room beyond the largest slot message; a message larger than
            // the buffer would make ReadFile fail and end this pass.
            BYTE message[kSlotMessageMax + 64];
            DWORD read = 0;
            if (!ReadFile(slot, message, sizeof message, &read, NULL)) return;
            SlotMessageView v;
            if (ReadSlotMessage(message, read, &v) && v.isShort) ++shorts;
            // A zero result means no record is complete yet, so the loop goes on to the next
            // message.
            if (!SlotAssemblyFeed(&assembly, message, read)) continue;
            DWORD cb = 0, cbAnsi = 0;
            BYTE* status = SlotAssemblyTake(&assembly, &cb);
            // Code page 932 matches the one used for the slot name. Both the slot form and the
            // converted record are separate blocks, freed only after the status has been read.
            BYTE* ansi = StatusFromSlotForm(status, cb, 932, &cbAnsi);
            auto view = PrinterStatusRecordView::Check(ansi, cbAnsi);
            statuses.push_back(view ? view->PrinterStatus() : 0xFFFFFFFF);
            SmFree(ansi);
            SmFree(status);
        }
    }
    // Searches all statuses so far, not just the latest, so a short-lived one between two polls is
    // still found. A code seen once therefore keeps returning true.
    bool Saw(DWORD code) {
        Drain();
        return std::find(statuses.begin(), statuses.end(), code) != statuses.end();
    }
};

TEST(MailslotScenario, APushModeShareSendsEveryStatusToTheWorkgroup) {
    winsim::testing::Network net;
    auto& server =
        net.Add(MachineOptions{.name = "PC1", .time_scale = 20, .addresses = {"127.0.77.1"}});
    auto& client =
        net.Add(MachineOptions{.name = "PC2", .time_scale = 20, .addresses = {"127.0.78.1"}});
    server.InstallProgram("ZQR4WSMA.DLL");
    server.InstallProgram("ZQR4WEMA.DLL");
    server.InstallProgram("SMHOST.EXE");
    const char* bin = std::getenv("ZQR4W_BIN_DIR");
    ASSERT_NE(bin, nullptr);
    zqr4w::printer::SimulatedPrinter printer(server.Dir(), "LPT1:");
    std::string error;
    ASSERT_TRUE(printer.Start(fs::path(bin) / "zqr4w-printer", {"--speed", "1200"}, &error))
        << error;

    // The registry helpers write to the machine the process is attached to, so the printer, share
    // and polling mode must be set before the switch to PC2.
    server.Attach();
    smtest::AddSpoolerPrinter("Color1", "LPT1:");
    smtest::AddShare("COLOR1", "Color1");
    smtest::SetRegDword(std::string(kFamilyKey) + "Color1\\OPTION", "PollingMode", 0);

    client.Attach();
    // Made while attached to PC2 and before the host starts: a mailslot message sent when no slot
    // of that name exists is lost, not queued.
    StatusReader byName("PC1"), byAddress("127.0.77.1");
    ASSERT_NE(byName.slot, INVALID_HANDLE_VALUE);
    ASSERT_NE(byAddress.slot, INVALID_HANDLE_VALUE);

    server.Run("SMHOST.EXE open Color1 LPT1: " + printer.DeviceSocket().string());
    EXPECT_TRUE(WaitFor([&] { return byName.Saw(DISPLAY_READY); }, std::chrono::seconds(30)));
    EXPECT_TRUE(WaitFor([&] { return byAddress.Saw(DISPLAY_READY); }, std::chrono::seconds(30)));
    // Jammed only after both readers saw the ready status, so the jam has to arrive as a later,
    // separate status.
    ASSERT_TRUE(printer.Jam("cassette2"));
    EXPECT_TRUE(WaitFor([&] { return byName.Saw(DISPLAY_PAPER_JAM); }, std::chrono::seconds(30)));
    EXPECT_TRUE(
        WaitFor([&] { return byAddress.Saw(DISPLAY_PAPER_JAM); }, std::chrono::seconds(30)));
    // Nothing that arrived was malformed.
    for (DWORD s : byName.statuses) EXPECT_NE(s, 0xFFFFFFFFu);
    client.Detach();
}

}  // namespace
