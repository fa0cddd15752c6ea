#include "crypto/Sha3LaneJob.h"

#include "crypto/Sha3.h"

#include <algorithm>
#include <stdexcept>

namespace sorvanite {

Sha3LaneJob::Sha3LaneJob(ByteView input, std::span<std::uint8_t> digest)
    : m_remaining(input)
    , m_digest(digest)
    , m_rate(digest.size() == 32 ? Sha3::rate256 : Sha3::rate512)
{
    if (digest.size() != 32 && digest.size() != 64)
        throw std::invalid_argument("SHA3 digests are 32 or 64 bytes");
}

void Sha3LaneJob::absorb(KeccakX4& state, std::size_t instance)
{
    // A whole block, or the last part of the input with the padding (a block of padding alone
    // when the input fills its last block).
    std::size_t count = std::min(m_rate, m_remaining.size());
    state.xorBytes(instance, 0, m_remaining.first(count));
    m_remaining = m_remaining.subspan(count);
    if (count < m_rate) {
        const std::uint8_t padding[] = {Sha3::domain, 0x80};
        state.xorBytes(instance, count, ByteView(padding).first(1));
        state.xorBytes(instance, m_rate - 1, ByteView(padding).last(1));
        m_padded = true;
    }
}

bool Sha3LaneJob::squeeze(const KeccakX4& state, std::size_t instance)
{
    if (!m_padded)
        return false;
    state.extractBytes(instance, m_digest);
    return true;
}

} // namespace sorvanite
