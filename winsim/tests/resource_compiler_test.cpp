// winsim-rc run as the build runs it: malformed scripts fail with the file and line of the
// fault and leave no output behind.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

// Each test gets its own scratch folder. Write puts scripts and headers there, and Run compiles
// the script named bad.rc into out.cpp. Both names are fixed, so a test that compiles twice
// overwrites its script, while an out.cpp from an earlier successful run stays until the test
// removes it.
class Compiler : public ::testing::Test {
  protected:
    void SetUp() override {
        char tmpl[] = "/tmp/rsrc-compiler-XXXXXX";
        // mkdtemp writes the chosen name over the X's, so the template has to be a writable array;
        // the path copies the result before that array goes out of scope.
        dir_ = mkdtemp(tmpl);
    }
    void TearDown() override {
        std::error_code ec;
        // The error_code overload keeps a failed cleanup from throwing out of TearDown.
        fs::remove_all(dir_, ec);
    }
    void Write(const std::string& name, const std::string& text) const {
        // Lets a name such as inc/winsim/api/styles.h be written directly; folders that already
        // exist are left alone.
        fs::create_directories((dir_ / name).parent_path());
        // The stream is a temporary, so it is flushed and closed at the end of this statement and
        // the text is on disk before Run starts the compiler.
        std::ofstream(dir_ / name, std::ios::binary) << text;
    }
    // Runs winsim-rc on bad.rc; returns its exit status and what it printed.
    int Run(std::string* output, const std::string& options = "") {
        // The options are pasted in unquoted, so the shell splits "--headers folder" into two
        // arguments. 2>&1 is needed because popen captures standard output alone, and messages on
        // the error stream would be lost.
        std::string cmd = std::string(WINSIM_RC) + " " + options + " -o " +
                          (dir_ / "out.cpp").string() + " " + (dir_ / "bad.rc").string() + " 2>&1";
        FILE* p = popen(cmd.c_str(), "r");
        if (!p) return -1;
        char buf[512];
        // Tests reuse one string over several runs, so the text of the previous run has to go
        // first.
        output->clear();
        while (fgets(buf, sizeof buf, p)) *output += buf;
        int status = pclose(p);
        // pclose returns a wait status, not the exit code. An end by signal becomes -1, which
        // matches neither the 0 nor the 1 that the tests expect.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    fs::path dir_;
};

TEST_F(Compiler, MalformedScriptsNameTheFileAndLine) {
    struct Case {
        const char* what;
        std::string script;
        std::string expected;  // in the message
    } cases[] = {
        {"unterminated string", "// x\n1 RCDATA BEGIN \"abc END\n",
         "bad.rc:2: error: unterminated string"},
        {"no END", "STRINGTABLE\nBEGIN\n 1 \"a\"\n", "bad.rc:3: error: STRINGTABLE without END"},
        {"unknown control", "1 DIALOG 0, 0, 10, 10\nBEGIN\n  FOOBAR \"x\", 1, 0, 0, 1, 1\nEND\n",
         "bad.rc:3: error: unknown control statement 'FOOBAR'"},
        {"undefined style", "1 DIALOG 0, 0, 10, 10\nSTYLE WS_CHILD | WS_BOGUS\nBEGIN\nEND\n",
         "bad.rc:2: error: undefined symbol 'WS_BOGUS'"},
        {"missing include", "#include \"nothere.h\"\n",
         "bad.rc:1: error: cannot open include file 'nothere.h'"},
        {"string defined twice", "STRINGTABLE\nBEGIN\n 1 \"a\"\n 1 \"b\"\nEND\n",
         "bad.rc:4: error: string id 1 is defined twice"},
        {"duplicate resource", "1 RCDATA BEGIN 1 END\n\n1 RCDATA BEGIN 2 END\n",
         "bad.rc:3: error: duplicate resource"},
        {"missing bitmap", "\n1 BITMAP \"missing.bmp\"\n",
         "bad.rc:2: error: cannot find file 'missing.bmp'"},
        {"not a bitmap", "1 BITMAP \"bad.rc\"\n", "bad.rc:1: error: not a .bmp file"},
        {"open #if", "#ifdef X\n1 RCDATA BEGIN 1 END\n", "bad.rc:1: error: #if without #endif"},
        {"stray #endif", "\n#endif\n", "bad.rc:2: error: #endif without #if"},
        {"bad UTF-8", "STRINGTABLE\nBEGIN\n 1 \"\xFF\xFE\"\nEND\n",
         "bad.rc:3: error: text is not valid UTF-8"},
        {"error in a header", "#include \"inc.h\"\n", "inc.h:2: error: #error boom"},
        {"missing comma", "1 DIALOG 0, 0 10, 10\nBEGIN\nEND\n",
         "bad.rc:1: error: expected ',' before width"},
        {"bad accelerator", "1 ACCELERATORS\nBEGIN\n \"ab\", 1\nEND\n",
         "bad.rc:3: error: an accelerator key is one character"},
        {"unknown menu option", "1 MENU\nBEGIN\n MENUITEM \"a\", 1, BOLD\nEND\n",
         "bad.rc:3: error: unknown menu option 'BOLD'"},
        {"empty popup", "1 MENU\nBEGIN\n POPUP \"a\"\n BEGIN\n END\nEND\n",
         "bad.rc:4: error: a POPUP needs at least one item"},
        {"function-like macro", "#define F(x) x\n1 RCDATA BEGIN F(1) END\n",
         "bad.rc:2: error: function-like macro 'F' is not supported"},
    };
    Write("inc.h", "#define A 1\n#error boom\n");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Write("bad.rc", c.script);
        std::string output;
        EXPECT_EQ(Run(&output), 1);
        // A substring search, so a folder in front of the file name does not matter.
        EXPECT_NE(output.find(c.expected), std::string::npos) << output;
        // The cases share one folder and nothing deletes out.cpp between them, so a file left by
        // one failing run also fails the cases after it.
        EXPECT_FALSE(fs::exists(dir_ / "out.cpp"));
    }
}

TEST_F(Compiler, AGoodScriptWritesTheSection) {
    Write("bad.rc", "#include <windows.h>\nSTRINGTABLE\nBEGIN\n 1 \"ok\"\nEND\n");
    std::string output;
    ASSERT_EQ(Run(&output), 0) << output;
    std::ifstream in(dir_ / "out.cpp");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("section(\"winsim_rsrc\")"), std::string::npos);
}

// The constants of the Windows headers come from winsim's own headers: every header of the
// folder is read, with what it includes from there, and only the macros that are values stay.
TEST_F(Compiler, ScriptsKnowTheConstantsOfTheHeaders) {
    // Next to one include that resolves inside the folder and one that does not, this holds the
    // macros that must be dropped: an empty one, a keyword, a cast, a function-like one and a
    // character literal.
    Write("inc/windows.h",
          "#pragma once\n#include <cstddef>\n#include \"winsim/api/styles.h\"\n"
          "#define WINAPI\n#define CONST const\n#define HANDLE_NONE ((HANDLE)-1)\n"
          "#define MAKEWORD(a, b) ((a) | ((b) << 8))\n#define LETTER_A 'a'\n"
          "#pragma warning(disable: 4996)\n");
    // bad.rc never includes this header, so NEW_CLASS can reach the script only if the whole
    // folder is read.
    Write("inc/commctrl.h", "#pragma once\n#include \"windows.h\"\n#define NEW_CLASS \"Sys32\"\n");
    // BOTH_STYLES is 0x40 | 0x1 = 0x41, the number the script compares with; it needs the L suffix
    // and a nested macro to be understood.
    Write("inc/winsim/api/styles.h",
          "#pragma once\n#define NEW_STYLE 0x40L\n#define BOTH_STYLES (NEW_STYLE | 0x1)\n");
    // The script checks itself: a missing or unwanted macro runs into an #error, and the exit
    // status becomes 1. The dialog then uses a number and a string from the headers in real
    // statements.
    Write("bad.rc",
          "#include <windows.h>\n"
          "#if !defined(NEW_STYLE) || BOTH_STYLES != 0x41 || !defined(NEW_CLASS)\n"
          "#error the headers' constants are missing\n#endif\n"
          "#if defined(WINAPI) || defined(CONST) || defined(HANDLE_NONE) || defined(LETTER_A)\n"
          "#error a macro that is no value came through\n#endif\n"
          "#if !defined(RC_INVOKED) || !defined(WINSIM_RC)\n#error no compiler symbols\n#endif\n"
          "1 DIALOG 0, 0, 10, 10\nSTYLE BOTH_STYLES\nCLASS NEW_CLASS\nBEGIN\nEND\n");
    const std::string headers = "--headers " + (dir_ / "inc").string();
    std::string output;
    EXPECT_EQ(Run(&output, headers), 0) << output;
    EXPECT_TRUE(fs::exists(dir_ / "out.cpp"));

    // The compiler has no table of its own: what the headers lack, a script cannot use.
    Write("bad.rc", "1 DIALOG 0, 0, 10, 10\nSTYLE BOTH_STYLES | WS_CHILD\nBEGIN\nEND\n");
    // out.cpp still exists from the successful run above, so only the status and the message are
    // checked here.
    EXPECT_EQ(Run(&output, headers), 1);
    EXPECT_NE(output.find("bad.rc:2: error: undefined symbol 'WS_CHILD'"), std::string::npos)
        << output;

    // By default, the build's headers.
    Write("bad.rc", "1 DIALOG 0, 0, 10, 10\nSTYLE WS_CHILD | DS_SETFONT | SBS_VERT\n"
                    "EXSTYLE WS_EX_LAYERED\nCLASS WC_BUTTON\nBEGIN\nEND\n");
    EXPECT_EQ(Run(&output), 0) << output;

    // Without this removal the last check would find the output of the successful runs before it.
    fs::remove(dir_ / "out.cpp");
    EXPECT_EQ(Run(&output, "--headers " + (dir_ / "nothere").string()), 1);
    EXPECT_NE(output.find("cannot read the headers in this folder"), std::string::npos) << output;
    EXPECT_FALSE(fs::exists(dir_ / "out.cpp"));
}

// A header that says #pragma once is read once, however often it is included.
TEST_F(Compiler, PragmaOnceReadsAHeaderOnce) {
    // The #undef between the two includes makes a second reading visible: it would define IDS_ONCE
    // again and reach the #error.
    Write("once.h", "#pragma once\n#define IDS_ONCE 7\n");
    Write("bad.rc", "#include \"once.h\"\n#undef IDS_ONCE\n#include \"once.h\"\n"
                    "#ifdef IDS_ONCE\n#error read twice\n#endif\n");
    std::string output;
    EXPECT_EQ(Run(&output), 0) << output;
}

}  // namespace
