// The printer removal's logic in this process on a simulated machine: the key templates and
// model keys, the registry primitives and the printer-number entry, the printer list's names
// and cut texts, the silent log lines, and the Delete button over removals and answers this
// test gives it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "uninst.h"
#include "uninst_test_machine.h"
#include "winsim/internal/text.h"
#include "winsim/testlib.h"

namespace {

using winsim::testing::Machine;
using winsim::testing::MachineOptions;

using untest::Ansi;
using untest::U8;

// Calls the printer removal's functions directly in the test process on a simulated machine and
// checks their return values, the registry they leave and the questions and log lines they
// produce. The base fixture writes a settings file and has the application object read it, so that
// tests which fill key templates or press Delete begin from known settings. Derived fixtures
// change the edition or the command line, and the template cases overwrite the key strings. In the
// Delete tests a scripted list supplies the rows and a scripted steps object the facts, answers
// and removal results, while the dialog's own handler decides what is asked and removed, and in
// what order.
class RemovalLogic : public untest::UninstallerProcess {
  protected:
    // The settings file has to be written before the two reads at the end, because the tests rely
    // on its values. KEY_PDRVCAP2 with the model key QLM, for example, becomes
    // SOFTWARE\Kavro\QLM\Cap2, the key the printer-number test fills by hand.
    explicit RemovalLogic(const char* args = "/S", const char* edition = "98") : UninstallerProcess(edition, args) {
        Write(m_.SystemDirectory() + "\\ZQR4WUN.INI",
              "[Uninstall Drivers]\r\nKavro QLM4820\r\n[Uninstall Old Drivers]\r\nKavro QLM4800\r\n"
              "[Borderline Driver Versions]\r\nPRT_2KXP=1.00\r\nFAX_2KXP=1.00\r\nOLD_VER=0.50\r\n"
              "[PDL]\r\nPDL=ZQLM\r\n[Registrys]\r\nKEY_PRINTER=SOFTWARE\\Kavro\\%s\\P\\\r\nKEY_PRINTER2=SOFTWARE\\Kavro\\%s\\P2\r\n"
              "KEY_BEFORE=SOFTWARE\\Kavro\\%s\\B\r\nKEY_BEFORE2=SOFTWARE\\Kavro\\%s\\B2\r\nKEY_BEFORE3=SOFTWARE\\Kavro\\%s\\B3\r\n"
              "KEY_PDRVCAP=SOFTWARE\\Kavro\\%s\\Cap\\\r\nKEY_PDRVCAP2=SOFTWARE\\Kavro\\%s\\Cap2\r\n[Registrys Key]\r\nKavro QLM4820,QLM\r\n"
              "[Profiles]\r\nPDL_NAME=Kavro QLM4820\r\nUninstallLevel=0\r\nMessageDebugUI=0\r\n"
              "[DeviceDesc]\r\nKavro QLM4820\r\n");
        app_.ReadProductNames();
        app_.ReadProgramIni();
    }
    // Closes the log before the base class reads it back. Nothing here opens it again, so a test
    // calls this after the last action it wants logged.
    std::vector<std::string> LogTexts() {
        app_.m_log->CloseLog();
        return UninstallerProcess::LogTexts();
    }
};

// ------------------------------------------------------------------------ key templates

struct TemplateCase {
    const char* name;
    const char* driver;
    // Tab-separated "driver name,model key" pairs. The driver name must match an entry's whole
    // name.
    const char* list;      // [Registrys Key]
    // Decides the model key when the list has no match: "PCL" picks PCL6, PCL5c or PCL5e from the
    // driver name, while the other value used here, "ZQLM", is itself the key.
    const char* pdl;
    const char* before2;   // the KEY_BEFORE2 template
    const char* model;     // the model key given back
    const char* printer;   // KEY_PRINTER formatted
    // Differs from the printer form only for a fax driver listed with a real key: the two printer
    // templates get XF, the others XF_FAX.
    const char* other;     // KEY_BEFORE formatted (the five others alike)
    // Kept as a whole string because this template itself varies between cases, so it can't be
    // built from the key alone.
    const char* formattedBefore2;
};

// GoogleTest finds this overload by its name and prints the case's name in a failure instead of
// the struct's raw bytes.
void PrintTo(const TemplateCase& c, std::ostream* os) {
    *os << c.name;
}

class KeyTemplates : public RemovalLogic, public ::testing::WithParamInterface<TemplateCase> {};

// Each case makes a round trip: fill the templates for a driver, compare them with the expected
// strings, then reset them with the model key that was handed back and compare with the snapshot.
TEST_P(KeyTemplates, FillForTheDriverAndComeBackExactly) {
    const TemplateCase& c = GetParam();
    UninstallSettings& s = app_.m_settings;
    s.modelKeyList = c.list;
    s.pdl = c.pdl;
    s.keyPrinter = "SOFTWARE\\Kavro\\%s\\Printer\\";
    s.keyPrinter2 = "SOFTWARE\\Kavro\\%s\\Printer2";
    s.keyBefore = "SOFTWARE\\Kavro\\%s";
    s.keyBefore2 = c.before2;
    s.keyBefore3 = "SOFTWARE\\Kavro\\%s\\Before3";
    s.keyPdrvCap = "SOFTWARE\\Kavro\\%s\\Cap\\";
    s.keyPdrvCap2 = "SOFTWARE\\Kavro\\%s\\Cap2";
    // A full copy, taken after the last template is set and before ApplyModelKey rewrites the
    // settings in place through s. Taken later, it would hold the filled strings and the final
    // comparison would prove nothing.
    const UninstallSettings before = s;
    CString model;
    ApplyModelKey(c.driver, model);
    EXPECT_STREQ(model, c.model);
    EXPECT_EQ(std::string(s.keyPrinter), std::string("SOFTWARE\\Kavro\\") + c.printer + "\\Printer\\");
    EXPECT_EQ(std::string(s.keyPrinter2), std::string("SOFTWARE\\Kavro\\") + c.printer + "\\Printer2");
    EXPECT_EQ(std::string(s.keyBefore), std::string("SOFTWARE\\Kavro\\") + c.other);
    EXPECT_EQ(std::string(s.keyBefore3), std::string("SOFTWARE\\Kavro\\") + c.other + "\\Before3");
    EXPECT_EQ(std::string(s.keyPdrvCap2), std::string("SOFTWARE\\Kavro\\") + c.other + "\\Cap2");
    EXPECT_STREQ(s.keyBefore2, c.formattedBefore2);
    // The reset must put %s back only where the key was filled in. In the case ModelKeyElsewhere,
    // SOFTWARE\XK\%s becomes SOFTWARE\XK\XK, and replacing every XK or the first one would give a
    // wrong template.
    ResetRegistryKeyTemplates(model);
    // Pairs each live template with its copy in the snapshot. Only the first pair spells out its
    // type; the braces after it take the same one. A new template setting needs a pair here as
    // well.
    for (auto [now, was] : {std::pair{&s.keyPrinter, &before.keyPrinter}, {&s.keyPrinter2, &before.keyPrinter2},
                            {&s.keyBefore, &before.keyBefore}, {&s.keyBefore2, &before.keyBefore2},
                            {&s.keyBefore3, &before.keyBefore3}, {&s.keyPdrvCap, &before.keyPdrvCap},
                            {&s.keyPdrvCap2, &before.keyPdrvCap2}})
        EXPECT_STREQ(*now, *was);
}

// The last entry is there for the driver "Kavro QLM4820": it is the start of that entry's name but
// not the whole, so it must not receive the key QLM.
constexpr const char* kList = "Kavro X (FAX),XF\tKavro X,XK\tKavro Z (FAX),NONE\tKavro QLM4820 (FAX),QLM";
const char* kPlain = "SOFTWARE\\Kavro\\%s\\Before2";

// "Kavro X (FAX)" finds XF and the non-printer keys gain _FAX, but the key NONE gains no suffix,
// and neither does ZQLM taken from the PDL for an unlisted fax driver. A name with both PCL6 and
// PCL5c gives PCL6. PercentKept shows that only %s is replaced: %d and a lone % stay as text,
// which a printf-style call would not allow. The case names become test names, so they must be
// unique and alphanumeric.
INSTANTIATE_TEST_SUITE_P(
    Cases, KeyTemplates,
    ::testing::Values(
        TemplateCase{"Listed", "Kavro X", kList, "ZQLM", kPlain, "XK", "XK", "XK", "SOFTWARE\\Kavro\\XK\\Before2"},
        TemplateCase{"FaxVariant", "Kavro X (FAX)", kList, "ZQLM", kPlain, "XF", "XF", "XF_FAX",
                     "SOFTWARE\\Kavro\\XF_FAX\\Before2"},
        TemplateCase{"FaxWithNone", "Kavro Z (FAX)", kList, "ZQLM", kPlain, "NONE", "NONE", "NONE",
                     "SOFTWARE\\Kavro\\NONE\\Before2"},
        TemplateCase{"PclSixWins", "Kavro PCL6 PCL5c", kList, "PCL", kPlain, "PCL6", "PCL6", "PCL6",
                     "SOFTWARE\\Kavro\\PCL6\\Before2"},
        TemplateCase{"PclFiveC", "Kavro PCL5c", kList, "PCL", kPlain, "PCL5c", "PCL5c", "PCL5c",
                     "SOFTWARE\\Kavro\\PCL5c\\Before2"},
        TemplateCase{"PclFiveE", "Kavro Q", kList, "PCL", kPlain, "PCL5e", "PCL5e", "PCL5e",
                     "SOFTWARE\\Kavro\\PCL5e\\Before2"},
        TemplateCase{"NoFaxVariantFromPdl", "Kavro Y (FAX)", kList, "ZQLM", kPlain, "ZQLM", "ZQLM", "ZQLM",
                     "SOFTWARE\\Kavro\\ZQLM\\Before2"},
        TemplateCase{"PercentKept", "Kavro X", kList, "ZQLM", "SOFTWARE\\%d\\%s\\100%", "XK", "XK", "XK",
                     "SOFTWARE\\%d\\XK\\100%"},
        TemplateCase{"ModelKeyElsewhere", "Kavro X", kList, "ZQLM", "SOFTWARE\\XK\\%s", "XK", "XK", "XK",
                     "SOFTWARE\\XK\\XK"},
        TemplateCase{"EmptyNameMatchesNothing", "", kList, "ZQLM", kPlain, "ZQLM", "ZQLM", "ZQLM",
                     "SOFTWARE\\Kavro\\ZQLM\\Before2"},
        TemplateCase{"PrefixOfALongerName", "Kavro QLM4820", kList, "ZQLM", kPlain, "ZQLM", "ZQLM", "ZQLM",
                     "SOFTWARE\\Kavro\\ZQLM\\Before2"}),
    [](const auto& info) { return std::string(info.param.name); });

// ------------------------------------------------------------------------ registry

void MakeKey(HKEY root, const std::string& path) {
    HKEY key = nullptr;
    // RegCreateKeyExA also creates missing parents, so a deep path takes one call. A failed ASSERT
    // leaves only this helper; the calling test records the failure and runs on.
    ASSERT_EQ(RegCreateKeyExA(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(key);
}
// Writes under HKEY_LOCAL_MACHINE and creates the key when needed. The length comes from the
// string object, so zero bytes inside the value are kept, and an empty string makes a value with
// no data.
void SetBytes(const std::string& path, const char* name, const std::string& bytes) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegSetValueExA(key, name, 0, REG_BINARY, reinterpret_cast<const BYTE*>(bytes.data()),
                   static_cast<DWORD>(bytes.size()));
    RegCloseKey(key);
}
// Any failure to open counts as absent, not only a missing key.
bool Exists(HKEY root, const std::string& path) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
}

TEST_F(RemovalLogic, RegistryTreesGoBelowTheKeyAndEmptinessLooksAtSubkeysOnly) {
    // A key that does not exist counts as done: deleting below it succeeds, and it is reported as
    // empty.
    EXPECT_EQ(DeleteRegistryTree(HKEY_CURRENT_USER, "SOFTWARE\\None\\Here"), 1);
    EXPECT_EQ(IsRegistryKeyEmpty(HKEY_CURRENT_USER, "SOFTWARE\\None\\Here"), 1);
    MakeKey(HKEY_CURRENT_USER, "SOFTWARE\\Kavro\\Deep\\A\\B\\C\\D");
    MakeKey(HKEY_CURRENT_USER, "SOFTWARE\\Kavro\\Deep\\A\\E");
    MakeKey(HKEY_CURRENT_USER, "SOFTWARE\\Kavro\\Deep\\F");
    EXPECT_EQ(IsRegistryKeyEmpty(HKEY_CURRENT_USER, "SOFTWARE\\Kavro\\Deep"), 0);
    // The tree below has a branch four levels deep, a second child under A and a sibling F, so one
    // pass down a single path would not clear it.
    EXPECT_EQ(DeleteRegistryTree(HKEY_CURRENT_USER, "SOFTWARE\\Kavro\\Deep"), 1);
    EXPECT_TRUE(Exists(HKEY_CURRENT_USER, "SOFTWARE\\Kavro\\Deep"));  // the key itself stays
    EXPECT_FALSE(Exists(HKEY_CURRENT_USER, "SOFTWARE\\Kavro\\Deep\\A"));
    EXPECT_EQ(IsRegistryKeyEmpty(HKEY_CURRENT_USER, "SOFTWARE\\Kavro\\Deep"), 1);
    // Unlike DeleteRegistryTree, this takes the named key too.
    EXPECT_EQ(DeleteKeyWithTree(HKEY_CURRENT_USER, "SOFTWARE\\Kavro\\Deep"), 1);
    EXPECT_FALSE(Exists(HKEY_CURRENT_USER, "SOFTWARE\\Kavro\\Deep"));
}

TEST_F(RemovalLogic, APrinterNumberGoesWithItsKeyAndTheListStaysForOtherDrivers) {
    CString model;
    ApplyModelKey("Kavro QLM4820", model);
    const std::string cap2 = "SOFTWARE\\Kavro\\QLM\\Cap2", cap = "SOFTWARE\\Kavro\\QLM\\Cap\\";
    // A driver's number is one raw byte in a value named after the driver. The byte 3 leads to the
    // subkey Printer3 below the Cap key.
    SetBytes(cap2, "Kavro QLM4820", std::string("\x03", 1));
    // Above 127 on purpose: read as a signed char it would be -56, and the key Printer200 would
    // not be found.
    SetBytes(cap2, "Kavro Other", std::string("\xC8", 1));  // printer 200
    SetBytes(cap2, "Kavro Empty", "");
    // The subkey makes the removal take a whole tree, not just a key without children.
    MakeKey(HKEY_LOCAL_MACHINE, cap + "Printer3\\Settings");
    MakeKey(HKEY_LOCAL_MACHINE, cap + "Printer200");
    // Registry names ignore case, so this key lies under the same maker key as QLM and keeps that
    // one from becoming empty.
    MakeKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\KAVRO\\Keep");

    EXPECT_EQ(DeletePrinterNumberEntry("Kavro Empty"), 0);  // no byte: no number
    EXPECT_EQ(DeletePrinterNumberEntry("Kavro None"), 0);
    EXPECT_EQ(DeletePrinterNumberEntry("Kavro QLM4820"), 1);
    EXPECT_FALSE(Exists(HKEY_LOCAL_MACHINE, cap + "Printer3"));
    EXPECT_TRUE(Exists(HKEY_LOCAL_MACHINE, cap + "Printer200"));
    EXPECT_TRUE(Exists(HKEY_LOCAL_MACHINE, cap2));  // other drivers' numbers are still in it
    // The first call removed the value along with the key, so a repeat finds no number and returns
    // 0.
    EXPECT_EQ(DeletePrinterNumberEntry("Kavro QLM4820"), 0);
    EXPECT_EQ(DeletePrinterNumberEntry("Kavro Other"), 1);
    EXPECT_FALSE(Exists(HKEY_LOCAL_MACHINE, cap + "Printer200"));
    // The value without data is still in the list, since asking for its number returned 0 and left
    // it there. It is deleted by hand so that "Kavro Last" becomes the only value and its removal
    // can empty the key.
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, cap2.c_str(), 0, KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
    RegDeleteValueA(key, "Kavro Empty");
    RegCloseKey(key);
    // No Printer7 key was made, yet the call returns 1: removing the number is enough. With no
    // value left, the list key goes as well.
    SetBytes(cap2, "Kavro Last", std::string("\x07", 1));
    EXPECT_EQ(DeletePrinterNumberEntry("Kavro Last"), 1);
    EXPECT_FALSE(Exists(HKEY_LOCAL_MACHINE, cap2));
    EXPECT_TRUE(Exists(HKEY_LOCAL_MACHINE, "SOFTWARE\\KAVRO"));  // the maker key has other keys
    ResetRegistryKeyTemplates(model);
}

// Windows 98's parallel port devices: only a "PrinterID" of the identifier's four bytes is the
// printer's, one instance goes a call, and the device key with its last instance.
TEST_F(RemovalLogic, PlugAndPlayKeysGoOneInstanceAtATimeByTheWholeIdentifier) {
    const std::string device = "Enum\\LPTENUM\\KAVRODEV";
    // SetBytes comes first because it creates the instance key that the open call then expects.
    // The description's length counts its closing null, as REG_SZ data should.
    auto instance = [&](const char* name, const std::string& id, const char* description) {
        std::string path = device + "\\" + name;
        SetBytes(path, "PrinterID", id);
        HKEY key = nullptr;
        RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_ALL_ACCESS, &key);
        RegSetValueExA(key, "DeviceDesc", 0, REG_SZ, reinterpret_cast<const BYTE*>(description),
                       static_cast<DWORD>(strlen(description) + 1));
        RegCloseKey(key);
    };
    instance("0000", "QL", "Kavro QLM4820");                        // too short to name a printer
    // The identifier ends in a zero byte, so the length 4 is passed explicitly; built from the
    // literal alone, the string would stop at three bytes and be too short to match.
    instance("0001", std::string("QL\x01\x00", 4), "Other Maker 1");  // not the family's
    instance("0002", std::string("QL\x01\x00", 4), "Kavro QLM4820");
    instance("0003", std::string("QL\x01\x00", 4), "Kavro QLM4820");
    const BYTE id[4] = {'Q', 'L', 1, 0};
    // Without an identifier nothing is searched for and the result is 0, while a missing
    // enumerator key counts as done and gives 1.
    EXPECT_EQ(DeletePnpPrinterKeys9x("Enum\\LPTENUM", nullptr), 0);
    EXPECT_EQ(DeletePnpPrinterKeys9x("Enum\\NOSUCH", id), 1);
    // This call passes over 0000 for its short identifier and 0001 for its description, deletes
    // 0002 and stops. 0003 matches equally well but waits for the next call.
    EXPECT_EQ(DeletePnpPrinterKeys9x("Enum\\LPTENUM", id), 1);
    EXPECT_TRUE(Exists(HKEY_LOCAL_MACHINE, device + "\\0000"));
    EXPECT_TRUE(Exists(HKEY_LOCAL_MACHINE, device + "\\0001"));
    EXPECT_FALSE(Exists(HKEY_LOCAL_MACHINE, device + "\\0002"));
    EXPECT_TRUE(Exists(HKEY_LOCAL_MACHINE, device + "\\0003"));
    EXPECT_EQ(DeletePnpPrinterKeys9x("Enum\\LPTENUM", id), 1);
    EXPECT_FALSE(Exists(HKEY_LOCAL_MACHINE, device + "\\0003"));
    EXPECT_TRUE(Exists(HKEY_LOCAL_MACHINE, device));
    // The two instances that never match are removed by hand; while they exist the device key has
    // to stay. After that 0004 is its only child.
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, (device + "\\0000").c_str());
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, (device + "\\0001").c_str());
    instance("0004", std::string("QL\x01\x00", 4), "Kavro QLM4820");
    EXPECT_EQ(DeletePnpPrinterKeys9x("Enum\\LPTENUM", id), 1);
    EXPECT_FALSE(Exists(HKEY_LOCAL_MACHINE, device));  // its last instance went
}

// A spooler that cannot be asked keeps every driver: the tests answer "in use".
TEST_F(RemovalLogic, DriversCountAsUsedWhenThePrintersCannotBeListed) {
    std::vector<BYTE> buffer;
    DWORD count = 0;
    // The precondition of the test: if the listing succeeded, the two answers below would come
    // from real printers and say nothing about the failure path.
    ASSERT_EQ(ListPrinters(PRINTER_ENUM_LOCAL, buffer, count), 0) << "this machine runs no spooler";
    EXPECT_EQ(IsDriverUsedByOtherPrinter("Kavro QLM4820", "QLM-A"), 1);
    EXPECT_EQ(IsFamilyDriverInUse(), 1);
}

// ------------------------------------------------------------------------ names and texts

TEST(RemovalNames, ConnectionsAreNamedWithTheirServer) {
    // Without a server, null or empty alike, a name in \\server\printer form still gets its server
    // shown, but as "P1 on SRV" and with the local flag. Only a given server makes the row a
    // connection, written "P1 - SRV".
    struct Case {
        const char* printer;
        const char* server;
        const char* display;
        const char* shortName;
        DWORD flags;
    } cases[] = {
        {"\\\\SRV\\P1", "\\\\SRV", "P1 - SRV", "P1", kRowConnection},
        {"\\\\SRV\\P1", "", "P1 on SRV", "P1", kRowLocal},
        {"\\\\SRV\\P1", nullptr, "P1 on SRV", "P1", kRowLocal},
        {"Local", nullptr, "Local", "Local", kRowLocal},
    };
    for (const Case& c : cases) {
        CString display, shortName;
        DWORD flags = 0;
        FormatPrinterDisplayName(c.printer, c.server, display, shortName, flags);
        EXPECT_STREQ(display, c.display) << c.printer;
        EXPECT_STREQ(shortName, c.shortName) << c.printer;
        EXPECT_EQ(flags, c.flags) << c.printer;
    }
}

// A backslash would separate registry keys, so each one in a connection's name becomes a comma:
// \\SRV\P1 turns into ,,SRV,P1. A local name is used unchanged.
TEST(RemovalNames, ShareKeysOfNtNameTheServerAndThePrinter) {
    EXPECT_STREQ(PrinterShareKeyNT("QLM-A"), "System\\CurrentControlSet\\Control\\Print\\Printers\\QLM-A");
    EXPECT_STREQ(PrinterShareKeyNT("\\\\SRV\\P1"), "System\\CurrentControlSet\\Control\\Print\\Printers\\,,SRV,P1");
}

TEST_F(RemovalLogic, LongTextsAreCutAtWholeCharacters) {
    HDC dc = CreateCompatibleDC(nullptr);
    // Fifteen characters of two bytes each in the ANSI code page, so a cut at an odd byte count
    // would split one.
    const std::string text = Ansi("プリンタ名プリンタ名プリンタ名");
    SIZE full{}, dots{};
    GetTextExtentPoint32A(dc, text.c_str(), static_cast<int>(text.size()), &full);
    GetTextExtentPoint32A(dc, "...", 3, &dots);
    // The exact limit: the text's width plus the margin of 4 still fits, and the text comes back
    // uncut.
    EXPECT_EQ(std::string(ShortenTextToWidth(dc, text.c_str(), full.cx + 4, 4)), text);
    // Starts where the dots and the margin just fit and ends below the full width, so every pass
    // must cut. Steps of 3 try many widths that end inside a character.
    for (int width = dots.cx + 4; width < full.cx + 4; width += 3) {
        std::string cut = ShortenTextToWidth(dc, text.c_str(), width, 4).GetString();
        // Has to stop the test here, because with a shorter result size() - 3 would wrap round and
        // substr would throw.
        ASSERT_GE(cut.size(), 3u);
        ASSERT_EQ(cut.substr(cut.size() - 3), "...");
        std::string kept = cut.substr(0, cut.size() - 3);
        EXPECT_EQ(kept.size() % 2, 0u) << width;  // two bytes a character: none halved
        EXPECT_EQ(text.compare(0, kept.size(), kept), 0);
        SIZE size{};
        GetTextExtentPoint32A(dc, cut.c_str(), static_cast<int>(cut.size()), &size);
        if (!kept.empty()) {
            EXPECT_LE(size.cx + 4, width);
        }
    }
    DeleteDC(dc);
}

// In silent mode the answer is IDYES whatever buttons are asked for, even with type 0. Each call
// logs three lines: the title, also when it is empty, the text with its line break turned into a
// space, and "Yes".
TEST_F(RemovalLogic, SilentConfirmationsWriteTitleTextOnOneLineAndYes) {
    EXPECT_EQ(ConfirmOrLog(Ansi("一行目\n二行目").c_str(), Ansi("警告").c_str(), MB_YESNO), IDYES);
    EXPECT_EQ(ConfirmOrLog("done", "", 0), IDYES);
    EXPECT_EQ(LogTexts(), (std::vector<std::string>{"警告", "一行目 二行目", "Yes", "", "done", "Yes"}));
}

// ------------------------------------------------------------------------ default printer

class DefaultOnNt : public RemovalLogic {
  protected:
    DefaultOnNt() : RemovalLogic("/S", "XP") {}
};

// NT keeps the user's default printer and devices in the registry: a connection that was the
// default hands the default to the last device listed, and the programs are told.
TEST_F(DefaultOnNt, TheLastDeviceListedBecomesTheDefault) {
    CString device;
    EXPECT_EQ(GetNextDefaultDevice(device), 0);  // no device listed
    // A Devices entry holds "driver,port" under the printer's name, while the default device is
    // one string, "name,driver,port".
    WriteProfileStringA("Devices", "A Laser", "winspool,LPT1:");
    WriteProfileStringA("Devices", "B Laser", "winspool,Ne01:");
    WriteProfileStringA("windows", "device", "\\\\SERVER\\QLMA,winspool,Ne00:");
    // Only the name before the first comma is compared, and without regard to case.
    EXPECT_EQ(IsDefaultPrinter("\\\\server\\qlma"), 1);
    EXPECT_EQ(IsDefaultPrinter("A Laser"), 0);
    // Takes the last entry listed and joins its name and value with a comma: "B Laser" and
    // "winspool,Ne01:" give the string checked below. This call must come before
    // SetDefaultPrinterState, which is handed the same string.
    ASSERT_EQ(GetNextDefaultDevice(device), 1);
    EXPECT_STREQ(device, "B Laser,winspool,Ne01:");
    SetDefaultPrinterState(device);
    char now[260] = {};
    GetProfileStringA("windows", "device", "", now, sizeof now);
    EXPECT_STREQ(now, "B Laser,winspool,Ne01:");
    EXPECT_EQ(IsDefaultPrinter("B Laser"), 1);
}

// ------------------------------------------------------------------------ Delete

// Removals, facts and answers the test gives; every question and removal is recorded.
struct Scripted : CRemovalSteps {
    // Having a fact of kind 1, even with empty text, means jobs are left. Kind 3 gives the share
    // name inserted in question 13, and kind 4 the server name in question 61.
    std::map<std::string, std::map<int, std::string>> facts;  // printer -> fact kind -> text
    // A printer not named here is removed successfully, with result 0. Of the others, 1 is a plain
    // failure, 2 ends the loop, 3 means jobs are left and 4 that permission is missing.
    std::map<std::string, int> results;                       // printer -> RemoveResult
    std::deque<int> answers;                                  // IDYES / IDNO / IDOK, in order
    std::vector<std::string> asked;                           // "id:insert|insert"
    std::vector<std::string> removed;                         // "local:P" with the bar's place
    // Not owned. Assigning a fresh Scripted clears it, so a test that wants the bar's place
    // recorded must set it again afterwards.
    CPrinterListDlg* dialog = nullptr;
    int familyInUse = 1;

    int PrinterFact(LPCSTR printer, int kind, CString* out) override {
        auto p = facts.find(printer);
        if (p == facts.end() || !p->second.count(kind)) return 0;
        // A caller may pass null to ask only whether the fact exists.
        if (out) *out = p->second[kind].c_str();
        return 1;
    }
    // Records the attempt before looking up its result, so failed removals are listed as well.
    int Removed(const char* how, LPCSTR printer) {
        std::string entry = std::string(how) + ":" + printer;
        if (dialog && dialog->m_progress) entry += "@" + std::to_string(dialog->m_progress->GetPos());
        removed.push_back(entry);
        auto r = results.find(printer);
        return r == results.end() ? 0 : r->second;
    }
    int DeleteLocal(HWND, LPCSTR printer) override { return Removed("local", printer); }
    int DeleteNetwork(LPCSTR printer, LPCSTR) override { return Removed("network", printer); }
    int DeletePrinterAndDriver(CCleanupProgressDlg*, LPCSTR printer) override { return Removed("both", printer); }
    int FamilyDriverInUse() override { return familyInUse; }
    int Ask(UINT id, HWND, std::initializer_list<LPCSTR> args) override {
        return untest::ScriptedAnswer(asked, answers, IDOK, id, args);
    }
};

// The list holds the rows the test gives, and keeps them when the Delete refills it.
class ScriptedList : public CPrinterListDlg {
  public:
    struct Row {
        std::string printer, shortName;
        DWORD flags;
    };
    std::vector<Row> rows;
    // The first call inserts the rows and later calls change nothing. What remains after Delete is
    // therefore the handler's own work, including the state flags it set, which a real refill
    // would replace.
    int FillPrinterList() override {
        if (filled_) return 1;
        filled_ = true;
        for (const Row& r : rows) {
            // The list sorts itself, so the row may land elsewhere than asked. The returned index
            // must be used for its texts and its row data.
            int at = m_list.InsertItem(m_list.GetItemCount(), r.printer.c_str(), 0);
            m_list.SetItemText(at, 1, "Kavro QLM4820");
            m_list.SetItemText(at, 2, "2.10");
            AddRowData(r.printer.c_str(), r.shortName.c_str(), at, r.flags, 0);
        }
        return 1;
    }
    // Clears the old selection first. The numbers are positions in the sorted list, not in the
    // order the test gave the rows.
    void Select(const std::vector<int>& which) {
        for (int i = 0; i < m_list.GetItemCount(); ++i) m_list.SetItemState(i, 0, LVIS_SELECTED);
        for (int i : which) m_list.SetItemState(i, LVIS_SELECTED, LVIS_SELECTED);
    }
    // Shows only the low 16 bits of the flags, which leave out the local flag. They read 0 for a
    // row nothing was decided about and 1 for one that was refused, failed or still had jobs.
    std::vector<std::string> Rows() {
        std::vector<std::string> out;
        for (int i = 0; i < m_list.GetItemCount(); ++i)
            out.push_back(RowData(i)->printerName + std::string(":") + std::to_string(RowData(i)->flags & 0xFFFF));
        return out;
    }

  private:
    bool filled_ = false;
};

class DeleteButton : public RemovalLogic {
  protected:
    explicit DeleteButton(const char* args = "") : RemovalLogic(args) {}
    // The rows and the steps must be set before Create, because the list is filled by the time
    // Select runs. An earlier list is not released here, so a test that calls this again must
    // first destroy and delete the old one.
    void Make(std::vector<ScriptedList::Row> rows, const std::vector<int>& selected) {
        list_ = new ScriptedList;
        list_->rows = std::move(rows);
        steps_.dialog = list_;
        list_->m_steps = &steps_;
        ASSERT_TRUE(list_->Create(102, nullptr));
        list_->Select(selected);
    }
    // The window is destroyed while the dialog object and the steps it points to still exist. The
    // progress flag is global, so it is reset here to keep one test's setting out of the next.
    ~DeleteButton() override {
        if (list_) {
            list_->DestroyWindow();
            delete list_;
        }
        g_progressDialogShown = FALSE;
    }
    ScriptedList* list_ = nullptr;
    Scripted steps_;
};

constexpr DWORD kLocal = kRowLocal, kConnection = kRowConnection;

TEST_F(DeleteButton, AsksByWhatEachPrinterIs) {
    // The list sorts its rows: a connection's "\\" comes after the letters.
    Make({{"\\\\SRV\\P1", "P1", kConnection}, {"Jobs", "Jobs", kLocal}, {"Plain", "Plain", kLocal},
          {"Shared", "Shared", kLocal}},
         {0, 1, 2, 3});
    steps_.facts["\\\\SRV\\P1"][4] = "SRV";
    steps_.facts["Jobs"][1] = "";
    steps_.facts["Shared"][3] = "SHR";
    // Answers follow the sorted rows: go on after the message about Jobs, keep Plain, remove
    // Shared, remove the connection.
    steps_.answers = {IDYES, IDNO, IDYES, IDYES};
    list_->OnDeletePrinters();
    const std::string jobs = "印刷が完了していないか、印刷ジョブが残っています。プリンタ 'Jobs' の削除は中止します。";
    EXPECT_EQ(steps_.asked, (std::vector<std::string>{"18:" + jobs, "12:Plain", "13:Shared|SHR", "61:SRV|P1"}));
    // The connection went by its own removal; a printer with jobs is never removed.
    EXPECT_EQ(steps_.removed, (std::vector<std::string>{"local:Shared", "network:\\\\SRV\\P1"}));
    // Refusing Plain marks its row with 1, just as the pending jobs mark theirs.
    EXPECT_EQ(list_->Rows(), (std::vector<std::string>{"Jobs:1", "Plain:1"}));
    EXPECT_EQ(app_.m_exitCode, 1);  // left with jobs: not removed
}

TEST_F(DeleteButton, NoToGoOnEndsTheLoopAndTheLastRowWithJobsIsToldSo) {
    Make({{"Jobs", "Jobs", kLocal}, {"Next", "Next", kLocal}, {"Tail", "Tail", kLocal}}, {0, 1, 2});
    steps_.facts["Jobs"][1] = "";
    steps_.facts["Tail"][1] = "";
    // The first row already has jobs, and No to message 18 leaves Next and Tail untouched, with
    // flag 0.
    steps_.answers = {IDNO};
    list_->OnDeletePrinters();
    EXPECT_EQ(steps_.asked.size(), 1u);
    EXPECT_TRUE(steps_.removed.empty());
    EXPECT_EQ(list_->Rows(), (std::vector<std::string>{"Jobs:1", "Next:0", "Tail:0"}));
    // All three rows are still there, so 1 and 2 are Next and Tail. Tail now comes last, with no
    // row left to go on to, and its jobs bring message 11 instead of the question 18.
    list_->Select({1, 2});
    steps_.asked.clear();
    steps_.answers = {IDYES, IDOK};
    list_->OnDeletePrinters();
    EXPECT_EQ(steps_.asked, (std::vector<std::string>{"12:Next", "11:Tail"}));
    EXPECT_EQ(list_->Rows(), (std::vector<std::string>{"Jobs:1", "Tail:1"}));
}

struct ResultCase {
    int result;
    std::vector<std::string> asked;
    // Whether the loop reached B after A's result. Only result 2 prevents it when the test answers
    // Yes.
    bool secondTried;
    std::vector<std::string> rows;  // left afterwards
};

TEST_F(DeleteButton, EachFailureHasItsMessageAndTheExitCode) {
    const std::string failed = "プリンタ 'A' を削除することができませんでした。プリンタ 'A' の削除は中止します。";
    const std::string denied = "プリンタ 'A' を削除する権限がありません。プリンタ 'A' の削除は中止します。";
    const std::string jobs = "印刷が完了していないか、印刷ジョブが残っています。プリンタ 'A' の削除は中止します。";
    const ResultCase cases[] = {
        {0, {"12:A", "12:B"}, true, {}},
        {1, {"12:A", "18:" + failed, "12:B"}, true, {"A:1"}},
        {2, {"12:A"}, false, {"A:1", "B:0"}},  // the removal showed message 2 itself; the loop ends
        {3, {"12:A", "18:" + jobs, "12:B"}, true, {"A:1"}},
        {4, {"12:A", "18:" + denied, "12:B"}, true, {"A:1"}},
    };
    for (const ResultCase& c : cases) {
        SCOPED_TRACE(c.result);
        Make({{"A", "A", kLocal}, {"B", "B", kLocal}}, {0, 1});
        // The dialog keeps pointing at the same steps object, so assigning new contents is enough
        // to clear the records; only the pointer back to the dialog has to be set again.
        steps_ = Scripted{};
        steps_.dialog = list_;
        steps_.results["A"] = c.result;
        // Enough for the longest case: question 12 for A, message 18 about its failure, question
        // 12 for B.
        steps_.answers = {IDYES, IDYES, IDYES};
        // The application object lives through all the cases, so without this a 1 from an earlier
        // case would satisfy the check in a later one.
        app_.m_exitCode = 0;
        list_->OnDeletePrinters();
        EXPECT_EQ(steps_.asked, c.asked);
        EXPECT_EQ(steps_.removed.size(), c.secondTried ? 2u : 1u);
        EXPECT_EQ(app_.m_exitCode, c.result ? 1 : 0);
        EXPECT_EQ(list_->Rows(), c.rows);
        // Releases this case's list before the next Make replaces the pointer.
        list_->DestroyWindow();
        delete list_;
        list_ = nullptr;
    }
    // The last row's failure is its own message, and No to message 18 stops.
    Make({{"A", "A", kLocal}, {"B", "B", kLocal}}, {0, 1});
    steps_ = Scripted{};
    steps_.results = {{"A", 4}, {"B", 1}};
    // Yes removes A, which fails with 4, and No to the message ends the loop, so B's prepared
    // result 1 is not reached.
    steps_.answers = {IDYES, IDNO};
    list_->OnDeletePrinters();
    EXPECT_EQ(steps_.asked, (std::vector<std::string>{"12:A", "18:" + denied}));
}

TEST_F(DeleteButton, AnotherLevelRemovesNothingAndTheBarStepsByRow) {
    // The settings file gives level 0, which removes the printer alone. With 3 the question is
    // still asked, but Yes removes nothing and the row keeps flag 0.
    app_.m_settings.uninstallLevel = "3";
    Make({{"A", "A", kLocal}}, {0});
    steps_.answers = {IDYES};
    list_->OnDeletePrinters();
    EXPECT_TRUE(steps_.removed.empty());
    EXPECT_EQ(list_->Rows(), (std::vector<std::string>{"A:0"}));
    list_->DestroyWindow();
    delete list_;
    list_ = nullptr;

    app_.m_settings.uninstallLevel = "1";
    g_progressDialogShown = TRUE;
    Make({{"A", "A", kLocal}, {"B", "B", kLocal}, {"C", "C", kLocal}, {"D", "D", kLocal}}, {0, 1, 2, 3});
    steps_ = Scripted{};
    // Needed again after the reset: without it the records would lack the "@" part that the check
    // below compares.
    steps_.dialog = list_;
    steps_.answers = {IDYES, IDYES, IDYES, IDYES};
    list_->OnDeletePrinters();
    // Level 1 takes the driver along with the printer. The bar moves on by 12 before each removal,
    // so the four rows see 12, 24, 36 and 48.
    EXPECT_EQ(steps_.removed, (std::vector<std::string>{"both:A@12", "both:B@24", "both:C@36", "both:D@48"}));
    EXPECT_TRUE(list_->Rows().empty());
    // The pointer must be null once the bar is gone, since code such as Removed tests it before
    // using it.
    EXPECT_EQ(list_->m_progress, nullptr);
}

class SilentDelete : public DeleteButton {
  protected:
    SilentDelete() : DeleteButton("/S") {}
};

// No answers are prepared. A's removal logs an empty title, its text and "Yes"; the printer with
// jobs logs a title and text but no answer. C fails with 4 and adds no line, so its failure shows
// only in the list of attempts and the exit code.
TEST_F(SilentDelete, AsksNothingLogsEachRemovalAndAPrinterWithJobs) {
    Make({{"A", "A", kLocal}, {"Jobs", "Jobs", kLocal}, {"C", "C", kLocal}}, {0, 1, 2});
    steps_.facts["Jobs"][1] = "";
    steps_.results["C"] = 4;
    list_->OnDeletePrinters();
    EXPECT_EQ(steps_.removed, (std::vector<std::string>{"local:A", "local:C"}));
    EXPECT_EQ(app_.m_exitCode, 1);
    EXPECT_EQ(LogTexts(), (std::vector<std::string>{
                              "", "プリンタ A が削除されました。", "Yes", "警告",
                              "印刷が完了していないか、印刷ジョブが残っています。プリンタ 'Jobs' の削除は中止します。"}));
}

}  // namespace
