// Modules: loading the machine's libraries by name, their entry points, DllMain's calls and
// reference counts, the search order, and the system modules of each edition.
#include <sys/wait.h>
#include <unistd.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "scratch_machine.h"
#include "winsim/internal/modules.h"

namespace {

using winsim::testing::TempMachine;

// An entry point as the function type it has.
template <class Fn>
Fn As(FARPROC f) {
    // Going through void* avoids the compiler's warning about casts between unlike function types.
    // Nothing checks the result, so the caller must spell the exported function's real signature.
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(f));
}

// The tests watch DllMain from outside: the libraries append their calls to a log file, and the
// fixture supplies the machine, the installed libraries and that log.
class Modules : public testing::Test {
  protected:
    void SetUp() override {
        // The libraries are taken from the folder this variable names. When it is unset the fatal
        // assertion ends SetUp, and the test body does not run.
        const char* bin = std::getenv("ZQR4W_BIN_DIR");
        ASSERT_NE(bin, nullptr) << "run through ctest";
        bin_ = bin;
        // The path must reach the environment before a test loads anything, because the libraries
        // look it up at the time of the call and log nothing without it.
        log_ = machine_.dir() / "dllmain.log";
        ::setenv("WSTEST_LOG", log_.c_str(), 1);
        for (const char* dll : {"WSTMODA.DLL", "WSTMODB.DLL", "WSTFAIL.DLL"})
            Install(dll, "C:\\WINDOWS\\SYSTEM");
    }
    // The environment belongs to the process, not to the fixture, so values left here would carry
    // over into the tests that run after this one.
    void TearDown() override {
        ::unsetenv("WSTEST_LOG");
        ::unsetenv("WINSIM_PROGRAM");
    }
    // The folder need not exist yet, and a copy already there is replaced, so a test can place the
    // same library in several folders.
    void Install(const std::string& dll, const std::string& folder) {
        auto target = machine_.Host(folder + "\\" + dll);
        std::filesystem::create_directories(target.parent_path());
        std::filesystem::copy_file(bin_ / dll, target,
                                   std::filesystem::copy_options::overwrite_existing);
    }
    // What the libraries' DllMain calls logged since the last look.
    std::string TakeLog() {
        // When no library has logged anything the file is missing, nothing is read and the result
        // is "", which the tests take as proof that no DllMain call was logged.
        std::ifstream in(log_);
        std::stringstream s;
        s << in.rdbuf();
        // Removal makes the next look start empty. The library creates the file again at its next
        // logged call.
        std::filesystem::remove(log_);
        return s.str();
    }
    // A null handle asks for the path of the running program instead of a library.
    static std::string FileName(HMODULE h) {
        char buf[MAX_PATH] = {};
        GetModuleFileNameA(h, buf, sizeof buf);
        return buf;
    }

    TempMachine machine_;
    std::filesystem::path bin_, log_;
};

TEST_F(Modules, LoadsByBareNameCountsReferencesAndDetachesAtTheLastFree) {
    // The name has neither the installed file's case nor its extension, so finding WSTMODA.DLL
    // shows that both are supplied by the search.
    HMODULE h = LoadLibraryA("wstmoda");
    ASSERT_NE(h, nullptr) << GetLastError();
    EXPECT_EQ(TakeLog(), "A+");
    auto add = As<int (*)(int, int)>(GetProcAddress(h, "WsTest_Add"));
    ASSERT_NE(add, nullptr);
    EXPECT_EQ(add(2, 3), 5);
    // The library keeps the reason of its latest DllMain call, which lets the test read what the
    // loader passed and not just that it called.
    auto last_reason = As<DWORD (*)()>(GetProcAddress(h, "WsTest_LastReason"));
    ASSERT_NE(last_reason, nullptr);
    EXPECT_EQ(last_reason(), static_cast<DWORD>(DLL_PROCESS_ATTACH));
    // Only the module's own exports: not what it reaches through the libraries it uses.
    EXPECT_EQ(GetProcAddress(h, "GetLastError"), nullptr);
    // Here a number stands in the pointer's place, asking for ordinal 1 instead of a name. The
    // error checked next belongs to this call.
    EXPECT_EQ(GetProcAddress(h, MAKEINTRESOURCEA(1)), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
    EXPECT_EQ(FileName(h), "C:\\WINDOWS\\SYSTEM\\WSTMODA.DLL");
    EXPECT_EQ(GetModuleHandleA("WSTMODA.DLL"), h);
    EXPECT_EQ(winsim::ModuleHostPath(h), machine_.Host("C:\\WINDOWS\\SYSTEM\\WSTMODA.DLL"));

    // A loaded library's file cannot be deleted, only moved.
    EXPECT_FALSE(DeleteFileA("C:\\WINDOWS\\SYSTEM\\WSTMODA.DLL"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));

    // The full path leads to the module already loaded by its bare name, so the count goes from 1
    // to 2 and the handle is the same.
    HMODULE again = LoadLibraryA("C:\\WINDOWS\\SYSTEM\\WSTMODA.DLL");
    EXPECT_EQ(again, h);
    EXPECT_TRUE(FreeLibrary(h));
    // This one check covers two steps: the second load ran no further attach, and the first free
    // ran no detach.
    EXPECT_EQ(TakeLog(), "");  // one reference left
    EXPECT_EQ(GetModuleHandleA("WSTMODA.DLL"), h);
    // The count goes from 1 to 0 here, which is what sends DLL_PROCESS_DETACH and takes the name
    // out of the module list.
    EXPECT_TRUE(FreeLibrary(again));
    EXPECT_EQ(TakeLog(), "A-");
    EXPECT_EQ(GetModuleHandleA("WSTMODA.DLL"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
    // The code stays mapped after the last FreeLibrary.
    EXPECT_EQ(last_reason(), static_cast<DWORD>(DLL_PROCESS_DETACH));
    // A handle without references is refused, so an extra free cannot bring the count below zero.
    EXPECT_FALSE(FreeLibrary(h));
    // The same deletion was denied while the module was loaded; the last free is what releases the
    // file.
    EXPECT_TRUE(DeleteFileA("C:\\WINDOWS\\SYSTEM\\WSTMODA.DLL"));
}

TEST_F(Modules, DllEntryPointServesWhenThereIsNoDllMain) {
    HMODULE h = LoadLibraryA("WSTMODB.DLL");
    ASSERT_NE(h, nullptr);
    // The "B+" can come only from the library's own entry point, so it shows that the loader found
    // and called it.
    EXPECT_EQ(TakeLog(), "B+");
    EXPECT_TRUE(FreeLibrary(h));
    EXPECT_EQ(TakeLog(), "B-");
}

TEST_F(Modules, ARefusedAttachFailsTheLoad) {
    EXPECT_EQ(LoadLibraryA("WSTFAIL.DLL"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DLL_INIT_FAILED));
    // The library logs before it returns FALSE, hence "F+". The loader then sends a detach to the
    // library that refused, hence "F-", and keeps no module.
    EXPECT_EQ(TakeLog(), "F+F-");
    EXPECT_EQ(GetModuleHandleA("WSTFAIL.DLL"), nullptr);
    // A file that is not found gives another error than a library that was found but refused to
    // start.
    EXPECT_EQ(LoadLibraryA("NOSUCH.DLL"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
}

TEST_F(Modules, DataFilesAndUnresolvedLoadsRunNoCode) {
    // Loaded as data, the library has a handle and a host path, but its exports cannot be looked
    // up.
    HMODULE data = LoadLibraryExA("WSTMODA.DLL", nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(GetProcAddress(data, "WsTest_Add"), nullptr);
    EXPECT_EQ(winsim::ModuleHostPath(data), machine_.Host("C:\\WINDOWS\\SYSTEM\\WSTMODA.DLL"));
    EXPECT_TRUE(FreeLibrary(data));
    // With this flag the exports can be looked up although DllMain has not run.
    HMODULE bare = LoadLibraryExA("WSTMODB.DLL", nullptr, DONT_RESOLVE_DLL_REFERENCES);
    ASSERT_NE(bare, nullptr);
    EXPECT_NE(GetProcAddress(bare, "WsTest_Add"), nullptr);
    EXPECT_TRUE(FreeLibrary(bare));
    // One look at the end covers both libraries: neither the loads nor the frees reached DllMain,
    // so a module that got no attach gets no detach either.
    EXPECT_EQ(TakeLog(), "");
}

TEST_F(Modules, BareNamesFollowTheWindowsSearchOrder) {
    ::setenv("WINSIM_PROGRAM", "C:\\APP\\PROG.EXE", 1);
    // A null module reports the path in WINSIM_PROGRAM, and its folder, C:\APP, is the first one
    // searched below.
    EXPECT_EQ(FileName(nullptr), "C:\\APP\\PROG.EXE");
    // Five bytes hold "C:\A" and the terminator. The call returns the buffer size, 5, and not the
    // 4 characters stored, which is how a caller recognises a cut path.
    char small[5];
    EXPECT_EQ(GetModuleFileNameA(nullptr, small, sizeof small), 5u);
    EXPECT_STREQ(small, "C:\\A");
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(GetModuleHandleA("prog.exe"), GetModuleHandleA(nullptr));

    std::filesystem::remove(machine_.Host("C:\\WINDOWS\\SYSTEM\\WSTMODB.DLL"));
    // The array is in the expected search order. With a copy in all four folders, the first pass
    // must load from C:\APP; that copy is then deleted, so the second pass must reach
    // C:\WINDOWS\SYSTEM, and so on to C:\CURRENT.
    const char* const folders[] = {"C:\\APP", "C:\\WINDOWS\\SYSTEM", "C:\\WINDOWS", "C:\\CURRENT"};
    for (const char* folder : folders) Install("WSTMODB.DLL", folder);
    ASSERT_TRUE(SetCurrentDirectoryA("C:\\CURRENT"));
    for (const char* folder : folders) {
        HMODULE h = LoadLibraryA("WSTMODB.DLL");
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(FileName(h), std::string(folder) + "\\WSTMODB.DLL");
        // The free must come before the next pass, since a bare name that matches a loaded module
        // yields that module without a search.
        EXPECT_TRUE(FreeLibrary(h));
        std::filesystem::remove(machine_.Host(std::string(folder) + "\\WSTMODB.DLL"));
    }
    // Last, the folders of the Windows PATH.
    char saved[1024] = {};
    // PATH is put back at the end because it is shared by the process. A length of 0 is taken as
    // unset, and passing null then removes the variable again.
    DWORD saved_length = GetEnvironmentVariableA("PATH", saved, sizeof saved);
    Install("WSTMODB.DLL", "C:\\TOOLS");
    // C:\NONE holds no copy, so the search has to pass over it and go on to the next entry.
    ASSERT_TRUE(SetEnvironmentVariableA("PATH", "C:\\NONE;C:\\TOOLS"));
    HMODULE h = LoadLibraryA("WSTMODB.DLL");
    EXPECT_EQ(FileName(h), "C:\\TOOLS\\WSTMODB.DLL");
    EXPECT_TRUE(FreeLibrary(h));
    SetEnvironmentVariableA("PATH", saved_length ? saved : nullptr);
    std::filesystem::remove(machine_.Host("C:\\TOOLS\\WSTMODB.DLL"));
    EXPECT_EQ(LoadLibraryA("WSTMODB.DLL"), nullptr);
    TakeLog();
}

TEST_F(Modules, ProcessEndDetachesNewestFirst) {
    // The child works on its own copy of the module list, so detaching everything there leaves the
    // test process as it was. The log file is what the two share.
    pid_t child = ::fork();
    if (child == 0) {
        bool loaded = LoadLibraryA("WSTMODA.DLL") && LoadLibraryA("WSTMODB.DLL");
        winsim::DetachAllModules();
        winsim::DetachAllModules();  // once only
        ::_exit(loaded ? 0 : 1);
    }
    int status = 0;
    // Waiting for the child comes before the look at the log, so its entries are complete.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // The loads add "A+" and "B+", the first detach goes back through them as "B-" and "A-", and
    // the second adds nothing.
    EXPECT_EQ(TakeLog(), "A+B+B-A-");
}

TEST(SystemModules, ExistAndExportByEdition) {
    using winsim::Edition;
    // A null function limits the case to the module itself, and function_exists is then not looked
    // at.
    struct Case {
        Edition edition;
        const char* module;
        const char* function;
        bool module_exists;
        bool function_exists;
    } cases[] = {
        {Edition::Win98, "KERNEL32.DLL", "CreateFileA", true, true},
        {Edition::Win98, "kernel32", "GetLongPathNameA", true, true},
        {Edition::Win95, "KERNEL32.DLL", "GetLongPathNameA", true, false},
        {Edition::NT4, "KERNEL32.DLL", "GetLongPathNameA", true, false},
        {Edition::XP, "KERNEL32.DLL", "GetLongPathNameA", true, true},
        {Edition::Win98, "KERNEL32.DLL", "NoSuchFunction", true, false},
        {Edition::Win98, "KERNEL32.DLL", "malloc", true, false},  // not a Windows call
        {Edition::Win98, "psapi.dll", nullptr, false, false},
        {Edition::XP, "psapi.dll", nullptr, true, false},
        {Edition::Win98, "SVRAPI.DLL", nullptr, true, false},
        {Edition::XP, "SVRAPI.DLL", nullptr, false, false},
        {Edition::Win98, "WINSPOOL.DRV", nullptr, true, false},
        {Edition::Win95, "MSCMS.DLL", nullptr, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << winsim::EditionName(c.edition) << " " << c.module << " "
                                        << (c.function ? c.function : ""));
        // The edition is chosen when the machine is made, so a new one is built for each row.
        TempMachine m(c.edition);
        HMODULE h = LoadLibraryA(c.module);
        EXPECT_EQ(h != nullptr, c.module_exists);
        // For a missing module this expects null as well, and the error read below is the one this
        // call left.
        EXPECT_EQ(GetModuleHandleA(c.module), h);
        if (!h) {
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
            continue;
        }
        char name[MAX_PATH];
        GetModuleFileNameA(h, name, sizeof name);
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test: the module must lie in the edition's system directory, whatever its file name
        // looks like.
        EXPECT_EQ(std::string(name).rfind(winsim::SystemDirectory(c.edition) + "\\", 0), 0u)
            << name;
        if (c.function) {
            FARPROC f = GetProcAddress(h, c.function);
            EXPECT_EQ(f != nullptr, c.function_exists);
            if (f && std::string(c.function) == "CreateFileA") {
                // The looked-up address must be the very function this program links to, so both
                // ways of calling reach the same code.
                EXPECT_EQ(reinterpret_cast<void*>(f), reinterpret_cast<void*>(&CreateFileA));
            }
        }
        EXPECT_TRUE(FreeLibrary(h));
    }
}

}  // namespace
