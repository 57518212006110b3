// Tokens and SIDs: the administrator check by edition and by machine.ini's admin and elevated flags.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "winsim/common/machine_config.h"
#include "scratch_machine.h"

namespace {

// Runs the Win32 token and SID calls in the test process and compares their answers with the
// edition, administrator flag and elevated flag of a scratch machine. The machine object comes
// first in each token test, because its base constructor writes the configuration and makes it
// current, and the calls after it answer for that machine until the object goes. Group listing,
// membership checks, token queries and registry access are then expected to follow from the same
// flags. SIDs from the shared helper belong to the caller, who frees them with FreeSid.
class TestMachine : public winsim::testing::ScratchMachine {
  public:
    // With elevated left at true, a Vista administrator gets the full token, so only tests that
    // pass false see the filtered one.
    TestMachine(winsim::Edition edition, bool admin, bool elevated = true)
        : winsim::testing::ScratchMachine(Config(edition, admin, elevated)) {}

  private:
    // Static because it runs to make the base constructor's argument, before any part of this
    // object exists.
    static winsim::MachineConfig Config(winsim::Edition edition, bool admin, bool elevated) {
        winsim::MachineConfig c;
        // This name and the user below come back from LookupAccountSidA as domain and account in
        // PrimaryAndImpersonationTokens, so they change together with the strings there.
        c.name = "SECBOX";
        c.edition = edition;
        c.admin = admin;
        c.elevated = elevated;
        c.user = "hanako";
        return c;
    }
};

// The pseudo handle of the current process, the value GetCurrentProcess gives. It needs no
// closing. Going through intptr_t keeps all bits set at pointer width.
HANDLE Self() {
    return reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1));
}

// Builds S-1-5-32-544. The count of 2 says that only the first two sub-authorities matter and the
// six zeros are filler. The caller owns the result and frees it with FreeSid.
PSID AdministratorsSid() {
    SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
    PSID sid = nullptr;
    EXPECT_TRUE(AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID,
                                         DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0, &sid));
    return sid;
}

// The check an installer makes: the token's groups hold the Administrators SID.
bool GroupsHoldAdministrators() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(Self(), TOKEN_QUERY, &token)) return false;
    DWORD needed = 0;
    // The sizing call: without a buffer it has to fail, and it leaves the byte count in needed.
    // The last error is read straight after, before another call can replace it.
    EXPECT_FALSE(GetTokenInformation(token, TokenGroups, nullptr, 0, &needed));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    // The size covers the group array and also the SIDs its entries point to, which lie in the
    // same block, so the buffer has to outlive the loop.
    std::vector<unsigned char> buffer(needed);
    EXPECT_TRUE(GetTokenInformation(token, TokenGroups, buffer.data(), needed, &needed));
    auto* groups = reinterpret_cast<TOKEN_GROUPS*>(buffer.data());
    PSID admins = AdministratorsSid();
    bool found = false;
    for (DWORD i = 0; i < groups->GroupCount; ++i) {
        EXPECT_TRUE(IsValidSid(groups->Groups[i].Sid));
        // There is no early exit on a match, so the validity check above still reaches the groups
        // that come after Administrators.
        found |= EqualSid(groups->Groups[i].Sid, admins) != FALSE;
    }
    FreeSid(admins);
    EXPECT_TRUE(CloseHandle(token));
    return found;
}

// The admin flag is true for all three editions, so the refusal can only come from the edition.
// Building a SID still works there; only the token calls are unimplemented.
TEST(Tokens, NineXHasNone) {
    const winsim::Edition editions[] = {winsim::Edition::Win95, winsim::Edition::Win98,
                                        winsim::Edition::WinMe};
    for (auto e : editions) {
        TestMachine m(e, true);
        HANDLE token = nullptr;
        SetLastError(0);
        EXPECT_FALSE(OpenProcessToken(Self(), TOKEN_QUERY, &token));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CALL_NOT_IMPLEMENTED));
        BOOL member = TRUE;
        PSID admins = AdministratorsSid();
        EXPECT_FALSE(CheckTokenMembership(nullptr, admins, &member));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CALL_NOT_IMPLEMENTED));
        FreeSid(admins);
    }
}

// Asks the same question twice, by walking the token's groups and by CheckTokenMembership, and
// both answers must equal the admin flag.
TEST(Tokens, AdministratorsMembershipFollowsTheMachine) {
    struct Case {
        winsim::Edition edition;
        bool admin;
    };
    const Case cases[] = {{winsim::Edition::NT4, true},   {winsim::Edition::Win2000, false},
                          {winsim::Edition::XP, true},    {winsim::Edition::XP, false},
                          {winsim::Edition::Vista, true}, {winsim::Edition::Win2003, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(winsim::EditionName(c.edition)) + (c.admin ? " admin" : " user"));
        TestMachine m(c.edition, c.admin);
        EXPECT_EQ(GroupsHoldAdministrators(), c.admin);
        PSID admins = AdministratorsSid();
        // Starts as the opposite of the expected answer, so a call that succeeds without writing
        // the result fails the test: for an administrator it begins FALSE and must become TRUE.
        BOOL member = !c.admin;
        ASSERT_TRUE(CheckTokenMembership(nullptr, admins, &member));
        EXPECT_EQ(member != FALSE, c.admin);
        FreeSid(admins);
    }
}

// Vista's User Account Control: an administrator whose programs run with the filtered token
// keeps the Administrators group in the token, marked for denying access only, so a
// membership check says no, the token reports itself as the limited one, and the machine's
// own registry and service manager refuse what needs an administrator. Elsewhere the flag
// means nothing.
TEST(Tokens, AFilteredVistaTokenHoldsAdministratorsForDenyingOnly) {
    struct Case {
        winsim::Edition edition;
        bool admin, elevated;
        bool member;           // CheckTokenMembership of Administrators
        DWORD deny_only;       // the group's SE_GROUP_USE_FOR_DENY_ONLY, when the token holds it
        DWORD elevation;       // TokenElevation (Vista)
        DWORD elevation_type;  // TokenElevationType (Vista)
        LONG machine_write;    // RegCreateKeyExA under HKEY_LOCAL_MACHINE with KEY_ALL_ACCESS
    };
    // The second row is the filtered token: the group is present but marked deny-only, and the
    // machine-wide key is refused. The third shows that elevated gives a plain user nothing, and
    // the fourth that XP ignores the flag.
    const Case cases[] = {
        {winsim::Edition::Vista, true, true, true, 0, 1, TokenElevationTypeFull, ERROR_SUCCESS},
        {winsim::Edition::Vista, true, false, false, SE_GROUP_USE_FOR_DENY_ONLY, 0, TokenElevationTypeLimited,
         ERROR_ACCESS_DENIED},
        {winsim::Edition::Vista, false, true, false, 0, 0, TokenElevationTypeDefault, ERROR_ACCESS_DENIED},
        {winsim::Edition::XP, true, false, true, 0, 0, 0, ERROR_SUCCESS},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(winsim::EditionName(c.edition)) + (c.admin ? " admin" : " user") +
                     (c.elevated ? "" : " not elevated"));
        TestMachine m(c.edition, c.admin, c.elevated);
        PSID admins = AdministratorsSid();
        BOOL member = !c.member;
        ASSERT_TRUE(CheckTokenMembership(nullptr, admins, &member));
        EXPECT_EQ(member != FALSE, c.member);

        HANDLE token = nullptr;
        ASSERT_TRUE(OpenProcessToken(Self(), TOKEN_QUERY, &token));
        DWORD needed = 0;
        GetTokenInformation(token, TokenGroups, nullptr, 0, &needed);
        std::vector<unsigned char> buffer(needed);
        ASSERT_TRUE(GetTokenInformation(token, TokenGroups, buffer.data(), needed, &needed));
        auto* groups = reinterpret_cast<TOKEN_GROUPS*>(buffer.data());
        // Tells an absent group from one held for denying only. Membership is false in both the
        // second and third rows, but held must be true in the second and false in the third.
        bool held = false;
        for (DWORD i = 0; i < groups->GroupCount; ++i) {
            if (!EqualSid(groups->Groups[i].Sid, admins)) continue;
            held = true;
            EXPECT_EQ(groups->Groups[i].Attributes & SE_GROUP_USE_FOR_DENY_ONLY, c.deny_only);
            // Deny-only and enabled exclude each other: the group has to carry exactly one of the
            // two marks.
            EXPECT_EQ((groups->Groups[i].Attributes & SE_GROUP_ENABLED) != 0, c.deny_only == 0);
        }
        EXPECT_EQ(held, c.admin);
        // These two information classes begin with Vista, so the zeros in the XP row are never
        // compared.
        if (c.edition == winsim::Edition::Vista) {
            // 0xFFFF matches no expected elevation or type, so an output left unwritten shows up.
            // A plain DWORD serves for TOKEN_ELEVATION, whose only member is one DWORD.
            DWORD value = 0xFFFF, size = 0;
            ASSERT_TRUE(GetTokenInformation(token, TokenElevation, &value, sizeof value, &size));
            EXPECT_EQ(value, c.elevation);
            ASSERT_TRUE(GetTokenInformation(token, TokenElevationType, &value, sizeof value, &size));
            EXPECT_EQ(value, c.elevation_type);
        }
        EXPECT_TRUE(CloseHandle(token));
        FreeSid(admins);

        HKEY key = nullptr;
        // No token handle is passed here, so the outcome rests on the rights of the process
        // itself. A refusal leaves key null, and then there is nothing to close.
        EXPECT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Kavro", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                                  nullptr),
                  c.machine_write);
        if (key) RegCloseKey(key);
    }
}

// Follows one primary token through its uses: refused for a membership check, accepted once
// duplicated, queried for its user, and invalid after closing.
TEST(Tokens, PrimaryAndImpersonationTokens) {
    TestMachine m(winsim::Edition::XP, true);
    HANDLE primary = nullptr;
    // TOKEN_DUPLICATE is needed for the DuplicateToken call below; TOKEN_QUERY alone would not
    // allow it.
    ASSERT_TRUE(OpenProcessToken(Self(), TOKEN_QUERY | TOKEN_DUPLICATE, &primary));
    PSID admins = AdministratorsSid();
    BOOL member = FALSE;
    SetLastError(0);
    // A membership check takes an impersonation token, or null for the caller's own, but not a
    // primary one.
    EXPECT_FALSE(CheckTokenMembership(primary, admins, &member));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_IMPERSONATION_TOKEN));
    HANDLE impersonation = nullptr;
    ASSERT_TRUE(DuplicateToken(primary, SecurityIdentification, &impersonation));
    ASSERT_TRUE(CheckTokenMembership(impersonation, admins, &member));
    EXPECT_TRUE(member);

    HANDLE thread_token = nullptr;
    SetLastError(0);
    // -2 is the pseudo handle of the current thread. The duplicate made above was never set on the
    // thread, so the thread has no token of its own.
    EXPECT_FALSE(OpenThreadToken(reinterpret_cast<HANDLE>(static_cast<intptr_t>(-2)), TOKEN_QUERY,
                                 TRUE, &thread_token));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_TOKEN));

    // TokenUser names the machine's user.
    unsigned char buffer[128];
    DWORD needed = 0;
    ASSERT_TRUE(GetTokenInformation(primary, TokenUser, buffer, sizeof buffer, &needed));
    auto* user = reinterpret_cast<TOKEN_USER*>(buffer);
    char name[32], domain[32];
    DWORD name_size = sizeof name, domain_size = sizeof domain;
    SID_NAME_USE use;
    ASSERT_TRUE(
        LookupAccountSidA(nullptr, user->User.Sid, name, &name_size, domain, &domain_size, &use));
    EXPECT_STREQ(name, "hanako");
    EXPECT_STREQ(domain, "SECBOX");
    EXPECT_EQ(use, SidTypeUser);
    // The size goes in as the room available and comes out as the room needed: 2 is too small, so
    // the call fails and reports 15.
    name_size = 2;
    EXPECT_FALSE(LookupAccountSidA(nullptr, admins, name, &name_size, domain, &domain_size, &use));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(name_size, 15u);  // "Administrators" and its terminator

    EXPECT_TRUE(CloseHandle(impersonation));
    EXPECT_TRUE(CloseHandle(primary));
    SetLastError(0);
    // The variable still holds the old handle value; after CloseHandle that value must no longer
    // reach the token.
    EXPECT_FALSE(GetTokenInformation(primary, TokenUser, buffer, sizeof buffer, &needed));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    FreeSid(admins);
}

TEST(Sids, LengthCopyAndCompare) {
    PSID admins = AdministratorsSid();
    EXPECT_TRUE(IsValidSid(admins));
    // 8 bytes of revision, count and authority, plus two sub-authorities of 4 bytes each, make 16.
    // The 8 bytes offered to CopySid below hold only the fixed part.
    EXPECT_EQ(GetLengthSid(admins), 16u);
    unsigned char copy[SECURITY_MAX_SID_SIZE];
    SetLastError(0);
    EXPECT_FALSE(CopySid(8, copy, admins));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    ASSERT_TRUE(CopySid(sizeof copy, copy, admins));
    EXPECT_TRUE(EqualSid(copy, admins));
    SID_IDENTIFIER_AUTHORITY world = SECURITY_WORLD_SID_AUTHORITY;
    PSID everyone = nullptr;
    ASSERT_TRUE(
        AllocateAndInitializeSid(&world, 1, SECURITY_WORLD_RID, 0, 0, 0, 0, 0, 0, 0, &everyone));
    EXPECT_FALSE(EqualSid(everyone, admins));
    // A difference is an answer and not an error. The failed CopySid left
    // ERROR_INSUFFICIENT_BUFFER and the test does not clear it, yet the last error must read as
    // success here.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_EQ(FreeSid(everyone), nullptr);
    FreeSid(admins);
    // Revision 7 is not the valid 1, and 99 sub-authorities exceed the limit of 15, so the first
    // two bytes are enough to reject it.
    unsigned char junk[8] = {7, 99};
    EXPECT_FALSE(IsValidSid(junk));
}

}  // namespace
