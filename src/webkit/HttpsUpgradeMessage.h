#pragma once

#include <glib.h>
#include <optional>
#include <string>
#include <string_view>

// How the web process extension tells a tab that it sent a main-frame document over https
// instead of the plain http address the page asked for (an upgrade the app never saw, since the
// request was rewritten in place): a user message of this name to the tab's web context, which
// carries the plain address. Shared by the app and the extension.
namespace sorvanite::HttpsUpgradeMessage {

inline constexpr const char* name = "sorvanite.https-upgrade";

// A new floating variant of type "s"; none for a text that is not UTF-8.
GVariant* encode(std::string_view plainAddress);

// None for a missing variant or one of another type.
std::optional<std::string> decode(GVariant* variant);

} // namespace sorvanite::HttpsUpgradeMessage
