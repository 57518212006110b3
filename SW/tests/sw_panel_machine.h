// A temporary machine for the status window's in-process tests of its texts and job panel:
// Japanese (code page 932), named CLIENTPC with two addresses and a user, its system folder
// holding the built presentation library, whose detail line templates the tests format. The
// test program carries the status window's own string table (g_sw.hInstance is the program).
#pragma once

#include <unistd.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "status_record_builder.h"
#include "sw.h"
#include "winsim/common/machine_config.h"
#include "winsim/internal/machine.h"
#include "winsim/internal/text.h"

namespace swtest {

// A text of the machine's code page (932) from UTF-8.
inline std::string Ansi(const char* utf8) {
    return winsim::FromUtf16(winsim::Utf8ToUtf16(utf8), 932);
}

class PanelMachine {
  public:
    PanelMachine() {
        static std::atomic<int> serial{0};
        dir_ = std::filesystem::temp_directory_path() /
               ("zqr4w-sw-" + std::to_string(::getpid()) + "-" + std::to_string(serial++));
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_ / "c" / "WINDOWS" / "SYSTEM");
        config_.name = "CLIENTPC";
        config_.edition = winsim::Edition::Win98;
        config_.codepage = 932;
        config_.locale = 0x0411;
        config_.user = "Alice";
        config_.addresses = {"127.0.9.1", "127.0.9.2"};
        Save();
        std::filesystem::copy_file(BinDir() / "ZQR4WPMA.DLL",
                                   dir_ / "c" / "WINDOWS" / "SYSTEM" / "ZQR4WPMA.DLL",
                                   std::filesystem::copy_options::overwrite_existing);
        library_ = LoadLibraryA("ZQR4WPMA.DLL");
        if (!library_) throw std::runtime_error("ZQR4WPMA.DLL does not load");
        g_sw.hInstance = GetModuleHandleA(NULL);
    }
    ~PanelMachine() {
        if (library_) FreeLibrary(library_);
        winsim::SetCurrentMachineDirForTesting({});
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    PanelMachine(const PanelMachine&) = delete;
    PanelMachine& operator=(const PanelMachine&) = delete;

    // The process runs as another user from now on.
    void SetUser(const std::string& user) {
        config_.user = user;
        Save();
    }

    // The machine runs another edition from now on.
    void SetEdition(winsim::Edition edition) {
        config_.edition = edition;
        Save();
    }

    // A string of the presentation library (a detail line's template).
    std::string LibraryText(UINT id) const {
        char text[1040];
        int n = LoadStringA(library_, id, text, sizeof text);
        return n > 0 ? std::string(text, static_cast<size_t>(n)) : std::string();
    }
    // A string of the status window.
    static std::string WindowText(UINT id) {
        char text[1040];
        int n = LoadStringA(g_sw.hInstance, id, text, sizeof text);
        return n > 0 ? std::string(text, static_cast<size_t>(n)) : std::string();
    }

  private:
    void Save() {
        std::string error;
        if (!config_.Save(dir_, &error)) throw std::runtime_error("machine.ini: " + error);
        winsim::SetCurrentMachineDirForTesting(dir_);
    }
    static std::filesystem::path BinDir() {
        const char* bin = std::getenv("ZQR4W_BIN_DIR");  // CTest sets it
        if (!bin) throw std::runtime_error("ZQR4W_BIN_DIR is not set");
        return bin;
    }

    std::filesystem::path dir_;
    winsim::MachineConfig config_;
    HMODULE library_ = NULL;
};

// The one machine of a test program, made before its first test and removed after its last:
// register PanelEnvironment with ::testing::AddGlobalTestEnvironment.
inline std::unique_ptr<PanelMachine>& Panel() {
    static std::unique_ptr<PanelMachine> machine;
    return machine;
}
class PanelEnvironment : public ::testing::Environment {
  public:
    void SetUp() override { Panel() = std::make_unique<PanelMachine>(); }
    void TearDown() override { Panel().reset(); }
};

// Keeps a record as the status window's kept record while it lives.
class KeptRecordScope {
  public:
    explicit KeptRecordScope(const StatusValues& values)
        : bytes_(BuildPrinterStatusRecord(values)) {
        g_sw.record = bytes_.data();
        g_sw.recordSize = static_cast<DWORD>(bytes_.size());
    }
    ~KeptRecordScope() {
        g_sw.record = NULL;
        g_sw.recordSize = 0;
    }
    KeptRecordScope(const KeptRecordScope&) = delete;
    KeptRecordScope& operator=(const KeptRecordScope&) = delete;

  private:
    std::vector<BYTE> bytes_;
};

}  // namespace swtest
