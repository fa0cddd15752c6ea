/*
 * Tests the scan of a whole folder or a single file from end to end. The fixture writes a tree of
 * files, the scanner lists it, spreads the files over worker threads and gathers the findings in
 * one report, which the tests compare as pairs of title and relative path. The order of the
 * findings must not depend on the number of threads. Further tests cover a missing target, failing
 * randomness, hostile input sizes and files deleted during the scan.
 */
#include "forensics/FileAndFolderScanner.h"
#include "forensics/ScanFiles.h"

#include "ForensicFixtures.h"
#include "ForensicTestEngine.h"
#include "support/TemporaryDirectory.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <thread>

namespace sorvanite {
namespace {

namespace fs = std::filesystem;
using namespace test::RealIndicators;
using test::findingsTitled;
using test::titlesOf;
using ::testing::ElementsAre;
using ::testing::Pair;

constexpr const char* kScanKind = "MVT-Style File / Folder / Backup Scan";
constexpr std::size_t kMebibyte = 1024 * 1024;

// Returns exactly the requested number of bytes: it appends whole pieces until the text is long
// enough, then trims, so the last piece may be cut. The piece must not be empty, or the loop would
// not end.
std::string repeated(std::string_view piece, std::size_t bytes)
{
    std::string text;
    text.reserve(bytes);
    while (text.size() < bytes)
        text += piece;
    text.resize(bytes);
    return text;
}

class FileAndFolderScannerTest : public ::testing::Test {
protected:
    fs::path write(const std::string& relative, std::string_view content)
    {
        auto path = m_folder.path() / relative;
        test::writeFile(path, content);
        return path;
    }

    // (title, target relative to the scanned folder) of every finding, in report order.
    std::vector<std::pair<std::string, std::string>> summary(const ForensicScanReport& report)
    {
        std::vector<std::pair<std::string, std::string>> rows;
        for (const auto& finding : report.findings())
        {
            // File checks report absolute paths, which change with each temporary folder and are
            // made relative here. Targets such as "noextension > t" are not absolute and stay as
            // they are.
            fs::path target = finding.pathOrTarget();
            rows.emplace_back(finding.title(),
                              target.is_absolute() ? target.lexically_relative(m_folder.path()).string() : target.string());
        }
        return rows;
    }

    std::unique_ptr<SpywareIoCEngine> m_feeds =
        test::engineWith({"pegasus.stix2", "operation_triangulation.stix2"},
                         {test::indicator(IoCType::ipv4, "203.0.113.66")});
    test::TemporaryDirectory m_folder;
};

TEST_F(FileAndFolderScannerTest, ReportsAMissingTarget)
{
    // No feed is passed, so only the built-in sample is loaded and the report warns about missing
    // feeds. The count of 54 in the checks below has to change whenever that sample does.
    auto builtIn = test::engineWith({});
    auto missing = m_folder.path() / "no such folder";
    auto report = FileAndFolderScanner(*builtIn).scanDirectoryOrFile(missing);
    EXPECT_EQ(report.scanKind(), kScanKind);
    EXPECT_EQ(report.targetDescription(), missing.string());
    EXPECT_EQ(report.itemsScanned(), 0);
    ASSERT_EQ(titlesOf(report.findings()),
              (std::vector<std::string>{"Scan Target Does Not Exist", "Official IoC feeds not loaded",
                                        "No known indicators found (not proof the device is clean)"}));
    EXPECT_EQ(report.findings()[0].details(), "The specified file or directory path does not exist or is inaccessible.");
    EXPECT_EQ(report.findings()[1].pathOrTarget(), "Amnesty / Citizen Lab STIX2 feeds");
    EXPECT_EQ(report.findings()[1].details(), "Only Sorvanite's curated sample (54 IoCs) is loaded. Fetch official feeds "
                                              "(Spyware & MVT Verifier) or import a .stix2 file for full coverage.");
    EXPECT_EQ(report.findings()[2].details(), "Inspected 0 files against 54 STIX 2.1 indicators.");
    EXPECT_EQ(report.loadedIoCCount(), 54);
    EXPECT_EQ(report.loadedFeeds(), std::vector<std::string>{"Sorvanite Curated Sample + EICAR"});
    EXPECT_EQ(report.disclaimer(), ScanFiles::scanDisclaimer);
}

// The scan runs its files on worker threads; without randomness for identifiers the findings and
// the report still come back, with the nil UUID as their identifiers.
TEST_F(FileAndFolderScannerTest, WithoutRandomnessTheReportStillHoldsEveryFinding)
{
    write("a/one.txt", "weather4free.com");
    write("b/two.txt", "cdn.senlin83.com");
    // Stays in force until the end of the test. It has to reach the worker threads as well, since
    // the findings made there are expected to carry the nil identifier too.
    Uuid::SimulatedRandomFailure failure;
    auto report = FileAndFolderScanner(*m_feeds).scanDirectoryOrFile(m_folder.path());
    EXPECT_EQ(report.id(), Uuid::nil());
    EXPECT_EQ(findingsTitled(report.findings(), "Domain IoC Found Inside Artifact").size(), 2u);
    for (const auto& finding : report.findings())
        EXPECT_EQ(finding.id(), Uuid::nil()) << finding.title();
}

TEST_F(FileAndFolderScannerTest, HandsEveryFileToItsChecksAndScanners)
{
    // This file is checked twice, as a shutdown log and as plain text, and so gives the process
    // match and the domain match.
    write("a/logs/shutdown.log", "SIGTERM\nremaining client pid: 3 (/usr/libexec/fservernetd)\nweather4free.com\n");
    write("b/crash/report.ips", "Process: fservernetd [1]\n");
    test::writePlist(m_folder.path() / "c/profile.mobileconfig",
                     R"({"PayloadContent": [{"PayloadType": "com.apple.proxy.http.global"}]})", test::PlistFormat::xml);
    // Has no extension, so it can be recognised as a database only by its content.
    test::runSqlite(m_folder.path() / "d/noextension", "CREATE TABLE t (v TEXT); INSERT INTO t VALUES ('senlin83.com');");
    test::runSqlite(m_folder.path() / "d/MANIFEST.DB", "CREATE TABLE t (v TEXT); INSERT INTO t VALUES ('weather4free.com');");
    test::writePlist(m_folder.path() / "e/Manifest.plist", R"({"IsEncrypted": true})", test::PlistFormat::binary);
    write("f/bh", "a file named like a process");
    write("f/sample.bin", test::eicar);
    // Points at a file that matches by hash; following the link would report the same file a
    // second time.
    fs::create_symlink(m_folder.path() / "f/sample.bin", m_folder.path() / "f/zz-link.bin");
    write("f/Thing.app/Contents/payload", test::eicar);
    // Five spellings of one domain give one finding, and the subdomain of another listed domain
    // gives the second.
    write("g/five.txt", "WEATHER4FREE.COM weather4free.com Weather4Free.com weather4free.com weather4free.com "
                        "and cdn.senlin83.com");
    write("g/again.md", "weather4free.com");
    // The middle entry is no valid IPv4 address, and the repeated one is reported once.
    write("g/addresses.csv", "203.0.113.66,999.1.2.3,203.0.113.66");
    write("g/empty.txt", "");
    write("g/too-big.json", repeated("weather4free.com ", 9 * kMebibyte));
    // The ending is 1 + 12 + 4 = 17 bytes, which brings the file to exactly 8 MiB. It is still
    // read, while the 9 MiB file above is not, although that one is full of matches.
    write("g/largest.txt", repeated("padding ", 8 * kMebibyte - 17) + " senlin83.com    ");
    // The file is the eighth component of its path below the scanned folder, the deepest level
    // still listed. The next file lies beyond that and stays out.
    write("h/1/2/3/4/5/6/eight.txt", "weather4free.com");
    write("h/1/2/3/4/5/6/7/8/nine.txt", "weather4free.com");

    auto report = FileAndFolderScanner(*m_feeds).scanDirectoryOrFile(m_folder.path());
    EXPECT_EQ(report.scanKind(), kScanKind);
    // In the leading group the rows follow the paths from a/ to h/, with MANIFEST.DB before
    // noextension because capitals sort first. The file name match, the profile payload and the
    // backup note come after that group, whatever their paths.
    EXPECT_THAT(summary(report),
                ElementsAre(Pair("Process/Path in shutdown.log Matches Spyware IoC", "shutdown.log"),
                            Pair("Domain IoC Found Inside Artifact", "a/logs/shutdown.log"),
                            Pair("Crashed Process Name Matches Spyware IoC", "report.ips"),
                            Pair("Domain Matches Known Spyware Indicator", "MANIFEST.DB > t"),
                            Pair("Domain Matches Known Spyware Indicator", "noextension > t"),
                            Pair("File SHA-256 Matches Spyware IoC", "f/sample.bin"),
                            Pair("IPv4 IoC Found Inside Artifact", "g/addresses.csv"),
                            Pair("Domain IoC Found Inside Artifact", "g/again.md"),
                            Pair("Domain IoC Found Inside Artifact", "g/five.txt"),
                            Pair("Domain IoC Found Inside Artifact", "g/five.txt"),
                            Pair("Domain IoC Found Inside Artifact", "g/largest.txt"),
                            Pair("Domain IoC Found Inside Artifact", "h/1/2/3/4/5/6/eight.txt"),
                            Pair("Filename/Path Matches Known Spyware Artifact", "f/bh"),
                            Pair("Sensitive Profile Payload (com.apple.proxy.http.global)", "profile.mobileconfig"),
                            Pair("Backup is Encrypted \u2014 Databases Cannot Be Inspected Directly",
                                 "e/Manifest.plist")));
    // The empty file and the one that is too big count as scanned although neither yields a
    // finding.
    EXPECT_EQ(report.itemsScanned(), 15); // links, the package's contents and the ninth level are not listed
    auto addresses = findingsTitled(report.findings(), "IPv4 IoC Found Inside Artifact");
    ASSERT_EQ(addresses.size(), 1u);
    EXPECT_EQ(addresses[0].details(), "Matched '203.0.113.66' -> Test Campaign");
    auto domains = findingsTitled(report.findings(), "Domain IoC Found Inside Artifact");
    auto listed = m_feeds->checkDomainOrHost(pegasusDomain);
    EXPECT_EQ(domains[0].details(), "Matched 'weather4free.com' -> " + listed->campaign() + " (" + listed->source() + ")");
    EXPECT_THAT(domains[3].details(), ::testing::StartsWith("Matched 'cdn.senlin83.com' -> "));

    // Scanned on one thread or on several: the same findings in the same order.
    auto oneThread = FileAndFolderScanner(*m_feeds, 1).scanDirectoryOrFile(m_folder.path());
    auto fiveThreads = FileAndFolderScanner(*m_feeds, 5).scanDirectoryOrFile(m_folder.path());
    // Identifiers are random and differ between runs, so the findings are compared by their
    // contents.
    EXPECT_EQ(test::contentsOf(oneThread.findings()), test::contentsOf(report.findings()));
    EXPECT_EQ(test::contentsOf(fiveThreads.findings()), test::contentsOf(report.findings()));
}

TEST_F(FileAndFolderScannerTest, StaysLinearOnEightMebibytesOfDotsInTextsAndCrashReports)
{
    auto engine = test::engineWith({}, {test::indicator(IoCType::ipv4, "1.1.1.1")});
    write("letters.log", repeated("a.", 8 * kMebibyte));
    write("digits.log", repeated("1.", 8 * kMebibyte));
    write("digits.ips", repeated("1.", 8 * kMebibyte));
    auto report = FileAndFolderScanner(*engine).scanDirectoryOrFile(m_folder.path());
    EXPECT_EQ(report.itemsScanned(), 3);
    EXPECT_THAT(summary(report), ElementsAre(Pair("IPv4 Matches Known Spyware Indicator", "digits.ips"),
                                             Pair("IPv4 IoC Found Inside Artifact", "digits.log")));
}

TEST_F(FileAndFolderScannerTest, ScansASingleFile)
{
    // The target is the file itself, with a space in its name, and counts as one item.
    auto file = write("one file.txt", "contact weather4free.com");
    auto report = FileAndFolderScanner(*m_feeds).scanDirectoryOrFile(file);
    EXPECT_EQ(report.itemsScanned(), 1);
    EXPECT_EQ(report.targetDescription(), file.string());
    EXPECT_EQ(titlesOf(report.findings()), (std::vector<std::string>{"Domain IoC Found Inside Artifact"}));

    auto quiet = FileAndFolderScanner(*m_feeds).scanDirectoryOrFile(write("quiet.txt", "nothing listed here"));
    ASSERT_EQ(titlesOf(quiet.findings()),
              (std::vector<std::string>{"No known indicators found (not proof the device is clean)"}));
    EXPECT_EQ(quiet.findings()[0].details(),
              "Inspected 1 files against " + std::to_string(m_feeds->indicatorCount()) + " STIX 2.1 indicators.");
}

TEST_F(FileAndFolderScannerTest, AbsorbsFilesThatVanishOrLoopWhileItScans)
{
    for (int i = 0; i < 300; ++i)
        write("churn/file" + std::to_string(i) + ".txt", "weather4free.com");
    // Leads back to the scanned folder; a walk that followed it would visit the same files
    // repeatedly and could exceed the 300 items allowed below.
    fs::create_directory_symlink(m_folder.path(), m_folder.path() / "churn/loop");
    std::thread remover([&] {
        for (int i = 0; i < 300; ++i) {
            // The overload with an error code does not throw; an exception leaving the thread
            // function would end the whole program.
            std::error_code error;
            fs::remove(m_folder.path() / ("churn/file" + std::to_string(i) + ".txt"), error);
        }
    });
    auto report = FileAndFolderScanner(*m_feeds).scanDirectoryOrFile(m_folder.path());
    // The thread uses m_folder by reference, so it has to finish before the fixture is torn down.
    remover.join();
    EXPECT_EQ(report.scanKind(), kScanKind);
    // How many files the scan still meets depends on timing, so only upper bounds are checked.
    // Each file names one domain, so there can be no more findings of this title than files
    // scanned.
    EXPECT_LE(report.itemsScanned(), 300);
    EXPECT_LE(findingsTitled(report.findings(), "Domain IoC Found Inside Artifact").size(),
              static_cast<std::size_t>(report.itemsScanned()));
}

} // namespace
} // namespace sorvanite
