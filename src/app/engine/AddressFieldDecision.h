#pragma once

#include "base/Url.h"
#include "search/AnonymousSearchProvider.h"
#include "search/SearchServiceHosts.h"

#include <optional>
#include <string>
#include <string_view>

namespace sorvanite {

// What the address field's submitted text asks for, decided in this order: nothing typed (the
// start page), a bang, a full address ("://"), a bare host name with a dot (made https), and
// otherwise a search, in the app (the in-app provider) or at the chosen search service.
struct AddressFieldDecision {
    enum class Kind {
        startPage,   // the text was blank
        inAppSearch, // `query`
        load,        // `url`
        nothing,     // the provider could build no search address
    };

    Kind kind = Kind::nothing;
    std::string query;
    std::optional<Url> url;

    static AddressFieldDecision decide(std::string_view input, AnonymousSearchProvider provider,
                                       std::string_view customSearxngBase, const SearchServiceHosts& hosts = {});

    bool operator==(const AddressFieldDecision&) const = default;
};

} // namespace sorvanite
