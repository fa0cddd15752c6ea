#pragma once

#include "base/Url.h"

#include <string>
#include <string_view>

// What a tab calls the pages that are not the engine's own, in its title and beside its badge.
// The start page's title and its "no network requests" badge belong to the start page alone:
// every other page names itself after what it is, and none claims that it made no request.
namespace sorvanite::PageLabel {

// What the blank page is called, in its title and beside its badge, whether the engine shows its
// own or a page goes to "about:blank".
inline constexpr std::string_view blankPageTitle = "Blank Page";
inline constexpr std::string_view blankPageStatus = "Blank Ephemeral Tab";

// The name of what an address shows, for a page without a document title of its own: the host of
// an address with one, the file name of a local file ("file://"), "Data page" for a "data:"
// address, blankPageTitle for "about:blank", else the address itself.
std::string nameOf(const Url& address);

// The badge text of a committed page whose address is not an http or https one (those get their
// TLS verdict instead): "Local file", "Data page", blankPageStatus for "about:blank", or
// "Local page (" + scheme + ":)".
std::string statusOf(const Url& address);

// The badge text while a tab that showed the start page, or nothing yet, opens `address`.
std::string openingStatusOf(const Url& address);

// The badge text of a tab that had shown no page when its load of `address` ended without one
// (an answer without content, a load WebKit dropped): it shows nothing.
std::string noPageStatusOf(const Url& address);

// The name of a download from `address`: the last part of its path, else what nameOf says.
std::string downloadNameOf(const Url& address);

// The badge text of a tab opened for an address that turned out to be a download: the tab shows
// no page of its own.
std::string downloadStatusOf(const Url& address);

// The title of the error page for `failingAddress` (possibly empty): "Failed: " and the name of
// what failed, or the page's heading when nothing is named.
std::string errorTitleOf(std::string_view failingAddress);

} // namespace sorvanite::PageLabel
