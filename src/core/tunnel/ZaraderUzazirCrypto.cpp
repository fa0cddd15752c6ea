/*
 * Builds and reads the tunnel's handshake and its encrypted frames. The client encapsulates to the
 * relay's ML-KEM key and agrees over X25519, then sends the public parts in one packet;
 * serverAccept recomputes the same secrets from that packet, and both ends pass them to
 * deriveSessionKeys. Frames are then sealed and opened under those keys. Nothing is remembered
 * between calls, so the caller must hold the keys and count the sequence of each direction.
 */
#include "tunnel/ZaraderUzazirCrypto.h"

#include "crypto/AesGcm.h"
#include "crypto/Hkdf.h"
#include "crypto/SecureRandom.h"
#include "crypto/Sha256.h"
#include "crypto/X25519.h"

#include <algorithm>
#include <array>

namespace sorvanite::ZaraderUzazirCrypto {
namespace {

// Offsets of the packet's fields, each the end of the field before it: 6, 1574 and 1606. The
// assertion ties their sum to the 1622 bytes that serverAccept demands, so a changed field size
// fails the build.
constexpr std::size_t kCiphertextOffset = magic.size();
constexpr std::size_t kClientKeyOffset = kCiphertextOffset + MlKem1024::ciphertextSize;
constexpr std::size_t kNonceOffset = kClientKeyOffset + X25519::keySize;
static_assert(kNonceOffset + clientNonceLength == handshakeLength);

// Both ends feed these exact bytes to the key derivation; changing one of them on one end gives
// different keys there, and no frame opens.
constexpr std::string_view kSaltLabel = "KDFmix-Lane";
constexpr std::string_view kClientToServerInfo = "HxTPv1-C2S";
constexpr std::string_view kServerToClientInfo = "HxTPv1-S2C";

// Writes the value big-endian, filling from the last byte back: 258 gives six zero bytes, then 1
// and 2. The caller must provide eight writable bytes.
void putUint64(std::uint8_t* out, std::uint64_t value)
{
    for (int i = 7; i >= 0; --i) {
        out[i] = static_cast<std::uint8_t>(value);
        value >>= 8;
    }
}

// The nonce is 4 bytes of direction and 8 of sequence. AES-GCM must not see the same nonce twice
// under one key, so a caller must not seal two different plaintexts at one sequence and direction
// with the same key.
std::array<std::uint8_t, AesGcm::nonceSize> makeNonce(bool isClientToServer, std::uint64_t sequence)
{
    std::array<std::uint8_t, AesGcm::nonceSize> nonce{};
    // The explicit length 4 keeps the trailing zero byte, which a string_view made from the bare
    // literal would drop.
    std::string_view tag = isClientToServer ? std::string_view("C2S\0", 4) : std::string_view("S2C\0", 4);
    std::ranges::copy(tag, nonce.begin());
    putUint64(nonce.data() + 4, sequence);
    return nonce;
}

// Binds the sequence into the tag as well. The direction is not in here; it enters through the
// nonce and the choice of key.
std::array<std::uint8_t, 12> makeAAD(std::uint64_t sequence)
{
    std::array<std::uint8_t, 12> aad{'H', 'x', 'T', 'P'};
    putUint64(aad.data() + 4, sequence);
    return aad;
}

} // namespace

// The order of the two keys matters: the pin in a profile and the relay's own digest match only if
// both hash the ML-KEM key first.
CryptoResult<std::array<std::uint8_t, 32>> serverFingerprintDigest(ByteView mlkemPub, ByteView x25519Pub)
{
    Sha256 hash;
    hash.update(mlkemPub);
    hash.update(x25519Pub);
    return hash.finish();
}

// Mixes both shared secrets, so the keys depend on ML-KEM and X25519 together. The digest and the
// client's public key tie them to this relay and this handshake. The order of the appends is part
// of the protocol, and the parts are joined without length fields, so callers must pass each at
// its fixed size.
CryptoResult<TunnelSessionKeys> deriveSessionKeys(ByteView mlkemShared, ByteView x25519Shared,
                                                  ByteView serverFingerprintDigest, ByteView clientEphemeralX25519Pub,
                                                  ByteView clientNonce)
{
    SecureBytes ikm;
    ikm.append(mlkemShared);
    ikm.append(x25519Shared);
    ikm.append(serverFingerprintDigest);
    ikm.append(clientEphemeralX25519Pub);
    Bytes salt = toBytes(kSaltLabel);
    salt.insert(salt.end(), clientNonce.begin(), clientNonce.end());
    // Extract once per expansion: the same pseudo-random key under both labels.
    auto clientToServer = Hkdf::sha512(ikm.view(), salt, asBytes(kClientToServerInfo), AesGcm::keySize);
    if (!clientToServer)
        return std::unexpected(clientToServer.error());
    auto serverToClient = Hkdf::sha512(ikm.view(), salt, asBytes(kServerToClientInfo), AesGcm::keySize);
    if (!serverToClient)
        return std::unexpected(serverToClient.error());
    return TunnelSessionKeys{std::move(*clientToServer), std::move(*serverToClient)};
}

namespace {

// The packet and keys from the ML-KEM message, the client's X25519 key pair and the nonce.
TunnelResult<ClientHandshake> buildClientHandshake(const PinnedRelayKeys& relay, ByteView mlkemMessage,
                                                   ByteView x25519PrivateKey, const Bytes& clientPub,
                                                   ByteView clientNonce)
{
    // A nonce of another length would shift the packet away from the fixed 1622 bytes. The
    // overload that draws its own nonce always passes 16.
    if (clientNonce.size() != clientNonceLength)
        return std::unexpected(CryptoError{CryptoError::Code::invalidLength, "HxTPv1 client nonce must be 16 bytes"});
    auto encapsulation = MlKem1024::encapsulate(relay.mlkemPub, mlkemMessage);
    if (!encapsulation)
        return std::unexpected(encapsulation.error());
    auto x25519Shared = X25519::sharedSecret(x25519PrivateKey, relay.x25519Pub);
    if (!x25519Shared)
        return std::unexpected(x25519Shared.error());

    // The order here must match the offsets by which serverAccept cuts the packet up.
    Bytes packet;
    packet.reserve(handshakeLength);
    packet.insert(packet.end(), magic.begin(), magic.end());
    packet.insert(packet.end(), encapsulation->ciphertext.begin(), encapsulation->ciphertext.end());
    packet.insert(packet.end(), clientPub.begin(), clientPub.end());
    packet.insert(packet.end(), clientNonce.begin(), clientNonce.end());

    auto keys = deriveSessionKeys(encapsulation->sharedSecret.view(), x25519Shared->view(), relay.fingerprintDigest,
                                  clientPub, clientNonce);
    if (!keys)
        return std::unexpected(keys.error());
    return ClientHandshake{std::move(packet), std::move(*keys)};
}

} // namespace

// The public key is derived from the given private key, so the two cannot disagree in the packet.
TunnelResult<ClientHandshake> clientInitiate(const PinnedRelayKeys& relay, ByteView mlkemMessage,
                                             ByteView x25519PrivateKey, ByteView clientNonce)
{
    auto clientPub = X25519::publicKey(x25519PrivateKey);
    if (!clientPub)
        return std::unexpected(clientPub.error());
    return buildClientHandshake(relay, mlkemMessage, x25519PrivateKey, *clientPub, clientNonce);
}

TunnelResult<ClientHandshake> clientInitiate(const ZaraderUzazirProfile& profile)
{
    // The pin is checked before anything is encapsulated, so a profile with a wrong fingerprint
    // never yields a packet.
    auto relay = profile.validatePin();
    if (!relay)
        return std::unexpected(relay.error());
    return clientInitiate(*relay);
}

TunnelResult<ClientHandshake> clientInitiate(const PinnedRelayKeys& relay)
{
    auto message = SecureRandom::secureBytes(MlKem1024::messageSize);
    if (!message)
        return std::unexpected(message.error());
    auto ephemeral = X25519::generateKeyPair();
    if (!ephemeral)
        return std::unexpected(ephemeral.error());
    std::array<std::uint8_t, clientNonceLength> nonce{};
    if (!SecureRandom::fill(nonce))
        return std::unexpected(QuantumVPNError::handshakeFailed("SecRandomCopyBytes failed."));
    // The key pair comes with its public key: it is not derived again.
    return buildClientHandshake(relay, message->view(), ephemeral->privateKey.view(), ephemeral->publicKey, nonce);
}

// The relay hashes its own public keys, derived from its private ones, rather than taking a digest
// from the client. A client that pinned other keys therefore ends up with different session keys.
// No error need show here: ML-KEM decapsulation answers a wrong ciphertext of the right size with
// an unrelated secret, and the mismatch appears when the first frame fails to open.
TunnelResult<TunnelSessionKeys> serverAccept(ByteView handshakePacket, const MlKem1024::DecapsulationKey& mlkemPrivateKey,
                                             ByteView x25519PrivateKey)
{
    // The size is tested first, so taking the magic and the three fields below stays within the
    // packet.
    if (handshakePacket.size() != handshakeLength || !std::ranges::equal(handshakePacket.first(magic.size()), asBytes(magic)))
        return std::unexpected(QuantumVPNError::handshakeFailed("Invalid HxTPv1 handshake packet header or length."));
    ByteView ciphertext = handshakePacket.subspan(kCiphertextOffset, MlKem1024::ciphertextSize);
    ByteView clientPub = handshakePacket.subspan(kClientKeyOffset, X25519::keySize);
    ByteView clientNonce = handshakePacket.subspan(kNonceOffset, clientNonceLength);

    auto mlkemShared = MlKem1024::decapsulate(mlkemPrivateKey, ciphertext);
    if (!mlkemShared)
        return std::unexpected(mlkemShared.error());
    auto x25519Shared = X25519::sharedSecret(x25519PrivateKey, clientPub);
    if (!x25519Shared)
        return std::unexpected(x25519Shared.error());
    auto ownX25519Pub = X25519::publicKey(x25519PrivateKey);
    if (!ownX25519Pub)
        return std::unexpected(ownX25519Pub.error());
    auto digest = serverFingerprintDigest(mlkemPrivateKey.encapsulationKey().bytes(), *ownX25519Pub);
    if (!digest)
        return std::unexpected(digest.error());
    auto keys = deriveSessionKeys(mlkemShared->view(), x25519Shared->view(), *digest, clientPub, clientNonce);
    if (!keys)
        return std::unexpected(keys.error());
    return std::move(*keys);
}

// For 5 bytes of plaintext the body is 21 bytes, the length field reads 0, 0, 0, 21 and the frame
// has 25 bytes. The length field itself is not authenticated directly; a changed one cuts the body
// wrongly, and the tag then fails.
CryptoResult<Bytes> sealFrame(ByteView plaintext, ByteView key, std::uint64_t sequence, bool isClientToServer)
{
    std::size_t bodyLength = plaintext.size() + AesGcm::tagSize;
    Bytes frame(4 + bodyLength);
    auto length = static_cast<std::uint32_t>(bodyLength);
    frame[0] = static_cast<std::uint8_t>(length >> 24);
    frame[1] = static_cast<std::uint8_t>(length >> 16);
    frame[2] = static_cast<std::uint8_t>(length >> 8);
    frame[3] = static_cast<std::uint8_t>(length);
    auto nonce = makeNonce(isClientToServer, sequence);
    auto aad = makeAAD(sequence);
    // Ciphertext and tag go straight into the frame behind the length field, without a second
    // buffer.
    if (auto sealed = AesGcm::sealInto(key, nonce, plaintext, aad, std::span<std::uint8_t>(frame).subspan(4)); !sealed)
        return std::unexpected(std::move(sealed.error()));
    return frame;
}

std::expected<std::optional<std::uint32_t>, QuantumVPNError> wholeFrameLength(ByteView pending)
{
    if (pending.size() < 4)
        return std::nullopt;
    // Each byte is widened to 32 bits unsigned before the shift; as a plain int, a first byte of
    // 128 or more would reach the sign bit.
    std::uint32_t length = (std::uint32_t{pending[0]} << 24) | (std::uint32_t{pending[1]} << 16) |
                           (std::uint32_t{pending[2]} << 8) | std::uint32_t{pending[3]};
    // Judged before the body arrives, so a bad length ends the connection's wait at once instead
    // of making the receiver buffer up to 4 GiB.
    if (length < minFrameLength || length > maxFrameLength)
        return std::unexpected(QuantumVPNError::frameAuthenticationFailed());
    // Subtracting is sound because at least 4 bytes are present by now.
    if (pending.size() - 4 < length)
        return std::nullopt;
    return length;
}

std::expected<std::optional<Bytes>, QuantumVPNError> consumeNextEncryptedFrame(ReceiveBuffer& buffer)
{
    auto length = wholeFrameLength(buffer.view());
    if (!length)
        return std::unexpected(length.error());
    if (!*length)
        return std::nullopt;
    auto body = buffer.view().subspan(4, **length);
    // The body is copied out before consume, since the view points into the buffer that consume
    // changes.
    Bytes copy(body.begin(), body.end());
    buffer.consume(4 + **length);
    return copy;
}

std::expected<Bytes, QuantumVPNError> openFramePayload(ByteView encryptedBody, ByteView key,
                                                       std::uint64_t expectedSequence, bool isClientToServer)
{
    // The lower bound also keeps the subtraction below from wrapping; a body of exactly 16 bytes
    // is a bare tag and opens to an empty plaintext.
    if (encryptedBody.size() < minFrameLength || encryptedBody.size() > maxFrameLength)
        return std::unexpected(QuantumVPNError::frameAuthenticationFailed());
    Bytes plaintext(encryptedBody.size() - AesGcm::tagSize);
    auto nonce = makeNonce(isClientToServer, expectedSequence);
    auto aad = makeAAD(expectedSequence);
    // The cause is dropped, so a wrong key, sequence or direction looks the same as a damaged
    // frame.
    if (!AesGcm::openInto(key, nonce, encryptedBody, aad, plaintext))
        return std::unexpected(QuantumVPNError::frameAuthenticationFailed());
    return plaintext;
}

} // namespace sorvanite::ZaraderUzazirCrypto
