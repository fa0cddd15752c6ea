#include "forensics/SystemProxySettings.h"

#define G_SETTINGS_ENABLE_BACKEND
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <gio/gio.h>
#include <gio/gsettingsbackend.h>
#include <memory>
#include <string_view>

namespace sorvanite {
namespace {

constexpr const char* kProxySchema = "org.gnome.system.proxy";

struct ObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
struct SchemaUnref {
    void operator()(GSettingsSchema* schema) const { g_settings_schema_unref(schema); }
};
struct GFree {
    void operator()(gpointer pointer) const { g_free(pointer); }
};

using Settings = std::unique_ptr<GSettings, ObjectUnref>;
using Backend = std::unique_ptr<GSettingsBackend, ObjectUnref>;

std::unique_ptr<GSettingsSchema, SchemaUnref> lookupSchema(const char* id)
{
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    if (!source)
        return nullptr;
    return std::unique_ptr<GSettingsSchema, SchemaUnref>(g_settings_schema_source_lookup(source, id, TRUE));
}

std::string stringValue(GSettings* settings, const char* key)
{
    std::unique_ptr<gchar, GFree> value(g_settings_get_string(settings, key));
    return value ? std::string(value.get()) : std::string();
}

struct HostAndPort {
    std::string host;
    std::int64_t port = 0;
};

std::optional<HostAndPort> protocolProxy(GSettingsBackend* backend, const char* schemaId)
{
    auto schema = lookupSchema(schemaId);
    if (!schema)
        return std::nullopt;
    Settings settings(g_settings_new_full(schema.get(), backend, nullptr));
    return HostAndPort{stringValue(settings.get(), "host"), g_settings_get_int(settings.get(), "port")};
}

bool isInMemoryStore(GSettings* settings)
{
    GSettingsBackend* backend = nullptr;
    g_object_get(settings, "backend", &backend, nullptr);
    Backend owned(backend);
    return owned && std::string_view(G_OBJECT_TYPE_NAME(owned.get())) == "GMemorySettingsBackend";
}

// "socks5h://user:secret@host:1080/" gives the scheme "socks5h", the host and 1080.
struct ProxyAddress {
    std::string scheme;
    std::string host;
    std::optional<std::int64_t> port;
};

ProxyAddress parseProxyAddress(std::string_view text)
{
    ProxyAddress address;
    if (auto separator = text.find("://"); separator != std::string_view::npos) {
        address.scheme = text.substr(0, separator);
        for (auto& c : address.scheme)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        text.remove_prefix(separator + 3);
    }
    text = text.substr(0, text.find_first_of("/?#"));
    if (auto at = text.rfind('@'); at != std::string_view::npos)
        text.remove_prefix(at + 1);
    std::string_view portText;
    if (text.starts_with('[')) {
        auto close = text.find(']');
        address.host = text.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1);
        if (close != std::string_view::npos && text.substr(close + 1).starts_with(':'))
            portText = text.substr(close + 2);
    } else {
        auto colon = text.rfind(':');
        address.host = text.substr(0, colon);
        if (colon != std::string_view::npos)
            portText = text.substr(colon + 1);
    }
    if (!portText.empty() && portText.size() <= 5
        && portText.find_first_not_of("0123456789") == std::string_view::npos)
        address.port = std::stoll(std::string(portText));
    return address;
}

std::optional<std::string> firstSet(const SystemProxySettings::EnvironmentLookup& lookup,
                                    std::initializer_list<const char*> names)
{
    for (const char* name : names) {
        if (auto value = lookup(name); value && !value->empty())
            return value;
    }
    return std::nullopt;
}

} // namespace

std::optional<SystemProxySettings> SystemProxySettings::current()
{
    if (auto settings = fromGSettings())
        return settings;
    return fromEnvironment([](const char* name) -> std::optional<std::string> {
        const char* value = std::getenv(name);
        return value ? std::optional<std::string>(value) : std::nullopt;
    });
}

std::optional<SystemProxySettings> SystemProxySettings::fromGSettings(const std::optional<std::filesystem::path>& keyFile)
{
    auto schema = lookupSchema(kProxySchema);
    if (!schema)
        return std::nullopt;
    Backend backend(keyFile ? g_keyfile_settings_backend_new(keyFile->c_str(), "/", nullptr) : nullptr);
    Settings proxy(g_settings_new_full(schema.get(), backend.get(), nullptr));
    if (!keyFile && isInMemoryStore(proxy.get()))
        return std::nullopt;

    SystemProxySettings result;
    std::string mode = stringValue(proxy.get(), "mode");
    if (mode == "auto") {
        result.autoConfigEnabled = true;
        result.autoConfigURL = stringValue(proxy.get(), "autoconfig-url");
    } else if (mode == "manual") {
        if (auto http = protocolProxy(backend.get(), "org.gnome.system.proxy.http")) {
            result.httpEnabled = !http->host.empty();
            result.httpProxy = http->host;
        }
        if (auto https = protocolProxy(backend.get(), "org.gnome.system.proxy.https"))
            result.httpsEnabled = !https->host.empty();
        if (auto socks = protocolProxy(backend.get(), "org.gnome.system.proxy.socks")) {
            result.socksEnabled = !socks->host.empty();
            result.socksProxy = socks->host;
            result.socksPort = socks->port;
        }
    }
    return result;
}

SystemProxySettings SystemProxySettings::fromEnvironment(const EnvironmentLookup& lookup)
{
    SystemProxySettings result;
    auto http = firstSet(lookup, {"http_proxy"});
    auto https = firstSet(lookup, {"https_proxy", "HTTPS_PROXY"});
    if (auto all = firstSet(lookup, {"all_proxy", "ALL_PROXY"})) {
        auto address = parseProxyAddress(*all);
        if (address.scheme.starts_with("socks")) {
            result.socksEnabled = true;
            result.socksProxy = address.host;
            result.socksPort = address.port.value_or(1080);
        } else {
            http = http ? http : all;
            https = https ? https : all;
        }
    }
    if (http) {
        result.httpEnabled = true;
        result.httpProxy = parseProxyAddress(*http).host;
    }
    result.httpsEnabled = https.has_value();
    return result;
}

} // namespace sorvanite
