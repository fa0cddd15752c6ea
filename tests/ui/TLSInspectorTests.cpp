/*
 * Checks the TLS inspector's presenter and GTK view against a real browser model, sending live
 * probes to TLS servers that run as child processes on the loopback address. The fixture supplies
 * the model, an executor and an inspector. Tests act through the presenter or widgets, turn the
 * main loop until a probe has ended, then compare the screen's state with the browser's audit
 * store. A probe counts as under way from the moment it is started, but its end arrives through
 * the executor, so nothing about its outcome can be read before the loop has run. The port parser
 * and card builder are static and are tested without the fixture.
 */
#include "MainLoop.h"
#include "SheetTestWindow.h"
#include "engine/BrowserViewModel.h"
#include "engine/GLibMainExecutor.h"
#include "presenters/TLSInspectorPresenter.h"
#include "support/LoopbackPort.h"
#include "support/NodeBinary.h"
#include "support/PeerProcess.h"
#include "support/TestCertificateAuthority.h"
#include "support/TestPaths.h"
#include "views/TLSInspectorView.h"

#include <atomic>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/stat.h>

using namespace sorvanite;
using namespace std::chrono_literals;
using sorvanite::test::iterateUntil;
using sorvanite::test::SheetTestWindow;

namespace {

// The GLib main loop's executor, counting the tasks it has run, so that a test can wait for a
// probe's completion without the screen that started it.
class CountingExecutor final : public MainExecutor {
public:
    // Wraps the task in a lambda that holds its own share of the counter and passes it on to the
    // GLib executor. The lambda is mutable because calling the moved-in task and counting happen
    // inside it.
    void post(Task task) override
    {
        // The count is shared with the task: a task may run after this executor has gone.
        m_inner.post([ran = m_ran, task = std::move(task)]() mutable {
            // The task goes first and the count second, so a test that sees ran() reach 1 knows
            // that the first task's effects are complete, not merely that it was about to begin.
            task();
            ++*ran;
        });
    }
    int ran() const { return m_ran->load(); }

private:
    GLibMainExecutor m_inner;
    // Atomic, so the count may be read on a different thread from the one that runs the tasks.
    std::shared_ptr<std::atomic<int>> m_ran = std::make_shared<std::atomic<int>>(0);
};

// A TLS 1.3 server on 127.0.0.1 with a leaf the throwaway CA signed for 127.0.0.1: openssl
// s_server (OpenSSL 3.0, classical groups only), or Node.js 24's server offering X25519MLKEM768
// alone (OpenSSL 3.5 inside).
struct LoopbackTLSServer {
    // Declared before the process: members are destroyed in reverse order, so the server process
    // object goes before the authority that provided its certificate and key.
    test::TestCertificateAuthority authority;
    // Chosen before the server starts and passed on its command line, so tests can read the port
    // here without parsing the server's output.
    std::uint16_t port = test::freeLoopbackPort();
    std::unique_ptr<test::PeerProcess> process;

    // Returns only when the port accepts connections, so a test can probe right after declaring
    // the server. If that fails, the exception leaves the constructor and the members already
    // built, including the process, are destroyed.
    explicit LoopbackTLSServer(bool postQuantum)
    {
        std::string certificate = authority.serverCertificateFile().string();
        std::string key = authority.serverKeyFile().string();
        if (postQuantum)
            process = std::make_unique<test::PeerProcess>(
                test::nodeBinary().string(),
                std::vector<std::string>{(test::testSourceDirectory() / "peers" / "node-tls-server.mjs").string(),
                                         "--cert", certificate, "--key", key, "--groups", "X25519MLKEM768", "--port",
                                         std::to_string(port)});
        else
            process = std::make_unique<test::PeerProcess>(
                "openssl", std::vector<std::string>{"s_server", "-accept", "127.0.0.1:" + std::to_string(port), "-cert",
                                                    certificate, "-key", key, "-tls1_3", "-quiet"});
        // Starting a process does not mean it is listening yet. Without this wait a probe could
        // meet a refused connection; the process output goes into the exception to show why a
        // start failed.
        if (!test::waitUntilAccepting(port, 20s))
            throw std::runtime_error("the TLS server did not start: " + process->output());
    }
};

// Builds a successful TLS 1.3 result without any network. With postQuantum true the group is
// X25519MLKEM768 with code 0x11EC, otherwise x25519 with 0x001D. The retry flag, the Tor flag and
// the error message keep their defaults, and tests that need them set them afterwards.
TLSInspectionResult record(std::string host, std::uint16_t port, bool postQuantum)
{
    TLSInspectionResult result;
    result.timestamp = std::chrono::system_clock::now();
    result.host = std::move(host);
    result.port = port;
    result.tlsVersion = "TLS 1.3";
    result.ciphersuite = "TLS_AES_128_GCM_SHA256";
    result.keyExchangeGroup = postQuantum ? "X25519MLKEM768" : "x25519";
    result.keyExchangeCode = postQuantum ? 0x11EC : 0x001D;
    result.isPostQuantum = postQuantum;
    // Reads result.host because the parameter was moved from above.
    result.certSummary = "CN=" + result.host;
    result.isTLS13 = true;
    return result;
}

// GoogleTest builds a new fixture for each test, so audit entries and settings held in the browser
// object start afresh. The order of the members matters, since they are initialized from top to
// bottom.
struct TLSInspectorFixture : ::testing::Test {
    // The comma expression runs the toolkit's initialization as part of member initialization and
    // then yields true. Being first, it runs before the browser and everything after it is
    // created.
    bool toolkitStarted = (test::initializeToolkit(), true);
    std::shared_ptr<BrowserViewModel> browser = BrowserViewModel::create();
    CountingExecutor executor;
    // Built from the executor and declared after it, so the inspector is destroyed first.
    TLSInspector inspector{executor};
    // The gate lambda in makePresenter reads this at each call, so a test can change it before or
    // after it creates the presenter.
    bool blocked = false;
    int dismissals = 0;

    // Both callbacks capture the fixture itself, so a presenter must not call them once the test's
    // fixture is gone.
    std::shared_ptr<TLSInspectorPresenter> makePresenter()
    {
        return TLSInspectorPresenter::create(browser, inspector, [this] { return blocked; }, [this] { ++dismissals; });
    }

    // Probes 127.0.0.1:port from the screen and waits until the probe has ended.
    static void probeLoopbackToTheEnd(TLSInspectorPresenter& presenter, std::uint16_t port)
    {
        presenter.setProbeHost("127.0.0.1");
        presenter.setProbePort(std::to_string(port));
        presenter.runLiveProbe();
        // The wait cannot succeed too early, because runLiveProbe raises isProbing before it
        // returns. A timeout is recorded as a failure but does not stop the calling test, which
        // goes on to its own checks.
        EXPECT_TRUE(iterateUntil([&] { return !presenter.state.get().isProbing; }));
    }
};

using TLSInspectorPresenterTest = TLSInspectorFixture;
using TLSInspectorViewTest = TLSInspectorFixture;

// A file that cannot be opened gives an empty string, so the searches on the result fail instead
// of throwing.
std::string fileText(const std::filesystem::path& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

TEST(TLSInspectorPortTest, ThePortFieldsText)
{
    // Surrounding whitespace is ignored, and text that is not a whole decimal number from 0 to
    // 65535 falls back to 443. So "70000" is out of range and gives 443, "8443x" gives 443 because
    // of its tail, and "00080" gives 80, not an octal value. Zero is accepted as a number: "0" and
    // "-0" give 0, not the default.
    const std::pair<const char*, std::uint16_t> cases[] = {
        {" 8443 ", 8443}, {"\t8443\n", 8443}, {"", 443},    {"   ", 443},  {"abc", 443}, {"70000", 443},
        {"65535", 65535}, {"+443", 443},      {"0", 0},     {"-0", 0},     {"-5", 443},  {"8443x", 443},
        {"+-1", 443},     {"+", 443},         {"0x1BB", 443}, {"00080", 80},
    };
    // The text is quoted in the failure message so that blank and padded inputs can be told apart.
    for (const auto& [text, port] : cases)
        EXPECT_EQ(TLSInspectorPresenter::probePortNumber(text), port) << '"' << text << '"';
}

TEST(TLSInspectorCardTest, TheRowsOfAResultCard)
{
    auto classical = record("classic.example", 8443, false);
    // Without a code the card prints N/A in the parentheses, where the cases below print 0x11EC.
    classical.keyExchangeCode.reset();
    auto card = TLSInspectorPresenter::card(classical);
    EXPECT_EQ(card.hostLine, "classic.example:8443");
    EXPECT_EQ(card.badgeText, "CLASSICAL");
    EXPECT_EQ(card.color, ShellColor::orange);
    EXPECT_EQ(card.keyExchangeLine, "x25519 (N/A) · TLS 1.3");
    EXPECT_EQ(card.detailLine, "TLS_AES_128_GCM_SHA256 · CN=classic.example");
    EXPECT_FALSE(card.flagsLine);
    EXPECT_FALSE(card.errorLine);

    struct Case {
        bool retry;
        bool viaTor;
        std::optional<std::string> flags;
    };
    // The flags line is "HRR " followed by "Tor SOCKS5", each part present only when its flag is
    // set. A retry alone therefore keeps the trailing space, and with neither flag there is no
    // line at all, not an empty one.
    for (const auto& each : {Case{true, true, "HRR Tor SOCKS5"}, Case{true, false, "HRR "},
                             Case{false, true, "Tor SOCKS5"}, Case{false, false, std::nullopt}}) {
        auto result = record("pq.example", 443, true);
        result.isHelloRetryRequest = each.retry;
        result.viaTor = each.viaTor;
        // The error gets a line of its own and leaves the badge alone: the card still says
        // POST-QUANTUM in green.
        result.errorMessage = "Timed out";
        auto pq = TLSInspectorPresenter::card(result);
        EXPECT_EQ(pq.badgeText, "POST-QUANTUM");
        EXPECT_EQ(pq.color, ShellColor::green);
        EXPECT_EQ(pq.keyExchangeLine, "X25519MLKEM768 (0x11EC) · TLS 1.3");
        EXPECT_EQ(pq.flagsLine, each.flags);
        EXPECT_EQ(pq.errorLine, "Timed out");
    }
}

TEST_F(TLSInspectorPresenterTest, TheAuditLogFilters)
{
    auto presenter = makePresenter();
    EXPECT_EQ(presenter->state.get().auditHeader, "Audit Log (0)");
    EXPECT_TRUE(presenter->state.get().auditCards.empty());

    browser->auditStore->record(record("classic-1.example", 443, false));
    browser->auditStore->record(record("classic-2.example", 443, false));
    // The entries went straight into the store, so the presenter is told to read it again after
    // the filter is set. Mode 1 keeps post-quantum entries only, which leaves none of the two.
    presenter->setFilterMode(1);
    presenter->reloadAuditLog();
    EXPECT_EQ(presenter->state.get().auditHeader, "Audit Log (0)") << "only classical entries in the store";

    browser->auditStore->record(record("pq.example", 443, true));
    presenter->reloadAuditLog();
    struct Case {
        int mode;
        std::vector<std::string> hosts;
    };
    // Entries are listed newest first in every mode. Mode 0 shows all, 1 the post-quantum ones, 2
    // the classical ones, and an unknown mode such as 7 behaves like 0.
    const Case cases[] = {
        {0, {"pq.example:443", "classic-2.example:443", "classic-1.example:443"}},
        {1, {"pq.example:443"}},
        {2, {"classic-2.example:443", "classic-1.example:443"}},
        {7, {"pq.example:443", "classic-2.example:443", "classic-1.example:443"}},
    };
    for (const auto& each : cases) {
        // Changing the mode must rebuild the cards and the header count by itself; no reload
        // follows here.
        presenter->setFilterMode(each.mode);
        std::vector<std::string> hosts;
        for (const auto& card : presenter->state.get().auditCards)
            hosts.push_back(card.hostLine);
        EXPECT_EQ(hosts, each.hosts) << each.mode;
        EXPECT_EQ(presenter->state.get().auditHeader, "Audit Log (" + std::to_string(each.hosts.size()) + ")");
    }

    presenter->clearAuditLog();
    EXPECT_TRUE(browser->auditStore->allResults().empty());
    EXPECT_EQ(presenter->state.get().auditHeader, "Audit Log (0)");
}

TEST_F(TLSInspectorPresenterTest, AppearingTakesTheActiveTabsHostAndTheTorStateOncePerPresentation)
{
    auto presenter = makePresenter();
    EXPECT_EQ(presenter->state.get().probeHost, "pq.cloudflareresearch.com");
    EXPECT_EQ(presenter->state.get().probePort, "443");
    EXPECT_FALSE(presenter->state.get().activeTabCard) << "no result in the active tab, no first section";

    auto tab = browser->activeTab();
    ASSERT_TRUE(tab);
    // Setting the tab's result must reach the presenter's state at once, without appear() being
    // called.
    tab->latestTLSResult.set(record("page.example", 443, true));
    ASSERT_TRUE(presenter->state.get().activeTabCard);
    EXPECT_EQ(presenter->state.get().activeTabCard->hostLine, "page.example:443");

    presenter->setProbePort("8443");
    // The first appearance replaces the default host with the active tab's. The tab's record has
    // port 443, yet the typed 8443 must survive.
    presenter->appear();
    EXPECT_EQ(presenter->state.get().probeHost, "page.example");
    EXPECT_FALSE(presenter->state.get().probeViaTor);
    EXPECT_EQ(presenter->state.get().probePort, "8443") << "the port is left as it was";

    // Shown again after a child dialog: the typed host stays.
    presenter->setProbeHost("typed.example");
    presenter->appear();
    EXPECT_EQ(presenter->state.get().probeHost, "typed.example");

    // A blank host disables the probe.
    presenter->setProbeHost("  \t ");
    EXPECT_FALSE(presenter->state.get().probeButtonEnabled);
    // Called directly despite the disabled button: the presenter has to refuse a blank host
    // itself.
    presenter->runLiveProbe();
    EXPECT_FALSE(presenter->state.get().isProbing);
}

TEST_F(TLSInspectorPresenterTest, ProbesARealLoopbackServerAndRecordsTheResult)
{
    LoopbackTLSServer server(false);
    auto presenter = makePresenter();
    presenter->setProbeHost("127.0.0.1");
    // The padding checks that the field's text is trimmed on the way to a real connection, not
    // just in the parser.
    presenter->setProbePort(" " + std::to_string(server.port) + " ");
    presenter->runLiveProbe();
    // No loop iteration has happened since the call, so these checks see the state that
    // runLiveProbe sets before it returns.
    EXPECT_TRUE(presenter->state.get().isProbing);
    EXPECT_FALSE(presenter->state.get().probeButtonEnabled);
    EXPECT_EQ(presenter->state.get().probeButtonTitle, "Probing ClientHello (X25519MLKEM768)…");
    // A second start while the first is under way must be ignored; the single audit entry below
    // proves it.
    presenter->runLiveProbe();

    ASSERT_TRUE(iterateUntil([&] { return !presenter->state.get().isProbing; }));
    EXPECT_EQ(presenter->state.get().probeButtonTitle, "Send Hx ClientHello Probe");
    auto entries = browser->auditStore->allResults();
    ASSERT_EQ(entries.size(), 1u) << "one probe at a time";
    EXPECT_EQ(entries[0].host, "127.0.0.1");
    EXPECT_EQ(entries[0].port, server.port);
    EXPECT_FALSE(entries[0].isPostQuantum) << "OpenSSL 3.0 answers with a classical group";
    EXPECT_FALSE(entries[0].errorMessage) << entries[0].errorMessage.value_or("");
    ASSERT_EQ(presenter->state.get().auditCards.size(), 1u);
    EXPECT_EQ(presenter->state.get().auditCards[0].badgeText, "CLASSICAL");
}

TEST_F(TLSInspectorPresenterTest, ProbesAPostQuantumLoopbackServer)
{
    LoopbackTLSServer server(true);
    auto presenter = makePresenter();
    probeLoopbackToTheEnd(*presenter, server.port);
    auto entries = browser->auditStore->allResults();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_TRUE(entries[0].isPostQuantum) << entries[0].errorMessage.value_or("");
    EXPECT_EQ(entries[0].keyExchangeCode, 0x11EC);
    ASSERT_EQ(presenter->state.get().auditCards.size(), 1u);
    EXPECT_EQ(presenter->state.get().auditCards[0].badgeText, "POST-QUANTUM");
    EXPECT_EQ(presenter->state.get().auditCards[0].color, ShellColor::green);
}

TEST_F(TLSInspectorPresenterTest, WhileTheTunnelRunsTheLiveProbeGoesThroughItsProxy)
{
    LoopbackTLSServer server(false);
    auto started = browser->quantumVPNManager->startBuiltInLocalZaraderUzazir();
    ASSERT_TRUE(started);
    // Taken before the probe, so that the higher byte count afterwards shows traffic passing
    // through the tunnel while it ran.
    auto before = browser->quantumVPNManager->liveTelemetry();
    auto presenter = makePresenter();
    probeLoopbackToTheEnd(*presenter, server.port);
    auto entries = browser->auditStore->allResults();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_FALSE(entries[0].errorMessage) << entries[0].errorMessage.value_or("");
    // A probe sent through the HTTP proxy carries this fixed text in place of a certificate
    // summary, which tells it apart from a direct connection.
    EXPECT_EQ(entries[0].certSummary, TLSInspector::httpProxyCertificateText);
    EXPECT_GT(browser->quantumVPNManager->liveTelemetry().bytesEncryptedTX, before.bytesEncryptedTX);
    browser->quantumVPNManager->stopBrowserTunnel();
}

TEST_F(TLSInspectorPresenterTest, AProbeThatFinishesAfterTheScreenWentIsRecordedAndWritesNothingElse)
{
    LoopbackTLSServer server(false);
    auto presenter = makePresenter();
    presenter->setProbeHost("127.0.0.1");
    presenter->setProbePort(std::to_string(server.port));
    presenter->runLiveProbe();
    // A weak pointer watches the presenter without keeping it alive. It must expire on reset while
    // the probe is pending, which shows that the probe's callback holds no owning reference to the
    // screen.
    std::weak_ptr<TLSInspectorPresenter> gone = presenter;
    presenter.reset();
    EXPECT_TRUE(gone.expired());

    // The completion runs after the inspector has recorded the result.
    ASSERT_TRUE(iterateUntil([&] { return executor.ran() >= 1; }));
    auto entries = browser->auditStore->allResults();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].port, server.port);
}

TEST_F(TLSInspectorPresenterTest, TheKillSwitchBlocksProbesButNotLoopbackOnes)
{
    blocked = true;
    auto presenter = makePresenter();
    // This host is not a loopback address, so the closed gate stops the probe before it starts and
    // the user gets a toast instead.
    presenter->setProbeHost("pq.example");
    presenter->runLiveProbe();
    EXPECT_FALSE(presenter->state.get().isProbing);
    EXPECT_EQ(browser->toastMessage.get(), std::string(TLSInspectorPresenter::probeBlockedText));
    EXPECT_EQ(executor.ran(), 0);

    // Port 0 fails inside the inspector without any connection, so the loopback probe comes back
    // at once with its error recorded.
    presenter->setProbeHost("127.0.0.1");
    presenter->setProbePort("0");
    presenter->runLiveProbe();
    // Even a probe that fails without connecting is seen as running here, because its completion
    // is delivered in a later turn of the loop.
    EXPECT_TRUE(presenter->state.get().isProbing);
    ASSERT_TRUE(iterateUntil([&] { return !presenter->state.get().isProbing; }));
    auto entries = browser->auditStore->allResults();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].host, "127.0.0.1");
    EXPECT_TRUE(entries[0].errorMessage);
    ASSERT_EQ(presenter->state.get().auditCards.size(), 1u);
    EXPECT_TRUE(presenter->state.get().auditCards[0].errorLine);
}

TEST_F(TLSInspectorPresenterTest, ExportsWriteTheFixedFilesOwnerOnlyAndOfferThem)
{
    browser->auditStore->record(record("pq.example", 443, true));
    auto presenter = makePresenter();
    presenter->exportAudit(true);
    auto json = presenter->state.get().shareURL;
    ASSERT_TRUE(json);
    EXPECT_EQ(json->filename(), "sorvanite-tls-audit.json");
    EXPECT_NE(fileText(*json).find("\"keyExchangeGroup\""), std::string::npos);
    struct stat info{};
    ASSERT_EQ(::stat(json->c_str(), &info), 0);
    // The mask drops the file type bits from st_mode and leaves the permissions: read and write
    // for the owner, nothing for group or others.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    presenter->shareClosed();
    EXPECT_FALSE(presenter->state.get().shareURL);

    // Exporting again replaces the same file.
    browser->auditStore->record(record("second.example", 443, false));
    // No reloadAuditLog comes between recording and exporting, so the export has to pick up the
    // new entry without one.
    presenter->exportAudit(true);
    EXPECT_EQ(presenter->state.get().shareURL, json);
    EXPECT_NE(fileText(*json).find("second.example"), std::string::npos);

    presenter->exportAudit(false);
    auto csv = presenter->state.get().shareURL;
    ASSERT_TRUE(csv);
    EXPECT_EQ(csv->filename(), "sorvanite-tls-audit.csv");
    // Searching backwards from position 0 can only match at the very start, so this tests that the
    // file begins with the header row.
    EXPECT_EQ(fileText(*csv).rfind("timestamp,host,port,tls_version,key_exchange_group,", 0), 0u);
}

TEST_F(TLSInspectorViewTest, ShowsTheHandshakeTheProberAndAnAuditLogWithBothKindsOfRow)
{
    browser->auditStore->record(record("classic.example", 443, false));
    auto pq = record("pq.example", 443, true);
    pq.isHelloRetryRequest = true;
    browser->auditStore->record(pq);
    // A failed probe is not post-quantum, so it counts as classical. That is why filter 2 below
    // shows two entries and filter 1 only one.
    auto failed = record("unreachable.example", 8443, false);
    failed.tlsVersion = "";
    failed.keyExchangeGroup = "Unknown";
    failed.keyExchangeCode.reset();
    failed.errorMessage = "Connection refused";
    browser->auditStore->record(failed);
    auto tab = browser->activeTab();
    ASSERT_TRUE(tab);
    tab->latestTLSResult.set(record("page.example", 443, true));

    int closes = 0;
    SheetTestWindow host;
    // A managed widget is owned by the container it is put into, so the raw pointer is valid only
    // while the view stays in its parent.
    auto* view = Gtk::make_managed<TLSInspectorView>(browser, inspector, [] { return false; }, [&] { ++closes; });
    host.present(*view);
    EXPECT_TRUE(view->showsActiveTabSection());
    EXPECT_EQ(view->hostField().get_text().raw(), "page.example") << "taken from the active tab on appear";
    EXPECT_EQ(view->auditHeader().raw(), "Audit Log (3)");
    EXPECT_EQ(view->auditCardCount(), 3u);
    EXPECT_FALSE(view->showsEmptyAuditText());
    EXPECT_FALSE(host.savePicture("ui-tls-inspector-audit-log.png").empty());

    // The field and the filter drive the presenter.
    view->hostField().set_text("   ");
    EXPECT_FALSE(view->probeButton().get_sensitive());
    view->hostField().set_text("other.example");
    EXPECT_TRUE(view->probeButton().get_sensitive());
    view->filterButton(1).set_active(true);
    EXPECT_EQ(view->auditHeader().raw(), "Audit Log (1)");
    view->filterButton(2).set_active(true);
    EXPECT_EQ(view->auditHeader().raw(), "Audit Log (2)");
    // Lets the window draw the filtered list first, so that the picture shows the two classical
    // rows.
    host.waitForFrame();
    EXPECT_FALSE(host.savePicture("ui-tls-inspector-classical.png").empty());

    // The export opens the share dialog; "Copy" puts the file on the clipboard and, like every
    // answer, clears the offer.
    view->presenter().exportAudit(false);
    // Stops the test here if no dialog opened, since the next line dereferences the pointer.
    ASSERT_NE(view->shareDialog(), nullptr);
    view->shareDialog()->respond("copy");
    EXPECT_FALSE(view->presenter().state.get().shareURL);
    // The file is offered as a GFile object, so the clipboard's formats are searched for that type
    // instead of for text.
    GdkContentFormats* formats = gdk_clipboard_get_formats(view->get_clipboard()->gobj());
    EXPECT_TRUE(gdk_content_formats_contain_gtype(formats, G_TYPE_FILE));

    view->presenter().clearAuditLog();
    EXPECT_TRUE(view->showsEmptyAuditText());
    EXPECT_EQ(view->auditHeader().raw(), "Audit Log (0)");
    // Filtering, exporting, answering the share dialog and clearing the log must not close the
    // sheet.
    EXPECT_EQ(closes, 0);
    host.removeSheet();
}

TEST_F(TLSInspectorPresenterTest, TheAppsGateFollowsTheSavedKillSwitch)
{
    // The gate is created once and called on both sides of the settings change, so it must look up
    // the settings at each call and not keep the values from its creation.
    auto gate = TLSInspectorPresenter::killSwitchGate(browser);
    EXPECT_FALSE(gate()) << "no kill switch, nothing blocked";
    browser->settingsManager->update([](AppSettings& settings) {
        settings.quantumVPNMode = QuantumVPNMode::quantumBrowserTunnel;
        settings.quantumVPNKillSwitch = true;
    });
    EXPECT_TRUE(gate()) << "the kill switch is on and no tunnel runs";
}
