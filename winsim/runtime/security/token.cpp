// Access tokens and SIDs: the process's token names the machine's user and groups, with
// Administrators among them when machine.ini says admin=1. On Vista an administrator's
// processes run with the full (elevated) token, or with elevated=0 with the filtered token of
// User Account Control: Administrators is there only for denying access, and the token says
// it is the limited one of a split pair.
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "winsim/internal/handles.h"
#include "winsim/internal/machine.h"
#include "winsim/internal/text.h"

namespace {

using SidBytes = std::vector<BYTE>;

// Builds the binary form of a SID: revision, count of subauthorities, six authority bytes with the
// high one first, then four bytes for each subauthority. The authority fits one byte, so only s[7]
// is set. MakeSid(5, {32, 544}) gives 16 bytes: 01 02, then 00 00 00 00 00 05, then 20 00 00 00
// and 20 02 00 00 on a little-endian host.
SidBytes MakeSid(BYTE authority, std::initializer_list<DWORD> subs) {
    SidBytes s(8 + 4 * subs.size(), 0);
    s[0] = SID_REVISION;
    s[1] = static_cast<BYTE>(subs.size());
    s[7] = authority;
    std::size_t i = 8;
    for (DWORD sub : subs) {
        std::memcpy(&s[i], &sub, 4);
        i += 4;
    }
    return s;
}

// The machine's own domain part (S-1-5-21-a-b-c), stable for a computer name.
std::initializer_list<DWORD> DomainOf(const std::string& name, DWORD (&parts)[3]) {
    // Mixes the name's bytes into 32 bits, with unsigned wrap-around. The results go out through
    // parts; the returned list is empty. The first two parts land in 1000000000 to 1999999999 and
    // the third in 100000000 to 999999999.
    uint32_t h = 2166136261u;
    for (char c : name) h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
    parts[0] = 1000000000u + h % 1000000000u;
    parts[1] = 1000000000u + (h * 2654435761u) % 1000000000u;
    parts[2] = 100000000u + (h * 40503u) % 900000000u;
    return {};
}

// Upper-cases the name so that a change of case in the configuration leaves the machine's SIDs
// unchanged. Outside a machine the name is "WINSIM".
std::string ComputerName() {
    const winsim::MachineConfig* m = winsim::CurrentMachine();
    return winsim::UpperAnsi(m ? m->name : "WINSIM", winsim::AnsiCodePage());
}

SidBytes MachineSid(DWORD rid) {
    DWORD d[3];
    DomainOf(ComputerName(), d);
    // Five subauthorities, so these SIDs are 8 + 4 * 5 = 28 bytes long. Accounts of one machine
    // differ only in the last one, rid.
    return MakeSid(5, {21, d[0], d[1], d[2], rid});
}

// The last subauthority of the process's user. TokenUser, NameOf and the membership check all
// build the user's SID from it, so they must keep using the same value.
constexpr DWORD kUserRid = 1003;
constexpr DWORD kNoneRid = 513;
constexpr DWORD kGroupAttributes =
    SE_GROUP_MANDATORY | SE_GROUP_ENABLED_BY_DEFAULT | SE_GROUP_ENABLED;

struct Group {
    SidBytes sid;
    DWORD attributes;
};

// True for a filtered administrator too, so callers that care about the difference must ask
// IsFiltered first. Without a machine the process counts as an administrator.
bool IsAdmin() {
    const winsim::MachineConfig* m = winsim::CurrentMachine();
    return m ? m->admin : true;
}

// An administrator of Vista whose programs run with the filtered token.
bool IsFiltered() {
    const winsim::MachineConfig* m = winsim::CurrentMachine();
    return m && m->admin && !winsim::HasAdministratorRights(*m);
}

// Builds the group list afresh from the current machine. It leaves out the user's own SID, which
// TokenUser and IsMemberOfProcessToken handle apart.
std::vector<Group> ProcessGroups() {
    std::vector<Group> g;
    g.push_back({MachineSid(kNoneRid), kGroupAttributes});
    g.push_back({MakeSid(1, {SECURITY_WORLD_RID}), kGroupAttributes});
    // Must be tested before IsAdmin, which also holds here: in the other order a filtered process
    // would get Administrators as an enabled group. An ordinary user gets no Administrators entry
    // at all.
    if (IsFiltered())
        g.push_back({MakeSid(5, {SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS}), SE_GROUP_USE_FOR_DENY_ONLY});
    else if (IsAdmin())
        g.push_back({MakeSid(5, {SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS}),
                     kGroupAttributes | SE_GROUP_OWNER});
    g.push_back(
        {MakeSid(5, {SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_USERS}), kGroupAttributes});
    g.push_back({MakeSid(5, {SECURITY_INTERACTIVE_RID}), kGroupAttributes});
    g.push_back({MakeSid(5, {SECURITY_AUTHENTICATED_USER_RID}), kGroupAttributes});
    g.push_back({MakeSid(2, {SECURITY_LOCAL_RID}), kGroupAttributes});
    return g;
}

// A token holds nothing but its type. User, groups and elevation are worked out from the current
// machine when asked for, so every token of the process gives the same answers about them.
class Token final : public winsim::KernelObject {
  public:
    explicit Token(TOKEN_TYPE type) : type_(type) {}
    const char* TypeName() const override { return "token"; }
    TOKEN_TYPE Type() const { return type_; }

  private:
    TOKEN_TYPE type_;
};

// The token calls exist only on NT, so most entry points below ask this first. Without a machine
// it is false and the calls work.
bool IsNineX() {
    const winsim::MachineConfig* m = winsim::CurrentMachine();
    return m && !winsim::IsNT(m->edition);
}

BOOL Fail(DWORD error) {
    SetLastError(error);
    return FALSE;
}

// Looks only at the first two bytes: the revision and a count of at most SID_MAX_SUB_AUTHORITIES.
// It can't tell whether the memory behind them is as long as the count says; that stays the
// caller's duty.
bool ValidSid(PSID p) {
    auto* s = static_cast<const BYTE*>(p);
    return s && s[0] == SID_REVISION && s[1] <= SID_MAX_SUB_AUTHORITIES;
}

// Needs a SID that ValidSid accepted, as it trusts the count byte: two subauthorities give 8 + 4 *
// 2 = 16 bytes.
DWORD SidLength(PSID p) {
    return 8 + 4 * static_cast<const BYTE*>(p)[1];
}

bool SameSid(PSID a, const SidBytes& b) {
    // The order matters: the length is read only from a valid SID, and memcmp runs only once both
    // lengths agree.
    return ValidSid(a) && SidLength(a) == b.size() && std::memcmp(a, b.data(), b.size()) == 0;
}

// Rounds up to a multiple of 8: 61 becomes 64, and 64 stays 64.
std::size_t Align(std::size_t n) {
    return (n + 7) & ~std::size_t{7};
}

// Lays out SID_AND_ATTRIBUTES records at `records` with their SIDs after them.
void WriteGroups(BYTE* base, std::size_t records_offset, const std::vector<Group>& groups) {
    // The SIDs start right behind the last record. Each record holds an absolute pointer to its
    // SID inside base, so the result is good only at that address and can't be copied elsewhere.
    // The caller must provide GroupsSize bytes for the same offset and groups.
    std::size_t sid_offset = records_offset + groups.size() * sizeof(SID_AND_ATTRIBUTES);
    for (std::size_t i = 0; i < groups.size(); ++i) {
        std::memcpy(base + sid_offset, groups[i].sid.data(), groups[i].sid.size());
        SID_AND_ATTRIBUTES record{base + sid_offset, groups[i].attributes};
        std::memcpy(base + records_offset + i * sizeof record, &record, sizeof record);
        sid_offset += groups[i].sid.size();
    }
}

// Counts just what WriteGroups fills, so the two must change together. For the user alone, with
// 16-byte records on a 64-bit build, that is 0 + 16 + 28 = 44 bytes.
std::size_t GroupsSize(std::size_t records_offset, const std::vector<Group>& groups) {
    std::size_t n = records_offset + groups.size() * sizeof(SID_AND_ATTRIBUTES);
    for (const auto& g : groups) n += g.sid.size();
    return n;
}

bool IsMemberOfProcessToken(PSID sid) {
    // The user is a member in its own right but isn't in ProcessGroups, so it is compared first.
    if (SameSid(sid, MachineSid(kUserRid))) return true;
    // Administrators marked for denying only doesn't count as membership, so a filtered
    // administrator is answered like an ordinary user.
    for (const auto& g : ProcessGroups())
        if ((g.attributes & SE_GROUP_ENABLED) && !(g.attributes & SE_GROUP_USE_FOR_DENY_ONLY) &&
            SameSid(sid, g.sid))
            return true;
    return false;
}

struct AccountName {
    std::string name, domain;
    SID_NAME_USE use;
};

// Searches a table rebuilt on each call, as the first three SIDs depend on the computer's name.
// Returns false and leaves out untouched for a SID that isn't in it, such as one from another
// machine.
bool NameOf(PSID sid, AccountName* out) {
    const winsim::MachineConfig* m = winsim::CurrentMachine();
    const std::string computer = ComputerName();
    struct Row {
        SidBytes sid;
        AccountName name;
    };
    const Row rows[] = {
        {MachineSid(kUserRid), {m ? m->user : "USER", computer, SidTypeUser}},
        {MachineSid(kNoneRid), {"None", computer, SidTypeGroup}},
        {MachineSid(DOMAIN_USER_RID_ADMIN), {"Administrator", computer, SidTypeUser}},
        {MakeSid(1, {SECURITY_WORLD_RID}), {"Everyone", "", SidTypeWellKnownGroup}},
        {MakeSid(2, {SECURITY_LOCAL_RID}), {"LOCAL", "", SidTypeWellKnownGroup}},
        {MakeSid(5, {SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS}),
         {"Administrators", "BUILTIN", SidTypeAlias}},
        {MakeSid(5, {SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_USERS}),
         {"Users", "BUILTIN", SidTypeAlias}},
        {MakeSid(5, {SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_GUESTS}),
         {"Guests", "BUILTIN", SidTypeAlias}},
        {MakeSid(5, {SECURITY_INTERACTIVE_RID}),
         {"INTERACTIVE", "NT AUTHORITY", SidTypeWellKnownGroup}},
        {MakeSid(5, {SECURITY_AUTHENTICATED_USER_RID}),
         {"Authenticated Users", "NT AUTHORITY", SidTypeWellKnownGroup}},
        {MakeSid(5, {SECURITY_LOCAL_SYSTEM_RID}),
         {"SYSTEM", "NT AUTHORITY", SidTypeWellKnownGroup}},
    };
    for (const auto& row : rows) {
        if (SameSid(sid, row.sid)) {
            *out = row.name;
            return true;
        }
    }
    return false;
}

}  // namespace

extern "C" {

BOOL WINAPI OpenProcessToken(HANDLE process, DWORD, PHANDLE token) {
    if (IsNineX()) return Fail(ERROR_CALL_NOT_IMPLEMENTED);
    if (!token) return Fail(ERROR_INVALID_PARAMETER);
    // The pseudo handle isn't in the handle table, so it is accepted by comparison. For a real
    // handle only its existence is checked: the token made describes this process in either case.
    if (process != winsim::CurrentProcessPseudoHandle() && !winsim::LookupHandle(process))
        return Fail(ERROR_INVALID_HANDLE);
    *token = winsim::InsertHandle(std::make_shared<Token>(TokenPrimary));
    return TRUE;
}

// Threads never impersonate here, so no thread has a token of its own.
BOOL WINAPI OpenThreadToken(HANDLE thread, DWORD, BOOL, PHANDLE token) {
    if (IsNineX()) return Fail(ERROR_CALL_NOT_IMPLEMENTED);
    if (!token) return Fail(ERROR_INVALID_PARAMETER);
    if (thread != winsim::CurrentThreadPseudoHandle() && !winsim::LookupHandle(thread))
        return Fail(ERROR_INVALID_HANDLE);
    *token = nullptr;
    return Fail(ERROR_NO_TOKEN);
}

BOOL WINAPI DuplicateToken(HANDLE existing, SECURITY_IMPERSONATION_LEVEL, PHANDLE duplicate) {
    if (IsNineX()) return Fail(ERROR_CALL_NOT_IMPLEMENTED);
    if (!duplicate) return Fail(ERROR_INVALID_PARAMETER);
    // The existing token serves only as proof of a good handle. The copy is always an
    // impersonation token, whatever the type of the source, which is the kind CheckTokenMembership
    // accepts.
    if (!winsim::LookupHandleAs<Token>(existing)) return Fail(ERROR_INVALID_HANDLE);
    *duplicate = winsim::InsertHandle(std::make_shared<Token>(TokenImpersonation));
    return TRUE;
}

// Works in two rounds: the first builds the answer in data to learn its size, the second writes it
// to the caller once the buffer is known to be large enough. A caller may therefore pass a null
// buffer, read the size from returned and call again.
BOOL WINAPI GetTokenInformation(HANDLE handle, TOKEN_INFORMATION_CLASS what, LPVOID out, DWORD size,
                                PDWORD returned) {
    if (IsNineX()) return Fail(ERROR_CALL_NOT_IMPLEMENTED);
    auto token = winsim::LookupHandleAs<Token>(handle);
    if (!token) return Fail(ERROR_INVALID_HANDLE);
    if (!returned) return Fail(ERROR_INVALID_PARAMETER);
    std::vector<BYTE> data;
    const bool vista =
        winsim::CurrentMachine() && winsim::CurrentMachine()->edition == winsim::Edition::Vista;
    switch (what) {
        case TokenUser: {
            std::vector<Group> user{{MachineSid(kUserRid), 0}};
            std::size_t offset = 0;
            data.resize(GroupsSize(offset, user));
            WriteGroups(data.data(), offset, user);
            break;
        }
        case TokenGroups: {
            std::vector<Group> groups = ProcessGroups();
            std::size_t offset = offsetof(TOKEN_GROUPS, Groups);
            // Rounded up to 8, so the size reported can exceed the bytes used; the second round
            // clears the same amount, which leaves no old bytes in the padding.
            data.resize(Align(GroupsSize(offset, groups)));
            DWORD count = static_cast<DWORD>(groups.size());
            std::memcpy(data.data(), &count, sizeof count);
            WriteGroups(data.data(), offset, groups);
            break;
        }
        case TokenType: {
            DWORD type = token->Type();
            data.resize(sizeof type);
            std::memcpy(data.data(), &type, sizeof type);
            break;
        }
        case TokenElevationType:
        case TokenElevation: {
            // The elevation classes came with Vista; other editions answer as they do for an
            // unknown class.
            if (!vista) return Fail(ERROR_INVALID_PARAMETER);
            // TokenElevation is 1 only for an administrator with the full token. For the type, the
            // filtered case comes before IsAdmin because both hold there: filtered gives Limited,
            // full administrator gives Full, ordinary user gives Default.
            DWORD value = what == TokenElevation ? (IsAdmin() && !IsFiltered() ? 1 : 0)
                          : IsFiltered()           ? TokenElevationTypeLimited
                          : IsAdmin()              ? TokenElevationTypeFull
                                                   : TokenElevationTypeDefault;
            data.resize(sizeof value);
            std::memcpy(data.data(), &value, sizeof value);
            break;
        }
        default:
            return Fail(ERROR_INVALID_PARAMETER);
    }
    *returned = static_cast<DWORD>(data.size());
    // The size has already been stored in returned, so this failure still tells the caller how
    // much to allocate.
    if (!out || size < data.size()) return Fail(ERROR_INSUFFICIENT_BUFFER);
    // The records point into the caller's buffer: lay them out there.
    auto* dst = static_cast<BYTE*>(out);
    if (what == TokenUser) {
        // Built again in place, as the pointers in data refer to the temporary vector, which is
        // gone when this call returns.
        WriteGroups(dst, 0, {{MachineSid(kUserRid), 0}});
    } else if (what == TokenGroups) {
        std::vector<Group> groups = ProcessGroups();
        std::memset(dst, 0, data.size());
        DWORD count = static_cast<DWORD>(groups.size());
        std::memcpy(dst, &count, sizeof count);
        WriteGroups(dst, offsetof(TOKEN_GROUPS, Groups), groups);
    } else {
        // The remaining classes are plain numbers without pointers, so a byte copy is enough.
        std::memcpy(dst, data.data(), data.size());
    }
    return TRUE;
}

BOOL WINAPI CheckTokenMembership(HANDLE handle, PSID sid, PBOOL member) {
    if (IsNineX()) return Fail(ERROR_CALL_NOT_IMPLEMENTED);
    if (!member || !ValidSid(sid)) return Fail(ERROR_INVALID_PARAMETER);
    // A null handle means the process's own token and skips the type check. A handle that is given
    // must be an impersonation token, so one straight from OpenProcessToken is refused until it
    // goes through DuplicateToken.
    if (handle) {
        auto token = winsim::LookupHandleAs<Token>(handle);
        if (!token) return Fail(ERROR_INVALID_HANDLE);
        if (token->Type() != TokenImpersonation) return Fail(ERROR_NO_IMPERSONATION_TOKEN);
    }
    *member = IsMemberOfProcessToken(sid) ? TRUE : FALSE;
    return TRUE;
}

// Makes a SID on the heap that the caller must release with FreeSid. Only the first count of the
// eight values are stored; the rest are ignored. A count of 2 allocates 16 bytes.
BOOL WINAPI AllocateAndInitializeSid(PSID_IDENTIFIER_AUTHORITY authority, BYTE count, DWORD s0,
                                     DWORD s1, DWORD s2, DWORD s3, DWORD s4, DWORD s5, DWORD s6,
                                     DWORD s7, PSID* out) {
    if (!authority || !out || count > 8) return Fail(ERROR_INVALID_PARAMETER);
    const DWORD subs[8] = {s0, s1, s2, s3, s4, s5, s6, s7};
    auto* sid = static_cast<BYTE*>(std::calloc(1, 8 + 4 * count));
    if (!sid) return Fail(ERROR_NOT_ENOUGH_MEMORY);
    sid[0] = SID_REVISION;
    sid[1] = count;
    // Value already has the high byte first, as the SID stores it, so the six bytes are copied
    // without swapping.
    std::memcpy(sid + 2, authority->Value, 6);
    std::memcpy(sid + 8, subs, 4 * count);
    *out = sid;
    return TRUE;
}

PVOID WINAPI FreeSid(PSID sid) {
    // Pairs with the calloc in AllocateAndInitializeSid, so only SIDs from there may be passed.
    // Null is fine, as free ignores it.
    std::free(sid);
    return nullptr;
}

BOOL WINAPI IsValidSid(PSID sid) {
    return ValidSid(sid) ? TRUE : FALSE;
}

DWORD WINAPI GetLengthSid(PSID sid) {
    // Returns 0 for a SID that isn't valid and leaves the last error alone.
    return ValidSid(sid) ? SidLength(sid) : 0;
}

BOOL WINAPI EqualSid(PSID a, PSID b) {
    if (!ValidSid(a) || !ValidSid(b)) return Fail(ERROR_INVALID_SID);
    // Both an invalid SID and a plain difference return FALSE. Clearing the last error lets the
    // caller tell them apart.
    SetLastError(ERROR_SUCCESS);
    return SidLength(a) == SidLength(b) && std::memcmp(a, b, SidLength(a)) == 0 ? TRUE : FALSE;
}

BOOL WINAPI CopySid(DWORD size, PSID dst, PSID src) {
    if (!ValidSid(src)) return Fail(ERROR_INVALID_SID);
    if (!dst || size < SidLength(src)) return Fail(ERROR_INSUFFICIENT_BUFFER);
    // memmove, so that source and destination may overlap.
    std::memmove(dst, src, SidLength(src));
    return TRUE;
}

BOOL WINAPI LookupAccountSidA(LPCSTR, PSID sid, LPSTR name, LPDWORD name_size, LPSTR domain,
                              LPDWORD domain_size, PSID_NAME_USE use) {
    if (IsNineX()) return Fail(ERROR_CALL_NOT_IMPLEMENTED);
    if (!ValidSid(sid) || !name_size || !domain_size) return Fail(ERROR_INVALID_PARAMETER);
    AccountName account;
    if (!NameOf(sid, &account)) return Fail(ERROR_NONE_MAPPED);
    // A size must be greater than the length, which leaves room for the terminator: "Users" needs
    // at least 6. One buffer too small, or absent, fails the whole call before anything is copied.
    bool fits =
        name && domain && *name_size > account.name.size() && *domain_size > account.domain.size();
    if (!fits) {
        *name_size = static_cast<DWORD>(account.name.size() + 1);
        *domain_size = static_cast<DWORD>(account.domain.size() + 1);
        return Fail(ERROR_INSUFFICIENT_BUFFER);
    }
    // On success the sizes come back without the terminator, on ERROR_INSUFFICIENT_BUFFER with it:
    // for "Users" 5 here, 6 above. An account without a domain, such as Everyone, gives an empty
    // string and 0.
    std::memcpy(name, account.name.c_str(), account.name.size() + 1);
    std::memcpy(domain, account.domain.c_str(), account.domain.size() + 1);
    *name_size = static_cast<DWORD>(account.name.size());
    *domain_size = static_cast<DWORD>(account.domain.size());
    if (use) *use = account.use;
    return TRUE;
}

}  // extern "C"
