/*
 * Turns an AppSettings record into JSON text and back by walking the field list in
 * AppSettingsFields, so neither direction names a field itself. Writing goes from encode() through
 * toJson() and encodeField(); reading goes from decode() through fromJson() to the decodeField()
 * overload that matches the field's type. Decoding helpers report failure by throwing, and the
 * public functions turn that into an error value.
 */
#include "settings/AppSettings.h"
#include "settings/AppSettingsFields.h"

#include "base/JsonReader.h"
#include "base/JsonWriter.h"

namespace sorvanite {
namespace {

using Json = nlohmann::json;

// Calls `visit(name, field)` for every field of `s`, in declaration order.
template<typename Record, typename Visitor>
void visitFields(Record& s, Visitor&& visit)
{
    // `s.*member` is const when `s` is, so the one helper serves both toJson(), which reads, and
    // fromJson(), which assigns.
    AppSettingsFields::forEach([&](std::string_view name, auto member) { visit(name, s.*member); });
}

// An enumeration goes out as its raw text, not its number: AIProvider::openRouter is written as
// "openrouter". Reordering cases therefore leaves stored records readable, while changing a raw
// text does not.
template<typename T>
nlohmann::ordered_json encodeField(const T& value)
{
    if constexpr (RawValueEnum<T>)
        return std::string(rawValue(value));
    else
        return value;
}

// Reads one present, non-null member into `field`, or throws.
void decodeField(const Json& value, std::string_view key, bool& field) { field = JsonReader::readBool(value, key); }
void decodeField(const Json& value, std::string_view key, double& field) { field = JsonReader::readDouble(value, key); }
void decodeField(const Json& value, std::string_view key, std::string& field) { field = JsonReader::readString(value, key); }
void decodeField(const Json& value, std::string_view key, std::optional<std::string>& field)
{
    field = JsonReader::readString(value, key);
}
void decodeField(const Json& value, std::string_view key, std::vector<std::string>& field)
{
    field = JsonReader::readStringArray(value, key);
}
void decodeField(const Json& value, std::string_view key, std::map<std::string, std::string>& field)
{
    field = JsonReader::readStringMap(value, key);
}
template<std::integral T>
    requires(!std::same_as<T, bool>)
void decodeField(const Json& value, std::string_view key, T& field)
{
    // The limits come from the field's own type: torPort is read with 0 and 65535,
    // backgroundBlurPx with the full signed 64-bit range.
    field = JsonReader::readInt<T>(value, std::numeric_limits<T>::min(), std::numeric_limits<T>::max(), key);
}
template<RawValueEnum T>
void decodeField(const Json& value, std::string_view key, T& field)
{
    field = decodeRawValue<T>(value, key);
}

} // namespace

const AppSettings& AppSettings::defaults()
{
    static const AppSettings record{};
    return record;
}

nlohmann::ordered_json AppSettings::toJson() const
{
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    visitFields(*this, [&](std::string_view key, const auto& field) {
        using Field = std::decay_t<decltype(field)>;
        // An empty optional leaves its key out, and fromJson() reads the missing key back as the
        // default, which is empty too.
        if constexpr (std::same_as<Field, std::optional<std::string>>) {
            if (field)
                object[std::string(key)] = *field;
        } else {
            object[std::string(key)] = encodeField(field);
        }
    });
    return object;
}

std::expected<std::string, std::string> AppSettings::encode() const
{
    try {
        return JsonWriter::write(toJson(), JsonWriter::Style::compact);
    } catch (const JsonWriter::EncodingError& error) {
        return std::unexpected(std::string(error.what()));
    }
}

std::expected<AppSettings, JsonDecodingError> AppSettings::fromJson(const nlohmann::json& object)
{
    try {
        JsonReader::requireObject(object);
        // Starting from the defaults is what gives a missing or null member its value. The copy is
        // local, so when a later member throws, the fields decoded before it are dropped with it.
        AppSettings record = defaults();
        visitFields(record, [&](std::string_view key, auto& field) {
            if (const Json* member = JsonReader::optionalMember(object, key))
                decodeField(*member, key, field);
        });
        return record;
    } catch (const JsonDecodingError& error) {
        return std::unexpected(error);
    }
}

std::expected<AppSettings, JsonDecodingError> AppSettings::decode(std::string_view jsonText)
{
    auto parsed = JsonReader::parse(jsonText);
    if (!parsed)
        return std::unexpected(JsonDecodingError(JsonDecodingError::Kind::syntax, {}, "The data is not valid JSON"));
    return fromJson(*parsed);
}

} // namespace sorvanite
