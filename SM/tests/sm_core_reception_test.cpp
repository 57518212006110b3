// The client side's reception of a printer of another computer, in the test process: the
// context of "\\PC1\KAVRO" is served by this machine itself, whose remote status server is a
// StatusRpc server in the test process (it records the polls), and whose status messages the
// test writes into the reader's mailslot. The status window is a recording stand-in.
#include "sm_core_fixture.h"

#include <mutex>

#include "StatusRpc.h"
#include "sm_test_status_window.h"
#include "status_record_builder.h"
#include "status_slot_message.h"

extern "C" {
BOOL WINAPI SmPsw_OpenPrinter(HWND, LPSTR, LPSTR, PswPrinterContext**);
BOOL WINAPI SmPsw_ClosePrinter(PswPrinterContext*);
BOOL WINAPI SmPsw_StopPolling(PswPrinterContext*);
BOOL WINAPI SmPsw_StartPolling(PswPrinterContext*);
}

namespace {

// What the in-process server saw.
struct Poll {
    LONG sequence, kind;
    std::u16string share, computer;
    DWORD tick;
};
std::mutex g_pollsLock;
std::vector<Poll> g_polls;

std::vector<Poll> Polls() {
    std::lock_guard lock(g_pollsLock);
    return g_polls;
}

}  // namespace

small RpcJobRequest_s(handle_t, LONG, LONG, const WCHAR*, const WCHAR*) {
    return 1;
}
small RpcPollStatus_s(handle_t, LONG LastSequence, LONG ClientKind, const WCHAR* ShareName,
                      const WCHAR* ComputerName) {
    std::lock_guard lock(g_pollsLock);
    g_polls.push_back({LastSequence, ClientKind, ShareName, ComputerName, GetTickCount()});
    return 1;
}
small RpcDeviceRequest_s(handle_t, LONG, BYTE*, LONG, BYTE*, LONG* OutputSize, const WCHAR*,
                         const WCHAR*) {
    if (OutputSize) *OutputSize = 0;
    return 0;
}
LONG RpcDeviceRequest2_s(handle_t, LONG, BYTE*, LONG, BYTE*, LONG* OutputSize, const WCHAR*,
                         const WCHAR*) {
    if (OutputSize) *OutputSize = 0;
    return ERROR_INVALID_HANDLE;
}
void* __RPC_USER midl_user_allocate(size_t size) {
    return std::malloc(size ? size : 1);
}
void __RPC_USER midl_user_free(void* block) {
    std::free(block);
}

namespace smtest {
namespace {

using winsim::testing::WaitFor;

char kPrinter[] = "\\\\PC1\\KAVRO";
const char kOptionKey[] = "SOFTWARE\\Kavro\\ZQR4W\\,,PC1,KAVRO\\OPTION";

RPC_CSTR U(const char* s) {
    return reinterpret_cast<RPC_CSTR>(const_cast<char*>(s));
}

class Reception : public SpoolerSide {
  protected:
    double TimeScale() const override { return 50; }
    void TearDown() override {
        if (context_) SmPsw_ClosePrinter(context_);
        window_.reset();
        if (listening_) StopServer();
        if (registered_) {
            RPC_BINDING_VECTOR* v = nullptr;
            if (RpcServerInqBindings(&v) == RPC_S_OK) {
                RpcEpUnregister(StatusRpc_v1_0_s_ifspec, v, nullptr);
                RpcBindingVectorFree(&v);
            }
            RpcServerUnregisterIf(StatusRpc_v1_0_s_ifspec, nullptr, FALSE);
        }
        std::lock_guard lock(g_pollsLock);
        g_polls.clear();
        SpoolerSide::TearDown();
    }

    // This machine's remote status server, on TCP/IP (and NetBIOS when asked).
    void StartServer(bool netbios = false) {
        if (!registered_) {
            ASSERT_EQ(RpcServerUseProtseqA(U("ncacn_ip_tcp"), 1, nullptr), RPC_S_OK);
            if (netbios) {
                ASSERT_EQ(RpcServerUseProtseqA(U("ncacn_nb_nb"), 1, nullptr), RPC_S_OK);
            }
            RPC_BINDING_VECTOR* v = nullptr;
            ASSERT_EQ(RpcServerInqBindings(&v), RPC_S_OK);
            ASSERT_EQ(RpcEpRegisterA(StatusRpc_v1_0_s_ifspec, v, nullptr, nullptr), RPC_S_OK);
            RpcBindingVectorFree(&v);
            ASSERT_EQ(RpcServerRegisterIf(StatusRpc_v1_0_s_ifspec, nullptr, nullptr), RPC_S_OK);
            registered_ = true;
        }
        ASSERT_EQ(RpcServerListen(1, 4, TRUE), RPC_S_OK);
        listening_ = true;
    }
    void StopServer() {
        RpcMgmtStopServerListening(nullptr);
        RpcMgmtWaitServerListen();
        listening_ = false;
    }

    static DWORD StoredTcpip() {
        DWORD tcpip = 0xFF, cb = 4;
        HKEY key;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kOptionKey, 0, KEY_QUERY_VALUE, &key)) return tcpip;
        RegQueryValueExA(key, kOptTcpip, NULL, NULL, reinterpret_cast<LPBYTE>(&tcpip), &cb);
        RegCloseKey(key);
        return tcpip;
    }

    void Open() {
        window_ = std::make_unique<RecordingStatusWindow>(kPrinter);
        ASSERT_TRUE(SmPsw_OpenPrinter(window_->window(), kPrinter, kPrinter, &context_));
        ASSERT_TRUE(context_->bRemote);
    }

    std::vector<RecordingStatusWindow::Copy> Shorts(DWORD code) {
        std::vector<RecordingStatusWindow::Copy> out;
        for (auto& c : window_->Copies()) {
            ShortStatus s;
            if (c.code != kPswCopyShortStatus || c.data.size() != sizeof s) continue;
            std::memcpy(&s, c.data.data(), sizeof s);
            if (s.dwCode == code) out.push_back(c);
        }
        return out;
    }
    std::vector<RecordingStatusWindow::Copy> Records() {
        std::vector<RecordingStatusWindow::Copy> out;
        for (auto& c : window_->Copies())
            if (c.code == kPswCopyStatus) out.push_back(c);
        return out;
    }
    // Lets `ms` of machine time pass.
    void Pass(DWORD ms) {
        DWORD start = GetTickCount();
        WaitFor([&] { return GetTickCount() - start >= ms; }, std::chrono::seconds(60));
    }

    void Send(const std::vector<BYTE>& message) {
        LPSTR name = BuildStatusSlotName(".", "PC1", "KAVRO", 0);
        ASSERT_NE(name, nullptr);
        HANDLE slot = CreateFileA(name, GENERIC_WRITE, FILE_SHARE_READ, NULL, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, NULL);
        SmFree(name);
        ASSERT_NE(slot, INVALID_HANDLE_VALUE);
        DWORD written = 0;
        EXPECT_TRUE(WriteFile(slot, message.data(), static_cast<DWORD>(message.size()), &written,
                              NULL));
        CloseHandle(slot);
    }
    static std::vector<std::vector<BYTE>> Fragments(const std::vector<BYTE>& slotForm, DWORD tick) {
        std::vector<std::vector<BYTE>> out;
        DWORD size = static_cast<DWORD>(slotForm.size());
        for (DWORD i = 1; i <= SlotFragmentCount(size); ++i) {
            StatusSlotMessage m;
            DWORD n = FillSlotFragment(slotForm.data(), size, i, tick, &m);
            const BYTE* p = reinterpret_cast<const BYTE*>(&m);
            out.emplace_back(p, p + n);
        }
        return out;
    }
    static std::vector<BYTE> ShortMessage(DWORD code) {
        std::vector<BYTE> m(16, 0);
        DWORD size = 8;
        std::memcpy(m.data() + 8, &size, 4);
        std::memcpy(m.data() + 12, &code, 4);
        return m;
    }

    std::unique_ptr<RecordingStatusWindow> window_;
    PswPrinterContext* context_ = nullptr;
    bool registered_ = false;
    bool listening_ = false;
};

TEST_F(Reception, TheReaderReassemblesStatusesAndPassesShortMessages) {
    SetDword(kOptionKey, kOptPollingMode, 0);  // push mode: no poll thread
    Open();
    // The one poll of a push-mode open finds no server.
    ASSERT_TRUE(WaitFor([&] { return Shorts(SHORT_STATUS_NO_CONNECTION).size() == 1; }));

    // A record of several fragments, in the slot form a print server sends.
    StatusValues v;
    v.printerStatus = 802;
    v.currentJob.document = std::string(200, 'd');
    v.currentJob.user = std::string(150, 'u');
    std::vector<BYTE> record = BuildPrinterStatusRecord(v);
    DWORD cbSlot = 0;
    BYTE* slot = StatusToSlotForm(record.data(), static_cast<DWORD>(record.size()), 932, &cbSlot);
    ASSERT_NE(slot, nullptr);
    std::vector<BYTE> slotForm(slot, slot + cbSlot);
    SmFree(slot);
    auto three = Fragments(slotForm, 5000);
    ASSERT_GE(three.size(), 3u);

    for (auto& m : three) Send(m);
    ASSERT_TRUE(WaitFor([&] { return Records().size() == 1; })) << Records().size();
    EXPECT_EQ(Records()[0].data, std::string(record.begin(), record.end()));
    EXPECT_EQ(context_->dwLastSequence, 5001u);

    // The same three again: a new status for the reader (its first number differs from the
    // last one taken).
    for (auto& m : three) Send(m);
    ASSERT_TRUE(WaitFor([&] { return Records().size() == 2; }));

    // A message longer than any status message is dropped without blocking the slot; a
    // fragment 2 that comes first is dropped with the rest of its status; a short message
    // passes; a one-fragment status sent twice is delivered once.
    Send(std::vector<BYTE>(400, 1));
    auto later = Fragments(slotForm, 9000);
    Send(later[1]);
    Send(later[2]);
    Send(ShortMessage(SHORT_STATUS_PORT_FREE));
    ASSERT_TRUE(WaitFor([&] { return Shorts(SHORT_STATUS_PORT_FREE).size() == 1; }));
    EXPECT_EQ(Records().size(), 2u);
    EXPECT_EQ(context_->dwLastSequence, 5001u);  // a short message leaves it

    StatusValues small;
    small.printerStatus = 904;
    std::vector<BYTE> one = BuildPrinterStatusRecord(small);
    slot = StatusToSlotForm(one.data(), static_cast<DWORD>(one.size()), 932, &cbSlot);
    ASSERT_NE(slot, nullptr);
    auto single = Fragments(std::vector<BYTE>(slot, slot + cbSlot), 12000);
    SmFree(slot);
    ASSERT_EQ(single.size(), 1u);
    Send(single[0]);
    Send(single[0]);
    Send(ShortMessage(SHORT_STATUS_PORT_BUSY));
    ASSERT_TRUE(WaitFor([&] { return Shorts(SHORT_STATUS_PORT_BUSY).size() == 1; }));
    EXPECT_EQ(Records().size(), 3u);
}

TEST_F(Reception, PushModeReportsSilenceOnceAndChecksTheConnectionAfterEachMessage) {
    SetDword(kOptionKey, kOptPollingMode, 0);
    SetDword(kOptionKey, kOptMessageInterval, 30000);
    Open();
    ASSERT_TRUE(WaitFor([&] { return Shorts(SHORT_STATUS_NO_CONNECTION).size() == 1; }));

    // 60 s without a message: one short status 3, not one per loop.
    ASSERT_TRUE(WaitFor([&] { return Shorts(SHORT_STATUS_NO_CONNECTION).size() == 2; }));
    Pass(90000);
    EXPECT_EQ(Shorts(SHORT_STATUS_NO_CONNECTION).size(), 2u);

    // A message ends the silence and arms the liveness check: 30 s later it finds no server
    // (one short status 3, the timer then stops), and 60 s after the message the silence is
    // reported again.
    Send(ShortMessage(SHORT_STATUS_PORT_FREE));
    ASSERT_TRUE(WaitFor([&] { return Shorts(SHORT_STATUS_PORT_FREE).size() == 1; }));
    DWORD arrived = Shorts(SHORT_STATUS_PORT_FREE)[0].tick;
    ASSERT_TRUE(WaitFor([&] { return Shorts(SHORT_STATUS_NO_CONNECTION).size() == 4; },
                        std::chrono::seconds(30)));
    Pass(120000);
    auto lost = Shorts(SHORT_STATUS_NO_CONNECTION);
    ASSERT_EQ(lost.size(), 4u);
    // (The window notes the arrival a little after the reader took the message.)
    EXPECT_GE(lost[2].tick - arrived, 28000u);
    EXPECT_LT(lost[2].tick - arrived, 45000u);
    EXPECT_GE(lost[3].tick - arrived, 58000u);
}

TEST_F(Reception, PollsAreMadeAtOnceThenEveryIntervalAndLessOftenWhileTheServerIsAway) {
    StartServer();
    Open();
    ASSERT_TRUE(WaitFor([] { return Polls().size() >= 3; }));
    auto polls = Polls();
    EXPECT_EQ(polls[0].sequence, 0);
    EXPECT_EQ(polls[0].kind, 0);
    EXPECT_EQ(polls[0].share, u"KAVRO");
    EXPECT_EQ(polls[0].computer, u"PC1");
    EXPECT_GE(polls[2].tick - polls[1].tick, 3000u);
    EXPECT_LT(polls[2].tick - polls[1].tick, 4500u);
    // The binding that answered is remembered: TCP/IP.
    EXPECT_EQ(StoredTcpip(), 1u);

    // The server stops listening: each failed poll gives short status 3, the next comes after
    // the long interval (plus the retries of the check).
    StopServer();
    ASSERT_TRUE(WaitFor([&] { return Shorts(SHORT_STATUS_NO_CONNECTION).size() >= 2; },
                        std::chrono::seconds(30)));
    auto lost = Shorts(SHORT_STATUS_NO_CONNECTION);
    EXPECT_GE(lost[1].tick - lost[0].tick, 30000u);
    EXPECT_LT(lost[1].tick - lost[0].tick, 45000u);

    // Back: polls again, at the short interval.
    size_t before = Polls().size();
    StartServer();
    ASSERT_TRUE(WaitFor([&] { return Polls().size() >= before + 2; }, std::chrono::seconds(30)));
    polls = Polls();
    EXPECT_LT(polls[before + 1].tick - polls[before].tick, 4500u);

    // Polling stopped: no more polls until it starts again.
    EXPECT_TRUE(SmPsw_StopPolling(context_));
    Pass(4000);
    before = Polls().size();
    Pass(10000);
    EXPECT_EQ(Polls().size(), before);
    EXPECT_TRUE(SmPsw_StartPolling(context_));
    ASSERT_TRUE(WaitFor([&] { return Polls().size() > before; }));
}

TEST_F(Reception, RetrySettingsDecideWhetherABindingIsChosenAndKept) {
    const struct {
        DWORD openingRetry, runningRetry;
        size_t fewest, most;  // polls that reach the server in the first 20 s
    } cases[] = {
        {2, 10, 5, 8},  // chosen and kept: every 3 s
        {2, 0, 1, 1},   // chosen, then every check of it fails
        {0, 10, 0, 0},  // never chosen
    };
    StartServer();
    for (const auto& c : cases) {
        SetDword(kOptionKey, kOptOpeningRetry, c.openingRetry);
        SetDword(kOptionKey, kOptRunningRetry, c.runningRetry);
        {
            std::lock_guard lock(g_pollsLock);
            g_polls.clear();
        }
        Open();
        Pass(20000);
        ASSERT_TRUE(SmPsw_ClosePrinter(context_));
        context_ = nullptr;
        size_t polls = Polls().size();
        EXPECT_GE(polls, c.fewest) << c.openingRetry << "/" << c.runningRetry;
        EXPECT_LE(polls, c.most) << c.openingRetry << "/" << c.runningRetry;
        if (c.most <= 1) {
            EXPECT_FALSE(Shorts(SHORT_STATUS_NO_CONNECTION).empty());
        }
        window_.reset();
    }
}

TEST_F(Reception, WithTcpipOffNetbiosIsTriedFirstAndTheChoiceIsStored) {
    StartServer(true);
    SetDword(kOptionKey, kOptTcpip, 0);
    Open();
    ASSERT_TRUE(WaitFor([] { return !Polls().empty(); }));
    EXPECT_EQ(context_->hChosenBinding, context_->hNetbiosBinding);
    EXPECT_EQ(StoredTcpip(), 0u);
}

}  // namespace
}  // namespace smtest
