#pragma once

#include "shields/PageRequestRules.h"

#include <glib.h>
#include <optional>

// How a tab hands its PageRequestRules to the web process extension: as the extension's
// initialization data when WebKit starts a web process for the tab, and as a user message of
// this name to every running one when the rules change. Shared by the app and the extension.
namespace sorvanite::PageRequestRulesMessage {

inline constexpr const char* name = "sorvanite.page-request-rules";

// A new floating variant of type "(bb)": upgrade to https, strip tracking parameters.
GVariant* encode(const PageRequestRules& rules);

// None for a missing variant or one of another type.
std::optional<PageRequestRules> decode(GVariant* variant);

} // namespace sorvanite::PageRequestRulesMessage
