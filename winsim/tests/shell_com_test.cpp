// The component library and its shell classes: apartments, strings, shell links saved and
// loaded again, the editions' special folders, and Windows Firewall's authorised applications
// where the edition has the firewall.
#include <windows.h>
#include <netfw.h>
#include <objbase.h>
#include <shlobj.h>
#include <shellapi.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "scratch_machine.h"
#include "winsim/testlib/shell_link.h"
#include "winsim/internal/named_faults.h"

namespace {

using winsim::Edition;
using winsim::testing::ScratchMachine;
using winsim::testing::TempMachine;

// Checks the simulated component library and shell by writing through one route and reading back
// through another: links are saved, inspected as bytes and loaded again, folders are asked for by
// path and by item list, and firewall entries are compared with the registry. Tests that use the
// Com guard declare it after the machine and before any Link; C++ destroys them in reverse, so a
// Link releases its interfaces before the apartment closes, and the apartment closes before the
// machine goes. The service pack given to Config decides the outcome of the firewall tests.
winsim::MachineConfig Config(Edition edition, int sp = -1) {
    winsim::MachineConfig c = winsim::testing::MachineOf("SHELLPC", edition);
    c.service_pack = sp;
    return c;
}

// One apartment for the life of the object.
struct Com {
    // S_OK, not S_FALSE: the thread must have no apartment open yet, so an initialisation left
    // unbalanced by an earlier test shows up here.
    Com() { EXPECT_EQ(CoInitialize(nullptr), S_OK); }
    ~Com() { CoUninitialize(); }
};

TEST(Com, ApartmentsStringsAndClasses) {
    TempMachine m(Edition::XP);
    IUnknown* unknown = nullptr;
    // This has to run before any initialisation, since it checks that creation is refused outside
    // an apartment.
    EXPECT_EQ(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                               reinterpret_cast<void**>(&unknown)),
              CO_E_NOTINITIALIZED);
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
    // A repeat in the same mode answers S_FALSE but still counts, while the refused change of mode
    // below does not. Two successes therefore need the two CoUninitialize calls further down.
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_FALSE);
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), RPC_E_CHANGED_MODE);
    // An interface identifier is passed as the class, so no registered class can match.
    EXPECT_EQ(CoCreateInstance(IID_IPersistFile, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                               reinterpret_cast<void**>(&unknown)),
              REGDB_E_CLASSNOTREG);
    ASSERT_EQ(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                               reinterpret_cast<void**>(&unknown)),
              S_OK);
    IPersistFile* file = nullptr;
    // The count is 1 on creation, 2 here, back to 1 when unknown is released and 0 with file.
    ASSERT_EQ(unknown->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)), S_OK);
    EXPECT_EQ(unknown->Release(), 1u);  // the persist interface still holds the object
    EXPECT_EQ(file->Release(), 0u);
    CoUninitialize();
    CoUninitialize();

    BSTR s = SysAllocString(u"ZQR4W");
    ASSERT_NE(s, nullptr);
    // The length excludes the terminator: five characters at 0 to 4 and the zero at index 5.
    EXPECT_EQ(SysStringLen(s), 5u);
    EXPECT_EQ(s[5], 0);
    SysFreeString(s);
    void* block = CoTaskMemAlloc(260);
    ASSERT_NE(block, nullptr);
    IMalloc* malloc = nullptr;
    ASSERT_EQ(SHGetMalloc(&malloc), S_OK);
    // SHGetMalloc must hand out the allocator behind CoTaskMemAlloc, or it could not size and free
    // this block. GetSize gives the 260 asked for, not a rounded size.
    EXPECT_EQ(malloc->GetSize(block), 260u);
    malloc->Free(block);
}

// SHELL32's icons come by index in both sizes, every place below the count the file answers;
// places past it, resource identifiers and other files give none.
TEST(ShellIcons, EveryPlaceBelowTheCountGivesBothSizes) {
    TempMachine m(winsim::Edition::Win98);
    HICON large = nullptr, small = nullptr;
    ASSERT_EQ(ExtractIconExA("C:\\WINDOWS\\SYSTEM\\SHELL32.DLL", 17, &large, &small, 1), 1u);
    for (auto [icon, size] : {std::pair{large, GetSystemMetrics(SM_CXICON)}, {small, GetSystemMetrics(SM_CXSMICON)}}) {
        ICONINFO info{};
        ASSERT_TRUE(GetIconInfo(icon, &info));
        BITMAP bm{};
        GetObjectA(info.hbmColor, sizeof bm, &bm);
        EXPECT_EQ(bm.bmWidth, size);
        // GetIconInfo hands the caller new colour and mask bitmaps, so both are deleted here
        // besides the icon itself.
        DeleteObject(info.hbmColor);
        DeleteObject(info.hbmMask);
        DestroyIcon(icon);
    }
    HICON several[3] = {};
    EXPECT_EQ(ExtractIconExA("shell32.dll", 168, nullptr, several, 3), 3u);  // 168, 169 and 170
    for (HICON h : several) EXPECT_TRUE(DestroyIcon(h));
    // Index -1 without arrays asks for the number of icons. With 171 the valid places run from 0
    // to 170.
    const UINT count = ExtractIconExA("SHELL32.DLL", -1, nullptr, nullptr, 0);
    EXPECT_EQ(count, 171u);
    for (int index = 0; index < static_cast<int>(count); ++index) {
        HICON big = nullptr, little = nullptr;
        ASSERT_EQ(ExtractIconExA("SHELL32.DLL", index, &big, &little, 1), 1u) << index;
        EXPECT_NE(big, nullptr) << index;
        EXPECT_NE(little, nullptr) << index;
        EXPECT_TRUE(DestroyIcon(big));
        EXPECT_TRUE(DestroyIcon(little));
    }
    // Filled with a non-null value so that a null the call writes can be told from a slot it left
    // alone.
    HICON pair[2] = {reinterpret_cast<HICON>(1), reinterpret_cast<HICON>(1)};
    EXPECT_EQ(ExtractIconExA("SHELL32.DLL", 170, nullptr, pair, 2), 1u);  // the last, then none
    EXPECT_NE(pair[0], nullptr);
    EXPECT_EQ(pair[1], nullptr);
    DestroyIcon(pair[0]);
    HICON none = reinterpret_cast<HICON>(1);
    EXPECT_EQ(ExtractIconExA("SHELL32.DLL", 171, nullptr, &none, 1), 0u);
    EXPECT_EQ(none, nullptr);
    // A negative index other than -1 names a resource identifier, here 17, which gets no answer
    // even though place 17 exists.
    EXPECT_EQ(ExtractIconExA("SHELL32.DLL", -17, nullptr, &none, 1), 0u);
    EXPECT_EQ(ExtractIconExA("NOTEPAD.EXE", 0, nullptr, &none, 1), 0u);

    // An image list keeps its own copy: the icon drawn from it outlives the caller's.
    HIMAGELIST list = ImageList_Create(16, 16, ILC_COLOR32 | ILC_MASK, 8, 8);
    ASSERT_EQ(ExtractIconExA("SHELL32.DLL", 17, nullptr, &small, 1), 1u);
    ASSERT_EQ(ImageList_AddIcon(list, small), 0);
    DestroyIcon(small);
    HDC dc = CreateCompatibleDC(nullptr);
    // A 32-bit surface, painted white before drawing: pixels the mask leaves out stay white and
    // the outline shows black.
    HBITMAP bits = CreateBitmap(16, 16, 1, 32, nullptr);
    HGDIOBJ old = SelectObject(dc, bits);
    RECT all{0, 0, 16, 16};
    FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    EXPECT_TRUE(ImageList_Draw(list, 0, dc, 0, 0, ILD_TRANSPARENT));
    EXPECT_EQ(GetPixel(dc, 4, 2), RGB(0, 0, 0));        // the printer's outline
    EXPECT_EQ(GetPixel(dc, 0, 0), RGB(255, 255, 255));  // transparent around it
    HICON copy = ImageList_GetIcon(list, 0, ILD_NORMAL);
    EXPECT_NE(copy, nullptr);
    DestroyIcon(copy);
    EXPECT_TRUE(ImageList_Draw(list, 0, dc, 0, 0, ILD_TRANSPARENT));
    EXPECT_EQ(GetPixel(dc, 4, 2), RGB(0, 0, 0));
    // A bitmap cannot be deleted while selected into a device context, so the old one goes back
    // first.
    SelectObject(dc, old);
    DeleteObject(bits);
    DeleteDC(dc);
    EXPECT_TRUE(ImageList_Destroy(list));
}

// Text in the machine's ANSI code page from UTF-8.
std::string Ansi(const char* utf8) {
    WCHAR wide[256] = {};
    // There is no direct conversion, so the text passes through UTF-16; -1 takes the terminator
    // along.
    MultiByteToWideChar(CP_UTF8, 0, utf8, -1, wide, 256);
    char ansi[512] = {};
    // Characters the code page lacks are replaced, so callers have to compare with this result and
    // not with the UTF-8 text.
    WideCharToMultiByte(CP_ACP, 0, wide, -1, ansi, sizeof ansi, nullptr, nullptr);
    return ansi;
}

std::string FileBytes(const TempMachine& m, const char* path) {
    return m.Read(path);
}

uint32_t U32At(const std::string& bytes, size_t at) {
    uint32_t v = 0;
    // Copying avoids an unaligned read and takes the host's byte order, which has to be
    // little-endian as in the file. There is no bounds check: at + 4 must not exceed the size, so
    // the caller asserts the size first.
    std::memcpy(&v, bytes.data() + at, 4);
    return v;
}

// An object of the shell link class with its file interface, released at the end.
struct Link {
    IShellLinkA* link = nullptr;
    IPersistFile* file = nullptr;
    Link() {
        // EXPECT and not ASSERT, because ASSERT returns from the function and gtest does not allow
        // that in a constructor; the null checks here and in the destructor cover a failed
        // creation.
        EXPECT_EQ(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                                   reinterpret_cast<void**>(&link)),
                  S_OK);
        if (link) {
            EXPECT_EQ(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)), S_OK);
        }
    }
    ~Link() {
        // Both interfaces hold a reference of their own, so both are released, and null ones are
        // skipped.
        if (file) file->Release();
        if (link) link->Release();
    }
    std::string Path(DWORD flags = SLGP_UNCPRIORITY) const {
        // The zeroed buffer makes a failed call read as an empty string; the same holds for the
        // other text getters.
        char text[MAX_PATH] = {};
        link->GetPath(text, MAX_PATH, nullptr, flags);
        return text;
    }
    // "file,index"
    std::string Icon() const {
        char file[MAX_PATH] = {};
        int index = 0;
        link->GetIconLocation(file, MAX_PATH, &index);
        return std::string(file) + "," + std::to_string(index);
    }
    int Show() const {
        int show = 0;
        link->GetShowCmd(&show);
        return show;
    }
    // Get is a pointer to a member taking a buffer and its size, which suits GetArguments,
    // GetDescription and GetWorkingDirectory; GetPath and GetIconLocation take more arguments and
    // have their own wrappers above.
    template <typename Get>
    std::string Text(Get get) const {
        char text[MAX_PATH] = {};
        (link->*get)(text, MAX_PATH);
        return text;
    }
};

// The file is the shell's binary link format: the 76-byte header with the link class, then
// LinkInfo with the target as local base path and the strings; NT writes them in UTF-16, 9x in
// its ANSI code page. Loaded again, it gives back every field.
TEST(ShellLink, ALinkSavedIsTheLinkLoaded) {
    for (auto edition : {Edition::Win98, Edition::Win2000}) {
        SCOPED_TRACE(winsim::EditionName(edition));
        TempMachine m(edition);
        Com com;
        m.Write("C:\\WINDOWS\\target.exe", "program");
        const std::string description = Ansi("アンインストール");
        {
            // The saving object ends with this block, so what the second object gives back can
            // come from the file alone.
            Link l;
            l.link->SetPath("C:\\WINDOWS\\target.exe");
            l.link->SetArguments("/S /A");
            l.link->SetDescription(description.c_str());
            l.link->SetWorkingDirectory("C:\\WINDOWS");
            l.link->SetIconLocation("C:\\WINDOWS\\target.exe", 2);
            l.link->SetShowCmd(SW_SHOWMAXIMIZED);
            // S_OK means changed and S_FALSE unchanged. Saving with TRUE makes the file the
            // object's current one and clears the mark.
            EXPECT_EQ(l.file->IsDirty(), S_OK);
            ASSERT_EQ(l.file->Save(u"C:\\WINDOWS\\Uninstall.lnk", TRUE), S_OK);
            EXPECT_EQ(l.file->IsDirty(), S_FALSE);
        }
        const std::string bytes = FileBytes(m, "C:\\WINDOWS\\Uninstall.lnk");
        ASSERT_GT(bytes.size(), 0x4Cu);
        EXPECT_EQ(U32At(bytes, 0), 0x4Cu);
        // The class identifier as laid out in memory: its first three fields are little-endian, so
        // 00021401 appears as 01 14 02 00, and the last eight bytes stand in order.
        const unsigned char clsid[16] = {0x01, 0x14, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00,
                                         0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};
        EXPECT_EQ(std::memcmp(bytes.data() + 4, clsid, 16), 0);
        // Low byte of the flags: 0x02 LinkInfo + 0x04 name + 0x10 working folder + 0x20 arguments
        // + 0x40 icon location = 0x76, and 0x80 for Unicode makes 0xF6 on Windows 2000. Bit 0x01,
        // an item list, and 0x08, a relative path, stay clear.
        const uint32_t flags = U32At(bytes, 0x14);
        // LinkInfo, name, working folder, arguments, icon location; Unicode on NT only.
        EXPECT_EQ(flags & 0xFF, edition == Edition::Win2000 ? 0xF6u : 0x76u);
        EXPECT_EQ(U32At(bytes, 0x34), 7u);  // the program's size in the header
        EXPECT_EQ(U32At(bytes, 0x38), 2u);       // icon index
        EXPECT_EQ(U32At(bytes, 0x3C), static_cast<uint32_t>(SW_SHOWMAXIMIZED));
        // The terminator is part of the search: the path must stand there in single bytes, on NT
        // too, where the UTF-16 strings have a zero after each letter and cannot match.
        EXPECT_NE(bytes.find(std::string("C:\\WINDOWS\\target.exe") + '\0'), std::string::npos)
            << "the local base path";

        Link l;
        EXPECT_EQ(l.file->Load(u"C:\\WINDOWS\\Missing.lnk", STGM_READ), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
        ASSERT_EQ(l.file->Load(u"C:\\WINDOWS\\Uninstall.lnk", STGM_READ), S_OK);
        EXPECT_EQ(l.link->Resolve(nullptr, SLR_NO_UI | SLR_ANY_MATCH), S_OK);
        EXPECT_EQ(l.Path(), "C:\\WINDOWS\\target.exe");
        EXPECT_EQ(l.Text(&IShellLinkA::GetArguments), "/S /A");
        EXPECT_EQ(l.Text(&IShellLinkA::GetDescription), description);
        EXPECT_EQ(l.Text(&IShellLinkA::GetWorkingDirectory), "C:\\WINDOWS");
        EXPECT_EQ(l.Icon(), "C:\\WINDOWS\\target.exe,2");
        EXPECT_EQ(l.Show(), SW_SHOWMAXIMIZED);
        // A target that went is not found again.
        DeleteFileA("C:\\WINDOWS\\target.exe");
        EXPECT_TRUE(FAILED(l.link->Resolve(nullptr, SLR_NO_UI | SLR_ANY_MATCH)));
    }
}

// Links written by Windows' own shell: with the item list, the volume's LinkInfo, UTF-16 strings
// and a tracker block; only an item list (short names, given back in their long form); a target
// on a share (preferred with SLGP_UNCPRIORITY); a 9x link with single-byte strings.
TEST(ShellLink, LinksWindowsWroteAreRead) {
    TempMachine m(Edition::XP);
    Com com;
    // The target exists so that Resolve finds it and the folder has a short name to ask for.
    m.Write("C:\\Program Files\\Kavro\\ZQR4WUN.EXE", "program");
    char short_folder[MAX_PATH] = {};
    ASSERT_GT(GetShortPathNameA("C:\\Program Files", short_folder, MAX_PATH), 0u);
    // Drops "C:\", three characters, leaving the folder's name alone, for instance "PROGRA~1" from
    // "C:\PROGRA~1".
    const std::string program_files = std::string(short_folder).substr(3);
    using winsim::testing::WindowsLink;
    auto write = [&](const char* name, const WindowsLink& l) {
        auto bytes = winsim::testing::WindowsLinkBytes(l);
        m.Write(name, std::string(bytes.begin(), bytes.end()));
    };
    WindowsLink full;
    // Item names go one per level below the drive; the first is the short name, which Path has to
    // give back as "Program Files".
    full.items = {program_files, "Kavro", "ZQR4WUN.EXE"};
    full.local_base_path = "C:\\Program Files\\Kavro\\ZQR4WUN.EXE";
    full.description = u"Uninstaller";
    full.relative_path = u"..\\..\\..\\Program Files\\Kavro\\ZQR4WUN.EXE";
    full.working_dir = u"C:\\Program Files\\Kavro";
    full.arguments = u"/S";
    full.icon_location = u"%SystemRoot%\\system32\\SHELL32.dll";
    full.icon_index = 31;
    full.show = 7;
    write("C:\\full.lnk", full);
    WindowsLink items_only;
    // Nothing but the item list describes the target here, so the path checked below must be
    // rebuilt from it.
    items_only.items = full.items;
    write("C:\\items.lnk", items_only);
    WindowsLink shared;
    // Without a drive the link has no local volume. The expected path joins the share and the
    // suffix with a backslash: \\SERVER\TOOLS and bin\tool.exe.
    shared.drive.clear();
    shared.net_name = "\\\\SERVER\\TOOLS";
    shared.path_suffix = "bin\\tool.exe";
    write("C:\\shared.lnk", shared);
    WindowsLink ansi = full;
    ansi.unicode = false;
    write("C:\\ansi.lnk", ansi);

    {
        Link l;
        ASSERT_EQ(l.file->Load(u"C:\\full.lnk", STGM_READ), S_OK);
        EXPECT_EQ(l.link->Resolve(nullptr, SLR_NO_UI | SLR_ANY_MATCH), S_OK);
        EXPECT_EQ(l.Path(), "C:\\Program Files\\Kavro\\ZQR4WUN.EXE");
        EXPECT_EQ(l.Text(&IShellLinkA::GetDescription), "Uninstaller");
        EXPECT_EQ(l.Text(&IShellLinkA::GetWorkingDirectory), "C:\\Program Files\\Kavro");
        EXPECT_EQ(l.Text(&IShellLinkA::GetArguments), "/S");
        EXPECT_EQ(l.Icon(), "%SystemRoot%\\system32\\SHELL32.dll,31");
        EXPECT_EQ(l.Show(), SW_SHOWMINNOACTIVE);
    }
    {
        Link l;
        ASSERT_EQ(l.file->Load(u"C:\\items.lnk", STGM_READ), S_OK);
        // No Resolve comes first: loading alone has to turn short names into long ones.
        EXPECT_EQ(l.Path(), "C:\\Program Files\\Kavro\\ZQR4WUN.EXE");
    }
    {
        Link l;
        ASSERT_EQ(l.file->Load(u"C:\\shared.lnk", STGM_READ), S_OK);
        EXPECT_EQ(l.Path(), "\\\\SERVER\\TOOLS\\bin\\tool.exe");
        EXPECT_EQ(l.Path(0), "\\\\SERVER\\TOOLS\\bin\\tool.exe");  // the only path it has
    }
    {
        Link l;
        ASSERT_EQ(l.file->Load(u"C:\\ansi.lnk", STGM_READ), S_OK);
        EXPECT_EQ(l.Path(), "C:\\Program Files\\Kavro\\ZQR4WUN.EXE");
        EXPECT_EQ(l.Text(&IShellLinkA::GetArguments), "/S");
    }
    // A link winsim writes to a share keeps it as the network path.
    {
        Link l;
        // Nothing in the test creates this share; setting and saving its path must not depend on
        // reaching the target.
        l.link->SetPath("\\\\SERVER\\TOOLS\\bin\\tool.exe");
        ASSERT_EQ(l.file->Save(u"C:\\mine.lnk", TRUE), S_OK);
    }
    Link l;
    ASSERT_EQ(l.file->Load(u"C:\\mine.lnk", STGM_READ), S_OK);
    EXPECT_EQ(l.Path(), "\\\\SERVER\\TOOLS\\bin\\tool.exe");
}

// A file that is no link, or a link whose sizes or offsets point outside it, fails to load with
// an error and leaves the object as it was.
TEST(ShellLink, AFileThatIsNoLinkFailsToLoad) {
    TempMachine m(Edition::XP);
    Com com;
    winsim::testing::WindowsLink good;
    good.items = {"WINDOWS", "NOTEPAD.EXE"};
    good.local_base_path = "C:\\WINDOWS\\NOTEPAD.EXE";
    good.arguments = u"/p";
    auto bytes = winsim::testing::WindowsLinkBytes(good);
    const std::string link(bytes.begin(), bytes.end());
    std::string bad_size = link;
    bad_size[0] = 0x4D;
    std::string bad_class = link;
    bad_class[4] ^= 1;
    std::string big_list = link;
    // The two bytes read as little-endian 0x7FFF, or 32767 bytes.
    big_list[0x4C] = char(0xFF), big_list[0x4D] = char(0x7F);  // an item list past the end
    // LinkInfo follows the 0x4C header bytes, the list's two-byte size and the list itself: a size
    // of 0x30 would put it at 0x4C + 2 + 0x30 = 0x7E. The bytes go through unsigned char because a
    // signed char above 0x7F would add high bits. The untouched link is read here, not big_list.
    const size_t info = 0x4C + 2 + (static_cast<unsigned char>(link[0x4C]) | static_cast<unsigned char>(link[0x4D]) << 8);
    std::string big_info = link;
    // Byte 3 is the top of a little-endian 32-bit size, so 0x40 makes it at least 0x40000000.
    big_info[info + 3] = 0x40;  // a LinkInfo size past the end
    std::string bad_path = link;
    bad_path[info + 16] = char(0xF0);  // the local base path's offset outside the LinkInfo
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"text", "[WinsimShellLink]\r\nPath=C:\\WINDOWS\\NOTEPAD.EXE\r\n"},
        {"header only", link.substr(0, 0x40)},
        {"cut in its strings", link.substr(0, link.size() - 0x60 - 4 - 3)},
        {"another header size", bad_size},
        {"another class", bad_class},
        {"item list past the end", big_list},
        {"LinkInfo past the end", big_info},
        {"path outside the LinkInfo", bad_path},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        m.Write("C:\\bad.lnk", c.bytes);
        Link l;
        // A path set beforehand shows whether a failed load wrote anything: it must still be there
        // afterwards.
        l.link->SetPath("C:\\KEPT.EXE");
        EXPECT_TRUE(FAILED(l.file->Load(u"C:\\bad.lnk", STGM_READ)));
        EXPECT_EQ(l.Path(), "C:\\KEPT.EXE");
    }
    // The unchanged bytes load, so the failures above come from the damage and not from the way
    // the link was built.
    m.Write("C:\\good.lnk", link);
    Link l;
    ASSERT_EQ(l.file->Load(u"C:\\good.lnk", STGM_READ), S_OK);
    EXPECT_EQ(l.Path(), "C:\\WINDOWS\\NOTEPAD.EXE");
    EXPECT_EQ(l.Text(&IShellLinkA::GetArguments), "/p");
}

TEST(SpecialFolders, EachEditionHasItsFolders) {
    struct Case {
        Edition edition;
        int folder;
        const char* path;  // nullptr: the edition has no such folder
    } cases[] = {
        {Edition::Win95, CSIDL_PROGRAMS, "C:\\WINDOWS\\Start Menu\\Programs"},
        {Edition::Win98, CSIDL_STARTUP, "C:\\WINDOWS\\Start Menu\\Programs\\StartUp"},
        {Edition::Win98, CSIDL_COMMON_PROGRAMS, nullptr},
        {Edition::WinMe, CSIDL_COMMON_DESKTOPDIRECTORY, nullptr},
        {Edition::Win98, CSIDL_PROGRAM_FILES, nullptr},
        {Edition::WinMe, CSIDL_PROGRAM_FILES, "C:\\Program Files"},
        {Edition::NT4, CSIDL_COMMON_PROGRAMS,
         "C:\\WINDOWS\\Profiles\\All Users\\Start Menu\\Programs"},
        {Edition::NT4, CSIDL_PROGRAMS, "C:\\WINDOWS\\Profiles\\USER\\Start Menu\\Programs"},
        {Edition::NT4, CSIDL_PROGRAM_FILES, nullptr},
        {Edition::Win2000, CSIDL_COMMON_STARTUP,
         "C:\\Documents and Settings\\All Users\\Start Menu\\Programs\\Startup"},
        {Edition::XP, CSIDL_COMMON_DESKTOPDIRECTORY,
         "C:\\Documents and Settings\\All Users\\Desktop"},
        {Edition::Win2003, CSIDL_PROGRAM_FILES, "C:\\Program Files"},
        {Edition::Vista, CSIDL_COMMON_PROGRAMS,
         "C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs"},
        {Edition::Vista, CSIDL_COMMON_DESKTOPDIRECTORY, "C:\\Users\\Public\\Desktop"},
        {Edition::Win95, CSIDL_FONTS, "C:\\WINDOWS\\Fonts"},
        {Edition::XP, CSIDL_FONTS, "C:\\WINDOWS\\Fonts"},
        {Edition::Win98, CSIDL_PERSONAL, "C:\\My Documents"},
        {Edition::Win98, CSIDL_SENDTO, "C:\\WINDOWS\\SendTo"},
        {Edition::Win98, CSIDL_TEMPLATES, "C:\\WINDOWS\\ShellNew"},
        {Edition::Win98, CSIDL_LOCAL_APPDATA, nullptr},
        {Edition::Win98, CSIDL_COMMON_APPDATA, nullptr},
        {Edition::WinMe, CSIDL_MYPICTURES, "C:\\My Documents\\My Pictures"},
        {Edition::NT4, CSIDL_PERSONAL, "C:\\WINDOWS\\Profiles\\USER\\My Documents"},
        {Edition::NT4, CSIDL_PROFILE, nullptr},
        {Edition::XP, CSIDL_PERSONAL, "C:\\Documents and Settings\\USER\\My Documents"},
        {Edition::XP, CSIDL_LOCAL_APPDATA, "C:\\Documents and Settings\\USER\\Local Settings\\Application Data"},
        {Edition::XP, CSIDL_HISTORY, "C:\\Documents and Settings\\USER\\Local Settings\\History"},
        {Edition::XP, CSIDL_COMMON_APPDATA, "C:\\Documents and Settings\\All Users\\Application Data"},
        {Edition::XP, CSIDL_COMMON_DOCUMENTS, "C:\\Documents and Settings\\All Users\\Documents"},
        {Edition::XP, CSIDL_PROFILE, "C:\\Documents and Settings\\USER"},
        {Edition::XP, CSIDL_PROGRAM_FILES_COMMON, "C:\\Program Files\\Common Files"},
        {Edition::Win2000, CSIDL_NETHOOD, "C:\\Documents and Settings\\USER\\NetHood"},
        {Edition::Vista, CSIDL_PERSONAL, "C:\\Users\\USER\\Documents"},
        {Edition::Vista, CSIDL_LOCAL_APPDATA, "C:\\Users\\USER\\AppData\\Local"},
        {Edition::Vista, CSIDL_COMMON_APPDATA, "C:\\ProgramData"},
        {Edition::Vista, CSIDL_NETHOOD, "C:\\Users\\USER\\AppData\\Roaming\\Microsoft\\Windows\\Network Shortcuts"},
        {Edition::XP, CSIDL_PRINTERS, nullptr},  // virtual folders have no path
        {Edition::Win98, CSIDL_DRIVES, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(winsim::EditionName(c.edition)) + " folder " +
                     std::to_string(c.folder));
        // A new machine for every row, so folders made by one edition cannot answer for another.
        ScratchMachine m(Config(c.edition));
        char direct[MAX_PATH] = {};
        // FALSE asks for no creation. The result is compared with a bool, so success has to be
        // exactly 1.
        EXPECT_EQ(SHGetSpecialFolderPathA(nullptr, direct, c.folder, FALSE), c.path != nullptr);
        if (c.path) {
            EXPECT_STREQ(direct, c.path);
        }
        LPITEMIDLIST list = nullptr;
        HRESULT hr = SHGetSpecialFolderLocation(nullptr, c.folder, &list);
        if (!c.path) {
            EXPECT_TRUE(FAILED(hr));
            EXPECT_EQ(list, nullptr);
            continue;
        }
        ASSERT_EQ(hr, S_OK);
        char path[MAX_PATH] = {};
        EXPECT_TRUE(SHGetPathFromIDListA(list, path));
        EXPECT_STREQ(path, c.path);
        IMalloc* malloc = nullptr;
        ASSERT_EQ(SHGetMalloc(&malloc), S_OK);
        // The list is allocated by the shell and freed by the caller through the shell's
        // allocator.
        malloc->Free(list);
        malloc->Release();
    }
}

// The list's value of a program, or "".
std::string ListEntry(const char* path) {
    HKEY key;
    // A missing key and a missing value both give an empty string, so callers see "not listed"
    // either way.
    if (RegOpenKeyExA(
            HKEY_LOCAL_MACHINE,
            "SYSTEM\\CurrentControlSet\\Services\\SharedAccess\\Parameters\\FirewallPolicy\\"
            "StandardProfile\\AuthorizedApplications\\List",
            0, KEY_READ, &key) != ERROR_SUCCESS)
        return {};
    char data[512] = {};
    // One byte is held back: the registry does not promise a terminator, and the last zero of the
    // buffer then serves as one.
    DWORD size = sizeof data - 1;
    LONG r = RegQueryValueExA(key, path, nullptr, nullptr, reinterpret_cast<LPBYTE>(data), &size);
    RegCloseKey(key);
    return r == ERROR_SUCCESS ? data : "";
}

// Walks from the manager through the local policy and current profile to the list. Returns null
// when a step fails; otherwise the caller owns the reference and must release it.
INetFwAuthorizedApplications* Applications() {
    INetFwMgr* manager = nullptr;
    if (FAILED(CoCreateInstance(CLSID_NetFwMgr, nullptr, CLSCTX_INPROC_SERVER, IID_INetFwMgr,
                                reinterpret_cast<void**>(&manager))))
        return nullptr;
    INetFwPolicy* policy = nullptr;
    INetFwProfile* profile = nullptr;
    INetFwAuthorizedApplications* apps = nullptr;
    if (SUCCEEDED(manager->get_LocalPolicy(&policy)) &&
        SUCCEEDED(policy->get_CurrentProfile(&profile)))
        profile->get_AuthorizedApplications(&apps);
    // apps holds its own reference, so the objects on the way can go at once; a failed step left
    // its pointer null.
    if (profile) profile->Release();
    if (policy) policy->Release();
    manager->Release();
    return apps;
}

TEST(Firewall, AuthorisedApplicationsAreKeptWhereWindowsKeepsThem) {
    // Service pack 2 brings the firewall to XP; the last firewall test expects no such class with
    // pack 1.
    ScratchMachine m(Config(Edition::XP, 2));
    Com com;
    INetFwAuthorizedApplications* apps = Applications();
    ASSERT_NE(apps, nullptr);
    INetFwAuthorizedApplication* app = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_NetFwAuthorizedApplication, nullptr, CLSCTX_INPROC_SERVER,
                               IID_INetFwAuthorizedApplication, reinterpret_cast<void**>(&app)),
              S_OK);
    BSTR path = SysAllocString(u"C:\\WINDOWS\\system32\\ZQR4WRPA.EXE");
    BSTR name = SysAllocString(u"ZQR4W");
    app->put_ProcessImageFileName(path);
    app->put_Name(name);
    app->put_Enabled(VARIANT_TRUE);
    ASSERT_EQ(apps->Add(app), S_OK);
    app->Release();
    // Path, scope, state and name joined by colons. The scope was not set here, so "*" is the
    // default. The entry outlasts app, released above.
    EXPECT_EQ(ListEntry("C:\\WINDOWS\\system32\\ZQR4WRPA.EXE"),
              "C:\\WINDOWS\\system32\\ZQR4WRPA.EXE:*:Enabled:ZQR4W");

    // Found again without regard to case, with its name and state.
    BSTR upper = SysAllocString(u"c:\\windows\\SYSTEM32\\zqr4wrpa.exe");
    INetFwAuthorizedApplication* found = nullptr;
    ASSERT_EQ(apps->Item(upper, &found), S_OK);
    BSTR got = nullptr;
    found->get_Name(&got);
    EXPECT_EQ(std::u16string(got), u"ZQR4W");
    SysFreeString(got);
    VARIANT_BOOL enabled = VARIANT_FALSE;
    found->get_Enabled(&enabled);
    EXPECT_EQ(enabled, VARIANT_TRUE);
    // Disabled: the entry says so and the program stays listed.
    found->put_Enabled(VARIANT_FALSE);
    // Adding a program already listed replaces its entry, and the count of 1 below confirms there
    // is no second.
    ASSERT_EQ(apps->Add(found), S_OK);
    found->Release();
    EXPECT_EQ(ListEntry("C:\\WINDOWS\\system32\\ZQR4WRPA.EXE"),
              "C:\\WINDOWS\\system32\\ZQR4WRPA.EXE:*:Disabled:ZQR4W");
    long count = 0;
    apps->get_Count(&count);
    EXPECT_EQ(count, 1);

    BSTR other = SysAllocString(u"C:\\OTHER.EXE");
    // found still holds the pointer released above; a failed lookup has to set it to null.
    EXPECT_TRUE(FAILED(apps->Item(other, &found)));
    EXPECT_EQ(found, nullptr);
    EXPECT_EQ(apps->Remove(upper), S_OK);
    EXPECT_EQ(ListEntry("C:\\WINDOWS\\system32\\ZQR4WRPA.EXE"), "");
    EXPECT_TRUE(FAILED(apps->Item(path, &found)));
    for (BSTR s : {path, name, upper, other}) SysFreeString(s);
    apps->Release();
}

TEST(Firewall, AnArmedRemovalFaultFailsAndKeepsTheProgramListed) {
    ScratchMachine m(Config(Edition::XP, 2));
    Com com;
    INetFwAuthorizedApplications* apps = Applications();
    ASSERT_NE(apps, nullptr);
    // Listed as the first test lists a program, then armed to fail its removal.
    BSTR path = SysAllocString(u"C:\\WINDOWS\\system32\\ZQR4WRPK.exe");
    {
        INetFwAuthorizedApplication* app = nullptr;
        ASSERT_EQ(CoCreateInstance(CLSID_NetFwAuthorizedApplication, nullptr, CLSCTX_INPROC_SERVER,
                                   IID_INetFwAuthorizedApplication, reinterpret_cast<void**>(&app)),
                  S_OK);
        // The path alone is set; name and state keep their defaults, so the checks below ask just
        // whether an entry exists.
        app->put_ProcessImageFileName(path);
        ASSERT_EQ(apps->Add(app), S_OK);
        app->Release();
    }
    // Armed in lower case while the program is listed in mixed case, so the fault has to match
    // without regard to case. The Win32 code 5 comes back from Remove as the HRESULT 0x80070005.
    ASSERT_TRUE(winsim::ArmNamedFault(winsim::NamedFaultKind::FirewallRemove,
                                      "c:\\windows\\system32\\zqr4wrpk.exe", ERROR_ACCESS_DENIED));
    EXPECT_EQ(apps->Remove(path), HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED));
    EXPECT_NE(ListEntry("C:\\WINDOWS\\system32\\ZQR4WRPK.exe"), "");
    winsim::ClearNamedFaults();
    EXPECT_EQ(apps->Remove(path), S_OK);
    EXPECT_EQ(ListEntry("C:\\WINDOWS\\system32\\ZQR4WRPK.exe"), "");
    SysFreeString(path);
    apps->Release();
}

TEST(Firewall, EditionsBeforeTheFirewallHaveNoSuchClass) {
    // XP with pack 1 and Server 2003 without a pack lie just below the limit; the machine after
    // the loop, 2003 with pack 1, lies just above it.
    for (auto [edition, sp] : {std::pair{Edition::Win2000, -1}, std::pair{Edition::XP, 1},
                               std::pair{Edition::Win2003, 0}, std::pair{Edition::Win98, -1}}) {
        SCOPED_TRACE(winsim::EditionName(edition));
        ScratchMachine m(Config(edition, sp));
        Com com;
        INetFwMgr* manager = nullptr;
        EXPECT_EQ(CoCreateInstance(CLSID_NetFwMgr, nullptr, CLSCTX_INPROC_SERVER, IID_INetFwMgr,
                                   reinterpret_cast<void**>(&manager)),
                  REGDB_E_CLASSNOTREG);
    }
    ScratchMachine m(Config(Edition::Win2003, 1));
    Com com;
    INetFwAuthorizedApplications* apps = Applications();
    ASSERT_NE(apps, nullptr);
    apps->Release();
}

}  // namespace

namespace {

// Unlike ListEntry this separates a missing key from a missing value, which the test below needs
// for editions without the Windows NT key.
std::string ReadText(HKEY root, const char* key, const char* value) {
    HKEY k;
    if (RegOpenKeyExA(root, key, 0, KEY_READ, &k) != ERROR_SUCCESS) return "<no key>";
    char data[MAX_PATH] = {};
    DWORD size = sizeof data - 1;
    LONG r = RegQueryValueExA(k, value, nullptr, nullptr, reinterpret_cast<LPBYTE>(data), &size);
    RegCloseKey(k);
    return r == ERROR_SUCCESS ? data : "<none>";
}

std::string Folder(int csidl) {
    LPITEMIDLIST list = nullptr;
    // The text matches ReadText's answer for a missing value, so the two results can be compared
    // directly.
    if (FAILED(SHGetSpecialFolderLocation(nullptr, csidl, &list))) return "<none>";
    char path[MAX_PATH] = {};
    SHGetPathFromIDListA(list, path);
    ILFree(list);
    return path;
}

// A new machine's registry names the shell's folders, Program Files, the system root, the
// console's input method and the RunOnce key, as a fresh installation of its edition does.
TEST(NewMachine, TheRegistryHoldsWhatAFreshInstallationHolds) {
    const char* shell_folders =
        "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
    for (Edition e : {Edition::Win98, Edition::NT4, Edition::XP, Edition::Vista}) {
        SCOPED_TRACE(winsim::EditionName(e));
        ScratchMachine m(Config(e));
        bool nt = winsim::IsNT(e);
        EXPECT_EQ(ReadText(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion",
                           "ProgramFilesDir"),
                  "C:\\Program Files");
        // The registry is held against the shell's own answer; the paths themselves are pinned
        // down by the special folders test.
        EXPECT_EQ(ReadText(HKEY_CURRENT_USER, shell_folders, "Programs"), Folder(CSIDL_PROGRAMS));
        EXPECT_EQ(ReadText(HKEY_CURRENT_USER, shell_folders, "Startup"), Folder(CSIDL_STARTUP));
        for (auto [name, csidl] : {std::pair{"Common Programs", CSIDL_COMMON_PROGRAMS},
                                   std::pair{"Common Startup", CSIDL_COMMON_STARTUP},
                                   std::pair{"Common Desktop", CSIDL_COMMON_DESKTOPDIRECTORY}}) {
            // On 98 no common folder is expected, apart from the Startup folder handled next.
            std::string want = nt ? Folder(csidl) : std::string("<none>");
            // 98 and Me name all users' Startup folder, which the shell's call does not give.
            if (e == Edition::Win98 && csidl == CSIDL_COMMON_STARTUP)
                want = "C:\\WINDOWS\\All Users\\Start Menu\\Programs\\StartUp";
            std::string got = ReadText(HKEY_LOCAL_MACHINE, shell_folders, name);
            // A missing Shell Folders key under HKEY_LOCAL_MACHINE counts like a missing value, as
            // either way nothing is named.
            EXPECT_EQ(got == "<no key>" ? std::string("<none>") : got, want) << name;
            if (want != "<none>") {
                EXPECT_NE(GetFileAttributesA(want.c_str()), INVALID_FILE_ATTRIBUTES) << want;
            }
        }
        EXPECT_EQ(ReadText(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion",
                           "SystemRoot"),
                  nt ? "C:\\WINDOWS" : "<no key>");
        HKEY key;
        // value stays 0 when the key is absent, which is what the check expects outside NT.
        DWORD value = 0, size = sizeof value;
        bool console =
            RegOpenKeyExA(HKEY_CURRENT_USER, "Console", 0, KEY_READ, &key) == ERROR_SUCCESS;
        if (console) {
            RegQueryValueExA(key, "LoadConIme", nullptr, nullptr, reinterpret_cast<LPBYTE>(&value),
                             &size);
            RegCloseKey(key);
        }
        EXPECT_EQ(console, nt);
        EXPECT_EQ(value, nt ? 1u : 0u);
        // The key must open; its contents are not looked at.
        EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE,
                                "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunOnce", 0,
                                KEY_READ, &key),
                  ERROR_SUCCESS);
        RegCloseKey(key);
    }
}

}  // namespace
