#pragma once

#include "base/Bytes.h"
#include "crypto/CryptoError.h"
#include "crypto/MlKem.h"
#include "tunnel/PinnedRelayKeys.h"
#include "tunnel/QuantumVPNError.h"
#include "tunnel/ReceiveBuffer.h"
#include "tunnel/TunnelFailure.h"
#include "tunnel/TunnelSessionKeys.h"
#include "tunnel/ZaraderUzazirProfile.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

// HxTPv1, the tunnel's own protocol: stateless functions that the proxy, the relay and the probe
// share. Every integer on the wire is unsigned big-endian.
//
// Handshake packet, client to relay, exactly 1622 bytes, never answered by the relay itself:
//   "HxTPv1" (6) | ML-KEM-1024 ciphertext to the pinned key (1568) | client X25519 public key (32)
//   | client nonce (16)
// Keys: HKDF-SHA512 (RFC 5869) with
//   IKM  = ML-KEM shared secret | X25519 shared secret | SHA-256(pinned ML-KEM key | pinned X25519
//          key) | client X25519 public key   (128 bytes)
//   salt = "KDFmix-Lane" | client nonce       (27 bytes)
//   client-to-server key = Expand(info "HxTPv1-C2S", 32), server-to-client key = Expand(info
//   "HxTPv1-S2C", 32)
// Frame, either direction:
//   L (4, = ciphertext length + 16, 16 <= L <= 65600) | AES-256-GCM ciphertext (L - 16) | tag (16)
//   nonce = "C2S\0" or "S2C\0" | sequence (8);  AAD = "HxTP" | sequence (8)
// The sequence is not sent: each end counts the frames it sealed and opened, from 0, so a
// dropped, repeated, reordered or reflected frame fails to open. An empty plaintext (a 20-byte
// frame) ends the sender's direction.
namespace sorvanite::ZaraderUzazirCrypto {

inline constexpr std::string_view magic = "HxTPv1";
inline constexpr std::size_t handshakeLength = 1622;
inline constexpr std::uint32_t minFrameLength = 16;
inline constexpr std::uint32_t maxFrameLength = 65600;
inline constexpr std::size_t frameOverhead = 20; // length field and tag
// The largest plaintext whose frame a receiver accepts.
inline constexpr std::size_t maxPlaintextLength = maxFrameLength - 16;
inline constexpr std::size_t clientNonceLength = 16;

// SHA-256 over the raw ML-KEM-1024 public key followed by the raw X25519 public key: the digest
// that a profile's fingerprint pins and that enters the key derivation.
CryptoResult<std::array<std::uint8_t, 32>> serverFingerprintDigest(ByteView mlkemPub, ByteView x25519Pub);

struct ClientHandshake {
    Bytes handshakePacket;
    TunnelSessionKeys keys;
};

// Runs the profile's pin check (its errors pass through), encapsulates to the pinned ML-KEM key,
// agrees with a fresh X25519 key and draws the client nonce (handshakeFailed "SecRandomCopyBytes
// failed." when the random generator fails).
TunnelResult<ClientHandshake> clientInitiate(const ZaraderUzazirProfile& profile);

// The same for keys whose pin was checked already (a proxy checks its profile's once): fresh
// randomness, no pin check.
TunnelResult<ClientHandshake> clientInitiate(const PinnedRelayKeys& relay);

// The same from given randomness: the ML-KEM message (32 bytes), the client's X25519 private key
// and the nonce (16 bytes). The same inputs always give the same packet and keys.
TunnelResult<ClientHandshake> clientInitiate(const PinnedRelayKeys& relay, ByteView mlkemMessage,
                                             ByteView x25519PrivateKey, ByteView clientNonce);

// The relay's side: handshakeFailed "Invalid HxTPv1 handshake packet header or length." unless
// the packet is exactly 1622 bytes starting with the magic; key errors pass through.
TunnelResult<TunnelSessionKeys> serverAccept(ByteView handshakePacket, const MlKem1024::DecapsulationKey& mlkemPrivateKey,
                                             ByteView x25519PrivateKey);

CryptoResult<TunnelSessionKeys> deriveSessionKeys(ByteView mlkemShared, ByteView x25519Shared,
                                                  ByteView serverFingerprintDigest, ByteView clientEphemeralX25519Pub,
                                                  ByteView clientNonce);

// The complete frame (length field included). No size limit: senders keep plaintexts at most
// maxPlaintextLength bytes.
CryptoResult<Bytes> sealFrame(ByteView plaintext, ByteView key, std::uint64_t sequence, bool isClientToServer);

// The length field of the first frame in `pending` once it is whole: no value while fewer than
// 4 + L bytes are there; frameAuthenticationFailed as soon as 4 bytes name an L outside 16..65600.
std::expected<std::optional<std::uint32_t>, QuantumVPNError> wholeFrameLength(ByteView pending);

// The body (ciphertext and tag) of the first whole frame, removed from the front of `buffer`; no
// value, with the buffer unchanged, while the frame is incomplete. frameAuthenticationFailed as
// soon as the 4 length bytes name less than 16 or more than 65600.
std::expected<std::optional<Bytes>, QuantumVPNError> consumeNextEncryptedFrame(ReceiveBuffer& buffer);

// The plaintext of a body; frameAuthenticationFailed for a body of less than 16 or more than
// 65600 bytes and for every failure to open (tag, key, direction, sequence).
std::expected<Bytes, QuantumVPNError> openFramePayload(ByteView encryptedBody, ByteView key,
                                                       std::uint64_t expectedSequence, bool isClientToServer);

} // namespace sorvanite::ZaraderUzazirCrypto
