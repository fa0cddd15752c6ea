#include "base/Uuid.h"

#include "base/Hex.h"

#include <algorithm>
#include <openssl/rand.h>
#include <stdexcept>

namespace sorvanite {
namespace {

constexpr std::array<std::size_t, 4> kDashPositions{8, 13, 18, 23};

} // namespace

Uuid Uuid::random()
{
    std::array<std::uint8_t, 16> bytes{};
    if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1)
        throw std::runtime_error("The system random generator failed");
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);
    return Uuid(bytes);
}

std::optional<Uuid> Uuid::parse(std::string_view text)
{
    if (text.size() != 36)
        return std::nullopt;
    std::string digits;
    for (std::size_t i = 0; i < text.size(); ++i) {
        bool dash = i == kDashPositions[0] || i == kDashPositions[1] || i == kDashPositions[2]
            || i == kDashPositions[3];
        if (dash != (text[i] == '-'))
            return std::nullopt;
        if (!dash)
            digits.push_back(text[i]);
    }
    auto decoded = Hex::decode(digits);
    if (!decoded)
        return std::nullopt;
    std::array<std::uint8_t, 16> bytes{};
    std::copy(decoded->begin(), decoded->end(), bytes.begin());
    return Uuid(bytes);
}

std::string Uuid::string() const
{
    std::string hex = Hex::encodeUpper(m_bytes);
    for (auto position : kDashPositions)
        hex.insert(position, 1, '-');
    return hex;
}

} // namespace sorvanite
