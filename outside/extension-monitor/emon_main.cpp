// ZQR4WEMA.DLL: the family's extension monitor. EMON_Init fills the 15-slot table; each slot
// checks its device handle, turns the call into frames for the printer (device_protocol.h)
// and, for device requests, waits for the printer's answer.
#include <chrono>
#include <cstring>
#include <thread>

#include "device_requests.h"
#include "emon_internal.h"

using namespace zqr4w;
using zqr4w::emon::Device;
using zqr4w::emon::LookUp;

namespace {

// In milliseconds, so an answer is awaited for at most 15 seconds; a late-reply delay from the
// test controls comes on top of that.
constexpr int kDeviceRequestTimeoutMs = 15000;

// The leading fields of the spooler's DOC_INFO_1 / DOC_INFO_2 and JOB_INFO_2 that are read.
struct DocInfoHead {
    // First field at both levels, so one cast serves level 1 and level 2.
    LPSTR pDocName;
};
struct JobInfo2Head {
    DWORD JobId;
    // Not read, but it keeps the fields after it at their offsets in JOB_INFO_2.
    LPSTR pPrinterName;
    LPSTR pMachineName;
    LPSTR pUserName;
    LPSTR pDocument;
};

// A null pointer becomes an empty string, since std::string must not be built from null.
std::string Str(LPCSTR s) {
    return s ? std::string(s) : std::string();
}

// The caller keeps the returned pointer in a local for the whole slot call, which keeps the device
// alive if another thread closes it. On null the last error is already set, so a slot just returns
// FALSE.
std::shared_ptr<Device> Checked(HANDLE h) {
    std::shared_ptr<Device> d = LookUp(h);
    if (!d) SetLastError(ERROR_INVALID_HANDLE);
    return d;
}

BOOL WINAPI EmOpen(LPSTR pPortName, HANDLE hPort, LPMONITOR pMonitor, PHANDLE phDevice,
                   LPVOID pContext, PFN_EXTMON_STATUS pfnStatus, LPSTR pPrinterName) {
    if (!pPortName || !pMonitor || !pMonitor->pfnWritePort || !pMonitor->pfnReadPort || !phDevice) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    emon::TestControls controls = emon::ReadTestControls();
    std::string port = device::DevicePortName(pPortName);
    // Both names go through DevicePortName, so different spellings of one port compare in the same
    // form.
    if (controls.failOpen == "*" ||
        (!controls.failOpen.empty() && device::DevicePortName(controls.failOpen) == port)) {
        SetLastError(ERROR_GEN_FAILURE);
        return FALSE;
    }
    auto d = std::make_shared<Device>(port, hPort, *pMonitor, pContext, pfnStatus,
                                      Str(pPrinterName), controls);
    // The reader starts before the handle is registered, so code reached from the status callback
    // must not count on *phDevice being set.
    d->Start();
    *phDevice = emon::Register(d);
    return TRUE;
}

BOOL WINAPI EmClose(HANDLE hDevice) {
    // Unregistering comes first: new calls can no longer find the device while it shuts down, and
    // a second close of the handle fails here.
    std::shared_ptr<Device> d = emon::Unregister(hDevice);
    if (!d) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    d->Close();
    return TRUE;
}

// The job id comes from the device, so it must be set before this call. The frame takes its place
// behind pages already queued.
BOOL SendJob(const std::shared_ptr<Device>& d, device::FrameType type, DWORD pages,
             const std::string& computer, const std::string& user, const std::string& document) {
    return d->SendInOrder(type, device::EncodeJob(d->jobId, pages, computer, user, document));
}

BOOL WINAPI EmStartDoc(HANDLE hDevice, LPSTR pPrinterName, DWORD JobId, DWORD Level,
                       LPBYTE pDocInfo) {
    std::shared_ptr<Device> d = Checked(hDevice);
    if (!d) return FALSE;
    // Must precede the DocStart frame, which goes through the same queue: a later reset would
    // forget that frame along with the leftovers.
    d->ResetPages(JobId);
    d->jobId = JobId;
    d->document.clear();
    if (pDocInfo && (Level == 1 || Level == 2))
        d->document = Str(reinterpret_cast<DocInfoHead*>(pDocInfo)->pDocName);
    return SendJob(d, device::FrameType::DocStart, 0, "", "", d->document);
}

BOOL WINAPI EmEndDoc(HANDLE hDevice) {
    std::shared_ptr<Device> d = Checked(hDevice);
    if (!d) return FALSE;
    // The document ends once the printer has printed it (or cancelled it): a page lost on the
    // way, or a printer switched off while the job was in its memory, fails the end with
    // ERROR_NOT_READY, so that the spooler keeps the job and sends it again.
    bool whole = d->DrainPages();
    uint32_t id = d->jobId;
    // Sent even after a lost page. It can bypass the queue because DrainPages has already waited
    // for the pages.
    bool sent = d->Send(device::FrameType::DocEnd, device::BytesOf(id));
    // The order of the tests matters: after a lost page or a failed send there is no wait for a
    // job end that might not come.
    if (!whole || !sent || !d->WaitJobEnded(id)) {
        SetLastError(ERROR_NOT_READY);
        return FALSE;
    }
    return TRUE;
}

// TRUE means the page was handed over, not that it arrived; a later loss fails a following write
// or EmEndDoc. The call can block while kPageWindow (3) pages are on their way.
BOOL WINAPI EmWrite(HANDLE hDevice, LPBYTE pBuffer, DWORD cbBuffer) {
    std::shared_ptr<Device> d = Checked(hDevice);
    if (!d) return FALSE;
    if (!pBuffer && cbBuffer) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // A page block from the allocate slot is handed over with the write and released once it
    // is sent; any other buffer stays the caller's, so the page goes from a copy.
    return d->QueuePage(d->jobId, pBuffer, cbBuffer);
}

// Goes out directly instead of through the page queue, so it can overtake pages written earlier.
BOOL WINAPI EmControl(HANDLE hDevice, DWORD dwCode, DWORD dwParameter) {
    std::shared_ptr<Device> d = Checked(hDevice);
    if (!d) return FALSE;
    device::ControlPayload p{dwCode, dwParameter};
    return d->Send(device::FrameType::Control, device::BytesOf(p));
}

BOOL WINAPI EmAnnounceJob(HANDLE hDevice, DWORD dwPages, LPVOID pJobInfo2, LPBYTE pJobHeader) {
    std::shared_ptr<Device> d = Checked(hDevice);
    if (!d) return FALSE;
    std::string computer, user, document = d->document;
    if (pJobInfo2) {
        const auto* info = static_cast<const JobInfo2Head*>(pJobInfo2);
        // A nonzero id replaces the one from EmStartDoc for this frame and for the later pages and
        // document end; 0 keeps the current id.
        if (info->JobId) d->jobId = info->JobId;
        computer = Str(info->pMachineName);
        user = Str(info->pUserName);
        // Replaces the name for this frame only; the device keeps the one from EmStartDoc.
        if (info->pDocument) document = info->pDocument;
    }
    return SendJob(d, device::FrameType::JobAnnounce, dwPages, computer, user, document);
}

BOOL WINAPI EmRead(HANDLE hDevice, LPBYTE pBuffer, DWORD cbBuffer, LPDWORD pcbRead) {
    std::shared_ptr<Device> d = Checked(hDevice);
    if (!d) return FALSE;
    if (!pcbRead || (!pBuffer && cbBuffer)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *pcbRead = static_cast<DWORD>(d->ReadBackChannel(pBuffer, cbBuffer));
    return TRUE;
}

BOOL WINAPI EmGetData(HANDLE hDevice, DWORD, LPSTR, LPSTR, DWORD, LPSTR, DWORD,
                      LPDWORD lpcbReturned) {
    if (!Checked(hDevice)) return FALSE;
    // Zeroed so that a caller who ignores the failure does not use a stale length.
    if (lpcbReturned) *lpcbReturned = 0;
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
}

// The device only gates the call. Reservations sit in one table shared by all devices, so a block
// is not tied to the handle it was allocated through.
LPVOID WINAPI EmAllocate(HANDLE hDevice, LPVOID lpAddress, SIZE_T dwSize, DWORD flAllocationType,
                         DWORD flProtect) {
    if (!Checked(hDevice)) return nullptr;
    return emon::Allocate(lpAddress, dwSize, flAllocationType, flProtect);
}

// A block handed over by EmWrite has left the reservation table, so freeing it here fails with
// ERROR_INVALID_ADDRESS.
BOOL WINAPI EmFree(HANDLE hDevice, LPVOID lpAddress, SIZE_T dwSize, DWORD dwFreeType) {
    if (!Checked(hDevice)) return FALSE;
    return emon::Free(lpAddress, dwSize, dwFreeType);
}

BOOL WINAPI EmRename(HANDLE hDevice, LPSTR pNewPrinterName) {
    std::shared_ptr<Device> d = Checked(hDevice);
    if (!d) return FALSE;
    if (!pNewPrinterName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    d->printer = pNewPrinterName;
    // The terminating zero is sent too: a name of 5 characters makes 6 bytes.
    return d->Send(device::FrameType::Rename, {reinterpret_cast<const uint8_t*>(pNewPrinterName),
                                               std::strlen(pNewPrinterName) + 1});
}

BOOL WINAPI EmDiskFullQuery(HANDLE hDevice) {
    // Called only for the last error it sets on a bad handle; the result is FALSE either way.
    Checked(hDevice);
    return FALSE;  // a full disk is not retried
}

BOOL WINAPI EmDeviceRequest(HANDLE hDevice, DWORD dwCode, LPVOID pInput, DWORD cbInput,
                            LPVOID pOutput, DWORD cbOutput, LPDWORD pcbOutput) {
    std::shared_ptr<Device> d = Checked(hDevice);
    if (!d) return FALSE;
    if ((!pInput && cbInput) || (!pOutput && cbOutput)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    device::DeviceRequestPayload p{dwCode, cbOutput, cbInput, 0};
    // A fresh tag per request lets requests running at the same time each pick out their own
    // answer.
    uint32_t tag = d->NewTag();
    if (!d->Send(device::FrameType::DeviceRequest, device::BytesOf(p),
                 {static_cast<const uint8_t*>(pInput), cbInput}, tag))
        return FALSE;
    auto answer = d->WaitAnswer(tag, kDeviceRequestTimeoutMs);
    const auto& c = d->Controls();
    // The delay also applies when no answer came, so it postpones the timeout error as well.
    if (c.lateReplyMs && (!c.lateReplyCode || *c.lateReplyCode == dwCode))
        std::this_thread::sleep_for(
            std::chrono::milliseconds(c.lateReplyMs));  // misbehaviour on request
    if (!answer) {
        SetLastError(ERROR_SEM_TIMEOUT);
        return FALSE;
    }
    device::DeviceReplyPayload r;
    if (answer->payload.size() < sizeof r) {
        SetLastError(ERROR_INVALID_DATA);
        return FALSE;
    }
    // Copied out because the payload's bytes need not be aligned for the struct.
    std::memcpy(&r, answer->payload.data(), sizeof r);
    size_t have = answer->payload.size() - sizeof r;
    // The stated length is checked against the bytes that arrived before it is used: 10 stated
    // with 8 present is refused, while extra bytes are ignored. Failure replies must pass this
    // test too.
    if (r.code != dwCode || r.length > have) {
        SetLastError(ERROR_INVALID_DATA);
        return FALSE;
    }
    if (!r.ok) {
        // An error of 0 is replaced, so that a failed request does not report success as its last
        // error.
        SetLastError(r.error ? r.error : ERROR_GEN_FAILURE);
        return FALSE;
    }
    // Nothing is copied and *pcbOutput stays untouched, so the caller gets no partial answer.
    if (r.length > cbOutput) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    if (r.length) std::memcpy(pOutput, answer->payload.data() + sizeof r, r.length);
    if (pcbOutput) {
        *pcbOutput = r.length;
        // Only the reported count is falsified: with a capacity of 64 and N = 4 it says 68, while
        // the buffer holds just the r.length bytes copied.
        if (c.oversizeOutput && (!c.oversizeCode || *c.oversizeCode == dwCode))
            *pcbOutput = cbOutput + c.oversizeOutput;
    }
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

}  // namespace

extern "C" BOOL WINAPI EMON_Init(LPCSTR pRegistryRoot, ExtMonitorTable* pTable) {
    if (!pTable) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    emon::TestControls controls = emon::ReadTestControls();
    if (controls.failInit) {
        SetLastError(ERROR_GEN_FAILURE);
        return FALSE;
    }
    // Filled locally and copied out at the end, so a failed call leaves the caller's table as it
    // was.
    ExtMonitorTable t{};
    t.pfnReserved = nullptr;
    t.pfnOpen = EmOpen;
    t.pfnClose = EmClose;
    t.pfnStartDoc = EmStartDoc;
    t.pfnEndDoc = EmEndDoc;
    t.pfnWrite = EmWrite;
    t.pfnControl = EmControl;
    t.pfnAnnounceJob = EmAnnounceJob;
    t.pfnRead = EmRead;
    t.pfnGetData = EmGetData;
    t.pfnAllocate = EmAllocate;
    t.pfnFree = EmFree;
    t.pfnRename = EmRename;
    t.pfnDiskFullQuery = EmDiskFullQuery;
    t.pfnDeviceRequest = EmDeviceRequest;
    // Treats the table as an array of pointers, which holds only while its members are all
    // pointers in slot order: slot 1 is pfnOpen, slot 14 pfnDeviceRequest. Emptying must follow
    // the assignments, or they would fill the slots again.
    void** slots = reinterpret_cast<void**>(&t);
    for (int slot : controls.emptySlots)
        if (slot >= 1 && slot <= 14) slots[slot] = nullptr;
    *pTable = t;
    return TRUE;
}
