#pragma once

#include "webkit/GObjectPointer.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <webkit/webkit.h>

namespace sorvanite {

// A navigation the user asked of a tab, until it is under way: an address, one of the engine's
// own pages, or a step in the tab's history.
struct HeldNavigation {
    enum class Kind { address, enginePage, historyStep };

    Kind kind = Kind::address;
    // The address as given (an address), or the document address (an engine page).
    std::string address;
    // An address as WebKit normalised it when the load started.
    std::string addressAsWebKitHasIt;
    // The address of the page shown when it was asked for.
    std::string shownWhenAsked;
    // The engine page's document.
    std::string html;
    // The history entry stepped to.
    GObjectPointer<WebKitBackForwardListItem> item;

    // WebKit asked the navigation policy about it since it was last asked for; its load started.
    bool reachedPolicy = false;
    bool started = false;
    // How its last load ended before its document committed: cancelled (the page's navigation or
    // its window.stop(), nothing else, as Stop and later commands give it up first), or
    // interrupted (WebKit's own verdict on a response it does not show, or the page's navigation
    // while the response was decided on).
    enum class Ending { none, cancelled, interrupted };
    Ending endedUnderWay = Ending::none;
    // Whether the server's answer to its load, once decided on, is shown as a page.
    std::optional<bool> answerShowsAPage;
    // When WebKit last took it up (asked the policy about it) or its load ended. The view may come
    // to rest a moment before a load WebKit took up starts: for a while, a view at rest says
    // nothing of it yet.
    std::optional<std::chrono::steady_clock::time_point> settlingSince;
    // A navigation of the page's own was refused since it was last asked for: the page may have
    // cancelled it before it started, which WebKit does not always report.
    bool pageNavigationRefused = false;
    // The user said to leave the page when it asked: asked for again, the page would ask again.
    bool leaveConfirmed = false;
    // It leads to another site than the document shown: WebKit may start its load in a new web
    // process, which the page cannot stop, and which takes seconds to start on a loaded machine.
    bool toAnotherSite = false;
    // It leads away from the document's site, engine pages included: WebKit starts its load in a
    // new web process. (The waits of an engine page stay those of the tab's own pages.)
    bool inANewWebProcess = false;
    // WebKit took it up in a new web process, and a web process of the tab has made a page since:
    // the page its load runs in.
    bool pageMadeForIt = false;
    // A navigation of the page's own was refused after WebKit took it up in a new web process and
    // before a page was made for it: when that was the page's own frame, WebKit drops the load
    // starting in the new web process and says nothing of it, so the view goes on loading what
    // never comes (a frame's navigation leaves it alone, and no refusal tells the two apart).
    bool racedByThePage = false;
    // How many times it was asked for again after the page raced it and the load was dropped.
    unsigned racesLost = 0;
    // When a web process of the tab started after WebKit took it up in a new web process, before a
    // page was made for it: the process WebKit started for its load, which makes the page for it
    // at once unless WebKit dropped the load meanwhile (the page being left stopped or raced it).
    std::optional<std::chrono::steady_clock::time_point> processStartedForIt;
    // How many times it was asked for again after a new web process started and made no page.
    unsigned dropsAskedAgain = 0;
    // Before WebKit took it up, the view named an address of the page's own other than the one
    // shown when it was asked for: the page moved within its document (an entry replaced or
    // pushed), which also leaves the view at rest.
    bool pageMovedWithinItself = false;
    // The page showed a dialog since it was last asked for, before WebKit took it up: its script
    // runs instead (a dialog loop, its dialogs answered at once once the user blocked them).
    bool pageShowedDialog = false;
    // How many times it was asked for again, and when it was asked for last.
    unsigned askedAgain = 0;
    std::chrono::steady_clock::time_point askedAt = std::chrono::steady_clock::now();

    // Asked for once more: what was seen of the last try is forgotten.
    void askAgain()
    {
        ++askedAgain;
        reachedPolicy = false;
        started = false;
        settlingSince.reset();
        endedUnderWay = Ending::none;
        answerShowsAPage.reset();
        pageNavigationRefused = false;
        pageMadeForIt = false;
        racedByThePage = false;
        processStartedForIt.reset();
        pageShowedDialog = false;
        askedAt = std::chrono::steady_clock::now();
    }

    void reachPolicy(bool leadsToAnotherSite, bool startsInANewWebProcess)
    {
        reachedPolicy = true;
        toAnotherSite = leadsToAnotherSite;
        inANewWebProcess = startsInANewWebProcess;
        settlingSince = std::chrono::steady_clock::now();
    }

    void endUnderWay(Ending ending)
    {
        started = false;
        endedUnderWay = ending;
        settlingSince = std::chrono::steady_clock::now();
    }

    // WebKit ended it of its own accord: the answer is not a page (a download, no content).
    bool endedWithoutAPage() const { return endedUnderWay == Ending::interrupted && answerShowsAPage == false; }

    // WebKit took it up in a new web process, and no page was made for it yet, nor its load started.
    bool awaitsItsNewPage() const { return reachedPolicy && inANewWebProcess && !pageMadeForIt && !started; }

    // WebKit took it up in a new web process and started that process, which made no page
    // in the while it takes: WebKit dropped the load (the page being left stopped or raced it).
    // Said only a few times, after which the waits for a slow start hold.
    bool droppedInItsNewProcess() const
    {
        if (!processStartedForIt || pageMadeForIt || started || dropsAskedAgain >= maxDropsAskedAgain)
            return false;
        auto wait = racedByThePage ? pageMakingWaitOnceRaced : pageMakingWait;
        return std::chrono::steady_clock::now() - *processStartedForIt >= wait;
    }

    bool isSettling() const
    {
        return settlingSince && std::chrono::steady_clock::now() - *settlingSince < settleWait;
    }

    // An address or engine page WebKit has not taken up yet, while it may be starting a web
    // process for it (a new tab's first, or one that replaces an unanswering page's): the view is
    // at rest meanwhile. A history step is left out: a step within the page shown is never put to
    // the policy.
    bool isAwaitingWebKit() const
    {
        return kind != Kind::historyStep && !reachedPolicy && std::chrono::steady_clock::now() - askedAt < takeUpWait;
    }

    static constexpr std::chrono::milliseconds settleWait{1000};
    // How long a navigation WebKit took up may take to start while the view loads, before it is
    // taken for stopped by the page (its window.stop()).
    static constexpr std::chrono::milliseconds startWait{5000};
    // How long WebKit may take to take a navigation up while it starts a web process for it (on
    // a loaded machine, seconds).
    static constexpr std::chrono::milliseconds takeUpWait{15000};

    // How long a navigation WebKit took up has to start: to another site, as long as a web process
    // may take to start, longer with each try, so that a slow start is never cut short for good.
    std::chrono::milliseconds waitForStart() const
    {
        return toAnotherSite ? takeUpWait * (1 + std::min(askedAgain, 3u)) : startWait;
    }

    // How long a navigation that has not started, while the page navigates itself, is given
    // before it is asked for again: longer each time, and longer once WebKit took it up (it may
    // be starting in a new web process).
    std::chrono::milliseconds waitBeforeAskingAgain() const
    {
        std::chrono::milliseconds wait{300 << std::min(askedAgain, 3u)};
        if (!reachedPolicy)
            return wait;
        return toAnotherSite ? waitForStart() : wait + std::chrono::milliseconds{1000};
    }

    // Asked for this many times again without starting, it is let go: something other than the
    // page keeps it off.
    static constexpr unsigned maxAskedAgain = 40;
    // Asked for this many times again, the page's web process is replaced: its scripts are what
    // keep it off.
    static constexpr unsigned askedAgainBeforeReplacing = 4;
    // Raced by the page this many times, the page's web process is replaced at once.
    static constexpr unsigned racesLostBeforeReplacing = 1;
    // How long a web process that started for it may take to make its page: much less than a
    // start, as the process is running, and the request for the page was sent with its start.
    static constexpr std::chrono::milliseconds pageMakingWait{2000};
    // Shorter once the page raced it (its navigations, refused, may also have been its frames').
    static constexpr std::chrono::milliseconds pageMakingWaitOnceRaced{1000};
    static constexpr unsigned maxDropsAskedAgain = 2;
};

} // namespace sorvanite
