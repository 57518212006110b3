// A family printer renamed or removed in the spooler: its registry tree follows it (values
// with their types), its registered status window is told (WM_COPYDATA 3 with the new name,
// WM_USER+3 at removal), and a name that is one of the family's own keys never has its key
// copied into or removed.
#include "sm_core_fixture.h"

#include "sm_test_status_window.h"

namespace smtest {
namespace {

// Drives renames and removals of printer records through the spooler side and compares the
// registry and the window's messages before and after. Each test gets its record from Printer,
// which adds a spooler printer and enumerates, then seeds values below the family key. Tests that
// watch a window pass its handle in with Register before the change, since the change is what
// sends the message. The counter here is shared by the whole process, so SetUp clears it and hooks
// the callback that raises it for every test.
int g_nameChanges = 0;
BOOL WINAPI CountNameChange(LPSTR, LPSTR) {
    ++g_nameChanges;
    return TRUE;
}

class Changes : public SpoolerSide {
  protected:
    void SetUp() override {
        SpoolerSide::SetUp();
        g_nameChanges = 0;
        g_sm.callbacks.pfnPrinterNameChange = CountNameChange;
    }
    // The printer has to be in the spooler before the enumeration, because the record is looked up
    // by name afterwards. A failed lookup comes back as null, so callers assert on the result.
    SplPrinterRecord* Printer(const char* name) {
        AddSpoolerPrinter(name, "LPT1:");
        EXPECT_TRUE(EnumFamilyPrinters());
        return FindPrinterRecord(name);
    }
    static void Register(HWND window, const char* printer) {
        // The watch record holds the window as a DWORD. Window handles carry only 32 significant
        // bits, so the cast loses nothing.
        Dispatch(SM_REQUEST_WATCH,
                 WatchRecord(static_cast<DWORD>(reinterpret_cast<UINT_PTR>(window)), 0, printer,
                             "LPT1:"));
    }
    static std::string FamilyPath(const char* keyName) {
        return std::string(kFamilyKey) + keyName;
    }
    static bool KeyExists(const std::string& path) {
        HKEY key;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key)) return false;
        RegCloseKey(key);
        return true;
    }
    // The value's type and bytes, or type 0.
    static std::pair<DWORD, std::string> Value(const std::string& path, const char* name) {
        HKEY key;
        // A missing key and a missing value look the same to the caller. So does a value of more
        // than 256 bytes, because the query then fails with ERROR_MORE_DATA.
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key)) return {0, ""};
        char data[256];
        DWORD type = 0, cb = sizeof data;
        LONG rc = RegQueryValueExA(key, name, NULL, &type, reinterpret_cast<LPBYTE>(data), &cb);
        RegCloseKey(key);
        // The string is built from the byte count, so the terminator of a REG_SZ is part of it:
        // "kept" reads back as 5 bytes.
        return rc ? std::pair<DWORD, std::string>{0, ""}
                  : std::pair<DWORD, std::string>{type, std::string(data, cb)};
    }
    // The sub-key names of the family key as stored, case and all.
    static std::vector<std::string> FamilyKeys() {
        std::vector<std::string> names;
        HKEY key;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kFamilyKey, 0, KEY_READ, &key)) return names;
        char name[256];
        for (DWORD i = 0;; ++i) {
            // RegEnumKeyExA overwrites the count with the length of the name it found, so it must
            // be set again for each key.
            DWORD cch = sizeof name;
            if (RegEnumKeyExA(key, i, name, &cch, NULL, NULL, NULL, NULL)) break;
            names.push_back(name);
        }
        RegCloseKey(key);
        return names;
    }
};

TEST_F(Changes, ARenameMovesTheTreeWithItsTypesAndTellsTheWindow) {
    SplPrinterRecord* record = Printer("Color 1");
    ASSERT_NE(record, nullptr);
    // Three value types at different depths: a DWORD, a string two levels down and 60 bytes of
    // binary data that include a zero byte.
    SetDword(FamilyPath("Color 1\\PSW"), "Showing", 2);
    SetText(FamilyPath("Color 1\\OPTION\\Deep"), "Note", "kept");
    BYTE calibration[60];
    for (int i = 0; i < 60; ++i) calibration[i] = static_cast<BYTE>(i);
    SetRegValue(FamilyPath("Color 1\\Driver\\Calibration"), "CalibrationData", REG_BINARY,
             calibration, sizeof calibration);
    RecordingStatusWindow window("Color 1");
    Register(window.window(), "Color 1");

    ASSERT_TRUE(RenamePrinter(record, "Color One", 0));
    auto copies = window.Copies();
    ASSERT_FALSE(copies.empty());
    EXPECT_EQ(copies.back().code, kPswCopyNewName);
    // The data is the 9 characters of the name plus its terminator, hence 10.
    EXPECT_EQ(copies.back().data, std::string("Color One", 10));
    EXPECT_EQ(g_nameChanges, 1);
    EXPECT_STREQ(record->pPrinterName, "Color One");

    EXPECT_FALSE(KeyExists(FamilyPath("Color 1")));
    EXPECT_EQ(Value(FamilyPath("Color One\\PSW"), "Showing").first, static_cast<DWORD>(REG_DWORD));
    EXPECT_EQ(Value(FamilyPath("Color One\\OPTION\\Deep"), "Note"),
              (std::pair<DWORD, std::string>{REG_SZ, std::string("kept", 5)}));
    auto moved = Value(FamilyPath("Color One\\Driver\\Calibration"), "CalibrationData");
    EXPECT_EQ(moved.first, static_cast<DWORD>(REG_BINARY));
    EXPECT_EQ(moved.second, std::string(reinterpret_cast<char*>(calibration), 60));
}

TEST_F(Changes, ARenameByCaseOnlyTellsTheWindowButLeavesTheTree) {
    SplPrinterRecord* record = Printer("Color 1");
    ASSERT_NE(record, nullptr);
    SetDword(FamilyPath("Color 1\\PSW"), "Showing", 2);
    RecordingStatusWindow window("Color 1");
    Register(window.window(), "Color 1");
    ASSERT_TRUE(RenamePrinter(record, "COLOR 1", 0));
    ASSERT_FALSE(window.Copies().empty());
    EXPECT_EQ(window.Copies().back().code, kPswCopyNewName);
    // Registry key names ignore case, so both spellings name the same key and there is nothing to
    // move. The callback is not called for such a rename either.
    EXPECT_EQ(g_nameChanges, 0);
    EXPECT_STREQ(record->pPrinterName, "COLOR 1");
    auto keys = FamilyKeys();
    // std::find compares case, which opening the key would not, so this shows that the stored
    // spelling is still the old one.
    EXPECT_NE(std::find(keys.begin(), keys.end(), "Color 1"), keys.end());
}

TEST_F(Changes, TheFamilysOwnKeysAreNeverMovedIntoOrAway) {
    struct Case {
        const char* from;
        const char* to;
    };
    // In the first two cases the new name belongs to the family, in the last two the old one does.
    const Case cases[] = {
        {"Color 1", "Monitors"}, {"Color 2", "sound"}, {"TOOL", "Color 3"},
        {"LangDepend", "Color 4"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.from) + " -> " + k.to);
        SplPrinterRecord* record = Printer(k.from);
        ASSERT_NE(record, nullptr);
        SetDword(FamilyPath(k.from) + "\\PSW", "Showing", 2);
        // The target key gets a value before the rename, so that an overwritten or deleted key
        // would show.
        SetDword(FamilyPath(k.to), "FamilyValue", 7);
        ASSERT_TRUE(RenamePrinter(record, k.to, 0));
        // Neither side is touched: the family key keeps its value and gets no printer tree,
        // and the printer's own tree stays where it was.
        EXPECT_EQ(Value(FamilyPath(k.to), "FamilyValue").first, static_cast<DWORD>(REG_DWORD));
        EXPECT_EQ(Value(FamilyPath(k.from) + "\\PSW", "Showing").first,
                  static_cast<DWORD>(REG_DWORD));
        // Only the cases with an ordinary old name check that no printer tree appeared under the
        // target.
        if (!IsFamilyOwnKeyName(k.from)) {
            EXPECT_FALSE(KeyExists(FamilyPath(k.to) + "\\PSW"));
        }
        // The record already answers to the new name although no key moved. It is removed here so
        // that the next case starts without it.
        RemovePrinterAtTerminate(FindPrinterRecord(k.to));
    }
    // With an empty name the path would be the family key itself, so it counts as one of the
    // family's own. The match is on the whole name: "Monitors 2" only begins like one and is an
    // ordinary printer.
    EXPECT_TRUE(IsFamilyOwnKeyName(""));
    EXPECT_FALSE(IsFamilyOwnKeyName("Monitors 2"));
}

TEST_F(Changes, ARemovalClosesTheRegisteredWindow) {
    SplPrinterRecord* record = Printer("Color 1");
    ASSERT_NE(record, nullptr);
    RecordingStatusWindow window("Color 1");
    Register(window.window(), "Color 1");
    ASSERT_TRUE(RemovePrinter(record));
    EXPECT_EQ(FindPrinterRecord("Color 1"), nullptr);
    // The close message need not have arrived when RemovePrinter returns, so the recorded messages
    // are checked until it shows up or 10 seconds have passed.
    EXPECT_TRUE(winsim::testing::WaitFor(
        [&] {
            auto m = window.Messages();
            return std::find(m.begin(), m.end(), kPswMsgClose) != m.end();
        },
        std::chrono::seconds(10)));
}

}  // namespace
}  // namespace smtest
