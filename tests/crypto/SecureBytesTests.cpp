/*
 * Checks an owning byte buffer that moves freely but is copied only through an explicit call, and
 * where its memory comes from. The first tests compare content as text or hex; the later ones ask
 * OpenSSL whether a buffer lies in its secure heap. That heap is one arena for the whole process,
 * so the test that fills it has to let its buffers go again. A last test covers the random source.
 */
#include "base/Hex.h"
#include "crypto/MlKem.h"
#include "crypto/SecureBytes.h"
#include "crypto/SecureRandom.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <type_traits>
#include <vector>

namespace sorvanite {
namespace {

static_assert(!std::is_copy_constructible_v<SecureBytes>, "copies must be explicit");
static_assert(!std::is_copy_assignable_v<SecureBytes>);
static_assert(std::is_nothrow_move_constructible_v<SecureBytes>);
static_assert(std::is_convertible_v<const SecureBytes&, ByteView>, "usable wherever bytes are read");

TEST(SecureBytes, HoldsWhatItIsGiven)
{
    SecureBytes zeros(4);
    EXPECT_EQ(Hex::encode(zeros), "00000000");
    SecureBytes copied(asBytes("key"));
    EXPECT_EQ(asText(copied.view()), "key");
    EXPECT_TRUE(SecureBytes().empty());
    EXPECT_EQ(SecureBytes(0).size(), 0u);
}

TEST(SecureBytes, AdoptTakesTheBytesAndEmptiesTheSource)
{
    Bytes source = toBytes("passphrase");
    SecureBytes adopted = SecureBytes::adopt(std::move(source));
    EXPECT_EQ(asText(adopted.view()), "passphrase");
    EXPECT_TRUE(source.empty()); // NOLINT(bugprone-use-after-move): adopt leaves it empty on purpose
}

TEST(SecureBytes, MovesHandOverTheBufferAndCopiesAreIndependent)
{
    SecureBytes original(asBytes("secret"));
    // Taken before the move: finding the same pointer afterwards proves that the allocation itself
    // changed hands.
    const std::uint8_t* buffer = original.data();
    SecureBytes moved(std::move(original));
    EXPECT_EQ(moved.data(), buffer);
    EXPECT_TRUE(original.empty()); // NOLINT(bugprone-use-after-move)

    SecureBytes copy = moved.copy();
    EXPECT_NE(copy.data(), moved.data());
    copy[0] = 'S';
    EXPECT_EQ(asText(moved.view()), "secret");
    EXPECT_EQ(asText(copy.view()), "Secret");

    SecureBytes target(asBytes("old"));
    target = std::move(copy);
    EXPECT_EQ(asText(target.view()), "Secret");
}

TEST(SecureBytes, ResizeAppendAssignAndClearKeepTheContentRight)
{
    SecureBytes bytes(asBytes("abcdef"));
    bytes.resize(3);
    EXPECT_EQ(asText(bytes.view()), "abc");
    // Growing again must give zeros, not the old "de" that lay behind "abc": 616263 becomes
    // 6162630000.
    bytes.resize(5);
    EXPECT_EQ(Hex::encode(bytes), "6162630000");
    bytes.append(asBytes("xy"));
    EXPECT_EQ(Hex::encode(bytes), "61626300007879");
    // The view points into the buffer that is being extended, so its bytes must survive even if
    // append needs a new allocation. The first two, 6162, come out again at the end.
    bytes.append(bytes.subview(0, 2)); // from itself
    EXPECT_EQ(Hex::encode(bytes), "616263000078796162");
    bytes.assign(asBytes("new"));
    EXPECT_EQ(asText(bytes.view()), "new");
    bytes.clear();
    EXPECT_TRUE(bytes.empty());
    EXPECT_EQ(bytes.data(), nullptr);
}

TEST(SecureBytes, ComparesContentAndSize)
{
    // c differs from a in one byte at the same length; d begins with all of a and differs only by
    // being longer.
    SecureBytes a(asBytes("same")), b(asBytes("same")), c(asBytes("sane")), d(asBytes("same!"));
    EXPECT_TRUE(a == b);
    EXPECT_FALSE(a == c);
    EXPECT_FALSE(a == d);
    EXPECT_TRUE(SecureBytes() == SecureBytes(0));
}

// OpenSSL decides this by the address alone, so a buffer from the ordinary heap gives false
// however it was made.
bool inSecureHeap(const SecureBytes& bytes) { return CRYPTO_secure_allocated(bytes.data()) != 0; }

// Long-lived secrets sit in OpenSSL's secure heap: locked in memory and left out of core dumps.
TEST(SecureBytes, SecretsLiveInTheSecureHeap)
{
    SecureBytes key(32);
    ASSERT_TRUE(CRYPTO_secure_malloc_initialized()) << "the first buffer sets the arena up";
    EXPECT_TRUE(inSecureHeap(key));
    EXPECT_TRUE(inSecureHeap(SecureBytes(asBytes("passphrase"))));
    EXPECT_TRUE(inSecureHeap(key.copy()));
    // Growing may need a new allocation, which has to come from the arena as well.
    key.resize(48);
    EXPECT_TRUE(inSecureHeap(key));

    auto pair = MlKem1024::generateKeyPair();
    ASSERT_TRUE(pair);
    EXPECT_TRUE(inSecureHeap(pair->seed));
    EXPECT_TRUE(inSecureHeap(pair->decapsulationKey.bytes()));
    auto random = SecureRandom::secureBytes(32);
    ASSERT_TRUE(random);
    EXPECT_TRUE(inSecureHeap(*random));
}

// When the arena is short of room, buffers come from the ordinary heap and behave the same; the
// arena keeps room for OpenSSL's own secrets, and buffers go back to it once it has room again.
TEST(SecureBytes, FallsBackToTheOrdinaryHeapWhenTheSecureHeapIsFull)
{
    // Empties this thread's OpenSSL error queue, so that the check after the loop sees only errors
    // raised by filling the arena.
    ERR_clear_error();
    std::vector<SecureBytes> held;
    // Takes 16 KiB at a time until a buffer lands outside the arena. At most 64 of them fit into 1
    // MiB, so the bound of 256 is reached only if the loop would never end. The last buffer held
    // is the first ordinary one.
    do {
        held.emplace_back(std::size_t(16) << 10);
        ASSERT_LT(held.size(), 256u) << "a 1 MiB arena is full long before this";
    } while (inSecureHeap(held.back()));
    EXPECT_EQ(ERR_peek_error(), 0u) << "a full arena is not an error";

    // A reference into the vector: it stays valid only while nothing is added to held.
    SecureBytes& ordinary = held.back();
    EXPECT_EQ(ordinary.size(), std::size_t(16) << 10);
    EXPECT_TRUE(std::ranges::all_of(ordinary, [](std::uint8_t byte) { return byte == 0; }));
    ordinary.assign(asBytes("fallback"));
    EXPECT_FALSE(inSecureHeap(ordinary));
    ordinary.append(asBytes("!"));
    EXPECT_EQ(asText(ordinary.view()), "fallback!");
    SecureBytes copy = ordinary.copy();
    SecureBytes moved(std::move(ordinary));
    EXPECT_TRUE(moved == copy);

    // OpenSSL still finds room for a private key of its own.
    void* openSslSecret = CRYPTO_secure_malloc(4096, nullptr, 0);
    EXPECT_NE(openSslSecret, nullptr);
    EXPECT_TRUE(CRYPTO_secure_allocated(openSslSecret));
    CRYPTO_secure_free(openSslSecret, nullptr, 0);

    // Too large for the arena at any time.
    SecureBytes large(std::size_t(2) << 20);
    EXPECT_FALSE(inSecureHeap(large));
    // Writing the last byte shows that the whole 2 MiB can be used.
    large[large.size() - 1] = 1;

    // Gives the arena its room back, so the next small buffer must land there again.
    held.clear();
    EXPECT_TRUE(inSecureHeap(SecureBytes(64)));
}

TEST(SecureRandom, DeliversTheRequestedNumberOfFreshBytes)
{
    auto first = SecureRandom::secureBytes(32);
    auto second = SecureRandom::bytes(32);
    ASSERT_TRUE(first.has_value());
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(first->size(), 32u);
    // Two independent draws of 32 bytes are equal with a chance of 1 in 2^256, so a match means
    // the bytes are not fresh.
    EXPECT_FALSE(first->equals(*second));
    // Asking for no bytes is a success with nothing in it, not an error.
    EXPECT_TRUE(SecureRandom::bytes(0).has_value());
}

} // namespace
} // namespace sorvanite
