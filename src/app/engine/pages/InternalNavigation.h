#pragma once

#include "base/Url.h"
#include "engine/pages/InternalAction.h"
#include "search/AnonymousSearchProvider.h"

#include <optional>
#include <string>
#include <variant>

namespace sorvanite {

// "hxsearch://search?q=...&engine=...": run a search in the tab. Both values are decoded as form
// values and not trimmed; a missing item gives the empty text.
struct HxSearchNavigation {
    std::string query;
    std::string engine;
    // The provider whose raw value `engine` is exactly; none for any other text.
    std::optional<AnonymousSearchProvider> provider;

    bool operator==(const HxSearchNavigation&) const = default;
};

// "sorvanite-action://<name>": the named action, or none (no host, unknown name), which does
// nothing but is still never loaded.
struct ActionNavigation {
    std::optional<InternalAction> action;

    bool operator==(const ActionNavigation&) const = default;
};

// "sorvanite-allow-classical://proceed?url=<target>": allow classical TLS for the target's host,
// then load the target.
struct AllowClassicalNavigation {
    Url target;
    std::string lowercasedHost;

    bool operator==(const AllowClassicalNavigation&) const = default;
};

// What a navigation to an address means to the browser itself. `std::monostate`: nothing, the
// address takes the ordinary road (another scheme, or one of these whose address is unusable:
// an "hxsearch" text that does not parse, a "sorvanite-allow-classical" link without a usable
// target).
using InternalNavigation = std::variant<std::monostate, HxSearchNavigation, ActionNavigation, AllowClassicalNavigation>;

} // namespace sorvanite
