// LoadLibraryA and the module calls over dlopen of the machine's .DLL files. The list of
// loaded modules is guarded by one recursive lock, held while DllMain runs (the loader lock:
// a DllMain may load or look up other modules on its own thread).
#include "winsim/internal/modules.h"
#include "winsim/internal/hostlink.h"

#include <dlfcn.h>
#include <link.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>
#include <windows.h>

#include <climits>
#include <cstring>
#include <memory>
#include <mutex>

#include "winsim/internal/files.h"
#include "winsim/internal/machine.h"
#include "winsim/internal/paths.h"
#include "winsim/internal/text.h"

namespace winsim {
namespace {

using DllEntry = BOOL (*)(HINSTANCE, DWORD, LPVOID);

enum class Kind { Library, DataFile, System };

struct Module {
    Kind kind = Kind::Library;
    HMODULE handle = nullptr;
    void* dl = nullptr;           // dlopen's handle (a library)
    std::unique_ptr<char> token;  // the identity behind a handle of our own
    std::filesystem::path host;
    std::string windows;
    std::string name;  // file name, as found
    int refs = 1;
    DllEntry entry = nullptr;          // nullptr when DllMain is not to be called
    std::unique_ptr<ImageHold> image;  // the file cannot be deleted while it is loaded
};

struct SystemTables {
    std::vector<SystemModuleRow> modules;
    std::vector<AbsentExportRow> absent;
};

SystemTables& Tables() {
    static auto* tables = new SystemTables;
    return *tables;
}

struct Loader {
    std::recursive_mutex mutex;
    std::vector<std::unique_ptr<Module>> modules;  // load order
    std::vector<std::unique_ptr<Module>> system;   // pseudo modules, made on first use
};

Loader& State() {
    static auto* loader = new Loader;
    return *loader;
}

unsigned CurrentEditionBit() {
    const MachineConfig* m = CurrentMachine();
    return EditionBit(m ? m->edition : Edition::Win98);
}

bool SameName(std::string_view a, std::string_view b) {
    return EqualNoCaseAnsi(a, b, AnsiCodePage());
}

void* MainHandle() {
    static void* main = dlopen(nullptr, RTLD_LAZY | RTLD_NOLOAD);
    return main;
}

// The run-time library's own dlopen handle and base, where system modules find their calls.
struct SelfImage {
    void* handle = nullptr;
    void* base = nullptr;
    std::filesystem::path path;
};
const SelfImage& Self() {
    static SelfImage self = [] {
        SelfImage s;
        Dl_info info{};
        if (dladdr(reinterpret_cast<void*>(&GetProcAddress), &info) && info.dli_fname) {
            s.handle = dlopen(info.dli_fname, RTLD_LAZY | RTLD_NOLOAD);
            s.base = info.dli_fbase;
            s.path = info.dli_fname;
        }
        return s;
    }();
    return self;
}

std::string FileNameOf(std::string_view windows_path) {
    auto slash = windows_path.find_last_of("\\/");
    return std::string(slash == std::string_view::npos ? windows_path
                                                       : windows_path.substr(slash + 1));
}

// A module name without an extension means a .DLL; a trailing dot means no extension.
std::string WithExtension(std::string name) {
    std::string file = FileNameOf(name);
    if (!file.empty() && file.back() == '.') {
        name.pop_back();
        return name;
    }
    if (file.find('.') == std::string::npos) name += ".DLL";
    return name;
}

bool HasFolder(std::string_view name) {
    return name.find_first_of("\\/:") != std::string_view::npos;
}

std::string ProgramWindowsPath() {
    if (const char* env = std::getenv(kEnvProgram); env && *env) return env;
    char buf[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    std::filesystem::path exe =
        n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string("PROGRAM.EXE");
    if (auto w = ToWindowsPath(exe)) return *w;
    const MachineConfig* m = CurrentMachine();
    return SystemDirectory(m ? m->edition : Edition::Win98) + "\\" + exe.filename().string();
}

std::string FolderOf(const std::string& windows_path) {
    auto slash = windows_path.rfind('\\');
    return slash == std::string::npos ? windows_path : windows_path.substr(0, slash);
}

Module* FindByHandle(HMODULE h) {
    auto& s = State();
    for (auto& m : s.modules)
        if (m->handle == h) return m.get();
    for (auto& m : s.system)
        if (m->handle == h) return m.get();
    return nullptr;
}

const SystemModuleRow* SystemRow(std::string_view file) {
    for (const auto& row : Tables().modules)
        if (SameName(row.name, file)) return &row;
    return nullptr;
}

Module* SystemModule(const SystemModuleRow& row) {
    auto& s = State();
    for (auto& m : s.system)
        if (SameName(m->name, row.name)) return m.get();
    auto m = std::make_unique<Module>();
    m->kind = Kind::System;
    m->token = std::make_unique<char>('\0');
    m->handle = reinterpret_cast<HMODULE>(m->token.get());
    m->name = row.name;
    const MachineConfig* cfg = CurrentMachine();
    m->windows = SystemDirectory(cfg ? cfg->edition : Edition::Win98) + "\\" + row.name;
    m->host = Self().path;
    s.system.push_back(std::move(m));
    return s.system.back().get();
}

bool IsFile(const std::filesystem::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The Windows search order for a module named without a folder.
std::optional<std::string> Search(const std::string& file) {
    const MachineConfig* m = CurrentMachine();
    Edition ed = m ? m->edition : Edition::Win98;
    std::vector<std::string> folders = {FolderOf(ProgramWindowsPath()), SystemDirectory(ed),
                                        WindowsDirectory(ed), CurrentDirectory()};
    char path[4096];
    DWORD length = GetEnvironmentVariableA("PATH", path, sizeof path);
    if (length > 0 && length < sizeof path) {
        std::string_view rest(path, length);
        while (!rest.empty()) {
            auto semi = rest.find(';');
            std::string part(rest.substr(0, semi));
            if (part.size() >= 2 && part[1] == ':')
                folders.push_back(part);  // Windows folders only
            if (semi == std::string_view::npos) break;
            rest.remove_prefix(semi + 1);
        }
    }
    for (const auto& folder : folders) {
        auto full = FullWindowsPath(folder + "\\" + file);
        if (!full) continue;
        auto host = ToHostPath(*full);
        if (host && IsFile(*host)) return full;
    }
    return std::nullopt;
}

bool SameFile(const std::filesystem::path& a, const std::filesystem::path& b) {
    struct stat sa {
    }, sb{};
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

// The link map of the object that holds address, to tell a module's own exports from the
// names it reaches through its dependencies.
const link_map* ObjectOf(void* address) {
    Dl_info info{};
    link_map* map = nullptr;
    if (!dladdr1(address, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP)) return nullptr;
    return map;
}

const link_map* MapOf(void* dl) {
    link_map* map = nullptr;
    if (dlinfo(dl, RTLD_DI_LINKMAP, &map) != 0) return nullptr;
    return map;
}

bool g_detached_all = false;

HMODULE Fail(DWORD error) {
    SetLastError(error);
    return nullptr;
}

}  // namespace

SystemModuleRegistration::SystemModuleRegistration(std::span<const SystemModuleRow> modules,
                                                   std::span<const AbsentExportRow> absent) {
    auto& t = Tables();
    t.modules.insert(t.modules.end(), modules.begin(), modules.end());
    t.absent.insert(t.absent.end(), absent.begin(), absent.end());
}

std::string SystemModuleNamed(std::string_view windows_name) {
    const std::string file = FileNameOf(windows_name);
    if (HasFolder(windows_name)) {
        auto full = FullWindowsPath(windows_name);
        const MachineConfig* m = CurrentMachine();
        if (!full || !SameName(FolderOf(*full), SystemDirectory(m ? m->edition : Edition::Win98))) return {};
    }
    const SystemModuleRow* row = SystemRow(file);  // the tables are complete before main
    return row && (row->editions & CurrentEditionBit()) ? row->name : std::string();
}

std::optional<std::filesystem::path> ModuleHostPath(HMODULE module) {
    if (module == nullptr || module == reinterpret_cast<HMODULE>(MainHandle())) {
        char buf[PATH_MAX];
        ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
        if (n <= 0) return std::nullopt;
        return std::filesystem::path(std::string(buf, static_cast<std::size_t>(n)));
    }
    {
        auto& s = State();
        std::lock_guard lock(s.mutex);
        if (Module* m = FindByHandle(module)) return m->host;
    }
    link_map* map = nullptr;
    if (dlinfo(reinterpret_cast<void*>(module), RTLD_DI_LINKMAP, &map) != 0 || !map || !map->l_name)
        return std::nullopt;
    return std::filesystem::path(map->l_name);
}

void DetachAllModules() {
    auto& s = State();
    std::lock_guard lock(s.mutex);
    if (g_detached_all) return;
    g_detached_all = true;
    // Taken out of the list first, so a DllMain that frees another module finds it gone.
    auto modules = std::move(s.modules);
    s.modules.clear();
    for (auto it = modules.rbegin(); it != modules.rend(); ++it)
        if ((*it)->entry)
            (*it)->entry(reinterpret_cast<HINSTANCE>((*it)->handle), DLL_PROCESS_DETACH,
                         reinterpret_cast<LPVOID>(1));  // non-NULL: the process ends
}

std::vector<LoadedModuleInfo> LoadedModules() {
    std::vector<LoadedModuleInfo> out;
    out.push_back({reinterpret_cast<HMODULE>(MainHandle()), ProgramWindowsPath(),
                   ModuleHostPath(nullptr).value_or(std::filesystem::path{}), false});
    auto& s = State();
    std::lock_guard lock(s.mutex);
    for (auto& m : s.modules)
        if (m->kind == Kind::Library) out.push_back({m->handle, m->windows, m->host, false});
    for (auto& m : s.system) out.push_back({m->handle, m->windows, m->host, true});
    return out;
}

// Tells the host which libraries the process has loaded, for the process-list calls of
// other processes.
void ReportModulesToHost() {
    if (!hostlink::OnMachine()) return;
    proto::SetModules::Request r;
    for (const auto& m : LoadedModules()) {
        if (m.system || m.handle == reinterpret_cast<HMODULE>(MainHandle())) continue;
        auto slash = m.windows_path.find_last_of('\\');
        r.modules.push_back({reinterpret_cast<uint64_t>(m.handle),
                             slash == std::string::npos ? m.windows_path : m.windows_path.substr(slash + 1),
                             m.windows_path});
    }
    // A process on a machine whose host is not running (an in-process test) has no list to
    // keep up to date.
    if (hostlink::Connection* c = hostlink::TryThreadConnection()) c->Call<proto::SetModules>(r);
}

}  // namespace winsim

using namespace winsim;

extern "C" {

static HMODULE LoadLibraryExImpl(LPCSTR name, DWORD flags);
static BOOL FreeLibraryImpl(HMODULE module);

static HMODULE LoadLibraryExImpl(LPCSTR name, DWORD flags) {
    if (!name || !*name) return Fail(ERROR_INVALID_PARAMETER);
    std::string wanted = WithExtension(name);
    std::string file = FileNameOf(wanted);
    auto& s = State();
    std::lock_guard lock(s.mutex);

    // A system module is the run-time itself, where the edition has it.
    if (const SystemModuleRow* row = SystemRow(file)) {
        if (!(row->editions & CurrentEditionBit())) return Fail(ERROR_MOD_NOT_FOUND);
        return SystemModule(*row)->handle;
    }
    std::optional<std::string> full;
    if (HasFolder(wanted)) {
        full = FullWindowsPath(wanted);
    } else {
        // A module of that name already loaded is used, wherever it came from.
        for (auto& m : s.modules)
            if (m->kind == Kind::Library && SameName(m->name, file)) {
                ++m->refs;
                return m->handle;
            }
        full = Search(file);
    }
    auto host = full ? ToHostPath(*full) : std::nullopt;
    if (!host || !IsFile(*host)) return Fail(ERROR_MOD_NOT_FOUND);
    for (auto& m : s.modules)
        if (SameFile(m->host, *host) &&
            (m->kind == Kind::Library || (flags & LOAD_LIBRARY_AS_DATAFILE))) {
            ++m->refs;
            return m->handle;
        }

    auto m = std::make_unique<Module>();
    m->host = *host;
    m->windows = ToWindowsPath(*host).value_or(*full);
    m->name = FileNameOf(m->windows);
    if (flags & LOAD_LIBRARY_AS_DATAFILE) {
        // Only its bytes are wanted (resources): no code of it runs.
        m->kind = Kind::DataFile;
        m->token = std::make_unique<char>('\0');
        m->handle = reinterpret_cast<HMODULE>(m->token.get());
        s.modules.push_back(std::move(m));
        return s.modules.back()->handle;
    }
    void* dl = dlopen(host->c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!dl) {
        const char* why = dlerror();
        bool missing_dependency = why && std::strstr(why, "cannot open shared object file");
        return Fail(missing_dependency ? ERROR_MOD_NOT_FOUND : ERROR_BAD_EXE_FORMAT);
    }
    m->dl = dl;
    m->handle = reinterpret_cast<HMODULE>(dl);
    m->image = std::make_unique<ImageHold>(*host);
    if (!(flags & DONT_RESOLVE_DLL_REFERENCES)) {
        void* entry = dlsym(dl, "DllMain");
        if (!entry || ObjectOf(entry) != MapOf(dl)) entry = dlsym(dl, "DllEntryPoint");
        if (entry && ObjectOf(entry) == MapOf(dl)) m->entry = reinterpret_cast<DllEntry>(entry);
    }
    Module* loaded = m.get();
    s.modules.push_back(std::move(m));
    if (loaded->entry &&
        !loaded->entry(reinterpret_cast<HINSTANCE>(loaded->handle), DLL_PROCESS_ATTACH, nullptr)) {
        // A refused attach undoes the load: the module is told it is detached and unmapped.
        loaded->entry(reinterpret_cast<HINSTANCE>(loaded->handle), DLL_PROCESS_DETACH, nullptr);
        for (auto it = s.modules.begin(); it != s.modules.end(); ++it)
            if (it->get() == loaded) {
                s.modules.erase(it);
                break;
            }
        dlclose(dl);
        return Fail(ERROR_DLL_INIT_FAILED);
    }
    SetLastError(ERROR_SUCCESS);
    return loaded->handle;
}

HMODULE WINAPI LoadLibraryExA(LPCSTR name, HANDLE, DWORD flags) {
    HMODULE module = LoadLibraryExImpl(name, flags);
    if (module && !(flags & LOAD_LIBRARY_AS_DATAFILE)) ReportModulesToHost();
    return module;
}

HMODULE WINAPI LoadLibraryA(LPCSTR name) {
    return LoadLibraryExA(name, nullptr, 0);
}

FARPROC WINAPI GetProcAddress(HMODULE module, LPCSTR name) {
    auto fail = [] {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return static_cast<FARPROC>(nullptr);
    };
    // An ordinal (a "name" below 0x10000): modules of this platform export by name only.
    if (!name || IS_INTRESOURCE(name)) return fail();
    void* dl = nullptr;
    const link_map* own = nullptr;
    if (module == nullptr || module == reinterpret_cast<HMODULE>(MainHandle())) {
        dl = MainHandle();
        own = MapOf(dl);
    } else {
        auto& s = State();
        std::lock_guard lock(s.mutex);
        Module* m = FindByHandle(module);
        if (!m) {
            SetLastError(ERROR_MOD_NOT_FOUND);
            return nullptr;
        }
        if (m->kind == Kind::DataFile) return fail();
        if (m->kind == Kind::System) {
            unsigned edition = CurrentEditionBit();
            const MachineConfig* machine = CurrentMachine();
            for (const auto& row : Tables().absent) {
                bool absent = (row.absent_on & edition) || (row.absent_when && machine && row.absent_when(*machine));
                if (absent && SameName(row.module, m->name) && std::strcmp(row.function, name) == 0) return fail();
            }
            dl = Self().handle;
            own = dl ? MapOf(dl) : nullptr;
        } else {
            dl = m->dl;
            own = MapOf(dl);
        }
    }
    if (!dl) return fail();
    void* p = dlsym(dl, name);
    // Only the module's own exports count, not what it reaches through its dependencies.
    if (!p || !own || ObjectOf(p) != own) return fail();
    return reinterpret_cast<FARPROC>(p);
}

static BOOL FreeLibraryImpl(HMODULE module) {
    if (module == nullptr) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return FALSE;
    }
    if (module == reinterpret_cast<HMODULE>(MainHandle())) return TRUE;
    auto& s = State();
    std::lock_guard lock(s.mutex);
    Module* m = FindByHandle(module);
    if (!m) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return FALSE;
    }
    if (m->kind == Kind::System) return TRUE;  // part of every process
    if (--m->refs > 0) return TRUE;
    if (m->entry) m->entry(reinterpret_cast<HINSTANCE>(m->handle), DLL_PROCESS_DETACH, nullptr);
    // The code stays mapped (see internal/modules.h); the module is forgotten.
    for (auto it = s.modules.begin(); it != s.modules.end(); ++it)
        if (it->get() == m) {
            s.modules.erase(it);
            break;
        }
    return TRUE;
}

BOOL WINAPI FreeLibrary(HMODULE module) {
    BOOL ok = FreeLibraryImpl(module);
    if (ok) ReportModulesToHost();
    return ok;
}

void WINAPI FreeLibraryAndExitThread(HMODULE module, DWORD exit_code) {
    FreeLibrary(module);
    // The thread calls are another area's; use its ExitThread when there is one.
    using ExitThreadFn = void (*)(DWORD);
    if (auto exit_thread = reinterpret_cast<ExitThreadFn>(
            dlsym(Self().handle ? Self().handle : RTLD_DEFAULT, "ExitThread")))
        exit_thread(exit_code);
    pthread_exit(reinterpret_cast<void*>(static_cast<uintptr_t>(exit_code)));
}

HMODULE WINAPI GetModuleHandleA(LPCSTR name) {
    if (!name) return reinterpret_cast<HMODULE>(MainHandle());
    std::string wanted = WithExtension(name);
    std::string file = FileNameOf(wanted);
    auto& s = State();
    std::lock_guard lock(s.mutex);
    if (HasFolder(wanted)) {
        auto full = FullWindowsPath(wanted);
        for (auto& m : s.modules)
            if (m->kind == Kind::Library && full && SameName(m->windows, *full)) return m->handle;
        if (full && SameName(*full, ProgramWindowsPath()))
            return reinterpret_cast<HMODULE>(MainHandle());
    } else {
        for (auto& m : s.modules)
            if (m->kind == Kind::Library && SameName(m->name, file)) return m->handle;
        if (SameName(file, FileNameOf(ProgramWindowsPath())))
            return reinterpret_cast<HMODULE>(MainHandle());
    }
    if (const SystemModuleRow* row = SystemRow(file); row && (row->editions & CurrentEditionBit()))
        return SystemModule(*row)->handle;
    return Fail(ERROR_MOD_NOT_FOUND);
}

DWORD WINAPI GetModuleFileNameA(HMODULE module, LPSTR buffer, DWORD size) {
    std::string path;
    if (module == nullptr || module == reinterpret_cast<HMODULE>(MainHandle())) {
        path = ProgramWindowsPath();
    } else {
        auto& s = State();
        std::lock_guard lock(s.mutex);
        Module* m = FindByHandle(module);
        if (!m) {
            SetLastError(ERROR_MOD_NOT_FOUND);
            return 0;
        }
        // A system module is in the system folder of whatever machine the process is on.
        path =
            m->kind == Kind::System
                ? SystemDirectory(CurrentMachine() ? CurrentMachine()->edition : Edition::Win98) +
                      "\\" + m->name
                : m->windows;
    }
    if (!buffer || size == 0) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    if (path.size() >= size) {
        // Cut to fit, still terminated; the full size tells the caller it was cut.
        std::memcpy(buffer, path.data(), size - 1);
        buffer[size - 1] = '\0';
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return size;
    }
    std::memcpy(buffer, path.c_str(), path.size() + 1);
    return static_cast<DWORD>(path.size());
}

BOOL WINAPI DisableThreadLibraryCalls(HMODULE module) {
    // DLL_THREAD_ATTACH and DETACH are never sent here, so there is nothing to switch off.
    auto& s = State();
    std::lock_guard lock(s.mutex);
    if (!FindByHandle(module)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}

}  // extern "C"
