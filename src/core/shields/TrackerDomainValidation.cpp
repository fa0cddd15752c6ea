/*
 * Turns text typed or pasted by a user into a bare domain, or rejects it. The text is trimmed and
 * lower-cased, reduced to its host if it is an address, and freed of leading wildcards and outer
 * dots. Only then are the length, the labels and the last label checked, so the checks see exactly
 * the text that is returned.
 */
#include "base/UnicodeText.h"
#include "base/Url.h"
#include "shields/TrackerBlocker.h"

#include <algorithm>
#include <vector>

namespace sorvanite::TrackerBlocker {
namespace {

constexpr std::size_t kMaximumDomainLength = 253;
constexpr std::size_t kMaximumLabelLength = 63;

bool isAsciiLetterOrDigit(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool isValidLabel(std::string_view label)
{
    if (label.empty() || label.size() > kMaximumLabelLength)
        return false;
    if (!std::ranges::all_of(label, [](char c) { return isAsciiLetterOrDigit(c) || c == '-'; }))
        return false;
    return isAsciiLetterOrDigit(label.front()) && isAsciiLetterOrDigit(label.back());
}

// Keeps empty labels, so "a..com" gives "a", "" and "com" and then fails isValidLabel. The views
// point into the caller's text.
std::vector<std::string_view> labelsOf(std::string_view text)
{
    std::vector<std::string_view> labels;
    for (;;) {
        auto dot = text.find('.');
        labels.push_back(text.substr(0, dot));
        if (dot == std::string_view::npos)
            return labels;
        text.remove_prefix(dot + 1);
    }
}

// A pasted address ("https://Example.com/path") stands for its host.
std::string hostIfAddress(std::string text)
{
    if (text.find("://") == std::string::npos)
        return text;
    auto url = Url::parse(text);
    if (!url)
        return text;
    auto host = url->host();
    return host ? UnicodeText::lowercased(*host) : text;
}

// Wildcards go before dots, so ".*.a.com" ends as "*.a.com" and is rejected for its asterisk.
std::string_view strippedOfWildcardsAndDots(std::string_view text)
{
    while (text.starts_with("*."))
        text.remove_prefix(2);
    while (text.starts_with('.'))
        text.remove_prefix(1);
    while (text.ends_with('.'))
        text.remove_suffix(1);
    return text;
}

} // namespace

std::optional<std::string> normalizeAndValidateDomain(std::string_view input)
{
    std::string text = UnicodeText::lowercased(UnicodeText::trimmed(input));
    if (text.empty())
        return std::nullopt;
    text = hostIfAddress(std::move(text));
    std::string_view domain = strippedOfWildcardsAndDots(text);

    // A port or path typed without a scheme, as in "example.com:8080", is rejected here and not
    // cut off.
    if (domain.empty() || domain.size() > kMaximumDomainLength || domain.find('.') == std::string_view::npos
        || domain.find_first_of("/:?#") != std::string_view::npos)
        return std::nullopt;
    auto labels = labelsOf(domain);
    if (labels.size() < 2 || !std::ranges::all_of(labels, isValidLabel))
        return std::nullopt;
    std::string_view last = labels.back();
    if (last.size() < 2 || std::ranges::all_of(last, [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    return std::string(domain);
}

} // namespace sorvanite::TrackerBlocker
