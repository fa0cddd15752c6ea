/*
 * Checks the text that TLSNames gives for numeric TLS codes: cipher suites, key exchange groups,
 * versions and plain hex. The tests mix codes that have a name with codes that have none, so both
 * the lookup and the fallback, which keeps the code as four hex digits, are covered.
 */
#include "tls/TLSNames.h"

#include <gtest/gtest.h>

namespace sorvanite {
namespace {

TEST(TLSNames, CipherSuites)
{
    EXPECT_EQ(TLSNames::ciphersuite(0x1301), "TLS_AES_128_GCM_SHA256");
    EXPECT_EQ(TLSNames::ciphersuite(0x1302), "TLS_AES_256_GCM_SHA384");
    EXPECT_EQ(TLSNames::ciphersuite(0x1303), "TLS_CHACHA20_POLY1305_SHA256");
    EXPECT_EQ(TLSNames::ciphersuite(0xC02B), "TLS_ECDHE_ECDSA_WITH_AES_128_GCM_SHA256");
    EXPECT_EQ(TLSNames::ciphersuite(0xC02F), "TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256");
    EXPECT_EQ(TLSNames::ciphersuite(0x009C), "0x009C");
    EXPECT_EQ(TLSNames::ciphersuite(0x0000), "0x0000");
    EXPECT_EQ(TLSNames::ciphersuite(0xFFFF), "0xFFFF");
    // One above the last named TLS 1.3 suite, so a lookup by range instead of by exact code would
    // fail here.
    EXPECT_EQ(TLSNames::ciphersuite(0x1304), "0x1304");
}

TEST(TLSNames, NamedGroups)
{
    using Info = TLSNames::NamedGroupInfo;
    // The parentheses around Info{...} are needed: without them the preprocessor splits the
    // macro's arguments at the comma inside the braces.
    EXPECT_EQ(TLSNames::namedGroup(0x0017), (Info{"secp256r1 (Classical)", false}));
    EXPECT_EQ(TLSNames::namedGroup(0x0018), (Info{"secp384r1 (Classical)", false}));
    EXPECT_EQ(TLSNames::namedGroup(0x0019), (Info{"secp521r1 (Classical)", false}));
    EXPECT_EQ(TLSNames::namedGroup(0x001D), (Info{"X25519 (Classical)", false}));
    EXPECT_EQ(TLSNames::namedGroup(0x11EB), (Info{"SecP256r1MLKEM768", true}));
    EXPECT_EQ(TLSNames::namedGroup(0x11EC), (Info{"X25519MLKEM768", true}));
    EXPECT_EQ(TLSNames::namedGroup(0x11ED), (Info{"SecP384r1MLKEM1024", true}));
    EXPECT_EQ(TLSNames::namedGroup(0x6399), (Info{"X25519Kyber768Draft00", true}));
    // A group without a name must carry false, so an unknown code is not reported as post-quantum.
    EXPECT_EQ(TLSNames::namedGroup(0x0100), (Info{"Group 0x0100", false}));
    EXPECT_EQ(TLSNames::namedGroup(0x001E), (Info{"Group 0x001E", false}));
    EXPECT_EQ(TLSNames::namedGroup(0x0000), (Info{"Group 0x0000", false}));
}

TEST(TLSNames, Versions)
{
    EXPECT_EQ(TLSNames::version(0x0301), "TLS 1.0");
    EXPECT_EQ(TLSNames::version(0x0302), "TLS 1.1");
    EXPECT_EQ(TLSNames::version(0x0303), "TLS 1.2");
    EXPECT_EQ(TLSNames::version(0x0304), "TLS 1.3");
    EXPECT_EQ(TLSNames::version(0x0300), "TLS (0x0300)");
    EXPECT_EQ(TLSNames::version(0x7F1C), "TLS (0x7F1C)");
}

TEST(TLSNames, HexForms)
{
    // 4588 is 17 * 256 + 236, which gives the bytes 11 and EC.
    EXPECT_EQ(TLSNames::hex16(4588), "0x11EC");
    EXPECT_EQ(TLSNames::hex16(29), "0x001D");
    EXPECT_EQ(TLSNames::hex16(0), "0x0000");
    // Unlike hex16, hex8 adds no 0x prefix; it still pads to two digits.
    EXPECT_EQ(TLSNames::hex8(0x0B), "0B");
    EXPECT_EQ(TLSNames::hex8(0xFF), "FF");
}

} // namespace
} // namespace sorvanite
