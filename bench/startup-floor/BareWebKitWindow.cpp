// The floor for the browser's start-up: one GTK window with one WebKitGTK web view and nothing
// else. It reports through the same startup protocol as the browser (see StartupBenchmark.cpp):
// "painted" once the first page (an empty one, or the address given) has finished loading and a
// frame has been drawn, "committed" when the given address commits; then it quits.
#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

struct Probe {
    int fd = -1;
    bool wantCommit = false;
    bool painted = false;
    GMainLoop* loop = nullptr;
    GtkWidget* webView = nullptr;
};

void report(Probe& probe, const char* line)
{
    std::string text = std::string(line) + "\n";
    if (probe.fd >= 0)
        [[maybe_unused]] auto written = ::write(probe.fd, text.data(), text.size());
}

void onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data)
{
    auto& probe = *static_cast<Probe*>(data);
    if (event == WEBKIT_LOAD_COMMITTED && probe.wantCommit) {
        report(probe, "committed");
        g_main_loop_quit(probe.loop);
    }
    if (event == WEBKIT_LOAD_FINISHED && !probe.wantCommit && !probe.painted) {
        GdkFrameClock* clock = gtk_widget_get_frame_clock(probe.webView);
        g_signal_connect(clock, "after-paint", G_CALLBACK(+[](GdkFrameClock*, gpointer data) {
            auto& probe = *static_cast<Probe*>(data);
            if (probe.painted)
                return;
            probe.painted = true;
            report(probe, "painted");
            g_main_loop_quit(probe.loop);
        }), &probe);
        gtk_widget_queue_draw(probe.webView);
    }
}

} // namespace

int main(int argc, char** argv)
{
    gtk_init();
    Probe probe;
    if (const char* fd = std::getenv("SORVANITE_STARTUP_REPORT_FD"))
        probe.fd = std::atoi(fd);
    probe.wantCommit = argc > 1;
    probe.loop = g_main_loop_new(nullptr, FALSE);

    GtkWidget* window = gtk_window_new();
    gtk_window_set_default_size(GTK_WINDOW(window), 1200, 800);
    WebKitNetworkSession* session = webkit_network_session_new_ephemeral();
    probe.webView = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "network-session", session, nullptr));
    g_object_unref(session);
    gtk_window_set_child(GTK_WINDOW(window), probe.webView);
    g_signal_connect(probe.webView, "load-changed", G_CALLBACK(onLoadChanged), &probe);
    gtk_window_present(GTK_WINDOW(window));
    if (probe.wantCommit)
        webkit_web_view_load_uri(WEBKIT_WEB_VIEW(probe.webView), argv[1]);
    else
        webkit_web_view_load_html(WEBKIT_WEB_VIEW(probe.webView), "<html><body></body></html>", "about:blank");
    g_main_loop_run(probe.loop);
    gtk_window_destroy(GTK_WINDOW(window));
    g_main_loop_unref(probe.loop);
    return 0;
}
