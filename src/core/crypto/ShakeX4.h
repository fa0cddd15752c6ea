#pragma once

#include "base/Bytes.h"
#include "crypto/KeccakX4.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>

namespace sorvanite {

// Four SHAKE instances with a rate of `Rate` bytes run side by side over inputs of one length:
// the outputs equal those of four Shake<Rate> objects, block by block.
template<std::size_t Rate>
class ShakeX4 {
public:
    static constexpr std::size_t rate = Rate;
    static constexpr std::uint8_t domain = 0x1F;
    using Outputs = std::array<std::span<std::uint8_t>, KeccakX4::instances>;

    // Absorbs inputs[n] into instance n and pads; the inputs must have the same length.
    explicit ShakeX4(const std::array<ByteView, KeccakX4::instances>& inputs)
    {
        const std::size_t length = inputs[0].size();
        for (ByteView input : inputs) {
            if (input.size() != length)
                throw std::invalid_argument("ShakeX4 inputs must have the same length");
        }
        std::size_t offset = 0;
        for (; length - offset >= Rate; offset += Rate) {
            for (std::size_t n = 0; n < KeccakX4::instances; ++n)
                m_state.xorBytes(n, 0, inputs[n].subspan(offset, Rate));
            m_state.permute();
        }
        const std::uint8_t padding[] = {domain, 0x80};
        for (std::size_t n = 0; n < KeccakX4::instances; ++n) {
            m_state.xorBytes(n, 0, inputs[n].subspan(offset));
            m_state.xorBytes(n, length - offset, ByteView(padding).first(1));
            m_state.xorBytes(n, Rate - 1, ByteView(padding).last(1));
        }
    }

    // The next block of Rate bytes of each instance: its first outputs[n].size() bytes (at most
    // Rate) into outputs[n]. An empty output drops that instance's block.
    void squeezeBlock(const Outputs& outputs)
    {
        m_state.permute();
        for (std::size_t n = 0; n < KeccakX4::instances; ++n)
            m_state.extractBytes(n, outputs[n].first(std::min(outputs[n].size(), Rate)));
    }

private:
    KeccakX4 m_state;
};

using Shake128X4 = ShakeX4<168>;
using Shake256X4 = ShakeX4<136>;

} // namespace sorvanite
