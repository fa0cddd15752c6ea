/*
 * Turns bytes into padded Base64 text and back. Encoding packs three bytes into a 24-bit number
 * and reads four 6-bit indexes from it; decoding reverses this with a table built at compile time
 * from the same alphabet, so the two directions cannot drift apart. decode() checks the length and
 * reserves the output before decodeInto() runs, and decodeInto() relies on that length check for
 * its indexing.
 */
#include "base/Base64.h"

#include <array>
#include <openssl/crypto.h>

namespace sorvanite::Base64 {
namespace {

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::uint8_t kInvalid = 0xFF;

constexpr std::array<std::uint8_t, 256> makeDecodeTable()
{
    std::array<std::uint8_t, 256> table{};
    // Characters outside the alphabet keep this mark, which no 6-bit value (0 to 63) equals. "="
    // is among them, so padding anywhere but at the end of the text fails the lookup.
    table.fill(kInvalid);
    for (std::size_t i = 0; i < kAlphabet.size(); ++i)
        table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::uint8_t>(i);
    return table;
}

constexpr auto kDecodeTable = makeDecodeTable();

// Decodes into `out`; false at the first character that breaks the rules.
bool decodeInto(std::string_view text, Bytes& out)
{
    for (std::size_t i = 0; i < text.size(); i += 4) {
        bool last = i + 4 == text.size();
        std::size_t padding = 0;
        if (last) {
            if (text[i + 3] == '=')
                padding = text[i + 2] == '=' ? 2 : 1;
        }
        std::uint32_t chunk = 0;
        for (std::size_t j = 0; j < 4 - padding; ++j) {
            std::uint8_t value = kDecodeTable[static_cast<unsigned char>(text[i + j])];
            if (value == kInvalid)
                return false;
            // The first character fills the top six bits: "TWFu" gives 19, 22, 5 and 46, together
            // 0x4D616E, the bytes of "Man".
            chunk |= std::uint32_t(value) << (18 - 6 * j);
        }
        // Two characters carry 12 bits for one byte, so the low four must be zero: "QQ==" gives
        // 0x41, while "QR==" leaves 0x1000 and is refused. Each byte string thus has one accepted
        // spelling.
        if (padding == 2 && (chunk & 0xFFFF) != 0)
            return false;
        if (padding == 1 && (chunk & 0xFF) != 0)
            return false;
        out.push_back(static_cast<std::uint8_t>(chunk >> 16));
        if (padding < 2)
            out.push_back(static_cast<std::uint8_t>(chunk >> 8));
        if (padding < 1)
            out.push_back(static_cast<std::uint8_t>(chunk));
    }
    return true;
}

} // namespace

std::string encode(ByteView bytes)
{
    std::string out;
    // Rounds up to whole groups: 4 bytes need (4 + 2) / 3 * 4 = 8 characters.
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        std::uint32_t chunk = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
        out.push_back(kAlphabet[(chunk >> 18) & 63]);
        out.push_back(kAlphabet[(chunk >> 12) & 63]);
        out.push_back(kAlphabet[(chunk >> 6) & 63]);
        out.push_back(kAlphabet[chunk & 63]);
    }
    std::size_t rest = bytes.size() - i;
    if (rest == 1) {
        std::uint32_t chunk = bytes[i] << 16;
        out.push_back(kAlphabet[(chunk >> 18) & 63]);
        out.push_back(kAlphabet[(chunk >> 12) & 63]);
        out.append("==");
    } else if (rest == 2) {
        std::uint32_t chunk = (bytes[i] << 16) | (bytes[i + 1] << 8);
        out.push_back(kAlphabet[(chunk >> 18) & 63]);
        out.push_back(kAlphabet[(chunk >> 12) & 63]);
        out.push_back(kAlphabet[(chunk >> 6) & 63]);
        out.push_back('=');
    }
    return out;
}

std::optional<Bytes> decode(std::string_view text)
{
    if (text.size() % 4 != 0)
        return std::nullopt;
    Bytes out;
    out.reserve(text.size() / 4 * 3); // never reallocates, so no copy is left behind
    if (!decodeInto(text, out)) {
        // What was decoded before the fault may be part of a key; it is cleansed, not just freed.
        if (!out.empty())
            OPENSSL_cleanse(out.data(), out.size());
        return std::nullopt;
    }
    return out;
}

} // namespace sorvanite::Base64
