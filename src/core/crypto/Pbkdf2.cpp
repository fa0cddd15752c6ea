#include "crypto/Pbkdf2.h"

#include "crypto/Secret.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <limits>
#include <openssl/sha.h>

// PBKDF2's cost is its iterations, each an HMAC of the previous 64-byte block: with the inner and
// outer SHA-512 states of the passphrase prepared once, an iteration is two compressions of one
// block each. OpenSSL 3 reaches its assembly compression function only through the low-level
// SHA512_* calls, which it marks deprecated in favour of EVP (where every iteration pays for
// whole HMAC contexts); they are used here, and only here, with that warning silenced around them.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

namespace sorvanite::Pbkdf2 {
namespace {

static_assert(std::endian::native == std::endian::little, "digest words are byte-swapped to big-endian");

constexpr std::size_t kBlockSize = SHA512_CBLOCK;
constexpr std::size_t kDigestSize = SHA512_DIGEST_LENGTH;
constexpr std::size_t kWords = kDigestSize / 8;

using Block = std::array<std::uint8_t, kBlockSize>;
using Digest = std::array<std::uint8_t, kDigestSize>;
using Words = std::array<std::uint64_t, kWords>;

// HMAC-SHA512 under one key: the SHA-512 contexts after the key block xor ipad and xor opad.
struct KeyedHmac {
    SHA512_CTX inner;
    SHA512_CTX outer;
};

void prepare(KeyedHmac& hmac, ByteView password)
{
    // Keys longer than a block are hashed first; shorter ones are padded with zeros.
    Secret<Block> key;
    if (password.size() > kBlockSize)
        SHA512(password.data(), password.size(), key->data());
    else
        std::ranges::copy(password, key->begin());
    Secret<Block> padded;
    for (std::size_t i = 0; i < kBlockSize; ++i)
        padded.get()[i] = static_cast<std::uint8_t>(key.get()[i] ^ 0x36);
    SHA512_Init(&hmac.inner);
    SHA512_Update(&hmac.inner, padded->data(), kBlockSize);
    for (std::size_t i = 0; i < kBlockSize; ++i)
        padded.get()[i] = static_cast<std::uint8_t>(key.get()[i] ^ 0x5C);
    SHA512_Init(&hmac.outer);
    SHA512_Update(&hmac.outer, padded->data(), kBlockSize);
}

// The state words of `context` as the big-endian digest bytes they stand for, at `out`.
void storeDigest(std::uint8_t* out, const SHA512_CTX& context)
{
    for (std::size_t i = 0; i < kWords; ++i) {
        std::uint64_t word = std::byteswap(context.h[i]);
        std::memcpy(out + 8 * i, &word, 8);
    }
}

// T_index = U_1 xor ... xor U_iterations, with U_1 = HMAC(salt || INT(index)) and each further U
// the HMAC of the one before, into `out` (at most 64 bytes).
void deriveBlock(const KeyedHmac& hmac, ByteView salt, std::uint32_t index, std::uint32_t iterations,
                 std::span<std::uint8_t> out)
{
    const std::uint8_t counter[4] = {static_cast<std::uint8_t>(index >> 24), static_cast<std::uint8_t>(index >> 16),
                                     static_cast<std::uint8_t>(index >> 8), static_cast<std::uint8_t>(index)};
    Secret<SHA512_CTX> work;
    Secret<Digest> innerDigest;
    work.get() = hmac.inner;
    SHA512_Update(&work.get(), salt.data(), salt.size());
    SHA512_Update(&work.get(), counter, sizeof counter);
    SHA512_Final(innerDigest->data(), &work.get());
    work.get() = hmac.outer;
    SHA512_Update(&work.get(), innerDigest->data(), kDigestSize);

    // From here on every message is one 64-byte U after a whole key block, so both hashes of an
    // iteration are one compression of the same block: U, the padding byte, zeros, and the
    // message length of 128 + 64 bytes in bits in the last two bytes. Only the first 64 bytes
    // change, and the sum stays in state words until the end.
    Secret<Block> block;
    SHA512_Final(block->data(), &work.get());
    block.get()[kDigestSize] = 0x80;
    block.get()[kBlockSize - 2] = static_cast<std::uint8_t>((kBlockSize + kDigestSize) * 8 >> 8);
    block.get()[kBlockSize - 1] = static_cast<std::uint8_t>((kBlockSize + kDigestSize) * 8);
    Secret<Words> sum;
    for (std::size_t i = 0; i < kWords; ++i) {
        std::uint64_t word;
        std::memcpy(&word, block->data() + 8 * i, 8);
        sum.get()[i] = std::byteswap(word);
    }
    for (std::uint32_t iteration = 1; iteration < iterations; ++iteration) {
        std::memcpy(work->h, hmac.inner.h, sizeof work->h);
        SHA512_Transform(&work.get(), block->data());
        storeDigest(block->data(), work.get());
        std::memcpy(work->h, hmac.outer.h, sizeof work->h);
        SHA512_Transform(&work.get(), block->data());
        storeDigest(block->data(), work.get());
        for (std::size_t i = 0; i < kWords; ++i)
            sum.get()[i] ^= work->h[i];
    }

    Secret<Digest> result;
    for (std::size_t i = 0; i < kWords; ++i) {
        std::uint64_t word = std::byteswap(sum.get()[i]);
        std::memcpy(result->data() + 8 * i, &word, 8);
    }
    std::copy_n(result->begin(), out.size(), out.begin());
}

} // namespace

CryptoResult<SecureBytes> hmacSha512(ByteView password, ByteView salt, std::uint32_t iterations, std::size_t length)
{
    if (iterations == 0 || length == 0)
        return cryptoFailure(CryptoError::Code::invalidParameter, "PBKDF2 needs at least one iteration and one byte");
    if ((length - 1) / kDigestSize >= std::numeric_limits<std::uint32_t>::max())
        return cryptoFailure(CryptoError::Code::invalidParameter, "PBKDF2 output is limited to 2^32 - 1 blocks");

    Secret<KeyedHmac> hmac;
    prepare(hmac.get(), password);
    SecureBytes output(length);
    for (std::size_t offset = 0; offset < length; offset += kDigestSize) {
        auto index = static_cast<std::uint32_t>(offset / kDigestSize + 1);
        deriveBlock(hmac.get(), salt, index, iterations,
                    output.span().subspan(offset, std::min(kDigestSize, length - offset)));
    }
    return output;
}

} // namespace sorvanite::Pbkdf2

#pragma GCC diagnostic pop
