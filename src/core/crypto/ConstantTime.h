#pragma once

#include "base/Bytes.h"

#include <cstdint>
#include <span>

// Helpers for code that handles secrets: no branch and no memory index depends on their values.
namespace sorvanite::ConstantTime {

// Hides `value` from the optimiser so it cannot turn mask arithmetic back into a branch.
template<typename T>
inline T barrier(T value)
{
    asm volatile("" : "+r"(value));
    return value;
}

// 0xFF when `a` and `b` hold the same bytes, else 0x00. The sizes must match (they are public).
std::uint8_t equalMask(ByteView a, ByteView b);

// out[i] = mask ? a[i] : b[i], for a mask of 0xFF or 0x00; all three sizes must match.
void select(std::span<std::uint8_t> out, std::uint8_t mask, ByteView a, ByteView b);

// True when every byte is zero; the time depends only on the size.
bool isAllZero(ByteView bytes);

} // namespace sorvanite::ConstantTime
