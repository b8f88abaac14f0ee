/*
 * Checks that a listen string splits into a bare address and a port, that the result feeds the
 * loopback test, and that tokens are fixed-length hex.
 */
#include "slotdisk/web/server.hpp"

#include <gtest/gtest.h>

namespace slotdisk::web {
namespace {

TEST(Listen, ReadsAddressAndPort) {
    struct Case {
        const char* text;
        const char* address;
        std::uint16_t port;
        bool loopback;
    };
    // With no port the result is 0. IPv6 needs brackets to carry a port, so a bare "::1" is all
    // address.
    const Case cases[] = {
        {"127.0.0.1:8080", "127.0.0.1", 8080, true},
        {"127.0.0.2", "127.0.0.2", 0, true},
        {"0.0.0.0:80", "0.0.0.0", 80, false},
        {"192.168.1.5:65535", "192.168.1.5", 65535, false},
        {"[::1]:9000", "::1", 9000, true},
        {"[::]", "::", 0, false},
        {"::1", "::1", 0, true},
    };
    for (const auto& c : cases) {
        const ServerOptions o = parse_listen(c.text);
        EXPECT_EQ(o.address, c.address) << c.text;
        EXPECT_EQ(o.port, c.port) << c.text;
        EXPECT_EQ(is_loopback(o.address), c.loopback) << c.text;
    }
    // Host names are refused, and 65536 is one past what the 16-bit port holds.
    for (const char* bad : {"localhost:80", "127.0.0.1:", "127.0.0.1:65536", "127.0.0.1:8o", "[::1:80", "[::1]80",
                            "300.1.1.1", ""})
        EXPECT_THROW(parse_listen(bad), std::invalid_argument) << bad;
}

TEST(Listen, TokensAre128RandomBits) {
    const std::string a = random_token(), b = random_token();
    // 32 hex digits at 4 bits each give 128 bits.
    EXPECT_EQ(a.size(), 32u);
    EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_NE(a, b);
}

}  // namespace
}  // namespace slotdisk::web
