#pragma once

#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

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

} // namespace sorvanite::JsonWriter
