#pragma once

#include "base/Uuid.h"
#include "engine/JSDialogRequest.h"

#include <optional>
#include <string>

namespace sorvanite {

// What the page-dialog alert shows: nothing, or the pending request's title, message and
// controls ("OK"; "Cancel" and "OK"; the "Response" field, "Cancel" and "OK"), with the choice
// to see no more dialogs of the page that asks.
struct PageDialogState {
    bool presented = false;
    // The request on screen; a new id means a new alert.
    std::optional<Uuid> requestID;
    JSDialogRequest::Kind kind = JSDialogRequest::Kind::alert;
    std::string title;
    std::string message;
    std::string promptText;
    // Whether "Don't allow this page to show more dialogs" is ticked; cleared for each new request.
    bool blocksMoreDialogs = false;

    bool operator==(const PageDialogState&) const = default;
};

} // namespace sorvanite
