/*
 * Compares SHA-256 digests with known values, as hex text. The same table feeds the one-shot
 * function and the streaming hasher, so both must agree on every input. A third test reuses one
 * hasher to show that finish() leaves it ready for a new message.
 */
#include "CryptoTestData.h"
#include "base/Hex.h"
#include "crypto/Sha256.h"

#include <gtest/gtest.h>

namespace sorvanite {
namespace {

struct DigestCase {
    std::string input;
    const char* digest; // as printed by sha256sum
};

// FinishStartsOver picks rows by index: 0 must stay the empty text and 1 must stay "abc".
const DigestCase kCases[] = {
    {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
    {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
     "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    {"The quick brown fox jumps over the lazy dog", "d7a8fbb307d7809469ca9abcb0082e4f8d5651e46d3cdb762d02d0bf37c9e592"},
    {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
};

TEST(Sha256, OneShotGivesTheKnownDigests)
{
    for (const auto& testCase : kCases) {
        auto digest = Sha256::hash(asBytes(testCase.input));
        ASSERT_TRUE(digest.has_value());
        EXPECT_EQ(Hex::encode(*digest), testCase.digest) << testCase.input.size();
    }
}

TEST(Sha256, StreamingInAnyPiecesEqualsOneShot)
{
    for (const auto& testCase : kCases) {
        // SHA-256 works on blocks of 64 bytes, so 63, 64 and 65 fall just below, on and just above
        // a block's edge and make the hasher carry remainders over.
        for (std::size_t piece : {1, 3, 63, 64, 65, 4096}) {
            ByteView input = asBytes(testCase.input);
            Sha256 hasher;
            // The empty input never enters this loop: finish() without any update() must give the
            // digest of the empty text.
            for (std::size_t offset = 0; offset < input.size(); offset += piece)
                hasher.update(input.subspan(offset, std::min(piece, input.size() - offset)));
            auto digest = hasher.finish();
            ASSERT_TRUE(digest.has_value());
            EXPECT_EQ(Hex::encode(*digest), testCase.digest) << testCase.input.size() << " in pieces of " << piece;
        }
    }
}

TEST(Sha256, FinishStartsOver)
{
    Sha256 hasher;
    hasher.update(asBytes("ignored"));
    ASSERT_TRUE(hasher.finish().has_value());
    // Had "ignored" stayed in the hasher, this would give the digest of "ignoredabc".
    hasher.update(asBytes("abc"));
    auto digest = hasher.finish();
    ASSERT_TRUE(digest.has_value());
    EXPECT_EQ(Hex::encode(*digest), kCases[1].digest);
    auto empty = hasher.finish();
    ASSERT_TRUE(empty.has_value());
    EXPECT_EQ(Hex::encode(*empty), kCases[0].digest);
}

} // namespace
} // namespace sorvanite
