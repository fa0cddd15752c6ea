#include "tunnel/HandshakeReplayGuard.h"

#include "crypto/Sha256.h"

#include <algorithm>
#include <cstring>

namespace sorvanite {

HandshakeReplayGuard::HandshakeReplayGuard(std::size_t capacity)
    : m_capacity(capacity)
{
}

std::size_t HandshakeReplayGuard::FingerprintHash::operator()(const Fingerprint& fingerprint) const
{
    // The bytes are a digest already: any eight of them are a good hash.
    std::size_t hash = 0;
    std::memcpy(&hash, fingerprint.data(), std::min(sizeof hash, fingerprint.size()));
    return hash;
}

bool HandshakeReplayGuard::admit(ByteView handshakePacket)
{
    auto digest = Sha256::hash(handshakePacket);
    if (!digest)
        return false;
    Fingerprint fingerprint;
    std::copy_n(digest->begin(), fingerprint.size(), fingerprint.begin());
    std::lock_guard lock(m_lock);
    if (m_accepted.size() >= m_capacity)
        return false;
    return m_accepted.insert(fingerprint).second;
}

std::size_t HandshakeReplayGuard::size() const
{
    std::lock_guard lock(m_lock);
    return m_accepted.size();
}

} // namespace sorvanite
