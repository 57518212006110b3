// The class library's strings, string arrays and text files, in process on a scratch machine
// of code page 932: multibyte text is stepped through character by character.
#include <afx.h>
#include <afxcoll.h>
#include <afxwin.h>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "scratch_machine.h"

namespace {

using winsim::testing::TempMachine;

// Shift-JIS texts whose trail byte is "\" (0x5C) or a letter.
const char kHyou[] = "\x95\x5C";    // 表: the trail byte is "\"
const char kSo[] = "\x83\x5C";      // ソ: the trail byte is "\"
const char kPi[] = "\x83\x73";      // ピ: the trail byte is "s"
const char kA_full[] = "\x82\x60";  // Ａ (full width): not folded by the single-byte rules

// A byte-by-byte fold would turn the trail byte 0x73 of kPi into 0x53 and so make another
// character. The expected text therefore changes the letters around the pairs and keeps the pairs'
// own bytes.
TEST(AfxString, UpperCaseSparesTrailBytesOfDoubleByteCharacters) {
    CString s = CString("abc") + kPi + "x" + kSo + "\\y";
    s.MakeUpper();
    EXPECT_STREQ(s, (std::string("ABC") + kPi + "X" + kSo + "\\Y").c_str());
    CString lower = CString("ABC") + kA_full;
    lower.MakeLower();
    EXPECT_STREQ(lower, (std::string("abc") + kA_full).c_str());
}

TEST(AfxString, SearchesNeverStopInsideADoubleByteCharacter) {
    CString path = CString("C:\\") + kHyou + kSo + "\\file.txt";
    // The only real "\" characters are at 2 and 7.
    EXPECT_EQ(path.Find('\\'), 2);
    // The path's bytes run C, :, \, 95, 5C, 83, 5C, \, so a plain byte scan from 3 would stop at
    // 4, inside the first pair. Stepping by character goes from 3 to 5 to 7.
    EXPECT_EQ(path.Find('\\', 3), 7);
    EXPECT_EQ(path.ReverseFind('\\'), 7);
    EXPECT_EQ(path.Find("\\f"), 7);
    EXPECT_EQ(path.FindOneOf("\\."), 2);
    EXPECT_EQ(CString(kHyou).Find('\\'), -1);
    EXPECT_EQ(path.Find(""), 0);
    EXPECT_EQ(path.Find("nothing"), -1);

    CString replaced = path;
    // The result counts replacements. Four bytes equal 0x5C before ".txt", yet the count is 2
    // because two of them are trail bytes.
    EXPECT_EQ(replaced.Replace('\\', '/'), 2);
    EXPECT_STREQ(replaced, (std::string("C:/") + kHyou + kSo + "/file.txt").c_str());
    CString removed = path;
    EXPECT_EQ(removed.Remove('\\'), 2);
    EXPECT_EQ(removed.GetLength(), path.GetLength() - 2);
}

TEST(AfxString, SubStringsTrimsAndReplace) {
    CString s("  Kavro QLM4820 \t");
    EXPECT_STREQ(CString(s).Trim(), "Kavro QLM4820");
    EXPECT_STREQ(CString(s).TrimLeft(), "Kavro QLM4820 \t");
    EXPECT_STREQ(CString(s).TrimRight(), "  Kavro QLM4820");
    EXPECT_STREQ(CString("xxabcxx").Trim('x'), "abc");
    // A trail byte that equals a trimmed character stays.
    EXPECT_STREQ(CString(std::string(kSo).append("\\\\").c_str()).TrimRight('\\'), kSo);
    EXPECT_STREQ(CString("abcdef").Left(2), "ab");
    EXPECT_STREQ(CString("abcdef").Right(2), "ef");
    EXPECT_STREQ(CString("abcdef").Mid(2, 3), "cde");
    EXPECT_STREQ(CString("abcdef").Mid(4), "ef");
    // Counts past the end are cut to the text's length, and a start past the end gives an empty
    // string instead of an error.
    EXPECT_STREQ(CString("abc").Left(10), "abc");
    EXPECT_STREQ(CString("abc").Mid(5), "");
    CString r("a--b--c");
    EXPECT_EQ(r.Replace("--", "+"), 2);
    EXPECT_STREQ(r, "a+b+c");
    CString ins("ac");
    // Insert makes "abc"; Delete without a count then takes one character, the "a".
    ins.Insert(1, "b");
    ins.Delete(0);
    EXPECT_STREQ(ins, "bc");
}

TEST(AfxString, CompareNoCaseFoldsSingleByteLettersOnly) {
    EXPECT_EQ(CString("Kavro QLM4820").CompareNoCase("KAVRO qlm4820"), 0);
    EXPECT_LT(CString("abc").CompareNoCase("ABD"), 0);
    EXPECT_GT(CString("abd").CompareNoCase("ABC"), 0);
    // When one text is a prefix of the other, the shorter sorts first.
    EXPECT_LT(CString("ab").CompareNoCase("ABC"), 0);
    // ピ (0x83 0x73) and 0x83 0x53 (ム) differ only in a trail byte that looks like s / S.
    EXPECT_NE(CString(kPi).CompareNoCase("\x83\x53"), 0);
    // The full-width A (82 60) and its small form (82 81) stay different, which matches MakeLower
    // leaving kA_full alone.
    EXPECT_NE(CString(kA_full).CompareNoCase("\x82\x81"), 0);
    EXPECT_EQ(CString("a").Compare("a"), 0);
    EXPECT_TRUE(CString("x") == "x");
    EXPECT_TRUE(CString("x") != CString("y"));
}

TEST(AfxString, FormatTokenizeAndBufferAccess) {
    CString s;
    s.Format("%s - %s (%d)", "P1", "SRV", 7);
    EXPECT_STREQ(s, "P1 - SRV (7)");
    s.AppendFormat("/%03x", 10);
    EXPECT_STREQ(s, "P1 - SRV (7)/00a");

    CString list("A\tB\t\tC");
    CStringArray parts;
    int at = 0;
    // Tokenize moves the position past each token and sets it to -1 once none is left, so the
    // position ends the loop and not an empty token. The two tabs in a row count as one separator,
    // which gives three parts and not four.
    for (CString t = list.Tokenize("\t", at); at >= 0; t = list.Tokenize("\t", at)) parts.Add(t);
    ASSERT_EQ(parts.GetSize(), 3);
    EXPECT_STREQ(parts[2], "C");

    CString b;
    char* p = b.GetBuffer(260);
    std::strcpy(p, "C:\\WINDOWS");
    // Text written through the raw pointer leaves the stored length stale. ReleaseBuffer without
    // an argument measures up to the terminator, here 10 characters, and must run before the
    // string is used again.
    b.ReleaseBuffer();
    EXPECT_EQ(b.GetLength(), 10);
    // Asking for 0 characters still gives the present text in writable form. The terminator put at
    // index 2 makes the next ReleaseBuffer find a length of 2.
    p = b.GetBuffer(0);
    p[2] = '\0';
    b.ReleaseBuffer();
    EXPECT_STREQ(b, "C:");
    b.GetBufferSetLength(5);
    // An explicit length is taken as given, with no search for a terminator, so only the "C"
    // remains.
    b.ReleaseBuffer(1);
    EXPECT_STREQ(b, "C");

    CString m;
    m.FormatMessage("'%1' in '%2'", "KEY_BEFORE", "Registrys");
    EXPECT_STREQ(m, "'KEY_BEFORE' in 'Registrys'");
}

TEST(AfxStringArray, AddInsertRemoveAndGrow) {
    CStringArray a;
    EXPECT_EQ(a.Add("one"), 0);
    EXPECT_EQ(a.Add(CString("three")), 1);
    a.InsertAt(1, "two");
    // The array holds three strings here, so setting index 4 grows it to five and leaves index 3
    // as an empty string.
    a.SetAtGrow(4, "five");
    ASSERT_EQ(a.GetSize(), 5);
    EXPECT_STREQ(a[1], "two");
    EXPECT_STREQ(a[3], "");
    a.RemoveAt(3);
    EXPECT_STREQ(a.GetAt(3), "five");
    a.RemoveAt(7);  // beyond the end: nothing
    EXPECT_EQ(a.GetCount(), 4);
    CStringArray b;
    b.Copy(a);
    // Emptying the source after Copy shows that b holds its own elements: four of them, so its
    // upper bound is 3.
    a.RemoveAll();
    EXPECT_TRUE(a.IsEmpty());
    EXPECT_EQ(b.GetUpperBound(), 3);
}

// Opened as binary so that the host's stream can't translate line ends and hide whether CR LF was
// really written.
std::string HostBytes(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(AfxStdioFile, TextModeWritesCrLfAndReadsLinesBack) {
    TempMachine m;
    {
        CStdioFile f("C:\\log.txt", CFile::modeCreate | CFile::modeReadWrite | CFile::typeText);
        f.WriteString("2024/01/15:10:00:00\tline one\n");
        // Text mode turns each "\n" into CR LF on disk. The last line gets none, which sets up the
        // read of an unterminated line below.
        f.WriteString("two\nthree");
        f.Close();
    }
    EXPECT_EQ(HostBytes(m.Host("C:\\log.txt")), "2024/01/15:10:00:00\tline one\r\ntwo\r\nthree");

    CStdioFile r;
    ASSERT_TRUE(r.Open("C:\\log.txt", CFile::modeRead | CFile::typeText));
    CString line;
    ASSERT_TRUE(r.ReadString(line));
    EXPECT_STREQ(line, "2024/01/15:10:00:00\tline one");
    ASSERT_TRUE(r.ReadString(line));
    EXPECT_STREQ(line, "two");
    ASSERT_TRUE(r.ReadString(line));
    // A last line without a line end still counts as read; only the call after it, with nothing
    // left, returns FALSE.
    EXPECT_STREQ(line, "three");
    EXPECT_FALSE(r.ReadString(line));
    r.Close();

    // Binary mode keeps the bytes; modeNoTruncate appends after a seek to the end.
    CStdioFile b("C:\\log.txt",
                 CFile::modeCreate | CFile::modeNoTruncate | CFile::modeWrite | CFile::typeBinary);
    // The file keeps its contents but opens at position 0, so without this seek the "\n" would
    // overwrite the first byte, the "2" of the date.
    b.SeekToEnd();
    b.WriteString("\n");
    b.Close();
    EXPECT_EQ(HostBytes(m.Host("C:\\log.txt")), "2024/01/15:10:00:00\tline one\r\ntwo\r\nthree\n");
}

TEST(AfxStdioFile, AFailedOpenThrowsAFileExceptionWithTheCause) {
    TempMachine m;
    // Starts at a value that is not the expected cause, so the check after the handler also fails
    // if nothing is thrown.
    int cause = -1;
    try {
        CStdioFile f("C:\\NOFOLDER\\log.txt",
                     CFile::modeCreate | CFile::modeReadWrite | CFile::typeText);
    } catch (CFileException* e) {
        cause = e->m_cause;
        EXPECT_STREQ(e->m_strFileName, "C:\\NOFOLDER\\log.txt");
        // The exception arrives by pointer, so the handler that ends it must release it, after the
        // last use of its fields.
        e->Delete();
    }
    EXPECT_EQ(cause, CFileException::badPath);

    // Open reports failure by its return value and fills the caller's exception object, where the
    // constructor above throws.
    CStdioFile f;
    CFileException error;
    EXPECT_FALSE(f.Open("C:\\missing.txt", CFile::modeRead, &error));
    EXPECT_EQ(error.m_cause, CFileException::fileNotFound);
    EXPECT_EQ(error.m_lOsError, static_cast<LONG>(ERROR_FILE_NOT_FOUND));
}

}  // namespace
