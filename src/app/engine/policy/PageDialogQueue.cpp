/*
 * Holds the dialog requests of all tabs in one deque, in order of arrival, and derives the shown
 * one from it. Queueing, answering, cancelling a tab and switching tabs finish their change with
 * showActiveTabsOldest(), which works out `shown` afresh. Resolvers of queued requests run last,
 * on requests already taken out of the deque, because a resolver may call back into the queue.
 */
#include "engine/policy/PageDialogQueue.h"

#include <algorithm>
#include <vector>

namespace sorvanite {

PageDialogQueue::~PageDialogQueue()
{
    auto waiting = std::move(m_waiting);
    // A moved-from deque has unspecified contents, so it is emptied explicitly before the first
    // resolver runs.
    m_waiting.clear();
    for (auto& request : waiting)
        request.resolve(PageDialogAnswer::unansweredByTheUser());
}

Uuid PageDialogQueue::enqueue(const Uuid& tabID, PageDialogKind kind, std::string message, std::string defaultText,
                              std::string host, Resolver resolve)
{
    if (kind != PageDialogKind::prompt)
        defaultText.clear();
    if (blocksDialogs(tabID, host)) {
        resolve(PageDialogAnswer::unansweredByTheUser());
        return Uuid::nil();
    }
    auto id = Uuid::tryRandom();
    if (!id) {
        // A request that cannot be told apart from the others is never shown: the page hears a
        // cancel at once.
        resolve(PageDialogAnswer::unansweredByTheUser());
        return Uuid::nil();
    }
    PageDialog dialog{*id, tabID, kind, std::move(message), std::move(defaultText), std::move(host)};
    m_waiting.push_back({std::move(dialog), std::move(resolve)});
    showActiveTabsOldest();
    return *id;
}

void PageDialogQueue::setActiveTab(std::optional<Uuid> tabID)
{
    m_activeTab = tabID;
    showActiveTabsOldest();
}

bool PageDialogQueue::answer(Uuid requestID, const PageDialogAnswer& reply)
{
    // Searches every tab's requests, so one that is not shown can be answered too.
    auto found = std::ranges::find_if(m_waiting, [&](const Waiting& request) { return request.dialog.id == requestID; });
    if (found == m_waiting.end())
        return false;
    Waiting request = std::move(*found);
    m_waiting.erase(found);
    std::vector<Waiting> sameAsker;
    if (reply.blocksMoreDialogs) {
        // These references point into the local `request`, so they stay valid while m_waiting is
        // rebuilt below.
        const Uuid& tabID = request.dialog.tabID;
        const std::string& host = request.dialog.host;
        m_blocked.emplace(tabID.string(), host);
        std::deque<Waiting> kept;
        for (auto& waiting : m_waiting) {
            // Tab and host must both match: with hosts x, y, x waiting in one tab, blocking at the
            // first x cancels the last and keeps y.
            if (waiting.dialog.tabID == tabID && waiting.dialog.host == host)
                sameAsker.push_back(std::move(waiting));
            else
                kept.push_back(std::move(waiting));
        }
        m_waiting = std::move(kept);
    }
    // The next dialog is chosen before any resolver runs, so a request queued from inside one
    // lines up behind it.
    showActiveTabsOldest();
    request.resolve(reply);
    for (auto& other : sameAsker)
        other.resolve(PageDialogAnswer::unansweredByTheUser());
    return true;
}

bool PageDialogQueue::hasWaitingRequestOf(const Uuid& tabID) const
{
    return std::ranges::any_of(m_waiting, [&tabID](const Waiting& waiting) { return waiting.dialog.tabID == tabID; });
}

bool PageDialogQueue::blocksDialogs(const Uuid& tabID, const std::string& host) const
{
    return m_blocked.contains({tabID.string(), host});
}

bool PageDialogQueue::cancelShown()
{
    if (!shown.get())
        return false;
    return answer(shown.get()->id, PageDialogAnswer::cancelled());
}

void PageDialogQueue::cancelRequestsOfTab(const Uuid& tabID)
{
    std::deque<Waiting> kept;
    std::vector<Waiting> cancelled;
    for (auto& request : m_waiting) {
        if (request.dialog.tabID == tabID)
            cancelled.push_back(std::move(request));
        else
            kept.push_back(std::move(request));
    }
    m_waiting = std::move(kept);
    std::erase_if(m_blocked, [tab = tabID.string()](const auto& blocked) { return blocked.first == tab; });
    showActiveTabsOldest();
    for (auto& request : cancelled)
        request.resolve(PageDialogAnswer::unansweredByTheUser());
}

void PageDialogQueue::showActiveTabsOldest()
{
    std::optional<PageDialog> next;
    if (m_activeTab) {
        // The first match is the oldest, since enqueue() appends and the filters keep the order:
        // with B1, A1, A2 waiting and A active, A1 is shown.
        auto oldest = std::ranges::find_if(m_waiting, [&](const Waiting& request) { return request.dialog.tabID == *m_activeTab; });
        if (oldest != m_waiting.end())
            next = oldest->dialog;
    }
    // With no active tab or no match, `next` is empty and takes the last dialog off the screen.
    shown.set(std::move(next));
}

} // namespace sorvanite
