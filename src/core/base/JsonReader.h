#pragma once

#include "base/JsonDecodingError.h"
#include "base/JsonEventSink.h"
#include "base/JsonLimits.h"

#include <cmath>
#include <concepts>
#include <expected>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Checked readers over nlohmann::json. Each refuses a wrong JSON type or a value out of range
// with a JsonDecodingError instead of converting or narrowing it (nlohmann alone turns 70000
// into a uint16_t 4464 and 2.5 into an int 2).
namespace sorvanite::JsonReader {

using Json = nlohmann::json;

// Parses a whole document; no value for text that is not JSON (including invalid UTF-8) or that
// passes `limits` (checked before anything is built). Every reader of outside bytes goes through
// here or parseOrThrow.
std::optional<Json> parse(std::string_view text, const JsonLimits& limits = {});

// Parses or throws JsonDecodingError: syntax for text that is not JSON, dataCorrupted for JSON
// that cannot be held (a number beyond the range of a double) or that passes `limits` (nested too
// deep, too many values; checked before anything is built).
Json parseOrThrow(std::string_view text, const JsonLimits& limits = {});

// Why parseChecked() gave no document: `beyondLimits` for JSON refused by the limits (nested too
// deep, too many values), else the text is not JSON or holds a value that cannot be held.
// `message` is the text parseOrThrow() throws for it ("JSON nests deeper than 128 levels").
struct ParseRefusal {
    bool beyondLimits = false;
    std::string message;
};

// parse(), telling a text refused by `limits` apart from one that is not JSON.
std::expected<Json, ParseRefusal> parseChecked(std::string_view text, const JsonLimits& limits = {});

// Reads the text without building a document, handing each value to `sink` as it is read, and
// throws what parseOrThrow() would throw for the same text and limits. `sink` never sees a value
// beyond the limits, so its own bookkeeping can rely on them; after a throw it may have seen any
// part of the text up to the fault.
void readEvents(std::string_view text, JsonEventSink& sink, const JsonLimits& limits = {});

// The path of member `key` in the value at `path`, as decoding errors name it: "key" at the top
// level, "path.key" below it.
std::string memberPath(std::string_view path, std::string_view key);

[[noreturn]] void throwTypeMismatch(std::string_view path, std::string_view expected, const Json& value);

template<std::integral T>
T readInt(const Json& value, T min = std::numeric_limits<T>::min(), T max = std::numeric_limits<T>::max(),
          std::string_view path = {})
{
    auto outOfRange = [&] {
        return JsonDecodingError(JsonDecodingError::Kind::dataCorrupted, std::string(path),
                                 "number " + value.dump() + " does not fit the expected integer range");
    };
    if (value.is_number_unsigned()) {
        auto number = value.get<std::uint64_t>();
        if (std::cmp_less(number, min) || std::cmp_greater(number, max))
            throw outOfRange();
        return static_cast<T>(number);
    }
    if (value.is_number_integer()) {
        auto number = value.get<std::int64_t>();
        if (std::cmp_less(number, min) || std::cmp_greater(number, max))
            throw outOfRange();
        return static_cast<T>(number);
    }
    if (value.is_number_float()) {
        // A whole number written with a fraction or exponent ("18.0", "1e2") is accepted; a real
        // fraction is not. Beyond 2^53 - 1 a double no longer tells which whole number was written
        // (an integer too large for 64 bits such as -9223372036854775809 is read as -2^63), so
        // such values are refused too.
        constexpr double largestExactWhole = 9007199254740991.0;
        double number = value.get<double>();
        if (!std::isfinite(number) || std::trunc(number) != number || std::fabs(number) > largestExactWhole)
            throw outOfRange();
        auto whole = static_cast<std::int64_t>(number);
        if (std::cmp_less(whole, min) || std::cmp_greater(whole, max))
            throw outOfRange();
        return static_cast<T>(whole);
    }
    throwTypeMismatch(path, "an integer", value);
}

bool readBool(const Json& value, std::string_view path = {});
double readDouble(const Json& value, std::string_view path = {});
std::string readString(const Json& value, std::string_view path = {});
std::vector<std::string> readStringArray(const Json& value, std::string_view path = {});
std::map<std::string, std::string> readStringMap(const Json& value, std::string_view path = {});

// The member `key` of an object, or nullptr when it is absent or null.
const Json* optionalMember(const Json& object, std::string_view key);

// The text of the member `key` of an object at `path`; none when it is absent or null; throws
// typeMismatch (naming memberPath(path, key)) when it is not a string.
std::optional<std::string> optionalString(const Json& object, std::string_view key, std::string_view path = {});

// The member `key` of an object; throws keyNotFound when it is absent or null.
const Json& requiredMember(const Json& object, std::string_view key, std::string_view path = {});

// Throws typeMismatch unless the value is an object.
void requireObject(const Json& value, std::string_view path = {});

} // namespace sorvanite::JsonReader
