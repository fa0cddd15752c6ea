/*
 * Tries each reading of the submitted text in turn; the first that yields a result returns, and an
 * address that fails to parse falls through to the later tests, down to a search.
 */
#include "engine/AddressFieldDecision.h"

#include "base/UnicodeText.h"
#include "base/UrlQuery.h"
#include "search/AnonymousSearchEngine.h"

namespace sorvanite {
namespace {

AddressFieldDecision load(Url url)
{
    return {AddressFieldDecision::Kind::load, {}, std::move(url)};
}

} // namespace

AddressFieldDecision AddressFieldDecision::decide(std::string_view input, AnonymousSearchProvider provider,
                                                  std::string_view customSearxngBase, const SearchServiceHosts& hosts)
{
    std::string text = UnicodeText::trimmed(input);
    if (text.empty())
        return {Kind::startPage, {}, std::nullopt};

    if (auto bang = AnonymousSearchEngine::resolveBang(text, hosts)) {
        // A bang to the app's own search runs that search here instead of loading an address.
        if (bang->scheme() == std::string_view("hxsearch")) {
            // Without a "q" value the hxsearch address itself is loaded below.
            if (auto query = UrlQuery::firstValue(*bang, "q"))
                return {Kind::inAppSearch, *query, std::nullopt};
        }
        return load(std::move(*bang));
    }

    if (text.find("://") != std::string::npos) {
        if (auto url = Url::parse(text))
            return load(std::move(*url));
    }

    if (text.find(' ') == std::string::npos && text.find('.') != std::string::npos) {
        if (auto url = Url::parse("https://" + text))
            return load(std::move(*url));
    }

    if (provider == AnonymousSearchProvider::hxAnon)
        return {Kind::inAppSearch, text, std::nullopt};
    // Only outside providers get here, with the trimmed text, not the raw input.
    if (auto url = externalSearchURL(provider, text, customSearxngBase, hosts))
        return load(std::move(*url));
    return {Kind::nothing, {}, std::nullopt};
}

} // namespace sorvanite
