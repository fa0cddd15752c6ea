/*
 * Checks the ClientHello byte by byte, first at fixed offsets and then by walking its extensions.
 * buildOrFail supplies constant key shares and a CountingRandom whose fill value tells the draws
 * apart, so the outcome is known in advance; extensionsOf splits it into types and bodies. Later
 * tests use real keys, from a vector file or through TLSInspector::buildHxClientHello, where just
 * the random and key bytes may differ between two hellos. The sizes follow one sum: 1409 bytes
 * without a server name, 1418 plus the host's byte length with one.
 */
#include "base/Hex.h"
#include "crypto/MlKem.h"
#include "crypto/X25519.h"
#include "tls/ClientHelloBuilder.h"
#include "tls/TLSInspector.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <fstream>

namespace sorvanite {
namespace {

// Reads big-endian, as TLS writes its numbers: 05 7C is 1404. There is no range check, so tests
// assert the size before they read at fixed offsets.
std::uint16_t u16(ByteView bytes, std::size_t offset)
{
    return static_cast<std::uint16_t>((bytes[offset] << 8) | bytes[offset + 1]);
}

std::uint32_t u24(ByteView bytes, std::size_t offset)
{
    return (static_cast<std::uint32_t>(bytes[offset]) << 16) | (bytes[offset + 1] << 8) | bytes[offset + 2];
}

// Undecodable text fails the test but gives empty bytes, so the caller goes on.
Bytes hex(std::string_view text)
{
    auto bytes = Hex::decode(text);
    EXPECT_TRUE(bytes.has_value()) << text;
    return bytes.value_or(Bytes{});
}

// The two keys have different fill bytes, so a swapped or misplaced key shows up in the
// comparison.
ClientHelloBuilder::KeyShares fixedShares()
{
    ClientHelloBuilder::KeyShares shares;
    shares.mlkem768EncapsulationKey = Bytes(1184, 0xE1);
    shares.x25519PublicKey = Bytes(32, 0x25);
    return shares;
}

// A random source that counts calls and fills with a recognisable pattern.
struct CountingRandom {
    int calls = 0;
    int failOnCall = 0; // 1-based; 0 never
    int status = 0;
    // Returns 1 for success; the tests treat any other value as a failure whose status ends up in
    // the error. A failing call leaves the buffer untouched.
    int operator()(std::span<std::uint8_t> buffer)
    {
        ++calls;
        if (calls == failOnCall)
            return status;
        // The first call fills with 0x10 and the second with 0x20, which shows which draw went
        // where.
        for (auto& byte : buffer)
            byte = static_cast<std::uint8_t>(0x10 * calls);
        return 1;
    }
};

Bytes buildOrFail(std::string_view host, const ClientHelloBuilder::KeyShares& shares = fixedShares())
{
    CountingRandom random;
    auto hello = ClientHelloBuilder::build(host, shares, std::ref(random));
    // error() may be read only when there is no value, hence the condition inside the message.
    EXPECT_TRUE(hello.has_value()) << (hello ? "" : hello.error().description);
    return hello.value_or(Bytes{});
}

// The extensions of a built hello: (type, body) in order.
std::vector<std::pair<std::uint16_t, Bytes>> extensionsOf(ByteView hello)
{
    std::vector<std::pair<std::uint16_t, Bytes>> extensions;
    // Offset 90 holds the length of the extension block and 92 its first byte. Both are fixed only
    // while the session id has 32 bytes and the cipher list 10.
    std::size_t end = 92 + u16(hello, 90);
    for (std::size_t offset = 92; offset < end;) {
        std::uint16_t type = u16(hello, offset);
        std::uint16_t length = u16(hello, offset + 2);
        extensions.emplace_back(type, Bytes(hello.begin() + offset + 4, hello.begin() + offset + 4 + length));
        // Four bytes of type and length precede each body: a first extension with a 5-byte body
        // puts the next one at 92 + 9 = 101.
        offset += 4 + length;
    }
    return extensions;
}

TEST(ClientHelloBuilder, FixedLayoutWithoutServerName)
{
    Bytes hello = buildOrFail("192.0.2.1");
    ASSERT_EQ(hello.size(), 1409u);
    EXPECT_EQ(Hex::encodeUpper(ByteView(hello).first(11)), "160301057C0100057803" "03");
    // The record length leaves out its own 5-byte header, 1409 - 5 = 1404, and the handshake
    // length below another 4 bytes, 1400.
    EXPECT_EQ(u16(hello, 3), 1404);
    EXPECT_EQ(u24(hello, 6), 1400u);
    EXPECT_EQ(Bytes(hello.begin() + 11, hello.begin() + 43), Bytes(32, 0x10)); // first draw: the random
    EXPECT_EQ(hello[43], 0x20);
    EXPECT_EQ(Bytes(hello.begin() + 44, hello.begin() + 76), Bytes(32, 0x20)); // second draw: the session id
    EXPECT_EQ(Hex::encodeUpper(ByteView(hello).subspan(76, 16)), "000A130213031301C02FC02B0100" "0525");
    // With their 4-byte headers the five extensions take 9 + 18 + 22 + 6 + 1262 = 1317 bytes, and
    // 92 + 1317 is the full 1409.
    EXPECT_EQ(u16(hello, 90), 1317);
    EXPECT_EQ(u16(hello, 92), 0x002B);

    auto extensions = extensionsOf(hello);
    ASSERT_EQ(extensions.size(), 5u);
    EXPECT_EQ(extensions[0], (std::pair<std::uint16_t, Bytes>{0x002B, hex("0403040303")}));
    EXPECT_EQ(extensions[1], (std::pair<std::uint16_t, Bytes>{0x000A, hex("000C11EC11EB6399001D00170018")}));
    EXPECT_EQ(extensions[2],
              (std::pair<std::uint16_t, Bytes>{0x000D, hex("0010040308040401050308050501080606" "01")}));
    EXPECT_EQ(extensions[3], (std::pair<std::uint16_t, Bytes>{0x002D, hex("0101")}));
    EXPECT_EQ(extensions[4].first, 0x0033);
    const Bytes& keyShare = extensions[4].second;
    // 2 bytes of list length, then 4 + 1216 for the hybrid share and 4 + 32 for the plain one:
    // 1258. The list length itself leaves out its own 2 bytes, 1256.
    ASSERT_EQ(keyShare.size(), 1258u);
    EXPECT_EQ(u16(keyShare, 0), 1256);
    EXPECT_EQ(u16(keyShare, 2), 0x11EC);
    EXPECT_EQ(u16(keyShare, 4), 1216);
    EXPECT_EQ(Bytes(keyShare.begin() + 6, keyShare.begin() + 6 + 1184), Bytes(1184, 0xE1));
    // The hybrid share is the 1184-byte key followed by the X25519 key, which the second share
    // repeats from offset 1226.
    EXPECT_EQ(Bytes(keyShare.begin() + 1190, keyShare.begin() + 1222), Bytes(32, 0x25));
    EXPECT_EQ(u16(keyShare, 1222), 0x001D);
    EXPECT_EQ(u16(keyShare, 1224), 32);
    EXPECT_EQ(Bytes(keyShare.begin() + 1226, keyShare.end()), Bytes(32, 0x25));
}

TEST(ClientHelloBuilder, AddressLiteralsAndEmptyHostsGetNoServerName)
{
    for (std::string_view host : {"192.0.2.1", "2001:db8::1", "::1", "127.0.0.1", ""}) {
        Bytes hello = buildOrFail(host);
        EXPECT_EQ(hello.size(), 1409u) << host;
        // With no server name the block begins directly with the extension that otherwise comes
        // second.
        EXPECT_EQ(u16(hello, 92), 0x002B) << host;
    }
}

TEST(ClientHelloBuilder, ServerNameIsTheHostExactlyAsGiven)
{
    // None of these counts as an address literal, not even the bracketed one or "1.2.3", so each
    // is sent as a name. Case, a final dot and non-ASCII bytes stay as given.
    for (std::string_view host : {"example.com", "Example.COM.", "[2001:db8::1]", "bücher.example", "a", "1.2.3"}) {
        Bytes hello = buildOrFail(host);
        // Length in bytes, not characters: "bücher.example" has 14 characters and counts 15.
        std::size_t n = host.size();
        // The extension adds 9 + n bytes: 4 of header, 2 of list length, 1 of name type, 2 of name
        // length and the name. Each enclosing length grows by the same amount; for "a" the hello
        // has 1419 bytes and the fields at 94, 96 and 99 hold 6, 4 and 1.
        ASSERT_EQ(hello.size(), 1418 + n) << host;
        EXPECT_EQ(u16(hello, 3), 1413 + n);
        EXPECT_EQ(u24(hello, 6), 1409 + n);
        EXPECT_EQ(u16(hello, 90), 1326 + n);
        EXPECT_EQ(u16(hello, 92), 0x0000);
        EXPECT_EQ(u16(hello, 94), n + 5);
        EXPECT_EQ(u16(hello, 96), n + 3);
        EXPECT_EQ(hello[98], 0x00);
        EXPECT_EQ(u16(hello, 99), n);
        EXPECT_EQ(asText(ByteView(hello).subspan(101, n)), host);
        EXPECT_EQ(u16(hello, 101 + n), 0x002B);
    }
}

TEST(ClientHelloBuilder, HostLengthLimit)
{
    std::string longest(255, 'a');
    Bytes hello = buildOrFail(longest);
    EXPECT_EQ(hello.size(), 1673u);
    EXPECT_EQ(asText(ByteView(hello).subspan(101, 255)), longest);

    CountingRandom random;
    // std::ref makes the calls count in this object, which the last check on it reads.
    auto refused = ClientHelloBuilder::build(std::string(256, 'a'), fixedShares(), std::ref(random));
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), (TLSInspectorError{"TLSInspector", 10, "Hostname exceeds maximum 255 bytes for TLS SNI"}));
    EXPECT_EQ(random.calls, 2); // checked only after both random buffers were filled

    // 128 two-byte characters are 256 UTF-8 bytes.
    std::string wide;
    for (int i = 0; i < 128; ++i)
        wide += "é";
    EXPECT_FALSE(ClientHelloBuilder::build(wide, fixedShares()).has_value());
}

TEST(ClientHelloBuilder, RandomFailuresAreReportedWithTheirStatus)
{
    CountingRandom failFirst{.failOnCall = 1, .status = -1};
    auto first = ClientHelloBuilder::build("example.com", fixedShares(), std::ref(failFirst));
    ASSERT_FALSE(first.has_value());
    EXPECT_EQ(first.error(),
              (TLSInspectorError{"TLSInspector", -1, "Failed to generate ClientHello random bytes (OSStatus -1)"}));

    // Status 0 is a failure too, since success is 1.
    CountingRandom failSecond{.failOnCall = 2, .status = 0};
    // This host is too long as well, yet the session id error is the one reported, because the
    // random draws come before the length check.
    auto second = ClientHelloBuilder::build(std::string(300, 'x'), fixedShares(), std::ref(failSecond));
    ASSERT_FALSE(second.has_value());
    EXPECT_EQ(second.error(),
              (TLSInspectorError{"TLSInspector", 0, "Failed to generate ClientHello session ID (OSStatus 0)"}));
}

TEST(ClientHelloBuilder, IsIPAddress)
{
    EXPECT_TRUE(ClientHelloBuilder::isIPAddress("192.0.2.1"));
    EXPECT_TRUE(ClientHelloBuilder::isIPAddress("2001:db8::1"));
    EXPECT_TRUE(ClientHelloBuilder::isIPAddress("::ffff:127.0.0.1"));
    EXPECT_FALSE(ClientHelloBuilder::isIPAddress("[2001:db8::1]"));
    EXPECT_FALSE(ClientHelloBuilder::isIPAddress("1.2.3"));
    EXPECT_FALSE(ClientHelloBuilder::isIPAddress("localhost"));
    EXPECT_FALSE(ClientHelloBuilder::isIPAddress(""));
    EXPECT_FALSE(ClientHelloBuilder::isIPAddress(std::string_view("127.0.0.1\0x", 11)));
}

TEST(ClientHelloBuilder, TheHybridShareHasTheLayoutOfTheX25519MLKEM768Vectors)
{
    const char* data = std::getenv("SORVANITE_TEST_DATA");
    ASSERT_NE(data, nullptr);
    std::ifstream file(std::string(data) + "/mlkem/mlkem-vectors.json");
    ASSERT_TRUE(file.good());
    auto vectors = nlohmann::json::parse(file)["x25519mlkem768"];
    // An empty list would let the loop below pass without a comparison.
    ASSERT_FALSE(vectors.empty());
    for (const auto& vector : vectors) {
        // The seed and the private key come from the vector, so both public keys are reproducible
        // and can be compared with the published share.
        auto pair = MlKem768::generateKeyPair(hex(vector["mlkem_seed"].get<std::string>()));
        ASSERT_TRUE(pair.has_value());
        auto x25519 = X25519::publicKey(hex(vector["client_x25519_priv"].get<std::string>()));
        ASSERT_TRUE(x25519.has_value());
        ClientHelloBuilder::KeyShares shares{pair->encapsulationKey.bytes(), *x25519};
        Bytes hello = buildOrFail("example.com", shares);
        // The key share is the last extension, as the fixed layout test checks.
        auto keyShare = extensionsOf(hello).back().second;
        // Skips the list length, group and share length, 2 bytes each, and takes the 1184 + 32
        // bytes of the hybrid share.
        Bytes hybrid(keyShare.begin() + 6, keyShare.begin() + 6 + 1216);
        EXPECT_EQ(Hex::encode(hybrid), vector["client_share"].get<std::string>());
        EXPECT_EQ(Bytes(keyShare.end() - 32, keyShare.end()), *x25519);
    }
}

TEST(ClientHelloBuilder, TwoRealHellosDifferOnlyInRandomnessAndKeys)
{
    auto first = TLSInspector::buildHxClientHello("example.com");
    auto second = TLSInspector::buildHxClientHello("example.com");
    ASSERT_TRUE(first.has_value());
    ASSERT_TRUE(second.has_value());
    ASSERT_EQ(first->size(), 1418u + 11);
    ASSERT_EQ(first->size(), second->size());
    // Offsets of the random parts: client random, session id, ML-KEM key, both X25519 keys.
    std::size_t keyShareBody = 1418 + 11 - 1258;
    auto isRandomByte = [&](std::size_t i) {
        // The gaps are compared: byte 43, the session id's length, and the 4 bytes of group and
        // length before the second share, 1393 to 1396 here.
        return (i >= 11 && i < 43) || (i >= 44 && i < 76) || (i >= keyShareBody + 6 && i < keyShareBody + 1222) ||
               (i >= keyShareBody + 1226);
    };
    for (std::size_t i = 0; i < first->size(); ++i) {
        if (!isRandomByte(i)) {
            ASSERT_EQ((*first)[i], (*second)[i]) << i;
        }
    }
    auto differ = [&](std::size_t from, std::size_t to) {
        // True if at least one byte in the range differs. For 32 random bytes or more, equality by
        // chance is out of the question in practice.
        return !std::equal(first->begin() + from, first->begin() + to, second->begin() + from);
    };
    EXPECT_TRUE(differ(11, 43));
    EXPECT_TRUE(differ(44, 76));
    EXPECT_TRUE(differ(keyShareBody + 6, keyShareBody + 6 + 1184));
    EXPECT_TRUE(differ(keyShareBody + 1190, keyShareBody + 1222));
    // The client random and the session id are drawn separately.
    EXPECT_FALSE(std::equal(first->begin() + 11, first->begin() + 43, first->begin() + 44));
    // The X25519 key at the end of share 1 equals share 2, and only 11 EC and 00 1D name groups.
    auto keyShare = extensionsOf(*first).back().second;
    EXPECT_TRUE(std::equal(keyShare.begin() + 1190, keyShare.begin() + 1222, keyShare.begin() + 1226));
    EXPECT_EQ(u16(keyShare, 2), 0x11EC);
    EXPECT_EQ(u16(keyShare, 1222), 0x001D);
    // The encapsulation key passes the FIPS 203 modulus check a server applies.
    EXPECT_TRUE(MlKem768::EncapsulationKey::fromBytes(ByteView(keyShare).subspan(6, 1184)).has_value());
}

// The refusal reaches callers of buildHxClientHello with the same domain and code as from build
// itself, and an address literal still gives a hello with real keys.
TEST(ClientHelloBuilder, RealHelloRefusesALongHost)
{
    auto refused = TLSInspector::buildHxClientHello(std::string(300, 'a'));
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().code, 10);
    EXPECT_EQ(refused.error().domain, "TLSInspector");
    EXPECT_TRUE(TLSInspector::buildHxClientHello("10.0.0.1").has_value());
}

} // namespace
} // namespace sorvanite
