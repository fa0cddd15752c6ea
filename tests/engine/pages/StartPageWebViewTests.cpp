#include "engine/pages/StartPage.h"
#include "webkit/GObjectPointer.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>
#include <webkit/webkit.h>

namespace sorvanite {
namespace {

// The start page in a real web view, loaded as the engine loads it (an HTML string without a base
// address). Every navigation the page starts is recorded and refused, as the engine's policy does
// with its own schemes, so the page stays in place.
class StartPageInWebView : public ::testing::Test {
protected:
    void SetUp() override
    {
        static const bool gtkReady = (gtk_init(), true);
        (void)gtkReady;
        session.reset(webkit_network_session_new_ephemeral());
        webkit_network_session_set_proxy_settings(session.get(), WEBKIT_NETWORK_PROXY_MODE_NO_PROXY, nullptr);
        view = adoptGObject(WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "network-session", session.get(), nullptr)));
        g_signal_connect(view.get(), "decide-policy", G_CALLBACK(decidePolicy), this);
        g_signal_connect(view.get(), "load-changed", G_CALLBACK(loadChanged), this);
        window = gtk_window_new();
        gtk_window_set_child(GTK_WINDOW(window), GTK_WIDGET(view.get()));
        gtk_window_present(GTK_WINDOW(window));
    }

    void TearDown() override
    {
        g_signal_handlers_disconnect_by_data(view.get(), this);
        gtk_window_destroy(GTK_WINDOW(window));
    }

    static gboolean decidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                 gpointer self)
    {
        if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION)
            return FALSE;
        auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        std::string uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        if (uri == "about:blank")
            return FALSE; // the page itself
        static_cast<StartPageInWebView*>(self)->navigations.push_back(uri);
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }

    static void loadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer self)
    {
        if (event == WEBKIT_LOAD_FINISHED)
            static_cast<StartPageInWebView*>(self)->loaded = true;
    }

    // Iterates the main loop until `done` holds; the suite's own timeout ends a hung run.
    template<typename Done>
    static void runUntil(Done done)
    {
        while (!done())
            g_main_context_iteration(nullptr, TRUE);
    }

    void load(AnonymousSearchProvider selected)
    {
        StartPageFigures figures;
        figures.selectedSearchProvider = selected;
        auto page = StartPage::renderStartPage(AppSettings::defaults(), figures, PageResources{});
        loaded = false;
        webkit_web_view_load_html(view.get(), page.html.c_str(), nullptr);
        runUntil([this] { return loaded; });
    }

    // Runs a script in the page and waits until it has run; its value is not needed.
    void run(const std::string& script)
    {
        bool finished = false;
        webkit_web_view_evaluate_javascript(
            view.get(), script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
            [](GObject* source, GAsyncResult* result, gpointer done) {
                GError* error = nullptr;
                GObjectPointer<JSCValue> value(
                    webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error));
                GErrorPointer owned(error);
                EXPECT_EQ(owned, nullptr) << owned->message;
                *static_cast<bool*>(done) = true;
            },
            &finished);
        runUntil([&] { return finished; });
    }

    // Asks the page a question whose answer comes back as a navigation the page starts.
    std::string ask(const std::string& expression)
    {
        auto before = navigations.size();
        run("location.href = 'sorvanite-action://answer?' + encodeURIComponent(" + expression + ");");
        runUntil([&] { return navigations.size() > before; });
        std::string answer = navigations.back();
        navigations.pop_back();
        return answer.substr(std::string_view("sorvanite-action://answer?").size());
    }

    GObjectPointer<WebKitNetworkSession> session;
    GObjectPointer<WebKitWebView> view;
    GtkWidget* window = nullptr;
    bool loaded = false;
    std::vector<std::string> navigations;
};

TEST_F(StartPageInWebView, TheSearchFormSendsTheEngineThenTheQuery)
{
    load(AnonymousSearchProvider::hxAnon);
    run("document.getElementById('q').value = 'post quantum & more'; document.querySelector('button.go').click();");
    runUntil([this] { return !navigations.empty(); });
    EXPECT_EQ(navigations, std::vector<std::string>{"hxsearch://search?engine=hxAnon&q=post+quantum+%26+more"});
}

TEST_F(StartPageInWebView, APillChoosesTheEngineAndSearchesOnlyWithAQuery)
{
    load(AnonymousSearchProvider::duckduckgo);
    EXPECT_EQ(ask("document.querySelector('.pill.active').dataset.engine"), "duckduckgo");

    run("document.getElementById('q').value = '   '; document.querySelector(\"[data-engine='qwant']\").click();");
    EXPECT_EQ(ask("[...document.querySelectorAll('.pill.active')].map(p => p.dataset.engine).join() + '/' + "
                  "document.getElementById('eng').value"),
              "qwant%2Fqwant");
    EXPECT_TRUE(navigations.empty()); // a blank query is not sent

    run("document.getElementById('q').value = 'cats'; document.querySelector(\"[data-engine='brave']\").click();");
    runUntil([this] { return !navigations.empty(); });
    EXPECT_EQ(navigations, std::vector<std::string>{"hxsearch://search?engine=brave&q=cats"});
}

} // namespace
} // namespace sorvanite
