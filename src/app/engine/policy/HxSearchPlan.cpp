#include "engine/policy/HxSearchPlan.h"

#include "base/UnicodeText.h"
#include "base/UrlQuery.h"
#include "base/WebScheme.h"
#include "engine/policy/NavigationPolicy.h"
#include "search/AnonymousSearchEngine.h"

namespace sorvanite {

std::optional<std::string> HxSearchPlan::queryValue(const Url& address, std::string_view name)
{
    for (const auto& item : UrlQuery::items(address)) {
        if (item.name != name)
            continue;
        auto equals = item.text.find('=');
        if (equals == std::string_view::npos)
            return std::nullopt;
        return AnonymousSearchEngine::decodeFormQueryValue(item.text.substr(equals + 1));
    }
    return std::nullopt;
}

AnonymousSearchProvider HxSearchPlan::providerFor(std::string_view engine, AnonymousSearchProvider current)
{
    return fromRawValue<AnonymousSearchProvider>(engine).value_or(current);
}

HxSearchPlan HxSearchPlan::forQuery(std::string_view rawQuery, AnonymousSearchProvider provider,
                                    std::string_view customSearxngURL, const SearchServiceHosts& hosts)
{
    std::string query = UnicodeText::trimmed(rawQuery);
    if (query.empty())
        return {ShowStartPage{}};

    if (auto bang = AnonymousSearchEngine::resolveBang(query, hosts)) {
        if (bang->scheme() == NavigationPolicy::searchScheme) {
            if (auto terms = queryValue(*bang, "q"))
                return {RunInAppSearch{std::move(*terms)}};
        }
        return {Load{std::move(*bang)}};
    }
    // A "javascript:" address would run in the page the tab shows, with that page's cookies: typed,
    // searched for on the start page or handed over by another launch, it is text to search for
    // like any other text that is no address.
    const bool mayBeAddress = !isScriptAddress(query);
    // The blank page is asked for by its address, which has no "//".
    if (auto address = Url::parse(query); address && isBlankPageAddress(*address))
        return {Load{std::move(*address)}};
    if (mayBeAddress && query.contains("://")) {
        if (auto address = Url::parse(query))
            return {Load{std::move(*address)}};
    }
    if (mayBeAddress && !query.contains(' ') && query.contains('.')) {
        if (auto address = Url::parse("https://" + query))
            return {Load{std::move(*address)}};
    }
    if (provider == AnonymousSearchProvider::hxAnon)
        return {RunInAppSearch{std::move(query)}};
    if (auto address = externalSearchURL(provider, query, customSearxngURL, hosts))
        return {Load{std::move(*address)}};
    return {Nothing{}};
}

} // namespace sorvanite
