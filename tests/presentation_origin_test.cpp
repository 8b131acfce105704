// The origin each presentation's pages get in the user's browser: its own,
// and the same at every start and in every version of the program (a
// change would lose what every presentation's pages stored).
#include "delivery/loopback/presentation_origin.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <set>

#include "support/test_support.h"

using namespace quillora;

TEST(PresentationOrigin, IsTheSameForTheSameIdentifierAndItsOwnForAnother) {
    PresentationId id{};
    for (std::size_t i = 0; i < id.size(); ++i) id[i] = static_cast<std::uint8_t>(0x10 + i);
    const auto origin = PresentationOrigin(id);
    EXPECT_EQ(origin.address, "127.118.44.142");
    EXPECT_EQ(origin.port, 19786);

    std::set<std::string> addresses;
    std::set<int> ports;
    const auto random = quillora::test::randomBytes(16 * 200, 11);
    for (std::size_t n = 0; n < 200; ++n) {
        std::copy_n(random.begin() + static_cast<std::ptrdiff_t>(n * 16), 16, id.begin());
        const auto o = PresentationOrigin(id);
        in_addr a{};
        ASSERT_EQ(inet_pton(AF_INET, o.address.c_str(), &a), 1) << o.address;
        const auto host = ntohl(a.s_addr);
        EXPECT_EQ(host >> 24, 127u) << o.address;
        EXPECT_NE(host >> 16 & 0xff, 0u) << o.address;
        EXPECT_NE(host & 0xff, 0u) << o.address;
        EXPECT_NE(host & 0xff, 255u) << o.address;
        EXPECT_GE(o.port, 10000);
        EXPECT_LE(o.port, 31999);
        addresses.insert(o.address);
        ports.insert(o.port);
        // One byte changed anywhere moves it.
        auto changed = id;
        changed[n % 16] ^= 1;
        EXPECT_NE(PresentationOrigin(changed).address, o.address);
    }
    EXPECT_EQ(addresses.size(), 200u);
    EXPECT_GT(ports.size(), 190u);
}
