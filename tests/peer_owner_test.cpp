// Which user a loopback connection comes from: read from a socket table as
// the kernel writes it, and from the system's own tables for real
// connections, one of them another user's.
#include "delivery/loopback/peer_owner.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include "support/other_user.h"

using namespace quillora;
using namespace quillora::loopback;

namespace {

// Builds an IPv4 address with the port in network order; inet_pton's result is not checked, so
// only valid literals are passed in.
sockaddr_in V4(const char* address, int port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    inet_pton(AF_INET, address, &a.sin_addr);
    return a;
}

sockaddr_in6 V6(const char* address, int port) {
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    a.sin6_port = htons(static_cast<std::uint16_t>(port));
    inet_pton(AF_INET6, address, &a.sin6_addr);
    return a;
}

// Lets a sockaddr_in, sockaddr_in6 or sockaddr_storage be passed where the socket API and the
// functions under test take a sockaddr pointer.
const sockaddr* Any(const auto& a) { return reinterpret_cast<const sockaddr*>(&a); }

// Copies an address into zeroed sockaddr_storage so IPv4 and IPv6 cases fit one table field.
sockaddr_storage S(const auto& a) {
    sockaddr_storage s{};
    std::memcpy(&s, &a, sizeof a);
    return s;
}

}  // namespace

TEST(SocketOwnerInTable, FindsTheSocketByBothEndsInEitherTable) {
    // Words as a little-endian kernel prints them: 127.0.0.1 is 0100007F.
    static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the fixture is a little-endian kernel's");
    const std::string tcp =
        "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
        "   0: 0300007F:4E21 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0        0 1 1 0 100 0\n"
        "   1: 0100007F:A000 0300007F:4E21 01 00000000:00000000 00:00000000 00000000  1000        0 2 1 0 20 4\n"
        "   2: 0300007F:4E21 0100007F:A000 01 00000000:00000000 00:00000000 00000000     0        0 3 1 0 20 4\n"
        "   3: 0100007F:A001 0300007F:4E21 01 00000000:00000000 00:00000000 00000000  12x4        0 4\n"
        "   4: 0100007F:A002\n";
    const std::string tcp6 =
        "  sl  local_address                         remote_address                        st tx_queue rx_queue tr "
        "tm->when retrnsmt   uid  timeout inode\n"
        "   0: 0000000000000000FFFF00000100007F:B000 0000000000000000FFFF00000300007F:4E21 01 00000000:00000000 "
        "00:00000000 00000000  4242        0 5 1 0 20 4\n"
        "   1: 00000000000000000000000001000000:B001 00000000000000000000000001000000:4E22 01 00000000:00000000 "
        "00:00000000 00000000  77        0 6 1 0 20 4\n";
    const auto server = S(V4("127.0.0.3", 20001));
    // owner is nullopt where no uid is expected: no line matches both ends, or the matching line
    // cannot be parsed.
    const struct {
        const char* what;
        const std::string* table;
        sockaddr_storage client;
        sockaddr_storage server;
        std::optional<uid_t> owner;
    } cases[] = {
        {"the client's end", &tcp, S(V4("127.0.0.1", 0xA000)), server, 1000},
        {"the same client end to another server", &tcp, S(V4("127.0.0.1", 0xA000)), S(V4("127.0.0.3", 20002)),
         std::nullopt},
        {"only the own end matches", &tcp, S(V4("127.0.0.3", 20001)), S(V4("127.0.0.9", 1)), std::nullopt},
        {"a malformed uid", &tcp, S(V4("127.0.0.1", 0xA001)), server, std::nullopt},
        {"a cut line", &tcp, S(V4("127.0.0.1", 0xA002)), server, std::nullopt},
        {"an IPv6 socket through the IPv4-mapped address", &tcp6, S(V4("127.0.0.1", 0xB000)), server, 4242},
        {"::1", &tcp6, S(V6("::1", 0xB001)), S(V6("::1", 0x4E22)), 77},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SocketOwnerInTable(*c.table, Any(c.client), Any(c.server)), c.owner) << c.what;
}

TEST(ClientOwner, NamesTheUserWhoseSocketConnected) {
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Port 0 lets the kernel pick one; getsockname then writes the real port back into server,
    // which the later connects and lookups use.
    auto server = V4("127.0.0.1", 0);
    socklen_t length = sizeof server;
    ASSERT_EQ(::bind(listener, Any(server), sizeof server), 0);
    ASSERT_EQ(::listen(listener, 8), 0);
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&server), &length), 0);
    // Looks the owner up from the peer address accept reports, and closes the accepted socket only
    // afterwards, so the connection is still open during the lookup.
    const auto accepted = [&] {
        sockaddr_storage client{};
        socklen_t n = sizeof client;
        const int fd = ::accept(listener, reinterpret_cast<sockaddr*>(&client), &n);
        const auto owner = ClientOwner(Any(client), Any(server));
        ::close(fd);
        return owner;
    };

    const int own = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_EQ(::connect(own, Any(server), sizeof server), 0);
    // This process made the connection, so its effective uid is the expected owner.
    EXPECT_EQ(accepted(), ::geteuid());
    ::close(own);

    if (!quillora::test::CanBecomeOtherUser()) GTEST_SKIP() << "only root can connect as another user";
    // Connects once to the listener's port, given in host order; made() reports how many
    // connections succeeded, and the owner expected for them is kOtherUser.
    quillora::test::OtherUserConnections other(ntohs(server.sin_port), 1);
    ASSERT_EQ(other.made(), 1);
    EXPECT_EQ(accepted(), quillora::test::kOtherUser);
    ::close(listener);
}
