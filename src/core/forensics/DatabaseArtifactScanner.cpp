/*
 * Searches SQLite databases for spyware indicators by stepping through their rows and handing each
 * text or printable run to the indicator checks. A public scan opens a DatabaseScan, which owns
 * the connection, the findings, the seen keys and the count of matches past the limit. Rows come
 * from the prepared statements, cells pass through CellText or a repaired copy, and matches end up
 * in the shared list through addOnce or the network text scan. Taking the findings comes last,
 * because that step also appends the summaries of what was left out.
 */
#include "forensics/DatabaseArtifactScanner.h"

#include "base/UnicodeText.h"
#include "base/Url.h"
#include "forensics/ArtifactText.h"
#include "forensics/NetworkIndicatorTextScan.h"
#include "forensics/ReadOnlySQLite.h"
#include "forensics/SQLiteStatement.h"
#include "threat/SpywareIoCEngine.h"

#include <initializer_list>

namespace sorvanite {
namespace {

// Passed to the printable-string search as the run length for blobs. It applies to table cells and
// message bodies alike.
constexpr std::size_t kPrintableRunLength = 5;
// Counted in graphemes, not bytes; see fitsCellLength.
constexpr std::size_t kLongestCellText = 20'000;
// Blobs of 8 bytes or fewer are skipped in the table scan. Message bodies have no such lower
// bound.
constexpr std::size_t kSmallestCellBlob = 9;
constexpr std::size_t kLargestCellBlob = 255'999;
constexpr std::size_t kLargestMessageBody = 511'999;

using ColumnType = SQLiteStatement::ColumnType;

// One scan of one database: its connection, findings and seen keys.
class DatabaseScan {
public:
    // None when the file opens as no database.
    static std::optional<DatabaseScan> open(const SpywareIoCEngine& engine, const std::filesystem::path& path)
    {
        auto database = ReadOnlySQLite::open(path);
        if (!database)
            return std::nullopt;
        // The constructor is private, so a DatabaseScan exists only with a database that did open.
        return DatabaseScan(engine, std::move(*database));
    }

    // The first of the statements that prepares.
    std::optional<SQLiteStatement> prepareFirst(std::initializer_list<std::string_view> statements) const
    {
        // The order of the list is the order of preference. SQLite refuses to prepare a statement
        // that names a missing table or column, so a layout without a column falls through to the
        // next variant.
        for (auto sql : statements) {
            if (auto statement = SQLiteStatement::prepare(m_database, sql))
                return statement;
        }
        return std::nullopt;
    }

    // Steps while a row is ready. Every row is read however many findings are listed: a match
    // past the limit still names its indicator the first time, and is counted the others.
    static bool nextRow(SQLiteStatement& statement) { return statement.step(); }

    void scanText(std::string_view text, std::string_view label, std::string_view category)
    {
        // The text scanner is a temporary that is given only the engine. What must last from one
        // cell to the next, the seen keys, findings and counts, is passed in from this object.
        NetworkIndicatorTextScan(m_engine).scanTextForNetworkIoCs(text, label, category, m_seen, m_findings,
                                                                  m_capped);
    }

    void scanBlobStrings(ByteView blob, std::string_view label, std::string_view category)
    {
        ArtifactText::forEachPrintableString(blob, kPrintableRunLength,
                                             [&](std::string_view run) { scanText(run, label, category); });
    }

    // Reports a match when its key is new (and then returns true): a critical finding, or a count
    // once the findings are at their limit and its indicator is named.
    bool addOnce(std::string key, std::string category, std::string title, std::string target, std::string details,
                 const SpywareMatch& match)
    {
        // The key is spent even if the match is then only counted. A repeat returns here, before
        // the cap is asked, so it is neither listed nor counted.
        if (!m_seen.insert(std::move(key)).second)
            return false;
        // Shared before the cap is asked, because both the cap and the finding need the target.
        // The category is likewise moved away only after admit has returned.
        SharedText shared(std::move(target));
        if (m_capped.admit(match, m_findings.size(), category, shared))
            m_findings.push_back(ForensicFindings::make(std::move(category), FindingSeverity::critical,
                                                        std::move(title), std::move(shared),
                                                        SharedText(std::move(details)), match));
        // True means that the key was new, not that a finding was listed: a match that was only
        // counted also returns true.
        return true;
    }

    const ReadOnlySQLite& database() const { return m_database; }
    const SpywareIoCEngine& engine() const { return m_engine; }
    FindingList findings() &&
    {
        // Must run once, after the last row, or the matches past the limit would go unreported.
        // The && qualifier makes the caller give up the scan to get the list.
        m_capped.appendSummaries(m_findings);
        return std::move(m_findings);
    }

private:
    DatabaseScan(const SpywareIoCEngine& engine, ReadOnlySQLite database) : m_engine(engine), m_database(std::move(database)) {}

    // Held by reference, so the engine must outlive the scan.
    const SpywareIoCEngine& m_engine;
    ReadOnlySQLite m_database;
    FindingList m_findings;
    // Kept for the whole database, so a key met in one table is not reported again from another.
    SeenKeys m_seen;
    CappedMatchFindings m_capped{DatabaseArtifactScanner::findingLimit};
};

// A text cell as valid UTF-8: the cell as the statement holds it (valid until the next step), or
// a repaired copy when it holds invalid bytes.
class CellText {
public:
    // None for anything but text.
    static std::optional<CellText> read(const SQLiteStatement& statement, int column)
    {
        // Checked before the text is read, since SQLite would otherwise convert a number to text
        // and the cell would no longer look like one to skip.
        if (statement.columnType(column) != ColumnType::text)
            return std::nullopt;
        auto text = statement.text(column);
        if (!text)
            return std::nullopt;
        CellText cell;
        cell.m_cell = *text;
        // Valid text, the usual case, is not copied. Only a cell with invalid bytes pays for a
        // repaired string.
        if (!UnicodeText::isValidUtf8(*text))
            cell.m_repaired = UnicodeText::toValidUtf8(*text);
        return cell;
    }

    // The view is made on each call instead of being stored: a stored view into m_repaired could
    // dangle once the CellText is moved, as a short string keeps its characters inside the object.
    std::string_view view() const { return m_repaired ? std::string_view(*m_repaired) : m_cell; }

private:
    std::string_view m_cell;
    std::optional<std::string> m_repaired;
};

// Any cell read as text (numbers in their text form), empty for NULL.
std::string textOrEmpty(const SQLiteStatement& statement, int column)
{
    auto text = statement.text(column);
    return text ? UnicodeText::toValidUtf8(*text) : std::string();
}

// Whether a cell is worth scanning: not empty and at most 20,000 graphemes. A text never has more
// graphemes than bytes, so up to 20,000 bytes pass without the costly count. For example, 30,000
// bytes of two-byte letters are counted, come to 15,000 and pass.
bool fitsCellLength(std::string_view text)
{
    if (text.empty())
        return false;
    return text.size() <= kLongestCellText || UnicodeText::graphemeCount(text) <= kLongestCellText;
}

// Makes a table name usable as an SQL identifier, which cannot be bound as a parameter. The name
// comes from the scanned database and may hold any character, so each quote is doubled: a"b
// becomes "a""b". Without that, such a name would end the identifier early.
std::string quotedTableName(std::string_view name)
{
    std::string quoted = "\"";
    for (char c : name) {
        quoted.push_back(c);
        if (c == '"')
            quoted.push_back('"');
    }
    return quoted + "\"";
}

// Runs the checks in the order given and stops at the first match, so the order decides which
// indicator is named when several would match.
std::optional<SpywareMatch> firstMatch(std::initializer_list<std::optional<SpywareMatch> (SpywareIoCEngine::*)(std::string_view) const> checks,
                                       const SpywareIoCEngine& engine, std::string_view value)
{
    for (auto check : checks) {
        if (auto match = (engine.*check)(value))
            return match;
    }
    return std::nullopt;
}

// Collects the names before any table is read. They are copied because a cell's text is valid only
// until the next step, and kept unrepaired because the query must name the table exactly as
// stored.
std::vector<std::string> tableNames(const ReadOnlySQLite& database)
{
    std::vector<std::string> names;
    auto statement = SQLiteStatement::prepare(database, "SELECT name FROM sqlite_master WHERE type='table'");
    while (statement && statement->step()) {
        if (auto name = statement->text(0))
            names.emplace_back(*name);
    }
    return names;
}

// Scans one table cell by cell. Blobs are searched for printable runs; texts get the process
// checks if their column calls for them, and then the network scan. A table that cannot be queried
// is skipped and the others still run.
void scanTable(DatabaseScan& scan, const std::string& fileName, const std::string& table)
{
    auto statement =
        SQLiteStatement::prepare(scan.database(), "SELECT * FROM " + quotedTableName(table) + " LIMIT 200000");
    if (!statement)
        return;
    // Repaired for display only; the query above uses the raw name.
    std::string tableLabel = UnicodeText::toValidUtf8(table);
    std::string label = fileName + " > " + tableLabel;
    std::string blobLabel = label + " (blob)";
    // Decided once per table instead of once per row. The index is the column number, so an entry
    // is added even for a column without a name.
    std::vector<bool> isProcessColumn;
    for (int column = 0; column < statement->columnCount(); ++column) {
        auto name = statement->columnName(column);
        // Column names are lower-cased to fit the set, so ZPROCNAME is found as "zprocname".
        isProcessColumn.push_back(name && DatabaseArtifactScanner::processColumns().contains(UnicodeText::lowercased(*name)));
    }
    while (scan.nextRow(*statement)) {
        for (int column = 0; column < statement->columnCount(); ++column) {
            if (statement->columnType(column) == ColumnType::blob) {
                auto blob = statement->blob(column, kLargestCellBlob);
                if (blob && blob->size() >= kSmallestCellBlob)
                    scan.scanBlobStrings(*blob, blobLabel, "Database IoC");
                continue;
            }
            auto cell = CellText::read(*statement, column);
            // Numbers and NULL give no CellText and are skipped here, together with empty and
            // overlong texts.
            if (!cell || !fitsCellLength(cell->view()))
                continue;
            std::string_view text = cell->view();
            if (isProcessColumn[std::size_t(column)]) {
                auto match = firstMatch({&SpywareIoCEngine::checkProcessName, &SpywareIoCEngine::checkBundleID,
                                         &SpywareIoCEngine::checkFileName},
                                        scan.engine(), text);
                if (match) {
                    // The key holds the matched value but not the table, so a process found in
                    // several tables is reported once, under the label of the first.
                    scan.addOnce("Process/Bundle|" + match->matchedValue(), "Database IoC",
                                 "Process/Bundle matches known spyware indicator", label,
                                 ForensicFindings::matchedText(match->matchedValue(), *match)
                                     + ". Treat as a lead, then confirm with MVT and an expert; do not conclude "
                                       "infection from one hit.",
                                 *match);
                }
            }
            // Also runs for process columns, whether or not they matched: such a cell may hold a
            // network indicator as well.
            scan.scanText(text, label, "Database IoC");
        }
    }
}

} // namespace

const std::set<std::string, std::less<>>& DatabaseArtifactScanner::processColumns()
{
    // Entries must be lower case, since names are lower-cased before the lookup.
    static const std::set<std::string, std::less<>> columns{
        "zprocname", "zbundlename", "procname", "processname", "process", "zidentifier",
    };
    return columns;
}

FindingList DatabaseArtifactScanner::scanSQLiteArtifact(const std::filesystem::path& path) const
{
    auto opened = DatabaseScan::open(m_engine, path);
    if (!opened)
        return {};
    // Refers to the scan inside the optional, so `opened` must stay alive until the findings are
    // taken.
    DatabaseScan& scan = *opened;
    std::string fileName = UnicodeText::toValidUtf8(path.filename().string());
    for (const auto& table : tableNames(scan.database()))
        scanTable(scan, fileName, table);
    return std::move(scan).findings();
}

FindingList DatabaseArtifactScanner::scanSMSDatabase(const std::filesystem::path& path, std::string_view label) const
{
    auto opened = DatabaseScan::open(m_engine, path);
    if (!opened)
        return {};
    DatabaseScan& scan = *opened;
    std::string textLabel = std::string(label) + " > message.text";
    std::string bodyLabel = std::string(label) + " > message.attributedBody";
    const std::string_view category = "SMS/iMessage IoC";
    // Needs both columns. If attributedBody does not exist, the statement fails to prepare and the
    // text-only one below is tried.
    if (auto messages = SQLiteStatement::prepare(scan.database(), "SELECT text, attributedBody FROM message LIMIT 200000")) {
        while (scan.nextRow(*messages)) {
            if (auto text = CellText::read(*messages, 0))
                scan.scanText(text->view(), textLabel, category);
            // Read in addition to the text, not instead of it, so a message whose text is NULL is
            // still searched through its body.
            if (auto body = messages->blob(1, kLargestMessageBody))
                scan.scanBlobStrings(*body, bodyLabel, category);
        }
    } else if (auto texts = SQLiteStatement::prepare(scan.database(), "SELECT text FROM message LIMIT 200000")) {
        while (scan.nextRow(*texts)) {
            if (auto text = CellText::read(*texts, 0))
                scan.scanText(text->view(), textLabel, category);
        }
    }
    // Independent of the message queries: handles are checked even when neither of those prepared.
    // They share the limit with the messages and come last, so further matches of an indicator
    // already named may only be counted.
    if (auto handles = SQLiteStatement::prepare(scan.database(), "SELECT id FROM handle LIMIT 100000")) {
        while (scan.nextRow(*handles)) {
            auto id = handles->text(0);
            if (!id)
                continue;
            std::string handle = UnicodeText::lowercased(UnicodeText::trimmed(UnicodeText::toValidUtf8(*id)));
            if (auto match = m_engine.checkEmail(handle)) {
                scan.addOnce("handle|" + handle, "SMS/iMessage Handle IoC",
                             "Message Sender Handle Matches Spyware Email IoC", std::string(label) + " > handle",
                             "Matched sender '" + ForensicFinding::shownText(handle) + "' -> "
                                 + ForensicFindings::campaignAndSource(*match) + ".",
                             *match);
            }
        }
    }
    return std::move(scan).findings();
}

FindingList DatabaseArtifactScanner::scanSafariHistoryDatabase(const std::filesystem::path& path,
                                                               std::string_view label) const
{
    auto opened = DatabaseScan::open(m_engine, path);
    if (!opened)
        return {};
    DatabaseScan& scan = *opened;
    std::string target = std::string(label) + " > history_items";
    if (auto history = SQLiteStatement::prepare(scan.database(), "SELECT url FROM history_items LIMIT 200000")) {
        while (scan.nextRow(*history)) {
            auto cell = history->text(0);
            if (!cell)
                continue;
            std::string address = UnicodeText::toValidUtf8(*cell);
            // Stays empty when the address does not parse as a URL, which sends it to the text
            // scan below.
            std::optional<SpywareMatch> match;
            if (auto url = Url::parse(address))
                match = m_engine.checkURL(*url);
            // False when nothing matched and also when this indicator was already reported. In
            // both cases the address still gets the text scan, which may find something else in
            // it. The key is the indicator, so many visits under one indicator make one finding
            // here.
            bool reported = match
                && scan.addOnce("hist|" + match->indicatorValue(), "Safari History IoC",
                                "Safari History URL Matches Known Spyware Indicator", target,
                                ForensicFindings::matchedText(address, *match) + ".", *match);
            if (!reported)
                scan.scanText(address, target, "Safari History IoC");
        }
    }
    return std::move(scan).findings();
}

FindingList DatabaseArtifactScanner::scanDataUsageDatabase(const std::filesystem::path& path,
                                                           std::string_view label) const
{
    auto opened = DatabaseScan::open(m_engine, path);
    if (!opened)
        return {};
    DatabaseScan& scan = *opened;
    std::string target = std::string(label) + " > ZPROCESS";
    // Tries the known layouts in turn. The last selects a constant in place of the bundle, so
    // column 1 exists in each variant and the loop can read it without asking which one prepared.
    auto processes = scan.prepareFirst({"SELECT ZPROCNAME, ZBUNDLENAME FROM ZPROCESS LIMIT 100000",
                                        "SELECT ZPROCNAME, ZBUNDLEID FROM ZPROCESS LIMIT 100000",
                                        "SELECT ZPROCNAME, '' FROM ZPROCESS LIMIT 100000"});
    // No statement is left when none of the variants prepared; the scan then ends without
    // findings.
    while (processes && scan.nextRow(*processes)) {
        std::string process = textOrEmpty(*processes, 0);
        std::string bundle = textOrEmpty(*processes, 1);
        if (!process.empty()) {
            auto match = firstMatch({&SpywareIoCEngine::checkProcessName, &SpywareIoCEngine::checkFileName}, m_engine,
                                    process);
            // Keyed by the lower-cased process name, not by the indicator: two different names
            // that match one indicator are two entries, while a name differing only in case is
            // one.
            if (match)
                scan.addOnce("proc|" + UnicodeText::lowercased(process), "DataUsage Process IoC",
                             "Historical Network Process Matches Spyware Indicator", target,
                             "Process '" + process + "' (bundle '" + bundle + "') matched " + ForensicFindings::campaignAndSource(*match)
                                 + ". Confirm with MVT before concluding.",
                             *match);
        }
        // Checked apart from the process, so one row can give two findings. The "proc|" and "bnd|"
        // prefixes keep equal names from hiding each other.
        if (!bundle.empty()) {
            // The bundle check comes first here, as it is the closer fit; the process check
            // catches a process name stored in the bundle column.
            auto match = firstMatch({&SpywareIoCEngine::checkBundleID, &SpywareIoCEngine::checkProcessName}, m_engine,
                                    bundle);
            if (match)
                scan.addOnce("bnd|" + UnicodeText::lowercased(bundle), "DataUsage Bundle IoC",
                             "Historical Network Bundle ID Matches Spyware Indicator", target,
                             "Bundle '" + bundle + "' matched " + ForensicFindings::campaignAndSource(*match) + ".",
                             *match);
        }
    }
    return std::move(scan).findings();
}

} // namespace sorvanite
