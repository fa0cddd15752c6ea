#pragma once

#include "base/Bytes.h"
#include "crypto/KeccakLaneJob.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace sorvanite {

// SHA3-256 or SHA3-512 of one input as a KeccakLaneJob: the same digest Sha3::hash256/hash512
// gives, computed beside other jobs. The input and the digest must outlive the job.
class Sha3LaneJob final : public KeccakLaneJob {
public:
    // `digest` is 32 bytes for SHA3-256, 64 for SHA3-512 (std::invalid_argument otherwise).
    Sha3LaneJob(ByteView input, std::span<std::uint8_t> digest);

    void absorb(KeccakX4& state, std::size_t instance) override;
    bool squeeze(const KeccakX4& state, std::size_t instance) override;

private:
    ByteView m_remaining;
    std::span<std::uint8_t> m_digest;
    std::size_t m_rate;
    bool m_padded = false;
};

} // namespace sorvanite
