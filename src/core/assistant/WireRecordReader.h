#pragma once

#include "base/JsonReader.h"

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Reading the reply records of AI back-ends and local model servers. Every field of such a record
// is optional: an absent or null member is no value and unknown members are ignored, but a member
// of the wrong JSON type makes the whole record fail to decode, which callers then treat as a
// record with every field absent. Readers throw JsonDecodingError; decodeRecord() catches it.
namespace sorvanite::WireRecordReader {

using JsonReader::Json;

inline std::optional<std::string> optionalString(const Json& object, std::string_view key)
{
    const auto* member = JsonReader::optionalMember(object, key);
    if (!member)
        return std::nullopt;
    return JsonReader::readString(*member, key);
}

// `read` applied to each element of the array member `key`; no value when the member is absent.
template<typename Read>
auto optionalArray(const Json& object, std::string_view key, Read read)
    -> std::optional<std::vector<decltype(read(object))>>
{
    const auto* member = JsonReader::optionalMember(object, key);
    if (!member)
        return std::nullopt;
    if (!member->is_array())
        JsonReader::throwTypeMismatch(key, "an array", *member);
    std::vector<decltype(read(object))> elements;
    elements.reserve(member->size());
    for (const auto& element : *member)
        elements.push_back(read(element));
    return elements;
}

// `read` applied to the object member `key`; no value when the member is absent.
template<typename Read>
auto optionalObject(const Json& object, std::string_view key, Read read) -> std::optional<decltype(read(object))>
{
    const auto* member = JsonReader::optionalMember(object, key);
    if (!member)
        return std::nullopt;
    JsonReader::requireObject(*member, key);
    return read(*member);
}

// The string member `inner` of the object member `outer` ({"error": {"message": ...}}).
inline std::optional<std::string> nestedString(const Json& object, std::string_view outer, std::string_view inner)
{
    auto value = optionalObject(object, outer, [inner](const Json& body) { return optionalString(body, inner); });
    return value ? *value : std::nullopt;
}

// {"choices": [{"message": {"content": ...}}, ...]}: the first choice's content, as OpenAI-style
// chat completions (and the local servers that imitate them) answer.
inline std::optional<std::string> firstChoiceContent(const Json& object)
{
    auto choices = optionalArray(object, "choices", [](const Json& choice) {
        JsonReader::requireObject(choice);
        return nestedString(choice, "message", "content");
    });
    if (!choices || choices->empty())
        return std::nullopt;
    return std::move(choices->front());
}

// `read` applied to `body` when it is a JSON object; no value when it is not JSON, not an object,
// or `read` refuses it. The error, for a body that is JSON beyond the reader's limits (nested too
// deep, too many values), is the text of that refusal: such a body was not read at all.
template<typename Read>
auto decodeRecordOrRefusal(std::string_view body, Read read)
    -> std::expected<std::optional<decltype(read(std::declval<const Json&>()))>, std::string>
{
    auto document = JsonReader::parseChecked(body);
    if (!document) {
        if (document.error().beyondLimits)
            return std::unexpected(std::move(document.error().message));
        return std::nullopt;
    }
    if (!document->is_object())
        return std::nullopt;
    try {
        return read(*document);
    } catch (const JsonDecodingError&) {
        return std::nullopt;
    }
}

// decodeRecordOrRefusal() without telling a refused body from one that is not the record.
template<typename Read>
auto decodeRecord(std::string_view body, Read read) -> std::optional<decltype(read(std::declval<const Json&>()))>
{
    auto decoded = decodeRecordOrRefusal(body, read);
    if (!decoded)
        return std::nullopt;
    return std::move(*decoded);
}

} // namespace sorvanite::WireRecordReader
