#include "EngineTestSupport.h"
#include "shields-webkit/WebViewHarness.h"
#include "support/ScriptedTcpServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

using namespace sorvanite;
using namespace sorvanite::test;

// Only the main frame's own load and its redirects stand for a tab's page, and a link asking for a
// new window acts in its new tab: a page's frames and its pop-up links never take its tab over,
// whatever the kill switch or HTTPS-only do to them. The other host is a raw listener on 127.0.0.2
// that counts the connections it accepts and closes each at once.

namespace {

// A loopback site the test paces: "/slow" is answered only once the test releases it, and
// "/redir" only once "/slow" has been asked for, with a redirect to `redirectTarget`. So every
// redirect of a frame comes while the main frame's load of "/slow" is on its way.
class PacedSite {
public:
    explicit PacedSite(std::string redirectTarget)
        : m_redirectTarget(std::move(redirectTarget))
    {
    }
    // Before the server joins its handlers, none of which may still wait.
    ~PacedSite() { release(); }

    std::string address(std::string_view pathAndQuery) const
    {
        return "http://127.0.0.1:" + std::to_string(m_server.port()) + std::string(pathAndQuery);
    }
    void release()
    {
        std::lock_guard lock(m_mutex);
        m_released = true;
        m_changed.notify_all();
    }
    std::size_t redirectsAnswered() const
    {
        std::lock_guard lock(m_mutex);
        return m_redirectsAnswered;
    }

    static constexpr std::string_view slowTitle = "Slow page";

private:
    void serve(ScriptedTcpServer::Connection& connection)
    {
        auto head = connection.readRequestHead();
        if (!head)
            return;
        std::unique_lock lock(m_mutex);
        std::string response;
        if (head->starts_with("GET /slow")) {
            m_slowAsked = true;
            m_changed.notify_all();
            m_changed.wait_for(lock, std::chrono::minutes(1), [this] { return m_released; });
            std::string body = "<!doctype html><title>" + std::string(slowTitle) + "</title><p>slow</p>";
            response = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: " + std::to_string(body.size()) +
                       "\r\nConnection: close\r\n\r\n" + body;
        } else if (head->starts_with("GET /redir")) {
            m_changed.wait_for(lock, std::chrono::minutes(1), [this] { return m_slowAsked || m_released; });
            ++m_redirectsAnswered;
            response = "HTTP/1.1 302 Found\r\nLocation: " + m_redirectTarget +
                       "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        } else {
            response = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        }
        lock.unlock();
        connection.write(asBytes(response));
    }

    std::string m_redirectTarget;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_slowAsked = false;
    bool m_released = false;
    std::size_t m_redirectsAnswered = 0;
    // Last, so that it stops first.
    ScriptedTcpServer m_server{[this](ScriptedTcpServer::Connection& connection) { serve(connection); }};
};

// A listener on 127.0.0.2 that only counts: every connection is closed unanswered.
ScriptedTcpServer otherHost()
{
    return ScriptedTcpServer([](ScriptedTcpServer::Connection&) {}, 0, "127.0.0.2");
}

// A page that sends its main frame to the site's slow page and, while that load is on its way,
// keeps adding frames whose address the site redirects to the other host.
std::string leavingPage(const PacedSite& site)
{
    return "<!doctype html><title>Leaving</title><body><script>\n"
           "location.href = '" + site.address("/slow") + "';\n"
           "let added = 0;\n"
           "const timer = setInterval(() => {\n"
           "  const frame = document.createElement('iframe');\n"
           "  frame.src = '" + site.address("/redir?") + "' + added;\n"
           "  document.body.appendChild(frame);\n"
           "  if (++added == 10) clearInterval(timer);\n"
           "}, 50);\n"
           "</script></body>";
}

bool namesOtherHost(const std::string& text)
{
    return text.find("127.0.0.2") != std::string::npos;
}

} // namespace

TEST(FrameRedirectTest, AFrameRedirectedWhileTheMainFrameLoadsNeverStandsForTheTab)
{
    struct Case {
        const char* name;
        bool killSwitch;
        bool httpsOnly;
    };
    for (const Case& c : {Case{"kill switch on", true, false}, Case{"HTTPS-only on", false, true}}) {
        SCOPED_TRACE(c.name);
        auto other = otherHost();
        const std::string frameTarget = "http://127.0.0.2:" + std::to_string(other.port()) + "/frame-redirected";
        PacedSite site(frameTarget);
        LoopbackHttpServer start;
        start.route("/start", htmlPage(leavingPage(site)));

        auto engine = makeTestEngine();
        engine->httpsOnlyEnabled.set(c.httpsOnly);
        if (c.killSwitch)
            turnKillSwitchOn(*engine, QuantumVPNMode::off);
        auto tab = engine->activeTab();
        ASSERT_TRUE(runUntil([&] { return loadEnded(*tab); }));
        Recorder<std::string> statusTexts(tab->tlsStatusText);
        Recorder<std::optional<Url>> requested(tab->lastRequestedURL);

        engine->navigate(start.baseURL() + "/start");
        ASSERT_TRUE(runUntil([&] { return site.redirectsAnswered() >= 3; }));
        // The frames' redirects came while the slow load was on its way, and were decided before
        // it commits (the page's process asked first); what they made the engine do is done by
        // the time the posted work has run.
        site.release();
        ASSERT_TRUE(runUntil([&] {
            return (tab->urlString.get() == site.address("/slow") || tab->isOnEnginePage()) && loadEnded(*tab);
        }));
        flushMainLoop(*engine);
        ASSERT_TRUE(runUntil([&] { return loadEnded(*tab); }));

        EXPECT_FALSE(tab->isOnEnginePage()) << tab->enginePageAddress().value_or("(none)");
        EXPECT_EQ(tab->urlString.get(), site.address("/slow"));
        EXPECT_EQ(evaluateJavaScript(tab->webView(), "document.title"), "\"" + std::string(PacedSite::slowTitle) + "\"");
        EXPECT_FALSE(statusTexts.sawAny(namesOtherHost)) << ::testing::PrintToString(statusTexts.values);
        EXPECT_FALSE(requested.sawAny([](const std::optional<Url>& url) {
            return url && namesOtherHost(url->absoluteString());
        }));
        if (!c.killSwitch)
            continue;
        EXPECT_EQ(other.acceptedCount(), 0u);

        // The switch goes off and the tab is rebuilt with what it stands for: the slow page, never
        // a frame's address.
        engine->settingsManager->update([](AppSettings& settings) { settings.quantumVPNKillSwitch = false; });
        engine->refreshNetworkProtectionPolicies();
        auto rebuilt = engine->activeTab();
        ASSERT_NE(rebuilt, tab);
        EXPECT_EQ(rebuilt->lastRequestedURL.get(), Url::parse(site.address("/slow")));
        ASSERT_TRUE(runUntil([&] { return loadEnded(*rebuilt) && rebuilt->urlString.get() == site.address("/slow"); }))
            << rebuilt->urlString.get();
        EXPECT_EQ(other.acceptedCount(), 0u);
    }
}

TEST(NewWindowLinkTest, ALinkAskingForANewWindowActsInItsNewTabNeverOnTheOpener)
{
    struct Case {
        const char* name;
        bool killSwitch;
        bool httpsOnly;
        // The address the new tab's engine page stands for ("$L": the link, "$S": its https form).
        const char* newTabPage;
        const char* newTabTitle;
    };
    const Case cases[] = {
        {"kill switch on", true, false, "$L", "Blocked: VPN Kill-Switch"},
        {"HTTPS-only on", false, true, "$S", nullptr},
        {"both off", false, false, "$L", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto other = otherHost();
        const std::string hostAndPort = "127.0.0.2:" + std::to_string(other.port());
        const std::string link = "http://" + hostAndPort + "/opened";
        const std::string newTabPage = std::string(c.newTabPage) == "$L" ? link : "https://" + hostAndPort + "/opened";
        LoopbackHttpServer site;
        site.route("/opener", htmlPage("<title>Opener</title><a id=\"away\" href=\"" + link + "\" target=\"_blank\">away</a>"));
        const std::string opener = site.baseURL() + "/opener";

        auto engine = makeTestEngine();
        engine->httpsOnlyEnabled.set(c.httpsOnly);
        if (c.killSwitch)
            turnKillSwitchOn(*engine, QuantumVPNMode::off);
        auto tab = engine->activeTab();
        // The click comes from a script, which WebKit takes for a pop-up unless allowed.
        webkit_settings_set_javascript_can_open_windows_automatically(webkit_web_view_get_settings(tab->webView()), TRUE);
        std::uint64_t generation = tab->navigationGeneration();
        engine->navigate(opener);
        ASSERT_TRUE(runUntilPageLoaded(*tab, generation));

        evaluateJavaScript(tab->webView(), "document.getElementById('away').click(); 'ok'");
        ASSERT_TRUE(runUntil([&] { return engine->tabs->size() == 2 || tab->isOnEnginePage(); }));
        ASSERT_EQ(engine->tabs->size(), 2u);
        auto opened = engine->tabs->back();
        EXPECT_EQ(engine->activeTabID.get(), opened->id);
        ASSERT_TRUE(runUntil([&] { return opened->showsEnginePage() && loadEnded(*opened); }))
            << opened->urlString.get() << " " << opened->tlsStatusText.get();
        EXPECT_EQ(opened->enginePageAddress(), newTabPage);
        if (c.newTabTitle) {
            EXPECT_EQ(opened->title.get(), c.newTabTitle);
        }
        EXPECT_EQ(other.acceptedCount() > 0, !c.killSwitch);

        // The opener keeps its page.
        flushMainLoop(*engine);
        EXPECT_FALSE(tab->isOnEnginePage()) << tab->enginePageAddress().value_or("(none)");
        EXPECT_EQ(tab->urlString.get(), opener);
        EXPECT_EQ(tab->lastRequestedURL.get(), Url::parse(opener));
        EXPECT_EQ(evaluateJavaScript(tab->webView(), "document.title"), "\"Opener\"");
        if (!c.killSwitch)
            continue;

        // The switch goes off: the rebuilt tabs load the opener and, in the other tab, the link.
        engine->settingsManager->update([](AppSettings& settings) { settings.quantumVPNKillSwitch = false; });
        engine->refreshNetworkProtectionPolicies();
        ASSERT_EQ(engine->tabs->size(), 2u);
        EXPECT_EQ(engine->tabs->front()->lastRequestedURL.get(), Url::parse(opener));
        EXPECT_EQ(engine->tabs->back()->lastRequestedURL.get(), Url::parse(link));
        EXPECT_TRUE(runUntil([&] { return other.acceptedCount() > 0; }));
        auto rebuiltOpener = engine->tabs->front();
        ASSERT_TRUE(runUntil([&] { return loadEnded(*rebuiltOpener) && rebuiltOpener->urlString.get() == opener; }))
            << rebuiltOpener->urlString.get();
    }
}
