/*
 * Builds the two pages of an in-tab search without running the search itself. begin turns one
 * trimmed query into both a placeholder page and a request; the same request comes back to
 * resultsPage with the finished search. Provider, theme and images are read from that request, so
 * a settings change in between does not alter the results page. No state is kept here between the
 * two calls.
 */
#include "engine/pages/InAppSearch.h"

#include "base/HtmlBuilder.h"
#include "base/UnicodeText.h"
#include "search/AnonymousSearchEngine.h"
#include "engine/pages/StartPage.h"

namespace sorvanite::InAppSearch {
namespace {

constexpr std::string_view kEllipsis = "\xE2\x80\xA6";

// Takes the same flag that begin puts into the request, so the text names the route being asked
// for. With host "localhost" and port 9050 the Tor text ends in "(localhost:9050)" and the
// ellipsis.
std::string searchingStatusText(const AppSettings& settings, bool torEnabled)
{
    if (!torEnabled)
        return "Anonymous Search (Zero Cookies / STIX 2.1)" + std::string(kEllipsis);
    return "Anonymous Search via Tor (" + settings.torHost + ":" + std::to_string(settings.torPort) + ")"
        + std::string(kEllipsis);
}

} // namespace

std::optional<InAppSearchStart> begin(std::string_view query, const AppSettings& settings, bool torEnabled,
                                      AnonymousSearchProvider selectedSearchProvider, const PageResources& resources,
                                      const SearchServiceHosts& hosts)
{
    // An owned copy that feeds the request, the document, the address and the title alike: "  cats
    // " is "cats" in all of them. A query of blanks alone leaves before anything is built.
    std::string trimmed = UnicodeText::trimmed(query);
    if (trimmed.empty())
        return std::nullopt;

    InAppSearchStart start;
    InAppSearchRequest& request = start.request;
    request.query = trimmed;
    request.options.useTorSOCKS5 = torEnabled;
    request.options.torHost = settings.torHost;
    request.options.torPort = settings.torPort;
    request.options.stripTrackerParams = settings.stripTrackingParams;
    request.options.enableInstantAnswer = settings.showWikipediaInstantAnswer;
    request.options.enableSTIXScreening = settings.prescreenSearchResultsWithSTIX;
    request.options.hosts = hosts;
    request.provider = selectedSearchProvider;
    request.theme = settings.theme;
    request.logoDataURI = resources.logoDataURI();
    request.backgroundDataURI = StartPage::resolvedBackgroundDataURI(settings, resources);

    InternalPage& page = start.placeholder;
    page.html = placeholderHTML(trimmed, settings.theme, torEnabled);
    // Both flags are set to false explicitly, since a flag without a value would leave a tab that
    // came from the start page still marked as one.
    page.isStartPage = false;
    page.isBlankPage = false;
    // The outer optional says that the field changes and the inner one holds the query; an empty
    // outer one would keep the previous search.
    page.lastSearchQuery = std::optional<std::string>(trimmed);
    page.shownAddress = trimmed;
    page.title = "Search: " + trimmed;
    page.securityState = SecurityState::neutral;
    page.tlsStatusText = searchingStatusText(settings, torEnabled);
    return start;
}

std::string placeholderHTML(std::string_view trimmedQuery, AppTheme theme, bool viaTor)
{
    // The query is the one free text in this document, so it goes in through text(), while the
    // fixed fragments and the theme's colour go in through markup().
    HtmlBuilder html;
    html.markup("<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"UTF-8\">\n"
                "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<style>\n"
                "body { margin:0; min-height:100vh; display:grid; place-items:center; background:#070b14; "
                "color:#e2e8f0; font-family:-apple-system,sans-serif; padding:24px; text-align:center; }\n"
                ".pulse { font-size:16px; color:")
        .markup(primaryAccentHex(theme))
        .markup("; font-weight:600; }\np { font-size:13px; color:#94a3b8; }\n</style>\n</head>\n<body>\n<div>\n"
                "<div class=\"pulse\">Searching anonymously for \xE2\x80\x9C")
        .text(trimmedQuery)
        .markup("\xE2\x80\x9D\xE2\x80\xA6</div>\n<p>")
        .markup(viaTor ? "Routing via Tor SOCKS5" : "Cookie-free ephemeral proxy + STIX 2.1 pre-screen")
        .markup("</p>\n</div>\n</body>\n</html>\n");
    return html.take();
}

InternalPage resultsPage(const AnonymousSearchPage& page, const InAppSearchRequest& request)
{
    // Fields left without a value keep what the placeholder set, so the title, address and last
    // query still name this search.
    InternalPage results;
    results.html = AnonymousSearchEngine::renderResultsHTML(page, request.logoDataURI, request.backgroundDataURI,
                                                            request.provider, request.theme);
    // The route comes from the finished page, not from the request's Tor option. Twelve results
    // with viaTor set read "Hx Anon Search via Tor · 12 results".
    results.tlsStatusText = std::string(page.viaTor ? "Hx Anon Search via Tor \xC2\xB7 " : "Hx Anon Search \xC2\xB7 ")
        + std::to_string(page.results.size()) + " results";
    return results;
}

} // namespace sorvanite::InAppSearch
