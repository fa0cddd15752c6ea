#pragma once

#include "presenters/BrowserShellModel.h"

#include <gtk/gtk.h>
#include <memory>

namespace sorvanite {

class BrowserViewModel;

// The browser engine as the window sees it: the presenters' model plus the one thing that only a
// window can use, the active tab's own web view.
class ShellEngine : public BrowserShellModel {
public:
    // The active tab's web view, owned by its tab for the tab's whole life; null without a tab.
    virtual GtkWidget* activeWebView() const = 0;
    // The engine itself, for the sheets that work on it directly; null for an engine made of
    // plain values (the window then opens no sheets).
    virtual std::shared_ptr<BrowserViewModel> viewModel() const { return nullptr; }
};

} // namespace sorvanite
