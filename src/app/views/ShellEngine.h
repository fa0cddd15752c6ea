#pragma once

#include "presenters/BrowserShellModel.h"

#include <gtk/gtk.h>

namespace sorvanite {

// The browser engine as the window sees it: the presenters' model plus the one thing that only a
// window can use, the active tab's own web view.
class ShellEngine : public BrowserShellModel {
public:
    // The active tab's web view, owned by its tab for the tab's whole life; null without a tab.
    virtual GtkWidget* activeWebView() const = 0;
};

} // namespace sorvanite
