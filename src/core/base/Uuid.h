#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace sorvanite {

// A random (version 4) UUID. Its text is the upper-case 8-4-4-4-12 form.
class Uuid {
public:
    // Throws std::runtime_error when the system random generator fails.
    static Uuid random();
    // No value when the system random generator fails.
    static std::optional<Uuid> tryRandom();
    static std::optional<Uuid> parse(std::string_view text);

    std::string string() const;
    const std::array<std::uint8_t, 16>& bytes() const { return m_bytes; }

    bool operator==(const Uuid&) const = default;

private:
    explicit Uuid(const std::array<std::uint8_t, 16>& bytes) : m_bytes(bytes) {}

    std::array<std::uint8_t, 16> m_bytes;
};

} // namespace sorvanite
