/*
 * Checks shutdown logs, crash reports and configuration profiles against spyware indicators and a
 * few fixed patterns. Each scan reads its file, pulls out the parts worth checking (tokens of a
 * line, header fields, payload types) and appends findings as it goes. Known indicators are
 * reported as critical, while suspicious locations and sensitive payloads get a lower severity. No
 * state passes between scans: seen keys and caps are local to one call. Order matters within a
 * scan, since some last steps depend on what was found before them.
 */
#include "forensics/DeviceLogScanner.h"

#include "base/JsonReader.h"
#include "base/UnicodeText.h"
#include "forensics/ArtifactText.h"
#include "forensics/NetworkIndicatorTextScan.h"
#include "forensics/PropertyList.h"
#include "threat/PegasusStaging.h"
#include "threat/SpywareIoCEngine.h"

#include <algorithm>
#include <array>

namespace sorvanite {
namespace {

using ArtifactText::prefixCharacters;

// These words, like the paths and context words below, are compared with lower-cased text and must
// be lower case themselves.
constexpr std::array<std::string_view, 4> kShutdownMarkers{"boot_time", "sigterm", "reboot", "shutdown began"};
constexpr std::array<std::string_view, 3> kShutdownVolatilePaths{
    "/private/var/db/", "/private/var/tmp/", "/private/var/mobile/library/caches/"};
constexpr std::array<std::string_view, 5> kProcessContextWords{"pid", "sigterm", "still alive", "remaining",
                                                               "process"};
// Matched only at the start of a crashed binary's path, whereas the shutdown paths above may stand
// anywhere in a line.
constexpr std::array<std::string_view, 3> kCrashVolatilePrefixes{"/private/var/tmp/", "/private/var/db/", "/tmp/"};
constexpr std::array<std::string_view, 4> kSensitivePayloadTypes{"mdm", "security.root", "proxy", "dns"};
// The slash is not among them, so a path stays one token unless it holds a space or another
// separator.
constexpr std::string_view kTokenSeparators = " \t:,()[]\"'";
// Compared with the number of all findings so far, not just anomalies. Indicator and staging
// findings are not held back by it.
constexpr std::size_t kShutdownAnomalyLimit = 40;
constexpr std::size_t kCrashTextCharacters = 250'000;
constexpr std::size_t kCrashHeaderLines = 30;
// What is read of a file at most. A crash report's scan uses its first line, its first 30 lines and
// its first 250,000 characters, which this prefix holds unless they average 16 bytes or more; a
// shutdown log is searched line by line within its first 16 MiB.
constexpr std::size_t kCrashReportBytes = 4 * 1024 * 1024;
constexpr std::size_t kShutdownLogBytes = 16 * 1024 * 1024;

// Plain, case-sensitive substring search; callers lower-case the text first.
template<std::size_t N>
bool containsAny(std::string_view text, const std::array<std::string_view, N>& words)
{
    return std::ranges::any_of(words, [&](std::string_view word) { return text.find(word) != std::string_view::npos; });
}

// Splits a line at the separators and drops empty pieces: "pid: 12 (/usr/a)" gives "pid", "12" and
// "/usr/a". The results are views into the line, which must outlive them.
std::vector<std::string_view> tokens(std::string_view line)
{
    std::vector<std::string_view> result;
    std::size_t start = 0;
    while (start < line.size()) {
        std::size_t end = line.find_first_of(kTokenSeparators, start);
        if (end == std::string_view::npos)
            end = line.size();
        if (end > start)
            result.push_back(line.substr(start, end - start));
        // Steps over the separator. After the last token this is one past the end, which still
        // ends the loop.
        start = end + 1;
    }
    return result;
}

std::string fileLabel(const std::filesystem::path& path)
{
    return UnicodeText::toValidUtf8(path.filename().string());
}

// The header fields of a crash report: the crashed process's name and executable path.
struct CrashedProcess {
    // An empty field means not found yet, which lets the text header fill it in.
    std::string name;
    std::string path;
};

// Takes the name and path from a report whose first line is a JSON object. Anything else leaves
// the fields as they are.
void readJsonHeader(std::string_view firstLine, CrashedProcess& process)
{
    auto parsed = JsonReader::parse(firstLine);
    if (!parsed || !parsed->is_object())
        return;
    const auto& header = *parsed;
    // Gives null for a missing member or one that is not a string. The pointer leads into
    // `parsed`, so it is used before this function returns.
    auto stringMember = [&](const char* key) -> const std::string* {
        auto found = header.find(key);
        return found != header.end() && found->is_string() ? found->get_ptr<const std::string*>() : nullptr;
    };
    // procName is preferred; app_name is read only in its absence.
    if (auto name = stringMember("procName"))
        process.name = *name;
    else if (auto appName = stringMember("app_name"))
        process.name = *appName;
    if (auto path = stringMember("procPath"))
        process.path = *path;
}

// Fills only the fields still empty, so values from the JSON header are kept and the first
// matching line wins.
void readTextHeader(std::string_view text, CrashedProcess& process)
{
    std::size_t seen = 0;
    ArtifactText::forEachLine(text, [&](std::string_view line) {
        if (process.name.empty() && line.starts_with("Process:")) {
            std::string value = UnicodeText::trimmed(line.substr(8));
            // Keeps the part before the first space: "Process: Foo [123]" gives "Foo". Without a
            // space, the whole value is taken.
            process.name = value.substr(0, value.find(' '));
        } else if (process.path.empty() && line.starts_with("Path:")) {
            process.path = UnicodeText::trimmed(line.substr(5));
        }
        // Returning false ends the walk, here after the 30th line has been looked at.
        return ++seen < kCrashHeaderLines;
    });
}

// Empty when the text has no line; otherwise a view into the text.
std::string_view firstLine(std::string_view text)
{
    std::string_view first;
    ArtifactText::forEachLine(text, [&](std::string_view line) {
        first = line;
        return false;
    });
    return first;
}

} // namespace

const std::set<std::string, std::less<>>& DeviceLogScanner::zeroClickTargetProcesses()
{
    // Whole names, compared with the lower-cased name of the crashed process.
    static const std::set<std::string, std::less<>> processes{
        "imtranscoderagent", "blastdoorservice", "imageio", "coremedia", "com.apple.webkit.webcontent", "webcontent",
    };
    return processes;
}

FindingList DeviceLogScanner::scanShutdownLog(const std::filesystem::path& path) const
{
    auto text = ArtifactText::readUtf8Prefix(path, kShutdownLogBytes);
    if (!text)
        return {};
    std::string file = fileLabel(path);
    FindingList findings;
    SeenKeys seen;
    // Counts lines, not words: a line with both "sigterm" and "reboot" adds one.
    std::size_t markers = 0;
    ArtifactText::forEachLine(*text, [&](std::string_view rawLine) {
        std::string line = UnicodeText::trimmed(rawLine);
        if (line.empty())
            return true;
        // The lower-cased copy serves the substring tests; the original is what gets tokenized and
        // quoted in findings.
        std::string lower = UnicodeText::lowercased(line);
        if (containsAny(lower, kShutdownMarkers))
            ++markers;
        // The key is inserted only if the directory name is in the line, and it is the same for
        // each line, so the staging finding appears once per log with the first such line.
        if (lower.find(PegasusStaging::directoryName) != std::string::npos && seen.insert("sd-staging").second) {
            findings.push_back(ForensicFindings::make(
                "Shutdown.log (Pegasus Heuristic)", FindingSeverity::critical,
                "Pegasus Staging Path Found in shutdown.log", file,
                "Kaspersky-documented Pegasus staging directory found in shutdown log line: "
                    + prefixCharacters(line, 240),
                std::string(PegasusStaging::campaign)));
        }
        // Each token is tried as a process name, then as a path, then as a file name. The name
        // checks get only the last path component, the path check the whole token.
        for (std::string_view token : tokens(line)) {
            std::string_view component = ArtifactText::lastPathComponent(token);
            auto match = m_engine.checkProcessName(component);
            if (!match)
                match = m_engine.checkFilePath(token);
            if (!match)
                match = m_engine.checkFileName(component);
            // Keyed by indicator, so a process that appears in many lines is listed once, with the
            // line it was first seen in.
            if (match && seen.insert("sd-ioc|" + match->indicatorValue()).second) {
                findings.push_back(ForensicFindings::make(
                    "Shutdown.log IoC", FindingSeverity::critical, "Process/Path in shutdown.log Matches Spyware IoC",
                    file,
                    ForensicFindings::matchedTextWithoutSource(match->matchedValue(), *match)
                        + " in line: " + prefixCharacters(line, 220),
                    *match));
            }
        }
        // Needs both a volatile path and a process word, since a path alone does not suggest that
        // something was running there. Lines with the same first 80 characters count as one
        // anomaly.
        if (containsAny(lower, kShutdownVolatilePaths) && containsAny(lower, kProcessContextWords)
            && seen.insert("sd-path|" + prefixCharacters(line, 80)).second && findings.size() < kShutdownAnomalyLimit) {
            findings.push_back(ForensicFindings::make(
                "Shutdown.log Anomaly", FindingSeverity::high,
                "Suspicious Process Path During iOS Shutdown (Kaspersky Pegasus Pattern)", file,
                "Shutdown log references execution from volatile/database path: " + prefixCharacters(line, 240)));
        }
        return true;
    });
    // Tells a log that was read without a hit from a file that was not a shutdown log: without any
    // marker the list stays empty.
    if (markers > 0 && findings.empty()) {
        findings.push_back(ForensicFindings::make(
            "Shutdown.log", FindingSeverity::info,
            "Parsed iOS shutdown.log (" + std::to_string(markers) + " shutdown/reboot markers)", file,
            "No Pegasus staging paths or suspicious /private/var/db/ shutdown anomalies detected."));
    }
    return findings;
}

FindingList DeviceLogScanner::scanCrashReport(const std::filesystem::path& path) const
{
    auto text = ArtifactText::readUtf8Prefix(path, kCrashReportBytes);
    if (!text || text->empty())
        return {};
    std::string file = fileLabel(path);
    CrashedProcess crashed;
    // The JSON header goes first because the text header fills only what it left empty. A report
    // with a JSON name but no path keeps that name and may still get its path from a "Path:" line.
    readJsonHeader(firstLine(*text), crashed);
    if (crashed.name.empty() || crashed.path.empty())
        readTextHeader(*text, crashed);

    FindingList findings;
    if (!crashed.name.empty()) {
        auto match = m_engine.checkProcessName(crashed.name);
        if (!match)
            match = m_engine.checkFileName(crashed.name);
        if (match) {
            findings.push_back(ForensicFindings::make(
                "Crash Report IoC", FindingSeverity::critical, "Crashed Process Name Matches Spyware IoC", file,
                "Process '" + crashed.name + "' (" + crashed.path + ") matched "
                    + ForensicFinding::shownText(match->campaign()) + ".",
                *match));
        }
    }
    // Separate from the name check, so one crash can give a finding for the name and another for
    // the path.
    if (!crashed.path.empty()) {
        std::string lowerPath = UnicodeText::lowercased(crashed.path);
        // A known indicator takes precedence over the folder check, so a path gives at most one
        // finding. The folder check uses the lower-cased path.
        if (auto match = m_engine.checkFilePath(crashed.path)) {
            findings.push_back(ForensicFindings::make("Crash Report IoC", FindingSeverity::critical,
                                                      "Crashed Binary Path Matches Spyware IoC", file,
                                                      "Path '" + crashed.path + "' matched "
                                                          + ForensicFinding::shownText(match->campaign()) + ".",
                                                      *match));
        } else if (std::ranges::any_of(kCrashVolatilePrefixes,
                                       [&](std::string_view prefix) { return lowerPath.starts_with(prefix); })) {
            findings.push_back(ForensicFindings::make(
                "Crash Report Anomaly", FindingSeverity::high, "Process Crashed While Executing from Volatile/DB Directory",
                file, "Process '" + crashed.name + "' crashed from suspicious path '" + crashed.path + "'."));
        }
    }
    // Used by the network scan only; the name and path findings above do not enter their keys
    // here.
    SeenKeys seen;
    CappedMatchFindings capped(NetworkIndicatorTextScan::findingLimit);
    NetworkIndicatorTextScan(m_engine).scanTextForNetworkIoCs(prefixCharacters(*text, kCrashTextCharacters), file,
                                                              "Crash Report Network IoC", seen, findings, capped);
    // Adds the matches left out past the limit, which would otherwise be lost when `capped` goes
    // away.
    capped.appendSummaries(findings);
    // Must follow the other checks: a crash of such a process means little by itself and is
    // reported only when something else was found in the same report.
    if (!findings.empty() && zeroClickTargetProcesses().contains(UnicodeText::lowercased(crashed.name))) {
        findings.push_back(ForensicFindings::make(
            "Zero-Click Parser Context", FindingSeverity::high,
            "Zero-Click Target Process Crash Alongside IoC/Path Anomaly", file,
            "Target parser '" + crashed.name
                + "' crashed in conjunction with another anomaly. Inspect full crash stack with Amnesty MVT."));
    }
    return findings;
}

FindingList DeviceLogScanner::scanMobileConfig(const std::filesystem::path& path) const
{
    auto profile = PropertyList::read(path);
    if (!profile || !profile->root().isDictionary())
        return {};
    std::string file = fileLabel(path);
    FindingList findings;
    SeenKeys seen;
    CappedMatchFindings capped(NetworkIndicatorTextScan::findingLimit);
    // Runs before the payloads are looked at, so its findings survive the early returns below when
    // the payload list is missing or has another shape.
    NetworkIndicatorTextScan(m_engine).scanTextForNetworkIoCs(ArtifactText::propertyListText(*profile), file,
                                                              "Profile IoC", seen, findings, capped);
    capped.appendSummaries(findings);
    auto content = profile->root().member("PayloadContent");
    if (!content || !content->isArray())
        return findings;
    auto payloads = content->items();
    // The payload types are read only if each entry is a dictionary; one entry of another kind
    // skips them all. An empty list passes and adds nothing.
    if (!std::ranges::all_of(payloads, [](const PropertyList::Node& payload) { return payload.isDictionary(); }))
        return findings;
    for (const auto& payload : payloads) {
        auto typeNode = payload.member("PayloadType");
        // A missing type, or one that is not a string, matches none of the words.
        std::string type = UnicodeText::toValidUtf8(typeNode ? typeNode->string().value_or("") : "");
        // A substring is enough, so "com.apple.security.root" is caught by "security.root". Each
        // such payload gets its own finding, even when two share a type.
        if (containsAny(UnicodeText::lowercased(type), kSensitivePayloadTypes)) {
            findings.push_back(ForensicFindings::make(
                "Configuration Profile", FindingSeverity::medium, "Sensitive Profile Payload (" + type + ")", file,
                "Verify this MDM, Root CA, Proxy, or DNS configuration profile was intentionally installed by you or "
                "your organization."));
        }
    }
    return findings;
}

} // namespace sorvanite
