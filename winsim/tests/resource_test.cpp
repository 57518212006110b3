// The resource calls over modules compiled with winsim-rc: resource_test.rc is linked into
// RSRCTEST.DLL and into this program.
#include <windows.h>

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "scratch_machine.h"
#include "resource_test_ids.h"
#include "winsim/common/machine_config.h"
#include "winsim/internal/machine.h"
#include "winsim/internal/resource_format.h"
#include "winsim/internal/resources.h"
#include "winsim/internal/text.h"
#include "winsim/testlib.h"

namespace fs = std::filesystem;
namespace res = winsim::resources;

namespace {

// The dialog command ids (user.h's IDOK and IDCANCEL).
constexpr DWORD kIdOk = 1, kIdCancel = 2;

// A machine folder for the process, with the given code page and locale and a system folder.
class TestMachine {
  public:
    // machine_ is built before the body runs, and the body needs that, because System32 asks for
    // the folder of the current machine.
    TestMachine(unsigned codepage, unsigned locale) : machine_(Config(codepage, locale)) {
        fs::create_directories(System32());
    }
    // The place on disk of what the tests call C:\WINDOWS\system32.
    fs::path System32() const { return winsim::CurrentMachineDir() / "c" / "WINDOWS" / "system32"; }

  private:
    // Static because it runs in the initializer of machine_, before the object is complete.
    static winsim::MachineConfig Config(unsigned codepage, unsigned locale) {
        winsim::MachineConfig config;
        config.name = "RSRCTEST";
        config.edition = winsim::Edition::XP;
        config.codepage = codepage;
        config.locale = locale;
        return config;
    }
    winsim::testing::ScratchMachine machine_;
};

// The static handle means one dlopen for the whole run. It is never closed, so spans into the
// module's resources stay valid across tests.
HMODULE TestDll() {
    static void* handle = dlopen(RSRCTEST_DLL, RTLD_NOW | RTLD_LOCAL);
    EXPECT_NE(handle, nullptr) << dlerror();
    return static_cast<HMODULE>(handle);
}

// dlopen with a null name gives the handle of the running program itself.
HMODULE MainProgram() {
    return static_cast<HMODULE>(dlopen(nullptr, RTLD_NOW));
}

std::u16string U16(const char* utf8) {
    return winsim::Utf8ToUtf16(utf8);
}

// A file that cannot be opened gives an empty vector and no error, so a caller that indexes into
// the result should check its size first, as ElfFilesAreCheckedBeforeUse does.
std::vector<std::uint8_t> FileBytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)),
                                     std::istreambuf_iterator<char>());
}

// Runs the usual chain of find, load, lock and size. A resource that is not found gives an empty
// span, which the callers then see as a failed comparison or parse. The span owns nothing; it
// refers to the memory that LockResource returned.
std::span<const std::uint8_t> Bytes(HMODULE module, LPCSTR name, LPCSTR type) {
    HRSRC r = FindResourceA(module, name, type);
    if (!r) return {};
    auto* p = static_cast<const std::uint8_t*>(LockResource(LoadResource(module, r)));
    return {p, SizeofResource(module, r)};
}

// Both modules carry resource_test.rc.
class ResourceModules : public ::testing::TestWithParam<const char*> {
  protected:
    HMODULE Module() { return std::string(GetParam()) == "dll" ? TestDll() : MainProgram(); }
    // Code page 932 and locale 0x0411 make this a Japanese machine. The expected strings depend on
    // it, both for the language chosen and for the bytes of the ANSI calls.
    TestMachine machine_{932, 0x0411};
};

// Runs every TEST_P of the fixture twice, once over the loaded DLL and once over the test program.
INSTANTIATE_TEST_SUITE_P(Modules, ResourceModules, ::testing::Values("dll", "program"));

TEST_P(ResourceModules, StringTableGivesEveryStringAndNothingForTheGaps) {
    // Ids 3, 4 and 7 are gaps beside used ids in the first block of sixteen, and 70000 does not
    // fit in the 16 bits of a resource id.
    struct Case {
        UINT id;
        const char* text;  // nullptr: no such string
    } cases[] = {
        {IDS_APP_TITLE, "ステータスモニタ"},
        {IDS_HELLO, "Hello, \"world\"\n\tback\\slash"},
        {3, nullptr},
        {4, nullptr},
        {IDS_GAP_AFTER, "Before the gap"},
        {IDS_EMPTY, nullptr},  // a zero-length string is no string
        {7, nullptr},
        {IDS_FAR, "遠い文字列"},
        {999, nullptr},
        {IDS_LANG, "日本語"},         // the machine's language first
        {IDS_ONLY_ENGLISH, nullptr},  // the Japanese block of this id has no such string
        {5000, nullptr},
        {70000, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        WCHAR wide[64];
        int n = LoadStringW(Module(), c.id, wide, 64);
        char ansi[64];
        // Filled with x so that an empty string afterwards proves the call wrote the terminator
        // itself.
        std::memset(ansi, 'x', sizeof ansi);
        int m = LoadStringA(Module(), c.id, ansi, sizeof ansi);
        if (!c.text) {
            // A missing string returns 0 and still terminates both buffers; wide was never
            // initialised, so its zero can only be relied on if the call wrote it.
            EXPECT_EQ(n, 0);
            EXPECT_EQ(wide[0], 0);
            EXPECT_EQ(m, 0);
            EXPECT_STREQ(ansi, "");
            continue;
        }
        EXPECT_EQ(std::u16string(wide, static_cast<std::size_t>(n)), U16(c.text));
        // LoadStringA counts bytes of the code page, not characters: 日本語 is 3 UTF-16 units but 6
        // bytes in 932.
        std::string expected = winsim::FromUtf16(U16(c.text), 932);
        EXPECT_EQ(m, static_cast<int>(expected.size()));
        EXPECT_EQ(std::string(ansi), expected);
    }
}

TEST_P(ResourceModules, LoadStringWithoutBufferGivesTheResourceText) {
    LPCWSTR text = nullptr;
    // With a size of 0 LoadStringW copies nothing and stores a pointer to the resource text in the
    // place the buffer argument points to, hence the address of a pointer. That text need not end
    // in a zero, so the returned length has to bound it.
    int n = LoadStringW(Module(), IDS_APP_TITLE, reinterpret_cast<LPWSTR>(&text), 0);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::u16string(text, static_cast<std::size_t>(n)), U16("ステータスモニタ"));
}

TEST_P(ResourceModules, RawResourcesKeepTheirBytes) {
    auto raw = FileBytes(fs::path(RSRC_DATA_DIR) / "raw.bin");
    auto bmp = FileBytes(fs::path(RSRC_DATA_DIR) / "logo.bmp");
    // A bitmap resource leaves out the 14-byte file header of a .bmp and starts at the info
    // header.
    std::vector<std::uint8_t> dib(bmp.begin() + 14, bmp.end());
    // Numbers are stored little-endian, so CD AB 00 00 is 0xABCD in four bytes. "#401" must find
    // the same resource as the integer 401, and names and types match in either case. The DLGINIT
    // row starts with control id 0x03F3 (1011, IDC_COMBO) and later has the length 3 in four bytes
    // before "abc".
    struct Case {
        LPCSTR name;
        LPCSTR type;
        std::vector<std::uint8_t> bytes;
    } cases[] = {
        {MAKEINTRESOURCEA(IDR_DATA),
         RT_RCDATA,
         {1, 0, 2, 0, 0, 0, 'a', 'b', 'c', 0, 0xFF, 0x7F, 0xFF, 0xFF}},
        {MAKEINTRESOURCEA(IDR_RAWFILE), RT_RCDATA, raw},
        {"#401", RT_RCDATA, raw},
        {"SETTINGS", "CONFIG", {'x', '=', '1'}},
        {"settings", "config", {'x', '=', '1'}},
        {MAKEINTRESOURCEA(300), "MYTYPE", raw},
        {MAKEINTRESOURCEA(IDR_NUMTYPE), MAKEINTRESOURCEA(256), {0xCD, 0xAB, 0, 0}},
        {MAKEINTRESOURCEA(IDB_LOGO), RT_BITMAP, dib},
        {MAKEINTRESOURCEA(IDD_MAIN), MAKEINTRESOURCEA(240),  // DLGINIT
         {0xF3, 0x03, 0x03, 0x04, 3, 0, 0, 0, 'a', 'b', 'c', 0, 0, 0}},
    };
    for (const auto& c : cases) {
        auto got = Bytes(Module(), c.name, c.type);
        // An integer name is carried in the pointer value itself, so it must be printed as a
        // number; streaming it as text would read from address 300 or the like.
        EXPECT_EQ(std::vector<std::uint8_t>(got.begin(), got.end()), c.bytes)
            << (IS_INTRESOURCE(c.name) ? std::to_string(reinterpret_cast<uintptr_t>(c.name))
                                       : c.name);
    }
}

// Parses the compiled templates back and compares them field by field. Controls are matched by
// position, so the items table must keep the order of the script.
TEST_P(ResourceModules, DialogTemplatesHaveTheirControlsWithDefaultStyles) {
    auto d = res::ParseDialog(Bytes(Module(), MAKEINTRESOURCEA(IDD_MAIN), RT_DIALOG));
    ASSERT_TRUE(d);
    EXPECT_TRUE(d->extended);
    EXPECT_EQ(d->help_id, 55u);
    // The sum is 0x80000000 (popup) + 0x00C00000 (caption) + 0x00080000 (system menu) + 0x80
    // (modal frame) + 0x40 (font set).
    EXPECT_EQ(d->style, 0x80C800C0u);  // DS_SETFONT|DS_MODALFRAME|WS_POPUP|WS_CAPTION|WS_SYSMENU
    EXPECT_EQ(d->ex_style, 0x80u);
    // Comparing vectors checks the four numbers at once and prints them all when one differs.
    EXPECT_EQ((std::vector<int>{d->x, d->y, d->cx, d->cy}), (std::vector<int>{10, 20, 200, 120}));
    EXPECT_TRUE(d->menu.is_ordinal);
    EXPECT_EQ(d->menu.ordinal, IDR_MAINMENU);
    EXPECT_FALSE(d->window_class.present);
    EXPECT_EQ(d->title, U16("プリンタの状態"));
    EXPECT_EQ(d->point_size, 9);
    EXPECT_EQ(d->weight, 700);
    EXPECT_EQ(d->italic, 1);
    EXPECT_EQ(d->charset, 0x80);
    EXPECT_EQ(d->typeface, u"MS UI Gothic");

    // Atoms 0x80 to 0x85 are the predefined classes button, edit, static, list box, scroll bar and
    // combo box. Every style contains 0x50000000, child and visible. The OK button, for example,
    // is 0x50010001: that plus 0x10000 for the tab stop and 1 for a default push button.
    struct Item {
        DWORD id;
        WORD atom;            // 0: a class name
        const char16_t* cls;  // the class name
        const char* title;    // nullptr: none
        DWORD style, ex_style, help_id;
        short x, y, cx, cy;
    } items[] = {
        {IDC_STATE, 0x82, nullptr, "状態:", 0x50020000, 0, 0, 7, 7, 40, 8},
        {IDC_RTEXT, 0x82, nullptr, "right", 0x50020082, 0, 0, 50, 7, 40, 8},
        {IDC_CTEXT, 0x82, nullptr, "centre", 0x50020001, 0, 0, 95, 7, 40, 8},
        {IDC_CANCEL_JOB, 0x80, nullptr, "ジョブの取消", 0x50010000, 0, 0, 7, 100, 50, 14},
        {kIdOk, 0x80, nullptr, "OK", 0x50010001, 0, 0, 143, 100, 50, 14},
        {IDC_CHECK, 0x80, nullptr, "Check", 0x50010002, 0, 0, 7, 20, 60, 10},
        {IDC_AUTOCHECK, 0x80, nullptr, "Auto", 0x50000003, 0, 0, 7, 32, 60, 10},
        {IDC_RADIO1, 0x80, nullptr, "One", 0x50030004, 0, 0, 70, 20, 40, 10},
        {IDC_RADIO2, 0x80, nullptr, "Two", 0x50010009, 0, 0, 70, 32, 40, 10},
        {IDC_GROUP, 0x80, nullptr, "Group", 0x50000007, 0, 0, 5, 15, 190, 60},
        {IDC_EDIT, 0x81, nullptr, nullptr, 0x50812080, 0, 0, 120, 20, 60, 12},
        {IDC_COMBO, 0x85, nullptr, nullptr, 0x50210003, 0, 0, 120, 34, 60, 50},
        {IDC_LIST, 0x83, nullptr, nullptr, 0x50A00003, 0x200, 0, 7, 45, 60, 20},
        {IDC_ICON, 0x82, nullptr, nullptr, 0x50000003, 0, 0, 170, 80, 0, 0},
        {IDC_SCROLL, 0x84, nullptr, nullptr, 0x50000000, 0, 77, 7, 70, 100, 8},
        {IDC_LISTVIEW, 0, u"SysListView32", nullptr, 0x50810001, 0x200, 0, 70, 45, 100, 30},
        {IDC_UPDOWN, 0, u"msctls_updown32", "Spin", 0x50000006, 0, 0, 180, 20, 10, 12},
        {kIdCancel, 0x80, nullptr, "Btn", 0x50010000, 0, 0, 90, 100, 50, 14},
    };
    // Has to stop the test on a mismatch, because the loop indexes d->items by the length of the
    // expected table.
    ASSERT_EQ(d->items.size(), std::size(items));
    for (std::size_t i = 0; i < std::size(items); ++i) {
        const auto& want = items[i];
        const auto& got = d->items[i];
        SCOPED_TRACE(want.id);
        EXPECT_EQ(got.id, want.id);
        EXPECT_TRUE(got.window_class.present);
        // A predefined class is stored as an ordinal, any other as its name; an atom of 0 in the
        // table selects the comparison by name.
        if (want.atom) {
            EXPECT_TRUE(got.window_class.is_ordinal);
            EXPECT_EQ(got.window_class.ordinal, want.atom);
        } else {
            EXPECT_EQ(got.window_class.text, want.cls);
        }
        // The title of an icon control is not text but the ordinal of the icon resource to show.
        if (want.id == IDC_ICON) {
            EXPECT_TRUE(got.title.is_ordinal);
            EXPECT_EQ(got.title.ordinal, IDI_APP);
        } else if (want.title) {
            EXPECT_EQ(got.title.text, U16(want.title));
        } else {
            EXPECT_FALSE(got.title.present);
        }
        EXPECT_EQ(got.style, want.style);
        EXPECT_EQ(got.ex_style, want.ex_style);
        EXPECT_EQ(got.help_id, want.help_id);
        EXPECT_EQ((std::vector<int>{got.x, got.y, got.cx, got.cy}),
                  (std::vector<int>{want.x, want.y, want.cx, want.cy}));
        // None of these controls carries creation data; the initial combo box entry lives in the
        // separate DLGINIT resource.
        EXPECT_TRUE(got.creation_data.empty());
    }

    auto small = res::ParseDialog(Bytes(Module(), MAKEINTRESOURCEA(IDD_SMALL), RT_DIALOG));
    ASSERT_TRUE(small);
    // This one uses the older template form, where control ids are WORDs. That is why the id -1
    // comes back below as 0xFFFF and not as 0xFFFFFFFF.
    EXPECT_FALSE(small->extended);
    // 0x80000000 + 0x00C00000 + 0x00080000 + 0x40; the border bit 0x00800000 is already part of
    // the caption value.
    EXPECT_EQ(small->style,
              0x80C80040u);  // the default WS_POPUP|WS_BORDER|WS_SYSMENU, caption, font
    EXPECT_EQ(small->window_class.text, u"SmallClass");
    EXPECT_EQ(small->typeface, u"MS Sans Serif");
    EXPECT_EQ(small->point_size, 8);
    ASSERT_EQ(small->items.size(), 2u);
    EXPECT_EQ(small->items[0].id, 0xFFFFu);  // IDC_STATIC in a WORD
    EXPECT_EQ(small->items[1].id, kIdCancel);
}

TEST_P(ResourceModules, MenusKeepTheirTreeAndFlags) {
    auto bytes = Bytes(Module(), MAKEINTRESOURCEA(IDR_MAINMENU), RT_MENU);
    // The next check copies the first six bytes, so a shorter resource must end the test here.
    ASSERT_GE(bytes.size(), 6u);
    EXPECT_EQ(
        (std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 6)),
        (std::vector<std::uint8_t>{0, 0, 0, 0, 0x10, 0}));  // MENUITEMTEMPLATEHEADER, then MF_POPUP
    auto menu = res::ParseMenu(bytes);
    ASSERT_TRUE(menu);
    EXPECT_FALSE(menu->extended);
    ASSERT_EQ(menu->items.size(), 3u);
    const auto& file = menu->items[0];
    EXPECT_TRUE(file.popup);
    EXPECT_EQ(file.text, U16("ファイル(&F)"));
    ASSERT_EQ(file.children.size(), 3u);
    EXPECT_EQ(file.children[0].id, static_cast<DWORD>(IDM_OPEN));
    EXPECT_EQ(file.children[0].text, U16("開く(&O)...\tCtrl+O"));
    EXPECT_EQ(file.children[1].type, 0x800u);  // separator
    // The last item of every level carries the end mark 0x80, here in the popup and further down
    // on the top-level HELP item.
    EXPECT_EQ(file.children[2].option, 0x80);  // MF_END
    const auto& view = menu->items[1];
    ASSERT_EQ(view.children.size(), 3u);
    EXPECT_EQ(view.children[0].option, 0x08);         // CHECKED
    EXPECT_EQ(view.children[1].option, 0x01);         // GRAYED
    // 0x22 is 0x02 for the disabled item plus 0x20 for the bar break.
    EXPECT_EQ(view.children[2].option, 0x80 | 0x22);  // INACTIVE, MENUBARBREAK, last
    EXPECT_EQ(menu->items[2].option, 0x4000 | 0x80);  // HELP, last
    EXPECT_EQ(menu->items[2].id, static_cast<DWORD>(IDM_HELP));

    // The extended form keeps type and state as separate fields in place of the combined option
    // flags, and popups can have a help id.
    auto ex = res::ParseMenu(Bytes(Module(), MAKEINTRESOURCEA(IDR_CONTEXT), RT_MENU));
    ASSERT_TRUE(ex);
    EXPECT_TRUE(ex->extended);
    ASSERT_EQ(ex->items.size(), 1u);
    EXPECT_TRUE(ex->items[0].popup);
    EXPECT_EQ(ex->items[0].help_id, 77u);
    ASSERT_EQ(ex->items[0].children.size(), 3u);
    EXPECT_EQ(ex->items[0].children[0].state, 0x1000u);  // MFS_DEFAULT
    EXPECT_EQ(ex->items[0].children[1].type, 0x800u);    // MFT_SEPARATOR
    EXPECT_EQ(ex->items[0].children[2].state, 3u);       // MFS_GRAYED
    EXPECT_EQ(ex->items[0].children[2].id, static_cast<DWORD>(IDM_EXIT));
}

TEST_P(ResourceModules, AcceleratorsByName) {
    auto bytes = Bytes(Module(), "MainAccel", RT_ACCELERATOR);
    // Five entries of 8 bytes. The last begins at byte 32, and its flags byte carries the end mark
    // 0x80.
    ASSERT_EQ(bytes.size(), 5u * 8);
    EXPECT_EQ(bytes[4 * 8] & 0x80, 0x80);  // the last entry is marked
    auto table = res::ParseAccelerators(bytes);
    ASSERT_TRUE(table);
    // Flag 0x01 means a virtual key, 0x02 no inversion, 0x04 Shift, 0x08 Ctrl and 0x10 Alt.
    // Without 0x01 the key is a character code, so Ctrl+C is stored as 3. The last row expects
    // 0x17, which shows that the parser removes the end mark 0x80 from the flags.
    struct Case {
        BYTE flags;
        WORD key, command;
    } want[] = {
        {0, 3, IDM_COPY},
        {0, 'a', IDM_A},
        {0x01 | 0x08, 'O', IDM_OPEN},
        {0x01, 0x74, IDM_REFRESH},
        {0x01 | 0x02 | 0x04 | 0x10, 0x2E, IDM_DELETE},
    };
    ASSERT_EQ(table->size(), std::size(want));
    for (std::size_t i = 0; i < std::size(want); ++i) {
        EXPECT_EQ((*table)[i].flags, want[i].flags) << i;
        EXPECT_EQ((*table)[i].key, want[i].key) << i;
        EXPECT_EQ((*table)[i].command, want[i].command) << i;
    }
}

// A group resource lists its images by id, and each image is a resource of its own. The test
// follows those ids and compares the image bytes with the source file.
TEST_P(ResourceModules, IconsAndCursorsComeWithTheirGroups) {
    auto ico = FileBytes(fs::path(RSRC_DATA_DIR) / "app.ico");
    auto group = res::ParseIconGroup(Bytes(Module(), MAKEINTRESOURCEA(IDI_APP), RT_GROUP_ICON));
    ASSERT_TRUE(group);
    ASSERT_EQ(group->size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        const auto& e = (*group)[i];
        EXPECT_EQ(e.width, i == 0 ? 2 : 4);
        EXPECT_EQ(e.planes, 1);
        EXPECT_EQ(e.bit_count, 32);
        auto image = Bytes(Module(), MAKEINTRESOURCEA(e.id), RT_ICON);
        // The memcmp below reads image.size() bytes, so the size is settled first.
        ASSERT_EQ(image.size(), e.bytes);
        std::uint32_t offset;
        // An .ico file has a 6-byte header and 16-byte entries whose last four bytes, at offset
        // 12, give the position of the image. For the second entry that field is at 6 + 16 + 12 =
        // 34. It is not aligned to four bytes, hence memcpy.
        std::memcpy(&offset, ico.data() + 6 + i * 16 + 12, 4);
        EXPECT_EQ(0, std::memcmp(image.data(), ico.data() + offset, image.size()));
    }
    auto cursors =
        res::ParseIconGroup(Bytes(Module(), MAKEINTRESOURCEA(IDC_HAND), RT_GROUP_CURSOR));
    ASSERT_TRUE(cursors);
    ASSERT_EQ(cursors->size(), 1u);
    EXPECT_EQ((*cursors)[0].width, 2);
    EXPECT_EQ((*cursors)[0].height, 4);
    EXPECT_EQ((*cursors)[0].bit_count, 1);
    auto cursor = Bytes(Module(), MAKEINTRESOURCEA((*cursors)[0].id), RT_CURSOR);
    ASSERT_EQ(cursor.size(), (*cursors)[0].bytes);
    // A cursor resource begins with the hot spot as two WORDs, x at byte 0 and y at byte 2, ahead
    // of the image itself.
    EXPECT_EQ(cursor[0], 1);  // hot spot x
    EXPECT_EQ(cursor[2], 0);  // hot spot y
}

TEST_P(ResourceModules, MissingResourcesSayWhatIsMissing) {
    // The lookup goes from type to name, so an absent type is reported even where the name is in
    // use under another type. A "#" must be followed by a number, and an empty name is a bad
    // parameter rather than a missing resource.
    struct Case {
        LPCSTR name;
        LPCSTR type;
        DWORD error;
    } cases[] = {
        {MAKEINTRESOURCEA(IDD_MAIN), RT_HTML, ERROR_RESOURCE_TYPE_NOT_FOUND},
        {MAKEINTRESOURCEA(999), RT_DIALOG, ERROR_RESOURCE_NAME_NOT_FOUND},
        {"NOSUCH", "CONFIG", ERROR_RESOURCE_NAME_NOT_FOUND},
        {"#x1", RT_RCDATA, ERROR_INVALID_PARAMETER},
        {"", RT_RCDATA, ERROR_INVALID_PARAMETER},
    };
    for (const auto& c : cases) {
        // Cleared so that an error code left by an earlier case cannot pass for this one.
        SetLastError(0);
        EXPECT_EQ(FindResourceA(Module(), c.name, c.type), nullptr);
        EXPECT_EQ(GetLastError(), c.error);
    }
    // Exactly the language asked for.
    LPCSTR block = MAKEINTRESOURCEA((IDS_LANG >> 4) + 1);
    // Strings are stored in blocks of sixteen, numbered from 1: id 40 is in block (40 >> 4) + 1 =
    // 3, which covers ids 32 to 47. FindResourceExA takes the type before the name, the reverse of
    // FindResourceA.
    EXPECT_NE(
        FindResourceExA(Module(), RT_STRING, block, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US)),
        nullptr);
    EXPECT_NE(FindResourceExA(Module(), RT_STRING, block, 0), nullptr);
    SetLastError(0);
    // The Ex call does not fall back: German is absent, and neither the neutral nor the English
    // block stands in for it.
    EXPECT_EQ(FindResourceExA(Module(), RT_STRING, block, 0x0407), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_LANG_NOT_FOUND));

    // The address of a local variable is no resource handle; the call has to notice that and
    // report it, giving size 0.
    int bogus = 0;
    SetLastError(0);
    EXPECT_EQ(SizeofResource(Module(), reinterpret_cast<HRSRC>(&bogus)), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_EQ(LoadResource(Module(), nullptr), nullptr);
}

// The last argument carries the address of the caller's vector through the API. Integer names are
// turned into the "#100" form, so both kinds can be compared as text. Returning TRUE keeps the
// enumeration going.
BOOL CALLBACK CollectName(HMODULE, LPCSTR, LPSTR name, LONG_PTR out) {
    auto* names = reinterpret_cast<std::vector<std::string>*>(out);
    names->push_back(IS_INTRESOURCE(name) ? "#" + std::to_string(reinterpret_cast<uintptr_t>(name))
                                          : name);
    return TRUE;
}

TEST_P(ResourceModules, EnumResourceNamesListsEachNameOnce) {
    struct Case {
        LPCSTR type;
        std::vector<std::string> names;
    } cases[] = {
        {RT_DIALOG, {"#100", "#101"}},
        {"CONFIG", {"SETTINGS"}},
        {RT_MENU, {"#200", "#201"}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> names;
        EXPECT_TRUE(
            EnumResourceNamesA(Module(), c.type, CollectName, reinterpret_cast<LONG_PTR>(&names)));
        // Sorting both sides makes the order of enumeration irrelevant, while a name reported
        // twice still fails the comparison.
        std::sort(names.begin(), names.end());
        auto want = c.names;
        std::sort(want.begin(), want.end());
        EXPECT_EQ(names, want);
    }
    SetLastError(0);
    std::vector<std::string> none;
    // For a type the module lacks, the enumeration itself fails and sets the error.
    EXPECT_FALSE(
        EnumResourceNamesA(Module(), RT_HTML, CollectName, reinterpret_cast<LONG_PTR>(&none)));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_TYPE_NOT_FOUND));
}

TEST(Resources, TheProgramSectionHoldsTheContainersOfBothScripts) {
    TestMachine machine(932, 0x0411);
    // A null module stands for the program, so both handles must give the same results.
    for (HMODULE m : {static_cast<HMODULE>(nullptr), MainProgram()}) {
        char text[64];
        EXPECT_GT(LoadStringA(m, IDS_EXTRA, text, sizeof text), 0);
        EXPECT_STREQ(text, "From the second script");
        EXPECT_GT(LoadStringA(m, IDS_APP_TITLE, text, sizeof text), 0);
        auto extra = Bytes(m, MAKEINTRESOURCEA(IDR_EXTRA), RT_RCDATA);
        // The wide string is stored as two bytes per character without a terminator, so the size
        // divided by two is exactly its length.
        EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(extra.data()), extra.size() / 2),
                  u"extra");
        auto sjis = Bytes(m, MAKEINTRESOURCEA(IDR_EXTRA_SJIS), RT_RCDATA);
        // These four bytes are 日本 in code page 932, so the text has stayed in that encoding and
        // was not converted to UTF-16.
        EXPECT_EQ(std::string(sjis.begin(), sjis.end()), "\x93\xFA\x96\x7B");
    }
    // The DLL has only the first script.
    char text[8];
    EXPECT_EQ(LoadStringA(TestDll(), IDS_EXTRA, text, sizeof text), 0);
}

TEST(Resources, LoadStringATruncatesWithoutSplittingCharacters) {
    // The buffer size includes the terminator. ABｱｲ takes 4 bytes and 日 another 2, so a size of 6
    // leaves room for 5 bytes and stops after ｲ, 7 admits 日, 8 adds one unusable byte and 9 fits 本
    // too. In 1252 the katakana has no equivalent and becomes a question mark.
    struct Case {
        unsigned codepage;
        UINT id;
        int buffer;
        const char* utf8;  // what fits, as UTF-8 (converted to the code page for comparison)
    } cases[] = {
        // "ABｱｲ日本" is A B, two one-byte katakana, then two double-byte characters in 932.
        {932, IDS_MIXED, 1, ""},
        {932, IDS_MIXED, 2, "A"},
        {932, IDS_MIXED, 5, "ABｱｲ"},
        {932, IDS_MIXED, 6, "ABｱｲ"},  // 日 needs two bytes, only one is left
        {932, IDS_MIXED, 7, "ABｱｲ日"},
        {932, IDS_MIXED, 8, "ABｱｲ日"},
        {932, IDS_MIXED, 9, "ABｱｲ日本"},
        {932, IDS_APP_TITLE, 4, "ス"},
        {1252, IDS_LATIN, 3, "Ca"},
        {1252, IDS_LATIN, 5, "Caf\xC3\xA9"},
        {1252, IDS_LATIN, 100, "Café ü"},
        {1252, IDS_MIXED, 4, "AB?"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.codepage) + " " + std::to_string(c.id) + " " +
                     std::to_string(c.buffer));
        // The code page belongs to the machine, so each row runs on a new one, which is gone
        // before the next row starts.
        TestMachine machine(c.codepage, c.codepage == 932 ? 0x0411 : 0x0409);
        std::string want = winsim::FromUtf16(U16(c.utf8), c.codepage);
        // Four spare bytes after the size told to the call; the first of them must still be x
        // afterwards.
        std::vector<char> buffer(static_cast<std::size_t>(c.buffer) + 4, 'x');
        int n = LoadStringA(TestDll(), c.id, buffer.data(), c.buffer);
        EXPECT_EQ(n, static_cast<int>(want.size()));
        EXPECT_EQ(std::string(buffer.data()), want);
        EXPECT_EQ(buffer[static_cast<std::size_t>(c.buffer)],
                  'x');  // nothing written past the buffer
    }
    TestMachine machine(932, 0x0411);
    char one = 'x';
    // Unlike LoadStringW, the ANSI call gives out no pointer for a size of 0: it returns 0 and
    // leaves the buffer untouched.
    EXPECT_EQ(LoadStringA(TestDll(), IDS_HELLO, &one, 0), 0);
    EXPECT_EQ(one, 'x');
    char absent[4] = "abc";
    // A string that does not exist still empties the buffer, so the old "abc" must be gone.
    EXPECT_EQ(LoadStringA(TestDll(), 4, absent, sizeof absent), 0);
    EXPECT_STREQ(absent, "");
}

TEST(Resources, TheMachineLanguageChoosesTheString) {
    // The machine's language is tried first, then the same primary language, then the neutral one.
    // 0x0809 and 0x0409 share the low ten bits 0x009, so a British machine gets the American text.
    struct Case {
        unsigned codepage, locale;
        const char* text;
    } cases[] = {
        {932, 0x0411, "日本語"},
        {1252, 0x0409, "English"},
        {1252, 0x0809, "English"},  // English (UK): the same primary language
        {1252, 0x0407, "Neutral"},  // German: no German text, the neutral one
    };
    // Without the machine's language or a neutral one, any language will do.
    {
        // The resource exists in English alone, so a Japanese machine reaches the last resort, a
        // language that is neither its own nor neutral.
        TestMachine machine(932, 0x0411);
        auto en = Bytes(TestDll(), MAKEINTRESOURCEA(IDR_ENGLISH_ONLY), RT_RCDATA);
        EXPECT_EQ(std::string(en.begin(), en.end()), "en");
    }
    // A block is chosen by language as a whole, as Windows does.
    struct Only {
        // Ids 40 and 41 are in the same block. On the Japanese machine the Japanese block is
        // chosen because it exists, and its empty slot for 41 is final: the search does not go on
        // to the English block. The German machine gets no text either.
        unsigned locale;
        const char* text;
    } only[] = {{0x0409, "Only in English"}, {0x0411, ""}, {0x0407, ""}};
    for (const auto& o : only) {
        TestMachine machine(o.locale == 0x0411 ? 932 : 1252, o.locale);
        WCHAR text[32];
        int n = LoadStringW(TestDll(), IDS_ONLY_ENGLISH, text, 32);
        EXPECT_EQ(std::u16string(text, static_cast<std::size_t>(n)), U16(o.text)) << o.locale;
    }
    for (const auto& c : cases) {
        TestMachine machine(c.codepage, c.locale);
        WCHAR text[32];
        int n = LoadStringW(TestDll(), IDS_LANG, text, 32);
        EXPECT_EQ(std::u16string(text, static_cast<std::size_t>(n)), U16(c.text)) << c.locale;
    }
}

// Places a copy of the test DLL in the system folder of a Japanese machine and reads versions by
// Windows path. machine_ is a member, so it exists before SetUp asks for that folder and stays
// until the test is over.
class VersionInfo : public ::testing::Test {
  protected:
    void SetUp() override {
        // A copy that was never loaded: the version is read from the file.
        fs::copy_file(RSRCTEST_DLL, machine_.System32() / "RSRCTEST.DLL");
    }
    // Makes the two calls in their required order: the size first, then the block into a buffer of
    // that size. The handle starts at 7 so that the expected 0 must have been written by the call.
    std::vector<std::uint8_t> Read(const char* name) {
        DWORD handle = 7;
        DWORD size = GetFileVersionInfoSizeA(name, &handle);
        EXPECT_EQ(handle, 0u);
        EXPECT_GT(size, 0u);
        std::vector<std::uint8_t> block(size);
        EXPECT_TRUE(GetFileVersionInfoA(name, 0, size, block.data()));
        return block;
    }
    // A string value as VerQueryValueA gives it; "(none)" when it fails.
    static std::string QueryText(const void* block, const char* path) {
        char* text = nullptr;
        UINT len = 0;
        if (!VerQueryValueA(block, path, reinterpret_cast<LPVOID*>(&text), &len)) return "(none)";
        // The reported length counts the terminator, so even an empty value has length 1.
        EXPECT_EQ(len, std::strlen(text) + 1);
        return text;
    }
    TestMachine machine_{932, 0x0411};
};

TEST_F(VersionInfo, FixedInfoTranslationAndStringsOfAFileNeverLoaded) {
    auto block = Read("C:\\WINDOWS\\system32\\RSRCTEST.DLL");
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT len = 0;
    // VerQueryValueA hands out pointers into the block, so block has to outlive fixed, translation
    // and the texts below.
    ASSERT_TRUE(VerQueryValueA(block.data(), "\\", reinterpret_cast<LPVOID*>(&fixed), &len));
    ASSERT_EQ(len, sizeof(VS_FIXEDFILEINFO));
    EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
    EXPECT_EQ(fixed->dwStrucVersion, 0x00010000u);
    EXPECT_EQ(fixed->dwFileVersionMS, 0x00010002u);
    EXPECT_EQ(fixed->dwFileVersionLS, 0x00030004u);
    EXPECT_EQ(fixed->dwProductVersionMS, 0x00050006u);
    EXPECT_EQ(fixed->dwProductVersionLS, 0x00070008u);
    EXPECT_EQ(fixed->dwFileFlagsMask, 0x3Fu);
    EXPECT_EQ(fixed->dwFileOS, 0x40004u);
    EXPECT_EQ(fixed->dwFileType, 2u);

    WORD* translation = nullptr;
    ASSERT_TRUE(VerQueryValueA(block.data(), "\\VarFileInfo\\Translation",
                               reinterpret_cast<LPVOID*>(&translation), &len));
    ASSERT_EQ(len, 4u);
    EXPECT_EQ(translation[0], 0x0411);
    // 1200 is 0x04B0. Together with the language 0x0411 it forms the block name 041104b0 used in
    // the paths below.
    EXPECT_EQ(translation[1], 1200);

    // Paths match in either case, as the third row shows. Comments is present with an empty value
    // and must succeed, whereas LegalCopyright is absent and must fail.
    struct Case {
        const char* path;
        const char* utf8;  // nullptr: not there
    } cases[] = {
        {"\\StringFileInfo\\041104b0\\ProductVersion", "5.6.7.8"},
        {"\\StringFileInfo\\041104b0\\FileVersion", "1.2.3.4"},
        {"\\StringFileInfo\\041104B0\\companyname", "テスト株式会社"},
        {"\\StringFileInfo\\041104b0\\FileDescription", "Resource test module"},
        {"\\StringFileInfo\\041104b0\\Comments", ""},
        {"\\StringFileInfo\\041104b0\\LegalCopyright", nullptr},
        {"\\StringFileInfo\\040904b0\\ProductVersion", nullptr},
        {"\\NoSuchBlock", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        char* text = nullptr;
        // Set to a value that cannot pass for a result, so a failed query is seen to reset the
        // length to 0.
        len = 99;
        BOOL ok = VerQueryValueA(block.data(), c.path, reinterpret_cast<LPVOID*>(&text), &len);
        if (!c.utf8) {
            EXPECT_FALSE(ok);
            EXPECT_EQ(len, 0u);
            continue;
        }
        ASSERT_TRUE(ok);
        std::string want = winsim::FromUtf16(U16(c.utf8), 932);
        EXPECT_EQ(std::string(text), want);
        // Counted in bytes of code page 932 plus the terminator, not in characters.
        EXPECT_EQ(len, want.size() + 1);
    }
}

TEST_F(VersionInfo, BareNamesAreFoundInTheSystemFolder) {
    // The name has no folder and differs in case from the copied file, so both the search of the
    // system folder and the matching of case are exercised.
    auto block = Read("rsrctest.dll");
    EXPECT_EQ(QueryText(block.data(), "\\StringFileInfo\\041104b0\\ProductVersion"), "5.6.7.8");
}

TEST_F(VersionInfo, FilesWithoutVersionAndShortBuffersFail) {
    // The three files fail at different stages: MISSING.DLL is not there, TEXT.TXT is no module,
    // and NOVER.DLL is a module without a version resource.
    std::ofstream(machine_.System32() / "TEXT.TXT") << "not a module";
    fs::copy_file(WINSIM_LIBRARY, machine_.System32() / "NOVER.DLL");
    struct Case {
        const char* name;
        DWORD error;
    } cases[] = {
        {"C:\\WINDOWS\\system32\\MISSING.DLL", ERROR_FILE_NOT_FOUND},
        {"C:\\WINDOWS\\system32\\TEXT.TXT", ERROR_BAD_FORMAT},
        {"C:\\WINDOWS\\system32\\NOVER.DLL", ERROR_RESOURCE_TYPE_NOT_FOUND},
        {"", ERROR_INVALID_PARAMETER},
    };
    for (const auto& c : cases) {
        SetLastError(0);
        DWORD handle = 1;
        EXPECT_EQ(GetFileVersionInfoSizeA(c.name, &handle), 0u) << c.name;
        EXPECT_EQ(GetLastError(), c.error) << c.name;
    }
    const char* dll = "C:\\WINDOWS\\system32\\RSRCTEST.DLL";
    std::vector<std::uint8_t> small(16);
    SetLastError(0);
    // Sixteen bytes cannot hold the block, and the call must fail rather than cut it short without
    // a word.
    EXPECT_FALSE(GetFileVersionInfoA(dll, 0, static_cast<DWORD>(small.size()), small.data()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));

    // A buffer of exactly the block's size is enough.
    auto full = Read(dll);
    // A version block starts with its own length as a little-endian WORD, so bytes 34 03 would
    // mean 0x0334, or 820. The size reported by GetFileVersionInfoSizeA may be larger, so this is
    // the smallest buffer that has to work.
    const std::size_t block_size = full[0] | (full[1] << 8);
    std::vector<std::uint8_t> exact(block_size);
    ASSERT_TRUE(GetFileVersionInfoA(dll, 0, static_cast<DWORD>(exact.size()), exact.data()));
    EXPECT_EQ(QueryText(exact.data(), "\\StringFileInfo\\041104b0\\FileVersion"), "1.2.3.4");
}

TEST_F(VersionInfo, AReplacedFileIsReadAgain) {
    const char* dll = "C:\\WINDOWS\\system32\\SWAP.DLL";
    fs::copy_file(RSRCTEST_DLL, machine_.System32() / "SWAP.DLL");
    EXPECT_GT(GetFileVersionInfoSizeA(dll, nullptr), 0u);
    // Replaces the file under the same path with a module that has no version. An answer
    // remembered by path alone would still give the old size below.
    fs::copy_file(WINSIM_LIBRARY, machine_.System32() / "SWAP.DLL",
                  fs::copy_options::overwrite_existing);
    EXPECT_EQ(GetFileVersionInfoSizeA(dll, nullptr), 0u);
}

// The system's own modules have no file of their own, yet their version is there as on
// Windows: the edition's release, in the machine's language.
struct SystemVersion {
    const char* edition;
    const char* system;  // the system folder
    // The version in the packed form of VS_FIXEDFILEINFO, two parts to a DWORD: 0x0004000A is
    // 4.10, and 0x0A280000 is 2600.0.
    DWORD ms, ls;
    const char* text;
    // The second half of the translation, and thereby of the string block's name.
    WORD charset;
    const char* foreign;  // a module that only the other family has
};

class SystemModuleVersions : public ::testing::TestWithParam<SystemVersion> {
  protected:
    void SetUp() override { machine_.Attach(); }
    // Built from the test parameter, so each edition gets its own machine; SetUp attaches to it
    // before the test body runs.
    winsim::testing::Machine machine_{winsim::testing::MachineOptions{.edition = GetParam().edition}};
};

TEST_P(SystemModuleVersions, EachModuleGivesTheEditionsVersion) {
    const SystemVersion& want = GetParam();
    const std::string system = want.system;
    // The same module must be found by bare name in either case and by its full path in the
    // edition's system folder.
    const std::string names[] = {"KERNEL32.DLL", "user32.dll", "GDI32.DLL", "SHELL32.DLL", "WINSPOOL.DRV",
                                 "ADVAPI32.DLL", "COMCTL32.DLL", system + "\\kernel32.dll",
                                 system + "\\WINSPOOL.DRV"};
    char table[48];
    // Builds the block name from the charset as four hexadecimal digits: 932 gives 041103A4 and
    // 1200 gives 041104B0.
    std::snprintf(table, sizeof table, "\\StringFileInfo\\0411%04X\\", want.charset);
    for (const auto& name : names) {
        SCOPED_TRACE(name);
        DWORD handle = 7;
        DWORD size = GetFileVersionInfoSizeA(name.c_str(), &handle);
        EXPECT_EQ(handle, 0u);
        ASSERT_GT(size, 0u);
        std::vector<std::uint8_t> block(size);
        ASSERT_TRUE(GetFileVersionInfoA(name.c_str(), 0, size, block.data()));

        VS_FIXEDFILEINFO* fixed = nullptr;
        UINT len = 0;
        ASSERT_TRUE(VerQueryValueA(block.data(), "\\", reinterpret_cast<LPVOID*>(&fixed), &len));
        ASSERT_EQ(len, sizeof(VS_FIXEDFILEINFO));
        EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
        EXPECT_EQ(fixed->dwFileVersionMS, want.ms);
        EXPECT_EQ(fixed->dwFileVersionLS, want.ls);
        EXPECT_EQ(fixed->dwProductVersionMS, want.ms);
        EXPECT_EQ(fixed->dwProductVersionLS, want.ls);

        WORD* translation = nullptr;
        ASSERT_TRUE(VerQueryValueA(block.data(), "\\VarFileInfo\\Translation",
                                   reinterpret_cast<LPVOID*>(&translation), &len));
        ASSERT_EQ(len, 4u);
        EXPECT_EQ(translation[0], 0x0411);
        EXPECT_EQ(translation[1], want.charset);

        for (const char* value : {"FileVersion", "ProductVersion"}) {
            char* text = nullptr;
            ASSERT_TRUE(VerQueryValueA(block.data(), (table + std::string(value)).c_str(),
                                       reinterpret_cast<LPVOID*>(&text), &len))
                << value;
            EXPECT_STREQ(text, want.text) << value;
            EXPECT_EQ(len, std::strlen(want.text) + 1) << value;
        }
    }
}

TEST_P(SystemModuleVersions, NamesThatAreNoModuleOfTheEditionAreMissingFiles) {
    const std::string system = GetParam().system;
    // A known module name is not enough: KERNEL32.DLL directly under C:\WINDOWS or USER32.DLL in
    // C:\TEMP is a missing file, as is a module of the other family.
    const std::string names[] = {"NOSUCH.DLL", GetParam().foreign, "C:\\WINDOWS\\KERNEL32.DLL",
                                 system + "\\NOSUCH.DLL", "C:\\TEMP\\USER32.DLL"};
    for (const auto& name : names) {
        SetLastError(0);
        EXPECT_EQ(GetFileVersionInfoSizeA(name.c_str(), nullptr), 0u) << name;
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND)) << name;
    }
}

// The last argument names each instance after its edition, so test names end in 98 or XP instead
// of an index.
INSTANTIATE_TEST_SUITE_P(Editions, SystemModuleVersions,
                         ::testing::Values(SystemVersion{"98", "C:\\WINDOWS\\SYSTEM", 0x0004000A, 1998,
                                                         "4.10.1998", 932, "PSAPI.DLL"},
                                           SystemVersion{"XP", "C:\\WINDOWS\\system32", 0x00050001,
                                                         0x0A280000, "5.1.2600.0", 1200, "SVRAPI.DLL"}),
                         [](const auto& info) { return std::string(info.param.edition); });

// ---- the reader of module files and containers, with malformed input

std::vector<std::uint8_t> Container(std::uint32_t total, std::uint32_t count,
                                    std::uint32_t data_offset, std::uint32_t data_size,
                                    std::uint32_t type = 10) {
    // The container is 64 bytes: a 32-byte header, one 24-byte entry at 32 and the bytes "ok" at
    // 56, with zeros after them. The arguments go in unchecked, so a case can make a single field
    // wrong and leave the rest valid.
    std::vector<std::uint8_t> c(64, 0);
    std::memcpy(c.data(), winsim::rsrc::kMagic, 8);
    auto put = [&](std::size_t at, std::uint32_t v) { std::memcpy(c.data() + at, &v, 4); };
    put(8, total);
    put(12, count);
    put(16, 32);  // entries
    put(20, 56);  // names
    put(24, 0);
    put(32, type);
    put(36, 1);  // name 1
    put(44, data_offset);
    put(48, data_size);
    c[56] = 'o';
    c[57] = 'k';
    return c;
}

TEST(ResourceReader, ContainersAreCheckedBeforeUse) {
    // The limits follow from the 64 bytes: two entries would end at 32 + 2 * 24 = 80, and data at
    // 60 with size 8 would end at 68. Zero bytes after the container are padding and accepted, but
    // one non-zero byte there is not. An empty section is valid and holds no resources.
    struct Case {
        const char* what;
        std::vector<std::uint8_t> section;
        bool ok;
    } cases[] = {
        {"a good container", Container(64, 1, 56, 2), true},
        {"padding after it",
         [] {
             auto c = Container(64, 1, 56, 2);
             c.resize(80, 0);
             return c;
         }(),
         true},
        {"empty section", {}, true},
        {"total beyond the section", Container(65, 1, 56, 2), false},
        {"total below the header", Container(16, 0, 0, 0), false},
        {"entries beyond the container", Container(64, 2, 56, 2), false},
        {"data beyond the container", Container(64, 1, 60, 8), false},
        {"type 0", Container(64, 1, 56, 2, 0), false},
        {"named type outside the pool", Container(64, 1, 56, 2, 0x80000000u), false},
        {"garbage after it",
         [] {
             auto c = Container(64, 1, 56, 2);
             c.push_back(1);
             return c;
         }(),
         false},
        {"garbage", {1, 2, 3, 4, 5, 6, 7, 8}, false},
    };
    for (const auto& c : cases) {
        std::string error;
        auto image = res::ResourceImage::FromSection(c.section, &error);
        EXPECT_EQ(image.has_value(), c.ok) << c.what << ": " << error;
        if (!c.ok) {
            // A rejection must come with a message, not just an empty result.
            EXPECT_FALSE(error.empty()) << c.what;
        }
    }
    // The error argument is optional; null is passed here.
    auto image = res::ResourceImage::FromSection(Container(64, 1, 56, 2), nullptr);
    ASSERT_TRUE(image);
    const auto* r = image->Find(res::ResName::Id(10), res::ResName::Id(1));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(std::string(r->data.begin(), r->data.end()), "ok");
}

TEST(ResourceReader, ElfFilesAreCheckedBeforeUse) {
    auto dll = FileBytes(RSRCTEST_DLL);
    ASSERT_GT(dll.size(), 64u);
    std::string error;
    auto section = res::ReadSectionFromElf(dll, &error);
    // The untouched file must be readable first, or the failures of the altered copies below would
    // prove nothing.
    ASSERT_TRUE(section) << error;
    EXPECT_GT(section->size(), 32u);

    // Changes one byte in a copy, so every case starts from the same valid file.
    auto corrupt = [&](std::size_t at, std::uint8_t value) {
        auto copy = dll;
        copy[at] = value;
        return copy;
    };
    // Byte 1 is part of the ELF magic, and byte 5 gives the byte order, where 2 is big-endian.
    // Byte 0x2F is the top byte of the 64-bit section table offset, so 0x7F there points far past
    // the end. The first 100 bytes keep the whole 64-byte header but lose what it refers to.
    struct Case {
        const char* what;
        std::vector<std::uint8_t> file;
    } cases[] = {
        {"empty", {}},
        {"not ELF", corrupt(1, 'X')},
        {"big-endian", corrupt(5, 2)},
        {"section table beyond the file", corrupt(0x2F, 0x7F)},
        {"cut short", std::vector<std::uint8_t>(dll.begin(), dll.begin() + 100)},
    };
    for (const auto& c : cases) {
        // Cleared so that a message from the previous case cannot satisfy the check below.
        error.clear();
        EXPECT_FALSE(res::ReadSectionFromElf(c.file, &error)) << c.what;
        EXPECT_FALSE(error.empty()) << c.what;
    }
}

TEST(ResourceReader, TemplatesCutShortAreRejected) {
    TestMachine machine(932, 0x0411);
    struct Case {
        LPCSTR name;
        LPCSTR type;
    } cases[] = {{MAKEINTRESOURCEA(IDD_MAIN), RT_DIALOG},
                 {MAKEINTRESOURCEA(IDR_MAINMENU), RT_MENU},
                 {MAKEINTRESOURCEA(IDR_CONTEXT), RT_MENU},
                 {"MAINACCEL", RT_ACCELERATOR}};
    for (const auto& c : cases) {
        auto bytes = Bytes(TestDll(), c.name, c.type);
        ASSERT_FALSE(bytes.empty());
        // The cuts go from nothing at all, through a few bytes of the header and half the
        // template, to one missing byte at the end.
        for (std::size_t cut :
             {std::size_t{0}, std::size_t{3}, bytes.size() / 2, bytes.size() - 1}) {
            auto part = bytes.first(cut);
            // Comparing the pointers is enough, because the predefined types are integers carried
            // in the pointer value.
            if (c.type == RT_DIALOG) {
                EXPECT_FALSE(res::ParseDialog(part)) << cut;
            } else if (c.type == RT_MENU) {
                EXPECT_FALSE(res::ParseMenu(part)) << cut;
            }
        }
    }
    auto version = Bytes(TestDll(), MAKEINTRESOURCEA(1), RT_VERSION);
    // The complete block has to yield the value first, which ties the failure below to the cut and
    // not to a wrong path.
    EXPECT_TRUE(res::FindVersionValue(version, "\\StringFileInfo\\041104b0\\ProductVersion"));
    EXPECT_FALSE(res::FindVersionValue(version.first(version.size() / 2),
                                       "\\StringFileInfo\\041104b0\\ProductVersion"));
}

}  // namespace
