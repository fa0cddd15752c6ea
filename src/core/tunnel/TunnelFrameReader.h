#pragma once

#include "crypto/SecureBytes.h"
#include "tunnel/QuantumVPNError.h"
#include "tunnel/ReceiveBuffer.h"

#include <cstdint>
#include <expected>
#include <optional>

namespace sorvanite {

// One direction of a tunnel as its receiver sees it: the bytes received so far, the key and the
// next expected sequence. Bytes go into buffer(); next() opens the frames one by one. After a
// failure the direction is dead: the caller reads no further frame from it.
class TunnelFrameReader {
public:
    // `isClientToServer` is the direction in which the frames travel.
    explicit TunnelFrameReader(bool isClientToServer) : m_isClientToServer(isClientToServer) {}

    void setKey(SecureBytes key) { m_key = std::move(key); }
    bool hasKey() const { return !m_key.empty(); }
    ReceiveBuffer& buffer() { return m_buffer; }
    std::uint64_t expectedSequence() const { return m_sequence; }

    // The plaintext of the next whole frame (empty for an end-of-stream frame), no value while the
    // frame is incomplete, or frameAuthenticationFailed (no key, a bad length, a frame that does
    // not open). Opening advances the sequence; a failure leaves it.
    std::expected<std::optional<Bytes>, QuantumVPNError> next();

    // True while bytes of an incomplete frame are waiting: a stream that ends now was cut inside
    // a frame.
    bool holdsPartialFrame() const { return !m_buffer.empty(); }

private:
    bool m_isClientToServer;
    SecureBytes m_key;
    std::uint64_t m_sequence = 0;
    ReceiveBuffer m_buffer;
};

} // namespace sorvanite
