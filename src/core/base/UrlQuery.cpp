/*
 * Reads a URL's query as items and rebuilds the URL without some of them. Both the lookup and the
 * removal go through items, which decodes names and values but also keeps each item's raw text.
 * Removal joins those raw texts, so kept items are never encoded anew, and parses the result again
 * to get fresh ranges.
 */
#include "base/UrlQuery.h"

#include "base/UnicodeText.h"

namespace sorvanite::UrlQuery {
namespace {

Item splitItem(std::string_view text)
{
    // Only the first "=" splits: "a=b=c" has the value "b=c", "a=" an empty value and "a" none.
    Item item{text, {}, std::nullopt};
    auto equals = text.find('=');
    item.name = percentDecoded(text.substr(0, equals));
    if (equals != std::string_view::npos)
        item.value = percentDecoded(text.substr(equals + 1));
    return item;
}

// The URL's text with its query replaced by `query` (none removes it with its "?").
std::string replacingQuery(const Url& url, std::string_view oldQuery, const std::optional<std::string>& query)
{
    const std::string& text = url.absoluteString();
    // `oldQuery` must be a view into this URL's own text, as query() returns, because its offset
    // comes from subtracting pointers.
    auto queryBegin = static_cast<std::size_t>(oldQuery.data() - text.data());
    std::string rebuilt = text.substr(0, queryBegin - 1); // up to, not including, the "?"
    if (query)
        rebuilt += "?" + *query;
    rebuilt += text.substr(queryBegin + oldQuery.size());
    return rebuilt;
}

} // namespace

std::vector<Item> items(const Url& url)
{
    std::vector<Item> result;
    auto query = url.query();
    if (!query || query->empty())
        return result;
    std::string_view rest = *query;
    for (;;) {
        auto ampersand = rest.find('&');
        // Empty pieces count as items: "a&" gives "a" and one with an empty name.
        result.push_back(splitItem(rest.substr(0, ampersand)));
        if (ampersand == std::string_view::npos)
            break;
        rest.remove_prefix(ampersand + 1);
    }
    return result;
}

std::optional<std::string> firstValue(const Url& url, std::string_view name)
{
    for (auto& item : items(url)) {
        // The first match decides even when it has no value; later duplicates are not consulted.
        if (item.name == name)
            return std::move(item.value);
    }
    return std::nullopt;
}

Removal removingItems(const Url& url, const std::function<bool(std::string_view lowercasedName)>& shouldRemove)
{
    auto all = items(url);
    int removed = 0;
    std::string keptText;
    bool anyKept = false;
    for (const auto& item : all) {
        if (shouldRemove(UnicodeText::lowercased(item.name))) {
            ++removed;
            continue;
        }
        // A flag rather than a test for empty text, since a kept item may itself be empty:
        // dropping x from "x=1&&b" leaves "&b".
        if (anyKept)
            keptText += '&';
        keptText += item.text;
        anyKept = true;
    }
    if (removed == 0)
        return {url, 0};
    auto kept = anyKept ? std::optional<std::string>(std::move(keptText)) : std::nullopt;
    auto rebuilt = Url::parse(replacingQuery(url, *url.query(), kept));
    return {rebuilt ? *rebuilt : url, removed};
}

} // namespace sorvanite::UrlQuery
