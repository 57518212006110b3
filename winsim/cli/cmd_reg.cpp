// `winsim reg DIR ...`: read and write a machine's registry, acting as its administrator.
// Names and string data are typed and shown in UTF-8 and kept in the machine's code page.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "command.h"
#include "winsim/api/error.h"
#include "winsim/api/registry.h"
#include "winsim/common/machine_config.h"
#include "winsim/internal/registry.h"
#include "winsim/internal/text.h"

namespace winsim::cli {
namespace {

using registry::MachineRegistry;
using registry::NamedValue;

// Carries out one registry operation per call. Run checks the machine, opens its registry, gives
// it to a Reg and passes the arguments after the verb to the matching method. Keys, value names
// and string data pass through In on their way to the registry and through Out on their way to the
// screen, while exported and imported files are handled as plain bytes. The registry calls return
// error codes, which ErrorText puts into words for Fail.
constexpr const char* kUsage =
    "winsim reg DIR query KEY [VALUE] | set KEY VALUE TYPE DATA | delete KEY [VALUE]\n"
    "               | export KEY FILE [--regedit4|--v5] | import FILE\n"
    "    KEY like HKLM\\SOFTWARE\\Kavro; VALUE \"\" is the default value; TYPE REG_SZ, REG_EXPAND_SZ,\n"
    "    REG_MULTI_SZ (items separated by \\0), REG_DWORD (decimal or 0x...), REG_BINARY (hex digits)";

struct TypeName {
    DWORD type;
    const char* name;
};
// Used in both directions: Show looks up the name for a number, and Set the number for a name. A
// type that is missing here cannot be set.
constexpr TypeName kTypes[] = {
    {REG_NONE, "REG_NONE"},     {REG_SZ, "REG_SZ"},         {REG_EXPAND_SZ, "REG_EXPAND_SZ"},
    {REG_BINARY, "REG_BINARY"}, {REG_DWORD, "REG_DWORD"},   {REG_MULTI_SZ, "REG_MULTI_SZ"},
};

std::string ErrorText(LONG e) {
    switch (e) {
        case ERROR_FILE_NOT_FOUND: return "not found";
        case ERROR_ACCESS_DENIED: return "access denied";
        case ERROR_BAD_PATHNAME: return "bad key path";
        case ERROR_KEY_DELETED: return "key deleted";
        case ERROR_INVALID_DATA: return "bad data";
        default: return "error " + std::to_string(e);
    }
}

// Holds one opened registry and the code page of its machine. The methods for the verbs get only
// the arguments after the verb, so a[0] is the key, or the file in the case of Import.
class Reg {
public:
    // The pointer must not be null, as it is used at once; Run checks it beforehand.
    Reg(std::unique_ptr<MachineRegistry> reg) : reg_(std::move(reg)), cp_(reg_->Machine().codepage) {}

    // Command-line text (UTF-8) in the machine's code page, and back.
    std::string In(const std::string& utf8) const { return FromUtf16(Utf8ToUtf16(utf8), cp_); }
    std::string Out(std::string_view ansi) const { return Utf16ToUtf8(ToUtf16(ansi, cp_)); }

    // Builds one output line of name, type and data. The data is read according to its type, and
    // whatever has no text form here is shown as hex digits.
    std::string Show(const NamedValue& v) const {
        std::string type = "0x" + std::to_string(v.type);
        for (const auto& t : kTypes)
            if (t.type == v.type) type = t.name;
        std::string data;
        // A view of the value's own bytes, not a copy, so it is good only as long as v is.
        std::string_view raw(reinterpret_cast<const char*>(v.data.data()), v.data.size());
        if (v.type == REG_SZ || v.type == REG_EXPAND_SZ) {
            // Stops at the first zero byte. Data stored without one is shown whole, since find
            // then returns npos.
            data = Out(raw.substr(0, raw.find('\0')));
        } else if (v.type == REG_MULTI_SZ) {
            std::string_view rest = raw;
            // An empty item or the end of the data closes the list. The bytes of "a", 0, "b", 0, 0
            // are shown as a\0b, with the separator spelled out as Set accepts it.
            while (!rest.empty() && rest.front() != '\0') {
                std::size_t end = rest.find('\0');
                if (!data.empty()) data += "\\0";
                data += Out(rest.substr(0, end));
                // The last item may lack its zero byte; the rest then becomes empty and the loop
                // ends.
                rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
            }
        } else if (v.type == REG_DWORD && v.data.size() == 4) {
            char text[16];
            // The lowest byte is stored first: 01 02 00 00 is shown as 0x00000201. The top byte is
            // made unsigned before the shift so that it cannot run into the sign bit of an int.
            std::snprintf(text, sizeof text, "0x%08x",
                          v.data[0] | (v.data[1] << 8) | (v.data[2] << 16) | (static_cast<unsigned>(v.data[3]) << 24));
            data = text;
        } else {
            // Also reached by a REG_DWORD that is not four bytes long. Set takes these digits back
            // for REG_BINARY.
            for (uint8_t b : v.data) {
                char text[4];
                std::snprintf(text, sizeof text, "%02X", b);
                data += text;
            }
        }
        return "    " + (v.name.empty() ? std::string("(Default)") : Out(v.name)) + "    " + type + "    " + data;
    }

    // With a value name it prints that value alone; without one it prints the key, its values and
    // then the paths of its subkeys.
    int Query(const Args& a) {
        if (a.size() < 1 || a.size() > 2) return Fail("reg query: KEY [VALUE] expected");
        std::string key = In(a[0]);
        if (a.size() == 2) {
            registry::Value v;
            std::string name = In(a[1]);
            if (LONG e = reg_->GetValue(key, name, &v); e != ERROR_SUCCESS)
                return Fail("reg query: " + a[0] + " " + a[1] + ": " + ErrorText(e));
            // Shown with the name as stored, whatever case it was asked for in.
            std::vector<NamedValue> values;
            // The result is not needed: if the listing fails, the name is shown as it was typed.
            reg_->Values(key, &values);
            for (const auto& stored : values)
                if (EqualNoCaseAnsi(stored.name, name, cp_)) name = stored.name;
            std::printf("%s\n", Show(NamedValue{name, v.type, v.data}).c_str());
            return 0;
        }
        std::vector<NamedValue> values;
        std::vector<std::string> keys;
        // Both lists are fetched before anything is printed, so an error leaves no partial output.
        LONG e = reg_->Values(key, &values);
        if (e == ERROR_SUCCESS) e = reg_->SubKeys(key, &keys);
        if (e != ERROR_SUCCESS) return Fail("reg query: " + a[0] + ": " + ErrorText(e));
        // Trailing backslashes are dropped because one is added before each subkey name below.
        std::string shown = a[0];
        while (!shown.empty() && shown.back() == '\\') shown.pop_back();
        std::printf("%s\n", shown.c_str());
        for (const auto& v : values) std::printf("%s\n", Show(v).c_str());
        if (!keys.empty()) std::printf("\n");
        for (const auto& k : keys) std::printf("%s\\%s\n", shown.c_str(), Out(k).c_str());
        return 0;
    }

    // Turns the typed data into the exact bytes to store, by type, and writes them with one
    // SetValue call. Bad input returns before the registry is touched.
    int Set(const Args& a) {
        if (a.size() != 4) return Fail("reg set: KEY VALUE TYPE DATA expected");
        const TypeName* type = nullptr;
        for (const auto& t : kTypes)
            if (a[2] == t.name) type = &t;
        if (!type) return Fail("reg set: unknown type '" + a[2] + "'");
        std::string data;
        switch (type->type) {
            case REG_SZ:
            // The closing zero byte is part of the stored data.
            case REG_EXPAND_SZ: data = In(a[3]) + '\0'; break;
            case REG_MULTI_SZ: {
                std::string rest = a[3];
                // Splits at each typed backslash and 0: a\0b becomes "a", 0, "b", 0, and the line
                // after the loop adds the final 0. Empty items are skipped, because an empty item
                // would end the list early for a reader such as Show.
                for (std::size_t at; (at = rest.find("\\0")) != std::string::npos; rest = rest.substr(at + 2))
                    if (at > 0) data += In(rest.substr(0, at)) + '\0';
                if (!rest.empty()) data += In(rest) + '\0';
                data += '\0';
                break;
            }
            case REG_DWORD: {
                char* end = nullptr;
                // strtoull sets errno on overflow but does not clear it on success, so an old
                // value would look like a failure.
                errno = 0;
                unsigned long long v = std::strtoull(a[3].c_str(), &end, 0);
                // The minus sign needs its own test, since strtoull wraps negative numbers:
                // -18446744073709551615 would arrive as 1.
                if (a[3].empty() || *end || errno || v > 0xFFFFFFFFull || a[3][0] == '-')
                    return Fail("reg set: bad REG_DWORD '" + a[3] + "'");
                // Lowest byte first: 258 is stored as 02 01 00 00, the order in which Show reads
                // it.
                for (int i = 0; i < 4; ++i) data += static_cast<char>((v >> (8 * i)) & 0xFF);
                break;
            }
            // REG_BINARY and REG_NONE take hex digits, with commas and spaces ignored: "01,ff"
            // gives the two bytes 01 and FF. Empty text gives a value with no data.
            default: {
                std::string digits;
                for (char c : a[3])
                    if (c != ',' && c != ' ') digits += c;
                // Once this has passed, each pair is two hex digits, so stoi below cannot throw.
                if (digits.size() % 2 || digits.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
                    return Fail("reg set: bad hex data '" + a[3] + "'");
                for (std::size_t i = 0; i < digits.size(); i += 2)
                    data += static_cast<char>(std::stoi(digits.substr(i, 2), nullptr, 16));
            }
        }
        LONG e = reg_->SetValue(In(a[0]), In(a[1]), type->type,
                                std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(data.data()), data.size()));
        if (e != ERROR_SUCCESS) return Fail("reg set: " + a[0] + ": " + ErrorText(e));
        return 0;
    }

    int Delete(const Args& a) {
        if (a.size() < 1 || a.size() > 2) return Fail("reg delete: KEY [VALUE] expected");
        // The number of arguments decides, not their content: an empty VALUE still means the
        // default value, while leaving it out deletes the key itself.
        LONG e = a.size() == 2 ? reg_->DeleteValue(In(a[0]), In(a[1])) : reg_->DeleteKey(In(a[0]));
        if (e != ERROR_SUCCESS) return Fail("reg delete: " + a[0] + (a.size() == 2 ? " " + a[1] : "") + ": " + ErrorText(e));
        return 0;
    }

    int Export(const Args& a) {
        if (a.size() < 2 || a.size() > 3) return Fail("reg export: KEY FILE [--regedit4|--v5] expected");
        auto format = registry::DefaultRegFormat(reg_->Machine().edition);
        if (a.size() == 3) {
            if (a[2] == "--regedit4") format = registry::RegFormat::Regedit4;
            else if (a[2] == "--v5") format = registry::RegFormat::Version5;
            else return Fail("reg export: unknown option '" + a[2] + "'");
        }
        std::string bytes;
        // The text is complete in memory before the file is opened, so a failed export does not
        // empty an existing file.
        if (LONG e = reg_->Export(In(a[0]), format, &bytes); e != ERROR_SUCCESS)
            return Fail("reg export: " + a[0] + ": " + ErrorText(e));
        std::ofstream out(a[1], std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        // Closed before the test so that an error in writing out the last buffered bytes is
        // noticed too.
        out.close();
        if (!out) return Fail("reg export: cannot write " + a[1]);
        return 0;
    }

    int Import(const Args& a) {
        if (a.size() != 1) return Fail("reg import: FILE expected");
        std::ifstream in(a[0], std::ios::binary);
        if (!in) return Fail("reg import: cannot read " + a[0]);
        std::stringstream bytes;
        bytes << in.rdbuf();
        std::string error;
        // The importer's own message is preferred, and ErrorText fills in when there is none.
        if (LONG e = reg_->Import(bytes.str(), &error); e != ERROR_SUCCESS)
            return Fail("reg import: " + a[0] + ": " + (error.empty() ? ErrorText(e) : Out(error)));
        return 0;
    }

private:
    // Must stay declared before cp_: members are initialised in this order, and cp_ is read
    // through reg_.
    std::unique_ptr<MachineRegistry> reg_;
    unsigned cp_;
};

int Run(const Args& args) {
    if (args.size() < 2) return Fail(std::string("reg: usage: ") + kUsage);
    std::string error;
    // Loaded only as a check, so that a wrong directory gets a different message from a registry
    // that will not open.
    if (!MachineConfig::Load(args[0], &error)) return Fail("reg: unknown machine '" + args[0] + "': " + error);
    auto opened = MachineRegistry::Open(args[0], &error);
    if (!opened) return Fail("reg: the registry of '" + args[0] + "': " + error);
    Reg reg(std::move(opened));
    // The size check above guarantees the two arguments skipped here.
    Args rest(args.begin() + 2, args.end());
    const std::string& verb = args[1];
    if (verb == "query") return reg.Query(rest);
    if (verb == "set") return reg.Set(rest);
    if (verb == "delete") return reg.Delete(rest);
    if (verb == "export") return reg.Export(rest);
    if (verb == "import") return reg.Import(rest);
    return Fail("reg: unknown operation '" + verb + "'");
}

const RegisterCommand kReg({"reg", kUsage, Run});

}  // namespace
}  // namespace winsim::cli
