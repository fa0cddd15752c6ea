/*
 * Derives the short texts a tab shows for an address, each computed from its argument alone.
 * nameOf is the base: the opening, no-page, download and error texts build on it, so they agree on
 * what an address is called. statusOf words its answers separately but shares the scheme and
 * blank-page tests.
 */
#include "engine/pages/PageLabel.h"

#include "base/AddressLength.h"
#include "base/UnicodeText.h"
#include "base/WebScheme.h"

#include <optional>

namespace sorvanite::PageLabel {
namespace {

std::string schemeOf(const Url& address)
{
    // A missing scheme becomes empty text, which matches none of the callers' comparisons.
    return UnicodeText::lowercased(address.scheme().value_or(""));
}

} // namespace

std::string nameOf(const Url& address)
{
    std::string scheme = schemeOf(address);
    if (scheme == "data")
        return "Data page";
    if (isBlankPageAddress(address))
        return std::string(blankPageTitle);
    if (scheme == "file") {
        std::string file = address.lastPathComponent();
        if (!file.empty() && file != "/")
            return AddressLength::shown(file);
        return AddressLength::shown(address.absoluteString());
    }
    if (auto host = address.host(); host && !host->empty())
        return *host;
    // A title shows no more of an address than the address field does.
    return AddressLength::shown(address.absoluteString());
}

std::string statusOf(const Url& address)
{
    std::string scheme = schemeOf(address);
    if (scheme == "file")
        return "Local file";
    if (scheme == "data")
        return "Data page";
    if (isBlankPageAddress(address))
        return std::string(blankPageStatus);
    // For example, "about:config" gives "Local page (about:)".
    return "Local page (" + scheme + ":)";
}

std::string openingStatusOf(const Url& address)
{
    return "Opening " + nameOf(address) + "\u2026";
}

std::string noPageStatusOf(const Url& address)
{
    return "No page: nothing to show from " + nameOf(address);
}

std::string downloadNameOf(const Url& address)
{
    std::string file = address.lastPathComponent();
    return file.empty() || file == "/" ? nameOf(address) : file;
}

std::string downloadStatusOf(const Url& address)
{
    return "Opened for a download: " + downloadNameOf(address);
}

std::string errorTitleOf(std::string_view failingAddress)
{
    if (failingAddress.empty())
        return "Page Could Not Be Loaded";
    auto url = Url::parse(failingAddress);
    return "Failed: " + (url ? nameOf(*url) : std::string(failingAddress));
}

} // namespace sorvanite::PageLabel
