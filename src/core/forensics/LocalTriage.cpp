/*
 * Runs a quick check of the device the app is on: the system proxy, active tunnel interfaces, and
 * the files of an optional downloads folder and the temporary folder. Each check appends to one
 * shared list of findings, and the folder checks also return how many files they looked at. The
 * proxy and tunnel probes are reached through m_system, so they can be replaced or left out. A
 * closing note on what the iOS sandbox hides is added before the list becomes a report.
 */
#include "forensics/LocalTriage.h"

#include "base/UnicodeText.h"
#include "forensics/ScanFiles.h"
#include "forensics/TunnelInterfaces.h"
#include "threat/SpywareIoCEngine.h"

namespace sorvanite {
namespace {

// These limits go to the walk of each folder separately, so the downloads and temporary folders do
// not share one budget.
constexpr std::size_t kFolderDepth = 2;
constexpr std::size_t kFolderItems = 250;

// Compares exact lower-case spellings, so callers must lower-case the host first.
bool isLoopbackName(std::string_view host)
{
    return host == "127.0.0.1" || host == "localhost";
}

std::string proxySummary(const SystemProxySettings& settings)
{
    return "HTTP:" + (settings.httpEnabled ? settings.httpProxy : std::string("off"))
        + " HTTPS:" + (settings.httpsEnabled ? "on" : "off") + " SOCKS:"
        + (settings.socksEnabled ? settings.socksProxy + ":" + std::to_string(settings.socksPort) : std::string("off"))
        + " PAC:" + (settings.autoConfigEnabled ? settings.autoConfigURL : std::string("off"));
}

} // namespace

LocalTriage::SystemAccess LocalTriage::SystemAccess::standard(std::filesystem::path temporaryFolder)
{
    // The two probes are stored, not called, so the settings and interfaces are read when the
    // triage runs.
    return SystemAccess{SystemProxySettings::current, TunnelInterfaces::active, std::move(temporaryFolder)};
}

ForensicScanReport LocalTriage::runLocaliOSTriage(std::string_view torHost, std::uint16_t torPort,
                                                  const std::optional<std::filesystem::path>& downloadsDir) const
{
    FindingList findings;
    checkProxy(torHost, torPort, findings);
    checkTunnels(findings);
    // The proxy and tunnel checks count as one item each, even when they report nothing. With 10
    // files in downloads and 5 in the temporary folder the report says 17 items.
    std::int64_t items = 2;
    if (downloadsDir)
        items += checkFolder(*downloadsDir, findings);
    items += checkFolder(m_system.temporaryFolder, findings);
    // Added on every run, so the report is never empty and states its limits even when the checks
    // found nothing.
    findings.push_back(ForensicFindings::make(
        "iOS Sandbox Scope", FindingSeverity::info, "iOS App Sandbox Boundary", "iOS Device Container",
        "iOS prevents third-party apps from reading other apps' containers, system daemons, SMS/iMessage databases, "
        "or kernel state. For full iPhone forensics, export an encrypted Finder/iTunes backup or sysdiagnose and "
        "inspect it with Amnesty International's official MVT CLI (or import exported logs into Sorvanite's "
        "File/Folder Scanner)."));
    return ForensicFindings::report(
        m_engine, "Local iOS Sandbox Triage (MVT-Style)", "iPhone / iOS App Container", items, std::move(findings),
        "iOS apps run inside a strict hardware/OS sandbox and cannot inspect system processes, Safari/Messages "
        "databases, or kernel memory. Full iOS spyware forensics require analyzing an encrypted device backup or "
        "sysdiagnose with Amnesty International's official MVT CLI.");
}

void LocalTriage::checkProxy(std::string_view torHost, std::uint16_t torPort, FindingList& findings) const
{
    auto settings = m_system.proxySettings ? m_system.proxySettings() : std::nullopt;
    // A missing probe, a probe that returns no settings and settings with every proxy kind off all
    // end here without a finding.
    if (!settings
        || !(settings->httpEnabled || settings->httpsEnabled || settings->socksEnabled || settings->autoConfigEnabled))
        return;
    std::string tor = UnicodeText::lowercased(UnicodeText::trimmed(torHost));
    std::string socks = UnicodeText::lowercased(settings->socksProxy);
    bool isLocalTor = settings->socksEnabled && settings->socksPort == torPort
        && (socks == tor || (isLoopbackName(tor) && isLoopbackName(socks)));
    findings.push_back(ForensicFindings::make(
        "Network Proxy", isLocalTor ? FindingSeverity::info : FindingSeverity::medium,
        isLocalTor ? "Local Tor SOCKS5 Proxy Active" : "System-Wide Proxy / PAC Configured",
        "iOS Network Proxy Settings", UnicodeText::toValidUtf8(proxySummary(*settings))));
}

void LocalTriage::checkTunnels(FindingList& findings) const
{
    // As with the proxy, a missing probe reads as an empty list and gives no finding.
    auto names = m_system.tunnelInterfaces ? m_system.tunnelInterfaces() : std::vector<std::string>{};
    if (names.empty())
        return;
    std::string joined;
    for (const auto& name : names)
        joined += (joined.empty() ? "" : ", ") + UnicodeText::toValidUtf8(name);
    // One finding covers all the interfaces: utun0 and utun1 give the target "utun0, utun1". The
    // joined text is used twice here, so it is copied rather than moved.
    findings.push_back(ForensicFindings::make(
        "Network Interfaces", FindingSeverity::info, "VPN / Tunnel Interfaces Active", joined,
        "Active network tunnel interfaces detected (" + joined
            + "). Verify these belong to your trusted VPN or Orbot."));
}

// Returns the number of files listed, matched or not, which the caller adds to its item count.
std::int64_t LocalTriage::checkFolder(const std::filesystem::path& folder, FindingList& findings) const
{
    auto files = ScanFiles::boundedFileList(folder, kFolderDepth, kFolderItems);
    for (const auto& file : files) {
        std::string name = UnicodeText::toValidUtf8(file.filename().string());
        // The digest is tried first because a match on content is the stronger evidence; the name
        // is looked up only when the digest gives no match, so a file yields at most one finding.
        // Findings name the file without its folder.
        if (auto match = m_engine.checkFileHashOnly(file)) {
            findings.push_back(ForensicFindings::make("App Container", FindingSeverity::critical,
                                                      "File in App Container Matches Spyware SHA-256 IoC", name,
                                                      *match));
        } else if (auto nameMatch = m_engine.checkProcessName(name)) {
            findings.push_back(ForensicFindings::make("App Container", FindingSeverity::high,
                                                      "Filename Matches Known Spyware Artifact", name,
                                                      *nameMatch));
        }
    }
    return static_cast<std::int64_t>(files.size());
}

} // namespace sorvanite
