#pragma once

#include "base/RawValueEnum.h"

namespace sorvanite {

// How grave a result is. Declared from the most to the least severe; compared by rank, so
// info < medium < high < critical.
enum class FindingSeverity { critical, high, medium, info };

template<>
struct RawValues<FindingSeverity> {
    static constexpr std::array<std::string_view, 4> texts{"Critical", "High", "Medium", "Info"};
};

// critical 3, high 2, medium 1, info 0.
constexpr int rank(FindingSeverity severity)
{
    return 3 - static_cast<int>(severity);
}

// These replace the built-in comparisons of the enumeration, which would follow declaration
// order (the reverse of severity).
constexpr bool operator<(FindingSeverity a, FindingSeverity b)
{
    return rank(a) < rank(b);
}
constexpr bool operator>(FindingSeverity a, FindingSeverity b)
{
    return b < a;
}
constexpr bool operator<=(FindingSeverity a, FindingSeverity b)
{
    return !(b < a);
}
constexpr bool operator>=(FindingSeverity a, FindingSeverity b)
{
    return !(a < b);
}

} // namespace sorvanite
