/*
 * Builds a relay's key set for tunnel tests, from newly generated keys or from fixed counting
 * bytes; both ways end in pinned(), and a failed step throws std::runtime_error.
 */
#include "tunnel/TunnelTestKeys.h"

#include "crypto/X25519.h"

#include <stdexcept>

namespace sorvanite::test {
namespace {

RelayKeysForTest pinned(MlKem1024::KeyPair mlkem, X25519KeyPair x25519, std::uint16_t port)
{
    // Must run before the return below moves the key pairs away; only their public halves go into
    // the profile.
    auto profile = ZaraderUzazirProfile::pinning("Test relay", "127.0.0.1", port, mlkem.encapsulationKey.bytes(),
                                                 x25519.publicKey);
    if (!profile)
        throw std::runtime_error(profile.error().message);
    return {std::move(mlkem), std::move(x25519), std::move(*profile)};
}

} // namespace

Bytes countingBytes(std::uint8_t first, std::size_t count)
{
    Bytes bytes(count);
    // The sum is cut to eight bits: first 250 with count 8 gives 250 to 255, then 0 and 1.
    for (std::size_t i = 0; i < count; ++i)
        bytes[i] = static_cast<std::uint8_t>(first + i);
    return bytes;
}

RelayKeysForTest freshRelayKeys(std::uint16_t port)
{
    auto mlkem = MlKem1024::generateKeyPair();
    auto x25519 = X25519::generateKeyPair();
    if (!mlkem || !x25519)
        throw std::runtime_error("key generation failed");
    return pinned(std::move(*mlkem), std::move(*x25519), port);
}

RelayKeysForTest vectorRelayKeys()
{
    auto mlkem = MlKem1024::generateKeyPair(countingBytes(100, 64));
    Bytes privateKey = countingBytes(0, 32);
    // Derived from the fixed private key, so the two halves match.
    auto publicKey = X25519::publicKey(privateKey);
    if (!mlkem || !publicKey)
        throw std::runtime_error("key generation failed");
    return pinned(std::move(*mlkem), X25519KeyPair{SecureBytes(privateKey), std::move(*publicKey)}, 1);
}

} // namespace sorvanite::test
