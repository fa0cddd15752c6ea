#pragma once

#include "base/Url.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The query of a URL read as "&"-separated items, the way a URL-components parser reads it:
// each item is a name, optionally "=" and a value, both percent-decoded ("+" stays "+").
namespace sorvanite::UrlQuery {

struct Item {
    std::string_view text; // the item exactly as it stands in the URL
    std::string name;
    std::optional<std::string> value;
};

// The items of the URL's query in order; none when the URL has no query or an empty one.
// The views point into `url`, which must outlive them.
std::vector<Item> items(const Url& url);

// The value of the first item whose name is exactly `name`; none when there is no such item or
// it has no value.
std::optional<std::string> firstValue(const Url& url, std::string_view name);

struct Removal {
    Url url;
    int removedCount = 0;
};

// Drops every item whose lower-cased name `shouldRemove` accepts; the other items keep their
// text and their order. When every item goes, the query goes too, "?" included. Scheme,
// authority, path and fragment are not touched. With nothing removed the URL is returned as is.
Removal removingItems(const Url& url, const std::function<bool(std::string_view lowercasedName)>& shouldRemove);

} // namespace sorvanite::UrlQuery
