#pragma once

#include "webkit/GObjectPointer.h"

#include <functional>
#include <memory>
#include <webkit/webkit.h>

namespace sorvanite {

class BrowserViewModel;

// Tells the process that started the browser how far start-up has come, for start-up measurements:
// with SORVANITE_STARTUP_REPORT_FD naming an open descriptor, it writes "painted" once the first
// tab's start page has finished loading and a frame of it has been drawn, or, when the browser was
// started with an address, "committed" once that first web page commits; then it asks the app to
// quit. Without the variable it is never made.
class StartupReport {
public:
    enum class Milestone { startPagePainted, webPageCommitted };

    // The report for the environment, or none when SORVANITE_STARTUP_REPORT_FD is not set.
    static std::unique_ptr<StartupReport> fromEnvironment(
        const BrowserViewModel& browser, Milestone milestone, std::function<void()> quit);

    StartupReport(int fd, WebKitWebView* webView, Milestone milestone, std::function<void()> quit);
    ~StartupReport();
    StartupReport(const StartupReport&) = delete;
    StartupReport& operator=(const StartupReport&) = delete;

private:
    static void onLoadChanged(WebKitWebView*, WebKitLoadEvent, gpointer self);
    static gboolean onTick(GtkWidget*, GdkFrameClock*, gpointer self);
    static void onAfterPaint(GdkFrameClock*, gpointer self);
    void report(const char* line);

    int m_fd;
    GObjectPointer<WebKitWebView> m_webView;
    Milestone m_milestone;
    std::function<void()> m_quit;
    gulong m_loadHandler = 0;
    guint m_tickHandler = 0;
    GdkFrameClock* m_clock = nullptr;
    gulong m_paintHandler = 0;
    bool m_reported = false;
};

} // namespace sorvanite
