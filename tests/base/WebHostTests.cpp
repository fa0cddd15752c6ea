#include "base/WebHost.h"

#include "support/NodeBinary.h"
#include "support/Subprocess.h"
#include "support/TemporaryDirectory.h"

#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <random>

namespace sorvanite {
namespace {

// Addresses that reach a listed host in a browser although a plain RFC 3986 split names another
// host or none, and addresses that a browser refuses.
const std::vector<std::string> kTable{
    "http://evil.example\\path",
    "https://evil.example\\.good.example/",
    "http://evil.example\\@good.example/",
    "http:evil.example/x",
    "https:///evil.example/x",
    "http:\\\\evil.example",
    "http://\xEF\xBD\x85\xEF\xBD\x96\xEF\xBD\x89\xEF\xBD\x8C\xEF\xBC\x8E\xEF\xBD\x85\xEF\xBD\x98\xEF\xBD\x81"
    "\xEF\xBD\x8D\xEF\xBD\x90\xEF\xBD\x8C\xEF\xBD\x85/", // full-width letters and full stop
    "http://evil\xE3\x80\x82" "example/",                // ideographic full stop
    "http://b\xC3\xBC" "cher.example/",
    "http://xn--bcher-kva.example/",
    "http://fa\xC3\x9F.de/",
    "http://16909060/",
    "http://0x01020304/",
    "http://1.2.0x3.4/",
    "http://0300.0250.0.1/",
    "http://1.2.3/",
    "http://1.2.3.4./",
    "http://[::ffff:1.2.3.4]/",
    "http://[1:0:0:0:0:0:0:1]/",
    "http://[0:0:1:0:0:0:0:0]/",
    "http://[::]/",
    "http://user:pass@evil.example:8080/",
    "http://%65vil.example/",
    "http://evil%2eexample/",
    " \t http://evil.example/ \n",
    "http://ev\til.ex\nample/",
    "HTTP://EVIL.EXAMPLE./",
    "ws://evil.example",
    "wss://evil.example:443",
    "ftp://evil.example/file",
    "http://a..b/",
    "http://ab--cd.example/",
    "http://-x-.example/",
    "http://\xE2\x85\xA7.example/",
    "http://0x/",
    "http://soft\xC2\xAD" "hyphen.example/",
    // Refused by a browser.
    "http://1.2.3.4.5/",
    "http://1.2.3.256/",
    "http://4294967296/",
    "http://09/",
    "http://foo.09/",
    "http://foo.0x/",
    "http://evil.example:99999/",
    "http://evil.example:8o/",
    "http://a b/",
    "http://%zz/",
    "http://user@/",
    "http:///",
    "http://[::1/",
    "http://a<b/",
    "evil.example",
};

// Host by host, the hosts that Node's WHATWG URL gives for `addresses` (none when it throws).
std::vector<std::optional<std::string>> nodeHostnames(const std::vector<std::string>& addresses)
{
    test::TemporaryDirectory folder;
    auto inputs = folder.path() / "inputs.json";
    auto script = folder.path() / "hosts.js";
    std::ofstream(inputs) << nlohmann::json(addresses).dump();
    std::ofstream(script) << "const inputs = JSON.parse(require('fs').readFileSync(process.argv[2], 'utf8'));\n"
                             "process.stdout.write(JSON.stringify(inputs.map((s) => {\n"
                             "  try { return new URL(s).hostname; } catch { return null; }\n"
                             "})));\n";
    auto result = test::runProcess({test::nodeBinary().string(), script.string(), inputs.string()});
    if (result.exitCode != 0)
        throw std::runtime_error("node failed: " + result.output);
    std::vector<std::optional<std::string>> hosts;
    for (const auto& host : nlohmann::json::parse(result.output))
        hosts.push_back(host.is_null() ? std::nullopt : std::optional<std::string>(host.get<std::string>()));
    return hosts;
}

void expectSameHostsAsNode(const std::vector<std::string>& addresses)
{
    auto expected = nodeHostnames(addresses);
    ASSERT_EQ(expected.size(), addresses.size());
    std::size_t differences = 0;
    for (std::size_t i = 0; i < addresses.size(); ++i) {
        auto host = WebHost::ofAddress(addresses[i]);
        EXPECT_EQ(host, expected[i]) << "address: " << nlohmann::json(addresses[i]).dump();
        differences += host != expected[i];
        if (differences > 20)
            FAIL() << "too many differences";
    }
}

TEST(WebHost, FindsTheHostThatNodesWhatwgUrlFindsForEachAddressOfTheTable)
{
    expectSameHostsAsNode(kTable);
}

TEST(WebHost, FindsTheHostThatNodesWhatwgUrlFindsForGeneratedAddresses)
{
    const std::vector<std::string> schemes{"http://", "https:", "HTTP:\\\\", "ws:///", "ftp://", "wss:/\\"};
    const std::vector<std::string> pieces{
        "a", "Z", "0", "1", "7", "9", "x", "0x", "f", ".", "..", "-", "%41", "%2e", "%30", "%", "@", ":", "::",
        "[", "]", "ffff", "255", "256", "4294967295", "_", "~", "\xC3\xBC", "\xC3\x9F", "\xEF\xBD\x85",
        "\xE3\x80\x82", "\xEF\xBC\x91", "xn--", "\xC2\xAD", "\\", "/", "?", "#", "\t",
    };
    const std::vector<std::string> endings{"", "/", "/x?y#z", ":80/", "\\p", "#f"};
    std::mt19937 random(20261214);
    auto pick = [&](const std::vector<std::string>& from) {
        return from[std::uniform_int_distribution<std::size_t>(0, from.size() - 1)(random)];
    };
    std::vector<std::string> addresses;
    for (int i = 0; i < 3000; ++i) {
        std::string address = pick(schemes);
        int count = std::uniform_int_distribution<int>(1, 8)(random);
        for (int p = 0; p < count; ++p)
            address += pick(pieces);
        // Node's parser takes an ASCII "xn--" label without decoding it, where the standard
        // (and ICU) refuse one that is no valid Punycode; the table below covers those labels.
        if (address.find("xn--") == std::string::npos)
            addresses.push_back(address + pick(endings));
    }
    // A share of plain IPv4 number forms and IPv6 literals, which random pieces seldom make.
    for (int i = 0; i < 500; ++i) {
        std::uint32_t value = random();
        const char* format = i % 3 == 0 ? "http://%u/" : i % 3 == 1 ? "http://0x%x/" : "http://[::ffff:%x:1]/";
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, format, value);
        addresses.emplace_back(buffer);
    }
    expectSameHostsAsNode(addresses);
}

// Addresses near the canonical shape: hosts of letters (both cases), digits, hyphens, dots and a
// few characters that need the full reading, under every special scheme and some that are not.
std::vector<std::string> nearlyCanonicalAddresses()
{
    const std::vector<std::string> schemes{"http://", "https://", "ws://", "wss://", "ftp://", "http:", "https:\\\\",
                                           "http:///", "HTTP://", "Https://", " http://", "file://", "httpx://"};
    const std::vector<std::string> pieces{"a", "b", "z", "ab", "q-r", "0", "1", "9", "0x", "f", "-", ".", "..",
                                          "xn--", "axn--b", "A", "_", "%61", "@", "\xC3\xBC", "\t", "0x1f", "255"};
    const std::vector<std::string> endings{"", "/", "/p?q#f", ":", ":80/", ":65535", ":65536/", ":8o/", "\\x",
                                           "?q", "#f", ".", "./", "@x.example/", ":1@x.example"};
    std::mt19937 random(20261215);
    auto pick = [&](const std::vector<std::string>& from) {
        return from[std::uniform_int_distribution<std::size_t>(0, from.size() - 1)(random)];
    };
    std::vector<std::string> addresses(kTable);
    for (int i = 0; i < 20000; ++i) {
        std::string address = pick(schemes);
        int count = std::uniform_int_distribution<int>(1, 7)(random);
        for (int p = 0; p < count; ++p)
            address += pick(pieces);
        addresses.push_back(address + pick(endings));
    }
    return addresses;
}

TEST(WebHost, ReadsACanonicalHostInPlaceExactlyAsTheFullReadingDoes)
{
    std::size_t answered = 0;
    for (const auto& address : nearlyCanonicalAddresses()) {
        auto inPlace = WebHost::canonicalHostOf(address);
        if (!inPlace)
            continue;
        ++answered;
        EXPECT_EQ(std::optional<std::string>(*inPlace), WebHost::ofAddress(address))
            << "address: " << nlohmann::json(address).dump();
        // A slice of the address, not a copy.
        EXPECT_GE(inPlace->data(), address.data());
        EXPECT_LE(inPlace->data() + inPlace->size(), address.data() + address.size());
    }
    // The generated set holds many canonical hosts: the comparison above is not vacuous.
    EXPECT_GT(answered, 500u);
}

TEST(WebHost, TellsACanonicalHostExactlyWhereTheFullReadingKeepsItAsItIs)
{
    std::size_t canonical = 0;
    for (const auto& address : nearlyCanonicalAddresses()) {
        std::string_view host = address;
        if (auto colon = host.find("//"); colon != std::string_view::npos)
            host.remove_prefix(colon + 2);
        host = host.substr(0, host.find_first_of("/?#:\\"));
        if (!WebHost::isCanonicalHost(host))
            continue;
        ++canonical;
        EXPECT_EQ(WebHost::parseHost(host), std::optional<std::string>(host)) << nlohmann::json(std::string(host)).dump();
    }
    EXPECT_GT(canonical, 500u);
    EXPECT_TRUE(WebHost::isCanonicalHost("cdn.example-net.test"));
    for (const char* host : {"", "Example.com", "a..b", "a.b.", ".a", "xn--bcher-kva.example", "example.09", "1.2.3.4",
                             "a_b.example", "[::1]", "a%2eb"})
        EXPECT_FALSE(WebHost::isCanonicalHost(host)) << host;
}

TEST(WebHost, ReadsCommonAddressesInPlaceAndLeavesTheRestToTheFullReading)
{
    EXPECT_EQ(WebHost::canonicalHostOf("https://www.example.com/path?q=1#f"), "www.example.com");
    EXPECT_EQ(WebHost::canonicalHostOf("http://cdn-2.example.net:8080/a.js"), "cdn-2.example.net");
    EXPECT_EQ(WebHost::canonicalHostOf("wss://push.example.org"), "push.example.org");
    EXPECT_EQ(WebHost::canonicalHostOf("https:example.com/x"), "example.com");
    EXPECT_EQ(WebHost::canonicalHostOf("http://localhost/"), "localhost");
    for (const char* address : {"HTTP://example.com/", "http://Example.com/", "http://user@example.com/",
                                "http://xn--bcher-kva.example/", "http://1.2.3.4/", "http://example.0x/",
                                "http://a..b/", "http://example.com./", "http://example.com:99999/",
                                "http://%65xample.com/", "http://[::1]/", "mailto:a@example.com", "example.com",
                                " http://example.com/", "http://b\xC3\xBC" "cher.example/"})
        EXPECT_FALSE(WebHost::canonicalHostOf(address)) << address;
}

TEST(WebHost, RefusesWhatNoBrowserLoadsAsAWebAddress)
{
    // Punycode that does not decode to a valid label: the URL Standard's IDNA step refuses it
    // (Node 24's parser lets ASCII "xn--" labels through unchecked).
    EXPECT_FALSE(WebHost::ofAddress("http://xn--a.example/"));
    EXPECT_FALSE(WebHost::ofAddress("http://xn--/"));
    EXPECT_EQ(WebHost::ofAddress("http://xn--bcher-kva.example/"), "xn--bcher-kva.example");
    // Schemes without a web host.
    EXPECT_FALSE(WebHost::ofAddress("mailto:evil.example"));
    EXPECT_FALSE(WebHost::ofAddress("file:///evil.example"));
    EXPECT_FALSE(WebHost::ofAddress("hxsearch://search?q=a"));
}

TEST(WebHost, ParsesAHostAloneAndGivesTheIndicatorFormOfMappedAddresses)
{
    EXPECT_EQ(WebHost::parseHost("0x7f.1"), "127.0.0.1");
    EXPECT_EQ(WebHost::parseHost("B\xC3\xBC" "cher.Example"), "xn--bcher-kva.example");
    EXPECT_EQ(WebHost::parseHost("[::FFFF:1.2.3.4]"), "[::ffff:102:304]");
    EXPECT_FALSE(WebHost::parseHost(""));
    EXPECT_FALSE(WebHost::parseHost("a/b"));
    EXPECT_EQ(WebHost::indicatorForm("[::ffff:102:304]"), "1.2.3.4");
    EXPECT_EQ(WebHost::indicatorForm("[::1]"), "[::1]");
    EXPECT_EQ(WebHost::indicatorForm("evil.example"), "evil.example");
}

} // namespace
} // namespace sorvanite
