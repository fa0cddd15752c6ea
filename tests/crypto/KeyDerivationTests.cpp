/*
 * Checks HKDF and PBKDF2, both over HMAC-SHA512, in two ways: against stored outputs, and against
 * a second computation of the same function. For HKDF that is an extract and expand loop written
 * here over OpenSSL's HMAC, and for PBKDF2 it is OpenSSL's own function. The lengths tested gather
 * around the 64-byte output block and the 128-byte hash block, where the number of blocks or the
 * handling of the key changes. Further tests fix the limits on lengths and iterations and the
 * error code for crossing them.
 */
#include "CryptoTestData.h"
#include "base/Hex.h"
#include "crypto/Hkdf.h"
#include "crypto/Pbkdf2.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <random>
#include <vector>

namespace sorvanite {
namespace {

using test::hexBytes;

struct HkdfVector {
    const char* name;
    Bytes secret;
    Bytes salt;
    Bytes info;
    std::size_t length;
    const char* expected;
};

// The end is exclusive and the parameters are int, so that range(0xb0, 0x100) can reach 0xff;
// 0x100 itself would not fit in a byte.
Bytes range(int first, int last)
{
    Bytes bytes;
    for (int value = first; value < last; ++value)
        bytes.push_back(static_cast<std::uint8_t>(value));
    return bytes;
}

// The inputs of the three basic RFC 5869 cases, with HMAC-SHA512 (outputs computed with an
// independent HMAC implementation).
const HkdfVector kHkdfVectors[] = {
    {"basic", Bytes(22, 0x0b), hexBytes("000102030405060708090a0b0c"), hexBytes("f0f1f2f3f4f5f6f7f8f9"), 42,
     "832390086cda71fb47625bb5ceb168e4c8e26a1a16ed34d9fc7fe92c1481579338da362cb8d9f925d7cb"},
    {"long inputs", range(0x00, 0x50), range(0x60, 0xb0), range(0xb0, 0x100), 82,
     "ce6c97192805b346e6161e821ed165673b84f400a2b514b2fe23d84cd189ddf1b695b48cbd1c8388441137b3ce28f16a"
     "a64ba33ba466b24df6cfcb021ecff235f6a2056ce3af1de44d572097a8505d9e7a93"},
    {"no salt, no info", Bytes(22, 0x0b), {}, {}, 42,
     "f5fa02b18298a72a8c23898a8703472c6eb179dc204c03425c970e3b164bf90fff22d04836d0e2343bac"},
};

TEST(Hkdf, KnownVectors)
{
    for (const auto& vector : kHkdfVectors) {
        SCOPED_TRACE(vector.name);
        auto derived = Hkdf::sha512(vector.secret, vector.salt, vector.info, vector.length);
        ASSERT_TRUE(derived.has_value()) << derived.error().message;
        EXPECT_EQ(Hex::encode(*derived), vector.expected);
    }
}

Bytes hmacSha512(ByteView key, ByteView data)
{
    Bytes mac(64);
    unsigned length = 0;
    HMAC(EVP_sha512(), key.data(), static_cast<int>(key.size()), data.data(), data.size(), mac.data(), &length);
    return mac;
}

// Extract and expand written out over plain HMAC-SHA512.
Bytes referenceHkdf(ByteView secret, ByteView salt, ByteView info, std::size_t length)
{
    // HKDF replaces a missing salt with 64 zero bytes, one hash output. The temporary behind the
    // view lives until the end of this statement, so it outlasts the HMAC call.
    Bytes pseudoRandomKey = hmacSha512(salt.empty() ? ByteView(Bytes(64)) : salt, secret);
    Bytes output, block;
    // Each block is the HMAC of the previous block, the info and a one-byte counter, and the first
    // has no previous block. The counter limits the output to 255 * 64 = 16320 bytes; beyond that
    // it would wrap to 0, so callers must stay within this length.
    for (std::uint8_t counter = 1; output.size() < length; ++counter) {
        Bytes input = block;
        input.insert(input.end(), info.begin(), info.end());
        input.push_back(counter);
        block = hmacSha512(pseudoRandomKey, input);
        output.insert(output.end(), block.begin(), block.end());
    }
    // The loop adds whole blocks and the surplus is cut here: for length 65 it makes 128 bytes and
    // keeps the first 65.
    output.resize(length);
    return output;
}

TEST(Hkdf, AgreesWithExtractAndExpandAtEveryBlockBoundary)
{
    Bytes secret = test::patternBytes(32, 1), salt = test::patternBytes(16, 2), info = test::patternBytes(9, 3);
    // 63, 64 and 65 surround the end of the first block, and 16320 is the longest output, which
    // uses all 255 counter values.
    for (std::size_t length : {1, 32, 63, 64, 65, 128, 129, 1000, 16320}) {
        auto derived = Hkdf::sha512(secret, salt, info, length);
        ASSERT_TRUE(derived.has_value()) << length;
        EXPECT_EQ(Bytes(derived->begin(), derived->end()), referenceHkdf(secret, salt, info, length)) << length;
    }
}

TEST(Hkdf, AcceptsEmptyInputs)
{
    auto derived = Hkdf::sha512({}, {}, {}, 64);
    ASSERT_TRUE(derived.has_value()) << derived.error().message;
    EXPECT_EQ(Bytes(derived->begin(), derived->end()), referenceHkdf({}, {}, {}, 64));
}

TEST(Hkdf, RefusesLengthsOutsideItsRange)
{
    // 16321 is 255 * 64 + 1, one byte more than the one-byte block counter can number.
    for (std::size_t length : {0, 16321}) {
        auto derived = Hkdf::sha512(asBytes("secret"), {}, {}, length);
        ASSERT_FALSE(derived.has_value());
        EXPECT_EQ(derived.error().code, CryptoError::Code::invalidParameter);
    }
}

struct Pbkdf2Vector {
    // A view carries its own length, so a password or salt with a zero byte inside is passed on
    // whole. Such entries in the table must state the length, 9 for the password and 5 for the
    // salt, as a plain literal would end at the zero.
    std::string_view password;
    std::string_view salt;
    std::uint32_t iterations;
    std::size_t length;
    const char* expected;
};

// The classic password/salt inputs with HMAC-SHA512.
const Pbkdf2Vector kPbkdf2Vectors[] = {
    {"password", "salt", 1, 64,
     "867f70cf1ade02cff3752599a3a53dc4af34c7a669815ae5d513554e1c8cf252c02d470a285a0501bad999bfe943c08f"
     "050235d7d68b1da55e63f73b60a57fce"},
    {"password", "salt", 2, 64,
     "e1d9c16aa681708a45f5c7c4e215ceb66e011a2e9f0040713f18aefdb866d53cf76cab2868a39b9f7840edce4fef5a82"
     "be67335c77a6068e04112754f27ccf4e"},
    {"password", "salt", 4096, 64,
     "d197b1b33db0143e018b12f3d1d1479e6cdebdcc97c5c0f87f6902e072f457b5143f30602641b3d55cd335988cb36b84"
     "376060ecd532e039b742a239434af2d5"},
    {"passwordPASSWORDpassword", "saltSALTsaltSALTsaltSALTsaltSALTsalt", 4096, 64,
     "8c0511f4c6e597c6ac6315d8f0362e225f3c501495ba23b868c005174dc4ee71115b59f9e60cd9532fa33e0f75aefe30"
     "225c583a186cd82bd4daea9724a3d3b8"},
    {std::string_view("pass\0word", 9), std::string_view("sa\0lt", 5), 4096, 64,
     "9d9e9c4cd21fe4be24d5b8244c759665f39d98fc12a9ca759bb021db3cfadf345844aebe70dd8b2f6966f25f3613e118"
     "7bbd24ed2ca43ed13b246e4675be7ab9"},
    {"password", "salt", 1, 100,
     "867f70cf1ade02cff3752599a3a53dc4af34c7a669815ae5d513554e1c8cf252c02d470a285a0501bad999bfe943c08f"
     "050235d7d68b1da55e63f73b60a57fce7b532e206c2967d4c7d2ffa460539fc4d4e5eec70125d74c6c7cf86d25284f29"
     "7907fcea"},
};

TEST(Pbkdf2, KnownVectors)
{
    for (const auto& vector : kPbkdf2Vectors) {
        SCOPED_TRACE(testing::Message() << vector.iterations << " iterations, " << vector.length << " bytes");
        auto derived = Pbkdf2::hmacSha512(asBytes(vector.password), asBytes(vector.salt), vector.iterations, vector.length);
        ASSERT_TRUE(derived.has_value()) << derived.error().message;
        // PBKDF2 computes each 64-byte block separately, so the 100-byte vector begins with the
        // same 64 bytes as the first one, which has equal inputs.
        EXPECT_EQ(Hex::encode(*derived), vector.expected);
    }
}

// OpenSSL's own PBKDF2 with HMAC-SHA512, the reference for the cases below.
Bytes openSslPbkdf2(ByteView password, ByteView salt, std::uint32_t iterations, std::size_t length)
{
    // An empty view may hold a null pointer, so OpenSSL gets the address of this byte along with a
    // length of 0 and never reads it as input.
    static const std::uint8_t empty = 0;
    Bytes derived(length);
    int done = PKCS5_PBKDF2_HMAC(reinterpret_cast<const char*>(password.empty() ? &empty : password.data()),
                                 static_cast<int>(password.size()), salt.empty() ? &empty : salt.data(),
                                 static_cast<int>(salt.size()), static_cast<int>(iterations), EVP_sha512(),
                                 static_cast<int>(length), derived.data());
    EXPECT_EQ(done, 1);
    return derived;
}

// Passwords around the 128-byte block (longer ones are hashed first), salts around the point
// where salt and block counter no longer fit the first block, outputs around the 64-byte block,
// then random sizes and iteration counts.
TEST(Pbkdf2, AgreesWithOpenSslAroundEveryBoundaryAndOnRandomInputs)
{
    struct Case {
        std::size_t password;
        std::size_t salt;
        std::uint32_t iterations;
        std::size_t length;
    };
    // In the inner hash the salt shares a 128-byte block with the 4-byte counter and at least 17
    // bytes of SHA-512 padding. A salt of 107 just fits, since 107 + 4 + 17 = 128, and 108 spills
    // into another block. At 124 the salt and counter fill the block by themselves.
    std::vector<Case> cases = {
        {0, 0, 1, 1},      {1, 0, 2, 64},      {127, 16, 3, 65},  {128, 16, 4, 63},   {129, 16, 5, 128},
        {200, 107, 2, 129}, {32, 108, 2, 200}, {32, 111, 3, 32},  {32, 112, 3, 127},  {32, 124, 2, 64},
        {32, 128, 1, 192}, {300, 200, 50, 200}, {256, 1, 1, 1},   {64, 64, 17, 100},  {0, 200, 9, 193},
    };
    // The seed is fixed and the standard defines the sequence of mt19937, so a failing case comes
    // back on each run. Taking the remainder keeps it so, whereas the results of the standard
    // distributions differ between libraries.
    std::mt19937 random(0x5EED);
    auto below = [&](std::uint32_t bound) { return static_cast<std::uint32_t>(random() % bound); };
    // Passwords get 0 to 300 bytes and salts 0 to 200. Iterations and output length have 1 added
    // because zero is refused for both.
    for (int n = 0; n < 120; ++n)
        cases.push_back({below(301), below(201), 1 + below(50), 1 + below(200)});
    for (std::size_t n = 0; n < cases.size(); ++n) {
        const Case& c = cases[n];
        SCOPED_TRACE(testing::Message() << "password " << c.password << ", salt " << c.salt << ", " << c.iterations
                                        << " iterations, " << c.length << " bytes");
        Bytes password = test::patternBytes(c.password, static_cast<std::uint8_t>(n));
        // The offset gives the salt a different seed from the password. With 135 cases the largest
        // seed is 134 + 101 = 235, which still fits in a byte.
        Bytes salt = test::patternBytes(c.salt, static_cast<std::uint8_t>(n + 101));
        auto derived = Pbkdf2::hmacSha512(password, salt, c.iterations, c.length);
        ASSERT_TRUE(derived.has_value()) << derived.error().message;
        EXPECT_EQ(Bytes(derived->begin(), derived->end()), openSslPbkdf2(password, salt, c.iterations, c.length));
    }
}

TEST(Pbkdf2, RefusesZeroIterationsAndZeroLength)
{
    std::array<CryptoResult<SecureBytes>, 2> results = {Pbkdf2::hmacSha512(asBytes("p"), asBytes("s"), 0, 32),
                                                        Pbkdf2::hmacSha512(asBytes("p"), asBytes("s"), 1, 0)};
    for (const auto& derived : results) {
        ASSERT_FALSE(derived.has_value());
        EXPECT_EQ(derived.error().code, CryptoError::Code::invalidParameter);
    }
    EXPECT_TRUE(Pbkdf2::hmacSha512({}, {}, 1, 32).has_value()) << "empty password and salt are allowed";

    // More than 2^32 - 1 output blocks cannot be numbered; refused before anything is allocated.
    auto tooLong = Pbkdf2::hmacSha512(asBytes("p"), asBytes("s"), 1, std::size_t{64} << 32);
    // 64 << 32 bytes is 2^32 blocks of 64, exactly one more than the 32-bit block counter, which
    // starts at 1, can number.
    ASSERT_FALSE(tooLong.has_value());
    EXPECT_EQ(tooLong.error().code, CryptoError::Code::invalidParameter);
}

} // namespace
} // namespace sorvanite
