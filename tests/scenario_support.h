// What the scenario tests share: where the build put the programs, whether the ones a scenario
// needs are there, and whether a print server's remote status server listens.
#pragma once

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <string>

#include "winsim/testlib.h"

#if __has_include("StatusRpc.h")
#include "StatusRpc.h"
#endif

namespace scenario {

inline std::filesystem::path BinDir() {
    return std::filesystem::path(std::getenv("ZQR4W_BIN_DIR"));
}

// True when every one of the files is in the build's output folder.
inline bool Built(std::initializer_list<const char*> files) {
    for (const char* f : files)
        if (!std::filesystem::exists(BinDir() / f)) return false;
    return true;
}

// Where the status window scenarios keep the pictures they take, for a person to look at.
inline std::filesystem::path WindowShotFolder() {
    std::filesystem::path folder = BinDir().parent_path() / "sw-window-shots";
    std::filesystem::create_directories(folder);
    return folder;
}

// A word for a shell command line.
inline std::string Quote(const std::string& s) {
    return "'" + s + "'";
}

#if __has_include("StatusRpc.h")
// Asked from the client machine: the server's endpoint mapper knows StatusRpc and the server
// listens, within the time-out.
inline bool RemoteStatusServerListening(winsim::testing::Machine& client, const std::string& server,
                                        std::chrono::milliseconds timeout) {
    client.Attach();
    std::string binding = "ncacn_ip_tcp:" + server;
    bool listening = winsim::testing::WaitFor(
        [&] {
            RPC_BINDING_HANDLE b = nullptr;
            if (RpcBindingFromStringBindingA(reinterpret_cast<RPC_CSTR>(binding.data()), &b) !=
                RPC_S_OK)
                return false;
            bool ok = RpcEpResolveBinding(b, StatusRpc_v1_0_c_ifspec) == RPC_S_OK &&
                      RpcMgmtIsServerListening(b) == RPC_S_OK;
            RpcBindingFree(&b);
            return ok;
        },
        timeout);
    client.Detach();
    return listening;
}
#endif

}  // namespace scenario
