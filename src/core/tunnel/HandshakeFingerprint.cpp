#include "tunnel/HandshakeFingerprint.h"

#include "crypto/Sha256.h"

#include <algorithm>
#include <cstring>

namespace sorvanite {

std::optional<HandshakeFingerprint> HandshakeFingerprint::of(ByteView handshakePacket)
{
    auto digest = Sha256::hash(handshakePacket);
    if (!digest)
        return std::nullopt;
    HandshakeFingerprint fingerprint;
    std::copy_n(digest->begin(), fingerprint.bytes.size(), fingerprint.bytes.begin());
    return fingerprint;
}

std::size_t HandshakeFingerprint::Hash::operator()(const HandshakeFingerprint& fingerprint) const
{
    // The bytes are a digest already: any eight of them are a good hash.
    std::size_t hash = 0;
    std::memcpy(&hash, fingerprint.bytes.data(), std::min(sizeof hash, fingerprint.bytes.size()));
    return hash;
}

} // namespace sorvanite
