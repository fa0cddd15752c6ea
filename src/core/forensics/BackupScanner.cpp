/*
 * Scans an iOS backup folder for spyware indicators and builds one report from what it finds. A
 * manifest that declares encryption skips the catalogue, while the folder walk runs either way.
 * Catalogue rows are read in batches; with several workers, one batch is inspected in the
 * background while the next is read, and its results are reported in catalogue order. The gathered
 * findings, seen keys and not-inspected count have no lock: they rely on each batch being joined
 * before the next one starts and before the walk. The closing findings come last, since they
 * depend on everything found before.
 */
#include "forensics/BackupScanner.h"

#include "base/OrderedParallelMap.h"
#include "base/UnicodeText.h"
#include "forensics/ArtifactText.h"
#include "forensics/BackupStoredCopies.h"
#include "forensics/BoundedFindingList.h"
#include "forensics/DatabaseArtifactScanner.h"
#include "forensics/DeviceLogScanner.h"
#include "forensics/PropertyList.h"
#include "forensics/ReadOnlySQLite.h"
#include "forensics/SQLiteStatement.h"
#include "forensics/ScanFiles.h"
#include "threat/PegasusStaging.h"
#include "threat/SpywareIoCEngine.h"

#include <exception>
#include <system_error>
#include <thread>


namespace sorvanite {
namespace {

namespace fs = std::filesystem;

// The limit bounds the work on a huge catalogue. The column order is the one that readCatalogue
// relies on when it fills fileID, domain and relativePath from columns 0, 1 and 2.
constexpr std::string_view kCatalogueQuery = "SELECT fileID, domain, relativePath FROM Files LIMIT 250000";
// Searched for in lower-cased paths, so it can match only if it is lower case itself.
constexpr std::string_view kStagingFragment = PegasusStaging::directoryName;
constexpr std::size_t kWalkDepth = 2;
constexpr std::size_t kWalkItems = 500;
// Catalogue rows read before their entries are inspected side by side.
constexpr std::size_t kCatalogueBatch = 16384;

// One catalogue row, as read.
struct CatalogueEntry {
    std::string fileID;
    std::string domain;
    std::string relativePath;
};

// One scan of one backup, good for a single run: run() moves the findings out, hence its rvalue
// qualifier. The engine is held by reference and must outlive the scan.
class BackupScan {
public:
    // The parameter `backup` is empty-handed once moved, so the later initialisers read m_backup
    // instead. That works because m_backup is declared before the members built from it.
    BackupScan(const SpywareIoCEngine& engine, fs::path backup, std::size_t workers)
        : m_engine(engine)
        , m_backup(std::move(backup))
        , m_storedCopies(m_backup)
        , m_databases(engine)
        , m_logs(engine)
        , m_workers(workers)
        , m_gathered(ForensicFindings::pathText(m_backup))
    {
    }

    ForensicScanReport run() &&
    {
        auto manifest = m_backup / "Manifest.plist";
        // Stays false when the manifest is missing or could not be inspected, so the catalogue is
        // still tried then.
        bool encrypted = false;
        std::error_code error;
        if (fs::exists(manifest, error)) {
            m_items = 1;
            auto found = ForensicFindings::ofOneItem([&] { return BackupScanner::inspectBackupManifest(manifest); });
            if (found) {
                // The encryption notice is the one finding that inspectBackupManifest can return,
                // so a non-empty list means an encrypted backup.
                encrypted = !found->empty();
                m_gathered.addFile(std::move(*found));
            } else {
                notInspected(ForensicFindings::pathText(manifest));
            }
        }
        if (!encrypted)
            readCatalogue();
        // readCatalogue has joined its last batch by now, so the walk has the shared lists to
        // itself.
        walk();
        // The findings of the entries and files, at a bounded cost however many of them match.
        m_findings = std::move(m_gathered).take();
        closingFindings();
        return ForensicFindings::report(m_engine, "iOS Backup Forensic Scan (MVT-Style Manifest.db)",
                                        ForensicFindings::pathText(m_backup), m_items, std::move(m_findings),
                                        std::string(ScanFiles::scanDisclaimer), m_notInspected);
    }

private:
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
        std::vector<CatalogueEntry> batch;
        batch.reserve(kCatalogueBatch);
        while (rows && rows->step()) {
            // Counted by the reader while another thread may be inspecting the previous batch; the
            // inspection must therefore leave m_items alone.
            ++m_items;
            // The statement's texts are copied before the row's files are read.
            auto text = [&](int column) {
                auto value = rows->text(column);
                // A column without text becomes an empty string, so the row is still checked by
                // its other columns.
                return value ? UnicodeText::toValidUtf8(*value) : std::string();
            };
            batch.push_back(CatalogueEntry{text(0), text(1), text(2)});
            if (batch.size() == kCatalogueBatch)
                inspectInTurn(batch);
        }
        // The last batch is usually a partial one and may be empty. Handing it over may only start
        // its thread, so the wait that follows is needed before the walk adds to the same lists,
        // and it also brings out a failure of this batch.
        inspectInTurn(batch);
        finishInspection();
    }

    // Hands a full batch over for inspection and leaves `batch` empty. On one thread the batch is
    // inspected at once; with more, it is inspected on its own thread while the next is read, the
    // reader counting as one of the scan's threads. Batches are inspected one after another, in
    // catalogue order.
    void inspectInTurn(std::vector<CatalogueEntry>& batch)
    {
        if (m_workers <= 1) {
            inspectEntries(batch, 1);
            // Clearing keeps the reserved capacity for the next rows, whereas the threaded path
            // gives its storage away and has to reserve again.
            batch.clear();
            return;
        }
        // The previous thread still reads m_inspectedBatch, so it has to end before the batch is
        // replaced. A failure in that earlier batch surfaces here and stops the reading.
        finishInspection();
        m_inspectedBatch = std::exchange(batch, {});
        batch.reserve(kCatalogueBatch);
        // The reader takes one of the workers: with m_workers at 4, the inspection gets 3, and
        // with 2 it gets 1.
        auto inspect = [this] { inspectEntries(m_inspectedBatch, m_workers - 1); };
        try {
            m_inspection = std::jthread([this, inspect] {
                try {
                    inspect();
                } catch (...) {
                    // An exception that left the thread's function would terminate the process, so
                    // it is kept for finishInspection to throw on the reader's thread.
                    m_inspectionFailure = std::current_exception();
                }
            });
        } catch (const std::system_error&) {
            inspect(); // no thread to be had: the reader inspects the batch itself
        }
    }

    // Waits for the batch being inspected; what its inspection threw is thrown here.
    void finishInspection()
    {
        // The join has to come before the failure is looked at: it makes the thread's write
        // visible without a lock. Taking the failure by exchange clears it, so that it is not
        // thrown a second time.
        if (m_inspection.joinable())
            m_inspection.join();
        if (auto failure = std::exchange(m_inspectionFailure, nullptr))
            std::rethrow_exception(failure);
    }

    // Entries are looked up and their stored copies read side by side; what was found is then
    // reported entry by entry, in catalogue order, as a plain loop would.
    void inspectEntries(const std::vector<CatalogueEntry>& entries, std::size_t workers)
    {
        // Works in two parallel passes, so that only entries with a stored copy take part in the
        // slower one. The results are joined again by index: if entries 1 and 4 have copies,
        // withCopies is {1, 4} and copyFindings[1] belongs to entry 4.
        auto inspected = checkPaths(entries, workers);
        std::vector<std::size_t> withCopies;
        for (std::size_t i = 0; i < inspected.size(); ++i) {
            if (inspected[i].copy)
                withCopies.push_back(i);
        }
        auto copyFindings = orderedParallelMap(std::span<const std::size_t>(withCopies), workers,
                                               [&](std::size_t i) { return readStoredCopy(inspected[i]); });
        for (std::size_t i = 0; i < withCopies.size(); ++i)
            inspected[withCopies[i]].copyFindings = std::move(copyFindings[i]);
        // Reporting stays on the calling thread, since it changes the seen keys and the gathered
        // findings. Going in order also decides which of several entries with the same key is the
        // one reported.
        for (auto& entry : inspected)
            report(std::move(entry));
    }

    // What one catalogue entry revealed, before the scan's seen keys decide what is reported.
    // The label and the lower-cased path are kept only for an entry that may be reported.
    struct InspectedEntry {
        std::string label;
        std::string rel;
        std::optional<SpywareMatch> pathMatch;
        bool stagingPath = false;
        std::optional<fs::path> copy;
        std::string copyName; // the lower-cased file name, for an entry with a copy
        std::optional<FindingList> copyFindings; // none when reading the copy ran out of memory
    };

    // The entries' paths, checked side by side against one snapshot of the indexes, so that the
    // threads share no lock; it is released before any stored copy is read.
    std::vector<InspectedEntry> checkPaths(const std::vector<CatalogueEntry>& entries, std::size_t workers) const
    {
        auto snapshot = m_engine.snapshot();
        return orderedParallelMap(std::span<const CatalogueEntry>(entries), workers,
                                  [&](const CatalogueEntry& entry) { return checkPath(entry, snapshot); });
    }

    // Runs for several entries at once, so it only reads the scan's members and leaves all
    // reporting to report(). The path is tried first, then the file name, then the name as a
    // process name; the first hit wins, so an entry has at most one path match.
    InspectedEntry checkPath(const CatalogueEntry& entry, const SpywareIoCEngine::Snapshot& snapshot) const
    {
        InspectedEntry inspected;
        std::string rel = UnicodeText::lowercased(entry.relativePath);
        // A view into the entry's own path in its original case; the entry outlives this call.
        std::string_view name = ArtifactText::lastPathComponent(entry.relativePath);
        inspected.pathMatch = m_engine.checkFilePath(entry.relativePath, snapshot);
        if (!inspected.pathMatch)
            inspected.pathMatch = m_engine.checkFileName(name, snapshot);
        if (!inspected.pathMatch)
            inspected.pathMatch = m_engine.checkProcessName(name, snapshot);
        // Has to be searched before `rel` is moved into the result below.
        inspected.stagingPath = rel.find(kStagingFragment) != std::string::npos;
        inspected.copy = m_storedCopies.find(entry.fileID);
        if (inspected.pathMatch || inspected.stagingPath || inspected.copy) {
            inspected.label = entry.domain + "/" + entry.relativePath;
            inspected.rel = std::move(rel);
        }
        if (inspected.copy)
            inspected.copyName = UnicodeText::lowercased(name);
        return inspected;
    }

    // The findings of the entry's stored copy.
    std::optional<FindingList> readStoredCopy(const InspectedEntry& entry) const
    {
        // The digest check and the content scan are independent, so one copy can give findings
        // from both. Running them as one item means that a failure in either marks the whole copy
        // as not inspected.
        return ForensicFindings::ofOneItem([&] {
            FindingList found;
            if (auto digestMatch = m_engine.checkFileHashOnly(*entry.copy)) {
                found.push_back(ForensicFindings::make(
                    "iOS Backup File Hash", FindingSeverity::critical, "Backed-Up File SHA-256 Matches Spyware IoC",
                    entry.label, *digestMatch));
            }
            ForensicFindings::append(found, routeCatalogued(*entry.copy, entry.rel, entry.copyName, entry.label));
            return found;
        });
    }

    // Turns one inspected entry into findings, dropping path findings already reported. The seen
    // keys use the lower-cased relative path, so rows that differ only in case give one finding.
    // The two prefixes keep the checks apart: a path that matches an indicator and also holds the
    // staging fragment gives both. Findings from the stored copy do not go through the seen keys.
    void report(InspectedEntry entry)
    {
        FindingList found;
        const auto& match = entry.pathMatch;
        if (match && m_seen.insert("manifest|" + entry.rel).second) {
            found.push_back(ForensicFindings::make(
                "iOS Backup Manifest", FindingSeverity::critical, "Backup Path Matches Known Spyware Artifact",
                entry.label, ForensicFindings::matchedText(match->matchedValue(), *match) + ".", *match));
        }
        if (entry.stagingPath && m_seen.insert("manifest-frag|" + entry.rel).second) {
            found.push_back(ForensicFindings::make(
                "iOS Backup Manifest", FindingSeverity::critical, "Pegasus Staging Path in iOS Backup", entry.label,
                "Documented Pegasus staging fragment '" + std::string(kStagingFragment) + "' found in Manifest.db.",
                std::string(PegasusStaging::campaign)));
        }
        if (entry.copyFindings)
            ForensicFindings::append(found, std::move(*entry.copyFindings));
        else if (entry.copy)
            notInspected(entry.label);
        if (!found.empty())
            m_gathered.addFile(std::move(found));
    }

    void notInspected(std::string item)
    {
        // Every call raises the count, but only the first item's name is kept, as an example for
        // the closing finding. This keeps the memory small however many items fail.
        if (m_notInspected++ == 0)
            m_firstNotInspected = std::move(item);
    }

    // Picks at most one content scanner for a stored copy, the first rule that fits. The choice
    // goes by the catalogue's names, because the copy itself is looked up by its fileID. Both
    // `rel` and `name` must be lower-cased: "Library/SMS/sms.db" arrives as "library/sms/sms.db"
    // and goes to the SMS scanner. A copy that no rule fits has had its digest checked already and
    // adds nothing here.
    FindingList routeCatalogued(const fs::path& copy, const std::string& rel, const std::string& name,
                                const std::string& label) const
    {
        if (rel.ends_with("library/sms/sms.db") || name == "sms.db")
            return m_databases.scanSMSDatabase(copy, label);
        if (rel.ends_with("library/safari/history.db") || name == "history.db")
            return m_databases.scanSafariHistoryDatabase(copy, label);
        if (name == "datausage.sqlite" || name == "netusage.sqlite")
            return m_databases.scanDataUsageDatabase(copy, label);
        if (name == "interactionc.db")
            return m_databases.scanSQLiteArtifact(copy);
        // The folder name counts anywhere in the path, so a file below it is scanned as a profile
        // whatever its extension.
        if (rel.ends_with(".mobileconfig") || rel.find("configurationprofiles") != std::string::npos)
            return m_logs.scanMobileConfig(copy);
        if (rel.ends_with("shutdown.log"))
            return m_logs.scanShutdownLog(copy);
        if (rel.ends_with(".ips") || rel.ends_with(".crash"))
            return m_logs.scanCrashReport(copy);
        return {};
    }

    // Inspects files near the top of the backup by their own names, without the catalogue. Depth
    // and number of files are bounded, so a huge folder cannot hold up the scan.
    void walk()
    {
        for (const auto& file : ScanFiles::boundedFileList(m_backup, kWalkDepth, kWalkItems)) {
            std::string fileName = UnicodeText::toValidUtf8(file.filename().string());
            std::string name = UnicodeText::lowercased(fileName);
            std::string ext = UnicodeText::lowercased(ArtifactText::pathExtension(fileName));
            // Both are handled before the walk, so they are passed over before the count goes up.
            if (name == "manifest.db" || name == "manifest.plist")
                continue;
            // Counts the file even when no rule below takes it.
            ++m_items;
            // The return type is spelled out because it cannot be deduced from the bare braces of
            // the last return.
            auto found = ForensicFindings::ofOneItem([&]() -> FindingList {
                if (name == "shutdown.log")
                    return m_logs.scanShutdownLog(file);
                if (ext == "ips" || ext == "crash")
                    return m_logs.scanCrashReport(file);
                if (ext == "mobileconfig")
                    return m_logs.scanMobileConfig(file);
                if (name == "sms.db")
                    return m_databases.scanSMSDatabase(file, fileName);
                if (name == "history.db")
                    return m_databases.scanSafariHistoryDatabase(file, fileName);
                if (name == "datausage.sqlite" || name == "netusage.sqlite")
                    return m_databases.scanDataUsageDatabase(file, fileName);
                return {};
            });
            if (found)
                m_gathered.addFile(std::move(*found));
            else
                notInspected(ForensicFindings::pathText(file));
        }
    }

    // Needs m_findings filled and the counts final, so it runs after the walk. The coverage notice
    // is of medium severity and therefore does not hold back the summary below.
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
        // Unfinished items take precedence: a scan that skipped something must not end with the
        // statement that no indicators were found. With everything inspected, that statement
        // appears only if no critical or high finding exists.
        if (m_notInspected > 0) {
            m_findings.push_back(ForensicFindings::notFinishedFinding(
                "iOS Backup Summary", ForensicFindings::pathText(m_backup), m_notInspected, m_items, m_firstNotInspected));
        } else if (!ForensicFindings::hasCriticalOrHigh(m_findings)) {
            m_findings.push_back(ForensicFindings::make(
                "iOS Backup Summary", FindingSeverity::info,
                "No known indicators found in backup (not proof the device is clean)",
                ForensicFindings::pathText(m_backup),
                "Inspected " + std::to_string(m_items) + " backup entries against "
                    + std::to_string(m_engine.indicatorCount()) + " loaded STIX 2.1 indicators."));
        }
    }

    // The order of these members matters: m_backup comes before those constructed from it.
    const SpywareIoCEngine& m_engine;
    fs::path m_backup;
    BackupStoredCopies m_storedCopies;
    DatabaseArtifactScanner m_databases;
    DeviceLogScanner m_logs;
    std::size_t m_workers;
    BoundedFindingList m_gathered;
    FindingList m_findings;
    // Keys of the path findings already reported, shared by all batches of the catalogue.
    SeenKeys m_seen;
    // Catalogue rows, walked files and the manifest, if there is one.
    std::int64_t m_items = 0;
    std::int64_t m_notInspected = 0;
    std::string m_firstNotInspected;
    // The batch inspected while the next is read, and what its inspection threw. The thread comes
    // last, so that it is joined before what it works on goes.
    std::vector<CatalogueEntry> m_inspectedBatch;
    std::exception_ptr m_inspectionFailure;
    std::jthread m_inspection;
};

} // namespace

ForensicScanReport BackupScanner::scanIOSBackup(const fs::path& backup) const
{
    return BackupScan(m_engine, backup, m_workers).run();
}

// Gives the encryption notice or an empty list. A manifest that cannot be read as a property list,
// or whose IsEncrypted is absent or not true, gives the empty list, and the caller then goes on to
// the catalogue.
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
        ForensicFindings::pathText(manifestPlist),
        "Encrypted iOS backups protect SMS, Safari, and DataUsage databases. Decrypt first with Amnesty MVT "
        "(`mvt-ios decrypt-backup -d <out_dir> <backup_dir>`) and scan the decrypted folder in Sorvanite.")};
}

} // namespace sorvanite
