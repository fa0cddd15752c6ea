/*
 * Branch-free comparison, selection and zero test, which fold their input into one byte and turn
 * that into a full mask.
 */
#include "crypto/ConstantTime.h"

#include <cassert>

namespace sorvanite::ConstantTime {
namespace {

// 0xFF when `difference` is zero, else 0x00.
std::uint8_t zeroMask(std::uint8_t difference)
{
    std::uint32_t wide = barrier<std::uint32_t>(difference);
    // Zero wraps to 0xFFFFFFFF, whose bits 8 to 15 give 0xFF; 1 to 255 become 0 to 254, which the
    // shift reduces to 0x00.
    return static_cast<std::uint8_t>((wide - 1) >> 8);
}

} // namespace

std::uint8_t equalMask(ByteView a, ByteView b)
{
    assert(a.size() == b.size());
    std::uint8_t difference = 0;
    // No early exit, so the time does not show where the first difference lies.
    for (std::size_t i = 0; i < a.size(); ++i)
        difference |= static_cast<std::uint8_t>(a[i] ^ b[i]);
    return zeroMask(difference);
}

void select(std::span<std::uint8_t> out, std::uint8_t mask, ByteView a, ByteView b)
{
    assert(out.size() == a.size() && a.size() == b.size());
    std::uint8_t keep = barrier(mask);
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<std::uint8_t>((a[i] & keep) | (b[i] & ~keep));
}

bool isAllZero(ByteView bytes)
{
    std::uint8_t any = 0;
    for (auto byte : bytes)
        any |= byte;
    return zeroMask(any) != 0;
}

} // namespace sorvanite::ConstantTime
