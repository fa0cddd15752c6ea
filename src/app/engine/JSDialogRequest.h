#pragma once

#include "base/Uuid.h"

#include <functional>
#include <optional>
#include <string>

namespace sorvanite {

// The one page dialog (alert, confirm or prompt) waiting for the user's answer.
struct JSDialogRequest {
    enum class Kind { alert, confirm, prompt };

    Uuid id = Uuid::randomOrNil();
    Kind kind = Kind::alert;
    // The default text of a prompt (empty when the page gave none).
    std::string defaultText;
    // The page's message, unchanged.
    std::string message;
    // The host of the page that asked ("" when it has none), shown beside the dialog's title so the
    // user sees which site is asking.
    std::string host;
    // The answer field: the default text for a prompt, empty for the other kinds.
    std::string promptText;
    // Set for confirm only: true for OK, false for Cancel.
    std::function<void(bool)> resolveBool;
    // Set for alert only: the alert was dismissed.
    std::function<void()> resolveVoid;
    // Set for prompt only: the answer, or none for Cancel.
    std::function<void(std::optional<std::string>)> resolvePrompt;

    // Requests are told apart by their id.
    bool operator==(const JSDialogRequest& other) const { return id == other.id; }
};

} // namespace sorvanite
