#pragma once

#include <optional>
#include <string>

namespace sorvanite {

// The user's answer to a page dialog. An alert only learns that it was dismissed; a confirm
// learns `accepted`; a prompt gets `text`, none when cancelled.
struct PageDialogAnswer {
    bool accepted = false;
    std::optional<std::string> text;
    // The user also chose to see no more dialogs from the page that asked, in its tab: its later
    // requests are answered as cancelled without showing.
    bool blocksMoreDialogs = false;
    // No one answered: the request was never shown (its asker was blocked, it could not be told
    // apart, the user blocked its asker while it waited) or its tab or the queue went first. A
    // cancel to the page; a page's question before it is left lets it go.
    bool unanswered = false;

    // "OK" on an alert or a confirm.
    static PageDialogAnswer ok() { return {true, std::nullopt}; }
    // "OK" on a prompt, with the text of its field.
    static PageDialogAnswer okWithText(std::string text) { return {true, std::move(text)}; }
    // "Cancel", a dismissal, or a request whose tab went away.
    static PageDialogAnswer cancelled() { return {false, std::nullopt}; }

    // Cancelled without being shown to the user.
    static PageDialogAnswer unansweredByTheUser() { return {false, std::nullopt, false, true}; }

    // The same answer, and no more dialogs from that page.
    PageDialogAnswer blockingMoreDialogs() const
    {
        PageDialogAnswer blocking = *this;
        blocking.blocksMoreDialogs = true;
        return blocking;
    }

    bool operator==(const PageDialogAnswer&) const = default;
};

} // namespace sorvanite
