// The spooler side with the real extension monitor "ZQR4WEMA.DLL" and the simulated printer,
// without the spooler: SmSpl_OpenPrinter binds the library to the port entry over a port
// table that talks to the device, status records arrive through OnExtMonitorStatus, device
// requests 8 and 10 return the printer's configuration, and closing the port closes the
// device.
#include "sm_core_fixture.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "device_request_result.h"
#include "device_requests.h"
#include "display_code.h"
#include "simulated_printer.h"
#include "status_record_reader.h"

namespace smtest {
namespace {

namespace fs = std::filesystem;

// Both port functions get a pointer to this struct as their port handle, so it has to outlive the
// device that reads through it. The -1 means that no socket was made, and TearDown then skips the
// close.
struct DevicePort {
    int fd = -1;
};

BOOL WINAPI DeviceWritePort(HANDLE h, LPBYTE buffer, DWORD size, LPDWORD written) {
    // With MSG_NOSIGNAL a printer process that has gone away makes send fail instead of raising
    // SIGPIPE, which would end the whole test process.
    ssize_t n = ::send(static_cast<DevicePort*>(h)->fd, buffer, size, MSG_NOSIGNAL);
    *written = n < 0 ? 0 : static_cast<DWORD>(n);
    return n >= 0;
}

BOOL WINAPI DeviceReadPort(HANDLE h, LPBYTE buffer, DWORD size, LPDWORD read) {
    *read = 0;
    pollfd p{static_cast<DevicePort*>(h)->fd, POLLIN, 0};
    // A quiet port is a success with 0 bytes read, so the caller gets control back after at most
    // about 100 ms and can stop. A failing poll is reported the same way.
    if (::poll(&p, 1, 100) <= 0) return TRUE;
    ssize_t n = ::recv(p.fd, buffer, size, 0);
    // After poll has reported the socket, 0 bytes means that the other end closed it. That has to
    // fail, or it would look like the quiet port above.
    if (n <= 0) return FALSE;
    *read = static_cast<DWORD>(n);
    return TRUE;
}

class WithExtMonitor : public SpoolerSide {
  protected:
    // Overrides the 50 of the base fixture. The base reads it in SetUp and not in its constructor,
    // where the virtual call would not reach this override.
    double TimeScale() const override { return 1; }
    void SetUp() override {
        SpoolerSide::SetUp();
        const char* bin = std::getenv("ZQR4W_BIN_DIR");
        ASSERT_NE(bin, nullptr);
        machine_->InstallProgram("ZQR4WEMA.DLL");
        printer_ = std::make_unique<zqr4w::printer::SimulatedPrinter>(machine_->Dir(), "LPT1:");
        std::string error;
        ASSERT_TRUE(printer_->Start(fs::path(bin) / "zqr4w-printer", {"--speed", "1200"}, &error))
            << error;
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strcpy(addr.sun_path, printer_->DeviceSocket().c_str());
        port_.fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ASSERT_EQ(::connect(port_.fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        // Only these two slots are filled; the rest of monitor_ stays zero from its initialiser.
        monitor_.pfnWritePort = DeviceWritePort;
        monitor_.pfnReadPort = DeviceReadPort;
        AddSpoolerPrinter("Color 1", "LPT1:");
    }
    void TearDown() override {
        // The printer goes before its machine's folder does.
        while (g_sm.printers) RemovePrinterAtTerminate(g_sm.printers);
        // The socket is closed only after the loop above has removed the records, because removing
        // one closes its device, which talks through this descriptor.
        if (port_.fd >= 0) ::close(port_.fd);
        printer_.reset();
        SpoolerSide::TearDown();
    }
    BOOL Open() {
        char printer[] = "Color 1", port[] = "LPT1:";
        return SplOpenPrinter(printer, port, &port_, &monitor_, &entry_);
    }
    // The status code of the entry's newest record, 0 when it has none.
    DWORD CurrentStatus() {
        // The copy is held from here until the release, and the status is taken out in between
        // because the view looks at the copy's own bytes. A record that fails the check also gives
        // 0, so 0 means "nothing usable". The release runs on a null copy too.
        SmStatusCopy* copy = SmAcquireEntryStatus(entry_);
        DWORD status = 0;
        if (copy) {
            auto view = PrinterStatusRecordView::Check(copy->data, copy->cb);
            status = view ? view->PrinterStatus() : 0;
        }
        SmReleaseStatusCopy(copy);
        return status;
    }

    std::unique_ptr<zqr4w::printer::SimulatedPrinter> printer_;
    DevicePort port_;
    MONITOR monitor_{};
    SplPortEntry* entry_ = nullptr;
};

TEST_F(WithExtMonitor, OpenBindsTheLibraryAndStatusArrives) {
    ASSERT_TRUE(Open());
    ASSERT_NE(entry_, nullptr);
    EXPECT_EQ(entry_, FindPortEntry("Color 1", "LPT1:"));
    EXPECT_NE(entry_->hLibrary, nullptr);
    EXPECT_NE(entry_->hDevice, nullptr);
    EXPECT_TRUE(HasRequiredExtMonitorSlots(entry_->Table));
    // Status comes in on its own some time after the open has returned, so the test polls for it.
    ASSERT_TRUE(winsim::testing::WaitFor([&] { return CurrentStatus() == DISPLAY_READY; }));
    // A second open of the bound entry loads nothing more.
    HMODULE library = entry_->hLibrary;
    ASSERT_TRUE(Open());
    EXPECT_EQ(entry_->hLibrary, library);

    // Nothing is asked of the spooler side here: the jam has to travel from the simulated printer
    // through the port, the library and the status callback into the entry by itself.
    ASSERT_TRUE(printer_->Jam("cassette2"));
    EXPECT_TRUE(winsim::testing::WaitFor([&] { return CurrentStatus() == DISPLAY_PAPER_JAM; }));
}

TEST_F(WithExtMonitor, DeviceRequestsReturnThePrintersConfiguration) {
    ASSERT_TRUE(Open());
    // Any status at all shows that the device and the printer are talking before the first request
    // goes out.
    ASSERT_TRUE(winsim::testing::WaitFor([&] { return CurrentStatus() != 0; }));
    // Dispatch returns nothing, so the outcome is judged by what the request leaves in the
    // registry. The values are read straight afterwards without waiting, which relies on the
    // request being finished when Dispatch returns.
    Dispatch(SM_REQUEST_DEVICE_REGISTRY,
             DeviceRecord(DEVREQ_READ_DEVICE_CONFIG, "Color 1", {}, sizeof(DeviceConfigRecord)));
    BYTE acquired = 0;
    EXPECT_TRUE(ReadDriverValue(HKEY_LOCAL_MACHINE, "Color 1", kDriverConfigKey, kFlagAcquired,
                                REG_BINARY, &acquired, 1));
    EXPECT_EQ(acquired, kFlagDone);
    // Starts at a value other than 0, so a read that stored nothing could not pass for a printer
    // without cassettes. The number is compared with the shared-memory answer below.
    DWORD cassettes = 0xFF;
    EXPECT_TRUE(ReadDriverValue(HKEY_LOCAL_MACHINE, "Color 1", kDriverConfigKey, "dwNumCassette",
                                REG_DWORD, &cassettes, 4));

    // The test plays the requester, which has to create the block under the agreed name before it
    // dispatches. A new mapping backed by the paging file starts out zeroed, so a dwOk of 1 must
    // have been written by the request.
    HANDLE mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, NULL, PAGE_READWRITE, 0,
                                        sizeof(DeviceRequestResult), kDeviceRequestMappingName);
    auto* block = static_cast<DeviceRequestResult*>(
        MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(DeviceRequestResult)));
    ASSERT_NE(block, nullptr);
    Dispatch(SM_REQUEST_DEVICE_SHARED,
             DeviceRecord(DEVREQ_READ_DEVICE_CONFIG, "Color 1", {}, sizeof(DeviceConfigRecord)));
    EXPECT_EQ(block->dwOk, 1u);
    EXPECT_EQ(block->dwCode, static_cast<DWORD>(DEVREQ_READ_DEVICE_CONFIG));
    // An assertion rather than an expectation, since the copy below takes a whole
    // DeviceConfigRecord out of the block.
    ASSERT_EQ(block->dwDataLength, sizeof(DeviceConfigRecord));
    DeviceConfigRecord config;
    std::memcpy(&config, block->Data, sizeof config);
    EXPECT_EQ(config.dwNumCassette, cassettes);
    UnmapViewOfFile(block);
    CloseHandle(mapping);
}

TEST_F(WithExtMonitor, ClosingThePortClosesTheDeviceAndTheNextOpenReopensIt) {
    ASSERT_TRUE(Open());
    ASSERT_TRUE(winsim::testing::WaitFor([&] { return CurrentStatus() != 0; }));
    ASSERT_TRUE(SplClosePort("LPT1:"));
    EXPECT_EQ(entry_->hDevice, nullptr);
    // The close drops the old status along with the device. The last wait of this test can
    // therefore be met only by a record that arrived after the second open.
    EXPECT_FALSE(SmEntryHasStatus(entry_));
    ASSERT_TRUE(Open());
    EXPECT_NE(entry_->hDevice, nullptr);
    EXPECT_TRUE(winsim::testing::WaitFor([&] { return CurrentStatus() != 0; }));
}

TEST_F(WithExtMonitor, AFailedInitLeavesNoLibraryBound) {
    // The control file has to be complete before Open loads the library. The temporary stream is
    // destroyed at the end of this statement, which flushes and closes it.
    std::ofstream(machine_->Dir() / "devices" / "ZQR4WEMA.testctl") << "empty-slot=12\n";
    ::setenv("WINSIM_MACHINE", machine_->Dir().c_str(), 1);
    EXPECT_FALSE(Open());
    EXPECT_EQ(FindPortEntry("Color 1", "LPT1:")->hLibrary, nullptr);
    ::unsetenv("WINSIM_MACHINE");
}

}  // namespace
}  // namespace smtest
