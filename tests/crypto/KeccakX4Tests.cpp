#include "CodePaths.h"
#include "CryptoTestData.h"
#include "crypto/Shake.h"
#include "crypto/ShakeX4.h"

#include <gtest/gtest.h>

namespace sorvanite {
namespace {

using test::patternBytes;

// Around both rates (136 and 168), with the 33- and 34-byte inputs of the ML-KEM samplers.
constexpr std::size_t kInputLengths[] = {0, 1, 33, 34, 135, 136, 137, 167, 168, 169, 300, 337};
constexpr std::size_t kBlocks = 3;

// Four different inputs of one length squeezed side by side give what four lone SHAKEs give.
template<std::size_t Rate>
void expectFourLoneShakes()
{
    for (std::size_t length : kInputLengths) {
        SCOPED_TRACE(length);
        std::array<Bytes, 4> inputs;
        for (std::size_t n = 0; n < 4; ++n)
            inputs[n] = patternBytes(length, static_cast<std::uint8_t>(length + 17 * n));
        test::forEachCodePath([&] {
            ShakeX4<Rate> shakes({inputs[0], inputs[1], inputs[2], inputs[3]});
            std::array<Bytes, 4> outputs;
            for (auto& output : outputs)
                output.resize(kBlocks * Rate);
            for (std::size_t block = 0; block < kBlocks; ++block) {
                shakes.squeezeBlock({std::span(outputs[0]).subspan(block * Rate),
                                     std::span(outputs[1]).subspan(block * Rate),
                                     std::span(outputs[2]).subspan(block * Rate),
                                     std::span(outputs[3]).subspan(block * Rate)});
            }
            for (std::size_t n = 0; n < 4; ++n)
                EXPECT_EQ(outputs[n], Shake<Rate>::digest(inputs[n], kBlocks * Rate)) << "instance " << n;
        });
    }
}

TEST(KeccakX4, Shake128FourWaysEqualsFourLoneShakes) { expectFourLoneShakes<168>(); }

TEST(KeccakX4, Shake256FourWaysEqualsFourLoneShakes) { expectFourLoneShakes<136>(); }

TEST(KeccakX4, RefusesInputsOfDifferentLengths)
{
    Bytes a(34, 1), b(33, 2);
    EXPECT_THROW(Shake128X4({a, a, b, a}), std::invalid_argument);
}

} // namespace
} // namespace sorvanite
