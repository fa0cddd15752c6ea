#include "views/ContentView.h"

namespace sorvanite {

ContentView::ContentView(ShellEngine& browser)
    : Gtk::Box(Gtk::Orientation::VERTICAL, 0)
    , m_browser(browser)
    , m_securityBar(browser)
    , m_progressLine(browser)
    , m_findBar(browser)
    , m_toast(browser)
    , m_dock(browser)
{
    add_css_class("sorvanite-navy");
    append(m_securityBar);
    append(m_progressLine);
    append(m_findBar);
    m_pageArea.set_child(m_page);
    m_pageArea.add_overlay(m_toast);
    m_pageArea.set_vexpand(true);
    append(m_pageArea);
    append(m_dock);

    updatePage();
    m_observation = m_browser.observe([this] { updatePage(); });
}

void ContentView::updatePage()
{
    // Rebuilt on every change; the host moves a web view only when the active tab changed.
    m_page.update(m_browser.activeWebView(), [browser = &m_browser] { browser->reloadOrStop(); });
}

} // namespace sorvanite
