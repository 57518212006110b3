// The network identity of a machine through Winsock 1.1: its name, its addresses in order,
// the other machines of its network by name, and the address conversions.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "winsim/testlib.h"

namespace {

using winsim::testing::Machine;
using winsim::testing::MachineOptions;
using winsim::testing::Network;

// A failed lookup may be passed straight in: a null entry gives an empty list.
std::vector<std::string> Addresses(const hostent* h) {
    std::vector<std::string> out;
    // The address list ends at a null pointer. inet_ntoa reuses its buffer, so the text is copied
    // into a string before the next round overwrites it.
    for (char** a = h ? h->h_addr_list : nullptr; a && *a; ++a)
        out.push_back(inet_ntoa(*reinterpret_cast<in_addr*>(*a)));
    return out;
}

TEST(Winsock, TheMachineAndItsNetworkByName) {
    Network net;
    Machine& a =
        net.Add(MachineOptions{.name = "ALPHA", .addresses = {"127.0.77.1", "127.0.77.2"}});
    Machine& b = net.Add(MachineOptions{.name = "BETA"});
    // From here until Detach, this process makes its calls as ALPHA.
    a.Attach();
    char name[64];
    SetLastError(0);
    // This has to run before WSAStartup below, since it checks the refusal that startup lifts.
    EXPECT_EQ(gethostname(name, sizeof name), SOCKET_ERROR) << "Winsock wants WSAStartup first";
    EXPECT_EQ(WSAGetLastError(), WSANOTINITIALISED);
    WSADATA data;
    ASSERT_EQ(WSAStartup(MAKEWORD(1, 1), &data), 0);
    EXPECT_EQ(data.wVersion, MAKEWORD(1, 1));
    ASSERT_EQ(gethostname(name, sizeof name), 0);
    EXPECT_STREQ(name, "ALPHA");
    // "ALPHA" and its terminator need six bytes. A buffer of three fails outright instead of
    // receiving a cut name.
    EXPECT_EQ(gethostname(name, 3), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEFAULT);

    // An empty list stands for a name that must not be found. The rows also cover a name in
    // another case, and a dotted address that comes back as itself without a machine of that name.
    struct Case {
        const char* name;
        std::vector<std::string> addresses;
    } cases[] = {
        {"ALPHA", {"127.0.77.1", "127.0.77.2"}},
        {"alpha", {"127.0.77.1", "127.0.77.2"}},
        {"beta", b.Config().addresses},
        {"127.0.9.9", {"127.0.9.9"}},
        {"NOSUCH", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The entry belongs to Winsock and may be overwritten by the next lookup, so it is checked
        // before the loop goes on.
        hostent* h = gethostbyname(c.name);
        EXPECT_EQ(Addresses(h), c.addresses);
        if (!h) {
            EXPECT_EQ(WSAGetLastError(), WSAHOST_NOT_FOUND);
        } else {
            EXPECT_EQ(h->h_length, 4);
        }
    }
    hostent* h = gethostbyname("ALPHA");
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(*reinterpret_cast<uint32_t*>(h->h_addr_list[0]), inet_addr("127.0.77.1"))
        << "network byte order";
    // Byte by byte, 127 is 7f, 0 is 00, 77 is 4d and 1 is 01; htonl then puts the number in the
    // order inet_addr returns.
    EXPECT_EQ(inet_addr("127.0.77.1"), htonl(0x7f004d01));
    EXPECT_EQ(inet_addr("not an address"), INADDR_NONE);
    // The size goes in as the buffer's 64 bytes.
    DWORD size = sizeof name;
    ASSERT_TRUE(GetComputerNameA(name, &size));
    EXPECT_STREQ(name, "ALPHA");
    EXPECT_EQ(WSACleanup(), 0);
    // The one startup has been balanced by the cleanup above, so a second cleanup has nothing to
    // release and fails.
    EXPECT_EQ(WSACleanup(), SOCKET_ERROR);
    a.Detach();
}

}  // namespace

namespace {

// A port redirected to another machine's share, as "net use" leaves it in the registry.
TEST(NetworkConnections, ARedirectedPortNamesItsShareWhileTheServerRuns) {
    Network net;
    Machine& client = net.Add(MachineOptions{.name = "CLIENT"});
    Machine& server = net.Add(MachineOptions{.name = "SERVER"});
    client.Attach();
    HKEY key = nullptr;
    // The key is made after Attach so that it lands in the client's registry; its last part is the
    // port without a colon.
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Network\\Persistent\\LPT2", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                              &key, nullptr),
              ERROR_SUCCESS);
    // The share has 14 characters, so sizeof gives 15 with the terminator. That count is stored in
    // the registry and is also the length the size query must report.
    const char remote[] = "\\\\SERVER\\KAVRO";
    ASSERT_EQ(RegSetValueExA(key, "RemotePath", 0, REG_SZ, reinterpret_cast<const BYTE*>(remote), sizeof remote),
              ERROR_SUCCESS);
    RegCloseKey(key);

    char name[64];
    DWORD length = 0;
    // A length of 0 asks for the size needed, so no buffer is required.
    EXPECT_EQ(WNetGetConnectionA("LPT2:", nullptr, &length), static_cast<DWORD>(ERROR_MORE_DATA));
    EXPECT_EQ(length, sizeof remote);
    // The length is both input and output, so it is set to the buffer's size again before a call
    // that fills the name.
    length = sizeof name;
    EXPECT_EQ(WNetGetConnectionA("LPT2:", name, &length), static_cast<DWORD>(NO_ERROR));
    EXPECT_STREQ(name, remote);
    // LPT1 has no key under Persistent, which is a different answer from a remembered port whose
    // server is down.
    EXPECT_EQ(WNetGetConnectionA("LPT1:", name, &length), static_cast<DWORD>(ERROR_NOT_CONNECTED));

    server.Stop();
    length = sizeof name;
    // Clearing the name shows that the text found afterwards was written by the next call and not
    // left from the earlier one.
    name[0] = 0;
    // The port is given without its colon here and still finds the same connection.
    EXPECT_EQ(WNetGetConnectionA("LPT2", name, &length), static_cast<DWORD>(ERROR_CONNECTION_UNAVAIL));
    EXPECT_STREQ(name, remote) << "a remembered connection still names its share";
    client.Detach();
}

}  // namespace
