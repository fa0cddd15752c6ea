/*
 * Exercises the SQLite scanner on small databases built on the spot. Each test turns SQL into a
 * file in a temporary folder, passes its path to one of the scan methods and compares the titles
 * of the findings in order. The generic scan walks whatever tables it meets, while the scans for
 * messages, browser history and network usage look for known tables and put the caller's label,
 * not the real path, into their findings. The later tests cover the limits: long texts, many
 * matches, embedded NULs, huge blobs and damaged files.
 */
#include "forensics/DatabaseArtifactScanner.h"

#include "ForensicFixtures.h"
#include "ForensicTestEngine.h"
#include "support/TemporaryDirectory.h"
#include "threat/STIX2Parser.h"

#include <fstream>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sstream>

namespace sorvanite {
namespace {

using namespace std::literals;
using namespace test::RealIndicators;
using test::titlesOf;
using ::testing::StartsWith;
using test::sqlBlob;
using test::sqlText;

class DatabaseArtifactScannerTest : public ::testing::Test {
protected:
    std::filesystem::path database(const std::string& name, const std::string& sql)
    {
        auto path = m_folder.path() / name;
        test::runSqlite(path, sql);
        return path;
    }

    // Must stay declared above m_scanner, which is initialised from it: members are built in this
    // order and destroyed in reverse, so the engine outlives the scanner.
    std::unique_ptr<SpywareIoCEngine> m_engine = test::engineWith(
        {"pegasus.stix2", "operation_triangulation.stix2"},
        {test::indicator(IoCType::domain, "q.io"), test::indicator(IoCType::bundleID, "com.example.spyware"),
         test::indicator(IoCType::url, "https://evil.example.net/landing")});
    DatabaseArtifactScanner m_scanner{*m_engine};
    test::TemporaryDirectory m_folder;
};

TEST_F(DatabaseArtifactScannerTest, ReadsEveryTableAndCellOfAnyDatabase)
{
    // The doubled quotes create a table whose name holds a quote character, so a scanner that
    // pastes names into its queries unescaped would fail here. The last blob is given an explicit
    // length of 9 because a plain literal would lose its trailing zero byte and shrink to the 8
    // bytes that are passed over.
    auto path = database(
        "Interactions.db",
        "CREATE TABLE ZPROCESS (Z_PK INTEGER, ZPROCNAME TEXT, ZIDENTIFIER TEXT, NOTE TEXT);"
        "INSERT INTO ZPROCESS VALUES (1, 'fservernetd', 'com.example.spyware', 'fservernetd');"
        "INSERT INTO ZPROCESS VALUES (2, 'fservernetd', NULL, NULL);"
        "CREATE TABLE \"we\"\"ird\" (process TEXT, payload BLOB);"
        "INSERT INTO \"we\"\"ird\" VALUES ('fservernetd', " + sqlBlob("\x01x.q.io\x01") + ");"
        "INSERT INTO \"we\"\"ird\" VALUES ('visit weather4free.com', " + sqlBlob(std::string("\x02zz.q.io\x00", 9)) + ");");
    // The two process findings come from ZPROCNAME and ZIDENTIFIER of the first row. The same name
    // in NOTE, in the second row and in the other table adds nothing, and neither do the NULL
    // cells.
    auto findings = m_scanner.scanSQLiteArtifact(path);
    ASSERT_EQ(titlesOf(findings), (std::vector<std::string>{
                                      "Process/Bundle matches known spyware indicator",
                                      "Process/Bundle matches known spyware indicator",
                                      "Domain Matches Known Spyware Indicator",
                                      "Domain Matches Known Spyware Indicator",
                                  }));
    EXPECT_EQ(findings[0].pathOrTarget(), "Interactions.db > ZPROCESS");
    // The campaign is looked up in the engine rather than written out, so the expectation follows
    // whatever the feed calls it.
    EXPECT_EQ(findings[0].details(), "Matched 'fservernetd' -> " + m_engine->checkProcessName(pegasusProcess)->campaign()
                                         + " (pegasus.stix2). Treat as a lead, then confirm with MVT and an expert; "
                                           "do not conclude infection from one hit.");
    EXPECT_THAT(findings[1].details(), StartsWith("Matched 'com.example.spyware' -> Test Campaign"));
    // The 8-byte blob is passed over, the 9-byte one read; the text column is no process column.
    EXPECT_EQ(findings[2].pathOrTarget(), "Interactions.db > we\"ird");
    EXPECT_THAT(findings[2].details(), StartsWith("Matched 'weather4free.com' -> "));
    EXPECT_EQ(findings[3].pathOrTarget(), "Interactions.db > we\"ird (blob)");
    EXPECT_THAT(findings[3].details(), StartsWith("Matched 'zz.q.io' -> "));
    for (const auto& finding : findings) {
        EXPECT_EQ(finding.severity(), FindingSeverity::critical);
        EXPECT_EQ(finding.category(), "Database IoC");
    }
}

TEST_F(DatabaseArtifactScannerTest, ReadsTextsOfAtMostTwentyThousandCharacters)
{
    // Each repetition is two code points but one visible character. With "cc.example " the third
    // text has 19,988 + 11 = 19,999 characters, yet 39,987 code points and 59,975 bytes. It is
    // still read, so the limit must not be counted in bytes or code points.
    std::string accented;
    for (int i = 0; i < 19'988; ++i)
        accented += "e\xCC\x81"; // one character, three bytes
    // Inserted after m_scanner was built and still matched below, so the scanner has to consult
    // the live engine and not a copy taken at construction.
    m_engine->insert(std::vector{test::indicator(IoCType::domain, "aa.example"),
                                 test::indicator(IoCType::domain, "bb.example"),
                                 test::indicator(IoCType::domain, "cc.example")},
                     test::testFeedName);
    // 20,000 characters, 20,001 characters, and 19,999 characters in about 60,000 bytes.
    auto path = database("lengths.db", "CREATE TABLE t (a TEXT);"
                                       "INSERT INTO t VALUES (" + sqlText("aa.example" + std::string(20'000 - 10, ' ')) + ");"
                                       "INSERT INTO t VALUES (" + sqlText("bb.example" + std::string(20'001 - 10, ' ')) + ");"
                                       "INSERT INTO t VALUES (" + sqlText("cc.example " + accented) + ");");
    std::vector<std::string> matched;
    // "Matched '" is 9 characters long and each of these domains 10, so substr(9, 10) cuts out
    // just the domain. The 20,001-character text is left out altogether, not shortened to the
    // limit, or bb.example at its start would be matched.
    for (const auto& finding : m_scanner.scanSQLiteArtifact(path))
        matched.push_back(finding.details().substr(9, 10));
    EXPECT_EQ(matched, (std::vector<std::string>{"aa.example", "cc.example"}));
}

TEST_F(DatabaseArtifactScannerTest, ListsSixtyFindingsAndSumsUpTheRest)
{
    // The string returned by the lambda is a temporary that lives until the end of this full
    // expression, so its bytes stay valid while the parser reads them.
    auto domains = STIX2Parser::parseSTIX2Bundle(asBytes([] {
        std::ifstream in(test::stixFeed("pegasus.stix2"));
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }()), "pegasus.stix2");
    std::string sql = "CREATE TABLE visits (url TEXT);";
    int rows = 0;
    for (const auto& indicator : domains) {
        // Takes at most 100 domains of the feed, one row for each. There must be more rows than
        // findingLimit, or no summary finding would be made and the checks below would fail.
        if (indicator.type() != IoCType::domain || rows == 100)
            continue;
        sql += "INSERT INTO visits VALUES ('seen at " + indicator.value() + "');";
        ++rows;
    }
    auto findings = m_scanner.scanSQLiteArtifact(database("many.db", sql));
    // The list stays at the limit; the rows past it are read and their matches summed up.
    ASSERT_EQ(findings.size(), DatabaseArtifactScanner::findingLimit + 1);
    const auto& summed = findings.back();
    EXPECT_EQ(summed.title(), ForensicFindings::moreMatchesTitle);
    // With 100 rows and a limit of 60, for example, the summary stands for the other 40 matches. A
    // single summary is enough because the domains share one campaign, which the next check
    // confirms.
    EXPECT_EQ(summed.matchCount(), rows - static_cast<int>(DatabaseArtifactScanner::findingLimit));
    EXPECT_EQ(summed.matchedCampaign(), findings.front().matchedCampaign());
    std::int64_t matches = 0;
    for (const auto& finding : findings)
        matches += finding.matchCount();
    EXPECT_EQ(matches, rows);
}

TEST_F(DatabaseArtifactScannerTest, ReadsMessagesAndSenderHandles)
{
    // The typed-stream form in which message bodies are stored, with a link in its text.
    std::string body = "streamtyped\x81\xe8\x03\x84\x01@\x84\x84\x84\x12NSAttributedString\x00\x84\x84\x08NSObject"
                       "\x00\x85\x92\x84\x84\x84\x08NSString\x01\x94\x84\x01+\x24tap https://evil.example.net/landing"s;
    // The body above needs its s suffix: it holds zero bytes, and a plain literal would end at the
    // first of them, long before the link. The second message has neither text nor body and must
    // pass without a finding. The first two handles are one address once trimmed and lowercased,
    // so they count as one sender; the phone number matches nothing.
    auto full = database("sms.db", "CREATE TABLE message (ROWID INTEGER PRIMARY KEY, text TEXT, attributedBody BLOB);"
                                   "INSERT INTO message (text, attributedBody) VALUES "
                                   "('Your parcel: https://weather4free.com/p/1', " + sqlBlob(body) + ");"
                                   "INSERT INTO message (text, attributedBody) VALUES (NULL, X'');"
                                   "CREATE TABLE handle (ROWID INTEGER PRIMARY KEY, id TEXT);"
                                   "INSERT INTO handle (id) VALUES (' Bogaardlisa803@Gmail.com ');"
                                   "INSERT INTO handle (id) VALUES ('bogaardlisa803@gmail.com');"
                                   "INSERT INTO handle (id) VALUES ('+15555550100');");
    auto findings = m_scanner.scanSMSDatabase(full, "HomeDomain/Library/SMS/sms.db");
    // The link in the plain text gives a URL and a domain finding, since its host is a listed
    // domain. The link in the stored body gives only a URL finding, because evil.example.net is
    // known to the engine solely as part of a full URL.
    ASSERT_EQ(titlesOf(findings), (std::vector<std::string>{
                                      "URL Matches Known Spyware Indicator",
                                      "Domain Matches Known Spyware Indicator",
                                      "URL Matches Known Spyware Indicator",
                                      "Message Sender Handle Matches Spyware Email IoC",
                                  }));
    EXPECT_EQ(findings[0].pathOrTarget(), "HomeDomain/Library/SMS/sms.db > message.text");
    EXPECT_EQ(findings[0].category(), "SMS/iMessage IoC");
    EXPECT_EQ(findings[2].pathOrTarget(), "HomeDomain/Library/SMS/sms.db > message.attributedBody");
    EXPECT_EQ(findings[3].pathOrTarget(), "HomeDomain/Library/SMS/sms.db > handle");
    EXPECT_EQ(findings[3].category(), "SMS/iMessage Handle IoC");
    EXPECT_THAT(findings[3].details(), StartsWith("Matched sender 'bogaardlisa803@gmail.com' -> "));

    // A layout without the attributedBody column. A query that names the missing column fails as a
    // whole in SQLite, so the scanner has to manage with text alone and still go on to the
    // handles.
    auto textOnly = database("old-sms.db", "CREATE TABLE message (text TEXT);"
                                           "INSERT INTO message VALUES ('http://senlin83.com/x');"
                                           "CREATE TABLE handle (id TEXT);"
                                           "INSERT INTO handle VALUES ('nonbaguette@yahoo.com');");
    EXPECT_EQ(titlesOf(m_scanner.scanSMSDatabase(textOnly, "sms.db")),
              (std::vector<std::string>{"URL Matches Known Spyware Indicator", "Domain Matches Known Spyware Indicator",
                                        "Message Sender Handle Matches Spyware Email IoC"}));
}

TEST_F(DatabaseArtifactScannerTest, ReportsEachVisitedIndicatorOnce)
{
    // Mixes two visits covered by the same indicator, one harmless address, a NULL and a text that
    // is no URL but names a listed domain.
    auto path = database("History.db", "CREATE TABLE history_items (id INTEGER PRIMARY KEY, url TEXT);"
                                       "INSERT INTO history_items (url) VALUES ('https://weather4free.com/a');"
                                       "INSERT INTO history_items (url) VALUES ('https://sub.weather4free.com/b');"
                                       "INSERT INTO history_items (url) VALUES ('https://example.org/');"
                                       "INSERT INTO history_items (url) VALUES (NULL);"
                                       "INSERT INTO history_items (url) VALUES ('not a url, names senlin83.com');");
    auto findings = m_scanner.scanSafariHistoryDatabase(path, "HomeDomain/Library/Safari/History.db");
    // The Safari-specific title appears once, for the first visit, although the second lies on a
    // subdomain of the same indicator. That second visit still shows up under a general title,
    // where the details name the subdomain.
    ASSERT_EQ(titlesOf(findings), (std::vector<std::string>{
                                      "Safari History URL Matches Known Spyware Indicator",
                                      "URL Matches Known Spyware Indicator",
                                      "Domain Matches Known Spyware Indicator",
                                      "Domain Matches Known Spyware Indicator",
                                  }));
    EXPECT_EQ(findings[0].pathOrTarget(), "HomeDomain/Library/Safari/History.db > history_items");
    EXPECT_THAT(findings[0].details(), StartsWith("Matched 'https://weather4free.com/a' -> "));
    EXPECT_THAT(findings[1].details(), StartsWith("Matched 'sub.weather4free.com' -> "));
    for (const auto& finding : findings)
        EXPECT_EQ(finding.category(), "Safari History IoC");
}

TEST_F(DatabaseArtifactScannerTest, ReadsProcessesThatUsedTheNetwork)
{
    // Each pair is a schema with its rows and the titles expected from it. In the first, the
    // uppercase repeat of the process adds nothing, while BackupAgent is matched through the
    // bundle column even though its process name is NULL. The second shows that ZBUNDLEID serves
    // when ZBUNDLENAME is absent, the third that a column of another name is not taken for a
    // bundle, and the last that a database without ZPROCESS gives an empty result.
    const std::pair<std::string, std::vector<std::string>> layouts[] = {
        {"CREATE TABLE ZPROCESS (ZPROCNAME TEXT, ZBUNDLENAME TEXT);"
         "INSERT INTO ZPROCESS VALUES ('fservernetd', 'com.example.spyware');"
         "INSERT INTO ZPROCESS VALUES ('FSERVERNETD', NULL);"
         "INSERT INTO ZPROCESS VALUES (NULL, 'BackupAgent');",
         {"Historical Network Process Matches Spyware Indicator",
          "Historical Network Bundle ID Matches Spyware Indicator",
          "Historical Network Bundle ID Matches Spyware Indicator"}},
        {"CREATE TABLE ZPROCESS (ZPROCNAME TEXT, ZBUNDLEID TEXT);"
         "INSERT INTO ZPROCESS VALUES ('Mail', 'com.example.spyware');",
         {"Historical Network Bundle ID Matches Spyware Indicator"}},
        {"CREATE TABLE ZPROCESS (ZPROCNAME TEXT, OTHER TEXT);"
         "INSERT INTO ZPROCESS VALUES ('fservernetd', 'com.example.spyware');",
         {"Historical Network Process Matches Spyware Indicator"}},
        {"CREATE TABLE ZLIVEUSAGE (ZPROCNAME TEXT);", {}},
    };
    int index = 0;
    for (const auto& [sql, titles] : layouts) {
        // The running index gives each layout a new file; reusing one name would run CREATE TABLE
        // against a database that already has ZPROCESS.
        auto path = database("DataUsage" + std::to_string(index++) + ".sqlite", sql);
        auto findings = m_scanner.scanDataUsageDatabase(path, "WirelessDomain/Library/Databases/DataUsage.sqlite");
        EXPECT_EQ(titlesOf(findings), titles) << sql;
        for (const auto& finding : findings)
            EXPECT_EQ(finding.pathOrTarget(), "WirelessDomain/Library/Databases/DataUsage.sqlite > ZPROCESS");
    }
    // Reads the first layout's file again, so this has to come after the loop that creates it.
    auto first = m_scanner.scanDataUsageDatabase(m_folder.path() / "DataUsage0.sqlite", "DataUsage.sqlite");
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(first[0].details(), "Process 'fservernetd' (bundle 'com.example.spyware') matched "
                                      + m_engine->checkProcessName(pegasusProcess)->campaign()
                                      + " (pegasus.stix2). Confirm with MVT before concluding.");
}

TEST_F(DatabaseArtifactScannerTest, FindsIndicatorsAfterANulInATextCell)
{
    // Joining with char(0) stores a text that goes on past a zero byte. SQLite's length() stops
    // counting at that byte, and so does code that treats the cell as a C string; both would see
    // just 'note' and miss the domain. The cell's byte count has to be used instead.
    auto generic = database("notes.db", "CREATE TABLE notes(body TEXT);"
                                        "INSERT INTO notes VALUES ('note' || char(0) || ' visit weather4free.com');");
    EXPECT_EQ(titlesOf(m_scanner.scanSQLiteArtifact(generic)),
              std::vector<std::string>{"Domain Matches Known Spyware Indicator"});
    // The same trap for the message scan, with a NULL body so that the finding can come from the
    // text column alone.
    auto messages = database("sms.db", "CREATE TABLE message(text TEXT, attributedBody BLOB);"
                                       "INSERT INTO message VALUES ('hi' || char(0) || ' senlin83.com', NULL);");
    EXPECT_EQ(titlesOf(m_scanner.scanSMSDatabase(messages, "sms.db")),
              std::vector<std::string>{"Domain Matches Known Spyware Indicator"});
}

TEST_F(DatabaseArtifactScannerTest, SizesCellsBeforeReadingThemAndSkipsWhatIsTooLarge)
{
    // Generated columns run even with the schema distrusted. A table whose rows make 900 MB blobs
    // ends at its first row; blobs above the generic scanner's size are measured, never made.
    auto path = database("generated.db",
                         "CREATE TABLE a_huge(a INTEGER, b BLOB GENERATED ALWAYS AS (zeroblob(900000000)));"
                         "INSERT INTO a_huge(a) VALUES (1), (2), (3);"
                         "CREATE TABLE b_large(note TEXT, b BLOB GENERATED ALWAYS AS (zeroblob(400000)));"
                         "INSERT INTO b_large(note) VALUES ('one'), ('two'), ('visit weather4free.com');");
    // Resets SQLite's high-water mark to the memory in use now, so that creating the database does
    // not count. The mark covers the whole process; other SQLite work running at the same time
    // would distort it.
    sqlite3_memory_highwater(1);
    auto findings = m_scanner.scanSQLiteArtifact(path);
    // The bound lies below the 400,000 bytes of a single b_large blob, so materialising even one
    // of them, let alone one of 900 MB, fails the test.
    EXPECT_LT(sqlite3_memory_highwater(0), 300'000);
    // The match sits in the third row of b_large. It proves that the table after a_huge is still
    // visited and that an oversized blob costs neither its row's text nor the rows that follow.
    ASSERT_EQ(titlesOf(findings), std::vector<std::string>{"Domain Matches Known Spyware Indicator"});
    EXPECT_EQ(findings[0].pathOrTarget(), "generated.db > b_large");
}

TEST_F(DatabaseArtifactScannerTest, AbsorbsBrokenDatabases)
{
    // The 3,000 padding rows spread the table over many pages, so cutting the file in half leaves
    // a valid header that refers to pages no longer there.
    auto whole = database("whole.db", "CREATE TABLE message (text TEXT); INSERT INTO message VALUES "
                                      "('https://weather4free.com/a');"
                                      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000) "
                                      "INSERT INTO message SELECT printf('row %d of padding', i) FROM n;");
    auto bytes = test::readAllBytes(whole);
    test::writeFile(m_folder.path() / "truncated.db", ByteView(bytes).first(bytes.size() / 2));
    // Begins like a SQLite header, but a space stands where the real signature has its zero byte,
    // and the file is far too short to be a database.
    test::writeFile(m_folder.path() / "text.db", "SQLite format 3 is what this claims to be");
    for (auto name : {"truncated.db", "text.db", "missing.db"}) {
        auto path = m_folder.path() / name;
        // What the damaged files yield is left open; the test only demands that no scan throws.
        // The missing file alone has a fixed result, checked after the loop.
        EXPECT_NO_THROW({
            m_scanner.scanSQLiteArtifact(path);
            m_scanner.scanSMSDatabase(path, name);
            m_scanner.scanSafariHistoryDatabase(path, name);
            m_scanner.scanDataUsageDatabase(path, name);
        }) << name;
    }
    EXPECT_TRUE(m_scanner.scanSQLiteArtifact(m_folder.path() / "missing.db").empty());
}

} // namespace
} // namespace sorvanite
