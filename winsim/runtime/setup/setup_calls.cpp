// SETUPAPI's removal of an OEM INF and SVRAPI's removal of a 9x printer share. Each call of
// SetupUninstallOEMInfA is recorded in <machine>/run/setupapi.log ("SetupUninstallOEMInfA NAME
// FLAGS RESULT"), so a test can tell the call's removal from a program deleting the files
// itself; the run folder is the machine's own and no program of it sees the record.
#include <windows.h>
#include <setupapi.h>
#include <svrapi.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "winsim/common/machine_config.h"
#include "winsim/internal/machine.h"
#include "winsim/internal/named_faults.h"

extern "C" {

namespace {

BOOL RemoveOemInf(PCSTR name, DWORD flags, PVOID reserved) {
    if (!name || !*name || std::strpbrk(name, "\\/:") || reserved || (flags & ~SUOI_FORCEDELETE)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    char windows[MAX_PATH] = {};
    GetWindowsDirectoryA(windows, MAX_PATH);
    std::string inf = std::string(windows) + "\\INF\\" + name;
    if (GetFileAttributesA(inf.c_str()) == INVALID_FILE_ATTRIBUTES) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return FALSE;
    }
    SetFileAttributesA(inf.c_str(), FILE_ATTRIBUTE_NORMAL);
    if (!DeleteFileA(inf.c_str())) return FALSE;
    // The compiled form goes with it: the same name with ".PNF".
    std::string pnf = inf;
    auto dot = pnf.find_last_of('.');
    if (dot != std::string::npos && dot > pnf.find_last_of('\\')) pnf.resize(dot);
    pnf += ".PNF";
    SetFileAttributesA(pnf.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileA(pnf.c_str());
    return TRUE;
}

}  // namespace

BOOL WINAPI SetupUninstallOEMInfA(PCSTR name, DWORD flags, PVOID reserved) {
    BOOL done = RemoveOemInf(name, flags, reserved);
    DWORD error = GetLastError();
    auto dir = winsim::CurrentMachineDir();
    if (!dir.empty()) {
        auto run = winsim::MachinePaths{dir}.Run();
        std::error_code ec;
        std::filesystem::create_directories(run, ec);
        std::ofstream(run / "setupapi.log", std::ios::app)
            << "SetupUninstallOEMInfA " << (name ? name : "(null)") << " " << flags << " " << done << "\n";
    }
    SetLastError(error);
    return done;
}

unsigned WINAPI NetShareDel(const char* server, const char* share, unsigned short) {
    if (!share || !*share) return ERROR_INVALID_PARAMETER;
    if (uint32_t fault = winsim::NamedFault(winsim::NamedFaultKind::ShareDelete, share)) return fault;
    if (server && *server) {
        const char* n = server[0] == '\\' && server[1] == '\\' ? server + 2 : server;
        char self[MAX_COMPUTERNAME_LENGTH + 1] = {};
        DWORD size = sizeof self;
        GetComputerNameA(self, &size);
        if (lstrcmpiA(n, self) != 0) return ERROR_BAD_NETPATH;
    }
    // The shares of a 9x machine are its printers' shares: the printer keeps going, unshared.
    DWORD need = 0, count = 0;
    EnumPrintersA(PRINTER_ENUM_LOCAL, nullptr, 2, nullptr, 0, &need, &count);
    std::vector<BYTE> buffer(need ? need : 1);
    if (!need || !EnumPrintersA(PRINTER_ENUM_LOCAL, nullptr, 2, buffer.data(), need, &need, &count))
        return NERR_NetNameNotFound;
    auto* list = reinterpret_cast<PRINTER_INFO_2A*>(buffer.data());
    for (DWORD i = 0; i < count; ++i) {
        if (!list[i].pShareName || lstrcmpiA(list[i].pShareName, share) != 0) continue;
        PRINTER_DEFAULTSA all{nullptr, nullptr, PRINTER_ALL_ACCESS};
        HANDLE h = nullptr;
        if (!OpenPrinterA(list[i].pPrinterName, &h, &all)) return GetLastError();
        DWORD size = 0;
        GetPrinterA(h, 2, nullptr, 0, &size);
        std::vector<BYTE> info(size ? size : 1);
        unsigned result = NERR_Success;
        if (!GetPrinterA(h, 2, info.data(), size, &size)) {
            result = GetLastError();
        } else {
            auto* p = reinterpret_cast<PRINTER_INFO_2A*>(info.data());
            char none[] = "";
            p->pShareName = none;
            p->Attributes &= ~static_cast<DWORD>(PRINTER_ATTRIBUTE_SHARED);
            if (!SetPrinterA(h, 2, info.data(), 0)) result = GetLastError();
        }
        ClosePrinter(h);
        return result;
    }
    return NERR_NetNameNotFound;
}

}  // extern "C"
