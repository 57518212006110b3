// The status window's per-printer values over the real registry store: the "\PSW" reads and
// writes, the "\EMON" values of newer Windows, and the saved visibility and state.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "sw_panel_machine.h"
#include "sw_test_registry.h"

namespace {

using swtest::DeleteKey;
using swtest::SetDword;
using swtest::SetText;
using swtest::SetValue;
using swtest::StoredDword;

// The static initialiser registers the environment before any test runs, and googletest takes
// ownership of the object, so nothing here deletes it.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new swtest::PanelEnvironment);

const char kPrinter[] = "Kavro\\QLM";  // its key: "Kavro,QLM"
// A backslash would split the registry path, so the printer's subkey has a comma in its place.
// Both key paths must match what the code under test derives from kPrinter, or the reads below
// would find nothing.
const char kPswKey[] = "Software\\Kavro\\ZQR4W\\Kavro,QLM\\PSW";
const char kEmonKey[] = "Software\\Kavro\\ZQR4W\\Kavro,QLM\\EMON";

// ---- "\PSW" values ----------------------------------------------------------------------------

TEST(PswValues, ReadAndWrite) {
    DeleteKey(kPswKey);
    // 77 differs from the default 5, which lets the next checks tell an untouched value from a
    // defaulted one.
    DWORD value = 77;
    EXPECT_FALSE(ReadPswDword(HKEY_LOCAL_MACHINE, "", "Left", &value, 5));
    EXPECT_EQ(value, 77u);  // an empty printer name leaves the value alone
    EXPECT_FALSE(ReadPswDword(HKEY_LOCAL_MACHINE, kPrinter, "Left", &value, 5));
    EXPECT_EQ(value, 5u);  // no key: the default

    EXPECT_TRUE(WritePswDword(HKEY_LOCAL_MACHINE, kPrinter, "Left", 321));
    EXPECT_EQ(StoredDword(kPswKey, "Left"), 321u);
    EXPECT_TRUE(ReadPswDword(HKEY_LOCAL_MACHINE, kPrinter, "Left", &value, 5));
    EXPECT_EQ(value, 321u);
    // The variable still holds 321 from the read before, so 100 proves that a failed read
    // overwrites it with the default.
    EXPECT_FALSE(ReadPswDword(HKEY_LOCAL_MACHINE, kPrinter, "Top", &value, 100));
    EXPECT_EQ(value, 100u);  // no value: the default
    EXPECT_FALSE(WritePswDword(HKEY_LOCAL_MACHINE, "", "Left", 1));

    // A value that is not a 4-byte REG_DWORD counts as missing.
    SetText(kPswKey, "Showing", "2");
    const DWORD four = 2;
    // Right size, wrong type: four bytes, but REG_BINARY.
    SetValue(kPswKey, "SoundMessage", REG_BINARY, &four, sizeof four);
    // The first four bytes are 2 in little-endian order, so a reader that checked only the type
    // would return 2 instead of the default 9.
    const BYTE eight[8] = {2, 0, 0, 0, 0, 0, 0, 0};
    SetValue(kPswKey, "StatusSense", REG_DWORD, eight, sizeof eight);
    // Right type, but only two of the bytes are stored, which covers data that is too short.
    SetValue(kPswKey, "AlwaysOnTop", REG_DWORD, eight, 2);
    for (const char* name : {"Showing", "SoundMessage", "StatusSense", "AlwaysOnTop"}) {
        // Reset on each pass, or the 9 left by the previous name would satisfy the check for this
        // one.
        value = 0;
        EXPECT_FALSE(ReadPswDword(HKEY_LOCAL_MACHINE, kPrinter, name, &value, 9)) << name;
        EXPECT_EQ(value, 9u) << name;
    }
    DeleteKey(kPswKey);
}

// Each name gets a different number under the two keys, so the result shows which key was read.
// "Showing" is the control: it gives the "\PSW" value 2 on both editions.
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
        swtest::Panel()->SetEdition(edition);
        bool newer = edition == winsim::Edition::Vista;
        SCOPED_TRACE(newer ? "Vista" : "98");
        EXPECT_TRUE(ReadPswDword(HKEY_LOCAL_MACHINE, kPrinter, "StatusSense", &value, 2));
        EXPECT_EQ(value, newer ? 5u : 1u);
        // The choice of key must ignore letter case as registry names do; otherwise this spelling
        // would give 1 on Vista.
        EXPECT_TRUE(ReadPswDword(HKEY_LOCAL_MACHINE, kPrinter, "statussense", &value, 2));
        EXPECT_EQ(value, newer ? 5u : 1u);
        EXPECT_TRUE(ReadPswDword(HKEY_LOCAL_MACHINE, kPrinter, "TimeNotify", &value, 2));
        EXPECT_EQ(value, newer ? 60u : 10u);
        EXPECT_TRUE(ReadPswDword(HKEY_LOCAL_MACHINE, kPrinter, "Showing", &value, 1));
        EXPECT_EQ(value, 2u);
    }
    // Writes go to "\PSW" whatever the edition.
    EXPECT_TRUE(WritePswDword(HKEY_LOCAL_MACHINE, kPrinter, "StatusSense", 3));
    // Vista is still set from the last pass of the loop, and its reads come from "\EMON". The
    // stored values are therefore checked directly in both keys.
    EXPECT_EQ(StoredDword(kPswKey, "StatusSense"), 3u);
    EXPECT_EQ(StoredDword(kEmonKey, "StatusSense"), 5u);
    // The edition belongs to the machine the tests share, so it goes back to Win98 for those that
    // follow.
    swtest::Panel()->SetEdition(winsim::Edition::Win98);
    DeleteKey(kPswKey);
    DeleteKey(kEmonKey);
}

std::vector<std::string> g_requests;
// Matches the JobRequest function pointer and logs each request as text: code 0x80F with parameter
// 0 becomes "0x80F 0". The longest line is 21 characters, which fits the buffer.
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
    // Set before the first save, so the empty log there is due to hStatusManager alone.
    g_sw.psm.JobRequest = RecordJobRequest;
    g_requests.clear();
    // Without the status manager library nothing is told.
    SaveWindowVisibility(NULL);
    EXPECT_TRUE(g_requests.empty());
    // The test's own module handle serves as a non-null library handle.
    g_sw.hStatusManager = GetModuleHandleA(NULL);
    SaveWindowVisibility(NULL);
    SaveWindowState(NULL);
    // Two saves but one request, while both registry values are written as 0 for the NULL window.
    EXPECT_EQ(g_requests, (std::vector<std::string>{"0x80F 0"}));
    EXPECT_EQ(StoredDword(kPswKey, "LastWindowVisiblity"), 0u);
    EXPECT_EQ(StoredDword(kPswKey, "LastWindowState"), 0u);
    g_sw.hStatusManager = NULL;
    g_sw.psm.JobRequest = NULL;
    // The context points into this function's stack, so the global must let go of it before the
    // test returns.
    g_sw.context = NULL;
    g_sw.printerName[0] = '\0';
    DeleteKey(kPswKey);
}

}  // namespace
