#pragma once

#include "webkit/GObjectPointer.h"

#include <functional>
#include <optional>
#include <string>
#include <webkit/webkit.h>

namespace sorvanite::test {

// Runs the default GLib main context until `done()` holds. Fails the test (and returns false)
// when it has not after a minute, so that a broken engine cannot hang the suite.
bool runMainLoopUntil(const std::function<bool()>& done);

// Evaluates an expression in the web view's page and returns its value as JSON ("undefined" for
// none); an exception comes back as "exception: " and its message.
std::string evaluateJavaScript(WebKitWebView* webView, const std::string& script);

// One web view in a window under the test display, with its own ephemeral network session and
// content manager.
class WebViewHarness {
public:
    struct Options {
        std::optional<std::string> httpProxy; // "http://127.0.0.1:port"
        bool enableMediaAndWebRTC = false;
    };

    WebViewHarness() : WebViewHarness(Options{}) {}
    explicit WebViewHarness(const Options& options);
    ~WebViewHarness();
    WebViewHarness(const WebViewHarness&) = delete;
    WebViewHarness& operator=(const WebViewHarness&) = delete;

    WebKitUserContentManager* contentManager() const { return m_contentManager.get(); }
    WebKitWebView* webView() const { return m_webView.get(); }

    // Loads and waits for the end of the load (images included). False when the load failed.
    bool loadHTML(const std::string& html, const std::string& baseURI);
    bool loadURI(const std::string& uri);

    // Evaluates an expression in the page and returns its value as JSON ("undefined" for none);
    // an exception comes back as "exception: " and its message.
    std::string evaluate(const std::string& script);
    // Runs an async function body (which may await) and returns its value as JSON.
    std::string callAsync(const std::string& body);

private:
    bool waitForLoad();

    GObjectPointer<WebKitNetworkSession> m_session;
    GObjectPointer<WebKitUserContentManager> m_contentManager;
    GObjectPointer<WebKitWebView> m_webView;
    GtkWidget* m_window = nullptr;
    bool m_loading = false;
    bool m_loadFailed = false;
};

} // namespace sorvanite::test
