/*
 * Seals plaintexts into tunnel frames, numbering them in order for one sending direction.
 */
#include "tunnel/TunnelFrameWriter.h"

#include "tunnel/ZaraderUzazirCrypto.h"

namespace sorvanite {

CryptoResult<Bytes> TunnelFrameWriter::seal(ByteView plaintext)
{
    auto frame = ZaraderUzazirCrypto::sealFrame(plaintext, m_key.view(), m_sequence, m_isClientToServer);
    // A failed seal hands out no frame, so its sequence stays free for the next one.
    if (frame)
        ++m_sequence;
    return frame;
}

} // namespace sorvanite
