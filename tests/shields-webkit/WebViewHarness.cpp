/*
 * Wraps a WebKitGTK view so that tests can use it with blocking calls. A load or script is started
 * asynchronously, then the GLib main loop is run until a callback sets a flag or a minute has
 * passed. Load state lives in two members written by signal handlers, while each script call has
 * its own heap record handed to WebKit as user data. All of it relies on callbacks being
 * dispatched by the loop that the waiting code itself runs.
 */
#include "WebViewHarness.h"

#include <gtest/gtest.h>
#include <memory>

namespace sorvanite::test {
namespace {

// The static's initializer runs once per process, so each harness can call this.
void ensureGtk()
{
    static bool initialized = [] {
        gtk_init();
        return true;
    }();
    (void)initialized;
}

struct JavaScriptCall {
    bool finished = false;
    std::string result;
};

// Results are JSON, so a string keeps its quotes and a test compares with "\"ON\"". A value that
// JSON cannot express, such as a function, gives a null pointer and is reported as "undefined".
std::string describe(JSCValue* value)
{
    if (!value || jsc_value_is_undefined(value))
        return "undefined";
    char* json = jsc_value_to_json(value, 0);
    std::string text = json ? json : "undefined";
    g_free(json);
    return text;
}

void javaScriptFinished(GObject* source, GAsyncResult* result, gpointer userData, bool isCall)
{
    auto& call = *static_cast<JavaScriptCall*>(userData);
    GError* rawError = nullptr;
    // The finish function must belong to the call that was started, hence isCall. The returned
    // value and error are owned by the caller, and the two smart pointers release them.
    JSCValue* value = isCall
        ? webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &rawError)
        : webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &rawError);
    GErrorPointer error(rawError);
    GObjectPointer<JSCValue> owned(value);
    call.result = error ? std::string("exception: ") + error->message : describe(value);
    call.finished = true;
}

// Waits for the callback; a call that never finished stays allocated for the callback that may
// still come.
std::string awaitResult(std::unique_ptr<JavaScriptCall> call)
{
    if (!runMainLoopUntil([&call] { return call->finished; })) {
        (void)call.release();
        return "timed out";
    }
    return call->result;
}

gboolean timeoutReached(gpointer flag)
{
    *static_cast<bool*>(flag) = true;
    // Removes the source, so after an expiry there is nothing left for runMainLoopUntil to remove.
    return G_SOURCE_REMOVE;
}

} // namespace

// Checks the condition before the first iteration, so one that already holds returns at once. An
// expiry is recorded as a test failure and also returned as false.
bool runMainLoopUntil(const std::function<bool()>& done)
{
    bool expired = false;
    guint timeout = g_timeout_add_seconds(60, timeoutReached, &expired);
    // The iteration blocks until something happens; the timer guarantees that it wakes up at the
    // latest after a minute.
    while (!done() && !expired)
        g_main_context_iteration(nullptr, TRUE);
    // The timer points at a local variable, so it must not outlive this call. If it has fired it
    // is already gone, and removing it again would make GLib complain.
    if (!expired)
        g_source_remove(timeout);
    EXPECT_FALSE(expired) << "the web view did not finish within a minute";
    return !expired;
}

WebViewHarness::WebViewHarness(const Options& options)
{
    ensureGtk();
    // An ephemeral session keeps no cookies or cache on disk, so one harness cannot influence the
    // next.
    m_session.reset(webkit_network_session_new_ephemeral());
    if (options.httpProxy) {
        // An empty, null-terminated list: no host is named that would bypass the proxy.
        const char* noExceptions[] = {nullptr};
        WebKitNetworkProxySettings* proxy = webkit_network_proxy_settings_new(options.httpProxy->c_str(), noExceptions);
        webkit_network_session_set_proxy_settings(m_session.get(), WEBKIT_NETWORK_PROXY_MODE_CUSTOM, proxy);
        webkit_network_proxy_settings_free(proxy);
    } else {
        // Set explicitly, so that the proxy settings of the machine running the tests are not
        // picked up.
        webkit_network_session_set_proxy_settings(m_session.get(), WEBKIT_NETWORK_PROXY_MODE_NO_PROXY, nullptr);
    }
    m_contentManager.reset(webkit_user_content_manager_new());
    // Both properties can only be set at construction, so the session and content manager must
    // exist before the view.
    m_webView = adoptGObject(WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "network-session", m_session.get(),
                                                          "user-content-manager", m_contentManager.get(), nullptr)));
    WebKitSettings* settings = webkit_web_view_get_settings(m_webView.get());
    webkit_settings_set_enable_media_stream(settings, options.enableMediaAndWebRTC);
    webkit_settings_set_enable_webrtc(settings, options.enableMediaAndWebRTC);
    // Mock devices let getUserMedia succeed on a machine without a camera.
    webkit_settings_set_enable_mock_capture_devices(settings, options.enableMediaAndWebRTC);
    if (options.enableMediaAndWebRTC) {
        // Grant what the page asks for, as a user would, so that only the shield can refuse.
        g_signal_connect(m_webView.get(), "permission-request",
                         G_CALLBACK(+[](WebKitWebView*, WebKitPermissionRequest* request, gpointer) {
                             webkit_permission_request_allow(request);
                             // TRUE marks the request as handled, which keeps WebKit's default
                             // denial from running.
                             return TRUE;
                         }),
                         this);
    }

    g_signal_connect(m_webView.get(), "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer self) {
                         // WebKit reports FINISHED after a failed load too, so this handler alone
                         // ends the wait and the one below only records the failure.
                         if (event == WEBKIT_LOAD_FINISHED)
                             static_cast<WebViewHarness*>(self)->m_loading = false;
                     }),
                     this);
    g_signal_connect(m_webView.get(), "load-failed",
                     G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent, char*, GError*, gpointer self) {
                         static_cast<WebViewHarness*>(self)->m_loadFailed = true;
                         return FALSE;
                     }),
                     this);

    m_window = gtk_window_new();
    gtk_window_set_default_size(GTK_WINDOW(m_window), 800, 600);
    gtk_window_set_child(GTK_WINDOW(m_window), GTK_WIDGET(m_webView.get()));
    gtk_window_present(GTK_WINDOW(m_window));
}

WebViewHarness::~WebViewHarness()
{
    // The handlers hold a raw pointer to this object, so they are disconnected before the window
    // and view are torn down, when signals could still arrive.
    g_signal_handlers_disconnect_by_data(m_webView.get(), this);
    gtk_window_destroy(GTK_WINDOW(m_window));
}

bool WebViewHarness::waitForLoad()
{
    runMainLoopUntil([this] { return !m_loading; });
    return !m_loadFailed;
}

bool WebViewHarness::loadHTML(const std::string& html, const std::string& baseURI)
{
    // Reset before the load starts: m_loading left false by an earlier load would end the wait at
    // once, and an old failure would be reported again.
    m_loading = true;
    m_loadFailed = false;
    webkit_web_view_load_html(m_webView.get(), html.c_str(), baseURI.c_str());
    return waitForLoad();
}

bool WebViewHarness::loadURI(const std::string& uri)
{
    m_loading = true;
    m_loadFailed = false;
    webkit_web_view_load_uri(m_webView.get(), uri.c_str());
    return waitForLoad();
}

std::string WebViewHarness::evaluate(const std::string& script)
{
    return evaluateJavaScript(m_webView.get(), script);
}

// Returns the script's value as text and does not wait for a promise; callAsync does that.
// Exceptions come back as text beginning with "exception: ".
std::string evaluateJavaScript(WebKitWebView* webView, const std::string& script)
{
    auto call = std::make_unique<JavaScriptCall>();
    webkit_web_view_evaluate_javascript(
        webView, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) { javaScriptFinished(source, result, data, false); },
        call.get());
    // Moving the pointer leaves the record at the same address, so the one given to WebKit above
    // stays valid.
    return awaitResult(std::move(call));
}

// The text is used as the body of an async function, so it may use await and needs a return to
// produce a value.
std::string WebViewHarness::callAsync(const std::string& body)
{
    auto call = std::make_unique<JavaScriptCall>();
    webkit_web_view_call_async_javascript_function(
        m_webView.get(), body.c_str(), static_cast<gssize>(body.size()), nullptr, nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) { javaScriptFinished(source, result, data, true); },
        call.get());
    return awaitResult(std::move(call));
}

} // namespace sorvanite::test
