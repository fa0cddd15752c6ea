/*
 * Follows one web view from its load events to a single line written to a descriptor, then runs
 * the quit callback. The load handler picks the path: a web page commit reports at once, while the
 * start page goes on through a tick callback and an after-paint handler. Each stage of that chain
 * arms the next, and the handler ids record what is still connected. Both paths end in report(),
 * whose flag lets one report through.
 */
#include "views/StartupReport.h"

#include "base/PipeWrite.h"
#include "engine/BrowserTab.h"
#include "engine/BrowserViewModel.h"

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace sorvanite {

std::unique_ptr<StartupReport> StartupReport::fromEnvironment(
    const BrowserViewModel& browser, Milestone milestone, std::function<void()> quit)
{
    const char* text = std::getenv("SORVANITE_STARTUP_REPORT_FD");
    if (!text)
        return nullptr;
    int fd = -1;
    std::string_view digits(text);
    // The whole text has to be a number: "7" gives 7, while "7x" stops before the end and an empty
    // text is a parse error. "-1" parses but fails the range check below.
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), fd);
    auto tab = browser.activeTab();
    if (error != std::errc{} || end != digits.data() + digits.size() || fd < 0 || !tab)
        return nullptr;
    return std::make_unique<StartupReport>(fd, tab->webView(), milestone, std::move(quit));
}

// Takes its own reference to the web view, since the destructor still has to disconnect handlers
// from it.
StartupReport::StartupReport(int fd, WebKitWebView* webView, Milestone milestone, std::function<void()> quit)
    : m_fd(fd)
    , m_webView(WEBKIT_WEB_VIEW(g_object_ref(webView)))
    , m_milestone(milestone)
    , m_quit(std::move(quit))
{
    m_loadHandler = g_signal_connect(webView, "load-changed", G_CALLBACK(onLoadChanged), this);
}

// A non-zero id means that callback is still connected. The callbacks take a raw pointer to this
// object, so none may outlive it.
StartupReport::~StartupReport()
{
    if (m_paintHandler)
        g_signal_handler_disconnect(m_clock, m_paintHandler);
    if (m_tickHandler)
        gtk_widget_remove_tick_callback(GTK_WIDGET(m_webView.get()), m_tickHandler);
    if (m_loadHandler)
        g_signal_handler_disconnect(m_webView.get(), m_loadHandler);
}

void StartupReport::onLoadChanged(WebKitWebView* webView, WebKitLoadEvent event, gpointer data)
{
    auto& self = *static_cast<StartupReport*>(data);
    if (self.m_reported)
        return;
    if (self.m_milestone == Milestone::webPageCommitted) {
        const char* uri = webkit_web_view_get_uri(webView);
        bool webPage = uri && (std::strncmp(uri, "http://", 7) == 0 || std::strncmp(uri, "https://", 8) == 0);
        // At commit the URI is that of the page now loading. Other schemes, such as about:, don't
        // count and the wait goes on.
        if (event == WEBKIT_LOAD_COMMITTED && webPage)
            self.report("committed");
        return;
    }
    // The start page: wait for the first frame drawn after its load finished. Tick callbacks run
    // only while the web view is shown, so the frame is one the user could see.
    if (event == WEBKIT_LOAD_FINISHED && !self.m_tickHandler)
        self.m_tickHandler = gtk_widget_add_tick_callback(GTK_WIDGET(webView), onTick, data, nullptr);
}

gboolean StartupReport::onTick(GtkWidget*, GdkFrameClock* clock, gpointer data)
{
    auto& self = *static_cast<StartupReport*>(data);
    // Returning G_SOURCE_REMOVE ends this callback, so its id is cleared to keep the destructor
    // from removing it twice.
    self.m_tickHandler = 0;
    self.m_clock = clock;
    // Ticks come in the frame's update phase, before painting, so the after-paint signal marks the
    // point where this frame has been drawn.
    self.m_paintHandler = g_signal_connect(clock, "after-paint", G_CALLBACK(onAfterPaint), data);
    return G_SOURCE_REMOVE;
}

void StartupReport::onAfterPaint(GdkFrameClock* clock, gpointer data)
{
    auto& self = *static_cast<StartupReport*>(data);
    g_signal_handler_disconnect(clock, self.m_paintHandler);
    self.m_paintHandler = 0;
    self.report("painted");
}

void StartupReport::report(const char* line)
{
    if (m_reported)
        return;
    m_reported = true;
    std::string text = std::string(line) + "\n";
    // A starter that stopped listening is no reason to end the browser otherwise than asked.
    [[maybe_unused]] bool written = PipeWrite::writeAll(m_fd, text);
    if (m_quit)
        m_quit();
}

} // namespace sorvanite
