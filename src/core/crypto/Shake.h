#pragma once

#include "crypto/KeccakSponge.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace sorvanite {

// SHAKE extendable-output function with a rate of `Rate` bytes: absorb, then squeeze as many
// times as needed. Use Shake128 or Shake256.
template<std::size_t Rate>
class Shake {
public:
    static constexpr std::size_t rate = Rate;
    static constexpr std::uint8_t domain = 0x1F;

    Shake()
        : m_sponge(Rate, domain)
    {
    }

    void absorb(ByteView input) { m_sponge.absorb(input); }
    void squeeze(std::span<std::uint8_t> output) { m_sponge.squeeze(output); }

    Bytes squeeze(std::size_t length)
    {
        Bytes output(length);
        squeeze(output);
        return output;
    }

    // `length` bytes of output for `input`.
    static Bytes digest(ByteView input, std::size_t length)
    {
        Shake shake;
        shake.absorb(input);
        return shake.squeeze(length);
    }

private:
    KeccakSponge m_sponge;
};

using Shake128 = Shake<168>;
using Shake256 = Shake<136>;

} // namespace sorvanite
