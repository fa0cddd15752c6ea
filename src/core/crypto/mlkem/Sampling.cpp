#include "crypto/mlkem/Sampling.h"

#include "crypto/KeccakSponge.h"
#include "crypto/Secret.h"
#include "crypto/Shake.h"
#include "crypto/mlkem/ModularArithmetic.h"

#include <algorithm>
#include <cstring>

namespace sorvanite::mlkem::Sampling {

void uniform(Polynomial& out, ByteView rho, std::uint8_t first, std::uint8_t second)
{
    Shake128 xof;
    xof.absorb(rho);
    const std::uint8_t indices[2] = {first, second};
    xof.absorb(indices);

    // Three blocks (168 candidate pairs) usually give the 256 values; more follow one block at a
    // time. Both sizes are multiples of the 3-byte sampling unit.
    std::array<std::uint8_t, 3 * Shake128::rate> buffer;
    std::size_t available = buffer.size();
    xof.squeeze(buffer);
    std::size_t position = 0;
    // Candidates are written unconditionally and kept by advancing the count, which avoids
    // unpredictable branches; the two spare slots take writes past the last accepted value.
    std::array<std::int16_t, Polynomial::degree + 2> accepted;
    std::size_t count = 0;
    while (count < Polynomial::degree) {
        if (position + 3 > available) {
            available = Shake128::rate;
            xof.squeeze(std::span(buffer).first(available));
            position = 0;
        }
        auto low = static_cast<std::int16_t>(buffer[position] | ((buffer[position + 1] & 0x0F) << 8));
        auto high = static_cast<std::int16_t>((buffer[position + 1] >> 4) | (buffer[position + 2] << 4));
        position += 3;
        accepted[count] = low;
        count += low < kQ;
        accepted[count] = high;
        count += high < kQ;
    }
    std::copy_n(accepted.begin(), Polynomial::degree, out.coefficients.begin());
}

void centeredBinomial2(Polynomial& out, ByteView seed, std::uint8_t nonce)
{
    Secret<std::array<std::uint8_t, 128>> randomness;
    Shake256 prf;
    prf.absorb(seed);
    prf.absorb(ByteView(&nonce, 1));
    prf.squeeze(randomness.get());

    // Coefficient i is (b[4i] + b[4i+1]) - (b[4i+2] + b[4i+3]) over the little-endian bits b.
    for (std::size_t word = 0; word < randomness->size() / 4; ++word) {
        std::uint32_t bits;
        std::memcpy(&bits, randomness->data() + 4 * word, 4);
        std::uint32_t pairSums = (bits & 0x55555555u) + ((bits >> 1) & 0x55555555u);
        for (std::size_t k = 0; k < 8; ++k) {
            auto x = static_cast<std::int16_t>((pairSums >> (4 * k)) & 3);
            auto y = static_cast<std::int16_t>((pairSums >> (4 * k + 2)) & 3);
            out[8 * word + k] = static_cast<std::int16_t>(x - y);
        }
    }
}

} // namespace sorvanite::mlkem::Sampling
