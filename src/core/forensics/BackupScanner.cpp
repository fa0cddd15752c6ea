#include "forensics/BackupScanner.h"

#include "base/UnicodeText.h"
#include "forensics/ArtifactText.h"
#include "forensics/DatabaseArtifactScanner.h"
#include "forensics/DeviceLogScanner.h"
#include "forensics/PropertyList.h"
#include "forensics/ReadOnlySQLite.h"
#include "forensics/SQLiteStatement.h"
#include "forensics/ScanFiles.h"
#include "threat/SpywareIoCEngine.h"

#include <sys/stat.h>

namespace sorvanite {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kCatalogueQuery = "SELECT fileID, domain, relativePath FROM Files LIMIT 250000";
constexpr std::string_view kStagingFragment = "com.apple.xpc.roleaccountd.staging";
constexpr std::size_t kWalkDepth = 2;
constexpr std::size_t kWalkItems = 500;

std::string pathText(const fs::path& path)
{
    return UnicodeText::toValidUtf8(path.string());
}

bool isFolder(const fs::path& path)
{
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool isRegularFile(const fs::path& path)
{
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// The stored copy of a catalogued file: {backup}/{first two characters}/{fileID}, else
// {backup}/{fileID}. A fileID that is empty or holds "/" or ".." names nothing, and neither the
// two-character folder nor the copy may be a link, so the copy always lies inside the backup.
std::optional<fs::path> storedCopy(const fs::path& backup, const std::string& fileID)
{
    if (fileID.empty() || fileID.find('/') != std::string::npos || fileID.find("..") != std::string::npos)
        return std::nullopt;
    fs::path folder = backup / UnicodeText::graphemePrefix(fileID, 2);
    if (isFolder(folder) && isRegularFile(folder / fileID))
        return folder / fileID;
    if (isRegularFile(backup / fileID))
        return backup / fileID;
    return std::nullopt;
}

// One catalogue row, as read.
struct CatalogueEntry {
    std::string fileID;
    std::string domain;
    std::string relativePath;
};

class BackupScan {
public:
    BackupScan(const SpywareIoCEngine& engine, fs::path backup)
        : m_engine(engine), m_backup(std::move(backup)), m_databases(engine), m_logs(engine)
    {
    }

    ForensicScanReport run() &&
    {
        auto manifest = m_backup / "Manifest.plist";
        bool encrypted = false;
        std::error_code error;
        if (fs::exists(manifest, error)) {
            m_items = 1;
            auto found = BackupScanner::inspectBackupManifest(manifest);
            encrypted = !found.empty();
            append(std::move(found));
        }
        if (!encrypted)
            readCatalogue();
        walk();
        closingFindings();
        return ForensicFindings::report(m_engine, "iOS Backup Forensic Scan (MVT-Style Manifest.db)", pathText(m_backup),
                                        m_items, std::move(m_findings), std::string(ScanFiles::scanDisclaimer));
    }

private:
    void append(FindingList found)
    {
        for (auto& finding : found)
            m_findings.push_back(std::move(finding));
    }

    void readCatalogue()
    {
        auto catalogue = m_backup / "Manifest.db";
        std::error_code error;
        if (!fs::exists(catalogue, error))
            return;
        auto database = ReadOnlySQLite::open(catalogue);
        if (!database)
            return;
        auto rows = SQLiteStatement::prepare(*database, kCatalogueQuery);
        while (rows && rows->step()) {
            ++m_items;
            // The statement's texts are copied before the row's files are read.
            auto text = [&](int column) {
                auto value = rows->text(column);
                return value ? UnicodeText::toValidUtf8(*value) : std::string();
            };
            inspectEntry(CatalogueEntry{text(0), text(1), text(2)});
        }
    }

    void inspectEntry(const CatalogueEntry& entry)
    {
        std::string label = entry.domain + "/" + entry.relativePath;
        std::string rel = UnicodeText::lowercased(entry.relativePath);
        std::string_view name = ArtifactText::lastPathComponent(entry.relativePath);

        auto match = m_engine.checkFilePath(entry.relativePath);
        if (!match)
            match = m_engine.checkFileName(name);
        if (!match)
            match = m_engine.checkProcessName(name);
        if (match && m_seen.insert("manifest|" + rel).second) {
            m_findings.push_back(ForensicFindings::make(
                "iOS Backup Manifest", FindingSeverity::critical, "Backup Path Matches Known Spyware Artifact", label,
                ForensicFindings::matchedText(match->matchedValue(), *match) + ".",
                match->campaign()));
        }
        if (rel.find(kStagingFragment) != std::string::npos && m_seen.insert("manifest-frag|" + rel).second) {
            m_findings.push_back(ForensicFindings::make(
                "iOS Backup Manifest", FindingSeverity::critical, "Pegasus Staging Path in iOS Backup", label,
                "Documented Pegasus staging fragment '" + std::string(kStagingFragment) + "' found in Manifest.db.",
                "Pegasus (NSO Group)"));
        }

        auto copy = storedCopy(m_backup, entry.fileID);
        if (!copy)
            return;
        if (auto digestMatch = m_engine.checkFileHashOnly(*copy)) {
            m_findings.push_back(ForensicFindings::make("iOS Backup File Hash", FindingSeverity::critical,
                                                        "Backed-Up File SHA-256 Matches Spyware IoC", label,
                                                        digestMatch->details(), digestMatch->campaign()));
        }
        routeCatalogued(*copy, rel, UnicodeText::lowercased(name), label);
    }

    void routeCatalogued(const fs::path& copy, const std::string& rel, const std::string& name, const std::string& label)
    {
        if (rel.ends_with("library/sms/sms.db") || name == "sms.db")
            append(m_databases.scanSMSDatabase(copy, label));
        else if (rel.ends_with("library/safari/history.db") || name == "history.db")
            append(m_databases.scanSafariHistoryDatabase(copy, label));
        else if (name == "datausage.sqlite" || name == "netusage.sqlite")
            append(m_databases.scanDataUsageDatabase(copy, label));
        else if (name == "interactionc.db")
            append(m_databases.scanSQLiteArtifact(copy));
        else if (rel.ends_with(".mobileconfig") || rel.find("configurationprofiles") != std::string::npos)
            append(m_logs.scanMobileConfig(copy));
        else if (rel.ends_with("shutdown.log"))
            append(m_logs.scanShutdownLog(copy));
        else if (rel.ends_with(".ips") || rel.ends_with(".crash"))
            append(m_logs.scanCrashReport(copy));
    }

    void walk()
    {
        for (const auto& file : ScanFiles::boundedFileList(m_backup, kWalkDepth, kWalkItems)) {
            std::string fileName = UnicodeText::toValidUtf8(file.filename().string());
            std::string name = UnicodeText::lowercased(fileName);
            std::string ext = UnicodeText::lowercased(ArtifactText::pathExtension(fileName));
            if (name == "manifest.db" || name == "manifest.plist")
                continue;
            ++m_items;
            if (name == "shutdown.log")
                append(m_logs.scanShutdownLog(file));
            else if (ext == "ips" || ext == "crash")
                append(m_logs.scanCrashReport(file));
            else if (ext == "mobileconfig")
                append(m_logs.scanMobileConfig(file));
            else if (name == "sms.db")
                append(m_databases.scanSMSDatabase(file, fileName));
            else if (name == "history.db")
                append(m_databases.scanSafariHistoryDatabase(file, fileName));
            else if (name == "datausage.sqlite" || name == "netusage.sqlite")
                append(m_databases.scanDataUsageDatabase(file, fileName));
        }
    }

    void closingFindings()
    {
        std::string count = std::to_string(m_engine.indicatorCount());
        if (!m_engine.hasOfficialFeedLoaded()) {
            m_findings.push_back(ForensicFindings::make(
                "IoC Coverage", FindingSeverity::medium, "Official STIX 2.1 feeds not loaded",
                "Amnesty / Citizen Lab STIX2 feeds",
                "Only Sorvanite's curated sample (" + count
                    + " IoCs) is loaded. Fetch official AmnestyTech STIX 2.1 feeds or import a .stix2 file before "
                      "relying on scan results."));
        }
        if (!ForensicFindings::hasCriticalOrHigh(m_findings)) {
            m_findings.push_back(ForensicFindings::make(
                "iOS Backup Summary", FindingSeverity::info,
                "No known indicators found in backup (not proof the device is clean)", pathText(m_backup),
                "Inspected " + std::to_string(m_items) + " backup entries against "
                    + std::to_string(m_engine.indicatorCount()) + " loaded STIX 2.1 indicators."));
        }
    }

    const SpywareIoCEngine& m_engine;
    fs::path m_backup;
    DatabaseArtifactScanner m_databases;
    DeviceLogScanner m_logs;
    FindingList m_findings;
    SeenKeys m_seen;
    std::int64_t m_items = 0;
};

} // namespace

ForensicScanReport BackupScanner::scanIOSBackup(const fs::path& backup) const
{
    return BackupScan(m_engine, backup).run();
}

FindingList BackupScanner::inspectBackupManifest(const fs::path& manifestPlist)
{
    auto manifest = PropertyList::read(manifestPlist);
    if (!manifest)
        return {};
    auto encrypted = manifest->root().member("IsEncrypted");
    if (!encrypted || encrypted->boolean() != true)
        return {};
    return {ForensicFindings::make(
        "iOS Backup", FindingSeverity::medium, "Backup is Encrypted \u2014 Databases Cannot Be Inspected Directly",
        pathText(manifestPlist),
        "Encrypted iOS backups protect SMS, Safari, and DataUsage databases. Decrypt first with Amnesty MVT "
        "(`mvt-ios decrypt-backup -d <out_dir> <backup_dir>`) and scan the decrypted folder in Sorvanite.")};
}

} // namespace sorvanite
