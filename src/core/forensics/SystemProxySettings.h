#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace sorvanite {

// The system-wide proxy configuration as the on-device triage reads it: four switches and the
// hosts, port and address that go with them.
struct SystemProxySettings {
    bool httpEnabled = false;
    bool httpsEnabled = false;
    bool socksEnabled = false;
    bool autoConfigEnabled = false;
    std::string httpProxy;
    std::string socksProxy;
    std::int64_t socksPort = 0;
    std::string autoConfigURL;

    bool operator==(const SystemProxySettings&) const = default;

    // The desktop's settings (GSettings "org.gnome.system.proxy") when its schema is installed and
    // a settings store holds them; otherwise the proxy environment variables.
    static std::optional<SystemProxySettings> current();

    // GSettings "org.gnome.system.proxy": "manual" mode turns on each of HTTP, HTTPS and SOCKS that
    // has a host, "auto" mode the automatic configuration with its address. Read from the desktop's
    // own store, or from a key file in that store's format when `keyFile` is given. None when the
    // schema is not installed or only GLib's in-memory stand-in store is available.
    static std::optional<SystemProxySettings> fromGSettings(const std::optional<std::filesystem::path>& keyFile = {});

    using EnvironmentLookup = std::function<std::optional<std::string>(const char* name)>;

    // The variables that curl and most command-line tools obey: "http_proxy" (lower case only),
    // "https_proxy"/"HTTPS_PROXY", and "all_proxy"/"ALL_PROXY", which is the SOCKS proxy when its
    // scheme is a SOCKS one and otherwise stands in for HTTP and HTTPS when they have none of their
    // own. An empty variable is no proxy.
    static SystemProxySettings fromEnvironment(const EnvironmentLookup& lookup);
};

} // namespace sorvanite
