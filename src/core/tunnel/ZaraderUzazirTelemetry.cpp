/*
 * Builds the text that the tunnel screen shows from a snapshot of the counters. The summary is
 * assembled from left to right, with both byte totals passed through the byte formatter, and
 * nothing here changes a counter.
 */
#include "tunnel/ZaraderUzazirTelemetry.h"

#include <cstdio>

namespace sorvanite {
namespace {

constexpr const char* kSeparator = " \u00B7 ";

std::string formatted(const char* format, double value)
{
    // snprintf cuts text to this buffer instead of overrunning it; even the largest 64-bit count,
    // about 17179869184.00 GB, fits.
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

} // namespace

std::string ZaraderUzazirTelemetry::formatByteCount(std::uint64_t count)
{
    if (count < 1024)
        return std::to_string(count) + " B";
    // Each division by 1,024 moves up one unit: 1536 bytes become 1.5 and print as "1.5 KB".
    double kilobytes = static_cast<double>(count) / 1024.0;
    if (kilobytes < 1024)
        return formatted("%.1f KB", kilobytes);
    double megabytes = kilobytes / 1024.0;
    if (megabytes < 1024)
        return formatted("%.2f MB", megabytes);
    return formatted("%.2f GB", megabytes / 1024.0);
}

std::string ZaraderUzazirTelemetry::summaryLine() const
{
    // The zero is fixed text, so a leftover activeStreams value does not show once the proxy has
    // stopped.
    if (!isRunning)
        return std::string("Tunnel stopped") + kSeparator + "0 active streams";
    std::string line = isLocalLoopbackRelay ? "Local ML-KEM-1024 Loopback" : "Remote HxTPv1 Relay";
    line += kSeparator + std::string("Streams: ") + std::to_string(activeStreams);
    line += kSeparator + std::string("Handshakes: ") + std::to_string(totalHandshakes);
    line += kSeparator + std::string("TX ") + formatByteCount(bytesEncryptedTX);
    line += " / RX " + formatByteCount(bytesDecryptedRX);
    if (lastTargetHost)
        line += kSeparator + std::string("Last: ") + *lastTargetHost;
    return line;
}

} // namespace sorvanite
