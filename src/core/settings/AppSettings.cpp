#include "settings/AppSettings.h"

#include "base/JsonReader.h"
#include "base/JsonWriter.h"

namespace sorvanite {
namespace {

using Json = nlohmann::json;

// Calls `visit(name, field)` for every field, in declaration order. The member name is the JSON key.
template<typename Record, typename Visitor>
void visitFields(Record& s, Visitor&& visit)
{
    visit("persistPreferencesLocally", s.persistPreferencesLocally);
    visit("theme", s.theme);
    visit("backgroundStyle", s.backgroundStyle);
    visit("customWallpaperPath", s.customWallpaperPath);
    visit("backgroundBlurPx", s.backgroundBlurPx);
    visit("backgroundDimOpacity", s.backgroundDimOpacity);
    visit("showStartPageLogo", s.showStartPageLogo);
    visit("compactToolbar", s.compactToolbar);
    visit("defaultPageZoom", s.defaultPageZoom);
    visit("homepageMode", s.homepageMode);
    visit("customHomepageURL", s.customHomepageURL);
    visit("defaultSearchProvider", s.defaultSearchProvider);
    visit("customSearxngURL", s.customSearxngURL);
    visit("stripTrackingParams", s.stripTrackingParams);
    visit("showWikipediaInstantAnswer", s.showWikipediaInstantAnswer);
    visit("prescreenSearchResultsWithSTIX", s.prescreenSearchResultsWithSTIX);
    visit("httpsOnlyDefault", s.httpsOnlyDefault);
    visit("hxOnlyDefault", s.hxOnlyDefault);
    visit("trackerShieldDefault", s.trackerShieldDefault);
    visit("torHost", s.torHost);
    visit("torPort", s.torPort);
    visit("userAgentPreset", s.userAgentPreset);
    visit("customUserAgentString", s.customUserAgentString);
    visit("customBlockedTrackerDomains", s.customBlockedTrackerDomains);
    visit("spywareShieldDefault", s.spywareShieldDefault);
    visit("autoScanDownloads", s.autoScanDownloads);
    visit("autoQuarantineMaliciousDownloads", s.autoQuarantineMaliciousDownloads);
    visit("customSTIXFeedURLs", s.customSTIXFeedURLs);
    visit("requireTouchIDForVault", s.requireTouchIDForVault);
    visit("autoBurnIdleMinutes", s.autoBurnIdleMinutes);
    visit("burnWipesTabs", s.burnWipesTabs);
    visit("burnRotatesVaultKeys", s.burnRotatesVaultKeys);
    visit("burnWipesDownloads", s.burnWipesDownloads);
    visit("burnClearsTLSAuditLog", s.burnClearsTLSAuditLog);
    visit("burnResetsWallpaper", s.burnResetsWallpaper);
    visit("pseudonymousGitHubHandle", s.pseudonymousGitHubHandle);
    visit("pseudonymousGitHubUserID", s.pseudonymousGitHubUserID);
    visit("geminiModelPreset", s.geminiModelPreset);
    visit("geminiCustomModelID", s.geminiCustomModelID);
    visit("geminiKeyStorageMode", s.geminiKeyStorageMode);
    visit("burnClearsGeminiChat", s.burnClearsGeminiChat);
    visit("blockWebRTCAlways", s.blockWebRTCAlways);
    visit("hardenFingerprintJS", s.hardenFingerprintJS);
    visit("aiProvider", s.aiProvider);
    visit("aiKeySlot", s.aiKeySlot);
    visit("aiSelectedModelByProvider", s.aiSelectedModelByProvider);
    visit("aiCustomEndpointURL", s.aiCustomEndpointURL);
    visit("aiKeySlotLabels", s.aiKeySlotLabels);
    visit("aiAutoFailoverKeys", s.aiAutoFailoverKeys);
    visit("quantumVPNMode", s.quantumVPNMode);
    visit("quantumVPNKillSwitch", s.quantumVPNKillSwitch);
    visit("quantumVPNUseBuiltInLocalRelay", s.quantumVPNUseBuiltInLocalRelay);
    visit("zaraderUzazirProfileJSON", s.zaraderUzazirProfileJSON);
    visit("wireGuardCompanionConf", s.wireGuardCompanionConf);
    visit("encryptedBookmarksBlobBase64", s.encryptedBookmarksBlobBase64);
}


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
