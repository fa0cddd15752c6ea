#pragma once

#include "engine/BrowserViewModel.h"
#include "engine/policy/PageDialogQueue.h"

#include <map>
#include <memory>
#include "webkit/GObjectPointer.h"

#include <webkit/webkit.h>

namespace sorvanite::test {

// Puts the pages' script dialogs of the given tabs into the view model's `jsDialog` the way the
// engine does: queued per tab, only the active tab's oldest request shown, each answered once and
// handed back to WebKit. An engine that answers "script-dialog" itself is left to it (its handler
// runs first and stops the signal), so tests read the same `jsDialog` either way.
class PageDialogStandIn {
public:
    explicit PageDialogStandIn(std::shared_ptr<BrowserViewModel> browser);
    ~PageDialogStandIn();
    PageDialogStandIn(const PageDialogStandIn&) = delete;
    PageDialogStandIn& operator=(const PageDialogStandIn&) = delete;

    // Starts taking the script dialogs of `tab`'s page.
    void attach(const std::shared_ptr<BrowserTab>& tab);

private:
    struct Attached {
        PageDialogStandIn* owner;
        Uuid tabID;
        GObjectPointer<WebKitWebView> webView;
        gulong handler = 0;
    };

    static gboolean scriptDialog(WebKitWebView* webView, WebKitScriptDialog* dialog, gpointer attached);
    void mirror(const std::optional<PageDialog>& shown);

    std::shared_ptr<BrowserViewModel> m_browser;
    PageDialogQueue m_queue;
    std::vector<std::unique_ptr<Attached>> m_attached;
    ObservationToken m_shown;
    ObservationToken m_active;
};

} // namespace sorvanite::test
