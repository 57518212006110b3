// WIN.INI on NT: [windows], [Devices] and [PrinterPorts] live in the user's registry, the
// profile calls and the spooler use them there, and writing [windows] device makes that
// printer the default; 9x keeps them in the file.
#include <windows.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "scratch_machine.h"
#include "spool_fixture.h"

namespace {

using winsim::Edition;
using winsim::testing::TempMachine;

// The tests write settings through the profile calls or the spooler and then look at where they
// landed. FileText returns the raw WIN.INI of a machine as the host stores it, or an empty string
// if it cannot be opened, and RegistryText reads the current user's key. Running the same writes
// on a 9x and an NT edition shows which store each uses. The printer tests set the machine
// directory before starting a spooler and reset it after the spooler's block has ended.
std::string FileText(TempMachine& m) {
    std::ifstream in(m.Host("C:\\WINDOWS\\WIN.INI"), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string RegistryText(const char* key, const char* value) {
    HKEY k;
    std::string path = std::string("Software\\Microsoft\\Windows NT\\CurrentVersion\\") + key;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS)
        return "<none>";
    char data[256] = {};
    DWORD size = sizeof data - 1;
    LONG r = RegQueryValueExA(k, value, nullptr, nullptr, reinterpret_cast<LPBYTE>(data), &size);
    RegCloseKey(k);
    return r == ERROR_SUCCESS ? data : "<none>";
}

TEST(WinIni, NtKeepsThePrinterSectionsInTheRegistry) {
    for (Edition e : {Edition::Win98, Edition::XP}) {
        SCOPED_TRACE(winsim::EditionName(e));
        TempMachine m(e);
        bool nt = winsim::IsNT(e);
        ASSERT_TRUE(WriteProfileStringA("windows", "device", "Kavro QLM4820,winspool,LPT1:"));
        ASSERT_TRUE(WriteProfileStringA("Devices", "Kavro QLM4820", "winspool,LPT1:"));
        ASSERT_TRUE(WriteProfileStringA("PrinterPorts", "Kavro QLM4820", "winspool,LPT1:,15,45"));
        ASSERT_TRUE(WriteProfileStringA("Desktop", "Wallpaper", "none"));
        // Reading back through the profile call must give the same text on both editions, wherever
        // it is stored.
        char text[256] = {};
        GetProfileStringA("windows", "device", "", text, sizeof text);
        EXPECT_STREQ(text, "Kavro QLM4820,winspool,LPT1:");
        EXPECT_EQ(RegistryText("Windows", "device"),
                  nt ? "Kavro QLM4820,winspool,LPT1:" : "<none>");
        EXPECT_EQ(RegistryText("Devices", "Kavro QLM4820"), nt ? "winspool,LPT1:" : "<none>");
        EXPECT_EQ(RegistryText("PrinterPorts", "Kavro QLM4820"),
                  nt ? "winspool,LPT1:,15,45" : "<none>");
        std::string file = FileText(m);
        // The file must hold the device line on 9x and must not on NT, so a write to both places
        // fails as well.
        EXPECT_EQ(file.find("device=") != std::string::npos, !nt);
        EXPECT_NE(file.find("Wallpaper=none"),
                  std::string::npos);  // other sections stay in the file
        // The key names of a section, and a key's removal.
        char names[256] = {};
        // A null key name asks for the names in the section, each followed by a null. The single
        // name has 13 characters, so n is 14, and building the string with that length keeps the
        // embedded null.
        DWORD n = GetProfileStringA("Devices", nullptr, "", names, sizeof names);
        EXPECT_EQ(std::string(names, n), std::string("Kavro QLM4820") + '\0');
        // A null value deletes the key, after which the read falls back to its default, "gone".
        ASSERT_TRUE(WriteProfileStringA("Devices", "Kavro QLM4820", nullptr));
        GetProfileStringA("Devices", "Kavro QLM4820", "gone", text, sizeof text);
        EXPECT_STREQ(text, "gone");
    }
}

TEST(WinIni, WritingTheDeviceMakesThatPrinterTheDefaultOnNt) {
    spooltest::Machine m("INIPC", Edition::Win2000);
    winsim::SetCurrentMachineDirForTesting(m.dir);
    {
        // Lives in an inner block so that the spooler is gone before the machine directory is
        // reset.
        spooltest::SpoolerProcess spooler(m);
        spooltest::InstallTestPrinter("First", "LPT1:");
        spooltest::InstallTestPrinter("Second", "LPT2:");
        char name[64] = {};
        DWORD size = sizeof name;
        ASSERT_TRUE(GetDefaultPrinterA(name, &size));
        // The printer installed first became the default without being asked to.
        EXPECT_STREQ(name, "First");
        ASSERT_TRUE(WriteProfileStringA("windows", "device", "Second,winspool,LPT2:"));
        // The size is both input and output. The first call left the length of "First" with its
        // null, 6, which would be too small for "Second", which needs 7.
        size = sizeof name;
        ASSERT_TRUE(GetDefaultPrinterA(name, &size));
        EXPECT_STREQ(name, "Second");
        DWORD need = 0, count = 0;
        // With no buffer the call is expected to fail and report the bytes needed, so its result
        // is not checked.
        EnumPrintersA(PRINTER_ENUM_LOCAL, nullptr, 2, nullptr, 0, &need, &count);
        std::vector<BYTE> buffer(need);
        ASSERT_TRUE(
            EnumPrintersA(PRINTER_ENUM_LOCAL, nullptr, 2, buffer.data(), need, &need, &count));
        auto* list = reinterpret_cast<PRINTER_INFO_2A*>(buffer.data());
        // Both sides are yes-or-no values, so "Second" must carry the default attribute and every
        // other printer must lack it.
        for (DWORD i = 0; i < count; ++i)
            EXPECT_EQ((list[i].Attributes & PRINTER_ATTRIBUTE_DEFAULT) != 0,
                      std::string(list[i].pPrinterName) == "Second")
                << list[i].pPrinterName;
    }
    winsim::SetCurrentMachineDirForTesting({});
}

// The default as the printer's own attribute: SetPrinterA level 5 on 9x; on NT the spooler's
// printers are listed under the user's Devices key as "winspool,PORT".
TEST(WinIni, TheDefaultAttributeOfLevelFiveMovesTheDefault) {
    for (Edition e : {Edition::Win98, Edition::XP}) {
        SCOPED_TRACE(winsim::EditionName(e));
        spooltest::Machine m("INIPC", e);
        winsim::SetCurrentMachineDirForTesting(m.dir);
        {
            spooltest::SpoolerProcess spooler(m);
            spooltest::InstallTestPrinter("First", "LPT1:");
            spooltest::InstallTestPrinter("Second", "LPT2:");
            HANDLE h = nullptr;
            // Changing a printer needs more than the plain right to use it, which is what opening
            // without these defaults would give.
            PRINTER_DEFAULTSA all{nullptr, nullptr, PRINTER_ALL_ACCESS};
            ASSERT_TRUE(OpenPrinterA(const_cast<LPSTR>("Second"), &h, &all));
            DWORD need = 0;
            GetPrinterA(h, 5, nullptr, 0, &need);
            std::vector<BYTE> info(need);
            ASSERT_TRUE(GetPrinterA(h, 5, info.data(), need, &need));
            auto* five = reinterpret_cast<PRINTER_INFO_5A*>(info.data());
            EXPECT_EQ(five->Attributes & PRINTER_ATTRIBUTE_DEFAULT, 0u);
            // Sets the bit in the structure just read, so the other fields go back unchanged.
            five->Attributes |= PRINTER_ATTRIBUTE_DEFAULT;
            ASSERT_TRUE(SetPrinterA(h, 5, info.data(), 0));
            // Overwrites the same buffer, so the bit checked next comes from the printer and not
            // from the assignment above.
            ASSERT_TRUE(GetPrinterA(h, 5, info.data(), need, &need));
            EXPECT_NE(reinterpret_cast<PRINTER_INFO_5A*>(info.data())->Attributes & PRINTER_ATTRIBUTE_DEFAULT, 0u);
            ClosePrinter(h);
            char device[256] = {};
            GetProfileStringA("windows", "device", "", device, sizeof device);
            // Compares the name and its comma, 7 characters, leaving the driver and port open.
            EXPECT_EQ(std::string(device).substr(0, 7), "Second,");
            if (winsim::IsNT(e)) {
                EXPECT_EQ(RegistryText("Devices", "First"), "winspool,LPT1:");
                EXPECT_EQ(RegistryText("Devices", "Second"), "winspool,LPT2:");
            }
        }
        // Reset in each round, before this edition's machine goes out of scope and the next is
        // built.
        winsim::SetCurrentMachineDirForTesting({});
    }
}

}  // namespace
