/*
 * Runs the log scanner on shutdown logs, crash reports and configuration profiles that the tests
 * write to a temporary folder. Indicators come from two feeds loaded into the fixture's engine,
 * and the expected titles are compared in order. Besides indicator matches the tests cover the
 * scanner's own rules: suspicious directories, crashes of certain system processes and sensitive
 * profile payloads. Input that cannot be read as the expected format has to end in an empty
 * result, not in an exception.
 */
#include "forensics/DeviceLogScanner.h"

#include "ForensicFixtures.h"
#include "ForensicTestEngine.h"
#include "support/TemporaryDirectory.h"

#include <gtest/gtest.h>

namespace sorvanite {
namespace {

using namespace test::RealIndicators;
using test::titlesOf;

class DeviceLogScannerTest : public ::testing::Test {
protected:
    std::filesystem::path write(const std::string& name, std::string_view content)
    {
        auto path = m_folder.path() / name;
        test::writeFile(path, content);
        return path;
    }

    // Has to be declared before m_scanner, whose initialiser dereferences it.
    std::unique_ptr<SpywareIoCEngine> m_engine = test::engineWith({"pegasus.stix2", "kingspawn.stix2"});
    DeviceLogScanner m_scanner{*m_engine};
    test::TemporaryDirectory m_folder;
};

TEST_F(DeviceLogScannerTest, CountsShutdownMarkersWhenNothingElseIsFound)
{
    // Three lines carry the marker, each in a different letter case and one ending in a carriage
    // return. Blank lines and the last line do not count.
    auto log = write("shutdown.log", "SIGTERM: [client=launchd pid=1]\n\n   \nsigterm sent\r\nSigTerm again\n"
                                     "nothing here\n");
    auto findings = m_scanner.scanShutdownLog(log);
    ASSERT_EQ(titlesOf(findings), (std::vector<std::string>{"Parsed iOS shutdown.log (3 shutdown/reboot markers)"}));
    EXPECT_EQ(findings[0].severity(), FindingSeverity::info);
    EXPECT_EQ(findings[0].category(), "Shutdown.log");
    EXPECT_EQ(findings[0].pathOrTarget(), "shutdown.log");
    // Without a marker or a match there is no informational finding either, so an empty result is
    // normal for a readable log.
    EXPECT_TRUE(m_scanner.scanShutdownLog(write("quiet.log", "no markers at all\n")).empty());
}

TEST_F(DeviceLogScannerTest, FindsTheStagingDirectoryIndicatorsAndVolatileProcesses)
{
    std::string log;
    for (int i = 0; i < 10; ++i)
        log += "line " + std::to_string(i) + " mentions /tmp/com.apple.xpc.roleaccountd.staging\n";
    log += "remaining client pid: 1234 (" + std::string(kingspawnPath) + ")\n";
    log += "remaining client pid: 77 (/usr/libexec/" + std::string(pegasusProcess) + ")\n";
    log += "  loaded from /private/var/tmp/helper without any context word\n";
    auto findings = m_scanner.scanShutdownLog(write("shutdown.log", log));
    ASSERT_EQ(titlesOf(findings), (std::vector<std::string>{
                                      "Pegasus Staging Path Found in shutdown.log",
                                      "Process/Path in shutdown.log Matches Spyware IoC",
                                      "Suspicious Process Path During iOS Shutdown (Kaspersky Pegasus Pattern)",
                                      "Process/Path in shutdown.log Matches Spyware IoC",
                                  }));
    EXPECT_EQ(findings[0].details(), "Kaspersky-documented Pegasus staging directory found in shutdown log line: "
                                     "line 0 mentions /tmp/com.apple.xpc.roleaccountd.staging");
    auto path = m_engine->checkFilePath(kingspawnPath);
    // Stops the test here if the feed no longer lists the path, because the next check
    // dereferences the result.
    ASSERT_TRUE(path);
    EXPECT_EQ(findings[1].details(), "Matched '" + std::string(kingspawnPath) + "' -> " + path->campaign()
                                         + " in line: remaining client pid: 1234 (" + kingspawnPath + ")");
    // This finding rests on the directory pattern and not on an indicator, which is why it ranks
    // below critical and names no campaign.
    EXPECT_EQ(findings[2].severity(), FindingSeverity::high);
    EXPECT_FALSE(findings[2].matchedCampaign());
    EXPECT_NE(findings[3].details().find("Matched 'fservernetd' -> "), std::string::npos);
}

TEST_F(DeviceLogScannerTest, StopsVolatilePathFindingsAtForty)
{
    // Each of the 45 lines has its own number and path, so none is dropped as a duplicate and the
    // result of 40 comes from the limit alone. No extra finding sums up the other five.
    std::string log;
    for (int i = 0; i < 45; ++i)
        log += "process " + std::to_string(i) + " still alive at /private/var/db/daemon" + std::to_string(i) + "\n";
    auto findings = m_scanner.scanShutdownLog(write("shutdown.log", log));
    EXPECT_EQ(findings.size(), 40u);
    // One long line prefix counts once.
    std::string repeated;
    // The five lines agree in their first 8 + 100 + 18 = 126 characters and differ only in the
    // digit after them, so duplicates must be recognised by a prefix no longer than that.
    for (int i = 0; i < 5; ++i)
        repeated += "process " + std::string(100, 'x') + " /private/var/db/ " + std::to_string(i) + "\n";
    EXPECT_EQ(m_scanner.scanShutdownLog(write("repeated.log", repeated)).size(), 1u);
}

TEST_F(DeviceLogScannerTest, ReadsTheCrashedProcessFromEitherHeader)
{
    struct Case {
        std::string name;
        std::string report;
        std::vector<std::string> titles;
    };
    // Covers the JSON header and the older text header. In json-proc-name.ips procName wins over
    // app_name: the listed name in app_name goes unreported and just the path is flagged. In
    // text-header.crash the bracketed process number must be cut off before the name is looked up.
    // The zero-click cases show that such a process needs a second sign, either a volatile path or
    // a network indicator; imageio crashing from a system path gives nothing. A report without a
    // header is still searched for network indicators.
    const Case cases[] = {
        {"json-app-name.ips",
         R"({"app_name":"fservernetd","bug_type":"309"})" "\n{\"procPath\":\"/ignored\"}\n",
         {"Crashed Process Name Matches Spyware IoC"}},
        {"json-proc-name.ips",
         R"({"procName":"Safari","app_name":"fservernetd","procPath":"/private/var/tmp/x/Safari"})" "\n",
         {"Process Crashed While Executing from Volatile/DB Directory"}},
        {"text-header.crash",
         "Incident Identifier: 1\nProcess:             fservernetd [1234]\nPath:   /usr/libexec/fservernetd\n",
         {"Crashed Process Name Matches Spyware IoC"}},
        {"path-indicator.crash",
         "Process: subridged [9]\nPath: " + std::string(kingspawnPath) + "\n",
         {"Crashed Binary Path Matches Spyware IoC", "Documented Pegasus Staging Path Artifact",
          "File Path Matches Spyware IoC"}},
        {"zero-click.ips",
         "Process: IMTranscoderAgent [55]\nPath: /private/var/tmp/IMTranscoderAgent\nThread 0 crashed\n",
         {"Process Crashed While Executing from Volatile/DB Directory",
          "Zero-Click Target Process Crash Alongside IoC/Path Anomaly"}},
        {"zero-click-network.ips",
         "Process: BlastDoorService [55]\nPath: /System/BlastDoorService\nreferrer https://weather4free.com/a\n",
         {"URL Matches Known Spyware Indicator", "Domain Matches Known Spyware Indicator",
          "Zero-Click Target Process Crash Alongside IoC/Path Anomaly"}},
        {"zero-click-alone.ips", "Process: imageio [55]\nPath: /System/imageio\n", {}},
        {"headerless.crash", "no header at all, but weather4free.com\n", {"Domain Matches Known Spyware Indicator"}},
    };
    for (const auto& c : cases) {
        auto findings = m_scanner.scanCrashReport(write(c.name, c.report));
        EXPECT_EQ(titlesOf(findings), c.titles) << c.name;
        for (const auto& finding : findings)
            EXPECT_EQ(finding.pathOrTarget(), c.name);
    }
    // The process has no number in brackets this time, and the path holds a space; the details
    // must show the path whole, not cut at that space.
    auto crashed = m_scanner.scanCrashReport(write("details.crash", "Process: fservernetd\nPath: /a b/fservernetd\n"));
    ASSERT_EQ(crashed.size(), 1u);
    EXPECT_EQ(crashed[0].details(), "Process 'fservernetd' (/a b/fservernetd) matched "
                                        + m_engine->checkProcessName(pegasusProcess)->campaign() + ".");
    auto network = m_scanner.scanCrashReport(write("network.ips", "weather4free.com"));
    ASSERT_EQ(network.size(), 1u);
    EXPECT_EQ(network[0].category(), "Crash Report Network IoC");
}

TEST_F(DeviceLogScannerTest, GivesNothingForUnreadableLogs)
{
    // The second content has a lone \xE9, which is not valid UTF-8. It also names the staging
    // directory, so an empty result shows that the whole file is rejected instead of being read
    // around the bad byte.
    for (auto content : {std::string_view(""), std::string_view("caf\xE9 com.apple.xpc.roleaccountd.staging")}) {
        auto path = write("bad.log", content);
        EXPECT_TRUE(m_scanner.scanShutdownLog(path).empty());
        EXPECT_TRUE(m_scanner.scanCrashReport(path).empty());
    }
    // A file may disappear between being listed and being opened, so a missing path has to give an
    // empty result in all three scans.
    EXPECT_TRUE(m_scanner.scanShutdownLog(m_folder.path() / "vanished.log").empty());
    EXPECT_TRUE(m_scanner.scanCrashReport(m_folder.path() / "vanished.ips").empty());
    EXPECT_TRUE(m_scanner.scanMobileConfig(m_folder.path() / "vanished.mobileconfig").empty());
}

TEST_F(DeviceLogScannerTest, FlagsSensitivePayloadsAndIndicatorsInProfiles)
{
    // The server address lies on a subdomain of a listed domain and so yields both a URL and a
    // domain finding. The Wi-Fi payload is the counterexample that must not be flagged.
    const std::string profile = R"({"PayloadIdentifier": "com.example.profile", "PayloadContent": [
        {"PayloadType": "com.apple.mdm", "ServerURL": "https://mdm.weather4free.com/checkin"},
        {"PayloadType": "com.apple.security.root", "PayloadContent": "data:3082"},
        {"PayloadType": "com.apple.wifi.managed", "SSID_STR": "Office"},
        {"PayloadType": "com.apple.proxy.http.global", "ProxyServer": "203.0.113.9"}]})";
    // Both encodings of the same profile have to give identical findings: network matches first,
    // then the payloads in the order of the profile.
    for (auto format : {test::PlistFormat::xml, test::PlistFormat::binary}) {
        auto path = m_folder.path() / "profile.mobileconfig";
        test::writePlist(path, profile, format);
        auto findings = m_scanner.scanMobileConfig(path);
        EXPECT_EQ(titlesOf(findings), (std::vector<std::string>{
                                          "URL Matches Known Spyware Indicator",
                                          "Domain Matches Known Spyware Indicator",
                                          "Sensitive Profile Payload (com.apple.mdm)",
                                          "Sensitive Profile Payload (com.apple.security.root)",
                                          "Sensitive Profile Payload (com.apple.proxy.http.global)",
                                      }));
        EXPECT_EQ(findings[0].category(), "Profile IoC");
        EXPECT_EQ(findings[2].severity(), FindingSeverity::medium);
        EXPECT_EQ(findings[2].pathOrTarget(), "profile.mobileconfig");
    }
}

TEST_F(DeviceLogScannerTest, ReadsOnlyPropertyListProfiles)
{
    auto mixed = m_folder.path() / "mixed.mobileconfig";
    // One array element is a string and not a dictionary. The payload list is then not evaluated,
    // so even the MDM entry goes unflagged, while the search for indicators still covers the text.
    test::writePlist(mixed, R"({"PayloadContent": [{"PayloadType": "com.apple.mdm"}, "weather4free.com"]})",
                     test::PlistFormat::xml);
    EXPECT_EQ(titlesOf(m_scanner.scanMobileConfig(mixed)),
              (std::vector<std::string>{"Domain Matches Known Spyware Indicator"}));

    auto array = m_folder.path() / "array.mobileconfig";
    test::writePlist(array, R"(["weather4free.com"])", test::PlistFormat::xml);
    // The root has to be a dictionary; an array is turned down even though it names a listed
    // domain.
    EXPECT_TRUE(m_scanner.scanMobileConfig(array).empty());

    // A signed profile is a CMS message, not a property list: it is not read.
    auto plain = m_folder.path() / "plain.plist";
    test::writePlist(plain, R"({"PayloadContent": [{"PayloadType": "com.apple.mdm"}]})", test::PlistFormat::xml);
    test::writeSignedCms(plain, m_folder.path() / "signed.mobileconfig");
    EXPECT_TRUE(m_scanner.scanMobileConfig(m_folder.path() / "signed.mobileconfig").empty());
    EXPECT_TRUE(m_scanner.scanMobileConfig(write("text.mobileconfig", "weather4free.com")).empty());
}

} // namespace
} // namespace sorvanite
