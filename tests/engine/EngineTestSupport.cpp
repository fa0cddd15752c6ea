#include "EngineTestSupport.h"

#include "engine/GLibMainExecutor.h"
#include "shields-webkit/WebViewHarness.h"
#include "support/LoopbackPort.h"
#include "support/NodeBinary.h"
#include "support/TestPaths.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

namespace sorvanite::test {

BrowserEngineEnvironment::Scheduler ManualScheduler::scheduler()
{
    // The lambda shares ownership of the list, so an engine may still schedule work after the
    // ManualScheduler itself is gone.
    return [entries = m_entries](std::chrono::milliseconds delay, BrowserEngineEnvironment::Task task) {
        entries->push_back(Entry{delay, std::move(task)});
    };
}

void ManualScheduler::run(std::size_t index)
{
    // The task is moved out before it runs: it may schedule more work, which can reallocate the
    // vector, and a second run of the same index finds nothing. `index` must be below count().
    auto task = std::exchange((*m_entries)[index].task, nullptr);
    if (task)
        task();
}

SearchServiceHosts searchHostsAt(std::uint16_t port)
{
    const std::string host = "127.0.0.1:" + std::to_string(port);
    return SearchServiceHosts{host, host, host, host, host, host, host, host, host, host};
}

SearchServiceHosts loopbackSearchHosts()
{
    return searchHostsAt(9);
}

BrowserEngineEnvironment testEngineEnvironment(BrowserEngineEnvironment::Scheduler scheduler,
                                               std::shared_ptr<MainExecutor> executor)
{
    BrowserEngineEnvironment environment;
    environment.userDefaults = std::make_shared<KeyValueStore>();
    environment.scheduleAfter = std::move(scheduler);
    environment.mainExecutor = std::move(executor);
    environment.searchHosts = loopbackSearchHosts();
    environment.webProcessExtensionsDirectory = SORVANITE_WEB_PROCESS_EXTENSIONS_DIR;
    // The probes of the tests' own loopback servers: on a loaded machine a handshake may wait
    // longer than the browser's limits, and no test waits for a probe to time out.
    environment.tlsProbeTimeouts = TLSProbeTimeouts{.rawProbe = std::chrono::seconds(40),
                                                    .certificateProbe = std::chrono::seconds(40),
                                                    .overall = std::chrono::seconds(45)};
    return environment;
}

std::shared_ptr<BrowserViewModel> makeTestEngine(BrowserEngineEnvironment::Scheduler scheduler,
                                                std::shared_ptr<MainExecutor> executor)
{
    gtk_init();
    return BrowserViewModel::create(testEngineEnvironment(std::move(scheduler), std::move(executor)));
}

bool loadEnded(const BrowserTab& tab)
{
    return !webkit_web_view_is_loading(tab.webView()) && !tab.isEnginePageOnItsWay();
}

void turnKillSwitchOn(BrowserViewModel& engine, QuantumVPNMode mode)
{
    // The switch and the mode are set within one update, rather than in two that would pass
    // through a mix of old and new settings.
    engine.settingsManager->update([mode](AppSettings& settings) {
        settings.quantumVPNKillSwitch = true;
        settings.quantumVPNMode = mode;
    });
}

void waitForNetworkSession(const BrowserTab& tab)
{
    // The answer may come after a failed wait: the callback then owns the flag alone.
    auto arrived = std::make_shared<bool>(false);
    // The C callback takes a heap-allocated copy of the shared pointer: release() hands it over
    // below, and the callback's unique_ptr frees it after setting the flag.
    auto call = std::make_unique<std::shared_ptr<bool>>(arrived);
    webkit_cookie_manager_get_all_cookies(
        webkit_network_session_get_cookie_manager(tab.dataStore()), nullptr,
        [](GObject* manager, GAsyncResult* result, gpointer data) {
            std::unique_ptr<std::shared_ptr<bool>> call(static_cast<std::shared_ptr<bool>*>(data));
            // The cookies themselves are of no interest, only that the answer came; the list still
            // has to be freed by the caller.
            GList* cookies = webkit_cookie_manager_get_all_cookies_finish(WEBKIT_COOKIE_MANAGER(manager), result, nullptr);
            g_list_free_full(cookies, reinterpret_cast<GDestroyNotify>(soup_cookie_free));
            **call = true;
        },
        call.release());
    EXPECT_TRUE(runUntil([&] { return *arrived; })) << "the network process did not answer";
}

LoopbackHttpServer::Response htmlPage(std::string body, std::vector<std::pair<std::string, std::string>> headers)
{
    LoopbackHttpServer::Response response;
    response.body = std::move(body);
    response.headers = std::move(headers);
    // The type is appended after the caller's headers, so a caller that passes its own
    // Content-Type ends up with two.
    response.headers.emplace_back("Content-Type", "text/html");
    return response;
}

bool runUntil(const std::function<bool()>& done)
{
    return runMainLoopUntil(done);
}

bool runUntil(const std::function<bool()>& done, std::chrono::seconds limit)
{
    // Unlike a bare watchFor, running out of time counts as a test failure here, and the result
    // still tells the caller to stop.
    bool held = watchFor(limit, done);
    EXPECT_TRUE(held) << "not done within " << limit.count() << " s";
    return held;
}

bool watchFor(std::chrono::milliseconds window, const std::function<bool()>& watch)
{
    bool over = false;
    guint timeout = g_timeout_add_full(
        G_PRIORITY_DEFAULT, static_cast<guint>(window.count()),
        [](gpointer data) -> gboolean {
            *static_cast<bool*>(data) = true;
            return G_SOURCE_REMOVE;
        },
        &over, nullptr);
    bool held = false;
    // The condition is checked before the first iteration, so one that already holds returns at
    // once, and once more after the timeout fires. Each iteration blocks until a source is ready;
    // a change made on another thread that wakes no source is noticed only at the next wake-up, at
    // the latest when the window ends.
    while (!(held = watch()) && !over)
        g_main_context_iteration(nullptr, TRUE);
    // A fired timeout has already removed itself, and its id must not be removed twice. One still
    // pending must go, since it points at the local `over`.
    if (!over)
        g_source_remove(timeout);
    return held;
}

bool runUntilPageLoaded(const BrowserTab& tab, std::uint64_t generationBefore)
{
    // `generationBefore` has to be read before the navigation is started; read after the commit,
    // it would make this wait for a further page.
    return runUntil([&] { return tab.navigationGeneration() > generationBefore && loadEnded(tab); });
}

void flushMainLoop(BrowserViewModel& engine)
{
    // The flag is shared with the posted task, which may still run after a failed wait. An
    // executor that is holding its tasks back would hold this one too, and the wait would run out.
    auto reached = std::make_shared<bool>(false);
    engine.mainExecutor().post([reached] { *reached = true; });
    runUntil([reached] { return *reached; });
}

HoldingExecutor::HoldingExecutor()
    : m_inner(std::make_shared<GLibMainExecutor>())
{
}

void HoldingExecutor::post(Task task)
{
    if (*m_holding)
        m_held.push_back(std::move(task));
    else
        m_inner->post(std::move(task));
}

void HoldingExecutor::release()
{
    *m_holding = false;
    // Held tasks are handed to the inner executor, not run here, so they still wait for the main
    // loop to turn.
    for (auto& task : m_held)
        m_inner->post(std::move(task));
    m_held.clear();
}

// The port is picked before the server process exists and then passed to it on the command line,
// so address() and the process agree on it.
HttpsPageServer::HttpsPageServer(Kind kind)
    : port(freeLoopbackPort())
{
    std::string certificate = authority.serverCertificateFile().string();
    std::string key = authority.serverKeyFile().string();
    if (kind == Kind::postQuantumNode)
        process = std::make_unique<PeerProcess>(
            nodeBinary().string(),
            std::vector<std::string>{(testSourceDirectory() / "peers" / "node-https-page-server.mjs").string(), "--cert",
                                     certificate, "--key", key, "--groups", "X25519MLKEM768:X25519", "--port",
                                     std::to_string(port)});
    else
        process = std::make_unique<PeerProcess>(
            "openssl", std::vector<std::string>{"s_server", "-accept", "127.0.0.1:" + std::to_string(port), "-cert",
                                                certificate, "-key", key, "-tls1_3", "-www", "-quiet"});
    // Returning only once the port accepts connections spares each test its own wait; if it never
    // does, the process output goes into the exception.
    if (!waitUntilAccepting(port, std::chrono::seconds(20)))
        throw std::runtime_error("the HTTPS server did not start: " + process->output());
}

void HttpsPageServer::trustIn(const BrowserTab& tab) const
{
    trustCertificateIn(tab, authority.serverCertificateFile(), "127.0.0.1");
}

void trustCertificateIn(const BrowserTab& tab, const std::filesystem::path& certificateFile, const std::string& host)
{
    GError* rawError = nullptr;
    GObjectPointer<GTlsCertificate> certificate(g_tls_certificate_new_from_file(certificateFile.c_str(), &rawError));
    // The wrapper is made only after the call, because `rawError` is filled in by it; from here on
    // the error is freed on each way out.
    GErrorPointer error(rawError);
    if (!certificate)
        throw std::runtime_error("the test certificate does not load");
    // The exception is recorded in the tab's network session for this host alone, so it also holds
    // for other views that use the same session.
    webkit_network_session_allow_tls_certificate_for_host(tab.dataStore(), certificate.get(), host.c_str());
}

} // namespace sorvanite::test
