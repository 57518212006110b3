/*
 * Stores a machine's registry in SQLite tables of keys and values, and answers lookups, changes
 * and enumerations on it. Opening a hive finds or creates the root keys, and every path is then
 * walked from a key id, one component at a time. Reads take mutex_ and first check the cache
 * against the shared counters; changes run inside a Batch, which takes mutex_, opens a transaction
 * or a savepoint, and rolls back unless committed. The connection belongs to the process that
 * opened it, so a hive must be reopened after fork().
 */
#include "hive.h"

#include "winsim/internal/shell_folders.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "winsim/api/error.h"
#include "winsim/api/registry.h"
#include "winsim/internal/text.h"

// Storage.
//   keys(id, parent, name, fold, class, written): parent 0 marks the two real roots
//     (HKEY_LOCAL_MACHINE and HKEY_USERS); (parent, fold) is unique. Ids are never reused
//     (AUTOINCREMENT), so a handle to a deleted key cannot reach a newer one.
//   vals(id, key, name, fold, type, data): (key, fold) is unique; id keeps creation order,
//     which is the enumeration order of values. Subkeys enumerate in the order of their
//     folded names.
//
// Caching. Each process keeps what it read (child lookups, values, key existence) until any
// process writes. Writers keep two counters in a small file shared by mmap,
// <machine>/registry.db-changes: `begun` is raised while the writer holds SQLite's write lock,
// before the commit, and `ended` is raised to the writer's number after the commit. A reader
// trusts its cache only while begun == ended == the version it cached at, so a commit in
// progress, or one whose writer was killed half-way, disables the cache instead of leaving
// it stale; the next writer, holding the write lock (so no other commit can be under way),
// first sets ended = begun to clear what a dead writer left behind.

namespace winsim::registry {
namespace {

// Bounds two waits: SQLite's own wait for a lock, and the retry loop in OpenStore that switches
// the journal mode.
constexpr int kBusyTimeoutMs = 15000;
// Entries, not bytes. Reaching it empties the whole cache; there is no eviction of single entries.
constexpr std::size_t kCacheLimit = 8192;
// Only the first 16 bytes, two 64-bit counters, are used.
constexpr off_t kCounterFileSize = 4096;

std::atomic<unsigned> g_fork_generation{0};

// Registered as the child handler alone, so the number changes in the child and stays the same in
// the parent. A hive opened at generation 0 is unusable in a child that reads 1, and still good in
// the parent.
void CountFork() { g_fork_generation.fetch_add(1); }

unsigned ForkGeneration() {
    // A local static registers the handler once. The Hive constructor calls this function, so the
    // handler is in place before any hive exists that a fork could carry over.
    static const bool registered = [] {
        pthread_atfork(nullptr, nullptr, CountFork);
        return true;
    }();
    (void)registered;
    return g_fork_generation.load();
}

// Must stay in the order of the Root values, because RootLongName uses the enumerator as an index
// into it.
constexpr RootName kRoots[] = {
    {Root::LocalMachine, "HKEY_LOCAL_MACHINE", "HKLM"}, {Root::CurrentUser, "HKEY_CURRENT_USER", "HKCU"},
    {Root::Users, "HKEY_USERS", "HKU"},                 {Root::ClassesRoot, "HKEY_CLASSES_ROOT", "HKCR"},
    {Root::CurrentConfig, "HKEY_CURRENT_CONFIG", "HKCC"},
};

int64_t FileTimeNow() {
    using namespace std::chrono;
    auto since_unix = duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count() / 100;
    // Moves the origin from 1970 to 1601, in 100 ns units. One second after the Unix epoch gives
    // 10000000 + 116444736000000000 = 116444736010000000.
    return since_unix + 116444736000000000LL;
}

// Index 0 is `begun` and index 1 is `ended`. The memory is mapped by several processes at once, so
// every access has to be atomic.
std::atomic_ref<uint64_t> Counter(uint64_t* counters, int index) { return std::atomic_ref<uint64_t>(counters[index]); }

// Statement use: bindings and reset on scope exit.
class Use {
public:
    // Borrows a statement owned by the hive's statement cache: it is reset for the next use here,
    // not finalised. Prepare may return null, so callers check ok() before they bind.
    explicit Use(sqlite3_stmt* s) : s_(s) {}
    ~Use() {
        if (s_) {
            // A statement left in mid-result would keep its read transaction open, so the reset
            // must happen on every way out, early returns included.
            sqlite3_reset(s_);
            sqlite3_clear_bindings(s_);
        }
    }
    Use(const Use&) = delete;
    Use& operator=(const Use&) = delete;
    bool ok() const { return s_ != nullptr; }
    Use& Int(int i, int64_t v) {
        sqlite3_bind_int64(s_, i, v);
        return *this;
    }
    Use& Blob(int i, std::string_view v) {
        // An empty view may hold a null pointer, which SQLite would bind as NULL; that breaks the
        // NOT NULL columns and matches nothing in a comparison. SQLITE_STATIC makes no copy, so
        // the bytes must stay alive until the step is done.
        sqlite3_bind_blob(s_, i, v.empty() ? "" : v.data(), static_cast<int>(v.size()), SQLITE_STATIC);
        return *this;
    }
    Use& Blob(int i, std::span<const uint8_t> v) {
        return Blob(i, std::string_view(reinterpret_cast<const char*>(v.data()), v.size()));
    }
    int Step() { return sqlite3_step(s_); }
    int64_t ColInt(int c) { return sqlite3_column_int64(s_, c); }
    std::string ColText(int c) {
        auto p = static_cast<const char*>(sqlite3_column_blob(s_, c));
        int n = sqlite3_column_bytes(s_, c);
        // SQLite returns a null pointer for a zero-length blob, which is a valid empty name or
        // class here.
        return p ? std::string(p, static_cast<std::size_t>(n)) : std::string();
    }
    std::vector<uint8_t> ColBytes(int c) {
        auto p = static_cast<const uint8_t*>(sqlite3_column_blob(s_, c));
        int n = sqlite3_column_bytes(s_, c);
        return p ? std::vector<uint8_t>(p, p + n) : std::vector<uint8_t>();
    }

private:
    sqlite3_stmt* s_;
};

LONG FromSqlite(int rc) {
    // Extended result codes carry the primary code in the low byte: 266 (SQLITE_IOERR_READ) & 0xFF
    // is 10 (SQLITE_IOERR). A lock that stays busy beyond the timeout falls to the default case.
    switch (rc & 0xFF) {
        case SQLITE_OK:
        case SQLITE_DONE:
        case SQLITE_ROW: return ERROR_SUCCESS;
        case SQLITE_CORRUPT:
        case SQLITE_NOTADB: return ERROR_REGISTRY_CORRUPT;
        case SQLITE_FULL: return ERROR_DISK_FULL;
        case SQLITE_NOMEM: return ERROR_NOT_ENOUGH_MEMORY;
        default: return ERROR_REGISTRY_IO_FAILED;
    }
}

// Kind and id have a fixed length and come first, so no two different combinations of kind, id and
// name give the same string. The kinds are 'K' for a child lookup, 'E' for a key's existence and
// 'V' for a value.
std::string CacheKey(char kind, KeyId id, std::string_view fold) {
    std::string k(1 + sizeof id + fold.size(), '\0');
    k[0] = kind;
    std::memcpy(k.data() + 1, &id, sizeof id);
    if (!fold.empty()) std::memcpy(k.data() + 1 + sizeof id, fold.data(), fold.size());
    return k;
}

}  // namespace

std::optional<Root> ParseRootName(std::string_view name) {
    for (const auto& r : kRoots)
        if (EqualNoCaseAnsi(name, r.long_name, 1252) || EqualNoCaseAnsi(name, r.short_name, 1252)) return r.root;
    return std::nullopt;
}

const char* RootLongName(Root root) { return kRoots[static_cast<int>(root)].long_name; }

// These are HKEY_LOCAL_MACHINE itself and the two roots that SetUpRoots places beneath it.
bool RootInMachineTree(Root root) {
    return root == Root::LocalMachine || root == Root::ClassesRoot || root == Root::CurrentConfig;
}

// Splits without copying: the parts point into `path`, which must outlive them. "A\B" and "A\B\"
// both give A and B; "\A" and "A\\B" are refused; an empty path gives no parts and names the base
// key itself.
bool SplitKeyPath(std::string_view path, unsigned codepage, std::vector<std::string_view>* parts) {
    parts->clear();
    if (path.empty()) return true;
    std::size_t start = 0;
    // Runs one step past the last character, so the final component is closed by the same branch
    // as the others.
    for (std::size_t i = 0; i <= path.size(); ++i) {
        // Skips double-byte characters whole. Without this, a trail byte equal to the backslash
        // would cut a name in two.
        if (i < path.size() && IsLeadByteOf(codepage, static_cast<unsigned char>(path[i]))) {
            if (i + 1 == path.size()) return false;  // a lead byte without its trail byte
            ++i;  // the trail byte may be 0x5C and is part of the character
            continue;
        }
        if (i == path.size() || path[i] == '\\') {
            std::size_t len = std::min(i, path.size()) - start;
            if (len == 0) {
                // Only a single "\" at the very end may leave an empty component.
                if (i == path.size() && !parts->empty()) return true;
                return false;
            }
            parts->push_back(path.substr(start, len));
            start = i + 1;
            if (i + 1 == path.size()) return true;  // trailing "\"
        }
    }
    return true;
}

std::string UserKeyName(const MachineConfig& machine) {
    // The string form of the user's SID as the process token gives it (security/token.cpp):
    // the machine's domain part, derived from the upper-cased computer name, and RID 1003.
    uint32_t h = 2166136261u;
    // FNV-1a over the upper-cased name, with the multiplication wrapping at 32 bits. Existing
    // stores are searched for the resulting key name, so a change to this arithmetic would leave
    // the user's old key behind and create a new one.
    for (char c : UpperAnsi(machine.name, machine.codepage)) h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
    // The remainders keep the number of digits fixed: a and b lie in 1000000000..1999999999, c in
    // 100000000..999999999.
    uint32_t a = 1000000000u + h % 1000000000u;
    uint32_t b = 1000000000u + (h * 2654435761u) % 1000000000u;
    uint32_t c = 100000000u + (h * 40503u) % 900000000u;
    return "S-1-5-21-" + std::to_string(a) + "-" + std::to_string(b) + "-" + std::to_string(c) + "-1003";
}

Hive::Hive(std::filesystem::path dir, MachineConfig machine)
    : dir_(std::move(dir)), machine_(std::move(machine)), fork_generation_(ForkGeneration()) {}

Hive::~Hive() {
    // A connection inherited through fork() belongs to the parent; the child leaves it alone.
    if (!UsableHere()) return;
    // Statements go first, since sqlite3_close refuses to close a connection that still has
    // unfinalised ones.
    for (auto& [sql, s] : statements_) sqlite3_finalize(s);
    if (db_) sqlite3_close(db_);
    if (counters_) munmap(counters_, kCounterFileSize);
}

bool Hive::UsableHere() const { return fork_generation_ == ForkGeneration(); }

std::shared_ptr<Hive> Hive::Open(const std::filesystem::path& machine_dir, const MachineConfig& machine,
                                 std::string* error) {
    std::shared_ptr<Hive> hive(new Hive(machine_dir, machine));
    // On failure the shared pointer destroys the half-built hive, and the destructor releases
    // whatever had been opened by then.
    if (hive->Initialise(error) != ERROR_SUCCESS) return nullptr;
    return hive;
}

std::shared_ptr<Hive> Hive::OpenInMemory(const MachineConfig& machine, std::string* error) {
    // The empty directory is what marks a hive in memory. It gets no change counters, which leaves
    // its cache off, and no seeded keys.
    std::shared_ptr<Hive> hive(new Hive({}, machine));
    if (hive->Initialise(error) != ERROR_SUCCESS) return nullptr;
    return hive;
}

// The machine's store file, shared by its processes, every commit on disk before it returns.
LONG Hive::OpenStore(std::string* error) {
    MachinePaths paths{dir_};
    auto fail = [&](const std::string& why) {
        if (error) *error = why;
        return ERROR_CANTOPEN;
    };
    // NOMUTEX turns off SQLite's own locking of the connection; mutex_ has to keep threads apart
    // instead. db_ may be set even when the open fails, and the destructor closes it.
    int rc = sqlite3_open_v2(paths.Registry().c_str(), &db_,
                             SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) return fail("cannot open " + paths.Registry().string() + ": " + sqlite3_errstr(rc));
    sqlite3_busy_timeout(db_, kBusyTimeoutMs);
    // Changing the journal mode needs the database to itself for a moment, and SQLite does
    // not wait on the busy handler for that: retry while other processes open it too.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBusyTimeoutMs);
    // The pause doubles from 200 microseconds through 400, 800 and so on to 12800, and then stays
    // at 20000.
    for (auto pause = std::chrono::microseconds(200);; pause = std::min(pause * 2, std::chrono::microseconds(20000))) {
        char* msg = nullptr;
        rc = sqlite3_exec(db_, "PRAGMA journal_mode=WAL", nullptr, nullptr, &msg);
        // Copied before sqlite3_free releases the message.
        std::string why = msg ? msg : sqlite3_errstr(rc);
        sqlite3_free(msg);
        if (rc == SQLITE_OK) break;
        // Only a busy or locked database is worth waiting for; any other error ends the attempt at
        // once.
        if ((rc & 0xFF) != SQLITE_BUSY && (rc & 0xFF) != SQLITE_LOCKED) return fail("cannot use " + paths.Registry().string() + ": " + why);
        if (std::chrono::steady_clock::now() > deadline) return fail("cannot use " + paths.Registry().string() + ": " + why);
        std::this_thread::sleep_for(pause);
    }
    // FULL: every commit reaches the disk before the call returns, not only the page cache.
    if (Exec("PRAGMA synchronous=FULL") != ERROR_SUCCESS) return fail(sqlite3_errmsg(db_));

    // Change counters: a missing or unusable file only costs the cache.
    int fd = ::open((dir_ / "registry.db-changes").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0) {
        struct stat st{};
        // Growing a new file fills it with zeros, so both counters start equal. A file that is
        // already large enough keeps its counts, which other processes may be using.
        if (fstat(fd, &st) == 0 && (st.st_size >= kCounterFileSize || ftruncate(fd, kCounterFileSize) == 0)) {
            void* p = mmap(nullptr, kCounterFileSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
            if (p != MAP_FAILED) counters_ = static_cast<uint64_t*>(p);
        }
        ::close(fd);
    }

    return ERROR_SUCCESS;
}

LONG Hive::Initialise(std::string* error) {
    auto fail = [&](const std::string& why) {
        if (error) *error = why;
        return ERROR_CANTOPEN;
    };
    if (!dir_.empty()) {
        if (LONG e = OpenStore(error); e != ERROR_SUCCESS) return e;
    } else {
        int rc = sqlite3_open_v2(":memory:", &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                                 nullptr);
        if (rc != SQLITE_OK) return fail(std::string("cannot open a registry in memory: ") + sqlite3_errstr(rc));
    }

    std::lock_guard lock(mutex_);
    // A store that has its tables and root keys is only read; a new one is set up in one
    // write transaction (several processes may race to do it; the losers find it done).
    if (SetUpRoots(false) != ERROR_SUCCESS) {
        // Reached when the tables are missing as well as when a root is: with no tables the
        // statements cannot be prepared, and SetUpRoots(false) reports that as an error.
        if (BeginWrite() != ERROR_SUCCESS)
            return fail(std::string("cannot write the registry: ") + sqlite3_errmsg(db_));
        // IF NOT EXISTS lets a process that lost the race to set up the store pass through without
        // an error.
        static const char* kSchema[] = {
            "CREATE TABLE IF NOT EXISTS keys(id INTEGER PRIMARY KEY AUTOINCREMENT, parent INTEGER NOT NULL,"
            " name BLOB NOT NULL, fold BLOB NOT NULL, class BLOB NOT NULL DEFAULT x'', written INTEGER NOT NULL,"
            " UNIQUE(parent, fold))",
            "CREATE TABLE IF NOT EXISTS vals(id INTEGER PRIMARY KEY AUTOINCREMENT, key INTEGER NOT NULL,"
            " name BLOB NOT NULL, fold BLOB NOT NULL, type INTEGER NOT NULL, data BLOB NOT NULL,"
            " UNIQUE(key, fold))",
            "CREATE INDEX IF NOT EXISTS vals_by_key ON vals(key, id)",
        };
        for (const char* sql : kSchema)
            if (Exec(sql) != ERROR_SUCCESS) {
                // Taken before the rollback, which would replace the connection's last error
                // message.
                std::string why = sqlite3_errmsg(db_);
                EndWrite(false);
                return fail("cannot prepare the registry: " + why);
            }
        if (SetUpRoots(true) != ERROR_SUCCESS) {
            EndWrite(false);
            return fail("cannot create the root keys");
        }
        // The new machine's own keys go in the same transaction: a process that opens the
        // store next finds them with the roots, and none can be lost to a busy store or to the
        // exit of the process that made it.
        if (!dir_.empty()) SeedNewMachine();
        if (EndWrite(true) != ERROR_SUCCESS)
            return fail(std::string("cannot write the registry: ") + sqlite3_errmsg(db_));
        fresh_ = true;
    }
    // DeleteKey walks up from these ids to find the keys it must refuse to remove.
    protected_keys_.assign(std::begin(roots_), std::end(roots_));
    return ERROR_SUCCESS;
}

// Runs inside Initialise's write transaction with mutex_ held. CreateKey and SetValue lock it
// again on the same thread, so it has to remain a recursive mutex, and their own batches become
// savepoints of the outer transaction. Failures are ignored: a missing seed value does not stop
// the hive from opening.
void Hive::SeedNewMachine() {
    const bool nt = IsNT(machine_.edition);
    auto set = [&](Root root, const std::string& key, const std::string& name, const std::string& text) {
        KeyId id = 0;
        bool created = false;
        if (CreateKey(RootKey(root), key, "", &id, &created) != ERROR_SUCCESS) return;
        // The size counts the terminator, as a REG_SZ is normally stored: "C:\Program Files" is 16
        // characters and 17 bytes.
        SetValue(id, name, 1 /* REG_SZ */,
                 std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.c_str()), text.size() + 1));
    };
    const std::string version = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion";
    set(Root::LocalMachine, version, "ProgramFilesDir", "C:\\Program Files");
    set(Root::LocalMachine, version, "CommonFilesDir", "C:\\Program Files\\Common Files");
    KeyId id = 0;
    bool created = false;
    // Created empty, so that a program can open these keys before anything has been written to
    // them.
    CreateKey(RootKey(Root::LocalMachine), version + "\\RunOnce", "", &id, &created);
    CreateKey(RootKey(Root::LocalMachine), version + "\\Run", "", &id, &created);
    if (nt) set(Root::LocalMachine, "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", "SystemRoot", WindowsDirectory(machine_.edition));
    // The shell's folders as the shell itself names them; the folders exist on the drive.
    struct Folder {
        Root root;
        const char* name;
        int csidl;
    } folders[] = {
        {Root::CurrentUser, "Programs", 0x02},          {Root::CurrentUser, "Startup", 0x07},
        {Root::CurrentUser, "Start Menu", 0x0b},        {Root::CurrentUser, "Desktop", 0x10},
        {Root::LocalMachine, "Common Start Menu", 0x16}, {Root::LocalMachine, "Common Programs", 0x17},
        {Root::LocalMachine, "Common Startup", 0x18},   {Root::LocalMachine, "Common Desktop", 0x19},
    };
    auto publish = [&](Root root, const char* name, const std::string& path) {
        if (path.empty()) return;
        set(root, version + "\\Explorer\\Shell Folders", name, path);
        // Drops the drive prefix to get a path below the machine's drive directory:
        // "C:\Windows\Desktop" becomes "Windows/Desktop". The path must therefore begin with a
        // drive letter, a colon and a backslash.
        std::string rel = path.substr(3);
        for (auto& c : rel)
            if (c == '\\') c = '/';
        // The error code overload does not throw on a file system error, and the result is
        // ignored; the registry value is set either way.
        std::error_code ec;
        std::filesystem::create_directories(MachinePaths{dir_}.Drive() / rel, ec);
    };
    for (const auto& f : folders) publish(f.root, f.name, shell::SpecialFolderPath(machine_, f.csidl));
    // Windows 98 and Me also start the programs of all users' Startup folder and name it in
    // the machine's shell folders (Windows 95 has no such folder).
    if (machine_.edition == Edition::Win98 || machine_.edition == Edition::WinMe)
        publish(Root::LocalMachine, "Common Startup",
                WindowsDirectory(machine_.edition) + "\\All Users\\Start Menu\\Programs\\StartUp");
    if (nt) {
        if (CreateKey(RootKey(Root::CurrentUser), "Console", "", &id, &created) == ERROR_SUCCESS) {
            uint32_t one = 1;
            SetValue(id, "LoadConIme", 4 /* REG_DWORD */,
                     std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(&one), sizeof one));
        }
    }
}

// Fills roots_ with the ids behind the predefined keys. With create false it only looks them up
// and stops at the first one missing; with create true it makes what is absent and needs the
// caller's write transaction.
LONG Hive::SetUpRoots(bool create) {
    const bool nt = IsNT(machine_.edition);
    // Order matters: each step reads its parent's id from roots_, so the two real roots come
    // before the three keys placed under them.
    struct Step {
        Root root;  // the predefined key this key stands behind, or kRootCount for none
        int parent;
        std::string path;
    } steps[] = {
        {Root::LocalMachine, -1, "HKEY_LOCAL_MACHINE"},
        {Root::Users, -1, "HKEY_USERS"},
        {Root::ClassesRoot, static_cast<int>(Root::LocalMachine), "SOFTWARE\\Classes"},
        {Root::CurrentUser, static_cast<int>(Root::Users), nt ? UserKeyName(machine_) : std::string(".DEFAULT")},
        {Root::CurrentConfig, static_cast<int>(Root::LocalMachine),
         nt ? "SYSTEM\\CurrentControlSet\\Hardware Profiles\\Current" : "Config\\0001"},
    };
    for (const auto& st : steps) {
        // A parent of -1 stands for id 0, the level above the two real roots, which has no row of
        // its own.
        KeyId base = st.parent < 0 ? 0 : roots_[st.parent];
        KeyId id = 0;
        bool created = false;
        LONG e = create ? CreateLocked(base, st.path, "", &id, &created) : Resolve(base, st.path, &id);
        if (e != ERROR_SUCCESS) return e;
        roots_[static_cast<int>(st.root)] = id;
    }
    if (create) {
        KeyId id = 0;
        bool created = false;
        if (LONG e = CreateLocked(RootKey(Root::CurrentUser), "Software", "", &id, &created); e != ERROR_SUCCESS) return e;
        if (nt)
            if (LONG e = CreateLocked(RootKey(Root::Users), ".DEFAULT", "", &id, &created); e != ERROR_SUCCESS) return e;
    }
    return ERROR_SUCCESS;
}

// Compiles each statement once and keeps it until the hive is destroyed. A failure is not
// remembered, so a statement that failed because the tables did not exist works once they have
// been created.
sqlite3_stmt* Hive::Prepare(const char* sql) {
    auto it = statements_.find(sql);
    if (it != statements_.end()) return it->second;
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &s, nullptr) != SQLITE_OK) return nullptr;
    statements_[sql] = s;
    return s;
}

LONG Hive::Exec(const char* sql) { return FromSqlite(sqlite3_exec(db_, sql, nullptr, nullptr, nullptr)); }

// Needs mutex_ held. Depth 1 is the real transaction and every deeper level a savepoint, so
// operations can be nested and only the outermost EndWrite commits to the store.
LONG Hive::BeginWrite() {
    if (write_depth_ > 0) {
        LONG e = Exec("SAVEPOINT nested");
        if (e == ERROR_SUCCESS) ++write_depth_;
        return e;
    }
    // IMMEDIATE takes the write lock now, so any wait for another writer happens here and not
    // halfway through a change.
    LONG e = Exec("BEGIN IMMEDIATE");
    if (e != ERROR_SUCCESS) return e;
    // Set before Revalidate runs: a depth above zero makes StableVersion return nothing, which
    // empties the cache and keeps it off until the transaction ends.
    write_depth_ = 1;
    if (counters_) {
        // We hold the write lock: no other commit is under way, so a gap is a dead writer's.
        auto begun = Counter(counters_, 0);
        auto ended = Counter(counters_, 1);
        // With begun 7 and ended 6 left by a writer that died, ended becomes 7, then begun and
        // write_seq_ become 8. After the commit, ended follows to 8 and caches can be trusted
        // again.
        ended.store(begun.load());
        write_seq_ = begun.fetch_add(1) + 1;
    }
    // What this process cached may be older than what the write lock now shows; a write
    // reads the store itself.
    Revalidate();
    return ERROR_SUCCESS;
}

// Closes the innermost level opened by BeginWrite, whatever the outcome. A nested commit only
// merges into the level around it and can still be undone there.
LONG Hive::EndWrite(bool commit) {
    if (write_depth_ > 1) {
        --write_depth_;
        if (commit) return Exec("RELEASE nested");
        // ROLLBACK TO undoes the changes but leaves the savepoint on the stack, so it must be
        // released as well.
        Exec("ROLLBACK TO nested");
        return Exec("RELEASE nested");
    }
    LONG e = ERROR_SUCCESS;
    if (commit) {
        e = Exec("COMMIT");
        // A failed commit can leave the transaction open; without the rollback the next BEGIN
        // would fail.
        if (e != ERROR_SUCCESS) Exec("ROLLBACK");
    } else {
        Exec("ROLLBACK");
    }
    write_depth_ = 0;
    // Done after a rollback too, since begun was raised either way and a lasting gap would keep
    // every process's cache off.
    if (counters_) {
        auto ended = Counter(counters_, 1);
        uint64_t seen = ended.load();
        // Only ever raises the counter. The write lock is already free, so a later writer may have
        // moved ended on: if this writer is 8 and ended already reads 9, it stays 9.
        while (seen < write_seq_ && !ended.compare_exchange_weak(seen, write_seq_)) {
        }
    }
    return e;
}

std::optional<uint64_t> Hive::StableVersion() const {
    if (!counters_ || write_depth_ > 0) return std::nullopt;
    // Ended must be read before begun. The other way round, begun could be read as 7, writer 8
    // could start, and ended would still read 7, hiding a commit that is under way.
    uint64_t ended = Counter(counters_, 1).load();
    uint64_t begun = Counter(counters_, 0).load();
    if (begun != ended) return std::nullopt;
    return begun;
}

// Called at the start of reads, before cache_ is consulted. The version is noted before the store
// is read, so if a commit slips in during a read, the next call sees a newer version and drops
// what was remembered.
void Hive::Revalidate() {
    auto v = StableVersion();
    if (!v) {
        if (!cache_.empty()) cache_.clear();
        cache_valid_ = false;
        return;
    }
    if (!cache_valid_ || *v != cache_version_) {
        cache_.clear();
        cache_version_ = *v;
        cache_valid_ = true;
    }
}

void Hive::Remember(std::string key, CacheEntry entry) {
    if (!cache_valid_) return;
    if (cache_.size() >= kCacheLimit) cache_.clear();
    cache_[std::move(key)] = std::move(entry);
}

// Names are compared through this upper-cased form, in the machine's code page, while the original
// spelling is stored beside it for enumeration.
std::string Hive::Fold(std::string_view name) const { return UpperAnsi(name, Codepage()); }

// A missing child is a success with *child set to 0, an id no row has. The absence is cached too,
// so repeated probes for a missing key do not reach the store. The caller must hold mutex_.
LONG Hive::LookupChild(KeyId parent, std::string_view name, KeyId* child) {
    std::string fold = Fold(name);
    std::string ck = CacheKey('K', parent, fold);
    if (auto it = cache_.find(ck); it != cache_.end()) {
        *child = it->second.id;
        return ERROR_SUCCESS;
    }
    Use q(Prepare("SELECT id FROM keys WHERE parent=?1 AND fold=?2"));
    if (!q.ok()) return ERROR_REGISTRY_IO_FAILED;
    q.Int(1, parent).Blob(2, fold);
    int rc = q.Step();
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) return FromSqlite(rc);
    *child = rc == SQLITE_ROW ? q.ColInt(0) : 0;
    Remember(std::move(ck), CacheEntry{*child, *child != 0, {}});
    return ERROR_SUCCESS;
}

LONG Hive::KeyRowExists(KeyId key, bool* exists) {
    std::string ck = CacheKey('E', key, {});
    if (auto it = cache_.find(ck); it != cache_.end()) {
        *exists = it->second.present;
        return ERROR_SUCCESS;
    }
    Use q(Prepare("SELECT 1 FROM keys WHERE id=?1"));
    if (!q.ok()) return ERROR_REGISTRY_IO_FAILED;
    q.Int(1, key);
    int rc = q.Step();
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) return FromSqlite(rc);
    *exists = rc == SQLITE_ROW;
    Remember(std::move(ck), CacheEntry{key, *exists, {}});
    return ERROR_SUCCESS;
}

LONG Hive::KeyExists(KeyId key) {
    std::lock_guard lock(mutex_);
    Revalidate();
    bool exists = false;
    LONG e = KeyRowExists(key, &exists);
    if (e != ERROR_SUCCESS) return e;
    return exists ? ERROR_SUCCESS : ERROR_KEY_DELETED;
}

// Walks the path one child at a time; mutex_ must be held. *out is written only on success.
LONG Hive::Resolve(KeyId base, std::string_view path, KeyId* out) {
    std::vector<std::string_view> parts;
    if (!SplitKeyPath(path, Codepage(), &parts)) return ERROR_BAD_PATHNAME;
    KeyId cur = base;
    for (auto part : parts) {
        KeyId next = 0;
        if (LONG e = LookupChild(cur, part, &next); e != ERROR_SUCCESS) return e;
        if (next == 0) {
            bool exists = false;
            if (LONG e = KeyRowExists(cur, &exists); e != ERROR_SUCCESS) return e;
            // Tells a deleted base from a path that is simply absent. If the first component is
            // missing and the base has no row either, the handle is stale and the result is
            // ERROR_KEY_DELETED; in other cases the subkey was not found.
            return cur == base && !exists ? ERROR_KEY_DELETED : ERROR_FILE_NOT_FOUND;
        }
        cur = next;
    }
    // An empty path makes no lookup at all, so the base itself has to be checked here.
    if (parts.empty()) {
        bool exists = false;
        if (LONG e = KeyRowExists(cur, &exists); e != ERROR_SUCCESS) return e;
        if (!exists) return ERROR_KEY_DELETED;
    }
    *out = cur;
    return ERROR_SUCCESS;
}

LONG Hive::OpenKey(KeyId base, std::string_view path, KeyId* out) {
    std::lock_guard lock(mutex_);
    Revalidate();
    return Resolve(base, path, out);
}

LONG Hive::Touch(KeyId key) {
    Use q(Prepare("UPDATE keys SET written=?2 WHERE id=?1"));
    if (!q.ok()) return ERROR_REGISTRY_IO_FAILED;
    q.Int(1, key).Int(2, FileTimeNow());
    return FromSqlite(q.Step());
}

// Creates every missing component along the path. It needs mutex_ and an open write transaction:
// the cache is off there, so each lookup sees rows inserted a moment earlier. A failure can leave
// part of the path inserted, which the caller's rollback removes.
LONG Hive::CreateLocked(KeyId base, std::string_view path, std::string_view cls, KeyId* out, bool* created) {
    std::vector<std::string_view> parts;
    if (!SplitKeyPath(path, Codepage(), &parts)) return ERROR_BAD_PATHNAME;
    if (base != 0) {
        bool exists = false;
        if (LONG e = KeyRowExists(base, &exists); e != ERROR_SUCCESS) return e;
        if (!exists) return ERROR_KEY_DELETED;
    }
    KeyId cur = base;
    *created = false;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        KeyId next = 0;
        if (LONG e = LookupChild(cur, parts[i], &next); e != ERROR_SUCCESS) return e;
        if (next == 0) {
            Use q(Prepare("INSERT INTO keys(parent, name, fold, class, written) VALUES(?1, ?2, ?3, ?4, ?5)"));
            if (!q.ok()) return ERROR_REGISTRY_IO_FAILED;
            std::string fold = Fold(parts[i]);
            // The class is given to the last component only; intermediate keys get an empty one. A
            // key that already exists keeps its class.
            q.Int(1, cur).Blob(2, parts[i]).Blob(3, fold).Blob(4, i + 1 == parts.size() ? cls : "");
            q.Int(5, FileTimeNow());
            if (LONG e = FromSqlite(q.Step()); e != ERROR_SUCCESS) return e;
            next = sqlite3_last_insert_rowid(db_);
            // A new subkey changes its parent's write time. The two real roots have no parent row
            // to update.
            if (cur != 0)
                if (LONG e = Touch(cur); e != ERROR_SUCCESS) return e;
            *created = true;
        }
        cur = next;
    }
    *out = cur;
    return ERROR_SUCCESS;
}

LONG Hive::CreateKey(KeyId base, std::string_view path, std::string_view cls, KeyId* out, bool* created) {
    Batch batch(*this);
    if (batch.status() != ERROR_SUCCESS) return batch.status();
    KeyId id = 0;
    bool made = false;
    // An early return destroys the batch uncommitted, which undoes any components already made.
    // The outputs are set only after the commit succeeds.
    if (LONG e = CreateLocked(base, path, cls, &id, &made); e != ERROR_SUCCESS) return e;
    if (LONG e = batch.Commit(); e != ERROR_SUCCESS) return e;
    *out = id;
    if (created) *created = made;
    return ERROR_SUCCESS;
}

LONG Hive::QueryValue(KeyId key, std::string_view name, Value* out, bool use_cache) {
    std::lock_guard lock(mutex_);
    if (use_cache) Revalidate();
    std::string fold = Fold(name);
    std::string ck = CacheKey('V', key, fold);
    if (use_cache) {
        if (auto it = cache_.find(ck); it != cache_.end()) {
            // The cache also remembers that a value is absent, and answers that without a query.
            if (!it->second.present) return ERROR_FILE_NOT_FOUND;
            *out = it->second.value;
            return ERROR_SUCCESS;
        }
    }
    Use q(Prepare("SELECT type, data FROM vals WHERE key=?1 AND fold=?2"));
    if (!q.ok()) return ERROR_REGISTRY_IO_FAILED;
    q.Int(1, key).Blob(2, fold);
    int rc = q.Step();
    if (rc == SQLITE_ROW) {
        out->type = static_cast<DWORD>(q.ColInt(0));
        out->data = q.ColBytes(1);
        if (use_cache) Remember(std::move(ck), CacheEntry{key, true, *out});
        return ERROR_SUCCESS;
    }
    if (rc != SQLITE_DONE) return FromSqlite(rc);
    // The key is checked only when the value is missing. A value that was found proves its key,
    // because DeleteKey removes values and keys in one transaction.
    bool exists = false;
    if (LONG e = KeyRowExists(key, &exists); e != ERROR_SUCCESS) return e;
    if (!exists) return ERROR_KEY_DELETED;
    if (use_cache) Remember(std::move(ck), CacheEntry{key, false, {}});
    return ERROR_FILE_NOT_FOUND;
}

LONG Hive::SetValue(KeyId key, std::string_view name, DWORD type, std::span<const uint8_t> data) {
    Batch batch(*this);
    if (batch.status() != ERROR_SUCCESS) return batch.status();
    bool exists = false;
    if (LONG e = KeyRowExists(key, &exists); e != ERROR_SUCCESS) return e;
    if (!exists) return ERROR_KEY_DELETED;
    // An existing value keeps the case of its name and its place in the enumeration. It is
    // updated in place: an insert, even one that ends as an update, also rewrites the
    // AUTOINCREMENT counter's page, doubling what the commit writes.
    std::string fold = Fold(name);
    {
        Use q(Prepare("UPDATE vals SET type=?3, data=?4 WHERE key=?1 AND fold=?2"));
        if (!q.ok()) return ERROR_REGISTRY_IO_FAILED;
        q.Int(1, key).Blob(2, fold).Int(3, type).Blob(4, data);
        if (LONG e = FromSqlite(q.Step()); e != ERROR_SUCCESS) return e;
    }
    // The update counts a matching row even when the new data equals the old, so zero means that
    // no such value exists yet.
    if (sqlite3_changes(db_) == 0) {
        Use q(Prepare("INSERT INTO vals(key, name, fold, type, data) VALUES(?1, ?2, ?3, ?4, ?5)"));
        if (!q.ok()) return ERROR_REGISTRY_IO_FAILED;
        q.Int(1, key).Blob(2, name).Blob(3, fold).Int(4, type).Blob(5, data);
        if (LONG e = FromSqlite(q.Step()); e != ERROR_SUCCESS) return e;
    }
    if (LONG e = Touch(key); e != ERROR_SUCCESS) return e;
    return batch.Commit();
}

LONG Hive::DeleteValue(KeyId key, std::string_view name) {
    Batch batch(*this);
    if (batch.status() != ERROR_SUCCESS) return batch.status();
    bool exists = false;
    if (LONG e = KeyRowExists(key, &exists); e != ERROR_SUCCESS) return e;
    if (!exists) return ERROR_KEY_DELETED;
    Use q(Prepare("DELETE FROM vals WHERE key=?1 AND fold=?2"));
    if (!q.ok()) return ERROR_REGISTRY_IO_FAILED;
    std::string fold = Fold(name);
    q.Int(1, key).Blob(2, fold);
    if (LONG e = FromSqlite(q.Step()); e != ERROR_SUCCESS) return e;
    // Leaving without a commit rolls back, so a failed delete does not change the key's write
    // time.
    if (sqlite3_changes(db_) == 0) return ERROR_FILE_NOT_FOUND;
    if (LONG e = Touch(key); e != ERROR_SUCCESS) return e;
    return batch.Commit();
}

// Removes a key with its values, and with all its subkeys when `tree` is set. Every check comes
// before the first delete, and all of it is one batch, so a refusal or an error leaves the tree
// whole.
LONG Hive::DeleteKey(KeyId base, std::string_view path, bool tree) {
    Batch batch(*this);
    if (batch.status() != ERROR_SUCCESS) return batch.status();
    KeyId target = 0;
    if (LONG e = Resolve(base, path, &target); e != ERROR_SUCCESS) return e;
    KeyId parent = 0;
    {
        Use q(Prepare("SELECT parent FROM keys WHERE id=?1"));
        if (!q.ok()) return ERROR_REGISTRY_IO_FAILED;
        q.Int(1, target);
        if (q.Step() != SQLITE_ROW) return ERROR_KEY_DELETED;
        parent = q.ColInt(0);
    }
    // Parent 0 marks the two real roots, which cannot be deleted.
    if (parent == 0) return ERROR_ACCESS_DENIED;
    // The keys behind the predefined handles stay, and so does every key above them.
    static const char* kTree =
        "WITH RECURSIVE t(id) AS (SELECT ?1 UNION ALL SELECT k.id FROM keys k JOIN t ON k.parent=t.id) ";
    // The recursive set includes the target itself, hence the minus one: a key with two subkeys,
    // one of which has a subkey of its own, gives 4 - 1 = 3.
    static const std::string kCountTree = std::string(kTree) + "SELECT count(*) - 1 FROM t";
    {
        Use q(Prepare(kCountTree.c_str()));
        if (!q.ok()) return ERROR_REGISTRY_IO_FAILED;
        q.Int(1, target);
        if (int rc = q.Step(); rc != SQLITE_ROW) return FromSqlite(rc);
        if (!tree && q.ColInt(0) > 0) return ERROR_ACCESS_DENIED;
    }
    for (KeyId p : protected_keys_) {
        // Climbs from each protected key to the top. HKEY_CLASSES_ROOT is SOFTWARE\Classes under
        // HKEY_LOCAL_MACHINE, so the climb passes SOFTWARE and refuses to delete it, which would
        // take the protected key along.
        for (KeyId walk = p; walk != 0;) {
            if (walk == target) return ERROR_ACCESS_DENIED;
            Use q(Prepare("SELECT parent FROM keys WHERE id=?1"));
            if (!q.ok()) return ERROR_REGISTRY_IO_FAILED;
            q.Int(1, walk);
            walk = q.Step() == SQLITE_ROW ? q.ColInt(0) : 0;
        }
    }
    static const std::string kDeleteValues = std::string(kTree) + "DELETE FROM vals WHERE key IN t";
    static const std::string kDeleteKeys = std::string(kTree) + "DELETE FROM keys WHERE id IN t";
    // Values must go first: the tree is found through the rows of `keys`, and once those are gone
    // the values of the subkeys could no longer be reached.
    for (const std::string* sql : {&kDeleteValues, &kDeleteKeys}) {
        Use q(Prepare(sql->c_str()));
        if (!q.ok()) return ERROR_REGISTRY_IO_FAILED;
        q.Int(1, target);
        if (LONG e = FromSqlite(q.Step()); e != ERROR_SUCCESS) return e;
    }
    if (LONG e = Touch(parent); e != ERROR_SUCCESS) return e;
    return batch.Commit();
}

// The index is a position in the present order, worked out anew on each call. After the subkey at
// 0 is deleted, the one that was at 1 answers to 0, so a loop that deletes while counting upwards
// skips keys.
LONG Hive::EnumKey(KeyId key, DWORD index, std::string* name, std::string* cls, int64_t* written) {
    std::lock_guard lock(mutex_);
    Revalidate();
    Use q(Prepare("SELECT name, class, written FROM keys WHERE parent=?1 ORDER BY fold LIMIT 1 OFFSET ?2"));
    if (!q.ok()) return ERROR_REGISTRY_IO_FAILED;
    q.Int(1, key).Int(2, index);
    int rc = q.Step();
    if (rc == SQLITE_ROW) {
        *name = q.ColText(0);
        if (cls) *cls = q.ColText(1);
        if (written) *written = q.ColInt(2);
        return ERROR_SUCCESS;
    }
    if (rc != SQLITE_DONE) return FromSqlite(rc);
    // No row means either the end of the list or a key that is gone; the two have different error
    // codes.
    bool exists = false;
    if (LONG e = KeyRowExists(key, &exists); e != ERROR_SUCCESS) return e;
    return exists ? ERROR_NO_MORE_ITEMS : ERROR_KEY_DELETED;
}

LONG Hive::EnumValue(KeyId key, DWORD index, NamedValue* out) {
    std::lock_guard lock(mutex_);
    Revalidate();
    Use q(Prepare("SELECT name, type, data FROM vals WHERE key=?1 ORDER BY id LIMIT 1 OFFSET ?2"));
    if (!q.ok()) return ERROR_REGISTRY_IO_FAILED;
    q.Int(1, key).Int(2, index);
    int rc = q.Step();
    if (rc == SQLITE_ROW) {
        out->name = q.ColText(0);
        out->type = static_cast<DWORD>(q.ColInt(1));
        out->data = q.ColBytes(2);
        return ERROR_SUCCESS;
    }
    if (rc != SQLITE_DONE) return FromSqlite(rc);
    bool exists = false;
    if (LONG e = KeyRowExists(key, &exists); e != ERROR_SUCCESS) return e;
    return exists ? ERROR_NO_MORE_ITEMS : ERROR_KEY_DELETED;
}

LONG Hive::QueryInfo(KeyId key, KeyInfo* out) {
    std::lock_guard lock(mutex_);
    Revalidate();
    {
        Use q(Prepare("SELECT class, written FROM keys WHERE id=?1"));
        if (!q.ok()) return ERROR_REGISTRY_IO_FAILED;
        q.Int(1, key);
        int rc = q.Step();
        if (rc == SQLITE_DONE) return ERROR_KEY_DELETED;
        if (rc != SQLITE_ROW) return FromSqlite(rc);
        out->cls = q.ColText(0);
        out->written = q.ColInt(1);
    }
    {
        // The columns are blobs, so length() counts bytes and not characters. max() over no rows
        // is NULL, which ifnull turns into 0 for a key without subkeys.
        Use q(Prepare("SELECT count(*), ifnull(max(length(name)), 0), ifnull(max(length(class)), 0)"
                      " FROM keys WHERE parent=?1"));
        if (!q.ok()) return ERROR_REGISTRY_IO_FAILED;
        q.Int(1, key);
        if (int rc = q.Step(); rc != SQLITE_ROW) return FromSqlite(rc);
        out->subkeys = static_cast<DWORD>(q.ColInt(0));
        out->max_subkey_len = static_cast<DWORD>(q.ColInt(1));
        out->max_class_len = static_cast<DWORD>(q.ColInt(2));
    }
    {
        Use q(Prepare("SELECT count(*), ifnull(max(length(name)), 0), ifnull(max(length(data)), 0)"
                      " FROM vals WHERE key=?1"));
        if (!q.ok()) return ERROR_REGISTRY_IO_FAILED;
        q.Int(1, key);
        if (int rc = q.Step(); rc != SQLITE_ROW) return FromSqlite(rc);
        out->values = static_cast<DWORD>(q.ColInt(0));
        out->max_value_name_len = static_cast<DWORD>(q.ColInt(1));
        out->max_value_len = static_cast<DWORD>(q.ColInt(2));
    }
    return ERROR_SUCCESS;
}

LONG Hive::Flush() {
    std::lock_guard lock(mutex_);
    // Commits are already on disk (synchronous=FULL); folding the log into the database
    // keeps it short.
    return FromSqlite(sqlite3_wal_checkpoint_v2(db_, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr));
}

// Opens a transaction and leaves it open. Later changes become savepoints inside it, visible
// through this hive only, until DiscardChanges drops them. Writers in other processes have to wait
// for as long as it is held.
LONG Hive::HoldChanges() {
    std::lock_guard lock(mutex_);
    return BeginWrite();
}

// Closes any nested levels and then rolls back the outermost, so everything since HoldChanges is
// undone, including batches that were committed in between.
void Hive::DiscardChanges() {
    std::lock_guard lock(mutex_);
    if (write_depth_ == 0) return;
    while (write_depth_ > 1) EndWrite(false);
    EndWrite(false);
    cache_.clear();
    cache_valid_ = false;
}

bool Hive::CheckIntegrity(std::string* detail) {
    std::lock_guard lock(mutex_);
    Use q(Prepare("PRAGMA integrity_check"));
    std::string result;
    if (!q.ok()) {
        result = sqlite3_errmsg(db_);
    } else {
        while (q.Step() == SQLITE_ROW) result += (result.empty() ? "" : "; ") + q.ColText(0);
    }
    if (detail) *detail = result;
    // SQLite answers with the single row "ok" when it finds nothing wrong; otherwise the problems
    // are joined with "; ".
    return result == "ok";
}

// Splits at the first backslash: "HKLM\SOFTWARE\Classes" gives the local machine root and
// "SOFTWARE\Classes". Without a backslash the whole text is the root name and *rest is empty.
// *rest points into `full`.
LONG Hive::ResolveFullPath(std::string_view full, Root* root, std::string_view* rest) {
    std::size_t slash = full.find('\\');
    auto r = ParseRootName(full.substr(0, slash));
    if (!r) return ERROR_BAD_PATHNAME;
    *root = *r;
    *rest = slash == std::string_view::npos ? std::string_view() : full.substr(slash + 1);
    return ERROR_SUCCESS;
}

// The lock is taken before the transaction begins and, as a member, is released only after the
// destructor's body has run, so the rollback happens under it.
Hive::Batch::Batch(Hive& hive) : hive_(hive), lock_(hive.mutex_) { status_ = hive_.BeginWrite(); }

Hive::Batch::~Batch() {
    if (!done_ && status_ == ERROR_SUCCESS) hive_.EndWrite(false);
}

LONG Hive::Batch::Commit() {
    if (status_ != ERROR_SUCCESS || done_) return status_;
    // Set before the result is known: EndWrite closes its level even when the commit fails, and a
    // second EndWrite from the destructor would close a level belonging to someone else.
    done_ = true;
    return hive_.EndWrite(true);
}

}  // namespace winsim::registry
