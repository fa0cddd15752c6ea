#include "engine/BrowserTab.h"

#include <algorithm>
#include <string_view>
#include <utility>

namespace sorvanite {
namespace {

using HeldCheck = void (BrowserTab::*)();

struct HeldCheckTask {
    std::weak_ptr<BrowserTab> tab;
    HeldCheck check;
    // The tab's record of the source that runs the task once, if it is such a source.
    guint* source = nullptr;
};

gboolean runHeldCheck(gpointer data)
{
    auto* task = static_cast<HeldCheckTask*>(data);
    auto tab = task->tab.lock();
    if (!tab)
        return G_SOURCE_REMOVE;
    ((*tab).*(task->check))();
    return G_SOURCE_CONTINUE;
}

void freeHeldCheck(gpointer data)
{
    std::unique_ptr<HeldCheckTask>(static_cast<HeldCheckTask*>(data));
}

bool listHolds(GList* items, WebKitBackForwardListItem* item)
{
    bool found = g_list_find(items, item) != nullptr;
    g_list_free(items);
    return found;
}

// Whether `target` has a fragment and is `document` up to its fragment: a step within that
// document, which starts no load.
bool isFragmentStepOfDocument(std::string_view target, std::string_view document)
{
    auto hash = target.find('#');
    return hash != std::string_view::npos && document.substr(0, document.find('#')) == target.substr(0, hash);
}

// How often a held navigation that has not started is looked at.
constexpr guint heldCheckInterval = 250;
// The tick's look comes after what WebKit has to tell the tab: WebKit hands its messages to the
// main loop at G_PRIORITY_HIGH_IDLE, and a look before them would take a message still waiting (a
// load started) for one that never came, and ask for the navigation again. After a while without
// the CPU (a stopped process, a busy machine), the tick and those messages are due at once.
constexpr int heldCheckPriority = G_PRIORITY_HIGH_IDLE + 10;
// While WebKit keeps the main loop busy with messages for this many ticks on end (a page flooding
// it with navigations of its own), the tick looks itself: the flood must not keep the look off.
constexpr unsigned heldCheckTicksBeforeLookingAnyway = 2;

} // namespace

void BrowserTab::loadEnginePage(const std::string& html, const std::string& document)
{
    webkit_web_view_load_html(m_webView.get(), html.c_str(), document.c_str());
    HeldNavigation held;
    held.kind = HeldNavigation::Kind::enginePage;
    held.address = document;
    held.html = html;
    holdNavigation(std::move(held));
}

void BrowserTab::goBack()
{
    stepInHistory(backItem());
}

WebKitBackForwardListItem* BrowserTab::backItem() const
{
    // Once the step back to that entry is on its way, Back goes on from the entry, as it does
    // from a page of the web.
    bool steppingToIt = m_heldNavigation && m_heldNavigation->kind == HeldNavigation::Kind::historyStep
        && m_heldNavigation->item.get() == m_entryUnderEnginePage.get();
    if (m_shownEnginePage && m_entryUnderEnginePage && !steppingToIt && isInHistory(m_entryUnderEnginePage.get()))
        return m_entryUnderEnginePage.get();
    return webkit_back_forward_list_get_back_item(webkit_web_view_get_back_forward_list(m_webView.get()));
}

void BrowserTab::noteEntryUnderEnginePage()
{
    m_entryUnderEnginePage.reset();
    auto* current = webkit_back_forward_list_get_current_item(webkit_web_view_get_back_forward_list(m_webView.get()));
    if (!m_shownEnginePage || !current || !m_usersCommandSinceWebCommit)
        return;
    // A page that stands for the entry's address (its load failed, its web process ended) takes
    // the entry's place, as a page of the web would.
    const char* entry = webkit_back_forward_list_item_get_uri(current);
    if (entry && m_shownEnginePage->standsFor == entry)
        return;
    m_entryUnderEnginePage.reset(WEBKIT_BACK_FORWARD_LIST_ITEM(g_object_ref(current)));
}

void BrowserTab::goForward()
{
    stepInHistory(webkit_back_forward_list_get_forward_item(webkit_web_view_get_back_forward_list(m_webView.get())));
}

void BrowserTab::stepInHistory(WebKitBackForwardListItem* item)
{
    if (!item)
        return;
    ++m_loadCommandCount;
    noteUsersCommand();
    HeldNavigation held;
    held.kind = HeldNavigation::Kind::historyStep;
    held.item.reset(WEBKIT_BACK_FORWARD_LIST_ITEM(g_object_ref(item)));
    webkit_web_view_go_to_back_forward_list_item(m_webView.get(), item);
    holdNavigation(std::move(held));
}

bool BrowserTab::isInHistory(WebKitBackForwardListItem* item) const
{
    // WebKit makes the entry stepped to the current one before the step starts: the page may
    // still cancel it there.
    WebKitBackForwardList* list = webkit_web_view_get_back_forward_list(m_webView.get());
    return webkit_back_forward_list_get_current_item(list) == item
        || listHolds(webkit_back_forward_list_get_back_list(list), item)
        || listHolds(webkit_back_forward_list_get_forward_list(list), item);
}

void BrowserTab::holdNavigation(HeldNavigation navigation)
{
    if (m_tornDown)
        return;
    m_heldNavigation = std::move(navigation);
    startHeldNavigationChecks();
    m_holdsNavigation.set(true);
}

void BrowserTab::giveUpHeldNavigation()
{
    m_heldNavigation.reset();
    stopHeldNavigationChecks();
    m_holdsNavigation.set(false);
}

ObservationToken BrowserTab::observeHeldNavigation(std::function<void()> handler)
{
    return m_holdsNavigation.observe([handler = std::move(handler)](bool) { handler(); });
}

bool BrowserTab::isLoadingForTheUser() const
{
    return webkit_web_view_is_loading(m_webView.get()) || holdsNavigation();
}

void BrowserTab::leavePageConfirmed()
{
    if (m_heldNavigation)
        m_heldNavigation->leaveConfirmed = true;
}

bool BrowserTab::isHeldNavigation(WebKitNavigationAction* action, std::string_view uri) const
{
    if (!m_heldNavigation)
        return false;
    switch (m_heldNavigation->kind) {
    case HeldNavigation::Kind::address:
        return !uri.empty() && (uri == m_heldNavigation->address || uri == m_heldNavigation->addressAsWebKitHasIt);
    case HeldNavigation::Kind::enginePage:
        return uri == m_heldNavigation->address;
    case HeldNavigation::Kind::historyStep: {
        // A step the page takes itself is as good as the user's. A web process that replaced an
        // ended one runs no page yet, and WebKit loads the entry there as a navigation of no kind.
        if (webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_BACK_FORWARD)
            return true;
        const char* entry = webkit_back_forward_list_item_get_uri(m_heldNavigation->item.get());
        return m_webProcessReplaced && entry && uri == entry;
    }
    }
    return false;
}

bool BrowserTab::isHeldHistoryStep(WebKitNavigationAction* action, std::string_view uri) const
{
    return m_heldNavigation && m_heldNavigation->kind == HeldNavigation::Kind::historyStep && isHeldNavigation(action, uri);
}

bool BrowserTab::isPagesOwnNavigationWhileHeld(WebKitNavigationAction* action) const
{
    // What the user does in the page is the user's; a server's redirect of the held navigation
    // (or of a frame, once it is under way) is part of it.
    if (!m_heldNavigation || webkit_navigation_action_is_user_gesture(action))
        return false;
    return !(webkit_navigation_action_is_redirect(action) && m_heldNavigation->started);
}

void BrowserTab::heldNavigationSawAddress(const char* uri)
{
    HeldNavigation& held = *m_heldNavigation;
    if (!held.reachedPolicy && uri && *uri && !isHeldDocument(uri) && held.shownWhenAsked != uri
        && m_committedDocument != uri)
        held.pageMovedWithinItself = true;
}

void BrowserTab::pagesOwnNavigationRefused()
{
    HeldNavigation& held = *m_heldNavigation;
    held.pageNavigationRefused = true;
    if (held.awaitsItsNewPage())
        held.racedByThePage = true;
}

void BrowserTab::webProcessStarted()
{
    // A process that starts while the held navigation awaits its new page is the one for it (also
    // when a spare one was counted on: that one may have ended meanwhile).
    if (m_heldNavigation && m_heldNavigation->awaitsItsNewPage())
        m_heldNavigation->processStartedForIt = std::chrono::steady_clock::now();
    else
        m_spareWebProcess = true;
}

void BrowserTab::webPageMade()
{
    m_spareWebProcess = false;
    if (m_heldNavigation && m_heldNavigation->reachedPolicy && m_heldNavigation->inANewWebProcess)
        m_heldNavigation->pageMadeForIt = true;
}

void BrowserTab::heldNavigationTakenUp(bool leadsToAnotherSite, bool inANewWebProcess)
{
    HeldNavigation& held = *m_heldNavigation;
    held.reachPolicy(leadsToAnotherSite, inANewWebProcess);
    // Its load goes to the spare process, which runs already: it makes the page at once.
    if (m_spareWebProcess && held.awaitsItsNewPage() && !held.processStartedForIt)
        held.processStartedForIt = std::chrono::steady_clock::now();
}

void BrowserTab::navigationNotLoaded(WebKitNavigationAction* action)
{
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    // The held navigation, or a server's redirect of it once under way: it ends there.
    bool redirectOfHeld = m_heldNavigation && m_heldNavigation->started && webkit_navigation_action_is_redirect(action);
    if (redirectOfHeld || (uri && isHeldNavigation(action, uri)))
        giveUpHeldNavigation();
}

void BrowserTab::reload()
{
    ++m_loadCommandCount;
    noteUsersCommand();
    giveUpHeldNavigation();
    webkit_web_view_reload(m_webView.get());
}

void BrowserTab::mainResponseDecided(bool showsAPage, std::string_view address)
{
    if (!m_heldNavigation || !m_heldNavigation->started)
        return;
    // An engine page is never redirected: the answer to another address is that of a navigation
    // of the page's own, decided after the engine page started.
    if (m_heldNavigation->kind == HeldNavigation::Kind::enginePage && address != m_heldNavigation->address)
        return;
    m_heldNavigation->answerShowsAPage = showsAPage;
}

void BrowserTab::heldNavigationLoadChanged(WebKitLoadEvent event)
{
    if (!m_heldNavigation)
        return;
    // WebKit starts the main frame's loads in the order the policy let them through, and lets
    // none of the page's own through while one is held: a start after the held one reached the
    // policy is its start.
    if (event == WEBKIT_LOAD_STARTED && m_heldNavigation->reachedPolicy) {
        m_heldNavigation->started = true;
        stopHeldNavigationChecks();
    } else if (event == WEBKIT_LOAD_COMMITTED && (m_heldNavigation->started || isHeldDocument(m_committedDocument)))
        giveUpHeldNavigation();
}

void BrowserTab::heldNavigationFailed(const GError* error)
{
    // The page's navigations (one let through before the user's was asked for, or one it starts
    // while the held one loads in its web process) and its window.stop() end a load under way,
    // before WebKit puts a navigation to the policy, and whether or not the server answered. The
    // verdict is left to the checks; every other failure ends it.
    bool cancelled = error && error->domain == WEBKIT_NETWORK_ERROR && error->code == WEBKIT_NETWORK_ERROR_CANCELLED;
    bool interrupted = error && error->domain == WEBKIT_POLICY_ERROR
        && error->code == WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE;
    if (!cancelled && !interrupted) {
        giveUpHeldNavigation();
        return;
    }
    m_heldNavigation->endUnderWay(cancelled ? HeldNavigation::Ending::cancelled : HeldNavigation::Ending::interrupted);
    startHeldNavigationChecks();
    checkHeldNavigationSoon();
}

bool BrowserTab::mayHaveBeenKeptOffBeforeItStarted() const
{
    // The page navigated itself meanwhile. A history step the engine has not given up ends only
    // by the page's doing, unless it was a step within the page shown (a fragment, an entry the
    // page pushed), which starts no load and leaves its entry the current one.
    if (m_heldNavigation->pageNavigationRefused)
        return true;
    if (m_heldNavigation->kind != HeldNavigation::Kind::historyStep)
        return false;
    // WebKit may move to the entry before the page cancels the step: the step is done only when
    // the page shown is the entry's.
    const char* shown = webkit_web_view_get_uri(m_webView.get());
    return webkit_back_forward_list_get_current_item(webkit_web_view_get_back_forward_list(m_webView.get()))
        != m_heldNavigation->item.get()
        || !shown || !isHeldDocument(shown);
}

bool BrowserTab::isHeldDocument(std::string_view address) const
{
    if (address.empty())
        return false;
    switch (m_heldNavigation->kind) {
    case HeldNavigation::Kind::address:
        return address == m_heldNavigation->address || address == m_heldNavigation->addressAsWebKitHasIt;
    case HeldNavigation::Kind::enginePage:
        return address == m_heldNavigation->address;
    case HeldNavigation::Kind::historyStep: {
        const char* uri = webkit_back_forward_list_item_get_uri(m_heldNavigation->item.get());
        return uri && address == uri;
    }
    }
    return false;
}

bool BrowserTab::isHeldStepWithinTheShownDocument() const
{
    // An address that differs from the document shown only in its fragment is a step within it:
    // WebKit takes it up and starts no load.
    if (m_heldNavigation->kind != HeldNavigation::Kind::address || !m_heldNavigation->reachedPolicy)
        return false;
    const std::string& held = m_heldNavigation->addressAsWebKitHasIt.empty() ? m_heldNavigation->address
                                                                             : m_heldNavigation->addressAsWebKitHasIt;
    // The page may have changed its address since its document committed (pushState).
    return isFragmentStepOfDocument(held, m_heldNavigation->shownWhenAsked);
}

void BrowserTab::noteShownDocumentCommitted()
{
    // WebKit adds a new document's entry before it reports the commit; a step reuses one. An
    // engine page has none: the current entry is the page it was shown over.
    m_shownDocumentEntries.clear();
    noteEntryUnderEnginePage();
    if (m_shownEnginePage)
        return;
    if (auto* current = webkit_back_forward_list_get_current_item(webkit_web_view_get_back_forward_list(m_webView.get())))
        m_shownDocumentEntries.emplace_back(WEBKIT_BACK_FORWARD_LIST_ITEM(g_object_ref(current)));
}

void BrowserTab::onBackForwardListChanged(WebKitBackForwardList*, WebKitBackForwardListItem* added, gpointer removed,
                                          gpointer self)
{
    auto& tab = *static_cast<BrowserTab*>(self);
    for (auto* entry = static_cast<GList*>(removed); entry; entry = entry->next)
        std::erase_if(tab.m_shownDocumentEntries, [&](const auto& item) { return item.get() == entry->data; });
    // An entry added while no document loads is the shown page's own step (pushState, a fragment).
    if (!added || tab.m_mainFrameLoadIsProvisional || tab.m_tornDown)
        return;
    // The page stepped on from an entry of its own the user stepped to: the step is done, and
    // the page's answer to it is its own to give.
    if (tab.isHeldStepToAnEntryOfTheShownDocument())
        tab.giveUpHeldNavigation();
    tab.m_shownDocumentEntries.emplace_back(WEBKIT_BACK_FORWARD_LIST_ITEM(g_object_ref(added)));
}

bool BrowserTab::isHeldStepToAnEntryOfTheShownDocument() const
{
    if (!m_heldNavigation || m_heldNavigation->kind != HeldNavigation::Kind::historyStep)
        return false;
    return std::ranges::any_of(m_shownDocumentEntries,
                               [this](const auto& item) { return item.get() == m_heldNavigation->item.get(); });
}

bool BrowserTab::isStepAnswerWithinTheShownDocument(std::string_view uri) const
{
    // The page answers the user's step among its own entries with a fragment of its own
    // (location.replace('#route')): that stays within the page the user is on.
    // The view may still name the entry stepped from.
    if (!isHeldStepToAnEntryOfTheShownDocument())
        return false;
    auto isFragmentOf = [&](const char* address) { return address && *address && isFragmentStepOfDocument(uri, address); };
    return isFragmentOf(webkit_back_forward_list_item_get_uri(m_heldNavigation->item.get()))
        || isFragmentOf(webkit_web_view_get_uri(m_webView.get()));
}

void BrowserTab::lookAtHeldNavigationFrom(int priority, guint& source)
{
    auto task = std::make_unique<HeldCheckTask>(HeldCheckTask{weak_from_this(), &BrowserTab::checkHeldNavigation, &source});
    source = g_idle_add_full(
        priority,
        [](gpointer data) -> gboolean {
            auto* task = static_cast<HeldCheckTask*>(data);
            if (auto tab = task->tab.lock()) {
                *task->source = 0;
                ((*tab).*(task->check))();
            }
            return G_SOURCE_REMOVE;
        },
        task.release(), freeHeldCheck);
}

void BrowserTab::checkHeldNavigationSoon()
{
    // From the main loop: WebKit is still inside the call that reported the change. The look
    // comes before WebKit's next messages: a step within the page shown ends here, before the
    // page's answer to it (popstate, hashchange) comes to the policy as a navigation of its own.
    if (m_heldNavigationCheckSoon != 0 || m_tornDown || !m_heldNavigation)
        return;
    lookAtHeldNavigationFrom(G_PRIORITY_DEFAULT, m_heldNavigationCheckSoon);
}

void BrowserTab::heldNavigationCheckDue()
{
    if (m_tornDown || !m_heldNavigation)
        return;
    if (m_heldNavigationLookAfterWebKit == 0) {
        m_heldNavigationTicksWaited = 0;
        lookAtHeldNavigationFrom(heldCheckPriority, m_heldNavigationLookAfterWebKit);
        return;
    }
    if (++m_heldNavigationTicksWaited < heldCheckTicksBeforeLookingAnyway)
        return;
    g_source_remove(m_heldNavigationLookAfterWebKit);
    m_heldNavigationLookAfterWebKit = 0;
    checkHeldNavigation();
}

void BrowserTab::checkHeldNavigation()
{
    if (!m_heldNavigation || m_tornDown)
        return;
    if (m_heldNavigation->started) {
        // Under way; once the view is at rest again it has ended, whatever became of it.
        if (!webkit_web_view_is_loading(m_webView.get()))
            giveUpHeldNavigation();
        return;
    }
    // Time the page waits on the user (a leave-page question comes after WebKit took the
    // navigation up) is not the page's: the held navigation's waits start again once the user
    // has answered, and it is not asked for again meanwhile.
    if (auto delegate = m_delegate.lock(); delegate && delegate->pageWaitsOnTheUser(*this)) {
        auto now = std::chrono::steady_clock::now();
        m_heldNavigation->askedAt = now;
        if (m_heldNavigation->settlingSince)
            m_heldNavigation->settlingSince = now;
        return;
    }
    // The view at rest before the held navigation started, while the page navigated itself: the
    // page kept it off. So it may have when the page goes on navigating itself and the held one
    // has not started since. At rest without the page's doing, WebKit dropped it for another load.
    auto sinceAsked = std::chrono::steady_clock::now() - m_heldNavigation->askedAt;
    if (!webkit_web_view_is_loading(m_webView.get())) {
        checkHeldNavigationAtRest();
        return;
    }
    // Only the page being left can have WebKit drop the load; once it is gone (its process
    // replaced, or none committed), a slow start is only slow.
    if (m_heldNavigation->droppedInItsNewProcess() && !m_webProcessReplaced && m_hasCommittedAPage) {
        ++m_heldNavigation->dropsAskedAgain;
        if (m_heldNavigation->racedByThePage)
            askForHeldNavigationRacedByThePage();
        else
            askForHeldNavigationAgain();
        return;
    }
    if (m_heldNavigation->pageNavigationRefused && sinceAsked >= m_heldNavigation->waitBeforeAskingAgain()) {
        // For another site, that wait is the one for a web process's start.
        if (m_heldNavigation->reachedPolicy && m_heldNavigation->toAnotherSite)
            ++m_heldNavigationStartWaitsRunOut;
        askForHeldNavigationAgain();
        return;
    }
    // No page runs in the view's web process (a new tab's, or one that replaced an ended one):
    // WebKit may still be starting it, for seconds on a loaded machine, and nothing keeps the
    // held navigation off.
    if (!m_hasCommittedAPage || m_webProcessReplaced)
        return;
    // Taken up long ago and still not started, while the view loads: the page ended it (its
    // window.stop()) without WebKit saying so.
    if (m_heldNavigation->reachedPolicy && m_heldNavigation->settlingSince
        && std::chrono::steady_clock::now() - *m_heldNavigation->settlingSince >= m_heldNavigation->waitForStart()) {
        ++m_heldNavigationStartWaitsRunOut;
        askForHeldNavigationAgain();
        return;
    }
    // Not even asked about by then, while the page's web process does not answer; or not asked
    // about for far longer, whatever WebKit finds (its check may not have been started for it).
    if (keptOffByAnUnansweringPage() || (!m_heldNavigation->reachedPolicy && sinceAsked >= unansweredNavigationLimit))
        replaceUnansweringWebProcess();
}

bool BrowserTab::keptOffByAnUnansweringPage() const
{
    return !m_heldNavigation->reachedPolicy
        && std::chrono::steady_clock::now() - m_heldNavigation->askedAt >= unansweredNavigationGrace && pageDoesNotAnswer();
}

bool BrowserTab::pageDoesNotAnswer() const
{
    // WebKit's own verdict comes from a ping the web process leaves unanswered; it is not asked
    // while the page's dialog is shown, so a dialog loop (its dialogs answered at once) never
    // gets it.
    return !webkit_web_view_get_is_web_process_responsive(m_webView.get()) || m_heldNavigation->pageShowedDialog;
}

bool BrowserTab::leadsToAnotherSite(std::string_view uri) const
{
    auto target = Url::parse(uri);
    auto shown = Url::parse(m_committedDocument);
    return !target || !shown || target->scheme() != shown->scheme() || target->host() != shown->host();
}

void BrowserTab::checkHeldNavigationAtRest()
{
    const HeldNavigation& held = *m_heldNavigation;
    if (isHeldStepWithinTheShownDocument() || held.endedWithoutAPage()) {
        // In a web process that replaced an ended page's, nothing is shown then.
        bool leftEmpty = held.endedWithoutAPage() && m_webProcessReplaced;
        std::string address = heldAddress();
        giveUpHeldNavigation();
        if (auto delegate = leftEmpty ? m_delegate.lock() : nullptr) {
            auto keepAlive = shared_from_this();
            delegate->noPageInReplacedWebProcess(*this, address);
        }
        return;
    }
    // An earlier engine page of the tab's, which WebKit had taken up, came in the place of this one,
    // which WebKit never took up: WebKit dropped it for the earlier one without a word.
    if (held.kind == HeldNavigation::Kind::enginePage && !held.reachedPolicy) {
        const char* shown = webkit_web_view_get_uri(m_webView.get());
        if (shown && isEnginePageDocumentAddress(shown) && held.address != shown) {
            askForHeldNavigationAgain();
            return;
        }
    }
    // Only the page ends a load the engine has not given up (Stop, later commands and the user's
    // clicks give it up first) and WebKit would show.
    bool keptOff = mayHaveBeenKeptOffBeforeItStarted() || held.endedUnderWay != HeldNavigation::Ending::none;
    if (keptOff) {
        askForHeldNavigationAgain();
        return;
    }
    // An unanswering page that moves within its document is replaced as while the view loads: its
    // script runs on and keeps the navigation from WebKit, though its moves leave the view at rest.
    if (held.pageMovedWithinItself && m_hasCommittedAPage && !m_webProcessReplaced && keptOffByAnUnansweringPage()) {
        replaceUnansweringWebProcess();
        return;
    }
    // Taken up and about to start, or not taken up yet.
    if (held.isSettling() || held.isAwaitingWebKit())
        return;
    giveUpHeldNavigation();
    // An engine page's load ended while it was held: the tab may now see it was dropped.
    noticeDroppedEnginePage();
}

void BrowserTab::askForHeldNavigationAgain()
{
    HeldNavigation& held = *m_heldNavigation;
    if (held.askedAgain >= HeldNavigation::maxAskedAgain) {
        giveUpHeldNavigation();
        return;
    }
    if (held.leaveConfirmed && !m_webProcessReplaced && m_hasCommittedAPage) {
        replaceUnansweringWebProcess(false);
        return;
    }
    if (held.askedAgain == HeldNavigation::askedAgainBeforeReplacing && !m_webProcessReplaced && m_hasCommittedAPage) {
        replaceUnansweringWebProcess();
        return;
    }
    held.askAgain();
    switch (held.kind) {
    case HeldNavigation::Kind::address:
        webkit_web_view_load_uri(m_webView.get(), held.address.c_str());
        break;
    case HeldNavigation::Kind::enginePage:
        // Only while it may still be shown: a later engine page or load replaced it otherwise.
        if (!isUncommittedEnginePage(held.address)) {
            giveUpHeldNavigation();
            return;
        }
        webkit_web_view_load_html(m_webView.get(), held.html.c_str(), held.address.c_str());
        break;
    case HeldNavigation::Kind::historyStep:
        // Only while the entry is still in the tab's history.
        if (!isInHistory(held.item.get())) {
            giveUpHeldNavigation();
            return;
        }
        webkit_web_view_go_to_back_forward_list_item(m_webView.get(), held.item.get());
        break;
    }
    startHeldNavigationChecks();
}

void BrowserTab::askForHeldNavigationRacedByThePage()
{
    // The page raced it again, and the load was dropped again: it acts against the user, and goes
    // with its web process, so that nothing of it runs while the navigation is asked for again.
    // Nothing is said: the user is leaving the page.
    HeldNavigation& held = *m_heldNavigation;
    if (held.racesLost++ >= HeldNavigation::racesLostBeforeReplacing && !m_webProcessReplaced && m_hasCommittedAPage) {
        replaceUnansweringWebProcess(false);
        return;
    }
    askForHeldNavigationAgain();
}

void BrowserTab::onWebProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer self)
{
    auto& tab = *static_cast<BrowserTab*>(self);
    if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API && tab.m_ownWebProcessEnds > 0) {
        --tab.m_ownWebProcessEnds;
        return;
    }
    if (tab.m_tornDown)
        return;
    tab.m_webProcessEndedSinceCommit = true;
    if (tab.isOneWebProcessEndTooMany()) {
        tab.giveUpAfterWebProcessEnds();
        return;
    }
    // The web process ended (it crashed, or was ended for its memory or by another program)
    // before the held navigation's load started: its request never went out, nothing will start
    // it, and WebKit starts a new web process for a load asked for again. One whose load started
    // may be what ended it, and is not asked for again, unless it is one of the engine's own
    // pages, which run no page's script.
    const auto& held = tab.m_heldNavigation;
    if (!held || (held->started && held->kind != HeldNavigation::Kind::enginePage)) {
        tab.tellWebProcessEnded();
        return;
    }
    if (tab.m_hasCommittedAPage)
        tab.m_webProcessReplaced = true;
    tab.askForHeldNavigationAgain();
}

bool BrowserTab::isOneWebProcessEndTooMany()
{
    auto now = std::chrono::steady_clock::now();
    bool committedSinceLastEnd = m_lastCommit && (!m_lastWebProcessEnd || *m_lastCommit > *m_lastWebProcessEnd);
    if (committedSinceLastEnd && now - *m_lastCommit >= webProcessEndsApart)
        m_webProcessEndsInARow = 0;
    m_lastWebProcessEnd = now;
    return ++m_webProcessEndsInARow > webProcessEndsInARowLimit;
}

void BrowserTab::giveUpAfterWebProcessEnds()
{
    std::string address = endedWebProcessAddress();
    giveUpHeldNavigation();
    // The engine page on its way never comes: the tab is not left waiting for it.
    m_enginePageOnItsWay = false;
    m_enginePagesGivenUpTo = m_enginePageCount;
    if (auto delegate = m_delegate.lock()) {
        auto keepAlive = shared_from_this();
        delegate->webProcessKeepsEnding(*this, address);
    }
}

std::string BrowserTab::heldAddress() const
{
    if (!m_heldNavigation)
        return {};
    if (m_heldNavigation->kind != HeldNavigation::Kind::historyStep)
        return m_heldNavigation->address;
    const char* entry = webkit_back_forward_list_item_get_uri(m_heldNavigation->item.get());
    return entry ? entry : "";
}

std::string BrowserTab::endedWebProcessAddress() const
{
    std::string address = heldAddress();
    if (const char* uri = webkit_web_view_get_uri(m_webView.get()); address.empty() && uri)
        address = uri;
    return address.empty() ? m_committedDocument : address;
}

void BrowserTab::tellWebProcessEnded()
{
    std::string address = endedWebProcessAddress();
    giveUpHeldNavigation();
    if (auto delegate = m_delegate.lock()) {
        auto keepAlive = shared_from_this();
        delegate->webProcessEnded(*this, address);
    }
}

void BrowserTab::replaceUnansweringWebProcess(bool tellUser)
{
    // The page being left goes with its web process: until a page commits in the new one, the
    // view shows nothing, as after an end of the process's own.
    m_webProcessReplaced = true;
    m_webProcessEndedSinceCommit = true;
    ++m_ownWebProcessEnds;
    webkit_web_view_terminate_web_process(m_webView.get());
    if (auto delegate = tellUser ? m_delegate.lock() : nullptr) {
        auto keepAlive = shared_from_this();
        delegate->webProcessReplaced(*this);
    }
    if (m_heldNavigation)
        askForHeldNavigationAgain();
}

void BrowserTab::startHeldNavigationChecks()
{
    if (m_heldNavigationChecks != 0 || m_tornDown)
        return;
    auto task = std::make_unique<HeldCheckTask>(HeldCheckTask{weak_from_this(), &BrowserTab::heldNavigationCheckDue, nullptr});
    m_heldNavigationChecks = g_timeout_add_full(G_PRIORITY_DEFAULT, heldCheckInterval, runHeldCheck, task.release(),
                                                freeHeldCheck);
}

void BrowserTab::stopHeldNavigationChecks()
{
    if (m_heldNavigationChecks != 0)
        g_source_remove(m_heldNavigationChecks);
    m_heldNavigationChecks = 0;
    for (guint* source : {&m_heldNavigationCheckSoon, &m_heldNavigationLookAfterWebKit}) {
        if (*source != 0)
            g_source_remove(*source);
        *source = 0;
    }
}

} // namespace sorvanite
