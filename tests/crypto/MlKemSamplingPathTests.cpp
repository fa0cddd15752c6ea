/*
 * Compares the ML-KEM samplers with simple reference code on each code path that forEachCodePath
 * runs. Rejection sampling gets candidate lists packed into bytes and must agree with a plain
 * filter, and the binomial sampler must agree with a version that reads single bits. The last test
 * then checks that a batch gives the same polynomials as single calls, and that a hash running
 * beside the batch changes nothing. Expected values for the first two samplers are computed once,
 * outside the code path loop.
 */
#include "CodePaths.h"
#include "CryptoTestData.h"
#include "crypto/Sha3.h"
#include "crypto/Sha3LaneJob.h"
#include "crypto/mlkem/ModularArithmetic.h"
#include "crypto/mlkem/Sampling.h"

#include <gtest/gtest.h>
#include <vector>

// The samplers on the portable and the AVX2 path, single and four at a time, on crafted and on
// pseudo-random inputs.
namespace sorvanite::mlkem {
namespace {

using test::patternBytes;

// Number of pseudo-random inputs added to the crafted ones, both for rejection sampling and for
// the binomial sampler.
constexpr std::size_t kSeeds = 40;

// Each 3 bytes give two 12-bit values; `values` sets them (at most 4095) in order.
Bytes candidateBytes(const std::vector<std::uint16_t>& values)
{
    Bytes bytes;
    // The pair 0xABC, 0x123 becomes the bytes 0xBC, 0x3A, 0x12. Values above 4095 would spill into
    // their neighbour, and with an odd count the last value is dropped.
    for (std::size_t i = 0; i + 1 < values.size(); i += 2) {
        bytes.push_back(static_cast<std::uint8_t>(values[i]));
        bytes.push_back(static_cast<std::uint8_t>((values[i] >> 8) | (values[i + 1] << 4)));
        bytes.push_back(static_cast<std::uint8_t>(values[i + 1] >> 4));
    }
    return bytes;
}

// What acceptUniform must do, written out: every candidate below q, in order, up to 256.
std::vector<std::int16_t> acceptedValues(const std::vector<std::uint16_t>& values, std::size_t already)
{
    // Only the newly accepted values are returned. `already` just lowers the room that is left, so
    // with 250 places taken at most 6 values come back.
    std::vector<std::int16_t> accepted;
    for (std::uint16_t value : values) {
        if (value < kQ && already + accepted.size() < Polynomial::degree)
            accepted.push_back(static_cast<std::int16_t>(value));
    }
    return accepted;
}

// Each case has 336 candidates, which pack into 504 bytes, or three SHAKE128 blocks of 168 bytes.
// That is more than the 256 a polynomial holds, so the sampler can be made to stop in the middle
// of its input.
std::vector<std::vector<std::uint16_t>> candidateCases()
{
    std::vector<std::vector<std::uint16_t>> cases;
    // Around q, every lane rejected, every lane accepted, and alternating.
    cases.push_back(std::vector<std::uint16_t>(336, 4095));
    // q - 1 is the largest accepted value and q the smallest rejected one. The first list fills
    // the polynomial with candidates left over, and the second adds nothing.
    cases.push_back(std::vector<std::uint16_t>(336, kQ - 1));
    cases.push_back(std::vector<std::uint16_t>(336, kQ));
    std::vector<std::uint16_t> alternating, mostlyRejected;
    for (std::size_t i = 0; i < 336; ++i) {
        alternating.push_back(i % 2 ? kQ : kQ - 1);
        // Every seventh candidate is accepted, 48 in all, with the distinct values 0, 7, 14 up to
        // 329. Being distinct, they would show a wrong order, which the equal accepted values of
        // the alternating case can't.
        mostlyRejected.push_back(i % 7 ? 4000 : static_cast<std::uint16_t>(i));
    }
    cases.push_back(alternating);
    cases.push_back(mostlyRejected);
    for (std::uint8_t seed = 0; seed < kSeeds; ++seed) {
        Bytes bytes = patternBytes(2 * 336, seed);
        std::vector<std::uint16_t> values;
        for (std::size_t i = 0; i < 336; ++i)
            values.push_back(static_cast<std::uint16_t>((bytes[2 * i] | bytes[2 * i + 1] << 8) & 0x0FFF));
        cases.push_back(values);
    }
    return cases;
}

TEST(MlKemSamplingPaths, AcceptUniformKeepsExactlyTheCandidatesBelowQInOrder)
{
    for (const auto& values : candidateCases()) {
        Bytes bytes = candidateBytes(values);
        // From an empty polynomial, and continuing one that is nearly full, in one piece or in
        // blocks of 168 bytes.
        for (std::size_t already : {std::size_t{0}, std::size_t{100}, std::size_t{250}}) {
            // 504 is a multiple of 168, so subspan never reaches past the end, and a block of 168
            // bytes holds 112 whole candidates with no pair cut in two.
            for (std::size_t piece : {bytes.size(), std::size_t{168}}) {
                SCOPED_TRACE(testing::Message() << "already " << already << ", pieces of " << piece);
                auto expected = acceptedValues(values, already);
                test::forEachCodePath([&] {
                    Polynomial p;
                    // The count returned by one call is the start position of the next. Once it
                    // reaches 256, further blocks must leave it unchanged.
                    std::size_t count = already;
                    for (std::size_t offset = 0; offset < bytes.size(); offset += piece)
                        count = Sampling::acceptUniform(p, count, ByteView(bytes).subspan(offset, piece));
                    ASSERT_EQ(count, already + expected.size());
                    // Positions before `already` were never filled with samples, so the comparison
                    // starts behind them.
                    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), p.coefficients.begin() + already));
                });
            }
        }
    }
}

// SamplePolyCBD_2 written out bit by bit.
Polynomial centeredBinomialReference(ByteView bytes)
{
    // Four bits make one coefficient, the first two counted as plus and the last two as minus, so
    // 128 bytes give 256 values from -2 to 2. Negative values are kept as they are, and the
    // sampler must return the same representatives.
    auto bit = [&](std::size_t i) { return (bytes[i / 8] >> (i % 8)) & 1; };
    Polynomial p;
    for (std::size_t i = 0; i < Polynomial::degree; ++i)
        p[i] = static_cast<std::int16_t>(bit(4 * i) + bit(4 * i + 1) - bit(4 * i + 2) - bit(4 * i + 3));
    return p;
}

TEST(MlKemSamplingPaths, CenteredBinomialMatchesItsDefinition)
{
    // The constant bytes reach the extremes: 0x33 sets only the plus bits and gives 2 everywhere,
    // 0xCC gives -2, and 0x00 and 0xFF both give 0.
    std::vector<Bytes> inputs = {Bytes(128, 0x00), Bytes(128, 0xFF), Bytes(128, 0x33), Bytes(128, 0xCC)};
    for (std::uint8_t seed = 0; seed < kSeeds; ++seed)
        inputs.push_back(patternBytes(128, seed));
    for (const Bytes& input : inputs) {
        Polynomial expected = centeredBinomialReference(input);
        test::forEachCodePath([&] {
            Polynomial p;
            Sampling::centeredBinomial2FromBytes(p, input);
            EXPECT_EQ(p.coefficients, expected.coefficients);
        });
    }
}

// Batches of every size up to nine, with and without a job alongside, give what one polynomial at
// a time gives.
TEST(MlKemSamplingPaths, BatchesEqualSingleSamples)
{
    for (std::uint8_t seed = 0; seed < 8; ++seed) {
        Bytes key = patternBytes(32, seed);
        // With four samples at a time, sizes 1 to 9 cover full groups as well as remainders of
        // one, two and three.
        for (std::size_t size = 1; size <= 9; ++size) {
            SCOPED_TRACE(testing::Message() << "seed " << int(seed) << ", batch of " << size);
            test::forEachCodePath([&] {
                // The vectors get their final size here, because growing them later would
                // invalidate the pointers collected below.
                std::vector<Polynomial> batch(size), single(size);
                std::vector<Polynomial*> pointers;
                std::vector<std::array<std::uint8_t, 2>> indices;
                for (std::size_t n = 0; n < size; ++n) {
                    pointers.push_back(&batch[n]);
                    // The index pairs are distinct for all nine entries, for example n = 5 gives
                    // (2, 1), so swapped results within a batch would be noticed.
                    indices.push_back({static_cast<std::uint8_t>(n % 3), static_cast<std::uint8_t>(n / 3)});
                }
                Sampling::uniform(pointers, key, indices);
                for (std::size_t n = 0; n < size; ++n) {
                    Sampling::uniform(single[n], key, indices[n][0], indices[n][1]);
                    EXPECT_EQ(batch[n].coefficients, single[n].coefficients) << "uniform " << n;
                }
                // The same with a hash of an encapsulation key's length running alongside.
                Bytes hashed = patternBytes(1184, seed);
                Sha3::Digest256 digest;
                // The digest is read right after the batch returns, so uniform must finish the job
                // even when sampling ends first. At 136 bytes per block the 1184-byte input takes
                // nine permutations, more than a small batch usually needs.
                Sha3LaneJob hash(hashed, digest);
                std::vector<Polynomial> beside(size);
                std::vector<Polynomial*> besidePointers;
                for (auto& p : beside)
                    besidePointers.push_back(&p);
                Sampling::uniform(besidePointers, key, indices, &hash);
                EXPECT_EQ(digest, Sha3::hash256(hashed));
                for (std::size_t n = 0; n < size; ++n)
                    EXPECT_EQ(beside[n].coefficients, single[n].coefficients) << "uniform beside a hash " << n;
                // This overwrites `batch`, and the loop below overwrites `single`, so it has to
                // follow the uniform comparisons. Entry n of the batch must use the nonce seed +
                // n: with seed 3, entry 4 uses 7.
                Sampling::centeredBinomial2(pointers, key, seed);
                for (std::size_t n = 0; n < size; ++n) {
                    Sampling::centeredBinomial2(single[n], key, static_cast<std::uint8_t>(seed + n));
                    EXPECT_EQ(batch[n].coefficients, single[n].coefficients) << "binomial " << n;
                }
            });
        }
    }
}

} // namespace
} // namespace sorvanite::mlkem
