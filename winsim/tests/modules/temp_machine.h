// A machine folder in the temporary directory for in-process tests of the kernel calls:
// machine.ini, the Windows and system folders, and this process pointed at it.
#pragma once

#include <unistd.h>
#include <windows.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "winsim/common/machine_config.h"
#include "winsim/internal/machine.h"

namespace wstest {

// The object owns its folder and deletes it when destroyed, which is why copying is ruled out: two
// copies would delete the same folder.
class TempMachine {
  public:
    explicit TempMachine(winsim::Edition edition = winsim::Edition::Win98,
                         unsigned codepage = 932) {
        // The process id separates test programs running at once, and the counter separates
        // machines within one: the third machine of process 4711 gets "winsim-kt-4711-2".
        static std::atomic<int> counter{0};
        dir_ = std::filesystem::temp_directory_path() /
               ("winsim-kt-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
        // Process ids are reused, so a folder of the same name may remain from an earlier run.
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        winsim::MachineConfig config;
        config.name = "TESTPC";
        config.edition = edition;
        config.codepage = codepage;
        std::string error;
        // A constructor cannot return an error, so a failed save ends the process before a test
        // runs on a half-made machine.
        if (!config.Save(dir_, &error)) std::abort();
        std::filesystem::create_directories(Host(winsim::SystemDirectory(edition)));
        // This must come before the next call, whose Windows path has to be resolved inside this
        // machine.
        winsim::SetCurrentMachineDirForTesting(dir_);
        SetCurrentDirectoryA("C:\\WINDOWS");
    }
    ~TempMachine() {
        // With an error code the removal reports failure without throwing, which a destructor must
        // not do.
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    TempMachine(const TempMachine&) = delete;
    TempMachine& operator=(const TempMachine&) = delete;

    const std::filesystem::path& dir() const { return dir_; }

    // The Linux path of a Windows path "C:\A\B", in the case given.
    std::filesystem::path Host(const std::string& windows) const {
        // The first two characters are dropped unread and "c" takes their place: "C:\A\B" leaves
        // "\A\B", whose empty first piece is skipped, giving dir_/c/A/B.
        std::string rest = windows.substr(2);
        std::filesystem::path p = dir_ / "c";
        std::stringstream parts(rest);
        std::string part;
        while (std::getline(parts, part, '\\'))
            if (!part.empty()) p /= part;
        return p;
    }

    void Write(const std::string& windows, const std::string& content) const {
        auto p = Host(windows);
        std::filesystem::create_directories(p.parent_path());
        // The temporary stream closes at the end of this statement, so the content can be read
        // back once Write returns.
        std::ofstream(p, std::ios::binary) << content;
    }

    // A missing file reads as "", the same as an empty one.
    std::string Read(const std::string& windows) const {
        std::ifstream in(Host(windows), std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

  private:
    std::filesystem::path dir_;
};

}  // namespace wstest
