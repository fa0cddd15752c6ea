#pragma once

#include <functional>
#include <gtkmm/box.h>

namespace sorvanite {

// The page area's host. It never creates, copies or destroys a web view: every tab owns its own
// for the tab's whole life, and the host only moves the active tab's web view into its one
// container, taking the previous one out (which stays alive, with its page and scroll position, in
// its tab).
class IsolatedWebView final : public Gtk::Box {
public:
    IsolatedWebView();
    ~IsolatedWebView() override;

    // Shows `webView` (null: nothing) and keeps `onRefresh` as the refresh action. Showing the web
    // view that is already shown neither detaches nor reattaches it.
    void update(GtkWidget* webView, std::function<void()> onRefresh);

    // The user's reload gesture (F5 or Ctrl+R): runs the latest refresh action.
    void refresh();

    GtkWidget* shownWebView() const;

private:
    void detachShown();

    std::function<void()> m_onRefresh;
};

} // namespace sorvanite
