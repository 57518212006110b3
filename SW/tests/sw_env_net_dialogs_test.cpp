// The environment settings (120), consumables information (121) and network settings (144)
// dialogs in the test process: each runs through RunDialog on a thread of its own, as on the
// status window's user-interface thread, and is driven like a person would (describe, click,
// select, type, answer) over stand-ins for SmPsw_DeviceRequest2 and SmPsw_JobRequest that
// record and decode what the dialogs send.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "job_request_codes.h"
#include "status_manager_names.h"
#include "sw_panel_machine.h"
#include "sw_test_registry.h"
#include "winsim/internal/ui_controls.h"
#include "winsim/testlib.h"
#include "winsim/testlib/ui.h"

namespace {

using winsim::testing::WaitFor;

// The printer's name is also a part of the registry path below. The two must agree, because the
// dialogs work with g_sw.printerName and the tests look under kPswKey.
const char kPrinter[] = "Kavro";
const char kPswKey[] = "Software\\Kavro\\ZQR4W\\Kavro\\PSW";

std::unique_ptr<winsim::testing::Machine> g_machine;
std::unique_ptr<winsim::testing::Ui> g_ui;

class DialogsEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        winsim::testing::MachineOptions options;
        options.name = "CLIENTPC";
        options.user = "Alice";
        g_machine = std::make_unique<winsim::testing::Machine>(options);
        g_machine->Attach();
        g_ui = std::make_unique<winsim::testing::Ui>(*g_machine);
        g_sw.hInstance = GetModuleHandleA(NULL);
    }
    void TearDown() override {
        // The driver was built on a reference to the machine, so it has to go first.
        g_ui.reset();
        g_machine.reset();
    }
};
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new DialogsEnvironment);

// ---- the stand-ins of the status manager ----------------------------------------------------

struct DeviceCall {
    DWORD code;
    std::string input;
};
// A default reply is a success without any bytes. With ok set to FALSE, error becomes the last
// error and the other fields are not used.
struct DeviceReply {
    BOOL ok = TRUE;
    DWORD error = 0;
    std::string bytes;
    long returned = -1;  // the length reported, when not the bytes' own
};

// Guards the two call lists and g_device, because the dialogs send their requests from their own
// thread while the test reads and changes these from another.
std::mutex g_lock;
std::vector<DeviceCall> g_deviceCalls;
std::vector<std::pair<DWORD, DWORD>> g_jobRequests;
std::function<DeviceReply(const DeviceCall&)> g_device;

BOOL WINAPI FakeDeviceRequest2(PswPrinterContext*, DWORD code, LPVOID input, DWORD inputSize,
                               LPVOID output, LPDWORD outputSize) {
    // The input is copied by its size, not as a C string, so zero bytes in it are kept and can be
    // compared, such as the one that ends the network text.
    DeviceCall call{code, input ? std::string(static_cast<char*>(input), inputSize) : std::string()};
    DeviceReply reply;
    {
        std::lock_guard guard(g_lock);
        g_deviceCalls.push_back(call);
        // The handler runs with g_lock held, and std::mutex is not recursive. A handler must
        // therefore not call Reply, DeviceCalls or JobRequests, or it would lock up.
        if (g_device) reply = g_device(call);
    }
    if (!reply.ok) {
        SetLastError(reply.error);
        return FALSE;
    }
    DWORD capacity = outputSize ? *outputSize : 0;
    // At most the caller's capacity is copied, and without an outputSize that capacity is 0.
    DWORD n = static_cast<DWORD>(std::min<size_t>(reply.bytes.size(), capacity));
    if (output && n) std::memcpy(output, reply.bytes.data(), n);
    // The reported length can differ from what was copied. A test sets returned to check that a
    // dialog goes by the length and not by the bytes in its buffer.
    if (outputSize) *outputSize = reply.returned >= 0 ? static_cast<DWORD>(reply.returned) : n;
    return TRUE;
}

BOOL WINAPI FakeJobRequest(PswPrinterContext*, DWORD code, DWORD parameter) {
    std::lock_guard guard(g_lock);
    g_jobRequests.emplace_back(code, parameter);
    return TRUE;
}

std::vector<DeviceCall> DeviceCalls() {
    std::lock_guard guard(g_lock);
    // A copy leaves the lock, so the caller can walk through it while a dialog goes on sending.
    return g_deviceCalls;
}
// A picture of a dialog into SW_SHOT_DIR, when it is set.
void KeepShot(uint32_t hwnd, const char* name) {
    // Nothing is drawn unless SW_SHOT_DIR is set, so no test may depend on the picture.
    if (const char* keep = std::getenv("SW_SHOT_DIR")) g_ui->Shot(hwnd, std::filesystem::path(keep) / name);
}

std::vector<std::pair<DWORD, DWORD>> JobRequests() {
    std::lock_guard guard(g_lock);
    return g_jobRequests;
}

// One dialog on its own thread, run by RunDialog.
class DialogThread {
  public:
    DialogThread(DWORD dialogId, const char* caption) {
        // The thread starts in the constructor's body, after done_ has been initialised. In the
        // initialiser list it would start too early, since thread_ is declared before done_.
        thread_ = std::thread([this, dialogId] {
            RunDialog(g_sw.hInstance, NULL, dialogId, 0);
            // The input of a click that closed the dialog counts as handled: the thread ends.
            winsim::ui::FinishPendingInput();
            // Set last, so WaitClosed returns after RunDialog has finished and the pending input
            // is dealt with. What the dialog stored can be checked from then on.
            done_ = true;
        });
        // The constructor returns with the dialog found. A test that expects a warning during
        // opening has to start its answering thread before it constructs this object.
        hwnd_ = g_ui->WaitWindow("#32770", caption);
    }
    ~DialogThread() {
        // A test that ends early, through a failed ASSERT or on purpose, leaves the dialog open.
        // Cancel ends the modal loop so that the join below can return; a std::thread destroyed
        // while still joinable would end the program.
        if (!done_ && IsWindow(Hwnd())) PostMessageA(Hwnd(), WM_COMMAND, IDCANCEL, 0);
        thread_.join();
    }
    uint32_t Id() const { return hwnd_; }
    // The driver names windows by 32-bit numbers. The step through uintptr_t widens the number to
    // pointer size before the cast.
    HWND Hwnd() const { return reinterpret_cast<HWND>(static_cast<uintptr_t>(hwnd_)); }
    bool WaitClosed() const {
        return WaitFor([&] { return done_.load(); });
    }
    bool Open() const { return !done_ && IsWindow(Hwnd()); }
    // The control is asked for anew at each call, so Checked, Enabled and Text give its state at
    // that moment and not at opening.
    winsim::ui::UiNode Control(int id) const { return g_ui->Control(hwnd_, id); }
    bool Checked(int id) const { return Control(id).checked == BST_CHECKED; }
    bool Enabled(int id) const { return Control(id).enabled; }
    std::string Text(int id) const { return Control(id).text; }

  private:
    std::thread thread_;
    std::atomic<bool> done_{false};
    uint32_t hwnd_ = 0;
};

class EnvNetDialogs : public ::testing::Test {
  protected:
    // Also called by hand between the rows of a table test, so it has to bring everything back to
    // the start, whatever an earlier dialog left behind.
    void SetUp() override {
        {
            std::lock_guard guard(g_lock);
            g_deviceCalls.clear();
            g_jobRequests.clear();
            g_device = nullptr;
        }
        CopyText(g_sw.printerName, sizeof g_sw.printerName, kPrinter);
        // A local port and one wave device keep the watch and sound groups usable; the test for
        // their disabled state changes both.
        CopyText(g_sw.port, sizeof g_sw.port, "LPT1:");
        g_sw.networkDevice = FALSE;
        g_sw.context = reinterpret_cast<PswPrinterContext*>(0x1000);
        g_sw.psm.DeviceRequest2 = FakeDeviceRequest2;
        g_sw.psm.JobRequest = FakeJobRequest;
        g_sw.waveDevices = 1;
        // With the key gone, a value found later was written by the test or its dialog, and a
        // missing one proves that nothing was stored.
        swtest::DeleteKey(kPswKey);
    }
    void TearDown() override {
        g_sw.context = NULL;
        g_sw.psm.DeviceRequest2 = NULL;
        g_sw.psm.JobRequest = NULL;
        std::lock_guard guard(g_lock);
        g_device = nullptr;
    }
    static void Reply(std::function<DeviceReply(const DeviceCall&)> f) {
        // Install the handler before the dialog is opened, since the dialogs that read the printer
        // do so while opening.
        std::lock_guard guard(g_lock);
        g_device = std::move(f);
    }
};

// ---- environment settings -------------------------------------------------------------------

TEST_F(EnvNetDialogs, EnvironmentShowsTheSettingsAndOkWritesThemWithTheTimeNotice) {
    // In the first row the values 5, 7 and 9 lie outside their groups, so the dialog picks a radio
    // button itself and OK stores what it picked: 1, 2 and 0. The time check is enabled only in
    // the row with statusSense 1, and only there does a set check give the notice 1.
    struct Case {
        const char* what;
        DWORD showing, statusSense, sound, onTop, timeNotify;  // in memory; "TimeNotify" stored
        int showRadio, watchRadio, soundRadio;
        bool timeEnabled;
        // The order differs from the inputs above: the sound comes before the status sense here.
        // In the first row the 0 belongs to sound 9 and the 2 to statusSense 7.
        DWORD written[5];  // "Showing", "SoundMessage", "StatusSense", "AlwaysOnTop", "TimeNotify"
        DWORD notice;      // job request 0x812
    } cases[] = {
        {"values outside their groups", 5, 7, 9, 0, 0, 1002, 1013, 1005, false, {1, 0, 2, 0, 0}, 0},
        {"always watched, told the time", 0, 1, 1, 1, 1, 1001, 1011, 1006, true, {0, 1, 1, 1, 1}, 1},
        {"watched while printing, on top", 2, 0, 2, 1, 1, 1003, 1012, 1007, false, {2, 2, 0, 1, 1}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each row needs empty call lists, because exactly one job request is expected per dialog,
        // and a deleted key. It must come before the values are set, or it would wipe out the
        // stored "TimeNotify".
        SetUp();
        g_sw.showing = c.showing;
        g_sw.statusSense = c.statusSense;
        g_sw.soundMessage = c.sound;
        g_sw.alwaysOnTop = c.onTop;
        // The check box starts from the registry, while the other four settings are taken from
        // g_sw.
        swtest::SetDword(kPswKey, "TimeNotify", c.timeNotify);
        DialogThread dialog(IDD_SW_ENVIRONMENT, "環境設定");
        EXPECT_TRUE(dialog.Checked(c.showRadio));
        EXPECT_TRUE(dialog.Checked(c.watchRadio));
        EXPECT_TRUE(dialog.Checked(c.soundRadio));
        EXPECT_EQ(dialog.Checked(IDC_ENV_ALWAYS_ON_TOP), c.onTop != 0);
        EXPECT_EQ(dialog.Checked(IDC_ENV_TIME_NOTIFY), c.timeNotify != 0);
        EXPECT_EQ(dialog.Enabled(IDC_ENV_TIME_NOTIFY), c.timeEnabled);
        g_ui->Click(dialog.Id(), IDOK);
        // The values are written on the dialog's thread, so they may be compared only after it has
        // closed.
        ASSERT_TRUE(dialog.WaitClosed());
        const char* names[] = {"Showing", "SoundMessage", "StatusSense", "AlwaysOnTop", "TimeNotify"};
        for (int i = 0; i < 5; ++i) EXPECT_EQ(swtest::StoredDword(kPswKey, names[i]), c.written[i]) << names[i];
        EXPECT_EQ(g_sw.showing, c.written[0]);
        EXPECT_EQ(g_sw.statusSense, c.written[2]);
        // The value in memory is the notice sent to the printer, not the state of the check. In
        // the third row the registry keeps 1 while this is 0.
        EXPECT_EQ(g_sw.timeNotify, c.notice);
        auto jobs = JobRequests();
        ASSERT_EQ(jobs.size(), 1u);
        EXPECT_EQ(jobs[0], std::make_pair(DWORD(JOB_REQUEST_TIME_NOTIFICATION), c.notice));
    }
}

TEST_F(EnvNetDialogs, WatchingOnlyWhilePrintingKeepsTheTimeCheckAndTellsThePrinterNo) {
    g_sw.statusSense = 1;
    swtest::SetDword(kPswKey, "TimeNotify", 1);
    DialogThread dialog(IDD_SW_ENVIRONMENT, "環境設定");
    ASSERT_TRUE(dialog.Enabled(IDC_ENV_TIME_NOTIFY));
    g_ui->Click(dialog.Id(), IDC_ENV_WATCH_PRINTING);
    EXPECT_FALSE(dialog.Enabled(IDC_ENV_TIME_NOTIFY));
    // The check is disabled but not cleared, so the user's choice survives and is there again when
    // watching is switched back.
    EXPECT_TRUE(dialog.Checked(IDC_ENV_TIME_NOTIFY));
    KeepShot(dialog.Id(), "environment.png");
    g_ui->Click(dialog.Id(), IDOK);
    ASSERT_TRUE(dialog.WaitClosed());
    EXPECT_EQ(swtest::StoredDword(kPswKey, "StatusSense"), 0u);
    EXPECT_EQ(swtest::StoredDword(kPswKey, "TimeNotify"), 1u);
    // The stored choice stays 1, yet the request carries 0, because the notice also needs the
    // printer to be watched all the time.
    EXPECT_EQ(JobRequests(), (std::vector<std::pair<DWORD, DWORD>>{{JOB_REQUEST_TIME_NOTIFICATION, 0}}));
}

TEST_F(EnvNetDialogs, CancelAfterTheTimeCheckChangesNothing) {
    g_sw.statusSense = 1;
    g_sw.timeNotify = 0;
    g_sw.showing = 1;
    DialogThread dialog(IDD_SW_ENVIRONMENT, "環境設定");
    g_ui->Click(dialog.Id(), IDC_ENV_TIME_NOTIFY);
    g_ui->Click(dialog.Id(), IDC_ENV_SHOW_NEVER);
    EXPECT_TRUE(dialog.Checked(IDC_ENV_TIME_NOTIFY));
    g_ui->Click(dialog.Id(), IDCANCEL);
    ASSERT_TRUE(dialog.WaitClosed());
    EXPECT_EQ(g_sw.timeNotify, 0u);
    EXPECT_EQ(g_sw.showing, 1u);
    // The check was set before Cancel, so a missing value shows that the clicks alone store
    // nothing; only OK writes.
    EXPECT_FALSE(swtest::StoredDword(kPswKey, "TimeNotify").has_value());
    EXPECT_FALSE(swtest::StoredDword(kPswKey, "Showing").has_value());
    EXPECT_TRUE(JobRequests().empty());
}

TEST_F(EnvNetDialogs, WatchAndSoundGroupsNeedALocalPrinterAndAWaveDevice) {
    // The port is a share on another computer, \\SERVER\Kavro, which is enough to disable the
    // watch group although networkDevice stays FALSE.
    CopyText(g_sw.port, sizeof g_sw.port, "\\\\SERVER\\Kavro");
    g_sw.waveDevices = 0;
    DialogThread dialog(IDD_SW_ENVIRONMENT, "環境設定");
    // These loops need the control ids of each group to follow one another without a gap, from the
    // group box to its last button.
    for (int id = IDC_ENV_WATCH_GROUP; id <= IDC_ENV_WATCH_SHOWN; ++id) EXPECT_FALSE(dialog.Enabled(id)) << id;
    for (int id = IDC_ENV_SOUND_GROUP; id <= IDC_ENV_SOUND_NONE; ++id) EXPECT_FALSE(dialog.Enabled(id)) << id;
    EXPECT_TRUE(dialog.Enabled(IDC_ENV_SHOW_AT_PRINT));
    KeepShot(dialog.Id(), "environment-shared.png");
}

// ---- consumables information ----------------------------------------------------------------

// A record whose masks at the given offsets hold the given bits.
ConsumablesStatusRecord Masks(std::initializer_list<std::pair<int, DWORD>> set) {
    ConsumablesStatusRecord r = {};
    // Offsets are in bytes and the masks are DWORDs, so 0x10 lands in dwMask[4]. Bits are joined
    // with OR, so an offset may be given twice, as the test of the whole dialog does with 0x00.
    for (auto [offset, bits] : set) r.dwMask[offset / 4] |= bits;
    return r;
}

TEST(ConsumableRows, EachRuleGivesItsPictureMarkAndText) {
    const DWORD K = CONSUMABLE_TONER_BLACK, M = CONSUMABLE_TONER_MAGENTA, Y = CONSUMABLE_TONER_YELLOW,
                KD = CONSUMABLE_DRUM_BLACK, W = CONSUMABLE_WASTE_TONER;
    // The state lists picture, mark and text. When several masks hold an item's bit the graver one
    // wins: missing before near its end, and to replace before near its end. The bit matters too:
    // "toner full" sets the bit for black but asks for row 2, which is magenta and stays full. The
    // same mask can differ by item, since 0x04 is a third state for toner and means replace for a
    // drum.
    struct Case {
        const char* what;
        ConsumablesStatusRecord record;
        DWORD row;
        ConsumableRowState state;
    } cases[] = {
        {"toner not installed, also near end", Masks({{0x10, K}, {0x00, K}}), 0, {613, 0, 2604}},
        {"toner unknown (0x14)", Masks({{0x14, K}}), 0, {613, 0, 2604}},
        {"toner to replace", Masks({{0x08, K}, {0x00, K}}), 0, {614, 615, 2601}},
        {"toner in the third state (0x04)", Masks({{0x04, Y}}), 3, {614, 0, 2602}},
        {"toner in the third state (0x18)", Masks({{0x18, Y}}), 3, {614, 0, 2602}},
        {"toner in the third state (0x20)", Masks({{0x20, Y}}), 3, {614, 0, 2602}},
        {"toner near its end", Masks({{0x00, M}}), 2, {610, 0, 2600}},
        {"toner full", Masks({{0x00, K}}), 2, {609, 0, 2603}},
        {"the unread mask at 0x0C", Masks({{0x0C, K}}), 0, {605, 0, 2603}},
        {"drum not installed", Masks({{0x10, KD}, {0x04, KD}}), 4, {0, 0, 2604}},
        {"drum to replace (0x04)", Masks({{0x04, KD}}), 4, {0, 615, 2601}},
        {"drum to replace (0x08)", Masks({{0x08, KD}}), 4, {0, 615, 2601}},
        {"drum near its end", Masks({{0x00, KD}}), 4, {0, 0, 2600}},
        {"a drum's third state is no state of its own", Masks({{0x18, KD}}), 4, {0, 0, 2603}},
        {"waste toner not installed", Masks({{0x10, W}}), 8, {0, 0, 2608}},
        {"waste toner to replace", Masks({{0x08, W}}), 8, {0, 615, 2607}},
        {"waste toner near full", Masks({{0x00, W}}), 8, {0, 0, 2600}},
        {"waste toner fine", Masks({}), 8, {0, 0, 2603}},
    };
    for (const Case& c : cases) {
        ConsumableRowState s = {};
        ASSERT_TRUE(ConsumableRowStateOf(c.row, &c.record, &s)) << c.what;
        EXPECT_EQ(s.picture, c.state.picture) << c.what;
        EXPECT_EQ(s.mark, c.state.mark) << c.what;
        EXPECT_EQ(s.text, c.state.text) << c.what;
    }
    // Every row of a failed read is unknown.
    for (DWORD row = 0; row < kConsumableRowCount; ++row) {
        ConsumableRowState s = {};
        ASSERT_TRUE(ConsumableRowStateOf(row, NULL, &s));
        // The first four rows are the toners, which have a picture even when unknown; the drums
        // and the waste toner have none.
        EXPECT_EQ(s.picture, row < 4 ? 613 : 0) << row;
        EXPECT_EQ(s.mark, 0) << row;
        EXPECT_EQ(s.text, 2605u) << row;
    }
    ConsumableRowState s;
    // The count itself is the first row out of range and is refused, with or without a record.
    EXPECT_FALSE(ConsumableRowStateOf(kConsumableRowCount, NULL, &s));
}

std::string Bytes(const ConsumablesStatusRecord& r) {
    return std::string(reinterpret_cast<const char*>(&r), sizeof r);
}

TEST_F(EnvNetDialogs, ConsumablesShowsTheStateOfEachItem) {
    ConsumablesStatusRecord record =
        Masks({{0x00, CONSUMABLE_TONER_BLACK}, {0x08, CONSUMABLE_TONER_CYAN},
               {0x10, CONSUMABLE_TONER_MAGENTA | CONSUMABLE_DRUM_YELLOW}, {0x04, CONSUMABLE_DRUM_BLACK},
               {0x00, CONSUMABLE_WASTE_TONER}});
    // The handler refers to the local record. That works because dialog is declared later, so its
    // thread is joined before the record goes away.
    Reply([&](const DeviceCall&) { return DeviceReply{TRUE, 0, Bytes(record)}; });
    DialogThread dialog(IDD_SW_CONSUMABLES, "消耗品情報");
    EXPECT_EQ(dialog.Text(1080), "交換時期が近づいています");
    EXPECT_EQ(dialog.Text(1077), "交換してください");
    EXPECT_EQ(dialog.Text(1078), "セットしてください");
    // Yellow toner has no bit in any mask and so counts as usable. Black toner on 1080 has its bit
    // at 0x00 and is near its end, while the black drum on 1285 has its bit at 0x04 and is to be
    // replaced.
    EXPECT_EQ(dialog.Text(1079), "使用できます");
    EXPECT_EQ(dialog.Text(1285), "交換してください");
    EXPECT_EQ(dialog.Text(1282), "セットしてください");
    EXPECT_EQ(dialog.Text(1289), "交換時期が近づいています");
    auto calls = DeviceCalls();
    // One read fills all the rows; asking once per row would show up here.
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].code, DWORD(DEVREQ_READ_CONSUMABLES_STATUS));
    KeepShot(dialog.Id(), "consumables.png");
    g_ui->Click(dialog.Id(), IDOK);
    EXPECT_TRUE(dialog.WaitClosed());
}

TEST_F(EnvNetDialogs, AFailedConsumablesReadShowsEveryItemUnknownAndStaysUsable) {
    Reply([](const DeviceCall&) { return DeviceReply{FALSE, DEVREQ_ERROR_DEVICE_BUSY}; });
    std::string message;
    // Started before the dialog, because the warning may appear while the constructor below is
    // still waiting for the dialog's window.
    std::thread answer([&] { message = g_ui->Answer("OK", "警告"); });
    DialogThread dialog(IDD_SW_CONSUMABLES, "消耗品情報");
    answer.join();
    EXPECT_EQ(message, "消耗品の残量情報を取得できませんでした。");
    for (int id : {1080, 1077, 1078, 1079, 1285, 1284, 1283, 1282, 1289}) EXPECT_EQ(dialog.Text(id), "不明") << id;
    // OK stays enabled after the failed read, unlike in the network settings, where it is
    // disabled.
    EXPECT_TRUE(dialog.Enabled(IDOK));
    KeepShot(dialog.Id(), "consumables-unknown.png");
    g_ui->Click(dialog.Id(), IDOK);
    EXPECT_TRUE(dialog.WaitClosed());
}

// ---- network settings: the text ----------------------------------------------------------------

const char kSixKeys[] =
    "IP Address : 192.168.1.20\n"
    "Subnet mask : 255.255.255.0\n"
    "Gateway Address : 192.168.1.1\n"
    "DHCP : OFF\n"
    "RARP : OFF\n"
    "BOOTP : OFF\n";

TEST(NetworkSettingsText, ParsingTakesOnlyWholeLinesOfTheSixKeys) {
    struct Case {
        const char* what;
        std::string text;
        BOOL ok;
        BYTE ip[4];
        DWORD dhcp, rarp, bootp;
    } cases[] = {
        {"the six keys", kSixKeys, TRUE, {192, 168, 1, 20}, 0, 0, 0},
        {"the last line without a line feed is lost",
         std::string(kSixKeys, sizeof kSixKeys - 2), FALSE, {}, 0, 0, 0},
        {"lower case, tabs and carriage returns",
         "ip address\t:\t10.0.0.5\r\nsubnet MASK:255.0.0.0\r\ngateway address : 0.0.0.0\r\n"
         "dhcp : on\r\nrarp : On\r\nbootp : yes\r\n",
         TRUE, {10, 0, 0, 5}, 1, 1, 0},
        {"a key twice keeps its last value",
         std::string(kSixKeys) + "DHCP : ON\nIP Address : 172.16.0.9\n", TRUE, {172, 16, 0, 9}, 1, 0, 0},
        {"a key missing", "IP Address : 1.2.3.4\nSubnet mask : 255.0.0.0\nDHCP : ON\nRARP : OFF\nBOOTP : OFF\n",
         FALSE, {}, 0, 0, 0},
        {"lines without a colon are skipped", std::string("Printer network settings\n") + kSixKeys, TRUE,
         {192, 168, 1, 20}, 0, 0, 0},
        {"an address that is none", std::string(kSixKeys) + "IP Address : 192.168.1.300\n", FALSE, {}, 0, 0, 0},
        {"an address with a part missing", std::string(kSixKeys) + "IP Address : 192.168.1\n", FALSE, {}, 0, 0, 0},
    };
    for (const Case& c : cases) {
        NetworkSettings s = {};
        EXPECT_EQ(ParseNetworkSettings(c.text.c_str(), &s), c.ok) << c.what;
        // After a refusal the contents of the settings are not checked, so callers should not rely
        // on them.
        if (!c.ok) continue;
        EXPECT_EQ(std::memcmp(s.ipAddress, c.ip, 4), 0) << c.what;
        EXPECT_EQ(s.dhcp, c.dhcp) << c.what;
        EXPECT_EQ(s.rarp, c.rarp) << c.what;
        EXPECT_EQ(s.bootp, c.bootp) << c.what;
    }
    NetworkSettings s = {};
    ASSERT_TRUE(ParseNetworkSettings(kSixKeys, &s));
    // Compared as raw bytes, because the last part of the mask is a zero and would end a string
    // comparison early.
    EXPECT_EQ(std::memcmp(s.subnetMask, "\xFF\xFF\xFF\x00", 4), 0);
    EXPECT_EQ(std::memcmp(s.gateway, "\xC0\xA8\x01\x01", 4), 0);
    EXPECT_FALSE(ParseNetworkSettings(NULL, &s));
}

TEST(NetworkSettingsText, BuildingWritesTheEnabledAddressLinesTheFlagsAndThePassword) {
    // The fields are filled by position: the second of the three flags is the 1, and it comes out
    // as "BOOTP : ON". The password is given already scrambled and is copied as it is.
    NetworkSettings s = {{10, 1, 2, 3}, {255, 255, 0, 0}, {10, 1, 0, 1}, 0, 1, 0, "\xE1\xE2"};
    struct Case {
        const char* what;
        // The bits choose the address lines and nothing else. The three flags and the password
        // line are written in each case, even when no address is.
        DWORD lines;
        const char* text;
    } cases[] = {
        {"every address", SW_NET_LINE_IP_ADDRESS | SW_NET_LINE_SUBNET_MASK | SW_NET_LINE_GATEWAY,
         "IP Address : 10.1.2.3\nSubnet mask : 255.255.0.0\nGateway Address : 10.1.0.1\n"
         "DHCP : OFF\nRARP : OFF\nBOOTP : ON\nROOT_PWD. : \xE1\xE2\n"},
        {"only the mask and the gateway (RARP)", SW_NET_LINE_SUBNET_MASK | SW_NET_LINE_GATEWAY,
         "Subnet mask : 255.255.0.0\nGateway Address : 10.1.0.1\n"
         "DHCP : OFF\nRARP : OFF\nBOOTP : ON\nROOT_PWD. : \xE1\xE2\n"},
        {"no address (BOOTP)", 0, "DHCP : OFF\nRARP : OFF\nBOOTP : ON\nROOT_PWD. : \xE1\xE2\n"},
    };
    for (const Case& c : cases) {
        char out[1024];
        ASSERT_TRUE(BuildNetworkSettings(&s, c.lines, out, sizeof out)) << c.what;
        EXPECT_STREQ(out, c.text) << c.what;
    }
    NetworkSettings empty = {};
    char out[1024];
    ASSERT_TRUE(BuildNetworkSettings(&empty, 0, out, sizeof out));
    // An empty password still gets its line, with nothing after the colon.
    EXPECT_STREQ(out, "DHCP : OFF\nRARP : OFF\nBOOTP : OFF\nROOT_PWD. : \n");
    // A text that does not fit is not half written.
    char small[40];
    EXPECT_FALSE(BuildNetworkSettings(&s, SW_NET_LINE_IP_ADDRESS, small, sizeof small));
    EXPECT_EQ(small[0], '\0');
}

TEST(NetworkSettingsText, HostAddresses) {
    struct Case {
        BYTE a[4];
        BOOL valid;
    } cases[] = {
        {{10, 255, 255, 255}, FALSE}, {{10, 255, 255, 254}, TRUE}, {{172, 16, 255, 255}, FALSE},
        {{172, 16, 255, 254}, TRUE},  {{192, 168, 1, 255}, FALSE}, {{192, 168, 1, 1}, TRUE},
        {{0, 1, 2, 3}, FALSE},        {{127, 0, 0, 1}, FALSE},     {{224, 0, 0, 1}, FALSE},
        {{10, 0, 0, 0}, FALSE},       {{126, 255, 255, 1}, TRUE},  {{128, 0, 255, 1}, TRUE},
        {{223, 255, 255, 254}, TRUE},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsValidHostAddress(c.a), c.valid) << int(c.a[0]) << "." << int(c.a[1]) << "."
                                                    << int(c.a[2]) << "." << int(c.a[3]);
}

TEST(NetworkSettingsText, ThePasswordTakesOnlyPrintableCharacters) {
    // The output needs room for the longest password and its closing zero.
    char out[kRootPasswordMax + 1];
    ASSERT_TRUE(ScrambleRootPassword("Ab ~", out));
    // Scrambling is an XOR of each character with one mask, so the length stays the same and
    // applying the mask again would give the password back.
    EXPECT_EQ(std::string(out), std::string({char('A' ^ kRootPasswordMask), char('b' ^ kRootPasswordMask),
                                             char(' ' ^ kRootPasswordMask), char('~' ^ kRootPasswordMask)}));
    ASSERT_TRUE(ScrambleRootPassword("", out));
    EXPECT_STREQ(out, "");
    // No accepted character turns into a zero or a line break.
    for (int c = 32; c <= 126; ++c) {
        BYTE scrambled = static_cast<BYTE>(c ^ kRootPasswordMask);
        // The scrambled password goes into a text made of lines: a zero would end the whole text
        // and a line break would end the password line, so the printer would get a shortened
        // password.
        EXPECT_TRUE(scrambled != 0 && scrambled != '\n' && scrambled != '\r') << c;
    }
    EXPECT_FALSE(ScrambleRootPassword("\x83\x8a", out));  // a double-byte character
    EXPECT_FALSE(ScrambleRootPassword("tab\there", out));
    EXPECT_FALSE(ScrambleRootPassword("0123456789abcdef", out));  // 16 characters
    // A refused password leaves an empty string behind, not the part that was converted before the
    // refusal.
    EXPECT_STREQ(out, "");
}

// ---- network settings: the dialog --------------------------------------------------------------

// The printer's side of requests 31 and 32: the text it holds, the password it wants, and
// what it was sent.
struct NetworkPrinter {
    std::string text = kSixKeys;
    std::string password = "secret";
    std::vector<std::string> written;
    DWORD writeError = 0;  // a failure other than the password
    long returned = -1;

    // FakeDeviceRequest2 calls this with g_lock held, so the members need no lock of their own
    // here. Writes are checked and recorded but not applied: text stays as it was, and the next
    // dialog reads the same settings again.
    DeviceReply operator()(const DeviceCall& call) {
        // The closing zero is sent as part of the reply and counts in its length.
        if (call.code == DEVREQ_READ_NETWORK_SETTINGS) return {TRUE, 0, text + std::string(1, '\0'), returned};
        if (call.code != DEVREQ_WRITE_NETWORK_SETTINGS) return {FALSE, ERROR_INVALID_FUNCTION};
        // Recorded before any check, so refused attempts are in the list too.
        written.push_back(call.input);
        if (writeError) return {FALSE, writeError};
        std::string scrambled;
        for (char c : password) scrambled += static_cast<char>(c ^ kRootPasswordMask);
        // The search includes the label and the line feed, so the password must match as a whole;
        // one that merely begins with the right characters is refused.
        if (call.input.find("ROOT_PWD. : " + scrambled + "\n") == std::string::npos)
            return {FALSE, DEVREQ_ERROR_PASSWORD_MISMATCH};
        return {};
    }
};

class NetworkDialog : public EnvNetDialogs {
  protected:
    void SetUp() override {
        // The base goes first because it clears g_device; the other way round the handler would be
        // lost.
        EnvNetDialogs::SetUp();
        Reply([this](const DeviceCall& call) { return printer_(call); });
    }
    std::vector<std::string> Written() {
        // Needed while a dialog is open, since its thread may be adding to the list.
        std::lock_guard guard(g_lock);
        return printer_.written;
    }
    NetworkPrinter printer_;
};

TEST_F(NetworkDialog, AutomaticWithBootpSendsOnlyTheFlagsAndAWrongPasswordKeepsTheDialog) {
    DialogThread dialog(IDD_SW_NETWORK_SETTINGS, "ネットワーク設定");
    EXPECT_EQ(dialog.Text(IDC_NET_METHOD), "手動設定");
    EXPECT_EQ(dialog.Text(IDC_NET_IP_ADDRESS), "192.168.1.20");
    EXPECT_EQ(dialog.Text(IDC_NET_SUBNET_MASK), "255.255.255.0");
    EXPECT_FALSE(dialog.Enabled(IDC_NET_BOOTP));
    g_ui->Select(dialog.Id(), IDC_NET_METHOD, "自動検出");
    EXPECT_TRUE(dialog.Enabled(IDC_NET_BOOTP));
    // Choosing the automatic method alone leaves the addresses usable; it is the BOOTP check that
    // disables them.
    EXPECT_TRUE(dialog.Enabled(IDC_NET_IP_ADDRESS));
    g_ui->Click(dialog.Id(), IDC_NET_BOOTP);
    EXPECT_FALSE(dialog.Enabled(IDC_NET_IP_ADDRESS));
    EXPECT_FALSE(dialog.Enabled(IDC_NET_GATEWAY));
    g_ui->Type(dialog.Id(), IDC_NET_PASSWORD, "wrong");
    KeepShot(dialog.Id(), "network-bootp.png");
    std::string message;
    // The box is answered from a second thread, so the click that raises it and the answer do not
    // have to wait for each other.
    std::thread answer([&] { message = g_ui->Answer("OK", "警告"); });
    g_ui->Click(dialog.Id(), IDOK);
    answer.join();
    EXPECT_EQ(message, "パスワードが正しくありません。もう一度入力しなおしてください。");
    EXPECT_TRUE(dialog.Open());
    // The refused password is cleared, so the next one is typed into an empty field and not behind
    // the old one.
    EXPECT_EQ(dialog.Text(IDC_NET_PASSWORD), "");
    g_ui->Type(dialog.Id(), IDC_NET_PASSWORD, "secret");
    g_ui->Click(dialog.Id(), IDOK);
    ASSERT_TRUE(dialog.WaitClosed());
    auto written = Written();
    // Two writes: the one refused for its password and the accepted one. The second shows that the
    // choices made before the refusal were kept.
    ASSERT_EQ(written.size(), 2u);
    std::string scrambled;
    for (char c : std::string("secret")) scrambled += static_cast<char>(c ^ kRootPasswordMask);
    EXPECT_EQ(written[1], "DHCP : OFF\nRARP : OFF\nBOOTP : ON\nROOT_PWD. : " + scrambled + "\n" +
                              std::string(1, '\0'));
}

TEST_F(NetworkDialog, RarpLeavesTheMaskAndGatewayAndAManualMethodSendsNoFlags) {
    printer_.password = "";
    // RARP and BOOTP are both on here. The dialog then disables the address but leaves the mask
    // and the gateway open, and the first write carries exactly those two lines.
    printer_.text = "IP Address : 10.0.0.5\nSubnet mask : 255.0.0.0\nGateway Address : 10.0.0.1\n"
                    "DHCP : OFF\nRARP : ON\nBOOTP : ON\n";
    {
        DialogThread dialog(IDD_SW_NETWORK_SETTINGS, "ネットワーク設定");
        EXPECT_EQ(dialog.Text(IDC_NET_METHOD), "自動検出");
        EXPECT_TRUE(dialog.Checked(IDC_NET_RARP));
        EXPECT_FALSE(dialog.Enabled(IDC_NET_IP_ADDRESS));
        EXPECT_TRUE(dialog.Enabled(IDC_NET_SUBNET_MASK));
        KeepShot(dialog.Id(), "network-rarp.png");
        g_ui->Click(dialog.Id(), IDOK);
        ASSERT_TRUE(dialog.WaitClosed());
    }
    {
        DialogThread dialog(IDD_SW_NETWORK_SETTINGS, "ネットワーク設定");
        // This second dialog reads the same text again, with both flags on. Choosing the manual
        // method brings the address line back and sends all three flags as OFF, whatever the
        // disabled checks show.
        g_ui->Select(dialog.Id(), IDC_NET_METHOD, "手動設定");
        EXPECT_FALSE(dialog.Enabled(IDC_NET_RARP));
        EXPECT_TRUE(dialog.Enabled(IDC_NET_IP_ADDRESS));
        g_ui->Click(dialog.Id(), IDOK);
        ASSERT_TRUE(dialog.WaitClosed());
    }
    auto written = Written();
    ASSERT_EQ(written.size(), 2u);
    EXPECT_EQ(written[0], std::string("Subnet mask : 255.0.0.0\nGateway Address : 10.0.0.1\n"
                                      "DHCP : OFF\nRARP : ON\nBOOTP : ON\nROOT_PWD. : \n") +
                              std::string(1, '\0'));
    EXPECT_EQ(written[1], std::string("IP Address : 10.0.0.5\nSubnet mask : 255.0.0.0\nGateway Address : "
                                      "10.0.0.1\nDHCP : OFF\nRARP : OFF\nBOOTP : OFF\nROOT_PWD. : \n") +
                              std::string(1, '\0'));
}

TEST_F(NetworkDialog, AddressesThePrinterWouldRefuseAreWarnedOfAndNothingIsSent) {
    struct Case {
        int control;
        const char* address;
        const char* warning;
    } cases[] = {
        {IDC_NET_IP_ADDRESS, "10.255.255.255", "IPアドレスが正しく入力されていません。"},
        {IDC_NET_GATEWAY, "192.168.1.255", "ゲートウェイアドレスが正しく入力されていません。"},
        {IDC_NET_SUBNET_MASK, "255.255.255.255", "サブネットマスクが正しく入力されていません。"},
    };
    DialogThread dialog(IDD_SW_NETWORK_SETTINGS, "ネットワーク設定");
    for (const Case& c : cases) {
        // The field already holds the printer's address, so it is emptied before the new one is
        // typed.
        SendMessageA(GetDlgItem(dialog.Hwnd(), c.control), IPM_CLEARADDRESS, 0, 0);
        g_ui->Type(dialog.Id(), c.control, c.address);
        std::string message;
        std::thread answer([&] { message = g_ui->Answer("OK", "警告"); });
        g_ui->Click(dialog.Id(), IDOK);
        answer.join();
        EXPECT_EQ(message, c.warning) << c.address;
        EXPECT_TRUE(dialog.Open());
        // A valid value goes back in, so that the next row has a single wrong field and its
        // warning cannot come from this one.
        SendMessageA(GetDlgItem(dialog.Hwnd(), c.control), IPM_SETADDRESS, 0,
                     c.control == IDC_NET_SUBNET_MASK ? MAKEIPADDRESS(255, 255, 255, 0)
                                                      : MAKEIPADDRESS(192, 168, 1, 1));
    }
    // The addresses are checked before anything is sent, so three refused tries leave no write at
    // the printer.
    EXPECT_TRUE(Written().empty());
    // The gateway 0.0.0.0 means none and is taken.
    SendMessageA(GetDlgItem(dialog.Hwnd(), IDC_NET_GATEWAY), IPM_SETADDRESS, 0, 0);
    g_ui->Type(dialog.Id(), IDC_NET_PASSWORD, "secret");
    g_ui->Click(dialog.Id(), IDOK);
    ASSERT_TRUE(dialog.WaitClosed());
    ASSERT_EQ(Written().size(), 1u);
    EXPECT_NE(Written()[0].find("Gateway Address : 0.0.0.0\n"), std::string::npos);
}

TEST_F(NetworkDialog, AFailedReadDisablesOkAndAFailedWriteIsReportedAndCloses) {
    // The size counts the closing zero, so taking off 2 drops that and the last line feed. The
    // BOOTP line is then incomplete and the whole read counts as failed.
    printer_.text = std::string(kSixKeys, sizeof kSixKeys - 2);  // the last line is cut
    {
        std::string message;
        std::thread answer([&] { message = g_ui->Answer("OK", "警告"); });
        DialogThread dialog(IDD_SW_NETWORK_SETTINGS, "ネットワーク設定");
        answer.join();
        EXPECT_EQ(message, "プリンタの情報を取得できませんでした。");
        EXPECT_FALSE(dialog.Enabled(IDOK));
        // The unread dialog shows the automatic method, although the printer's text has all three
        // flags off, which would show as manual.
        EXPECT_EQ(dialog.Text(IDC_NET_METHOD), "自動検出");
        KeepShot(dialog.Id(), "network-unread.png");
    }
    // The reply is text only as far as the printer says it returned.
    printer_.text = kSixKeys;
    // All the bytes are still copied, but the reported length stops two characters before the end
    // of the text, inside the last "OFF". A dialog that read on to the zero would wrongly accept
    // it.
    printer_.returned = static_cast<long>(sizeof kSixKeys - 3);
    {
        std::thread answer([&] { g_ui->Answer("OK", "警告"); });
        DialogThread dialog(IDD_SW_NETWORK_SETTINGS, "ネットワーク設定");
        answer.join();
        EXPECT_FALSE(dialog.Enabled(IDOK));
    }
    // The reply is put right first, since the dialog must open normally before a failing write can
    // be tried.
    printer_.returned = -1;
    printer_.writeError = DEVREQ_ERROR_DEVICE_BUSY;
    DialogThread dialog(IDD_SW_NETWORK_SETTINGS, "ネットワーク設定");
    g_ui->Type(dialog.Id(), IDC_NET_PASSWORD, "secret");
    std::string message;
    std::thread answer([&] { message = g_ui->Answer("OK", "警告"); });
    g_ui->Click(dialog.Id(), IDOK);
    answer.join();
    EXPECT_EQ(message, "プリンタに情報を設定できませんでした。");
    // A busy printer closes the dialog after the warning, while a wrong password keeps it open for
    // another try.
    EXPECT_TRUE(dialog.WaitClosed());
}

TEST_F(NetworkDialog, ThePasswordFieldDropsWhatThePrinterCannotTake) {
    DialogThread dialog(IDD_SW_NETWORK_SETTINGS, "ネットワーク設定");
    HWND edit = GetDlgItem(dialog.Hwnd(), IDC_NET_PASSWORD);
    // Set from outside: the double-byte character goes whole, its second byte too.
    SetWindowTextA(edit, "ab\x83\x41\t" "c");
    char text[64] = "";
    GetWindowTextA(edit, text, sizeof text);
    EXPECT_STREQ(text, "abc");
    // Typed: the control characters do not come in, backspace still works.
    SetWindowTextA(edit, "");
    g_ui->Type(dialog.Id(), IDC_NET_PASSWORD, "se\tcret!");
    GetWindowTextA(edit, text, sizeof text);
    EXPECT_STREQ(text, "secret!");
    // The field's limit matches ScrambleRootPassword, which refuses 16 characters, so a password
    // typed here cannot fail for its length.
    EXPECT_EQ(dialog.Control(IDC_NET_PASSWORD).Prop("limit"), "15");
}

}  // namespace
