#include "base/JsonReader.h"

#include "base/UnicodeText.h"

namespace sorvanite::JsonReader {
namespace {

// nlohmann's text for a fault quotes the token it last read, raw: that can be invalid UTF-8, and
// as long as the text itself (a string of megabytes). Its first kilobyte is kept, as valid UTF-8.
constexpr std::size_t kMaximumErrorTextBytes = 1024;

std::string readerErrorText(std::string_view text)
{
    if (text.size() <= kMaximumErrorTextBytes)
        return UnicodeText::toValidUtf8(text);
    return UnicodeText::toValidUtf8(text.substr(0, kMaximumErrorTextBytes)) + "\u2026";
}

// nlohmann's lexer takes a NUL byte for the end of the input and ignores whatever follows it
// ("[1]\0junk" reads as [1]). No JSON text holds a NUL byte, so such text is refused up front.
bool holdsNul(std::string_view text)
{
    return text.find('\0') != std::string_view::npos;
}

// A SAX pass over the text that builds nothing and stops at the first value beyond the limits, or
// at the first error of the text. Only a text that passes it is parsed into a document, so 8 MiB
// of "[" is refused after 129 of them instead of costing a vector per byte. With a sink, every
// value within the limits is handed on to it.
class ShapeCheck {
public:
    enum class Outcome { fits, tooDeep, tooManyValues, syntaxError, unholdableValue };
    using ValueType = JsonEventSink::ValueType;

    explicit ShapeCheck(const JsonLimits& limits, JsonEventSink* sink = nullptr)
        : m_limits(limits)
        , m_sink(sink)
    {
    }

    Outcome outcome() const { return m_outcome; }
    bool beyondLimits() const { return m_outcome == Outcome::tooDeep || m_outcome == Outcome::tooManyValues; }
    // nlohmann's own text for a syntaxError or an unholdableValue.
    const std::string& errorText() const { return m_errorText; }

    std::string refusalText() const
    {
        if (m_outcome == Outcome::tooDeep)
            return "JSON nests deeper than " + std::to_string(m_limits.maximumDepth) + " levels";
        return "JSON holds more than " + std::to_string(m_limits.maximumValues) + " values";
    }

    bool null() { return scalar(ValueType::null); }
    bool boolean(bool) { return scalar(ValueType::boolean); }
    bool number_integer(Json::number_integer_t) { return scalar(ValueType::number_integer); }
    bool number_unsigned(Json::number_unsigned_t) { return scalar(ValueType::number_unsigned); }
    bool number_float(Json::number_float_t, const Json::string_t&) { return scalar(ValueType::number_float); }
    bool string(Json::string_t& text) { return scalar(ValueType::string, text); }
    bool binary(Json::binary_t&) { return scalar(ValueType::binary); }
    bool key(Json::string_t& name)
    {
        if (m_sink)
            m_sink->key(name);
        return true;
    }
    bool start_object(std::size_t) { return open(ValueType::object); }
    bool end_object() { return close(); }
    bool start_array(std::size_t) { return open(ValueType::array); }
    bool end_array() { return close(); }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error)
    {
        // Ids 101 to 199 are errors of the text itself; 406 is a number beyond a double.
        bool syntax = error.id >= 100 && error.id < 200;
        m_outcome = syntax ? Outcome::syntaxError : Outcome::unholdableValue;
        m_errorText = readerErrorText(error.what());
        return false;
    }

private:
    bool counted()
    {
        if (++m_values > m_limits.maximumValues) {
            m_outcome = Outcome::tooManyValues;
            return false;
        }
        return true;
    }

    bool scalar(ValueType type, std::string_view text = {})
    {
        if (!counted())
            return false;
        if (m_sink)
            m_sink->scalar(type, text);
        return true;
    }

    bool open(ValueType type)
    {
        if (++m_depth > m_limits.maximumDepth) {
            m_outcome = Outcome::tooDeep;
            return false;
        }
        if (!counted())
            return false;
        if (m_sink)
            m_sink->open(type);
        return true;
    }

    bool close()
    {
        --m_depth;
        if (m_sink)
            m_sink->close();
        return true;
    }

    JsonLimits m_limits;
    JsonEventSink* m_sink;
    std::size_t m_depth = 0;
    std::size_t m_values = 0;
    Outcome m_outcome = Outcome::fits;
    std::string m_errorText;
};

ShapeCheck checkShape(std::string_view text, const JsonLimits& limits, JsonEventSink* sink = nullptr)
{
    ShapeCheck check(limits, sink);
    Json::sax_parse(text.begin(), text.end(), &check);
    return check;
}

constexpr std::string_view kNulRefusal = "a NUL byte is not allowed in JSON text";

// Throws what parseOrThrow throws for a text whose check found a fault; nothing when it fits.
void throwUnlessFits(const ShapeCheck& check)
{
    switch (check.outcome()) {
    case ShapeCheck::Outcome::fits:
        return;
    case ShapeCheck::Outcome::syntaxError:
        throw JsonDecodingError(JsonDecodingError::Kind::syntax, {}, check.errorText());
    case ShapeCheck::Outcome::unholdableValue:
        // Well-formed text that nlohmann cannot hold, such as a number beyond a double (1E400).
        throw JsonDecodingError(JsonDecodingError::Kind::dataCorrupted, {}, check.errorText());
    case ShapeCheck::Outcome::tooDeep:
    case ShapeCheck::Outcome::tooManyValues:
        throw JsonDecodingError(JsonDecodingError::Kind::dataCorrupted, {}, check.refusalText());
    }
}

} // namespace

std::optional<Json> parse(std::string_view text, const JsonLimits& limits)
{
    auto document = parseChecked(text, limits);
    if (!document)
        return std::nullopt;
    return std::move(*document);
}

std::expected<Json, ParseRefusal> parseChecked(std::string_view text, const JsonLimits& limits)
{
    if (holdsNul(text))
        return std::unexpected(ParseRefusal{false, std::string(kNulRefusal)});
    auto check = checkShape(text, limits);
    if (check.beyondLimits())
        return std::unexpected(ParseRefusal{true, check.refusalText()});
    if (check.outcome() != ShapeCheck::Outcome::fits)
        return std::unexpected(ParseRefusal{false, check.errorText()});
    Json value = Json::parse(text.begin(), text.end(), nullptr, false);
    if (value.is_discarded())
        return std::unexpected(ParseRefusal{false, "the text is not JSON"});
    return value;
}

Json parseOrThrow(std::string_view text, const JsonLimits& limits)
{
    if (holdsNul(text))
        throw JsonDecodingError(JsonDecodingError::Kind::syntax, {}, std::string(kNulRefusal));
    throwUnlessFits(checkShape(text, limits));
    try {
        return Json::parse(text.begin(), text.end());
    } catch (const Json::parse_error& error) {
        throw JsonDecodingError(JsonDecodingError::Kind::syntax, {}, readerErrorText(error.what()));
    } catch (const Json::exception& error) {
        throw JsonDecodingError(JsonDecodingError::Kind::dataCorrupted, {}, readerErrorText(error.what()));
    }
}

void readEvents(std::string_view text, JsonEventSink& sink, const JsonLimits& limits)
{
    if (holdsNul(text))
        throw JsonDecodingError(JsonDecodingError::Kind::syntax, {}, std::string(kNulRefusal));
    throwUnlessFits(checkShape(text, limits, &sink));
}

std::optional<std::string> optionalString(const Json& object, std::string_view key, std::string_view path)
{
    const Json* member = optionalMember(object, key);
    if (!member)
        return std::nullopt;
    return readString(*member, memberPath(path, key));
}

std::string memberPath(std::string_view path, std::string_view key)
{
    if (path.empty())
        return std::string(key);
    return std::string(path) + "." + std::string(key);
}

void throwTypeMismatch(std::string_view path, std::string_view expected, const Json& value)
{
    throw JsonDecodingError(JsonDecodingError::Kind::typeMismatch, std::string(path),
                            "expected " + std::string(expected) + ", found " + value.type_name());
}

bool readBool(const Json& value, std::string_view path)
{
    if (!value.is_boolean())
        throwTypeMismatch(path, "a boolean", value);
    return value.get<bool>();
}

double readDouble(const Json& value, std::string_view path)
{
    if (!value.is_number())
        throwTypeMismatch(path, "a number", value);
    return value.get<double>();
}

std::string readString(const Json& value, std::string_view path)
{
    if (!value.is_string())
        throwTypeMismatch(path, "a string", value);
    return value.get<std::string>();
}

std::vector<std::string> readStringArray(const Json& value, std::string_view path)
{
    if (!value.is_array())
        throwTypeMismatch(path, "an array", value);
    std::vector<std::string> out;
    out.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i)
        out.push_back(readString(value[i], std::string(path) + "[" + std::to_string(i) + "]"));
    return out;
}

std::map<std::string, std::string> readStringMap(const Json& value, std::string_view path)
{
    requireObject(value, path);
    std::map<std::string, std::string> out;
    for (const auto& [key, member] : value.items())
        out.emplace(key, readString(member, memberPath(path, key)));
    return out;
}

const Json* optionalMember(const Json& object, std::string_view key)
{
    auto found = object.find(key);
    if (found == object.end() || found->is_null())
        return nullptr;
    return &*found;
}

const Json& requiredMember(const Json& object, std::string_view key, std::string_view path)
{
    const Json* member = optionalMember(object, key);
    if (!member)
        throw JsonDecodingError(JsonDecodingError::Kind::keyNotFound, memberPath(path, key), "required member is missing");
    return *member;
}

void requireObject(const Json& value, std::string_view path)
{
    if (!value.is_object())
        throwTypeMismatch(path, "an object", value);
}

} // namespace sorvanite::JsonReader
