#include "engine/pages/InternalURLSchemes.h"

#include "base/UnicodeText.h"
#include "base/UrlQuery.h"
#include "search/AnonymousSearchEngine.h"

namespace sorvanite::InternalURLSchemes {
namespace {

// The characters a query may hold unescaped (RFC 3986 "query" minus "%", and "&" left out so
// that the value cannot end early); letters, digits and "-._~" are always kept.
constexpr std::string_view kQueryValueKept = "!$'()*+,/:;=?@";

// The scheme of an address text: what stands before the first ":", when that is a scheme
// (RFC 3986: ALPHA *( ALPHA / DIGIT / "+" / "-" / "." )).
std::optional<std::string_view> schemeOf(std::string_view text)
{
    auto colon = text.find(':');
    if (colon == std::string_view::npos || colon == 0)
        return std::nullopt;
    return text.substr(0, colon);
}

// The undecoded value of the first item named `name` (compared after decoding, as a query
// reader does); none when there is no such item or it has no "=".
std::optional<std::string_view> encodedValue(const Url& url, std::string_view name)
{
    for (const auto& item : UrlQuery::items(url)) {
        if (item.name != name)
            continue;
        auto equals = item.text.find('=');
        if (equals == std::string_view::npos)
            return std::nullopt;
        return item.text.substr(equals + 1);
    }
    return std::nullopt;
}

InternalNavigation hxSearch(std::string_view text)
{
    auto url = Url::parse(text);
    if (!url)
        return std::monostate{};
    HxSearchNavigation search;
    if (auto query = encodedValue(*url, "q"))
        search.query = decodedSearchValue(*query);
    if (auto engine = encodedValue(*url, "engine"))
        search.engine = decodedSearchValue(*engine);
    search.provider = fromRawValue<AnonymousSearchProvider>(search.engine);
    return search;
}

InternalNavigation action(std::string_view text)
{
    // An address of this scheme is never loaded, even when it names nothing.
    ActionNavigation navigation;
    if (auto url = Url::parse(text)) {
        if (auto host = url->host())
            navigation.action = fromRawValue<InternalAction>(*host);
    }
    return navigation;
}

InternalNavigation allowClassical(std::string_view text)
{
    auto url = Url::parse(text);
    if (!url)
        return std::monostate{};
    auto value = UrlQuery::firstValue(*url, "url");
    if (!value)
        return std::monostate{};
    auto target = Url::parse(*value);
    if (!target)
        return std::monostate{};
    auto host = target->host();
    if (!host)
        return std::monostate{};
    return AllowClassicalNavigation{*target, UnicodeText::lowercased(*host)};
}

} // namespace

InternalNavigation classify(std::string_view addressText)
{
    auto scheme = schemeOf(addressText);
    if (scheme == hxSearchScheme)
        return hxSearch(addressText);
    if (scheme == actionScheme)
        return action(addressText);
    if (scheme == allowClassicalScheme)
        return allowClassical(addressText);
    return std::monostate{};
}

InternalNavigation classify(const Url& address)
{
    return classify(std::string_view(address.absoluteString()));
}

std::string decodedSearchValue(std::string_view encoded)
{
    return AnonymousSearchEngine::decodeFormQueryValue(encoded);
}

std::optional<std::string> searchQuery(const Url& address)
{
    if (address.scheme() != hxSearchScheme)
        return std::nullopt;
    auto query = encodedValue(address, "q");
    if (!query)
        return std::nullopt;
    return decodedSearchValue(*query);
}

std::string allowClassicalAddress(std::string_view targetAddress)
{
    return std::string(allowClassicalScheme) + "://proceed?url=" + percentEncoded(targetAddress, kQueryValueKept);
}

} // namespace sorvanite::InternalURLSchemes
