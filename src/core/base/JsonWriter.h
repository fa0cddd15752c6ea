#pragma once

#include <cstddef>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

// The one JSON writer for what the system stores and exports.
//
// compact: no white space, object members in the order they were inserted (records are built in
//          declaration order).
// prettySorted: one member per line, two-space indentation, "key" : value, keys sorted by their
//          UTF-8 bytes, empty containers as [] and {}.
// Both write "/" as "\/", keep non-ASCII characters as UTF-8, replace invalid UTF-8 with U+FFFD,
// and write numbers in their shortest round-trip form.
namespace sorvanite::JsonWriter {

enum class Style { compact, prettySorted };

class EncodingError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Throws EncodingError for a number that is not finite.
std::string write(const nlohmann::ordered_json& value, Style style);
std::string write(const nlohmann::json& value, Style style);

// An array whose elements are made one at a time as they are written: `count` elements, the i-th
// given by `element(i)`. A long one thus never exists whole as a JSON value.
struct StreamedArray {
    std::size_t count = 0;
    std::function<nlohmann::ordered_json(std::size_t)> element;
};

// The text of write() for `object` with the value of its member `key` replaced by the array
// `array`: the member keeps its place, and each element is made, written and let go before the
// next, so that writing costs the text and one element's value. Throws std::invalid_argument when
// `object` is no object or holds no member `key`, and EncodingError as write() does.
std::string write(const nlohmann::ordered_json& object, std::string_view key, const StreamedArray& array,
                  Style style);

// The text of write(), or none once it would grow past `maximumBytes`: writing stops there, so a
// document whose pretty form is many times its own size (deep indentation, one line per value)
// costs no more than the bound. Throws EncodingError as write() does.
std::optional<std::string> writeBounded(const nlohmann::json& value, Style style, std::size_t maximumBytes);

// For a secret that must not pass through a JSON value: the object is written with a placeholder
// of the secret's length as the value of its first member `key`, then the secret is written over
// the placeholder in the text itself, which keeps its size and its storage. Overwrites and
// returns true only when `text` opens with {"key":"placeholder" and `secret` has the
// placeholder's length and is valid JSON string content as it stands (printable ASCII without
// quotation mark or backslash); otherwise leaves `text` unchanged and returns false.
bool overwriteLeadingPlaceholder(std::string& text, std::string_view key, std::string_view placeholder,
                                 std::string_view secret);

} // namespace sorvanite::JsonWriter
