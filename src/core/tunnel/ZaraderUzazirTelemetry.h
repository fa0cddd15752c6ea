#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace sorvanite {

// The loopback proxy's counters, as the tunnel screen shows them.
struct ZaraderUzazirTelemetry {
    bool isRunning = false;
    bool isLocalLoopbackRelay = false;
    std::optional<std::uint16_t> proxyPort;
    std::size_t activeStreams = 0;
    std::uint64_t totalHandshakes = 0;
    std::uint64_t bytesEncryptedTX = 0; // sealed data frames written to relays, whole frames
    std::uint64_t bytesDecryptedRX = 0; // plaintext from relays delivered to browser connections
    std::optional<std::string> lastTargetHost;
    std::optional<std::string> lastError;
    std::optional<std::chrono::system_clock::time_point> startedAt;

    // Nothing running, nothing counted.
    static ZaraderUzazirTelemetry idle() { return {}; }

    // "Tunnel stopped · 0 active streams" while not running; else the relay kind, the streams,
    // handshakes, bytes each way and the last target host, joined by " · ".
    std::string summaryLine() const;

    // "1023 B", "1.5 KB", "1.00 MB", "1.00 GB": powers of 1,024, no step beyond GB.
    static std::string formatByteCount(std::uint64_t count);

    bool operator==(const ZaraderUzazirTelemetry&) const = default;
};

} // namespace sorvanite
