#pragma once

#include "base/JsonDecodingError.h"

#include <array>
#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

namespace sorvanite {

// Enumerations whose cases are stored as text. A specialization lists the raw value of every case
// in case order; the cases must be numbered 0, 1, 2... in that same order:
//
//   template<> struct RawValues<AppTheme> {
//       static constexpr std::array<std::string_view, 5> texts{"quantumCyanViolet", ...};
//   };
template<typename E>
struct RawValues;

template<typename E>
concept RawValueEnum = std::is_enum_v<E> && requires { RawValues<E>::texts; };

template<RawValueEnum E>
constexpr std::size_t caseCount()
{
    return RawValues<E>::texts.size();
}

// Every case, in declaration order.
template<RawValueEnum E>
constexpr std::array<E, caseCount<E>()> allCases()
{
    std::array<E, caseCount<E>()> cases{};
    for (std::size_t i = 0; i < cases.size(); ++i)
        cases[i] = static_cast<E>(i);
    return cases;
}

template<RawValueEnum E>
constexpr std::string_view rawValue(E value)
{
    return RawValues<E>::texts[static_cast<std::size_t>(value)];
}

// Exact, case-sensitive match of a raw value; no value for any other text (nothing is trimmed).
template<RawValueEnum E>
constexpr std::optional<E> fromRawValue(std::string_view text)
{
    const auto& texts = RawValues<E>::texts;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (texts[i] == text)
            return static_cast<E>(i);
    }
    return std::nullopt;
}

// Reads a case from its JSON text. A non-string is a type mismatch; a text that is no raw value
// is corrupted data. No default case is substituted.
template<RawValueEnum E>
E decodeRawValue(const nlohmann::json& value, std::string_view path = {})
{
    if (!value.is_string())
        throw JsonDecodingError(JsonDecodingError::Kind::typeMismatch, std::string(path),
                                std::string("expected a string, found ") + value.type_name());
    const auto& text = value.get_ref<const std::string&>();
    auto decoded = fromRawValue<E>(text);
    if (!decoded)
        throw JsonDecodingError(JsonDecodingError::Kind::dataCorrupted, std::string(path),
                                "\"" + text + "\" is not a known value");
    return *decoded;
}

} // namespace sorvanite
