#include "base/Hex.h"
#include "crypto/SecureBytes.h"
#include "crypto/SecureRandom.h"

#include <gtest/gtest.h>
#include <type_traits>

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
    bytes.resize(5);
    EXPECT_EQ(Hex::encode(bytes), "6162630000");
    bytes.append(asBytes("xy"));
    EXPECT_EQ(Hex::encode(bytes), "61626300007879");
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
    SecureBytes a(asBytes("same")), b(asBytes("same")), c(asBytes("sane")), d(asBytes("same!"));
    EXPECT_TRUE(a == b);
    EXPECT_FALSE(a == c);
    EXPECT_FALSE(a == d);
    EXPECT_TRUE(SecureBytes() == SecureBytes(0));
}

TEST(SecureRandom, DeliversTheRequestedNumberOfFreshBytes)
{
    auto first = SecureRandom::secureBytes(32);
    auto second = SecureRandom::bytes(32);
    ASSERT_TRUE(first.has_value());
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(first->size(), 32u);
    EXPECT_FALSE(first->equals(*second));
    EXPECT_TRUE(SecureRandom::bytes(0).has_value());
}

} // namespace
} // namespace sorvanite
