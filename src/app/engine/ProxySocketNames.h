#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

namespace sorvanite {

// The names of the sockets of WebKit's D-Bus proxies ("bus-proxy-XXXXXX", "a11y-proxy-XXXXXX").
// WebKit reserves each with an empty file (GLib's g_mkstemp) before it starts the proxy, which
// puts its socket in the file's place: a proxy that ends before it does leaves the file. The
// browser's executable notes each name its process reserves, so that its end removes exactly
// those that no proxy took over.
class ProxySocketNames {
public:
    static bool isProxySocketName(std::string_view name);

    // Notes `path` when it is a proxy socket's name (made by this process). Keeps the newest
    // hundreds; safe on any thread.
    static void noteReserved(const char* path);
    // The proxy socket names this process reserved, oldest first.
    static std::vector<std::filesystem::path> reservedByThisProcess();
};

} // namespace sorvanite
