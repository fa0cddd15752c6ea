#pragma once

#include "tunnel/PinnedRelayKeys.h"
#include "tunnel/TunnelFailure.h"

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace sorvanite {

// A tunnel profile: where one HxTPv1 relay listens and the public keys it must hold. The JSON
// form (a ".hxvpn" file, the stored setting) has one member per field under the field's name;
// "wgConfigText" may be missing or null. Decoding keeps every text exactly as written (no
// trimming); the pin check reads the record and changes nothing.
struct ZaraderUzazirProfile {
    std::string name;
    std::string host;
    std::uint16_t port = 0;
    std::string serverMLKEM1024PublicKeyBase64;
    std::string serverX25519PublicKeyBase64;
    std::string serverFingerprintSHA256;
    std::optional<std::string> wgConfigText;

    // The pin check, in this order: a host that is blank after trimming, or port 0:
    // invalidProfile "Profile host or port is missing."; a key text that is not strict standard
    // Base64: invalidProfile "Server public keys must be valid Base64."; key bytes that do not
    // parse (the ML-KEM key first): the crypto layer's error; a pin (trimmed, lower-cased) that is
    // empty or differs from the keys' fingerprint: fingerprintMismatch(pin, computed).
    TunnelResult<PinnedRelayKeys> validatePin() const;

    // The fingerprint that the key texts give (64 lower-case hexadecimal digits), without parsing
    // the keys or reading the pin: invalidProfile "Server ML-KEM-1024 (1568 B) or X25519 (32 B)
    // key is malformed." unless they decode to 1568 and 32 bytes.
    TunnelResult<std::string> computedServerFingerprint() const;

    // A profile that pins these raw keys: both as standard Base64, the fingerprint as 64
    // lower-case hexadecimal digits, no companion configuration.
    static CryptoResult<ZaraderUzazirProfile> pinning(std::string name, std::string host, std::uint16_t port,
                                                      ByteView mlkemPub, ByteView x25519Pub);

    // Throws JsonDecodingError for a missing required member, a member of the wrong JSON type,
    // or a port outside 0 to 65535. Other members are ignored.
    static ZaraderUzazirProfile fromJson(const nlohmann::json& json);
    // The members in field order; "wgConfigText" only when present.
    nlohmann::ordered_json toJson() const;

    bool operator==(const ZaraderUzazirProfile&) const = default;
};

} // namespace sorvanite
