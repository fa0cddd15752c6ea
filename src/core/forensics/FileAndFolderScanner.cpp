#include "forensics/FileAndFolderScanner.h"

#include "base/OrderedParallelFold.h"
#include "base/UnicodeText.h"
#include "forensics/ArtifactText.h"
#include "forensics/BackupScanner.h"
#include "forensics/BoundedFindingList.h"
#include "forensics/CappedMatchFindings.h"
#include "forensics/DatabaseArtifactScanner.h"
#include "forensics/DeviceLogScanner.h"
#include "forensics/HashedFile.h"
#include "forensics/MatchQuotes.h"
#include "forensics/NetworkIndicatorTextScan.h"
#include "forensics/ScanFiles.h"
#include "forensics/ScanPatterns.h"
#include "threat/SpywareIoCEngine.h"

#include <sys/stat.h>

namespace sorvanite {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kWalkDepth = 8;
constexpr std::size_t kWalkItems = 60'000;
constexpr std::string_view kScanKind = "MVT-Style File / Folder / Backup Scan";
// The category of the findings of a file's text.
constexpr std::string_view kTextCategory = "Artifact Content IoC";

const std::set<std::string, std::less<>>& readableTextExtensions()
{
    static const std::set<std::string, std::less<>> extensions{
        "plist", "json", "txt", "log", "csv", "html", "htm", "xml", "stix2", "conf", "md",
    };
    return extensions;
}

// The size of what reading the file would read (links followed); none when it cannot be told.
std::optional<std::uint64_t> sizeOf(const fs::path& path)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return std::nullopt;
    return static_cast<std::uint64_t>(info.st_size);
}

class FolderScan {
public:
    FolderScan(const SpywareIoCEngine& engine, const fs::path& target, std::size_t workers)
        : m_engine(engine)
        , m_target(ForensicFindings::pathText(target))
        , m_databases(engine)
        , m_logs(engine)
        , m_workers(workers)
    {
    }

    ForensicScanReport run(const std::vector<fs::path>& files, bool missing) &&
    {
        if (missing) {
            m_findings.push_back(ForensicFindings::make(
                "Backup/Folder Scan", FindingSeverity::medium, "Scan Target Does Not Exist", m_target,
                "The specified file or directory path does not exist or is inaccessible."));
        }
        // Files are independent of one another: they are scanned side by side, and the findings of
        // each are gathered as it ends, in the order of the files, so that only those of the few
        // files being scanned wait to be gathered.
        BoundedFindingList gathered(m_target);
        auto scanned = [this](const fs::path& file) {
            return ForensicFindings::ofOneItem([&] { return scanFile(file); });
        };
        orderedParallelFold(std::span<const fs::path>(files), m_workers, scanned,
                            [&](std::size_t index, std::optional<FileFindings> found) {
                                gather(gathered, files[index], std::move(found));
                            });
        ForensicFindings::append(m_findings, std::move(gathered).take());
        closingFindings(files.size());
        return ForensicFindings::report(m_engine, std::string(kScanKind), m_target,
                                        static_cast<std::int64_t>(files.size()), std::move(m_findings),
                                        std::string(ScanFiles::scanDisclaimer), m_notInspected);
    }

    // The report of a scan that ran out of memory outside the scans of its files: it says that
    // none of them was inspected, and holds no other finding.
    static ForensicScanReport notFinished(const SpywareIoCEngine& engine, const fs::path& target, std::size_t files)
    {
        std::string targetText = ForensicFindings::pathText(target);
        auto items = static_cast<std::int64_t>(files);
        // A walk that could not be listed counts as one item not inspected: the folder.
        auto notInspected = std::max<std::int64_t>(items, 1);
        FindingList findings;
        findings.push_back(
            ForensicFindings::notFinishedFinding("Backup/Folder Scan", targetText, notInspected, notInspected, targetText));
        return ForensicFindings::report(engine, std::string(kScanKind), std::move(targetText), items,
                                        std::move(findings), std::string(ScanFiles::scanDisclaimer), notInspected);
    }

private:
    // A file whose scan, or the keeping of its findings, ran out of memory was not inspected (those
    // of its findings already kept stay).
    void gather(BoundedFindingList& gathered, const fs::path& file, std::optional<FileFindings> found)
    {
        if (found) {
            try {
                gathered.addFile(std::move(*found));
                return;
            } catch (const std::bad_alloc&) {
            }
        }
        notInspected(file);
    }

    FileFindings scanFile(const fs::path& file) const
    {
        FileFindings found;
        FindingList& findings = found.findings;
        std::string fileName = UnicodeText::toValidUtf8(file.filename().string());
        // The file's findings share its path.
        SharedText fullPath(ForensicFindings::pathText(file));
        auto nameMatch = m_engine.checkProcessName(fileName);
        if (!nameMatch)
            nameMatch = m_engine.checkFileName(fileName);
        if (!nameMatch)
            nameMatch = m_engine.checkFilePath(fullPath.text());
        if (nameMatch) {
            findings.push_back(ForensicFindings::make("Filename IoC", FindingSeverity::high,
                                                      "Filename/Path Matches Known Spyware Artifact", fullPath,
                                                      *nameMatch));
        }
        std::string ext = UnicodeText::lowercased(ArtifactText::pathExtension(fileName));
        std::string name = UnicodeText::lowercased(fileName);
        bool isText = readableTextExtensions().contains(ext);
        // One read gives the digest, the header and the text.
        auto read = readFile(file, isText);
        if (auto digestMatch = read.sha256 ? m_engine.checkFileHashOnly(file, *read.sha256) : std::nullopt) {
            findings.push_back(ForensicFindings::make("File Hash IoC", FindingSeverity::critical,
                                                      "File SHA-256 Matches Spyware IoC", fullPath,
                                                      *digestMatch));
        }

        if (name == "shutdown.log")
            ForensicFindings::append(findings, m_logs.scanShutdownLog(file));
        if (ext == "ips" || ext == "crash")
            ForensicFindings::append(findings, m_logs.scanCrashReport(file));
        if (ext == "mobileconfig")
            ForensicFindings::append(findings, m_logs.scanMobileConfig(file));
        // Only a file whose header says it is a database opens as one, whatever its name: SQLite
        // finds no table in any other (an empty file included), and opening costs more than the
        // header test.
        if (ScanFiles::isSQLiteHeader(read.head))
            ForensicFindings::append(findings, m_databases.scanSQLiteArtifact(file));
        if (fileName == "Manifest.plist")
            ForensicFindings::append(findings, BackupScanner::inspectBackupManifest(file));
        if (read.content && !read.content->empty())
            scanText(std::move(*read.content), ext, fullPath, found);
        return found;
    }

    // The file's digest and header; for a text file that is neither empty nor larger than the text
    // bound, its bytes.
    static HashedFile readFile(const fs::path& file, bool isText)
    {
        std::optional<std::size_t> textBytes;
        if (isText) {
            auto size = sizeOf(file);
            if (size && *size > 0 && *size <= ArtifactText::largestReadableFile)
                textBytes = static_cast<std::size_t>(*size);
        }
        return HashedFile::read(file, ScanFiles::sqliteHeaderBytes,
                                textBytes ? std::optional(ArtifactText::largestReadableFile) : std::nullopt,
                                textBytes.value_or(0));
    }

    void scanText(std::string bytes, const std::string& ext, const SharedText& fullPath, FileFindings& found) const
    {
        auto text = ArtifactText::readableText(std::move(bytes), ext);
        if (!text)
            return;
        // Most tokens of a text repeat: each is looked up once, and a repeat costs no allocation.
        SeenKeys seen;
        std::string token;
        // A file lists at most as many matches as the text scan of an artifact lists; past that,
        // the first of each indicator is kept in brief, for the scan to list unless an earlier file
        // named the indicator, and the others are summed up per indicator.
        std::size_t listed = 0;
        CappedMatchFindings capped(NetworkIndicatorTextScan::findingLimit);
        found.category = std::string(kTextCategory);
        found.target = fullPath;
        auto lookUp = [&](std::string_view candidate, bool isAddress) {
            UnicodeText::lowercaseInto(candidate, token);
            if (!seen.insert(token).second)
                return;
            auto match = m_engine.checkDomainOrHost(token);
            if (!match || !capped.admit(*match, listed, kTextCategory, fullPath))
                return;
            // Addresses are quoted without the indicator's source.
            std::string_view title = isAddress ? "IPv4 IoC Found Inside Artifact" : "Domain IoC Found Inside Artifact";
            auto quote = m_quotes.quote(*match, !isAddress);
            if (listed == NetworkIndicatorTextScan::findingLimit) {
                found.firstsPastLimit.push_back({title, std::move(quote), match->sharedCampaign()});
                return;
            }
            ++listed;
            found.findings.push_back(ForensicFindings::make(std::string(kTextCategory), FindingSeverity::critical,
                                                            std::string(title), fullPath, std::move(quote), *match));
        };
        ScanPatterns::forEachDomain(*text, [&](std::string_view candidate) { lookUp(candidate, false); });
        ScanPatterns::forEachIPv4(*text, [&](std::string_view candidate) { lookUp(candidate, true); });
        capped.appendSummaries(found.summaries);
    }

    void notInspected(const fs::path& file)
    {
        if (m_notInspected++ == 0)
            m_firstNotInspected = file;
    }

    void closingFindings(std::size_t files)
    {
        if (m_notInspected > 0) {
            m_findings.push_back(ForensicFindings::notFinishedFinding(
                "Backup/Folder Scan", m_target, m_notInspected, static_cast<std::int64_t>(files),
                ForensicFindings::pathText(m_firstNotInspected)));
        }
        if (!m_engine.hasOfficialFeedLoaded()) {
            m_findings.push_back(ForensicFindings::make(
                "IoC Coverage", FindingSeverity::medium, "Official IoC feeds not loaded",
                "Amnesty / Citizen Lab STIX2 feeds",
                "Only Sorvanite's curated sample (" + std::to_string(m_engine.indicatorCount())
                    + " IoCs) is loaded. Fetch official feeds (Spyware & MVT Verifier) or import a .stix2 file for "
                      "full coverage."));
        }
        if (m_notInspected == 0 && !ForensicFindings::hasCriticalOrHigh(m_findings)) {
            m_findings.push_back(ForensicFindings::make(
                "Backup/Folder Scan", FindingSeverity::info,
                "No known indicators found (not proof the device is clean)", m_target,
                "Inspected " + std::to_string(files) + " files against " + std::to_string(m_engine.indicatorCount())
                    + " STIX 2.1 indicators."));
        }
    }

    const SpywareIoCEngine& m_engine;
    std::string m_target;
    DatabaseArtifactScanner m_databases;
    DeviceLogScanner m_logs;
    std::size_t m_workers;
    // The texts that quote a match, shared by the findings of every file that holds it.
    mutable MatchQuotes m_quotes;
    FindingList m_findings;
    std::int64_t m_notInspected = 0;
    fs::path m_firstNotInspected;
};

} // namespace

const std::set<std::string, std::less<>>& FileAndFolderScanner::sqliteExtensions()
{
    static const std::set<std::string, std::less<>> extensions{"sqlite", "sqlite3", "db", "sqlitedb"};
    return extensions;
}

ForensicScanReport FileAndFolderScanner::scanDirectoryOrFile(const fs::path& target) const
{
    std::error_code error;
    auto status = fs::status(target, error);
    if (error || !fs::exists(status))
        return FolderScan(m_engine, target, m_workers).run({}, true);
    if (fs::is_directory(status)) {
        if (fs::exists(target / "Manifest.db", error) || fs::exists(target / "Manifest.plist", error))
            return BackupScanner(m_engine, m_workers).scanIOSBackup(target);
    }
    // What a scan that runs out of memory outside its files had gathered is gone once the failure
    // has left it; its report then says that nothing was inspected.
    std::size_t files = fs::is_directory(status) ? 0 : 1;
    try {
        if (!fs::is_directory(status))
            return FolderScan(m_engine, target, m_workers).run({target}, false);
        auto list = ScanFiles::boundedFileList(target, kWalkDepth, kWalkItems);
        files = list.size();
        return FolderScan(m_engine, target, m_workers).run(list, false);
    } catch (const std::bad_alloc&) {
    }
    return FolderScan::notFinished(m_engine, target, files);
}

} // namespace sorvanite
