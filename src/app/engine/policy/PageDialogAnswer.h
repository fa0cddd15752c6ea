#pragma once

#include <optional>
#include <string>

namespace sorvanite {

// The user's answer to a page dialog. An alert only learns that it was dismissed; a confirm
// learns `accepted`; a prompt gets `text`, none when cancelled.
struct PageDialogAnswer {
    bool accepted = false;
    std::optional<std::string> text;

    // "OK" on an alert or a confirm.
    static PageDialogAnswer ok() { return {true, std::nullopt}; }
    // "OK" on a prompt, with the text of its field.
    static PageDialogAnswer okWithText(std::string text) { return {true, std::move(text)}; }
    // "Cancel", a dismissal, or a request whose tab went away.
    static PageDialogAnswer cancelled() { return {false, std::nullopt}; }

    bool operator==(const PageDialogAnswer&) const = default;
};

} // namespace sorvanite
