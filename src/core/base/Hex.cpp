/*
 * Converts bytes to hexadecimal text in either case and back. Both encoders share one loop and
 * differ only in their digit string, while decode() reads each pair of characters through
 * digitValue().
 */
#include "base/Hex.h"

namespace sorvanite::Hex {
namespace {

std::string encodeWith(ByteView bytes, const char* digits)
{
    std::string out;
    out.reserve(bytes.size() * 2);
    for (auto byte : bytes) {
        out.push_back(digits[byte >> 4]);
        out.push_back(digits[byte & 0x0F]);
    }
    return out;
}

} // namespace

int digitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::string encode(ByteView bytes) { return encodeWith(bytes, "0123456789abcdef"); }

std::string encodeUpper(ByteView bytes) { return encodeWith(bytes, "0123456789ABCDEF"); }

std::optional<Bytes> decode(std::string_view text)
{
    // An even length also guarantees that text[i + 1] exists in the loop. Empty text decodes to an
    // empty value, not to none.
    if (text.size() % 2 != 0)
        return std::nullopt;
    Bytes out;
    out.reserve(text.size() / 2);
    for (std::size_t i = 0; i < text.size(); i += 2) {
        int high = digitValue(text[i]);
        int low = digitValue(text[i + 1]);
        if (high < 0 || low < 0)
            return std::nullopt;
        // The first digit is the high half: "4f" gives 4 << 4 | 15, which is 0x4F.
        out.push_back(static_cast<std::uint8_t>(high << 4 | low));
    }
    return out;
}

} // namespace sorvanite::Hex
