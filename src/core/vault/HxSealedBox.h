#pragma once

#include "base/Iso8601.h"
#include "base/JsonDecodingError.h"

#include <expected>
#include <nlohmann/json.hpp>
#include <string>

namespace sorvanite {

// One payload sealed to an ML-KEM-1024 public key: the encapsulated key and the AES-GCM combined
// form (nonce, ciphertext, tag), both as standard Base64.
struct HxSealedBox {
    static constexpr std::string_view suiteLabel = "ML-KEM-1024 + HKDF-SHA512 + AES-256-GCM";

    std::string algorithm;
    std::string encapsulatedKeyBase64;
    std::string ciphertextBase64;
    Iso8601::TimePoint createdAt;

    // The four members by their field names; createdAt as ISO-8601 text (whole seconds).
    nlohmann::ordered_json toJson() const;
    // Requires all four members, ignores others.
    static HxSealedBox fromJson(const nlohmann::json& object, std::string_view path = {});

    // The JSON text shown to the user and exchanged with peers: pretty-printed, keys sorted.
    std::string prettyJson() const;
    static std::expected<HxSealedBox, JsonDecodingError> decode(std::string_view jsonText);

    bool operator==(const HxSealedBox&) const = default;
};

// Reads an ISO-8601 date member, refusing anything else.
Iso8601::TimePoint readIso8601Date(const nlohmann::json& value, std::string_view path);

} // namespace sorvanite
