/*
 * Runs the local triage against a made-up system: the proxy settings, the tunnel interfaces and
 * the temporary folder come from the test, not from the machine it runs on. The fixture's triage()
 * wraps these in a SystemAccess, runs one triage over the shared engine and returns the report.
 * The tests then check which findings appear, in which order and with what text, and how many
 * items were counted.
 */
#include "forensics/LocalTriage.h"

#include "ForensicFixtures.h"
#include "ForensicTestEngine.h"
#include "support/TemporaryDirectory.h"

#include <gtest/gtest.h>

namespace sorvanite {
namespace {

using test::titlesOf;

// Closes the list wherever these tests compare titles, and stands alone when nothing else is
// found.
constexpr const char* kSandboxNote = "iOS App Sandbox Boundary";

class LocalTriageTest : public ::testing::Test {
protected:
    // Makes a new LocalTriage for each call, so calls within a test share only the engine and the
    // files in the two folders. Without `downloads` no downloads folder is examined.
    ForensicScanReport triage(std::optional<SystemProxySettings> proxy, std::vector<std::string> interfaces = {},
                              std::optional<std::filesystem::path> downloads = std::nullopt,
                              std::string_view torHost = "127.0.0.1", std::uint16_t torPort = 9050)
    {
        // The callbacks capture copies, so they own their answers and do not depend on this call's
        // parameters.
        LocalTriage::SystemAccess system{[proxy] { return proxy; }, [interfaces] { return interfaces; },
                                         m_temporary.path()};
        return LocalTriage(*m_engine, std::move(system)).runLocaliOSTriage(torHost, torPort, downloads);
    }

    // No feeds are imported, so matches come from the built-in set alone. The indicator count
    // expected below rests on this.
    std::unique_ptr<SpywareIoCEngine> m_engine = test::engineWith({});
    test::TemporaryDirectory m_temporary;
    test::TemporaryDirectory m_downloads;
};

// Settings with only the SOCKS proxy switched on; the other proxies keep their defaults, which the
// cases below expect to read as "off".
SystemProxySettings socks(std::string host, std::int64_t port)
{
    SystemProxySettings settings;
    settings.socksEnabled = true;
    settings.socksProxy = std::move(host);
    settings.socksPort = port;
    return settings;
}

TEST_F(LocalTriageTest, TellsTheLocalTorProxyFromOtherSystemProxies)
{
    SystemProxySettings autoConfig;
    autoConfig.autoConfigEnabled = true;
    autoConfig.autoConfigURL = "http://wpad.example.org/proxy.pac";
    // Switched on but without a host: the expected details then show nothing after "HTTP:", while
    // HTTPS reads just "on".
    SystemProxySettings hostless;
    hostless.httpEnabled = true;
    hostless.httpsEnabled = true;
    // Host and port would fit the local Tor proxy, but no proxy is enabled, so no proxy finding
    // may appear.
    SystemProxySettings switchedOff;
    switchedOff.httpProxy = "proxy.example.org";
    switchedOff.socksProxy = "127.0.0.1";
    switchedOff.socksPort = 9050;
    struct Case {
        SystemProxySettings settings;
        std::string torHost;
        const char* title; // none: no proxy finding
        std::string details;
    } cases[] = {
        {socks("127.0.0.1", 9050), "localhost", "Local Tor SOCKS5 Proxy Active",
         "HTTP:off HTTPS:off SOCKS:127.0.0.1:9050 PAC:off"},
        {socks("localhost", 9050), " 127.0.0.1\n", "Local Tor SOCKS5 Proxy Active",
         "HTTP:off HTTPS:off SOCKS:localhost:9050 PAC:off"},
        {socks("Tor.Lan", 9050), "tor.lan", "Local Tor SOCKS5 Proxy Active", "HTTP:off HTTPS:off SOCKS:Tor.Lan:9050 PAC:off"},
        {socks("tor.lan", 9150), "tor.lan", "System-Wide Proxy / PAC Configured",
         "HTTP:off HTTPS:off SOCKS:tor.lan:9150 PAC:off"},
        {autoConfig, "127.0.0.1", "System-Wide Proxy / PAC Configured",
         "HTTP:off HTTPS:off SOCKS:off PAC:http://wpad.example.org/proxy.pac"},
        {hostless, "127.0.0.1", "System-Wide Proxy / PAC Configured", "HTTP: HTTPS:on SOCKS:off PAC:off"},
        {switchedOff, "127.0.0.1", nullptr, ""},
    };
    for (const auto& c : cases) {
        auto report = triage(c.settings, {}, std::nullopt, c.torHost);
        // front() needs a list that is not empty; even a triage without a proxy is expected to
        // give the sandbox note.
        const auto& first = report.findings().front();
        // Leaving here also keeps the null title away from the string_view built below, which must
        // not be made from a null pointer.
        if (!c.title) {
            EXPECT_EQ(titlesOf(report.findings()), std::vector<std::string>{kSandboxNote});
            continue;
        }
        EXPECT_EQ(first.title(), c.title) << c.details;
        EXPECT_EQ(first.category(), "Network Proxy");
        EXPECT_EQ(first.pathOrTarget(), "iOS Network Proxy Settings");
        EXPECT_EQ(first.details(), c.details);
        // The local Tor proxy is only information, while another system-wide proxy is of medium
        // severity.
        EXPECT_EQ(first.severity(), std::string_view(c.title).starts_with("Local") ? FindingSeverity::info
                                                                                    : FindingSeverity::medium);
    }
    // Settings that could not be had at all give the same result as settings with everything
    // switched off.
    EXPECT_EQ(titlesOf(triage(std::nullopt).findings()), std::vector<std::string>{kSandboxNote});
}

TEST_F(LocalTriageTest, ListsActiveTunnelInterfaces)
{
    auto report = triage(std::nullopt, {"utun3", "wg0"});
    // An assertion that stops the test, since the first finding is read by index below.
    ASSERT_EQ(titlesOf(report.findings()), (std::vector<std::string>{"VPN / Tunnel Interfaces Active", kSandboxNote}));
    EXPECT_EQ(report.findings()[0].pathOrTarget(), "utun3, wg0");
    EXPECT_EQ(report.findings()[0].details(), "Active network tunnel interfaces detected (utun3, wg0). Verify these "
                                              "belong to your trusted VPN or Orbot.");
}

TEST_F(LocalTriageTest, ChecksTheFilesOfTheDownloadsAndTemporaryFolders)
{
    test::writeFile(m_downloads.path() / "bh", test::eicar);     // digest and process name: the digest wins
    test::writeFile(m_downloads.path() / "BH.txt", "harmless");  // no process name
    test::writeFile(m_downloads.path() / "sub/MSGACNTD", "x");   // a process name in capitals
    // Two folders down, it is neither reported nor counted, although its content is the one that
    // matches in "bh".
    test::writeFile(m_downloads.path() / "sub/deeper/too-deep", test::eicar);
    test::writeFile(m_temporary.path() / "sorvanite-mvt-report.md", "a report");
    auto report = triage(std::nullopt, {}, m_downloads.path());
    ASSERT_EQ(titlesOf(report.findings()), (std::vector<std::string>{"File in App Container Matches Spyware SHA-256 IoC",
                                                                      "Filename Matches Known Spyware Artifact",
                                                                      kSandboxNote}));
    EXPECT_EQ(report.findings()[0].pathOrTarget(), "bh");
    EXPECT_EQ(report.findings()[0].details(), "Standard EICAR antivirus test payload SHA-256.");
    EXPECT_EQ(report.findings()[1].pathOrTarget(), "MSGACNTD");
    EXPECT_EQ(report.findings()[1].severity(), FindingSeverity::high);
    // Three files of the downloads folder and one of the temporary folder, on top of two items
    // that are not files.
    EXPECT_EQ(report.itemsScanned(), 2 + 3 + 1);
    EXPECT_EQ(report.scanKind(), "Local iOS Sandbox Triage (MVT-Style)");
    EXPECT_EQ(report.targetDescription(), "iPhone / iOS App Container");
    // Counts the indicators of an engine without feeds, so it changes whenever the built-in set
    // does.
    EXPECT_EQ(report.loadedIoCCount(), 54);
    EXPECT_EQ(report.disclaimer(),
              "iOS apps run inside a strict hardware/OS sandbox and cannot inspect system processes, "
              "Safari/Messages databases, or kernel memory. Full iOS spyware forensics require analyzing an "
              "encrypted device backup or sysdiagnose with Amnesty International's official MVT CLI.");
}

TEST_F(LocalTriageTest, ExaminesAtMostTwoHundredFiftyFilesAFolder)
{
    // Fifty files more than a folder's limit. The limit holds for each folder by itself, so the
    // file in the temporary folder still counts: 2 + 250 + 1 = 253.
    for (int i = 0; i < 300; ++i)
        test::writeFile(m_downloads.path() / ("download-" + std::to_string(i)), "x");
    test::writeFile(m_temporary.path() / "wallpaper.jpg", "x");
    EXPECT_EQ(triage(std::nullopt, {}, m_downloads.path()).itemsScanned(), 2 + 250 + 1);
    EXPECT_EQ(triage(std::nullopt).itemsScanned(), 2 + 1);
    // A downloads folder that does not exist counts like none given, and the triage still
    // finishes.
    EXPECT_EQ(triage(std::nullopt, {}, m_downloads.path() / "missing").itemsScanned(), 2 + 1);
}

} // namespace
} // namespace sorvanite
