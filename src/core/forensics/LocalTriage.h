#pragma once

#include "forensics/ForensicFindings.h"
#include "forensics/SystemProxySettings.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sorvanite {

class SpywareIoCEngine;

// The quick check the browser can make of its own device: the system proxy settings, active
// tunnel interfaces, and its own downloads and private temporary folders against the indicators,
// with a plain statement of what an application cannot see.
class LocalTriage {
public:
    // What the triage asks the system; tests put their own answers in.
    struct SystemAccess {
        std::function<std::optional<SystemProxySettings>()> proxySettings;
        std::function<std::vector<std::string>()> tunnelInterfaces;
        std::filesystem::path temporaryFolder;

        // The desktop's proxy settings, the kernel's interface list and the given folder.
        static SystemAccess standard(std::filesystem::path temporaryFolder);
    };

    LocalTriage(const SpywareIoCEngine& engine, SystemAccess system) : m_engine(engine), m_system(std::move(system)) {}

    // Synchronous; never fails: a probe that cannot answer adds nothing. Only reads.
    ForensicScanReport runLocaliOSTriage(std::string_view torHost, std::uint16_t torPort,
                                         const std::optional<std::filesystem::path>& downloadsDir) const;

private:
    void checkProxy(std::string_view torHost, std::uint16_t torPort, FindingList& findings) const;
    void checkTunnels(FindingList& findings) const;
    std::int64_t checkFolder(const std::filesystem::path& folder, FindingList& findings) const;

    const SpywareIoCEngine& m_engine;
    SystemAccess m_system;
};

} // namespace sorvanite
