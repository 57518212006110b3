// The machine's global atom table, as every process of it sees it: a name in any letter case
// is one atom and each add counts; a name over 255 characters is refused; the name comes back
// cut to the buffer; an atom goes with its last delete. Integer atoms need no table.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "winsim/testlib.h"

namespace {

using winsim::testing::Machine;
using winsim::testing::MachineOptions;

class Atoms : public ::testing::Test {
  protected:
    void SetUp() override { machine_.Attach(); }
    void TearDown() override { machine_.Detach(); }
    static std::string NameOf(ATOM atom, int size = 300) {
        std::string buffer(static_cast<size_t>(size), '\x7f');
        UINT n = GlobalGetAtomNameA(atom, buffer.data(), size);
        return n ? buffer.substr(0, n) : std::string("(none)");
    }
    Machine machine_{MachineOptions{.edition = "98", .codepage = 932}};
};

TEST_F(Atoms, ANameInAnyCaseIsOneAtomThatGoesWithItsLastDelete) {
    ATOM atom = GlobalAddAtomA("C:\\WINDOWS\\MEDIA\\Ding.wav");
    ASSERT_GE(atom, 0xC000);
    EXPECT_EQ(GlobalAddAtomA("c:\\windows\\media\\DING.WAV"), atom);
    EXPECT_EQ(GlobalFindAtomA("C:\\Windows\\Media\\ding.wav"), atom);
    EXPECT_EQ(NameOf(atom), "C:\\WINDOWS\\MEDIA\\Ding.wav") << "the name as first added";
    // Another thread (its own connection to the host) sees the same table.
    ATOM seen = 0;
    std::thread([&] { seen = GlobalFindAtomA("C:\\WINDOWS\\MEDIA\\DING.WAV"); }).join();
    EXPECT_EQ(seen, atom);
    ATOM other = GlobalAddAtomA("PrinterError");
    EXPECT_NE(other, atom);

    EXPECT_EQ(GlobalDeleteAtom(atom), 0) << "one of two adds dropped";
    EXPECT_EQ(GlobalFindAtomA("C:\\WINDOWS\\MEDIA\\Ding.wav"), atom);
    EXPECT_EQ(GlobalDeleteAtom(atom), 0);
    SetLastError(0);
    EXPECT_EQ(GlobalFindAtomA("C:\\WINDOWS\\MEDIA\\Ding.wav"), 0);
    EXPECT_EQ(NameOf(atom), "(none)");
    EXPECT_EQ(GlobalDeleteAtom(atom), atom) << "a delete of an atom that is gone fails";
    EXPECT_EQ(GlobalDeleteAtom(other), 0);
}

TEST_F(Atoms, LongNamesAreRefusedAndNamesAreCutToTheBuffer) {
    std::string longest(255, 'a');
    ATOM atom = GlobalAddAtomA(longest.c_str());
    ASSERT_NE(atom, 0);
    EXPECT_EQ(NameOf(atom), longest);
    SetLastError(0);
    EXPECT_EQ(GlobalAddAtomA((longest + "b").c_str()), 0) << "256 characters";
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(GlobalAddAtomA(""), 0);
    GlobalDeleteAtom(atom);

    // "あいう" in code page 932: a cut never splits a character.
    ATOM kana = GlobalAddAtomA("\x82\xa0\x82\xa2\x82\xa4");
    ASSERT_NE(kana, 0);
    const struct {
        int size;
        const char* name;
    } cuts[] = {{7, "\x82\xa0\x82\xa2\x82\xa4"}, {6, "\x82\xa0\x82\xa2"}, {5, "\x82\xa0\x82\xa2"}, {2, "(none)"}};
    for (const auto& c : cuts) {
        SCOPED_TRACE(c.size);
        EXPECT_EQ(NameOf(kana, c.size), c.name);
    }
    char small[4];
    EXPECT_EQ(GlobalGetAtomNameA(GlobalAddAtomA("abcdef"), small, sizeof small), 3u);
    EXPECT_STREQ(small, "abc");
}

TEST_F(Atoms, IntegerAtomsAreTheirNumbers) {
    EXPECT_EQ(GlobalAddAtomA(MAKEINTATOM(1234)), 1234);
    EXPECT_EQ(GlobalAddAtomA("#1234"), 1234);
    EXPECT_EQ(NameOf(1234), "#1234");
    EXPECT_EQ(GlobalDeleteAtom(1234), 0);
    EXPECT_EQ(GlobalAddAtomA(MAKEINTATOM(0)), 0);
    EXPECT_EQ(GlobalAddAtomA("#49152"), 0) << "0xC000 is no integer atom";
}

}  // namespace
