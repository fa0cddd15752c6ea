#include "base/JsonReader.h"

namespace sorvanite::JsonReader {
namespace {

// nlohmann's lexer takes a NUL byte for the end of the input and ignores whatever follows it
// ("[1]\0junk" reads as [1]). No JSON text holds a NUL byte, so such text is refused up front.
bool holdsNul(std::string_view text)
{
    return text.find('\0') != std::string_view::npos;
}

} // namespace

std::optional<Json> parse(std::string_view text)
{
    if (holdsNul(text))
        return std::nullopt;
    Json value = Json::parse(text.begin(), text.end(), nullptr, false);
    if (value.is_discarded())
        return std::nullopt;
    return value;
}

Json parseOrThrow(std::string_view text)
{
    if (holdsNul(text))
        throw JsonDecodingError(JsonDecodingError::Kind::syntax, {}, "a NUL byte is not allowed in JSON text");
    try {
        return Json::parse(text.begin(), text.end());
    } catch (const Json::parse_error& error) {
        throw JsonDecodingError(JsonDecodingError::Kind::syntax, {}, error.what());
    } catch (const Json::exception& error) {
        // Well-formed text that nlohmann cannot hold, such as a number beyond a double (1E400).
        throw JsonDecodingError(JsonDecodingError::Kind::dataCorrupted, {}, error.what());
    }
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
