#pragma once

#include <nlohmann/json.hpp>

#include <string_view>

namespace sorvanite {

// Receives the values of a JSON text in document order as JsonReader::readEvents reads it, so
// that a reader can keep what it needs and drop the rest without a document ever being built.
// The texts passed in are valid only during the call.
class JsonEventSink {
public:
    using ValueType = nlohmann::json::value_t;

    // The name of the member whose value comes next.
    virtual void key(std::string_view name) = 0;
    // A string (with `text` its content) or another scalar: null, a boolean or a number, with an
    // empty `text`.
    virtual void scalar(ValueType type, std::string_view text) = 0;
    // The start of an object or an array; its values follow until the matching close().
    virtual void open(ValueType type) = 0;
    virtual void close() = 0;

protected:
    ~JsonEventSink() = default;
};

} // namespace sorvanite
