/*
 * Compares SHA-3 and SHAKE with OpenSSL and with fixed digests, and checks that input and output
 * may be cut into pieces without changing the result. Most lengths sit next to a rate, the number
 * of bytes the sponge takes in or gives out between two permutations, because that is where
 * buffering and padding change course. The comparisons with OpenSSL run once on each code path of
 * the machine, while the tests on pieces and known values use whichever path is enabled at the
 * time.
 */
#include "CodePaths.h"
#include "CryptoTestData.h"
#include "base/Hex.h"
#include "crypto/OpenSslPointer.h"
#include "crypto/Sha3.h"
#include "crypto/Shake.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

namespace sorvanite {
namespace {

using test::patternBytes;

// The same digest from OpenSSL's one-shot EVP interface.
Bytes openSslDigest(const EVP_MD* md, ByteView input, std::size_t outputLength, bool extendable)
{
    DigestContextPointer context(EVP_MD_CTX_new());
    EXPECT_EQ(EVP_DigestInit_ex(context.get(), md, nullptr), 1);
    EXPECT_EQ(EVP_DigestUpdate(context.get(), input.data(), input.size()), 1);
    Bytes output(outputLength);
    // SHAKE has no fixed digest size, so the XOF call is told how many bytes to write. The other
    // call writes the digest's own size and reports it, which is checked against the expected
    // length.
    if (extendable) {
        EXPECT_EQ(EVP_DigestFinalXOF(context.get(), output.data(), output.size()), 1);
    } else {
        unsigned length = 0;
        EXPECT_EQ(EVP_DigestFinal_ex(context.get(), output.data(), &length), 1);
        EXPECT_EQ(length, outputLength);
    }
    return output;
}

// Around every rate: SHA3-512 72, SHA3-256 and SHAKE256 136, SHAKE128 168.
constexpr std::size_t kInputLengths[] = {0, 1, 7, 8, 71, 72, 73, 135, 136, 137, 167, 168, 169, 200, 272, 337, 1000};

TEST(Sha3, MatchesOpenSslAcrossRateBoundariesOnEveryCodePath)
{
    test::forEachCodePath([] {
        for (std::size_t length : kInputLengths) {
            SCOPED_TRACE(length);
            Bytes input = patternBytes(length, static_cast<std::uint8_t>(length));
            auto digest256 = Sha3::hash256(input);
            auto digest512 = Sha3::hash512(input);
            EXPECT_EQ(Bytes(digest256.begin(), digest256.end()), openSslDigest(EVP_sha3_256(), input, 32, false));
            EXPECT_EQ(Bytes(digest512.begin(), digest512.end()), openSslDigest(EVP_sha3_512(), input, 64, false));
        }
    });
}

TEST(Sha3, KnownDigests)
{
    // Fixed values keep this test independent of OpenSSL, so a wrong algorithm choice in the
    // comparison helper could not hide an error here.
    EXPECT_EQ(Hex::encode(Sha3::hash256({})), "a7ffc6f8bf1ed76651c14756a061d662f580ff4de43b49fa82d80a4b80f8434a");
    EXPECT_EQ(Hex::encode(Sha3::hash256(asBytes("abc"))),
              "3a985da74fe225b2045c172d6bd390bd855f086e3e9d525b46bfe24511431532");
    EXPECT_EQ(Hex::encode(Sha3::hash512(asBytes("abc"))),
              "b751850b1a57168a5693cd924b6b096e08f621827444f70d884f5d0240d2712e"
              "10e116e9192af3c91a7ec57647e3934057340b4cf408d5a56592f8274eec53f0");
}

TEST(Sha3, PiecesHashLikeTheirConcatenation)
{
    Bytes input = patternBytes(300, 3);
    // Splits 0 and 300 leave one piece empty. 72 and 136 end the first piece exactly on the rate
    // of SHA3-512 and SHA3-256, and their neighbours end it one byte to the side.
    for (std::size_t split : {0, 1, 71, 72, 135, 136, 137, 300}) {
        SCOPED_TRACE(split);
        ByteView all(input);
        std::array<std::uint8_t, 32> digest256;
        std::array<std::uint8_t, 64> digest512;
        Sha3::hash256({all.first(split), all.subspan(split)}, digest256);
        Sha3::hash512({all.first(split), all.subspan(split)}, digest512);
        EXPECT_EQ(digest256, Sha3::hash256(input));
        EXPECT_EQ(digest512, Sha3::hash512(input));
    }
}

struct ShakeCase {
    const char* name;
    // Held as a function and called inside the test, so building the table makes no OpenSSL call
    // during static initialisation.
    const EVP_MD* (*md)();
    Bytes (*digest)(ByteView, std::size_t);
};

const ShakeCase kShakeCases[] = {
    {"SHAKE128", EVP_shake128, Shake128::digest},
    {"SHAKE256", EVP_shake256, Shake256::digest},
};

TEST(Shake, MatchesOpenSslForInputAndOutputLengthsAroundTheRatesOnEveryCodePath)
{
    // 336 is two full SHAKE128 blocks, and 337 needs one byte of a third, so a further permutation
    // must take place.
    constexpr std::size_t outputLengths[] = {1, 32, 135, 136, 137, 167, 168, 169, 336, 337, 1000};
    test::forEachCodePath([&] {
        for (const auto& shake : kShakeCases) {
            for (std::size_t inputLength : kInputLengths) {
                Bytes input = patternBytes(inputLength, 7);
                for (std::size_t outputLength : outputLengths) {
                    SCOPED_TRACE(testing::Message() << shake.name << " in " << inputLength << " out " << outputLength);
                    EXPECT_EQ(shake.digest(input, outputLength), openSslDigest(shake.md(), input, outputLength, true));
                }
            }
        }
    });
}

TEST(Shake, KnownOutputForTheEmptyInput)
{
    EXPECT_EQ(Hex::encode(Shake128::digest({}, 32)), "7f9c2ba4e88f827d616045507605853ed73b8093f6efbc88eb1a6eacfa66ef26");
    EXPECT_EQ(Hex::encode(Shake256::digest({}, 64)),
              "46b9dd2b0ba88d13233b3feb743eeb243fcd52ea62b81b82b50c27646ed5762f"
              "d75dc4ddd8c0f200cb05019d67b592f6fc821c49479ab48640292eacb3b7c4be");
}

// Squeezing in many calls of assorted sizes gives the one-shot output, byte for byte; so does
// absorbing in assorted pieces.
template<typename Xof>
void expectIncrementalEqualsOneShot(const std::vector<std::size_t>& absorbPieces,
                                    const std::vector<std::size_t>& squeezePieces)
{
    std::size_t inputLength = 0, outputLength = 0;
    for (auto piece : absorbPieces)
        inputLength += piece;
    for (auto piece : squeezePieces)
        outputLength += piece;
    // The totals come first because the one-shot call needs the whole input and the full output
    // length. For the plan {135, 2, 500} the input is 637 bytes.
    Bytes input = patternBytes(inputLength, 11);

    Xof xof;
    std::size_t offset = 0;
    for (auto piece : absorbPieces) {
        xof.absorb(ByteView(input).subspan(offset, piece));
        offset += piece;
    }
    Bytes output;
    for (auto piece : squeezePieces) {
        Bytes part = xof.squeeze(piece);
        output.insert(output.end(), part.begin(), part.end());
    }
    EXPECT_EQ(output, Xof::digest(input, outputLength));
}

TEST(Shake, IncrementalSqueezeEqualsOneShot)
{
    // {168, 168} fills the SHAKE128 rate exactly twice, and the 2 after 135 straddles the SHAKE256
    // rate at 136.
    const std::vector<std::vector<std::size_t>> absorbPlans = {{0}, {34}, {1, 1, 1, 200}, {168, 168}, {135, 2, 500}};
    // The first plan uses parentheses to get 600 squeezes of one byte; braces would make a list of
    // the two sizes 600 and 1. In the third, 167 + 1 ends exactly on a SHAKE128 block. The fourth
    // mixes empty requests with whole blocks, 504 being 3 * 168.
    const std::vector<std::vector<std::size_t>> squeezePlans = {
        std::vector<std::size_t>(600, 1),
        {3, 3, 3, 165, 168, 169, 1},
        {167, 1, 168, 136, 136, 1000},
        {0, 504, 168, 168, 0, 2},
        {7, 13, 31, 61, 127, 251, 509},
    };
    for (const auto& absorbPlan : absorbPlans) {
        for (const auto& squeezePlan : squeezePlans) {
            expectIncrementalEqualsOneShot<Shake128>(absorbPlan, squeezePlan);
            expectIncrementalEqualsOneShot<Shake256>(absorbPlan, squeezePlan);
        }
    }
}

TEST(Shake, AbsorbingAfterSqueezingIsRefused)
{
    Shake256 xof;
    xof.absorb(asBytes("abc"));
    // One byte of output is enough to close the input, since SHAKE pads the message before it
    // gives out anything.
    xof.squeeze(1);
    EXPECT_THROW(xof.absorb(asBytes("d")), std::logic_error);
}

} // namespace
} // namespace sorvanite
