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
    // A random UUID, or the nil UUID when the system random generator fails: for records whose
    // content must reach the user even when no fresh identifier can be drawn (a match, a finding).
    static Uuid randomOrNil();
    // The all-zero UUID, which no random UUID equals.
    static Uuid nil() { return Uuid(std::array<std::uint8_t, 16>{}); }
    static std::optional<Uuid> parse(std::string_view text);

    // The text of a random generator failure, as random() throws it and callers report it.
    static constexpr std::string_view randomFailureText = "The system random generator failed";

    // While one exists, every random draw on every thread fails, as when the system generator
    // cannot be seeded; lets tests reach the failure paths of the callers.
    class SimulatedRandomFailure {
    public:
        SimulatedRandomFailure();
        ~SimulatedRandomFailure();
        SimulatedRandomFailure(const SimulatedRandomFailure&) = delete;
        SimulatedRandomFailure& operator=(const SimulatedRandomFailure&) = delete;
    };

    std::string string() const;
    const std::array<std::uint8_t, 16>& bytes() const { return m_bytes; }

    bool operator==(const Uuid&) const = default;

private:
    explicit Uuid(const std::array<std::uint8_t, 16>& bytes) : m_bytes(bytes) {}

    std::array<std::uint8_t, 16> m_bytes;
};

} // namespace sorvanite
