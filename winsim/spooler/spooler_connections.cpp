// Connections to printers shared by other computers.

#include "spooler.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>

#include "winsim/api/kernel.h"
#include "winsim/api/user.h"
#include "winsim/internal/hostlink.h"
#include "winsim/internal/paths.h"
#include "winsim/internal/text.h"

#include "spooler_internal.h"

namespace winsim::spooler {

// Records which shared printers of other computers the current user is connected to, on NT
// editions only. Each connection is held twice, in connections_ and as a key under
// kConnectionsKey, and both requests change the two together under mu_. Nothing is written to the
// reply; the caller gets just the return code.
DWORD Spooler::ConnectionRequest(Op op, Reader& in, Reply& out, int pid, Lock& lock) {
    // Windows 9x has none: a printer of another computer is a local printer on its UNC port.
    if (!config_.nt) return ERROR_NOT_SUPPORTED;
    switch (op) {
        case Op::AddConnection: {
            std::string name = in.Str();
            std::string driver = in.Str();
            // The shortest name that passes has five characters, such as \\a\b: two backslashes, a
            // server, a backslash and a share.
            if (!in.ok() || name.size() < 5 || name[0] != '\\' || name[1] != '\\' ||
                name.find('\\', 2) == std::string::npos)
                return ERROR_INVALID_PRINTER_NAME;
            // Adding a known connection again succeeds and changes nothing, so the driver recorded
            // first stays.
            for (auto& [n, d] : connections_)
                if (Fold(n, name)) return 0;
            connections_.emplace_back(name, driver);
            std::string key = std::string(kConnectionsKey) + "\\" + KeyName(name);
            // For \\SRV\LASER the search from index 2 skips the leading pair, so Server becomes
            // \\SRV.
            store_->SetString(Hive::CurrentUser, key, "Server", name.substr(0, name.find('\\', 2)));
            store_->SetString(Hive::CurrentUser, key, "Provider", "win32spl.dll");
            store_->SetString(Hive::CurrentUser, key, "Driver", driver);
            lock.unlock();
            BroadcastDevicesChanged();
            return 0;
        }
        case Op::DeleteConnection: {
            std::string name = in.Str();
            auto it = std::find_if(connections_.begin(), connections_.end(),
                                   [&](auto& c) { return Fold(c.first, name); });
            if (it == connections_.end()) return ERROR_INVALID_PRINTER_NAME;
            // The key comes from the stored spelling, which may differ from the one asked for, and
            // is built before erase ends the entry.
            store_->DeleteTree(Hive::CurrentUser,
                               std::string(kConnectionsKey) + "\\" + KeyName(it->first));
            connections_.erase(it);
            lock.unlock();
            BroadcastDevicesChanged();
            return 0;
        }
        default:
            break;
    }
    return ERROR_INVALID_FUNCTION;
}

}  // namespace winsim::spooler
