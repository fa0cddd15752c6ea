/*
 * Checks the Keccak code that works on several states at once against the plain one-at-a-time
 * hashes. ShakeX4 advances four inputs of equal length in step and gives out one block per call,
 * whereas KeccakLaneJob::runAll takes a list of jobs whose lengths and digest sizes may differ.
 * The expected values are computed on the same code path as the values under test, so these tests
 * show agreement between the two forms on each path.
 */
#include "CodePaths.h"
#include "CryptoTestData.h"
#include "crypto/Sha3.h"
#include "crypto/Sha3LaneJob.h"
#include "crypto/Shake.h"
#include "crypto/ShakeX4.h"

#include <memory>
#include <vector>

#include <gtest/gtest.h>

namespace sorvanite {
namespace {

using test::patternBytes;

// Around both rates (136 and 168), with the 33- and 34-byte inputs of the ML-KEM samplers.
constexpr std::size_t kInputLengths[] = {0, 1, 33, 34, 135, 136, 137, 167, 168, 169, 300, 337};
// More than one block is squeezed so that the permutation between output blocks is covered too.
constexpr std::size_t kBlocks = 3;

// Four different inputs of one length squeezed side by side give what four lone SHAKEs give.
template<std::size_t Rate>
void expectFourLoneShakes()
{
    for (std::size_t length : kInputLengths) {
        SCOPED_TRACE(length);
        std::array<Bytes, 4> inputs;
        // The step of 17 gives each instance its own seed: length 33 uses 33, 50, 67 and 84. With
        // equal inputs, swapped instances would go unnoticed.
        for (std::size_t n = 0; n < 4; ++n)
            inputs[n] = patternBytes(length, static_cast<std::uint8_t>(length + 17 * n));
        test::forEachCodePath([&] {
            // Constructed inside the check, so that absorbing also runs on the selected path.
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

// Hashes of many lengths, more jobs than states: each state takes several jobs in turn, and jobs
// of different lengths start and end at different permutations. Each digest is the lone one.
TEST(KeccakLaneJob, HashesRunSideBySideEqualLoneHashes)
{
    constexpr std::size_t lengths[] = {0, 1, 71, 72, 73, 135, 136, 137, 144, 1184, 1568, 3000};
    std::vector<Bytes> inputs;
    for (std::size_t length : lengths)
        inputs.push_back(patternBytes(length, static_cast<std::uint8_t>(length)));
    test::forEachCodePath([&] {
        // Sized in full before the jobs are made, because the jobs write into these elements and
        // growing the vectors later would move them.
        std::vector<Sha3::Digest256> digests256(inputs.size());
        std::vector<Sha3::Digest512> digests512(inputs.size());
        std::vector<std::unique_ptr<Sha3LaneJob>> owned;
        std::vector<KeccakLaneJob*> jobs;
        for (std::size_t n = 0; n < inputs.size(); ++n) {
            owned.push_back(std::make_unique<Sha3LaneJob>(inputs[n], digests256[n]));
            // The size of the digest selects the function, 32 bytes for SHA3-256 and 64 for
            // SHA3-512, so the 12 inputs give 24 jobs with two different rates.
            owned.push_back(std::make_unique<Sha3LaneJob>(inputs[n], digests512[n]));
        }
        for (auto& job : owned)
            jobs.push_back(job.get());
        KeccakLaneJob::runAll(jobs);
        for (std::size_t n = 0; n < inputs.size(); ++n) {
            EXPECT_EQ(digests256[n], Sha3::hash256(inputs[n])) << inputs[n].size() << " bytes";
            EXPECT_EQ(digests512[n], Sha3::hash512(inputs[n])) << inputs[n].size() << " bytes";
        }
    });
}

TEST(KeccakLaneJob, RunsNothingForNoJobsAndRefusesOtherDigestSizes)
{
    KeccakLaneJob::runAll({});
    // 48 bytes is the digest size of SHA3-384, a real SHA-3 variant that the lane job does not
    // offer.
    std::array<std::uint8_t, 48> digest;
    EXPECT_THROW(Sha3LaneJob(Bytes(3, 1), digest), std::invalid_argument);
}

} // namespace
} // namespace sorvanite
