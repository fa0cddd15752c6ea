/*
 * Writes the fuzzer's bytes to a file under one of three fixed names, runs the matching scanner
 * over it and returns the first broken property as text. Each finding is checked alone first, then
 * the list as a whole is held to its limits. The indicator engine and the work folder are
 * function-local statics, built on first use and shared by later inputs, so an input costs only
 * one file write and one scan.
 */
#include "ForensicFuzzChecks.h"

#include "base/UnicodeText.h"
#include "forensics/DeviceLogScanner.h"
#include "threat/SpywareIoCEngine.h"

#include <array>
#include <fstream>
#include <stdexcept>
#include <stdlib.h>

namespace sorvanite::fuzz {
namespace {

namespace fs = std::filesystem;

// An engine with indicators of every kind the scanners look up, so that matches are reached.
const SpywareIoCEngine& engine()
{
    // Built on the first call and kept for the process; the indicators go in before the pointer
    // becomes const, so every scan looks up the same set.
    static const auto shared = [] {
        auto created = std::make_unique<SpywareIoCEngine>();
        auto planted = [](IoCType type, const char* value) {
            return SpywareIoC(type, value, "Fuzz Campaign", "fuzz", "Planted for fuzzing.");
        };
        std::vector<SpywareIoC> indicators{
            planted(IoCType::domain, "evil.example"), planted(IoCType::ipv4, "203.0.113.66"),
            planted(IoCType::url, "https://evil.example/x"), planted(IoCType::filePath, "/var/tmp/implant"),
            planted(IoCType::fileName, "implant.dylib"), planted(IoCType::process, "implantd"),
        };
        created->insert(indicators, "fuzz");
        return created;
    }();
    return *shared;
}

// A private folder for the files handed to the scanners, removed when the process ends.
class WorkFolder {
public:
    WorkFolder()
    {
        // mkdtemp replaces the six X's in place, so it needs a writable string, and the pattern
        // holds the real folder name only after the call succeeds.
        std::string pattern = (fs::temp_directory_path() / "sorvanite-fuzz-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp failed");
        m_path = pattern;
    }
    ~WorkFolder()
    {
        // The error_code overload reports failure without throwing, which a destructor must not
        // do. A process ended by std::abort skips static destructors, so its folder stays behind.
        std::error_code error;
        fs::remove_all(m_path, error);
    }
    const fs::path& path() const { return m_path; }

private:
    fs::path m_path;
};

const fs::path& workFolder()
{
    static const WorkFolder folder;
    return folder.path();
}

std::optional<std::string> findingViolation(const ForensicFinding& finding, const std::string& fileName)
{
    if (finding.title().empty() || finding.category().empty())
        return "a finding without title or category";
    // The scanner is given the full path, but a finding must name the bare file name, without the
    // temporary folder.
    if (finding.pathOrTarget() != fileName)
        return "a finding whose target is not the file: " + finding.pathOrTarget();
    for (const std::string* text : {&finding.title(), &finding.details(), &finding.category()}) {
        if (!UnicodeText::isValidUtf8(*text))
            return "invalid UTF-8 in a finding: " + finding.title();
    }
    if (finding.matchedCampaign() && !UnicodeText::isValidUtf8(*finding.matchedCampaign()))
        return "invalid UTF-8 in a campaign";
    return std::nullopt;
}

std::size_t countTitled(const FindingList& findings, std::string_view title)
{
    std::size_t count = 0;
    for (const auto& finding : findings)
        count += finding.title() == title ? 1 : 0;
    return count;
}

} // namespace

std::optional<std::string> forensicArtifactViolation(ByteView input)
{
    if (input.empty())
        return std::nullopt;
    static constexpr std::array<const char*, 3> kNames{"shutdown.log", "report.ips", "profile.mobileconfig"};
    // This index picks both the file name and the scanner below, so the two orders must agree: a
    // first byte of 7 gives 1, report.ips and the crash-report scan.
    std::size_t scanner = input[0] % 3;
    fs::path file = workFolder() / kNames[scanner];
    {
        // A new file each time: rewriting a truncated one makes ext4 flush it to disk on close.
        std::error_code error;
        fs::remove(file, error);
        // The inner scope closes the stream, and so flushes it, before a scanner opens the file.
        // An input of one byte leaves an empty file, which is scanned too.
        std::ofstream out(file, std::ios::binary);
        out.write(reinterpret_cast<const char*>(input.data() + 1), std::streamsize(input.size() - 1));
    }
    DeviceLogScanner scanners(engine());
    FindingList findings = scanner == 0 ? scanners.scanShutdownLog(file)
        : scanner == 1                  ? scanners.scanCrashReport(file)
                                        : scanners.scanMobileConfig(file);
    for (const auto& finding : findings) {
        if (auto violation = findingViolation(finding, kNames[scanner]))
            return violation;
    }
    // Titles are compared whole, so these strings must follow the scanner's wording; a title
    // worded otherwise counts as zero.
    if (countTitled(findings, "Pegasus Staging Path Found in shutdown.log") > 1)
        return "the staging directory reported twice";
    if (countTitled(findings, "Suspicious Process Path During iOS Shutdown (Kaspersky Pegasus Pattern)") > 40)
        return "more than 40 volatile-path findings";
    // Two header findings, the text scan's 80, and the zero-click finding.
    if (scanner == 1 && findings.size() > 2 + 80 + 1)
        return "more crash-report findings than the limits allow";
    return std::nullopt;
}

} // namespace sorvanite::fuzz
