#pragma once

#include "forensics/ForensicFindings.h"

#include <filesystem>
#include <set>
#include <string>

namespace sorvanite {

class SpywareIoCEngine;

// Reads one device artifact each and returns its findings in the order found: a shutdown log, a
// crash report (".ips" or ".crash") or a configuration profile. Only reads; an unreadable file gives
// no findings.
class DeviceLogScanner {
public:
    explicit DeviceLogScanner(const SpywareIoCEngine& engine) : m_engine(engine) {}

    // The Pegasus staging directory, tokens that are process, path or file-name indicators, and
    // processes reported from volatile or database folders while the device shut down.
    FindingList scanShutdownLog(const std::filesystem::path& path) const;

    // The crashed process's name and executable path against the indicators and volatile folders,
    // network indicators in the first 250,000 characters, and a crash of a zero-click parser
    // process alongside anything else found.
    FindingList scanCrashReport(const std::filesystem::path& path) const;

    // Network indicators in the profile's text and payloads that manage the device, install a root
    // certificate or set a proxy or DNS. The profile must be a property list: a signed profile
    // (CMS) gives no findings.
    FindingList scanMobileConfig(const std::filesystem::path& path) const;

    // Lower-case names of the processes that parse content arriving without a tap.
    static const std::set<std::string, std::less<>>& zeroClickTargetProcesses();

private:
    const SpywareIoCEngine& m_engine;
};

} // namespace sorvanite
