/*
 * Checks a relay profile's keys against its fingerprint, creates profiles from raw keys, and moves
 * them to and from JSON. The keys are stored as Base64 text and decoded anew for each check.
 * validatePin turns that text into the PinnedRelayKeys a handshake needs, and does so only when
 * the digest of the decoded keys equals the stored pin. Reading JSON does not run that check, so a
 * loaded profile must still pass validatePin.
 */
#include "tunnel/ZaraderUzazirProfile.h"

#include "base/Base64.h"
#include "base/Hex.h"
#include "base/JsonReader.h"
#include "base/UnicodeText.h"
#include "crypto/X25519.h"
#include "tunnel/ZaraderUzazirCrypto.h"

#include <algorithm>

namespace sorvanite {
namespace {

constexpr std::size_t kMlKemPublicKeySize = MlKem1024::encapsulationKeySize;

struct DecodedKeys {
    Bytes mlkem;
    Bytes x25519;
};

// Only the Base64 is judged here; callers check the key lengths themselves.
std::optional<DecodedKeys> decodeKeys(const ZaraderUzazirProfile& profile)
{
    auto mlkem = Base64::decode(profile.serverMLKEM1024PublicKeyBase64);
    auto x25519 = Base64::decode(profile.serverX25519PublicKeyBase64);
    if (!mlkem || !x25519)
        return std::nullopt;
    return DecodedKeys{std::move(*mlkem), std::move(*x25519)};
}

CryptoResult<std::array<std::uint8_t, 32>> fingerprintOf(const DecodedKeys& keys)
{
    return ZaraderUzazirCrypto::serverFingerprintDigest(keys.mlkem, keys.x25519);
}

} // namespace

// The checks run from cheap to costly, and the first failure decides the error. Both key sizes are
// settled before hashing, so the digest covers exactly 1568 and 32 bytes.
TunnelResult<PinnedRelayKeys> ZaraderUzazirProfile::validatePin() const
{
    if (UnicodeText::isBlank(host) || port == 0)
        return std::unexpected(QuantumVPNError::invalidProfile("Profile host or port is missing."));
    auto keys = decodeKeys(*this);
    if (!keys)
        return std::unexpected(QuantumVPNError::invalidProfile("Server public keys must be valid Base64."));
    auto mlkemPub = MlKem1024::EncapsulationKey::fromBytes(keys->mlkem);
    if (!mlkemPub)
        return std::unexpected(mlkemPub.error());
    if (keys->x25519.size() != X25519::keySize)
        return std::unexpected(
            CryptoError{CryptoError::Code::invalidLength, "X25519 public key must be 32 bytes"});
    auto digest = fingerprintOf(*keys);
    if (!digest)
        return std::unexpected(digest.error());
    std::string computed = Hex::encode(*digest);
    // Trimming and lowercasing let a pasted pin match despite capitals or surrounding spaces. An
    // empty pin is a mismatch, not a request to skip the check.
    std::string pin = UnicodeText::lowercased(UnicodeText::trimmed(serverFingerprintSHA256));
    if (pin.empty() || pin != computed)
        return std::unexpected(QuantumVPNError::fingerprintMismatch(std::move(pin), std::move(computed)));
    return PinnedRelayKeys{std::move(*mlkemPub), std::move(keys->x25519), *digest};
}

// Computes the fingerprint without comparing it to the stored pin or looking at host and port, so
// it also works on a profile whose pin is still missing or wrong.
TunnelResult<std::string> ZaraderUzazirProfile::computedServerFingerprint() const
{
    auto keys = decodeKeys(*this);
    if (!keys || keys->mlkem.size() != kMlKemPublicKeySize || keys->x25519.size() != X25519::keySize)
        return std::unexpected(
            QuantumVPNError::invalidProfile("Server ML-KEM-1024 (1568 B) or X25519 (32 B) key is malformed."));
    auto digest = fingerprintOf(*keys);
    if (!digest)
        return std::unexpected(digest.error());
    return Hex::encode(*digest);
}

// The fingerprint is taken from the same bytes that are encoded, so pin and keys agree from the
// start. Key sizes are not checked here; validatePin does that.
CryptoResult<ZaraderUzazirProfile> ZaraderUzazirProfile::pinning(std::string name, std::string host, std::uint16_t port,
                                                                ByteView mlkemPub, ByteView x25519Pub)
{
    DecodedKeys keys{Bytes(mlkemPub.begin(), mlkemPub.end()), Bytes(x25519Pub.begin(), x25519Pub.end())};
    auto digest = fingerprintOf(keys);
    if (!digest)
        return std::unexpected(digest.error());
    return ZaraderUzazirProfile{std::move(name), std::move(host), port, Base64::encode(mlkemPub),
                                Base64::encode(x25519Pub), Hex::encode(*digest), std::nullopt};
}

ZaraderUzazirProfile ZaraderUzazirProfile::fromJson(const nlohmann::json& json)
{
    using namespace JsonReader;
    requireObject(json);
    auto text = [&](std::string_view key) { return readString(requiredMember(json, key), key); };
    ZaraderUzazirProfile profile;
    profile.name = text("name");
    profile.host = text("host");
    // Port 0 is accepted on reading and refused later by validatePin.
    profile.port = readInt<std::uint16_t>(requiredMember(json, "port"), 0, 65535, "port");
    profile.serverMLKEM1024PublicKeyBase64 = text("serverMLKEM1024PublicKeyBase64");
    profile.serverX25519PublicKeyBase64 = text("serverX25519PublicKeyBase64");
    profile.serverFingerprintSHA256 = text("serverFingerprintSHA256");
    if (const auto* companion = optionalMember(json, "wgConfigText"))
        profile.wgConfigText = readString(*companion, "wgConfigText");
    return profile;
}

// The ordered type keeps the members in the order they are assigned here. The names must stay
// equal to those fromJson asks for.
nlohmann::ordered_json ZaraderUzazirProfile::toJson() const
{
    nlohmann::ordered_json json;
    json["name"] = name;
    json["host"] = host;
    json["port"] = port;
    json["serverMLKEM1024PublicKeyBase64"] = serverMLKEM1024PublicKeyBase64;
    json["serverX25519PublicKeyBase64"] = serverX25519PublicKeyBase64;
    json["serverFingerprintSHA256"] = serverFingerprintSHA256;
    // Left out when unset rather than written as null, which fromJson matches by treating the
    // member as optional.
    if (wgConfigText)
        json["wgConfigText"] = *wgConfigText;
    return json;
}

} // namespace sorvanite
