#include "engine/Color.h"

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
    std::int32_t begin = 0;
    while (begin < length) {
        std::int32_t next = begin;
        UChar32 character;
        U8_NEXT(bytes, next, length, character);
        if (isAlphanumeric(character))
            break;
        begin = next;
    }
    std::int32_t end = length;
    while (end > begin) {
        std::int32_t previous = end;
        UChar32 character;
        U8_PREV(bytes, begin, previous, character);
        if (isAlphanumeric(character))
            break;
        end = previous;
    }
    return text.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin));
}

int hexDigitValue(char digit)
{
    if (digit >= '0' && digit <= '9')
        return digit - '0';
    if (digit >= 'a' && digit <= 'f')
        return digit - 'a' + 10;
    if (digit >= 'A' && digit <= 'F')
        return digit - 'A' + 10;
    return -1;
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
        int digitValue = hexDigitValue(digit);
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
