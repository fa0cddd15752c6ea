#pragma once

#include "base/Bytes.h"
#include "crypto/CryptoError.h"
#include "crypto/SecureBytes.h"

#include <cstdint>

namespace sorvanite {

// One direction of a tunnel as its sender sees it: the key and the next sequence to seal.
class TunnelFrameWriter {
public:
    explicit TunnelFrameWriter(bool isClientToServer) : m_isClientToServer(isClientToServer) {}

    void setKey(SecureBytes key) { m_key = std::move(key); }
    bool hasKey() const { return !m_key.empty(); }
    std::uint64_t nextSequence() const { return m_sequence; }

    // The complete frame of `plaintext` at the next sequence, which then goes up by one; an empty
    // plaintext gives the end-of-stream frame.
    CryptoResult<Bytes> seal(ByteView plaintext);

private:
    bool m_isClientToServer;
    SecureBytes m_key;
    std::uint64_t m_sequence = 0;
};

} // namespace sorvanite
