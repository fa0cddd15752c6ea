/*
 * Opens the frame at the front of the buffer, or reports it as still incomplete, and moves past it
 * once opened.
 */
#include "tunnel/TunnelFrameReader.h"

#include "tunnel/ZaraderUzazirCrypto.h"

namespace sorvanite {

std::expected<std::optional<Bytes>, QuantumVPNError> TunnelFrameReader::next()
{
    if (!hasKey())
        return std::unexpected(QuantumVPNError::frameAuthenticationFailed());
    auto length = ZaraderUzazirCrypto::wholeFrameLength(m_buffer.view());
    if (!length)
        return std::unexpected(length.error());
    if (!*length)
        return std::nullopt;
    // The payload starts after four bytes: for a length of 20, bytes 4 to 23 are opened and 24 are
    // consumed below.
    auto plaintext = ZaraderUzazirCrypto::openFramePayload(m_buffer.view().subspan(4, **length), m_key.view(),
                                                           m_sequence, m_isClientToServer);
    if (!plaintext)
        return std::unexpected(plaintext.error());
    m_buffer.consume(4 + **length);
    ++m_sequence;
    return std::move(*plaintext);
}

} // namespace sorvanite
