// What the uninstaller's in-process tests share: this process plays ZQR4WUN.EXE in the system
// folder of a simulated machine, with the command line given and a log at C:\TEST.LOG; files of
// the machine are written and read by their Windows paths, and texts of its code page compared
// as UTF-8.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

#include "uninst.h"
#include "winsim/internal/text.h"
#include "winsim/testlib.h"

namespace untest {

// Texts of the machine's code page as UTF-8, and back.
inline std::string U8(LPCSTR text) {
    return winsim::Utf16ToUtf8(winsim::ToUtf16(text, 932));
}
inline std::string Ansi(const std::string& utf8) {
    return winsim::FromUtf16(winsim::Utf8ToUtf16(utf8), 932);
}

// A question of a scripted removal: recorded as "id:insert|insert"; a silent run logs it as the
// program does, otherwise the next scripted answer is given, or `none_left` when none are left.
inline int ScriptedAnswer(std::vector<std::string>& asked, std::deque<int>& answers, int none_left, UINT id,
                          std::initializer_list<LPCSTR> args) {
    std::string entry = std::to_string(id) + ":";
    for (LPCSTR a : args) entry += (entry.back() == ':' ? "" : "|") + U8(a);
    asked.push_back(entry);
    if (UninstApp()->IsSilent()) return UninstApp()->m_messages.ShowMessage(id, nullptr, args);
    if (answers.empty()) return none_left;
    int a = answers.front();
    answers.pop_front();
    return a;
}

class UninstallerProcess : public ::testing::Test {
  protected:
    UninstallerProcess(const char* edition, const char* args)
        : UninstallerProcess(winsim::testing::MachineOptions{.edition = edition}, args, {}) {}
    // A machine made with `options`; one not started by them gets `prepare` before it starts.
    UninstallerProcess(winsim::testing::MachineOptions options, const char* args,
                       const std::function<void(winsim::testing::Machine&)>& prepare)
        : m_(options) {
        if (!options.start) {
            if (prepare) prepare(m_);
            m_.Start();
        }
        // This process is the uninstaller, in the system folder.
        program_ = m_.SystemDirectory() + "\\ZQR4WUN.EXE";
        Write(program_, "");
        setenv(winsim::kEnvProgram, program_.c_str(), 1);
        m_.Attach();
        app_.m_options = new CUninstallOptions(args);
        app_.m_options->ParseUninstallOptions();
        app_.m_log = new CUninstallLog("C:\\TEST.LOG");
    }
    ~UninstallerProcess() override {
        delete app_.m_log;
        app_.m_log = nullptr;
        app_.RemoveWorkingCopy();
        m_.Detach();
        unsetenv(winsim::kEnvProgram);
    }

    void Write(const std::string& path, const std::string& bytes) {
        auto file = m_.HostPath(path);
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
    }
    std::string Read(const std::string& path) {
        std::ifstream in(m_.HostPath(path), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    // The test log's texts, as UTF-8, without their time stamps.
    std::vector<std::string> LogTexts() {
        std::vector<std::string> out;
        std::string all = U8(Read("C:\\TEST.LOG").c_str());
        for (size_t at = 0; at < all.size();) {
            size_t end = all.find("\r\n", at);
            std::string line = all.substr(at, end - at);
            out.push_back(line.substr(line.find('\t') + 1));
            if (end == std::string::npos) break;
            at = end + 2;
        }
        return out;
    }

    winsim::testing::Machine m_;
    std::string program_;
    CUninstallerApp app_;
};

}  // namespace untest
