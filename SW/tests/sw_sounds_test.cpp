// The status window's sounds on a machine of their own, with its host's atom table and its
// clock: the sound slots of the "SOUND" key, which pending events play, and the retry thread of
// a busy sound device, driven by advancing the stopped machine clock.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "sw_panel_machine.h"
#include "sw_test_registry.h"
#include "winsim/internal/ui.h"
#include "winsim/testlib.h"

namespace {

using namespace std::chrono_literals;
using swtest::DeleteKey;
using swtest::SetText;
using swtest::SetValue;
using winsim::testing::WaitFor;

const char kSoundKey[] = "Software\\Kavro\\ZQR4W\\SOUND";

// Held by pointer so that the machine is built in SetUp and destroyed in TearDown, not during
// static initialisation and exit. The tests use it to stop and advance the clock.
std::unique_ptr<winsim::testing::Machine> g_machine;

class SoundsEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        winsim::testing::MachineOptions options;
        options.name = "CLIENTPC";
        options.user = "Alice";
        g_machine = std::make_unique<winsim::testing::Machine>(options);
        g_machine->Attach();
        g_sw.hInstance = GetModuleHandleA(NULL);
    }
    void TearDown() override { g_machine.reset(); }
};
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new SoundsEnvironment);

// ---- sounds -----------------------------------------------------------------------------------

std::vector<winsim::ui::RecordedCall> SoundCalls() {
    std::vector<winsim::ui::RecordedCall> out;
    for (auto& call : winsim::ui::ReadRecorded(winsim::ui::AutomationFolder()))
        if (call.kind == "sound") out.push_back(call);
    return out;
}

// With "1" the device is busy and an attempt is recorded with "result=busy"; with "0" the attempt
// goes through.
void SetSoundPlaying(bool playing) {
    winsim::ui::SetAnswer(winsim::ui::AutomationFolder(), "sound_playing", playing ? "1" : "0");
}

// Gives each test a fresh "SOUND" key with two known events and one unknown name between them, a
// free device and one wave device. Slots, key and globals are put back afterwards.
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
        // Taken last in SetUp, so that NewCalls skips whatever was recorded before the test body.
        before_ = SoundCalls().size();
    }
    void TearDown() override {
        // Runs even for tests that never fill slots_, so releasing a zeroed structure has to work.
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
    // Three values are stored but "Unknown" takes no slot, so PRINTERERROR moves up to index 1.
    // Names keep the letter case in which they were stored.
    ASSERT_EQ(slots_.count, 2u);
    EXPECT_STREQ(slots_.slot[0].name, "printcomplete");
    EXPECT_EQ(slots_.slot[0].eventClass, SW_SOUND_JOB);
    EXPECT_STREQ(slots_.slot[0].path, "C:\\WINDOWS\\MEDIA\\done.wav");
    EXPECT_STREQ(slots_.slot[1].name, "PRINTERERROR");
    EXPECT_EQ(slots_.slot[1].eventClass, SW_SOUND_ERROR);

    // A value whose data does not fit ends the list; what follows it is not read.
    ReleaseSoundSlots(&slots_);
    // 300 characters exceed what a slot takes. The list stops here with the two earlier events,
    // and the read still succeeds although PrinterServiceError follows.
    SetText(kSoundKey, "PrintDelete", std::string(300, 'x'));
    SetText(kSoundKey, "PrinterServiceError", "C:\\service.wav");
    ASSERT_TRUE(ReadSoundSlots(&slots_));
    EXPECT_EQ(slots_.count, 2u);

    // The four events, each path terminated even when its data is not.
    ReleaseSoundSlots(&slots_);
    DeleteKey(kSoundKey);
    // Four bytes with no terminating zero, stored at that exact length. Comparing slot 0 with
    // "a.wv" works only if the reader adds the terminator.
    const char raw[4] = {'a', '.', 'w', 'v'};
    SetValue(kSoundKey, "PrintDelete", REG_SZ, raw, sizeof raw);
    for (const char* name : {"PrintComplete", "PrinterError", "PrinterServiceError"})
        SetText(kSoundKey, name, std::string("C:\\") + name + ".wav");
    ASSERT_TRUE(ReadSoundSlots(&slots_));
    EXPECT_EQ(slots_.count, 4u);
    EXPECT_STREQ(slots_.slot[0].path, "a.wv");

    ReleaseSoundSlots(&slots_);
    DeleteKey(kSoundKey);
    // Without the key the read fails, and the count is 0 rather than the 4 of the read before.
    EXPECT_FALSE(ReadSoundSlots(&slots_));
    EXPECT_EQ(slots_.count, 0u);
}

TEST_F(Sounds, SoundMessageChoosesTheEventClasses) {
    ASSERT_TRUE(ReadSoundSlots(&slots_));
    struct Case {
        DWORD soundMessage;
        bool complete, error;
    };
    // Setting 0 plays both classes, 1 only the error, 2 neither. PlaySoundEvent returns TRUE in
    // each case, so only the recorded calls show whether a sound was started.
    const Case cases[] = {{0, true, true}, {1, false, true}, {2, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.soundMessage);
        g_sw.soundMessage = c.soundMessage;
        // Calls add up over the three settings, so each pass counts from its own start.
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
    // SetUp stores no PrintDelete value, so there is no slot to play. The next call has a slot but
    // no wave device.
    PlaySoundEvent(&slots_, "PrintDelete", kSoundFlags);
    g_sw.waveDevices = 0;
    PlaySoundEvent(&slots_, "PrintComplete", kSoundFlags);
    EXPECT_EQ(NewCalls().size(), count);
}

TEST(SoundChoice, WhichPendingEventsPlay) {
    struct Case {
        const char* what;
        // Copied into the record's current job: the table uses 3 for a running job and 0 for an
        // idle printer.
        DWORD jobStatus;
        bool tabJob;
        // The code now shown and the one before it. While idle, 403 after 403 is silent and 404
        // after 403 plays; for the own running job, 403 after 403 plays.
        DWORD code, previous;
        bool plays;
    };
    const Case cases[] = {
        {"an error while another's job runs", 3, false, 403, 0, false},
        {"an attention code while another's job runs", 3, false, 701, 0, false},
        {"an error while the own job runs", 3, true, 403, 403, true},
        {"a job end while a job runs", 3, false, 1, 0, true},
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
    // With no record the choice is that of an idle printer: 403 after 403 is silent, 403 after 1
    // plays.
    EXPECT_FALSE(SoundEventPlays(NULL, FALSE, 403, 403));
    EXPECT_TRUE(SoundEventPlays(NULL, FALSE, 403, 1));
}

// CheckSoundEvent takes the previous code as its argument and compares it with display.code. 1 to
// 403 is a change and plays; 403 to 403 does not, although the jam place differs.
TEST_F(Sounds, TheSameErrorWithADifferentRecordPlaysOnce) {
    LoadSoundSlots();
    StatusValues v;
    v.printerStatus = 403;
    v.jam = 0x4;
    {
        swtest::KeptRecordScope kept(v);
        g_sw.display.code = 403;
        g_sw.pendingSound = "PrinterError";
        CheckSoundEvent(1);
        EXPECT_EQ(g_sw.pendingSound, nullptr);
    }
    v.jam = 0x8;  // another jam place, the same code
    {
        swtest::KeptRecordScope kept(v);
        g_sw.pendingSound = "PrinterError";
        CheckSoundEvent(403);
        // The pending sound is cleared even when it was not played, so it cannot sound at a later
        // check.
        EXPECT_EQ(g_sw.pendingSound, nullptr);
    }
    auto calls = NewCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].details, "name=C:\\WINDOWS\\MEDIA\\error.wav flags=0x22011");
    g_sw.display.code = 0;
    // The slots loaded here are global, so the fixture's release of slots_ does not cover them.
    FreeSoundSlots();
}

// Lets the stopped machine clock pass one retry interval once the retry thread waits in it.
void NextTry() {
    ASSERT_TRUE(WaitFor([] { return g_machine->PendingWaits() >= 1; }));
    g_machine->AdvanceClock(500ms);
}

// A busy device throughout: ten tries 500 ms apart on the machine clock, then the atom is gone.
TEST_F(Sounds, BusyThroughoutGivesTenTries) {
    ASSERT_TRUE(ReadSoundSlots(&slots_));
    SetSoundPlaying(true);
    const char* path = "C:\\WINDOWS\\MEDIA\\error.wav";
    // Stopped before the first attempt, so the retry thread cannot get through an interval on its
    // own.
    g_machine->StopClock();
    EXPECT_TRUE(PlaySoundEvent(&slots_, "PrinterError", kSoundFlags));
    // The path reaches the retry thread as a global atom, which must exist while tries remain.
    EXPECT_NE(GlobalFindAtomA(path), 0);
    for (size_t i = 1; i <= 10; ++i) {
        NextTry();
        // The first attempt is already in the list, so try i is number i + 1. Waiting for it keeps
        // the clock from moving again before the try is recorded.
        ASSERT_TRUE(WaitFor([&] { return NewCalls().size() >= i + 1; })) << i;
    }
    EXPECT_TRUE(WaitFor([&] { return GlobalFindAtomA(path) == 0; }));
    // Only when nothing waits on the clock any more is it started again, so that the next test
    // begins without a leftover retry.
    EXPECT_TRUE(WaitFor([] { return g_machine->PendingWaits() == 0; }));
    g_machine->StartClock();
    auto calls = NewCalls();
    ASSERT_EQ(calls.size(), 11u);
    EXPECT_EQ(calls[0].details, std::string("name=") + path + " flags=0x22011 result=busy");
    for (size_t i = 1; i < calls.size(); ++i) {
        // The retries carry 0x22010, the first attempt's flags without the lowest bit.
        EXPECT_EQ(calls[i].details, std::string("name=") + path + " flags=0x22010 result=busy") << i;
        EXPECT_EQ(calls[i].tick - calls[i - 1].tick, 500u) << i;
    }
}

TEST_F(Sounds, BusyForTwoTriesStopsAtTheThird) {
    ASSERT_TRUE(ReadSoundSlots(&slots_));
    SetSoundPlaying(true);
    const char* path = "C:\\WINDOWS\\MEDIA\\error.wav";
    g_machine->StopClock();
    EXPECT_TRUE(PlaySoundEvent(&slots_, "PrinterError", kSoundFlags));
    for (size_t i = 1; i <= 2; ++i) {
        NextTry();
        ASSERT_TRUE(WaitFor([&] { return NewCalls().size() >= i + 1; })) << i;
    }
    // The second retry is already recorded as busy, so this affects only the third. That makes
    // four calls: the first attempt, two busy retries and one that plays.
    SetSoundPlaying(false);
    NextTry();
    EXPECT_TRUE(WaitFor([&] { return GlobalFindAtomA(path) == 0; }));
    EXPECT_TRUE(WaitFor([] { return g_machine->PendingWaits() == 0; }));
    g_machine->StartClock();
    auto calls = NewCalls();
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[3].details, std::string("name=") + path + " flags=0x22010");
}

TEST_F(Sounds, APathThatMakesNoAtomIsNotRetried) {
    // 3 + 252 + 4 characters. Windows limits an atom's string to 255, so GlobalAddAtom fails for
    // this path and no retry can be handed over.
    std::string longPath = "C:\\" + std::string(252, 'w') + ".wav";  // 259 characters
    DeleteKey(kSoundKey);
    SetText(kSoundKey, "PrintComplete", longPath);
    ASSERT_TRUE(ReadSoundSlots(&slots_));
    ASSERT_EQ(slots_.count, 1u);
    SetSoundPlaying(true);
    EXPECT_TRUE(PlaySoundEvent(&slots_, "PrintComplete", kSoundFlags));
    EXPECT_EQ(GlobalFindAtomA(longPath.c_str()), 0);
    // Only the first, busy attempt is recorded, and PlaySoundEvent still returned TRUE.
    EXPECT_EQ(NewCalls().size(), 1u);
    // A retry that succeeds drops the one reference of the atom it was given.
    ATOM atom = GlobalAddAtomA("C:\\short.wav");
    ASSERT_NE(atom, 0);
    // Adding the same string again returns the same atom with its reference count raised to 2.
    ATOM other = GlobalAddAtomA("C:\\short.wav");
    EXPECT_EQ(atom, other);
    SetSoundPlaying(false);
    // Called directly on the test's thread with the atom packed into the parameter, as a thread
    // start would pass it. The device is free, so each call ends by dropping one reference: 2 to
    // 1, then 1 to 0.
    SoundRetryThread(reinterpret_cast<LPVOID>(static_cast<UINT_PTR>(atom)));
    EXPECT_EQ(GlobalFindAtomA("C:\\short.wav"), atom);  // one reference was left
    SoundRetryThread(reinterpret_cast<LPVOID>(static_cast<UINT_PTR>(atom)));
    EXPECT_EQ(GlobalFindAtomA("C:\\short.wav"), 0);
}

}  // namespace
