// winsim-rc: compiles a resource script (.rc, UTF-8) into a C++ source that embeds the
// resources in the module's "winsim_rsrc" section.
//
//   winsim-rc [-I dir]... [-D name[=value]]... [--headers dir] [--depfile file]
//             [--container file] -o output.cpp script.rc
//
// The constants of winsim's Windows headers are known to every script: the headers are read
// from --headers, by default from the folder the build gave (WINSIM_RC_HEADERS).
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>

#include "compiler.h"
#include "lexer.h"

namespace {

int Usage() {
    std::cerr
        << "usage: winsim-rc [-I dir]... [-D name[=value]]... [--headers dir] [--depfile file] "
           "[--container file] -o output.cpp script.rc\n";
    return 2;
}

std::string EscapeDep(const std::string& path) {
    std::string out;
    for (char c : path) {
        if (c == ' ' || c == '#') out += '\\';
        if (c == '$') out += '$';
        out += c;
    }
    return out;
}

bool WriteFile(const std::filesystem::path& path, const std::string& text) {
    // An unchanged output is left alone, so the module is not rebuilt for nothing.
    {
        std::ifstream old(path, std::ios::binary);
        if (old && std::string((std::istreambuf_iterator<char>(old)),
                               std::istreambuf_iterator<char>()) == text)
            return true;
    }
    // Written to a temporary name and renamed, so a failed run never leaves half a file.
    std::filesystem::path tmp = path;
    tmp += ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary);
        if (!out) return false;
        out << text;
        if (!out) return false;
    }
    std::error_code ec;
    std::filesystem::rename(tmp, path, ec);
    return !ec;
}

}  // namespace

int main(int argc, char** argv) {
    winsim::rc::PreprocessorOptions options;
    options.headers_dir = WINSIM_RC_HEADERS;
    std::filesystem::path output, depfile, container_file, script;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&](std::string& out) {
            if (a.size() > 2 && (a[0] == '-' && (a[1] == 'I' || a[1] == 'D' || a[1] == 'o'))) {
                out = a.substr(2);
                return true;
            }
            if (i + 1 >= argc) return false;
            out = argv[++i];
            return true;
        };
        std::string v;
        if (a.rfind("-I", 0) == 0) {
            if (!value(v)) return Usage();
            options.include_dirs.emplace_back(v);
        } else if (a.rfind("-D", 0) == 0) {
            if (!value(v)) return Usage();
            auto eq = v.find('=');
            options.defines.emplace_back(v.substr(0, eq),
                                         eq == std::string::npos ? "1" : v.substr(eq + 1));
        } else if (a.rfind("-o", 0) == 0) {
            if (!value(v)) return Usage();
            output = v;
        } else if (a == "--headers") {
            if (i + 1 >= argc) return Usage();
            options.headers_dir = argv[++i];
        } else if (a == "--depfile") {
            if (i + 1 >= argc) return Usage();
            depfile = argv[++i];
        } else if (a == "--container") {
            if (i + 1 >= argc) return Usage();
            container_file = argv[++i];
        } else if (!a.empty() && a[0] == '-') {
            return Usage();
        } else {
            if (!script.empty()) return Usage();
            script = a;
        }
    }
    if (script.empty() || (output.empty() && container_file.empty())) return Usage();

    try {
        winsim::rc::Preprocessor pp(options);
        std::vector<winsim::rc::Token> tokens = pp.Run(script);
        std::vector<winsim::rc::Resource> resources = winsim::rc::CompileScript(pp, tokens, script);
        std::vector<std::uint8_t> container = winsim::rc::BuildContainer(resources);
        if (!output.empty() &&
            !WriteFile(output, winsim::rc::GenerateSource(container, script.filename().string()))) {
            std::cerr << "winsim-rc: cannot write " << output << "\n";
            return 1;
        }
        if (!container_file.empty() &&
            !WriteFile(container_file, std::string(container.begin(), container.end()))) {
            std::cerr << "winsim-rc: cannot write " << container_file << "\n";
            return 1;
        }
        if (!depfile.empty()) {
            std::string text =
                EscapeDep(
                    std::filesystem::absolute(output.empty() ? container_file : output).string()) +
                ":";
            for (const auto& f : pp.FilesRead()) text += " \\\n  " + EscapeDep(f.string());
            text += "\n";
            if (!WriteFile(depfile, text)) {
                std::cerr << "winsim-rc: cannot write " << depfile << "\n";
                return 1;
            }
        }
    } catch (const winsim::rc::RcError& e) {
        std::cerr << e.what() << "\n";
        return 1;
    } catch (const std::exception& e) {
        std::cerr << script.string() << ": error: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
