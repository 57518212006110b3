// The spooler's registry mirror: after every change the keys that other programs read hold
// the spooler's state, in the 9x layout and, on NT editions, the NT layout. The spooler runs in
// this process over a registry store the test can read; the changes come through the client
// calls.
#include <thread>

#include "server.h"
#include "spool_fixture.h"

using namespace spooltest;
using winsim::spooler::Hive;

namespace {

// The registry outlives a spooler: each spooler of a test gets a view of one store.
class StoreView final : public winsim::spooler::RegistryStore {
  public:
    explicit StoreView(RegistryStore& s) : s_(s) {}
    void CreateKey(Hive h, const std::string& p) override { s_.CreateKey(h, p); }
    void SetValue(Hive h, const std::string& p, const std::string& n,
                  const winsim::spooler::RegValue& v) override {
        s_.SetValue(h, p, n, v);
    }
    void DeleteValue(Hive h, const std::string& p, const std::string& n) override {
        s_.DeleteValue(h, p, n);
    }
    void DeleteTree(Hive h, const std::string& p) override { s_.DeleteTree(h, p); }
    std::vector<std::string> SubKeys(Hive h, const std::string& p) override {
        return s_.SubKeys(h, p);
    }
    std::optional<winsim::spooler::RegValue> GetValue(Hive h, const std::string& p,
                                                      const std::string& n) override {
        return s_.GetValue(h, p, n);
    }
    std::vector<std::pair<std::string, winsim::spooler::RegValue>> Values(
        Hive h, const std::string& p) override {
        return s_.Values(h, p);
    }
    void SetWinIniString(const std::string& s, const std::string& k,
                          const std::optional<std::string>& v) override {
        s_.SetWinIniString(s, k, v);
    }
    std::optional<std::string> GetWinIniString(const std::string& s,
                                                const std::string& k) override {
        return s_.GetWinIniString(s, k);
    }

  private:
    // The view borrows the store. A spooler that owns a view destroys the view and leaves the
    // store as it was, so the store has to live longer than the spoolers built on it.
    RegistryStore& s_;
};

// Runs a spooler and its server inside the test process. Construction opens the socket, starts the
// serving thread and then the spooler; destruction ends the thread before it stops the spooler, so
// no request is being served while the spooler goes down.
struct InProcessSpooler {
    winsim::spooler::RegistryStore* store = nullptr;
    std::unique_ptr<winsim::spooler::Spooler> spooler;
    // Holds a reference to *spooler. Members are destroyed in reverse order, so declaring the
    // server after the spooler makes the server go first.
    std::unique_ptr<winsim::spooler::Server> server;
    std::thread thread;

    InProcessSpooler(const Machine& m, std::unique_ptr<winsim::spooler::RegistryStore> s) {
        store = s.get();
        winsim::spooler::SpoolerConfig config;
        config.machine_dir = m.dir;
        config.computer_name = m.config.name;
        config.nt = winsim::IsNT(m.config.edition);
        config.system_dir = winsim::SystemDirectory(m.config.edition);
        spooler = std::make_unique<winsim::spooler::Spooler>(
            config, std::move(s), winsim::spooler::MakeProcessModuleLoader());
        server = std::make_unique<winsim::spooler::Server>(*spooler);
        std::string error;
        // Listening before the thread starts means the socket exists once the constructor returns,
        // so client calls can connect at once. A constructor cannot use ASSERT, which returns a
        // value-less return, so a failure is recorded here and construction goes on.
        EXPECT_TRUE(server->Listen(m.Run() / "spooler.sock", &error)) << error;
        // The lambda keeps this. The unique_ptr and thread members rule out copying and the
        // declared destructor rules out an implicit move, so the address stays good for the life
        // of the thread.
        thread = std::thread([this] { server->Run(); });
        spooler->Start();
    }
    ~InProcessSpooler() {
        if (thread.joinable()) {
            // Wake must come before join: Run is on the other thread, and join waits until it
            // returns.
            server->Wake();
            thread.join();
        }
        spooler->Stop();
        server->Shutdown();
    }
};

// One edition's registry paths, given to the test as its parameter.
struct Layout {
    const char* name;
    winsim::Edition edition;
    std::string driver_key;  // of "Test Driver"
    // The two checks for a value named "SHR" under this key run when the string is not empty.
    std::string share_key;   // "SHR" as the edition keeps it
};

// GoogleTest finds this by argument-dependent lookup, so it has to be in the namespace of Layout.
// Without it a failure would show the parameter as raw bytes.
void PrintTo(const Layout& layout, std::ostream* os) {
    *os << layout.name;
}

class SpoolRegistryTest : public ::testing::TestWithParam<Layout> {};

// Joins a path to the Print key. The prefix already ends in a backslash, so rest starts without
// one: "Printers\\Renamed" gives System\CurrentControlSet\control\Print\Printers\Renamed.
std::string Print(const std::string& rest) {
    return std::string("System\\CurrentControlSet\\control\\Print\\") + rest;
}

TEST_P(SpoolRegistryTest, KeysMirrorEveryChange) {
    const Layout& layout = GetParam();
    Machine machine("ALPHA", layout.edition);
    // The client calls take no machine argument; this directory tells them which machine they run
    // on.
    winsim::SetCurrentMachineDirForTesting(machine.dir);
    auto registry = winsim::spooler::MakeMemoryRegistryStore();
    // The test reads the store directly through this pointer. The variable registry owns the store
    // until the test returns, so the pointer holds for both spoolers.
    auto* reg = registry.get();
    auto lm = Hive::LocalMachine;
    {
        // The inner scope ends this spooler before the second one listens on the same socket path.
        InProcessSpooler spooler(machine, std::make_unique<StoreView>(*reg));
        InstallTestPrinter("Test Printer", "LPT1:");

        EXPECT_EQ(reg->GetString(lm, Print("Monitors\\SPLTEST Monitor"), "Driver"),
                  "SPLTESTLM.DLL");
        EXPECT_EQ(reg->GetString(lm, Print("Monitors\\Local Port"), "Driver"), "LOCALMON.DLL");
        EXPECT_EQ(reg->GetString(lm, layout.driver_key, "Driver"), "TESTDRV.DRV");
        EXPECT_EQ(reg->GetString(lm, layout.driver_key, "Monitor"), "SPLTEST Monitor");
        EXPECT_EQ(reg->GetMultiString(lm, layout.driver_key, "Dependent Files"),
                  (std::vector<std::string>{"TESTDRV.HLP", "TESTDRV.INI"}));
        auto printer = Print("Printers\\Test Printer");
        EXPECT_EQ(reg->GetString(lm, printer, "Name"), "Test Printer");
        EXPECT_EQ(reg->GetString(lm, printer, "Port"), "LPT1:");
        EXPECT_EQ(reg->GetString(lm, printer, "Printer Driver"), "Test Driver");
        EXPECT_EQ(reg->GetDword(lm, printer, "Status"), 0u);
        // The whole value is compared, so an extra flag fails the check just as a missing one
        // does.
        EXPECT_EQ(reg->GetDword(lm, printer, "Attributes"),
                  PRINTER_ATTRIBUTE_QUEUED | PRINTER_ATTRIBUTE_LOCAL | PRINTER_ATTRIBUTE_DEFAULT);
        EXPECT_EQ(reg->SubKeys(lm, printer),
                  (std::vector<std::string>{"PrinterDriverData", "CopyFiles"}));
        EXPECT_EQ(reg->SubKeys(lm, printer + "\\CopyFiles"), (std::vector<std::string>{"ICM"}));
        EXPECT_TRUE(reg->GetWinIniString("Devices", "Test Printer").has_value());
        // "Test Printer" is 12 characters, and the comma makes 13. A missing value turns into an
        // empty string and fails the comparison instead of throwing.
        EXPECT_EQ(reg->GetWinIniString("windows", "device").value_or("").substr(0, 13),
                  "Test Printer,");

        HANDLE h;
        // On NT editions a handle opened with default access may not administer the printer, and
        // the changes and the deletion below need that right.
        PRINTER_DEFAULTSA all{nullptr, nullptr, PRINTER_ALL_ACCESS};
        ASSERT_TRUE(OpenPrinterA(const_cast<LPSTR>("Test Printer"), &h, &all));
        // The data is simply a DWORD at hand, the access mask, so PRINTER_ALL_ACCESS is what the
        // mirror must show. SetPrinterDataA returns the error code itself, so 0 means success.
        ASSERT_EQ(SetPrinterDataA(h, const_cast<LPSTR>("Resolution"), 4,
                                  reinterpret_cast<LPBYTE>(&all.DesiredAccess), 4),
                  0u);
        EXPECT_EQ(reg->GetDword(lm, printer + "\\PrinterDriverData", "Resolution"),
                  PRINTER_ALL_ACCESS);

        // Share it, rename it, move it to another port.
        auto change = [&](const std::function<void(PRINTER_INFO_2A&)>& edit) {
            // Each change starts from a fresh level 2 read, so the fields that edit leaves alone
            // go back with their current values.
            auto info = Query([&](LPBYTE p, DWORD n, LPDWORD need, LPDWORD) {
                return GetPrinterA(h, 2, p, n, need);
            });
            ASSERT_FALSE(info.empty());
            // The edit is made in the buffer itself. The strings in the struct point into that
            // buffer or to literals, so info has to live until SetPrinterA returns.
            edit(*reinterpret_cast<PRINTER_INFO_2A*>(info.data()));
            ASSERT_TRUE(SetPrinterA(h, 2, info.data(), 0)) << GetLastError();
        };
        change([](PRINTER_INFO_2A& i) {
            i.pShareName = const_cast<LPSTR>("SHR");
            i.Attributes |= PRINTER_ATTRIBUTE_SHARED;
        });
        EXPECT_EQ(reg->GetString(lm, printer, "Share Name"), "SHR");
        EXPECT_TRUE(reg->GetDword(lm, printer, "Attributes").value_or(0) &
                    PRINTER_ATTRIBUTE_SHARED);
        // The share's record names the printer in Path, so a rename has to rewrite this key as
        // well as move the printer's own.
        EXPECT_EQ(reg->GetString(lm, std::string(winsim::spooler::kLanManKey) + "\\SHR", "Path"),
                  "Test Printer");
        if (!layout.share_key.empty()) {
            EXPECT_TRUE(reg->GetValue(lm, layout.share_key, "SHR").has_value());
        }

        change([](PRINTER_INFO_2A& i) {
            i.pPrinterName = const_cast<LPSTR>("Renamed");
            i.pPortName = const_cast<LPSTR>("LPT2:");
        });
        auto renamed = Print("Printers\\Renamed");
        // The old key must lose both its subkeys and its values; a copy to the new name that left
        // the old one behind would fail here.
        EXPECT_TRUE(reg->SubKeys(lm, printer).empty());
        EXPECT_FALSE(reg->GetString(lm, printer, "Name").has_value());
        EXPECT_EQ(reg->GetString(lm, renamed, "Name"), "Renamed");
        EXPECT_EQ(reg->GetString(lm, renamed, "Port"), "LPT2:");
        // Printer data set under the old name has to follow the rename.
        EXPECT_EQ(reg->GetDword(lm, renamed + "\\PrinterDriverData", "Resolution"),
                  PRINTER_ALL_ACCESS);
        EXPECT_EQ(reg->GetString(lm, std::string(winsim::spooler::kLanManKey) + "\\SHR", "Path"),
                  "Renamed");
        EXPECT_FALSE(reg->GetWinIniString("Devices", "Test Printer").has_value());
        EXPECT_TRUE(reg->GetWinIniString("Devices", "Renamed").has_value());

        change([](PRINTER_INFO_2A& i) {
            i.pShareName = const_cast<LPSTR>("");
            i.Attributes &= ~PRINTER_ATTRIBUTE_SHARED;
        });
        EXPECT_TRUE(reg->Values(lm, std::string(winsim::spooler::kLanManKey) + "\\SHR").empty());
        if (!layout.share_key.empty()) {
            EXPECT_FALSE(reg->GetValue(lm, layout.share_key, "SHR").has_value());
        }

        // DeletePrinter does not close the handle, so ClosePrinter still follows, and the checks
        // read the store after both.
        ASSERT_TRUE(DeletePrinter(h));
        ClosePrinter(h);
        EXPECT_TRUE(reg->Values(lm, renamed).empty());
        EXPECT_FALSE(reg->GetWinIniString("Devices", "Renamed").has_value());
        // The deleted printer was the default one, so the default entry must go along with its
        // line in Devices.
        EXPECT_FALSE(reg->GetWinIniString("windows", "device").has_value());

        // Put it back for the restart below.
        InstallTestPrinter("Test Printer", "LPT1:");
    }
    // A new spooler over the same registry finds what was installed and loads its monitors
    // through InitializeMonitorEx at start.
    auto before = machine.Log();
    InProcessSpooler spooler(machine, std::make_unique<StoreView>(*reg));
    // Searching from the old length of the log skips the lines that the first spooler caused.
    EXPECT_NE(machine.Log().find("init", before.size()), std::string::npos);
    DWORD count = 0;
    auto list = Query(
        [](LPBYTE p, DWORD n, LPDWORD need, LPDWORD ret) {
            return EnumPrintersA(PRINTER_ENUM_LOCAL, nullptr, 5, p, n, need, ret);
        },
        &count);
    ASSERT_EQ(count, 1u);
    EXPECT_STREQ(reinterpret_cast<PRINTER_INFO_5A*>(list.data())->pPrinterName, "Test Printer");
    // In: the buffer's size in characters, counting the terminator. Out: the length the name
    // needed.
    DWORD size = 64;
    char name[64];
    ASSERT_TRUE(GetDefaultPrinterA(name, &size));
    EXPECT_STREQ(name, "Test Printer");
}

// The last argument names the instances after Layout::name, as in KeysMirrorEveryChange/XP.
// GoogleTest takes only letters, digits and underscores there.
INSTANTIATE_TEST_SUITE_P(
    Editions, SpoolRegistryTest,
    ::testing::Values(Layout{"Win98", winsim::Edition::Win98,
                             Print("Environments\\Windows 4.0\\Drivers\\Test Driver"), ""},
                      Layout{"XP", winsim::Edition::XP,
                             Print("Environments\\Windows NT x86\\Drivers\\Version-3\\Test Driver"),
                             "SYSTEM\\CurrentControlSet\\Services\\LanmanServer\\Shares"}),
    [](const ::testing::TestParamInfo<Layout>& info) { return std::string(info.param.name); });

}  // namespace
