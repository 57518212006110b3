// The machine's global atom table: GlobalAddAtomA and its friends in every process see the same
// atoms. A name is compared without case in the machine's code page; each add counts, and an
// atom goes with its last delete. Atoms are 0xC000-0xFFFF, a freed one given out again.
#include <map>
#include <string>

#include "host.h"
#include "winsim/api/error.h"
#include "winsim/internal/text.h"

namespace winsim::host::atoms {
namespace {

constexpr uint32_t kFirstAtom = 0xC000, kLastAtom = 0xFFFF;
constexpr size_t kMaxName = 255;

struct Atom {
    std::string name;  // as first added
    uint32_t count = 0;
};

struct Table {
    std::map<uint32_t, Atom> atoms;
    std::map<std::string, uint32_t> by_name;  // upper-case name
};

Table& T() {
    static Table t;
    return t;
}

std::string Key(Call& call, const std::string& name) { return UpperAnsi(name, call.host().Config().codepage); }

RegisterHandler<proto::GlobalAddAtom> add_atom([](Call& call, proto::GlobalAddAtom::Request& r) {
    if (r.name.empty() || r.name.size() > kMaxName)
        return call.Reply<proto::GlobalAddAtom>({ERROR_INVALID_PARAMETER, 0});
    Table& t = T();
    std::string key = Key(call, r.name);
    if (auto it = t.by_name.find(key); it != t.by_name.end()) {
        ++t.atoms[it->second].count;
        return call.Reply<proto::GlobalAddAtom>({0, it->second});
    }
    for (uint32_t atom = kFirstAtom; atom <= kLastAtom; ++atom) {
        if (t.atoms.count(atom)) continue;
        t.atoms[atom] = Atom{r.name, 1};
        t.by_name[key] = atom;
        return call.Reply<proto::GlobalAddAtom>({0, atom});
    }
    call.Reply<proto::GlobalAddAtom>({ERROR_NOT_ENOUGH_MEMORY, 0});
});

RegisterHandler<proto::GlobalFindAtom> find_atom([](Call& call, proto::GlobalFindAtom::Request& r) {
    auto it = T().by_name.find(Key(call, r.name));
    call.Reply<proto::GlobalFindAtom>({it == T().by_name.end() ? 0u : it->second});
});

RegisterHandler<proto::GlobalAtomName> atom_name([](Call& call, proto::GlobalAtomName::Request& r) {
    auto it = T().atoms.find(r.atom);
    if (it == T().atoms.end()) return call.Reply<proto::GlobalAtomName>({ERROR_INVALID_HANDLE, ""});
    call.Reply<proto::GlobalAtomName>({0, it->second.name});
});

RegisterHandler<proto::GlobalDeleteAtom> delete_atom([](Call& call, proto::GlobalDeleteAtom::Request& r) {
    Table& t = T();
    auto it = t.atoms.find(r.atom);
    if (it == t.atoms.end()) return call.Reply<proto::GlobalDeleteAtom>({ERROR_INVALID_HANDLE});
    if (--it->second.count == 0) {
        t.by_name.erase(Key(call, it->second.name));
        t.atoms.erase(it);
    }
    call.Reply<proto::GlobalDeleteAtom>({0});
});

}  // namespace
}  // namespace winsim::host::atoms
