#pragma once

#include "base/Url.h"
#include "search/AnonymousSearchProvider.h"
#include "search/SearchServiceHosts.h"

#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace sorvanite {

// What an honoured "hxsearch" address asks of its tab, worked out from its decoded query and
// engine: the start page for an empty query; a bang's address (or, for a bang of the app's own
// search, the in-app search of its terms); the query itself when it is an address ("about:blank"
// among them), or
// "https://" + it when it looks like a host name; the in-app search for the anonymous provider;
// else the provider's search page. A "javascript:" address is never an address here, only text
// to search for. The address field and a later launch's handed-over address take the same way.
struct HxSearchPlan {
    struct ShowStartPage {
        bool operator==(const ShowStartPage&) const = default;
    };
    struct RunInAppSearch {
        std::string query;
        bool operator==(const RunInAppSearch&) const = default;
    };
    // Clear the tab's start-page and blank-page flags and its search, then load the address
    // afresh (it comes back through the navigation policy as the engine's own load).
    struct Load {
        Url address;
        bool operator==(const Load&) const = default;
    };
    // The provider could build no search address.
    struct Nothing {
        bool operator==(const Nothing&) const = default;
    };

    std::variant<ShowStartPage, RunInAppSearch, Load, Nothing> value;

    // The provider named by `engine`, or `current` when it names none. The engine stores it as
    // the selected provider every time, also when unchanged.
    static AnonymousSearchProvider providerFor(std::string_view engine, AnonymousSearchProvider current);

    // The value of the first query item `name` of an "hxsearch" address, decoded as a form value
    // ("+" is a space; escapes are decoded unless one is broken); none without such an item or
    // without a value.
    static std::optional<std::string> queryValue(const Url& address, std::string_view name);

    static HxSearchPlan forQuery(std::string_view query, AnonymousSearchProvider provider,
                                 std::string_view customSearxngURL, const SearchServiceHosts& hosts = {});

    bool operator==(const HxSearchPlan&) const = default;
};

} // namespace sorvanite
