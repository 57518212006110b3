// The status window's per-printer values and its sounds, over the real registry store and the
// machine's recorded sound calls: the "\PSW" reads and writes, the "\EMON" values of newer
// Windows, the sound slots, which events play, and the retry of a busy sound device on the
// machine clock.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "sw_panel_machine.h"
#include "winsim/internal/ui.h"

namespace {

using swtest::KeptRecordScope;
using swtest::PanelMachine;

std::unique_ptr<PanelMachine> g_machine;

class SettingsEnvironment : public ::testing::Environment {
  public:
    void SetUp() override { g_machine = std::make_unique<PanelMachine>(); }
    void TearDown() override { g_machine.reset(); }
};
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new SettingsEnvironment);

const char kPrinter[] = "Kavro\\QLM";  // its key: "Kavro,QLM"
const char kPswKey[] = "Software\\Kavro\\ZQR4W\\Kavro,QLM\\PSW";
const char kEmonKey[] = "Software\\Kavro\\ZQR4W\\Kavro,QLM\\EMON";
const char kSoundKey[] = "Software\\Kavro\\ZQR4W\\SOUND";

void SetValue(const char* key, const char* name, DWORD type, const void* data, DWORD size) {
    HKEY h = NULL;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, key, 0, NULL, 0, KEY_ALL_ACCESS, NULL, &h, NULL),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExA(h, name, 0, type, static_cast<const BYTE*>(data), size), ERROR_SUCCESS);
    RegCloseKey(h);
}

void SetDword(const char* key, const char* name, DWORD value) {
    SetValue(key, name, REG_DWORD, &value, sizeof value);
}

void SetText(const char* key, const char* name, const std::string& text) {
    SetValue(key, name, REG_SZ, text.c_str(), static_cast<DWORD>(text.size() + 1));
}

std::optional<DWORD> StoredDword(const char* key, const char* name) {
    HKEY h = NULL;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key, 0, KEY_READ, &h) != ERROR_SUCCESS) return std::nullopt;
    DWORD value = 0, type = 0, size = sizeof value;
    LONG result = RegQueryValueExA(h, name, NULL, &type, reinterpret_cast<BYTE*>(&value), &size);
    RegCloseKey(h);
    if (result != ERROR_SUCCESS || type != REG_DWORD) return std::nullopt;
    return value;
}

void DeleteKey(const char* key) {
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, key);
}

// ---- "\PSW" values ----------------------------------------------------------------------------

TEST(PswValues, ReadAndWrite) {
    DeleteKey(kPswKey);
    DWORD value = 77;
    EXPECT_FALSE(ReadPswDword(HKEY_LOCAL_MACHINE, "", "Left", &value, 5));
    EXPECT_EQ(value, 77u);  // an empty printer name leaves the value alone
    EXPECT_FALSE(ReadPswDword(HKEY_LOCAL_MACHINE, kPrinter, "Left", &value, 5));
    EXPECT_EQ(value, 5u);  // no key: the default

    EXPECT_TRUE(WritePswDword(HKEY_LOCAL_MACHINE, kPrinter, "Left", 321));
    EXPECT_EQ(StoredDword(kPswKey, "Left"), 321u);
    EXPECT_TRUE(ReadPswDword(HKEY_LOCAL_MACHINE, kPrinter, "Left", &value, 5));
    EXPECT_EQ(value, 321u);
    EXPECT_FALSE(ReadPswDword(HKEY_LOCAL_MACHINE, kPrinter, "Top", &value, 100));
    EXPECT_EQ(value, 100u);  // no value: the default
    EXPECT_FALSE(WritePswDword(HKEY_LOCAL_MACHINE, "", "Left", 1));

    // A value that is not a 4-byte REG_DWORD counts as missing.
    SetText(kPswKey, "Showing", "2");
    const DWORD four = 2;
    SetValue(kPswKey, "SoundMessage", REG_BINARY, &four, sizeof four);
    const BYTE eight[8] = {2, 0, 0, 0, 0, 0, 0, 0};
    SetValue(kPswKey, "StatusSense", REG_DWORD, eight, sizeof eight);
    SetValue(kPswKey, "AlwaysOnTop", REG_DWORD, eight, 2);
    for (const char* name : {"Showing", "SoundMessage", "StatusSense", "AlwaysOnTop"}) {
        value = 0;
        EXPECT_FALSE(ReadPswDword(HKEY_LOCAL_MACHINE, kPrinter, name, &value, 9)) << name;
        EXPECT_EQ(value, 9u) << name;
    }
    DeleteKey(kPswKey);
}

TEST(PswValues, NewerWindowsReadsTwoValuesBesideTheMonitors) {
    DeleteKey(kPswKey);
    DeleteKey(kEmonKey);
    SetDword(kPswKey, "StatusSense", 1);
    SetDword(kEmonKey, "StatusSense", 5);
    SetDword(kPswKey, "TimeNotify", 10);
    SetDword(kEmonKey, "TimeNotify", 60);
    SetDword(kPswKey, "Showing", 2);
    SetDword(kEmonKey, "Showing", 0);
    DWORD value = 0;
    for (winsim::Edition edition : {winsim::Edition::Win98, winsim::Edition::Vista}) {
        g_machine->SetEdition(edition);
        bool newer = edition == winsim::Edition::Vista;
        SCOPED_TRACE(newer ? "Vista" : "98");
        EXPECT_TRUE(ReadPswDword(HKEY_LOCAL_MACHINE, kPrinter, "StatusSense", &value, 2));
        EXPECT_EQ(value, newer ? 5u : 1u);
        EXPECT_TRUE(ReadPswDword(HKEY_LOCAL_MACHINE, kPrinter, "statussense", &value, 2));
        EXPECT_EQ(value, newer ? 5u : 1u);
        EXPECT_TRUE(ReadPswDword(HKEY_LOCAL_MACHINE, kPrinter, "TimeNotify", &value, 2));
        EXPECT_EQ(value, newer ? 60u : 10u);
        EXPECT_TRUE(ReadPswDword(HKEY_LOCAL_MACHINE, kPrinter, "Showing", &value, 1));
        EXPECT_EQ(value, 2u);
    }
    // Writes go to "\PSW" whatever the edition.
    EXPECT_TRUE(WritePswDword(HKEY_LOCAL_MACHINE, kPrinter, "StatusSense", 3));
    EXPECT_EQ(StoredDword(kPswKey, "StatusSense"), 3u);
    EXPECT_EQ(StoredDword(kEmonKey, "StatusSense"), 5u);
    g_machine->SetEdition(winsim::Edition::Win98);
    DeleteKey(kPswKey);
    DeleteKey(kEmonKey);
}

std::vector<std::string> g_requests;
BOOL WINAPI RecordJobRequest(PswPrinterContext*, DWORD code, DWORD parameter) {
    char line[32];
    std::snprintf(line, sizeof line, "0x%X %u", static_cast<unsigned>(code), static_cast<unsigned>(parameter));
    g_requests.push_back(line);
    return TRUE;
}

TEST(PswValues, VisibilityAndStateOfAWindowThatIsNotShown) {
    DeleteKey(kPswKey);
    BYTE context[64] = {};
    CopyText(g_sw.printerName, sizeof g_sw.printerName, kPrinter);
    g_sw.context = reinterpret_cast<PswPrinterContext*>(context);
    g_sw.psm.JobRequest = RecordJobRequest;
    g_requests.clear();
    // Without the status manager library nothing is told.
    SaveWindowVisibility(NULL);
    EXPECT_TRUE(g_requests.empty());
    g_sw.hStatusManager = GetModuleHandleA(NULL);
    SaveWindowVisibility(NULL);
    SaveWindowState(NULL);
    EXPECT_EQ(g_requests, (std::vector<std::string>{"0x80F 0"}));
    EXPECT_EQ(StoredDword(kPswKey, "LastWindowVisiblity"), 0u);
    EXPECT_EQ(StoredDword(kPswKey, "LastWindowState"), 0u);
    g_sw.hStatusManager = NULL;
    g_sw.psm.JobRequest = NULL;
    g_sw.context = NULL;
    g_sw.printerName[0] = '\0';
    DeleteKey(kPswKey);
}

// ---- sounds -----------------------------------------------------------------------------------

std::vector<winsim::ui::RecordedCall> SoundCalls() {
    std::vector<winsim::ui::RecordedCall> out;
    for (auto& call : winsim::ui::ReadRecorded(winsim::ui::AutomationFolder()))
        if (call.kind == "sound") out.push_back(call);
    return out;
}

void SetSoundPlaying(bool playing) {
    winsim::ui::SetAnswer(winsim::ui::AutomationFolder(), "sound_playing", playing ? "1" : "0");
}

// Waits for a condition with a time-out.
bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    auto end = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

class Sounds : public ::testing::Test {
  protected:
    void SetUp() override {
        DeleteKey(kSoundKey);
        SetText(kSoundKey, "printcomplete", "C:\\WINDOWS\\MEDIA\\done.wav");
        SetText(kSoundKey, "Unknown", "C:\\WINDOWS\\MEDIA\\other.wav");
        SetText(kSoundKey, "PRINTERERROR", "C:\\WINDOWS\\MEDIA\\error.wav");
        SetSoundPlaying(false);
        g_sw.waveDevices = 1;
        g_sw.soundMessage = 0;
        before_ = SoundCalls().size();
    }
    void TearDown() override {
        ReleaseSoundSlots(&slots_);
        DeleteKey(kSoundKey);
        SetSoundPlaying(false);
        g_sw.waveDevices = 0;
        g_sw.soundMessage = 0;
    }
    // The sound calls since the test began.
    std::vector<winsim::ui::RecordedCall> NewCalls() const {
        auto calls = SoundCalls();
        return std::vector<winsim::ui::RecordedCall>(calls.begin() + static_cast<long>(before_), calls.end());
    }
    SoundSlots slots_ = {};
    size_t before_ = 0;
};

TEST_F(Sounds, SlotsTakeTheFourEventsInAnyLetterCase) {
    ASSERT_TRUE(ReadSoundSlots(&slots_));
    ASSERT_EQ(slots_.count, 2u);
    EXPECT_STREQ(slots_.slot[0].name, "printcomplete");
    EXPECT_EQ(slots_.slot[0].eventClass, SW_SOUND_JOB);
    EXPECT_STREQ(slots_.slot[0].path, "C:\\WINDOWS\\MEDIA\\done.wav");
    EXPECT_STREQ(slots_.slot[1].name, "PRINTERERROR");
    EXPECT_EQ(slots_.slot[1].eventClass, SW_SOUND_ERROR);

    // A value whose data does not fit ends the list; what follows it is not read.
    ReleaseSoundSlots(&slots_);
    SetText(kSoundKey, "PrintDelete", std::string(300, 'x'));
    SetText(kSoundKey, "PrinterServiceError", "C:\\service.wav");
    ASSERT_TRUE(ReadSoundSlots(&slots_));
    EXPECT_EQ(slots_.count, 2u);

    // At most four slots, each path terminated even when its data is not.
    ReleaseSoundSlots(&slots_);
    DeleteKey(kSoundKey);
    const char raw[4] = {'a', '.', 'w', 'v'};
    SetValue(kSoundKey, "PrintDelete", REG_SZ, raw, sizeof raw);
    for (const char* name : {"PrintComplete", "PrinterError", "PrinterServiceError", "printdelete"})
        SetText(kSoundKey, name, std::string("C:\\") + name + ".wav");
    ASSERT_TRUE(ReadSoundSlots(&slots_));
    EXPECT_EQ(slots_.count, 4u);
    EXPECT_STREQ(slots_.slot[0].path, "a.wv");

    ReleaseSoundSlots(&slots_);
    DeleteKey(kSoundKey);
    EXPECT_FALSE(ReadSoundSlots(&slots_));
    EXPECT_EQ(slots_.count, 0u);
}

TEST_F(Sounds, SoundMessageChoosesTheEventClasses) {
    ASSERT_TRUE(ReadSoundSlots(&slots_));
    struct Case {
        DWORD soundMessage;
        bool complete, error;
    };
    const Case cases[] = {{0, true, true}, {1, false, true}, {2, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.soundMessage);
        g_sw.soundMessage = c.soundMessage;
        size_t start = NewCalls().size();
        EXPECT_TRUE(PlaySoundEvent(&slots_, "PrintComplete", kSoundFlags));
        size_t afterComplete = NewCalls().size();
        EXPECT_TRUE(PlaySoundEvent(&slots_, "PrinterError", kSoundFlags));
        auto calls = NewCalls();
        EXPECT_EQ(afterComplete - start, c.complete ? 1u : 0u);
        EXPECT_EQ(calls.size() - afterComplete, c.error ? 1u : 0u);
    }
    auto calls = NewCalls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls[0].details, "name=C:\\WINDOWS\\MEDIA\\done.wav flags=0x22011");
    // No slot of that event, no wave device: nothing plays.
    g_sw.soundMessage = 0;
    size_t count = NewCalls().size();
    PlaySoundEvent(&slots_, "PrintDelete", kSoundFlags);
    g_sw.waveDevices = 0;
    PlaySoundEvent(&slots_, "PrintComplete", kSoundFlags);
    EXPECT_EQ(NewCalls().size(), count);
}

TEST(SoundChoice, WhichPendingEventsPlay) {
    struct Case {
        const char* what;
        DWORD jobStatus;
        bool tabJob;
        DWORD code, previous;
        bool plays;
    };
    const Case cases[] = {
        {"an error while another's job runs", 3, false, 403, 0, false},
        {"an attention code while another's job runs", 3, false, 701, 0, false},
        {"an error while the own job runs", 3, true, 403, 403, true},
        {"a job end while a job runs", 3, false, 802, 0, true},
        {"the same error while idle", 0, false, 403, 403, false},
        {"another error while idle", 0, false, 404, 403, true},
        {"an attention code again while idle", 0, false, 701, 701, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PrinterStatusRecord record{};
        record.CurrentJob.dwJobStatus = c.jobStatus;
        EXPECT_EQ(SoundEventPlays(&record, c.tabJob, c.code, c.previous) != FALSE, c.plays);
    }
    EXPECT_FALSE(SoundEventPlays(NULL, FALSE, 403, 403));
    EXPECT_TRUE(SoundEventPlays(NULL, FALSE, 403, 1));
}

TEST_F(Sounds, TheSameErrorWithADifferentRecordPlaysOnce) {
    LoadSoundSlots();
    StatusValues v;
    v.printerStatus = 403;
    v.jam = 0x4;
    {
        KeptRecordScope kept(v);
        g_sw.display.code = 403;
        g_sw.pendingSound = "PrinterError";
        CheckSoundEvent(1);
        EXPECT_EQ(g_sw.pendingSound, nullptr);
    }
    v.jam = 0x8;  // another jam place, the same code
    {
        KeptRecordScope kept(v);
        g_sw.pendingSound = "PrinterError";
        CheckSoundEvent(403);
        EXPECT_EQ(g_sw.pendingSound, nullptr);
    }
    auto calls = NewCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].details, "name=C:\\WINDOWS\\MEDIA\\error.wav flags=0x22011");
    g_sw.display.code = 0;
    FreeSoundSlots();
}

// A busy device throughout: ten tries 500 ms apart on the machine clock, then the atom is gone.
TEST_F(Sounds, BusyThroughoutGivesTenTries) {
    g_machine->SetTimeScale(0.05);
    ASSERT_TRUE(ReadSoundSlots(&slots_));
    SetSoundPlaying(true);
    const char* path = "C:\\WINDOWS\\MEDIA\\error.wav";
    EXPECT_TRUE(PlaySoundEvent(&slots_, "PrinterError", kSoundFlags));
    EXPECT_TRUE(WaitFor([&] { return NewCalls().size() >= 11; }));
    EXPECT_TRUE(WaitFor([&] { return GlobalFindAtomA(path) == 0; }));
    auto calls = NewCalls();
    ASSERT_EQ(calls.size(), 11u);
    EXPECT_EQ(calls[0].details, std::string("name=") + path + " flags=0x22011 result=busy");
    for (size_t i = 1; i < calls.size(); ++i) {
        EXPECT_EQ(calls[i].details, std::string("name=") + path + " flags=0x22010 result=busy") << i;
        EXPECT_GE(calls[i].tick - calls[i - 1].tick, 500u) << i;
        EXPECT_LT(calls[i].tick - calls[i - 1].tick, 1500u) << i;
    }
    g_machine->SetTimeScale(1.0);
}

TEST_F(Sounds, BusyForTwoTriesStopsAtTheThird) {
    ASSERT_TRUE(ReadSoundSlots(&slots_));
    SetSoundPlaying(true);
    const char* path = "C:\\WINDOWS\\MEDIA\\error.wav";
    EXPECT_TRUE(PlaySoundEvent(&slots_, "PrinterError", kSoundFlags));
    // The first call and two tries of the thread find the device busy.
    ASSERT_TRUE(WaitFor([&] { return NewCalls().size() >= 3; }));
    SetSoundPlaying(false);
    EXPECT_TRUE(WaitFor([&] { return GlobalFindAtomA(path) == 0; }));
    auto calls = NewCalls();
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[3].details, std::string("name=") + path + " flags=0x22010");
}

TEST_F(Sounds, APathThatMakesNoAtomIsNotRetried) {
    std::string longPath = "C:\\" + std::string(252, 'w') + ".wav";  // 259 characters
    DeleteKey(kSoundKey);
    SetText(kSoundKey, "PrintComplete", longPath);
    ASSERT_TRUE(ReadSoundSlots(&slots_));
    ASSERT_EQ(slots_.count, 1u);
    SetSoundPlaying(true);
    EXPECT_TRUE(PlaySoundEvent(&slots_, "PrintComplete", kSoundFlags));
    EXPECT_EQ(GlobalFindAtomA(longPath.c_str()), 0);
    EXPECT_EQ(NewCalls().size(), 1u);
    // A retry that succeeds drops the one reference of the atom it was given.
    ATOM atom = GlobalAddAtomA("C:\\short.wav");
    ASSERT_NE(atom, 0);
    ATOM other = GlobalAddAtomA("C:\\short.wav");
    EXPECT_EQ(atom, other);
    SetSoundPlaying(false);
    SoundRetryThread(reinterpret_cast<LPVOID>(static_cast<UINT_PTR>(atom)));
    EXPECT_EQ(GlobalFindAtomA("C:\\short.wav"), atom);  // one reference was left
    SoundRetryThread(reinterpret_cast<LPVOID>(static_cast<UINT_PTR>(atom)));
    EXPECT_EQ(GlobalFindAtomA("C:\\short.wav"), 0);
}

}  // namespace
