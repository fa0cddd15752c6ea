#include "base/TorProxy.h"

#include <gtest/gtest.h>

namespace sorvanite {
namespace {

TEST(TorProxy, SocksURLHandsNamesToTheProxy)
{
    struct {
        std::string_view host;
        std::uint16_t port;
        std::string_view url;
    } const cases[] = {
        {"127.0.0.1", 9050, "socks5h://127.0.0.1:9050"},
        {" tor.lan\n", 9150, "socks5h://tor.lan:9150"},
        {"  \t", 0, "socks5h://127.0.0.1:1"},
        {"::1", 9050, "socks5h://[::1]:9050"},
        {"[::1]", 9050, "socks5h://[::1]:9050"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TorProxy::socksURL(c.host, c.port), c.url) << c.host;
}

TEST(TorProxy, ProxyHostIsTrimmedAndABlankOneIsTheLocalClient)
{
    struct {
        std::string_view given;
        std::string_view host;
    } const cases[] = {
        {"", "127.0.0.1"},
        {"   ", "127.0.0.1"},
        {"\n\t \r", "127.0.0.1"},
        {" 127.0.0.1\n", "127.0.0.1"},
        {"\ttor.lan ", "tor.lan"},
        {"::1", "::1"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TorProxy::proxyHost(c.given), c.host) << testing::PrintToString(std::string(c.given));
        // The proxy address of every request agrees with it.
        std::string host(c.host);
        if (host.find(':') != std::string::npos)
            host = "[" + host + "]";
        EXPECT_EQ(TorProxy::socksURL(c.given, 9050), "socks5h://" + host + ":9050");
    }
}

TEST(TorProxy, LoopbackHostsAreTheThreeNamesInAnyCase)
{
    for (std::string_view host : {"127.0.0.1", "localhost", "LocalHost", "LOCALHOST", "::1", "[::1]"})
        EXPECT_TRUE(TorProxy::isLoopbackHost(host)) << host;
    for (std::string_view host : {"", "127.0.0.2", "127.1", "localhost.", "sub.localhost", "0:0::1", "[::1", "::1]",
                                  "example.com", "[::2]", " localhost"})
        EXPECT_FALSE(TorProxy::isLoopbackHost(host)) << host;
}

} // namespace
} // namespace sorvanite
