#pragma once

#include <string>
#include <webkit/webkit.h>

namespace sorvanite {

class BrowserTab;

// What a tab's web view reports to its owner. The tab holds its delegate weakly and stops
// calling it at tearDown(); every call runs on the main thread.
class BrowserTabDelegate {
public:
    virtual ~BrowserTabDelegate() = default;

    // "decide-policy": true when the delegate has answered (or kept) the decision, false to let
    // WebKit apply its default.
    virtual bool decidePolicy(BrowserTab& tab, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type) = 0;

    // "load-changed" of the tab's web view.
    virtual void loadChanged(BrowserTab&, WebKitLoadEvent) {}

    // "load-failed": true when the delegate has shown its own page for the failure.
    virtual bool loadFailed(BrowserTab&, WebKitLoadEvent, const char* /*failingURI*/, GError*) { return false; }

    // WebKit dropped the engine page the tab was asked to show, for another load of the main
    // frame: the tab shows what it showed before.
    virtual void enginePageDropped(BrowserTab&) {}
    // A dialog of the tab's page waits on the user: the page's web process waits with it, and is
    // not left unanswering of its own accord.
    virtual bool pageWaitsOnTheUser(const BrowserTab&) const { return false; }
    // The tab ended its page's web process, which did not take up the navigation the user asked
    // for, and asked for that navigation in a new one.
    virtual void webProcessReplaced(BrowserTab&) {}
    // The tab's web process ended of its own (it crashed, or was ended for its memory or by
    // another program) and nothing was asked for again in a new one: the view shows nothing.
    // `address` is what it showed or was loading for the user ("" when nothing is known).
    virtual void webProcessEnded(BrowserTab&, const std::string& /*address*/) {}
    // The navigation asked for in a web process that replaced an ended one gave no page (no
    // content, a download): the view shows nothing. `address` is what was asked for.
    virtual void noPageInReplacedWebProcess(BrowserTab&, const std::string& /*address*/) {}
    // The tab's web processes ended of their own too often in a row: the view stays empty, and
    // nothing more is loaded for them. `address` is what was shown or asked for.
    virtual void webProcessKeepsEnding(BrowserTab&, const std::string& /*address*/) {}

    // "script-dialog": true when the delegate has taken the dialog (it closes it later).
    virtual bool scriptDialog(BrowserTab&, WebKitScriptDialog*) { return false; }

    // "download-started" of the tab's network session: a response became a download.
    virtual void downloadStarted(BrowserTab&, WebKitDownload*) {}

    // The tab's web process sent the main frame's document over https instead of the plain http
    // address `plainAddress` the page asked for (its own upgrade, which "decide-policy" never saw).
    virtual void mainFrameUpgraded(BrowserTab&, const std::string& /*plainAddress*/) {}

    // "authenticate" for a server (never for the tab's proxy, which the tab answers itself): true
    // when the delegate has taken the request.
    virtual bool authenticate(BrowserTab&, WebKitAuthenticationRequest*) { return false; }
};

} // namespace sorvanite
