// The spooler side's internals in the test process: a started machine this process is
// attached to, family printers in its spooler registry, and a recording stand-in for the
// extension monitor's table on each port entry.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "sm_internal.h"
#include "sm_test_registry.h"
#include "winsim/testlib.h"

namespace smtest {

// What the fake slots were called with, and what the device request slot is to answer. The
// counters are atomic because a device can be closed from another thread than the test's; the two
// vectors have no such protection, so their slots must not run at the same time.
struct SlotLog {
    std::atomic<int> closes{0};
    std::atomic<int> deviceRequests{0};
    std::vector<std::pair<DWORD, DWORD>> controls;  // code, parameter
    std::vector<DWORD> deletedJobs;
    // What the device request slot answers.
    BOOL answerOk = TRUE;
    // Reported as it stands, whatever was really copied, so a test can claim a length that differs
    // from the caller's buffer.
    DWORD answerLength = 32;
    DWORD answerError = 0;
    BYTE answer[64] = {};
};

// A static inside an inline function is one object for all source files of the program. It
// outlives each test, which is why SetUp resets it, field by field since the atomics rule out
// assigning a fresh SlotLog.
inline SlotLog& Log() {
    static SlotLog log;
    return log;
}

// The device handle is a made-up number, the same one OpenFakeDevice stores. The fake slots ignore
// their handle, so nothing follows it as a pointer.
inline BOOL WINAPI FakeOpen(LPSTR, HANDLE, LPMONITOR, PHANDLE device, LPVOID, PFN_EXTMON_STATUS,
                            LPSTR) {
    *device = reinterpret_cast<HANDLE>(0x5151);
    return TRUE;
}
inline BOOL WINAPI FakeClose(HANDLE) {
    ++Log().closes;
    return TRUE;
}
inline BOOL WINAPI FakeControl(HANDLE, DWORD code, DWORD parameter) {
    Log().controls.push_back({code, parameter});
    return TRUE;
}
inline BOOL WINAPI FakeRename(HANDLE, LPSTR) {
    return TRUE;
}
inline BOOL WINAPI FakeDeviceRequest(HANDLE, DWORD, LPVOID, DWORD, LPVOID output, DWORD capacity,
                                     LPDWORD length) {
    ++Log().deviceRequests;
    SlotLog& log = Log();
    // Copies the smaller of the two sizes: a capacity of 16 takes 16 bytes, one of 4096 takes the
    // 64 that answer holds.
    std::memcpy(output, log.answer, capacity < sizeof log.answer ? capacity : sizeof log.answer);
    *length = log.answerLength;
    // Set last, so that no other call can change the error before the caller looks at it.
    SetLastError(log.answerError);
    return log.answerOk;
}
inline BOOL WINAPI FakeDeleteJob(DWORD job) {
    Log().deletedJobs.push_back(job);
    return TRUE;
}

class SpoolerSide : public ::testing::Test {
  protected:
    virtual double TimeScale() const { return 50; }
    void SetUp() override {
        Log().controls.clear();
        Log().deletedJobs.clear();
        Log().closes = 0;
        Log().deviceRequests = 0;
        Log().answerOk = TRUE;
        Log().answerLength = 32;
        Log().answerError = 0;
        // Has to come before SmProcessAttach, whose state it would otherwise wipe. It clears the
        // callbacks too, so the delete-job callback is set again at the end.
        std::memset(&g_sm, 0, sizeof g_sm);
        machine_ = std::make_unique<winsim::testing::Machine>(
            winsim::testing::MachineOptions{.name = "PC1", .time_scale = TimeScale()});
        // The process joins the machine before the spooler side starts up and reads the computer's
        // identity, so that it finds "PC1" there.
        machine_->Attach();
        SmProcessAttach(NULL);
        SmReadComputerIdentity();
        g_sm.callbacks.pfnDeleteJob = FakeDeleteJob;
    }
    void TearDown() override {
        while (g_sm.printers) RemovePrinterAtTerminate(g_sm.printers);
        while (g_sm.contexts) DeletePswContext(g_sm.contexts);
        // The lists are emptied first and the machine goes last, the reverse of SetUp, because
        // removing records can still need the machine. Both loops end only because each removal
        // takes the head off its list.
        SmProcessDetach();
        machine_.reset();
    }

    static void SetText(const std::string& path, const char* name, const std::string& text) {
        SetRegText(path, name, text);
    }
    static void SetDword(const std::string& path, const char* name, DWORD v) {
        SetRegDword(path, name, v);
    }

    // The entry of a printer with the recording table and an open device.
    static SplPortEntry* OpenFakeDevice(const char* printer, const char* port) {
        // The entry must already exist, for instance after EnumFamilyPrinters; this helper creates
        // none and gives null for an unknown pair.
        SplPortEntry* entry = FindPortEntry(printer, port);
        if (!entry) return nullptr;
        entry->Table.pfnOpen = FakeOpen;
        entry->Table.pfnClose = FakeClose;
        entry->Table.pfnControl = FakeControl;
        entry->Table.pfnRename = FakeRename;
        entry->Table.pfnDeviceRequest = FakeDeviceRequest;
        // The device counts as open without FakeOpen having run, and no library is bound.
        entry->hDevice = reinterpret_cast<HANDLE>(0x5151);
        // While this flag is set the status callback drops every record, so an entry whose port
        // was closed would take no status.
        SmEntryClear(entry, SPL_ENTRY_CLOSING);
        return entry;
    }

    static DWORD ReadResult(const char* name) {
        HKEY key;
        // Comes back unchanged when the key or the value is missing, which keeps "not written"
        // apart from a stored 0.
        DWORD v = 0xDEADBEEF, cb = 4;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kFamilyMonitorKey, 0, KEY_QUERY_VALUE, &key) !=
            ERROR_SUCCESS)
            return v;
        RegQueryValueExA(key, name, NULL, NULL, reinterpret_cast<LPBYTE>(&v), &cb);
        RegCloseKey(key);
        return v;
    }

    std::unique_ptr<winsim::testing::Machine> machine_;
};

// The size is worked out from the same name that is then filled in; the two calls must agree, or
// the fill would not fit the buffer. The two builders below follow the same pattern.
inline std::vector<BYTE> JobRecord(DWORD code, DWORD parameter, const char* name) {
    std::vector<BYTE> r(JobRequestRecordSize(name));
    FillJobRequestRecord(r.data(), code, parameter, name);
    return r;
}
inline std::vector<BYTE> WatchRecord(DWORD first, DWORD kind, const char* a, const char* b) {
    std::vector<BYTE> r(StatusWatchRecordSize(a, b));
    FillStatusWatchRecord(r.data(), first, kind, a, b);
    return r;
}
inline std::vector<BYTE> DeviceRecord(DWORD code, const char* name, std::vector<BYTE> input,
                                      DWORD capacity) {
    std::vector<BYTE> r(DeviceRequestRecordSize(name, static_cast<DWORD>(input.size())));
    FillDeviceRequestRecord(r.data(), code, name, input.data(), static_cast<DWORD>(input.size()),
                            capacity);
    return r;
}
// An empty record is passed as null with length 0, because data() of an empty vector may or may
// not be null.
inline void Dispatch(DWORD code, const std::vector<BYTE>& record) {
    DispatchCopyData(code, record.empty() ? nullptr : record.data(),
                     static_cast<DWORD>(record.size()));
}

}  // namespace smtest
