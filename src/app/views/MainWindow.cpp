#include "views/MainWindow.h"

#include <giomm/simpleaction.h>

namespace sorvanite {

MainWindow::MainWindow(ShellEngine& browser, PrivacyCoverPresenter& cover, ShellStyleSheet& style)
    : m_browser(browser)
    , m_style(style)
    , m_content(browser)
    , m_router(m_content, browser.viewModel(), [&browser](bool isAutoBurn) { browser.burnAllSessions(isAutoBurn); })
    , m_cover(cover)
{
    set_default_size(defaultWidth, defaultHeight);
    add_css_class("sorvanite-navy");
    m_layers.set_child(m_router);
    if (auto viewModel = browser.viewModel())
        m_pageDialog = std::make_unique<PageDialogView>(*this, std::move(viewModel));
    m_layers.add_overlay(m_cover);
    set_child(m_layers);

    // F5 and Ctrl+R reload (or stop) like the dock's button; the accelerators are the app's.
    add_action("reload", [this] { m_content.page().refresh(); });

    m_style.setAccentColor(m_browser.accentColorHex());
    m_observation = m_browser.observe([this] { m_style.setAccentColor(m_browser.accentColorHex()); });
}

MainWindow::~MainWindow()
{
    m_observation = {};
    // The views below are C++ members: each goes before the window's own widget tree, which GTK
    // takes down only when the window is destroyed. Taking it down emits the widgets' signals (a
    // focused field's focus leaves it), and their handlers call into the views and presenters; so
    // the tree goes now, while they all live, as it does when the window is closed. A window
    // already closed is not destroyed again.
    destroy();
}

} // namespace sorvanite
