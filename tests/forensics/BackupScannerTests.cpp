/*
 * Builds iOS backups in a temporary folder, scans them and compares the report's titles, paths,
 * order and item counts. A synthetic backup first collects rows and stored files, and
 * writeCatalogue then turns them into Manifest.db, so rows are added before that call or inserted
 * with SQL after it. The cases run from a full backup through encrypted, partial and broken ones
 * to very large catalogues. Several scans are repeated with other thread counts, and their
 * findings must stay the same.
 */
#include "forensics/BackupScanner.h"
#include "forensics/FileAndFolderScanner.h"
#include "forensics/ScanFiles.h"

#include "ForensicFixtures.h"
#include "ForensicTestEngine.h"
#include "SyntheticBackup.h"
#include "support/TemporaryDirectory.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace sorvanite {
namespace {

namespace fs = std::filesystem;
using namespace test::RealIndicators;
using test::findingsTitled;
using test::titlesOf;
using ::testing::StartsWith;

constexpr const char* kScanKind = "iOS Backup Forensic Scan (MVT-Style Manifest.db)";
constexpr const char* kEncrypted = "Backup is Encrypted \u2014 Databases Cannot Be Inspected Directly";

// Offers two engines: one with three feeds loaded and one with the built-in sample alone. The
// choice shows in the report, as a scan without feeds can add a finding saying that the official
// feeds are not loaded.
class BackupScannerTest : public ::testing::Test {
protected:
    std::unique_ptr<SpywareIoCEngine> m_feeds =
        test::engineWith({"pegasus.stix2", "operation_triangulation.stix2", "kingspawn.stix2"});
    std::unique_ptr<SpywareIoCEngine> m_builtIn = test::engineWith({});
    test::TemporaryDirectory m_folder;
};

TEST_F(BackupScannerTest, ScansTheCatalogueItsStoredCopiesAndTheirArtifacts)
{
    // A name that a URI would misread, and a folder outside the backup holding what must never be read.
    test::SyntheticBackup backup(m_folder.path() / "My Backup #1 ?x=%20");
    auto outside = m_folder.path() / "outside";
    test::writeFile(outside / "eicar.txt", test::eicar);

    backup.writeManifestPlist(R"({"IsEncrypted": false, "Version": "10.0", "Lockdown": {"ProductVersion": "17.5"}})");
    // The message text and the sender's handle sit in separate tables, and each has its own kind
    // of finding. The empty attributedBody must not keep the text column from being read.
    backup.addDatabase("HomeDomain", "Library/SMS/sms.db",
                       "CREATE TABLE message (text TEXT, attributedBody BLOB);"
                       "INSERT INTO message VALUES ('Track it: https://weather4free.com/t/1', NULL);"
                       "CREATE TABLE handle (id TEXT); INSERT INTO handle VALUES ('nonbaguette@yahoo.com');");
    backup.addDatabase("HomeDomain", "Library/Safari/History.db",
                       "CREATE TABLE history_items (url TEXT); INSERT INTO history_items VALUES ('https://senlin83.com/');");
    // The bundle name is null, so the process name has to match on its own.
    backup.addDatabase("WirelessDomain", "Library/Databases/DataUsage.sqlite",
                       "CREATE TABLE ZPROCESS (ZPROCNAME TEXT, ZBUNDLENAME TEXT);"
                       "INSERT INTO ZPROCESS VALUES ('fservernetd', NULL);");
    // An empty file ID means there is no stored copy to open; the path in the catalogue is enough
    // for a finding.
    backup.addRow("", "RootDomain", "Library/LaunchDaemons/roleaccountd.plist");
    // The same path in other letter case and another domain. The expected list has a single
    // finding for this kind of path match, and it names the row above.
    backup.addRow("0123456789abcdef", "AppDomain-com.example", "library/launchdaemons/ROLEACCOUNTD.plist");
    // Mixed case on purpose of the match: the staging fragment is found regardless of case, while
    // the finding keeps the path as the catalogue spells it.
    backup.addRow("1123456789abcdef", "HomeDomain", "Library/Caches/COM.APPLE.XPC.RoleAccountd.Staging/x");
    // This copy lies directly in the backup folder instead of in a folder named after the first
    // two characters of its ID, and it must be found there too.
    auto topLevel = backup.addTopLevelFile("HomeDomain", "Media/Downloads/eicar.txt", test::eicar);
    backup.addFile("HomeDomain", "Library/ConfigurationProfiles/profile.stub", "");
    // Written by hand so that the copy has a readable ID: aa-profile lies in the folder aa, its
    // first two characters. The row added next leads the scan to it.
    test::writePlist(backup.folder() / "aa" / "aa-profile", R"({"PayloadContent": [{"PayloadType": "com.apple.mdm"}]})",
                     test::PlistFormat::xml);
    backup.addRow("aa-profile", "SysSharedContainerDomain", "Library/ConfigurationProfiles/MDM.mobileconfig");
    backup.addFile("HomeDomain", "Library/Logs/shutdown.log",
                   "remaining client pid: 9 (/private/var/db/com.apple.xpc.roleaccountd.staging/whatever)\n");
    backup.addFile("HomeDomain", "Library/Logs/CrashReporter/fservernetd-2024-01-01.ips",
                   R"({"app_name":"fservernetd"})" "\n");
    // Rows that point outside the backup, directly or through links: never read.
    backup.addRow("../outside/eicar.txt", "HomeDomain", "Library/escape-1.txt");
    // An absolute ID. Joining it to the backup folder with the path operator would discard that
    // folder and leave the outside path.
    backup.addRow("/" + (outside / "eicar.txt").string(), "HomeDomain", "Library/escape-2.txt");
    // Begins like an ordinary ID with the prefix ab, then climbs out of the backup.
    backup.addRow("ab/../../outside/eicar.txt", "HomeDomain", "Library/escape-3.txt");
    // Here the two-character folder is real and the copy inside it is a link. The case after it is
    // the reverse, with the folder ou itself being a link.
    fs::create_directories(backup.folder() / "li");
    fs::create_symlink(outside / "eicar.txt", backup.folder() / "li" / "link-to-outside");
    backup.addRow("link-to-outside", "HomeDomain", "Library/escape-4.txt");
    fs::create_directory_symlink(outside, backup.folder() / "ou");
    // Placed in the outside folder under a name that starts with ou, so that following the folder
    // link would lead to a file for the next row's ID.
    fs::create_symlink(outside / "eicar.txt", outside / "outside-eicar");
    backup.addRow("outside-eicar", "HomeDomain", "Library/escape-5.txt");
    // The catalogue now holds 16 rows: 3 databases, 1 top-level file, 3 files added with their
    // content and 9 bare rows, 5 of which point outside. The item count further down depends on
    // this sum, so a new row changes it.
    backup.writeCatalogue();

    auto report = BackupScanner(*m_feeds).scanIOSBackup(backup.folder());
    EXPECT_EQ(report.scanKind(), kScanKind);
    EXPECT_EQ(report.targetDescription(), backup.folder().string());
    // The whole list is compared in order, so an extra finding from one of the outside rows would
    // fail here. The order is not simply that of the rows: the profile's row is added before
    // shutdown.log, yet its finding comes last.
    EXPECT_THAT(titlesOf(report.findings()),
                ::testing::ElementsAre(
                    "URL Matches Known Spyware Indicator", "Domain Matches Known Spyware Indicator",
                    "Message Sender Handle Matches Spyware Email IoC",
                    "Safari History URL Matches Known Spyware Indicator",
                    "Historical Network Process Matches Spyware Indicator", "Backup Path Matches Known Spyware Artifact",
                    "Pegasus Staging Path in iOS Backup", "Backed-Up File SHA-256 Matches Spyware IoC",
                    "Pegasus Staging Path Found in shutdown.log", "Process/Path in shutdown.log Matches Spyware IoC",
                    "Crashed Process Name Matches Spyware IoC",
                    "Suspicious Process Path During iOS Shutdown (Kaspersky Pegasus Pattern)",
                    "Sensitive Profile Payload (com.apple.mdm)"));
    const auto& findings = report.findings();
    // The path joins domain and relative path, then names the table and, for a message, the column
    // as well. The Safari and data usage findings stop at the table.
    EXPECT_EQ(findings[0].pathOrTarget(), "HomeDomain/Library/SMS/sms.db > message.text");
    EXPECT_EQ(findings[3].pathOrTarget(), "HomeDomain/Library/Safari/History.db > history_items");
    EXPECT_EQ(findings[4].pathOrTarget(), "WirelessDomain/Library/Databases/DataUsage.sqlite > ZPROCESS");
    EXPECT_EQ(findings[5].pathOrTarget(), "RootDomain/Library/LaunchDaemons/roleaccountd.plist");
    EXPECT_THAT(findings[5].details(), StartsWith("Matched 'roleaccountd.plist' -> "));
    EXPECT_EQ(findings[6].pathOrTarget(), "HomeDomain/Library/Caches/COM.APPLE.XPC.RoleAccountd.Staging/x");
    EXPECT_EQ(findings[6].matchedCampaign(), "Pegasus (NSO Group)");
    EXPECT_EQ(findings[6].details(), "Documented Pegasus staging fragment 'com.apple.xpc.roleaccountd.staging' found "
                                     "in Manifest.db.");
    EXPECT_EQ(findings[7].pathOrTarget(), "HomeDomain/Media/Downloads/eicar.txt");
    EXPECT_EQ(findings[7].details(), "Standard EICAR antivirus test payload SHA-256.");
    // The scanners that take no label name the stored copy.
    EXPECT_EQ(findings[8].pathOrTarget(), test::SyntheticBackup::fileID("HomeDomain", "Library/Logs/shutdown.log"));
    EXPECT_EQ(findings[12].pathOrTarget(), "aa-profile");

    // The manifest, the catalogue rows, and the files that the walk lists (the manifest and the
    // catalogue themselves passed over): six copies in two-character folders, the profile and the
    // top-level copy; links are not listed.
    EXPECT_EQ(report.itemsScanned(), 1 + 16 + 8);
    // The scan must leave the stored copy at its full length.
    EXPECT_EQ(test::readAllBytes(topLevel).size(), test::eicar.size());

    // Entries inspected on one thread or on several: the same findings in the same order.
    for (std::size_t workers : {1, 5}) {
        auto again = BackupScanner(*m_feeds, workers).scanIOSBackup(backup.folder());
        EXPECT_EQ(test::contentsOf(again.findings()), test::contentsOf(report.findings())) << workers << " threads";
    }
}

// Encryption is decided by the manifest alone. The same folder is scanned again with other
// manifests, and the staging row that was passed over at first must then be found.
TEST_F(BackupScannerTest, ReadsNoCatalogueOfAnEncryptedBackup)
{
    test::SyntheticBackup backup(m_folder.path() / "encrypted");
    backup.writeManifestPlist(R"({"IsEncrypted": true})");
    // Would give a staging finding if the catalogue were read, so its absence from the first
    // report shows that the rows were skipped.
    backup.addRow("", "RootDomain", "Library/LaunchDaemons/com.apple.xpc.roleaccountd.staging");
    backup.addFile("HomeDomain", "Library/a", "encrypted bytes");
    backup.writeCatalogue();
    auto report = BackupScanner(*m_builtIn).scanIOSBackup(backup.folder());
    ASSERT_EQ(titlesOf(report.findings()),
              (std::vector<std::string>{kEncrypted, "Official STIX 2.1 feeds not loaded",
                                        "No known indicators found in backup (not proof the device is clean)"}));
    EXPECT_EQ(report.findings()[0].pathOrTarget(), (backup.folder() / "Manifest.plist").string());
    // The manifest and the one stored copy. The two catalogue rows are not counted, nor is
    // Manifest.db itself.
    EXPECT_EQ(report.itemsScanned(), 2);
    // The number 54 is the size of the built-in sample and also appears in the next expected text;
    // both change when the sample grows or shrinks.
    EXPECT_EQ(report.findings()[2].details(), "Inspected 2 backup entries against 54 loaded STIX 2.1 indicators.");
    EXPECT_EQ(report.findings()[1].details(), "Only Sorvanite's curated sample (54 IoCs) is loaded. Fetch official "
                                              "AmnestyTech STIX 2.1 feeds or import a .stix2 file before relying on "
                                              "scan results.");
    EXPECT_EQ(report.disclaimer(), ScanFiles::scanDisclaimer);

    // None of these counts as encrypted: the word true as a string instead of a boolean, an
    // explicit false, a missing key, and a list where a dictionary is expected.
    for (const char* manifest : {R"({"IsEncrypted": "true"})", R"({"IsEncrypted": false})", R"({"Other": 1})",
                                 R"(["IsEncrypted"])"}) {
        test::writePlist(backup.folder() / "Manifest.plist", manifest, test::PlistFormat::xml);
        EXPECT_TRUE(BackupScanner::inspectBackupManifest(backup.folder() / "Manifest.plist").empty()) << manifest;
        EXPECT_THAT(titlesOf(BackupScanner(*m_builtIn).scanIOSBackup(backup.folder()).findings()),
                    ::testing::Contains("Pegasus Staging Path in iOS Backup"));
    }
    test::writeFile(backup.folder() / "Manifest.plist", "not a property list");
    EXPECT_TRUE(BackupScanner::inspectBackupManifest(backup.folder() / "Manifest.plist").empty());
}

// Without a Manifest.db, files are recognised by their own names in the folder. A text file adds
// to the count but its content gives no finding, even though it names a listed domain.
TEST_F(BackupScannerTest, WalksABackupWithoutCatalogue)
{
    test::SyntheticBackup backup(m_folder.path() / "partial");
    backup.writeManifestPlist(R"({"IsEncrypted": false})");
    test::writeFile(backup.folder() / "shutdown.log", "SIGTERM: 1\nSIGTERM: 2\n");
    test::runSqlite(backup.folder() / "sms.db", "CREATE TABLE message (text TEXT);"
                                                "INSERT INTO message VALUES ('see weather4free.com');");
    test::writeFile(backup.folder() / "notes.txt", "weather4free.com, but text files are only counted here");
    auto report = BackupScanner(*m_feeds).scanIOSBackup(backup.folder());
    EXPECT_EQ(titlesOf(report.findings()), (std::vector<std::string>{"Domain Matches Known Spyware Indicator",
                                                                      "Parsed iOS shutdown.log (2 shutdown/reboot markers)"}));
    EXPECT_EQ(report.findings()[0].pathOrTarget(), "sms.db > message.text");
    // The manifest plus the log, the database and the text file.
    EXPECT_EQ(report.itemsScanned(), 1 + 3);
}

// A damaged catalogue must still yield a report. How many rows survive a cut is left open, so the
// check is an upper bound of the 200 rows written; no manifest or stored copy adds to it.
TEST_F(BackupScannerTest, AbsorbsABrokenCatalogue)
{
    test::SyntheticBackup backup(m_folder.path() / "broken");
    for (int i = 0; i < 200; ++i)
        backup.addRow("id" + std::to_string(i), "HomeDomain", "Library/file" + std::to_string(i));
    backup.writeCatalogue();
    auto whole = test::readAllBytes(backup.folder() / "Manifest.db");
    // Half of the file, then 100 bytes, which is just the length of SQLite's file header, then an
    // empty file.
    for (auto cut : {whole.size() / 2, std::size_t(100), std::size_t(0)}) {
        test::writeFile(backup.folder() / "Manifest.db", ByteView(whole).first(cut));
        auto report = BackupScanner(*m_builtIn).scanIOSBackup(backup.folder());
        EXPECT_EQ(report.scanKind(), kScanKind);
        EXPECT_LE(report.itemsScanned(), 200);
    }
    // Plain text instead of a database: no rows can be read, and the catalogue file itself is not
    // counted as an item.
    test::writeFile(backup.folder() / "Manifest.db", "CREATE TABLE Files");
    EXPECT_EQ(BackupScanner(*m_builtIn).scanIOSBackup(backup.folder()).itemsScanned(), 0);
}

// The query makes 250,001 rows, one more than is read, so the expected 250,000 shows that the last
// one was left out. With neither a manifest nor stored copies, the count consists of rows alone.
TEST_F(BackupScannerTest, ReadsAtMostAQuarterMillionCatalogueRows)
{
    test::SyntheticBackup backup(m_folder.path() / "large");
    backup.writeCatalogue();
    // The empty catalogue written just before supplies the Files table. Values are inserted by
    // position, so they must keep to its column order. Each ID is the row number as 40 hex digits,
    // zero-padded, which keeps the IDs distinct.
    test::runSqlite(backup.folder() / "Manifest.db",
                    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 250001) "
                    "INSERT INTO Files SELECT printf('%040x', i), 'HomeDomain', 'Library/f' || i, 1, NULL FROM n;");
    EXPECT_EQ(BackupScanner(*m_builtIn).scanIOSBackup(backup.folder()).itemsScanned(), 250'000);
}

TEST_F(BackupScannerTest, ReportsACatalogueOfManyBatchesInCatalogueOrderOnAnyNumberOfThreads)
{
    // Findings in every batch of rows read at a time, among rows that show none.
    test::SyntheticBackup backup(m_folder.path() / "batches");
    backup.writeCatalogue();
    // Of the rows 1 to 40,000, the multiples of 7,000 get a staging path: 7000, 14000, 21000,
    // 28000 and 35000. That makes the five findings expected below, with the first and last
    // numbers in their paths.
    test::runSqlite(backup.folder() / "Manifest.db",
                    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 40000) "
                    "INSERT INTO Files SELECT printf('%040x', i), 'HomeDomain', CASE WHEN i % 7000 = 0 THEN "
                    "'Library/com.apple.xpc.roleaccountd.staging/' || i ELSE 'Library/f' || i END, 1, NULL FROM n;");
    // The scan on one thread sets the order that the runs on 2, 3 and 8 threads must reproduce,
    // whichever thread finishes first.
    auto single = BackupScanner(*m_builtIn, 1).scanIOSBackup(backup.folder());
    EXPECT_EQ(single.itemsScanned(), 40'000);
    auto staging = findingsTitled(single.findings(), "Pegasus Staging Path in iOS Backup");
    ASSERT_EQ(staging.size(), 5u);
    EXPECT_EQ(staging.front().pathOrTarget(), "HomeDomain/Library/com.apple.xpc.roleaccountd.staging/7000");
    EXPECT_EQ(staging.back().pathOrTarget(), "HomeDomain/Library/com.apple.xpc.roleaccountd.staging/35000");
    for (std::size_t workers : {2, 3, 8}) {
        auto again = BackupScanner(*m_builtIn, workers).scanIOSBackup(backup.folder());
        EXPECT_EQ(again.itemsScanned(), 40'000) << workers << " threads";
        EXPECT_EQ(test::contentsOf(again.findings()), test::contentsOf(single.findings())) << workers << " threads";
    }
}

// A folder holding nothing but Manifest.plist is already taken for a backup; the scan kind in the
// report tells which scanner did the work.
TEST_F(BackupScannerTest, IsWhatTheFolderScanHandsABackupTo)
{
    test::SyntheticBackup backup(m_folder.path() / "plist-only");
    backup.writeManifestPlist(R"({"IsEncrypted": false})");
    auto report = FileAndFolderScanner(*m_builtIn).scanDirectoryOrFile(backup.folder());
    EXPECT_EQ(report.scanKind(), kScanKind);
}

} // namespace
} // namespace sorvanite
