#pragma once

#include "base/Observable.h"
#include "base/Uuid.h"
#include "engine/policy/PageDialog.h"
#include "engine/policy/PageDialogAnswer.h"

#include <cstddef>
#include <deque>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <utility>

namespace sorvanite {

// The pages' alerts, confirms and prompts, waiting in order of arrival, each tab's in its own
// line. Only the active tab's oldest request is shown (`shown`), with its page's host; a request of
// a background tab waits until its tab is selected, so no page can put a panel over another
// site's page.
//
// Every request is answered exactly once: by `answer` (which takes the request out, shows the
// next one and then hands the answer to the page), or as cancelled without the user
// (`PageDialogAnswer::unansweredByTheUser`) when its tab is torn down or the queue is destroyed.
// A second answer to the same request does nothing.
//
// A page that asks again each time it is answered can be stopped: an answer that blocks more
// dialogs also answers the page's other waiting requests as cancelled without the user, and every
// later request of the same asker (the host the dialog names) in that tab is answered so at once,
// never shown, for as long as the tab lives.
// Main thread only; a resolver may queue or answer again from inside its call.
class PageDialogQueue {
public:
    // Hands the answer to the waiting page (WebKit's script dialog).
    using Resolver = std::move_only_function<void(const PageDialogAnswer&)>;

    PageDialogQueue() = default;
    PageDialogQueue(const PageDialogQueue&) = delete;
    PageDialogQueue& operator=(const PageDialogQueue&) = delete;
    // Answers every waiting request as cancelled.
    ~PageDialogQueue();

    // The request the screens show now, none when the active tab has none waiting.
    Observable<std::optional<PageDialog>> shown;

    // Queues a request of `tabID`'s page; the new request's id. When the system random generator
    // cannot give it an id, or the user blocked more dialogs of that asker in that tab, the
    // request is answered as cancelled at once and the nil UUID comes back.
    Uuid enqueue(const Uuid& tabID, PageDialogKind kind, std::string message, std::string defaultText,
                 std::string host, Resolver resolve);

    // The tab the user sees; none while no tab is active.
    void setActiveTab(std::optional<Uuid> tabID);

    // Answers the request `requestID` (a copy, so it may be the shown request's own id): true
    // the first time, false when it was already answered or is unknown.
    bool answer(Uuid requestID, const PageDialogAnswer& reply);

    // The shown request went away without a button (the panel was dismissed): answered as
    // cancelled. False when nothing is shown.
    bool cancelShown();

    // The tab is being torn down: each of its requests is answered as cancelled, and what was
    // blocked in it is forgotten.
    void cancelRequestsOfTab(const Uuid& tabID);

    // Whether the user blocked more dialogs of `host` in the tab.
    bool blocksDialogs(const Uuid& tabID, const std::string& host) const;

    std::size_t waitingCount() const { return m_waiting.size(); }
    // Whether a request of `tabID`'s page waits for its answer.
    bool hasWaitingRequestOf(const Uuid& tabID) const;

private:
    struct Waiting {
        PageDialog dialog;
        Resolver resolve;
    };

    void showActiveTabsOldest();

    std::deque<Waiting> m_waiting;
    std::optional<Uuid> m_activeTab;
    // The askers whose dialogs are no longer shown, each with its tab.
    std::set<std::pair<std::string, std::string>> m_blocked;
};

} // namespace sorvanite
