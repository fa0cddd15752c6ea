/*
 * Checks how a relay profile's keys are held to their pin, in what order its faults are reported
 * and how it passes through JSON. Each test makes fresh relay keys, alters copies of their profile
 * and looks at what validatePin() or fromJson() makes of them. The original stays unaltered within
 * a test and serves as the reference for the expected keys and fingerprint.
 */
#include "base/Base64.h"
#include "base/JsonReader.h"
#include "tunnel/TunnelTestKeys.h"
#include "tunnel/ZaraderUzazirCrypto.h"

#include <gtest/gtest.h>

namespace sorvanite {
namespace {

// An accepted profile gives a word instead of an error text, since error() may not be read from a
// result that holds a value.
std::string failureText(const ZaraderUzazirProfile& profile)
{
    auto result = profile.validatePin();
    return result ? std::string("accepted") : result.error().description();
}

std::string upper(std::string text)
{
    // The cast to unsigned char is needed because std::toupper is undefined for negative values
    // other than EOF, and a plain char can be negative.
    for (auto& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

TEST(ZaraderUzazirProfile, PinnedKeysPassAlsoWithAnUpperCasePinInWhiteSpace)
{
    auto relay = test::freshRelayKeys(4433);
    auto pinned = relay.profile.validatePin();
    ASSERT_TRUE(pinned.has_value());
    // Success hands back the parsed keys, so they must equal the ones the profile was made from.
    EXPECT_EQ(pinned->mlkemPub.bytes(), relay.mlkem.encapsulationKey.bytes());
    EXPECT_EQ(pinned->x25519Pub, relay.x25519.publicKey);
    EXPECT_EQ(*relay.profile.computedServerFingerprint(), relay.profile.serverFingerprintSHA256);

    auto shouted = relay.profile;
    shouted.serverFingerprintSHA256 = "  " + upper(relay.profile.serverFingerprintSHA256) + " \n";
    EXPECT_EQ(failureText(shouted), "accepted");
    auto tabbed = relay.profile;
    tabbed.serverFingerprintSHA256 += "\t";
    EXPECT_EQ(failureText(tabbed), "accepted");
}

TEST(ZaraderUzazirProfile, ChecksComeInTheirOrder)
{
    auto relay = test::freshRelayKeys(4433);
    auto broken = relay.profile;
    // The bad key stays in place while host and port are tried, so getting the host message proves
    // that this check runs before the keys are decoded.
    broken.serverMLKEM1024PublicKeyBase64 = "not base64";
    broken.host = "   ";
    EXPECT_EQ(failureText(broken), "Invalid Quantum Tunnel profile: Profile host or port is missing.");
    broken.host = "relay.example";
    broken.port = 0;
    EXPECT_EQ(failureText(broken), "Invalid Quantum Tunnel profile: Profile host or port is missing.");

    // White space is forgiven around the pin but not in the keys: a newline after 40 characters, a
    // leading space and, below, a trailing space are each refused.
    for (std::string bad : {relay.profile.serverMLKEM1024PublicKeyBase64.substr(0, 40) + "\n" +
                                relay.profile.serverMLKEM1024PublicKeyBase64.substr(40),
                            " " + relay.profile.serverMLKEM1024PublicKeyBase64}) {
        auto spaced = relay.profile;
        spaced.serverMLKEM1024PublicKeyBase64 = bad;
        EXPECT_EQ(failureText(spaced), "Invalid Quantum Tunnel profile: Server public keys must be valid Base64.");
    }
    auto spacedX = relay.profile;
    spacedX.serverX25519PublicKeyBase64 += " ";
    EXPECT_EQ(failureText(spacedX), "Invalid Quantum Tunnel profile: Server public keys must be valid Base64.");

    // Key bytes that do not parse: the crypto layer's own error, not a profile error.
    auto shortKey = relay.profile;
    // Decoding, dropping a byte and encoding again gives valid Base64 of 1567 bytes instead of
    // 1568, so the Base64 check passes and the length check is reached.
    auto bytes = *Base64::decode(relay.profile.serverMLKEM1024PublicKeyBase64);
    bytes.pop_back();
    shortKey.serverMLKEM1024PublicKeyBase64 = Base64::encode(bytes);
    auto refused = shortKey.validatePin();
    ASSERT_FALSE(refused.has_value());
    ASSERT_NE(refused.error().cryptoError(), nullptr);
    EXPECT_EQ(refused.error().cryptoError()->code, CryptoError::Code::invalidLength);
    // The same short key is a profile error here, while validatePin() passed on the crypto layer's
    // error.
    auto fingerprint = shortKey.computedServerFingerprint();
    ASSERT_FALSE(fingerprint.has_value());
    EXPECT_EQ(fingerprint.error().description(),
              "Invalid Quantum Tunnel profile: Server ML-KEM-1024 (1568 B) or X25519 (32 B) key is malformed.");
}

TEST(ZaraderUzazirProfile, PinMismatches)
{
    auto relay = test::freshRelayKeys(4433);
    std::string computed = relay.profile.serverFingerprintSHA256;

    auto empty = relay.profile;
    // A lone space trims to an empty pin, so nothing stands before the ellipsis in the expected
    // text.
    empty.serverFingerprintSHA256 = " ";
    EXPECT_EQ(failureText(empty),
              "Server public-key fingerprint pin mismatch! Expected \u2026, got " + computed.substr(0, 16) + "\u2026");

    auto oneDigit = relay.profile;
    // Turning a final '0' into '1' and anything else into '0' changes the digit whatever the fresh
    // keys gave.
    oneDigit.serverFingerprintSHA256.back() = computed.back() == '0' ? '1' : '0';
    auto refused = oneDigit.validatePin();
    ASSERT_FALSE(refused.has_value());
    ASSERT_NE(refused.error().tunnelError(), nullptr);
    EXPECT_EQ(refused.error().tunnelError()->kind(), QuantumVPNError::Case::fingerprintMismatch);
    // The error keeps both fingerprints in full, though its description shortens the computed one
    // to 16 characters.
    EXPECT_EQ(refused.error().tunnelError()->message(), oneDigit.serverFingerprintSHA256);
    EXPECT_EQ(refused.error().tunnelError()->actual(), computed);

    // Another relay's keys under this pin.
    auto swapped = test::freshRelayKeys(4433).profile;
    swapped.serverFingerprintSHA256 = computed;
    EXPECT_FALSE(swapped.validatePin().has_value());
    EXPECT_FALSE(ZaraderUzazirCrypto::clientInitiate(swapped).has_value());
}

TEST(ZaraderUzazirProfile, JsonCoding)
{
    auto relay = test::freshRelayKeys(4433);
    auto json = relay.profile.toJson();
    // An unset optional is left out of the JSON, not written as null.
    EXPECT_FALSE(json.contains("wgConfigText"));
    auto decoded = ZaraderUzazirProfile::fromJson(nlohmann::json::parse(json.dump()));
    EXPECT_EQ(decoded, relay.profile);

    auto withNull = nlohmann::json::parse(json.dump());
    withNull["wgConfigText"] = nullptr;
    // An explicit null reads as unset, and an unknown key is ignored.
    withNull["extra"] = 1;
    EXPECT_EQ(ZaraderUzazirProfile::fromJson(withNull).wgConfigText, std::nullopt);
    withNull["wgConfigText"] = "[Interface]";
    EXPECT_EQ(ZaraderUzazirProfile::fromJson(withNull).wgConfigText, "[Interface]");

    auto spaced = nlohmann::json::parse(json.dump());
    spaced["host"] = " 127.0.0.1 ";
    EXPECT_EQ(ZaraderUzazirProfile::fromJson(spaced).host, " 127.0.0.1 ");

    // Each wrong value replaces one good field and must throw, not be converted: 70000 cut to 16
    // bits would pass as port 4464.
    for (auto [key, value] : std::vector<std::pair<std::string, nlohmann::json>>{
             {"port", 70000}, {"port", "443"}, {"port", -1}, {"name", 5}, {"serverFingerprintSHA256", nullptr}}) {
        auto bad = nlohmann::json::parse(json.dump());
        bad[key] = value;
        EXPECT_THROW(ZaraderUzazirProfile::fromJson(bad), JsonDecodingError) << key;
    }
    auto missing = nlohmann::json::parse(json.dump());
    missing.erase("host");
    EXPECT_THROW(ZaraderUzazirProfile::fromJson(missing), JsonDecodingError);
}

} // namespace
} // namespace sorvanite
