// The hidden window's requests run on the spooler side's internals: which codes reach the
// extension monitor, what is kept, the result values of remote requests, device results in
// the registry and in shared memory, and a table of malformed records of which none is
// carried out.
#include "sm_core_fixture.h"

#include "device_request_result.h"

namespace smtest {
namespace {

// Each test starts with one spooler printer, "Color 1" on LPT1:, already enumerated and with a
// fake device open on its port entry. A test hands a record to Dispatch, then reads the outcome
// from Log(), the result value of a share, the printer records or the shared block.
class Requests : public SpoolerSide {
  protected:
    // The printer has to be in the spooler before EnumFamilyPrinters runs, and the device is
    // opened last, on the entry that results. A failed assertion here keeps the test body from
    // running, so the tests use entry_ without checking it.
    void SetUp() override {
        SpoolerSide::SetUp();
        AddSpoolerPrinter("Color 1", "LPT1:");
        ASSERT_TRUE(EnumFamilyPrinters());
        entry_ = OpenFakeDevice("Color 1", "LPT1:");
        ASSERT_NE(entry_, nullptr);
    }
    // Borrowed from the spooler side. Tests close its device through SmCloseEntryDevice, and the
    // printer can still be found by name or share afterwards.
    SplPortEntry* entry_ = nullptr;

    // The requester's shared memory, made the way the client side makes it.
    struct ResultBlock {
        HANDLE mapping = NULL;
        DeviceRequestResult* block = nullptr;
        // The requests find this block by its mapping name, so it must exist before the Dispatch
        // that answers into it. The 0xEE fill makes a DWORD nobody wrote read 0xEEEEEEEE, which
        // cannot pass for an expected 0 or 1.
        ResultBlock() {
            mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, NULL, PAGE_READWRITE, 0,
                                         sizeof(DeviceRequestResult), kDeviceRequestMappingName);
            block = static_cast<DeviceRequestResult*>(
                MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(DeviceRequestResult)));
            std::memset(block, 0xEE, 16);
        }
        // The named mapping lasts until its last view and handle are gone, so both are released
        // here to let the next test start with its own block.
        ~ResultBlock() {
            UnmapViewOfFile(block);
            CloseHandle(mapping);
        }
    };
};

TEST_F(Requests, CodesThatDoNothing) {
    auto job = JobRecord(0x801, 0, "Color 1");
    // The record itself is a valid job for an open device, so only the request code can be why
    // nothing reaches the control slot.
    for (DWORD code : {0u, 2u, 7u, 12u, 100u}) Dispatch(code, job);
    EXPECT_TRUE(Log().controls.empty());
}

TEST_F(Requests, JobCodesReachTheControlSlotButTheClientKindIsKept) {
    // With job code 0x80E the parameter is the client kind: 4 is stored in a context for the
    // printer, and the extension monitor is not called.
    Dispatch(SM_REQUEST_JOB, JobRecord(0x80E, 4, "Color 1"));
    EXPECT_TRUE(Log().controls.empty());
    PswPrinterContext* c = FindPswContextByKind("Color 1", 4);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->dwClientKind, 4u);

    Dispatch(SM_REQUEST_JOB, JobRecord(0x800, 17, "Color 1"));
    // Job code 0x800 has two effects: job 17 is deleted, and the control slot is called with
    // {0x800, 17}. With the 0x801 that follows, that makes two controls but one deleted job.
    ASSERT_EQ(Log().deletedJobs.size(), 1u);
    EXPECT_EQ(Log().deletedJobs[0], 17u);
    Dispatch(SM_REQUEST_JOB, JobRecord(0x801, 0, "color 1"));  // names compare without case
    ASSERT_EQ(Log().controls.size(), 2u);
    EXPECT_EQ(Log().controls[0], (std::pair<DWORD, DWORD>{0x800, 17}));
    EXPECT_EQ(Log().controls[1], (std::pair<DWORD, DWORD>{0x801, 0}));

    // A closed device gets nothing.
    SmCloseEntryDevice(entry_, TRUE);
    Dispatch(SM_REQUEST_JOB, JobRecord(0x802, 0, "Color 1"));
    EXPECT_EQ(Log().controls.size(), 2u);
}

TEST_F(Requests, WatchRegistersAndUnwatchForgetsTheStatusWindow) {
    // 0x10020 is only a number used as a window handle. The test compares the stored value and
    // needs no real window.
    Dispatch(SM_REQUEST_WATCH, WatchRecord(0x10020, 0, "Color 1", "LPT1:"));
    SplPrinterRecord* record = FindPrinterRecord("Color 1");
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->hStatusWindow, reinterpret_cast<HWND>(0x10020));
    const char name[] = "Color 1";
    // Unlike a watch, this request carries just the printer name with its closing zero, 8 bytes
    // for "Color 1", and no record header.
    DispatchCopyData(SM_REQUEST_UNWATCH, name, sizeof name);
    EXPECT_EQ(record->hStatusWindow, nullptr);
}

TEST_F(Requests, WatchForAnUnknownPrinterReadsTheSpoolerOnce) {
    // Added after SetUp has enumerated the printers, so the request meets a name with no record
    // yet. Both the printer record and the port entry must exist afterwards.
    AddSpoolerPrinter("Color 2", "LPT2:");
    Dispatch(SM_REQUEST_WATCH, WatchRecord(0x20030, 0, "Color 2", "LPT2:"));
    SplPrinterRecord* record = FindPrinterRecord("Color 2");
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->hStatusWindow, reinterpret_cast<HWND>(0x20030));
    EXPECT_NE(FindPortEntry("Color 2", "LPT2:"), nullptr);
}

TEST_F(Requests, RemoteJobRequestsAnswerThroughTheirShare) {
    AddShare("COLOR1", "Color 1");
    Dispatch(SM_REQUEST_REMOTE_JOB, JobRecord(0x801, 3, "COLOR1"));
    // The result value is named after the share. This test sees 0 for a request passed on, 1 when
    // the share leads to no known printer, and 2 when the printer has no port entry.
    EXPECT_EQ(ReadResult("COLOR1"), 0u);
    ASSERT_EQ(Log().controls.size(), 1u);
    SplPrinterRecord* record = FindPrinterRecord("Color 1");
    ASSERT_NE(record->pShareName, nullptr);
    EXPECT_STREQ(record->pShareName, "COLOR1");
    // The share came through the count step.
    EXPECT_EQ(g_sm.sharedPrinterCount, 1);
    // Repeating the request must not count the share again: sharedPrinterCount stays 1 while the
    // controls grow to two.
    Dispatch(SM_REQUEST_REMOTE_JOB, JobRecord(0x801, 3, "COLOR1"));
    EXPECT_EQ(g_sm.sharedPrinterCount, 1);
    EXPECT_EQ(Log().controls.size(), 2u);

    Dispatch(SM_REQUEST_REMOTE_JOB, JobRecord(0x801, 3, "NOSUCH"));
    EXPECT_EQ(ReadResult("NOSUCH"), 1u);
    AddShare("EMPTY", "");
    Dispatch(SM_REQUEST_REMOTE_JOB, JobRecord(0x801, 3, "EMPTY"));
    EXPECT_EQ(ReadResult("EMPTY"), 1u);

    // A printer record without its port entry.
    ASSERT_TRUE(AddPrinterRecord("Mono", "LPT3:"));
    AddShare("MONO", "Mono");
    Dispatch(SM_REQUEST_REMOTE_JOB, JobRecord(0x801, 3, "MONO"));
    EXPECT_EQ(ReadResult("MONO"), 2u);
    EXPECT_EQ(Log().controls.size(), 2u);
}

TEST_F(Requests, ARefreshIsPassedOnWithParameterZero) {
    AddShare("COLOR1", "Color 1");
    Dispatch(SM_REQUEST_REMOTE_JOB, JobRecord(0x80C, 3, "COLOR1"));
    ASSERT_EQ(Log().controls.size(), 1u);
    // The 3 in the record is the client kind, not an argument for the monitor: it is kept in the
    // context below, and the control slot gets 0 in its place.
    EXPECT_EQ(Log().controls[0], (std::pair<DWORD, DWORD>{0x80C, 0}));
    EXPECT_NE(FindPswContextByKind("Color 1", 3), nullptr);
    EXPECT_EQ(ReadResult("COLOR1"), 0u);
    // The client kind is kept and answered, never passed on.
    Dispatch(SM_REQUEST_REMOTE_JOB, JobRecord(0x80E, 5, "COLOR1"));
    EXPECT_EQ(Log().controls.size(), 1u);
    EXPECT_NE(FindPswContextByKind("Color 1", 5), nullptr);
}

TEST_F(Requests, StatusPollResults) {
    AddShare("COLOR1", "Color 1");
    Dispatch(SM_REQUEST_REMOTE_POLL, WatchRecord(0, 2, "COLOR1", "PC2"));
    EXPECT_EQ(ReadResult("COLOR1"), 0u);
    EXPECT_NE(FindPswContextByKind("Color 1", 2), nullptr);
    Dispatch(SM_REQUEST_REMOTE_POLL, WatchRecord(0, 2, "NOSUCH", "PC2"));
    EXPECT_EQ(ReadResult("NOSUCH"), 1u);
    // While the newest status is being delivered the poll is not answered at all.
    HKEY key;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, kFamilyMonitorKey, 0, KEY_SET_VALUE, &key),
              ERROR_SUCCESS);
    // The first poll left a 0 under this name. Without the deletion that old 0 would be read back,
    // and an unanswered poll would look answered.
    RegDeleteValueA(key, "COLOR1");
    RegCloseKey(key);
    SmEntrySet(entry_, SPL_ENTRY_DELIVERING);
    Dispatch(SM_REQUEST_REMOTE_POLL, WatchRecord(0, 2, "COLOR1", "PC2"));
    // ReadResult gives 0xDEADBEEF when there is no value, which tells "not answered" apart from
    // the results 0, 1 and 2.
    EXPECT_EQ(ReadResult("COLOR1"), 0xDEADBEEFu);
    SmEntryClear(entry_, SPL_ENTRY_DELIVERING);
    // A printer without its port entry answers done.
    ASSERT_TRUE(AddPrinterRecord("Mono", "LPT3:"));
    AddShare("MONO", "Mono");
    Dispatch(SM_REQUEST_REMOTE_POLL, WatchRecord(0, 2, "MONO", "PC2"));
    // The same situation gives a remote job request the result 2. A poll has already done its part
    // without a device, so it reports 0.
    EXPECT_EQ(ReadResult("MONO"), 0u);
}

TEST_F(Requests, PowerEventsReachEveryOpenDevice) {
    // The flag arrives as the control's parameter: FALSE gives {0x810, 0} and TRUE gives {0x810,
    // 1}.
    OnPowerBroadcast(FALSE);
    OnPowerBroadcast(TRUE);
    ASSERT_EQ(Log().controls.size(), 2u);
    EXPECT_EQ(Log().controls[0], (std::pair<DWORD, DWORD>{0x810, 0}));
    EXPECT_EQ(Log().controls[1], (std::pair<DWORD, DWORD>{0x810, 1}));
}

TEST_F(Requests, AShareNamedLikeTheWindowHandleValueGetsNoResult) {
    AddShare("LP Window handle", "Color 1");
    Dispatch(SM_REQUEST_REMOTE_JOB, JobRecord(0x801, 0, "LP Window handle"));
    // Results are stored as values named by share in the family monitor key, so a result for this
    // share would land on the value that holds the window handle. None may be written.
    EXPECT_EQ(ReadResult("LP Window handle"), 0xDEADBEEFu);
}

TEST_F(Requests, DeviceRequestInTheRegistry) {
    std::memset(Log().answer, 0, sizeof Log().answer);
    DWORD config[4] = {32, 2, 1, 0x00010003};
    std::memcpy(Log().answer, config, sizeof config);
    Dispatch(SM_REQUEST_DEVICE_REGISTRY, DeviceRecord(2, "Color 1", {}, 32));
    EXPECT_EQ(Log().deviceRequests, 1);
    DWORD cassettes = 0;
    EXPECT_TRUE(ReadDriverValue(HKEY_LOCAL_MACHINE, "Color 1", kDriverConfigKey, "dwNumCassette",
                                REG_DWORD, &cassettes, 4));
    // The 2 is the second DWORD of the fake answer above, so this checks that the answer was split
    // into named driver values and not just stored whole.
    EXPECT_EQ(cassettes, 2u);
    BYTE acquired = 0;
    EXPECT_TRUE(ReadDriverValue(HKEY_LOCAL_MACHINE, "Color 1", kDriverConfigKey, kFlagAcquired,
                                REG_BINARY, &acquired, 1));
    EXPECT_EQ(acquired, 1);

    // Remote: named by the share, result 0 also for a closed device.
    AddShare("COLOR1", "Color 1");
    UpdatePrinterShare(FindPrinterRecord("Color 1"));
    SmCloseEntryDevice(entry_, TRUE);
    Dispatch(SM_REQUEST_REMOTE_DEVICE_REGISTRY, DeviceRecord(2, "COLOR1", {}, 32));
    EXPECT_EQ(ReadResult("COLOR1"), 0u);
    // Still the one request from the local call: the closed device was not asked, and the result 0
    // says only that the request was dealt with.
    EXPECT_EQ(Log().deviceRequests, 1);
}

TEST_F(Requests, DeviceRequestInSharedMemory) {
    ResultBlock r;
    ASSERT_NE(r.block, nullptr);
    Log().answer[0] = 0xAB;
    // 20 bytes fit the capacity of 32 given in the record, so the answer is copied and its real
    // length, not the capacity, is reported.
    Log().answerLength = 20;
    Dispatch(SM_REQUEST_DEVICE_SHARED, DeviceRecord(38, "Color 1", {1, 2, 3, 4}, 32));
    EXPECT_EQ(r.block->dwOk, 1u);
    EXPECT_EQ(r.block->dwCode, 38u);
    EXPECT_EQ(r.block->dwDataLength, 20u);
    EXPECT_EQ(r.block->Data[0], 0xAB);

    // More output than the capacity: refused with the full length, so the requester can ask
    // again with room.
    Log().answerLength = 40;
    Dispatch(SM_REQUEST_DEVICE_SHARED, DeviceRecord(38, "Color 1", {}, 32));
    EXPECT_EQ(r.block->dwOk, 0u);
    EXPECT_EQ(r.block->dwErrorCode, static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(r.block->dwDataLength, 40u);

    // A remote request gets the device's own outcome (its relay checks the capacity), and
    // the share's result value too.
    AddShare("COLOR1", "Color 1");
    UpdatePrinterShare(FindPrinterRecord("Color 1"));
    Dispatch(SM_REQUEST_REMOTE_DEVICE_SHARED, DeviceRecord(38, "COLOR1", {}, 32));
    EXPECT_EQ(r.block->dwOk, 1u);
    EXPECT_EQ(r.block->dwDataLength, 40u);
    EXPECT_EQ(ReadResult("COLOR1"), 0u);

    // A failing device passes on its last error.
    Log().answerOk = FALSE;
    Log().answerError = 0x200000d1;
    Log().answerLength = 0;
    Dispatch(SM_REQUEST_DEVICE_SHARED, DeviceRecord(38, "Color 1", {}, 32));
    EXPECT_EQ(r.block->dwOk, 0u);
    EXPECT_EQ(r.block->dwErrorCode, 0x200000d1u);

    SmCloseEntryDevice(entry_, TRUE);
    Dispatch(SM_REQUEST_DEVICE_SHARED, DeviceRecord(38, "Color 1", {}, 32));
    EXPECT_EQ(r.block->dwOk, 0u);
    // The fake device is still set to fail with 0x200000d1, so getting ERROR_INVALID_HANDLE shows
    // that a closed device is refused before it is asked.
    EXPECT_EQ(r.block->dwErrorCode, static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_EQ(r.block->dwDataLength, 0u);
}

// Overwrites one DWORD of a finished record at byte offset `at`, in the machine's byte order. The
// caller must keep at + 4 within the record, since nothing is checked.
void Put32(std::vector<BYTE>& r, size_t at, DWORD v) {
    std::memcpy(r.data() + at, &v, 4);
}

TEST_F(Requests, MalformedRecordsAreNotCarriedOut) {
    AddShare("COLOR1", "Color 1");
    UpdatePrinterShare(FindPrinterRecord("Color 1"));
    ResultBlock r;
    struct Case {
        const char* what;
        DWORD code;
        std::vector<BYTE> record;
        DWORD result;  // expected result value of COLOR1, or 0xDEADBEEF for none
    };
    auto job = JobRecord(0x801, 0, "Color 1");
    auto jobNoZero = job;
    // The last byte is the closing zero of the name. Replacing it leaves a name that runs to the
    // very end of the record.
    jobNoZero.back() = 'x';
    auto remoteJobOff = JobRecord(0x801, 0, "COLOR1");
    // The DWORD at offset 8 of a job record is the offset of the name, and 500 lies far beyond the
    // end of this one.
    Put32(remoteJobOff, 8, 500);
    auto watch = WatchRecord(0x10020, 0, "Color 1", "LPT1:");
    watch.resize(watch.size() - 1);
    auto poll = WatchRecord(1, 0, "COLOR1", "PC2");
    // Offset 12 of a watch record locates its second text. The value 3 points back into the header
    // instead of behind it.
    Put32(poll, 12, 3);
    auto bigInput = DeviceRecord(2, "COLOR1", {1, 2, 3, 4}, 32);
    Put32(bigInput, 8, 40000);
    auto bigCapacity = DeviceRecord(2, "COLOR1", {}, 40000);
    auto inputPast = DeviceRecord(2, "Color 1", {1, 2, 3, 4}, 32);
    // The input offset is at 4. Added to the input length 4, 0xFFFFFFFE wraps to 2 in 32 bits, so
    // a bounds check that simply adds the two would let this record through.
    Put32(inputPast, 4, 0xFFFFFFFE);
    // One byte above the limit of 32768, to test the boundary itself.
    auto localBigCapacity = DeviceRecord(38, "Color 1", {}, 32769);
    // The four bytes of the cut job record are 0x801 in memory order with nothing after them. Only
    // the remote device records expect a result value, 1: their share name is intact and just a
    // size is too large.
    const Case cases[] = {
        {"job name unterminated", SM_REQUEST_JOB, jobNoZero, 0xDEADBEEF},
        {"job record cut", SM_REQUEST_JOB, {1, 8, 0, 0}, 0xDEADBEEF},
        {"no data", SM_REQUEST_JOB, {}, 0xDEADBEEF},
        {"remote job name offset outside", SM_REQUEST_REMOTE_JOB, remoteJobOff, 0xDEADBEEF},
        {"watch record cut", SM_REQUEST_WATCH, watch, 0xDEADBEEF},
        {"poll text 2 in the header", SM_REQUEST_REMOTE_POLL, poll, 0xDEADBEEF},
        {"remote device input above 32768", SM_REQUEST_REMOTE_DEVICE_REGISTRY, bigInput, 1},
        {"remote device capacity above 32768", SM_REQUEST_REMOTE_DEVICE_REGISTRY, bigCapacity, 1},
        {"local device input outside", SM_REQUEST_DEVICE_REGISTRY, inputPast, 0xDEADBEEF},
        {"shared device capacity above 32768", SM_REQUEST_DEVICE_SHARED, localBigCapacity,
         0xDEADBEEF},
        {"remote shared device input above 32768", SM_REQUEST_REMOTE_DEVICE_SHARED, bigInput, 1},
    };
    for (const Case& c : cases) {
        HKEY key;
        // Removes the result of the case before, so that each row sees only its own. Failing to
        // open the key is no error here, because no earlier row need have written a result.
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kFamilyMonitorKey, 0, KEY_SET_VALUE, &key) ==
            ERROR_SUCCESS) {
            RegDeleteValueA(key, "COLOR1");
            RegCloseKey(key);
        }
        // 7 is neither success nor failure, so the 0 expected below must have been written by this
        // request.
        r.block->dwOk = 7;
        Dispatch(c.code, c.record);
        EXPECT_EQ(ReadResult("COLOR1"), c.result) << c.what;
        if (c.code == SM_REQUEST_DEVICE_SHARED || c.code == SM_REQUEST_REMOTE_DEVICE_SHARED) {
            EXPECT_EQ(r.block->dwOk, 0u) << c.what;
            EXPECT_EQ(r.block->dwErrorCode, static_cast<DWORD>(ERROR_INVALID_PARAMETER)) << c.what;
        }
    }
    EXPECT_TRUE(Log().controls.empty());
    EXPECT_EQ(Log().deviceRequests, 0);
    // The cut watch record carried the handle 0x10020, so a null window here shows that it was not
    // registered even in part.
    EXPECT_EQ(FindPrinterRecord("Color 1")->hStatusWindow, nullptr);
}

}  // namespace
}  // namespace smtest
