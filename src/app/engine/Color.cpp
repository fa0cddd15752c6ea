#include "engine/Color.h"

#include "base/Hex.h"

#include <cstdint>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace sorvanite {
namespace {

// Letters, marks and numbers of every script.
bool isAlphanumeric(UChar32 character)
{
    constexpr std::uint32_t alphanumericCategories = U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK;
    return character >= 0 && (U_GET_GC_MASK(character) & alphanumericCategories) != 0;
}

// `text` without the characters that are not alphanumeric at either end. Invalid UTF-8 counts as
// a character that is not alphanumeric.
std::string_view trimmedToAlphanumerics(std::string_view text)
{
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    // One walk over the code points: from the first alphanumeric one to the end of the last.
    std::int32_t first = -1;
    std::int32_t lastEnd = 0;
    for (std::int32_t offset = 0; offset < length;) {
        std::int32_t start = offset;
        UChar32 character;
        U8_NEXT(bytes, offset, length, character);
        if (!isAlphanumeric(character))
            continue;
        if (first < 0)
            first = start;
        lastEnd = offset;
    }
    if (first < 0)
        return {};
    return text.substr(static_cast<std::size_t>(first), static_cast<std::size_t>(lastEnd - first));
}

} // namespace

std::optional<Color> Color::fromHex(std::string_view text)
{
    // Texts that long cannot hold six digits after trimming ends; keeps ICU's 32-bit offsets safe.
    if (text.size() > (std::size_t(1) << 30))
        return std::nullopt;
    std::string_view digits = trimmedToAlphanumerics(text);
    // Six user-perceived characters that are each a hexadecimal digit are six ASCII bytes.
    if (digits.size() != 6)
        return std::nullopt;
    std::uint32_t value = 0;
    for (char digit : digits) {
        int digitValue = Hex::digitValue(digit);
        if (digitValue < 0)
            return std::nullopt;
        value = value << 4 | static_cast<std::uint32_t>(digitValue);
    }
    return Color{
        static_cast<double>((value >> 16) & 0xFF) / 255.0,
        static_cast<double>((value >> 8) & 0xFF) / 255.0,
        static_cast<double>(value & 0xFF) / 255.0,
        1.0,
    };
}

} // namespace sorvanite
