/*
 * Runs one anonymous search from the query text to a filled page. The result sources are asked in
 * turn, each only when the one before gave an empty list, while the encyclopedia card is fetched
 * on a second thread and joined at the end. Requests are built and sent through a shared
 * SearchSession, which holds the network path chosen at the start. ChainState carries what went
 * wrong at DuckDuckGo to the final notice, so the steps must run in their given order.
 */
#include "base/HttpClient.h"
#include "base/JsonReader.h"
#include "base/NetworkPath.h"
#include "base/TorProxy.h"
#include "base/UnicodeText.h"
#include "search/AnonymousSearchEngine.h"
#include "threat/SpywareIoCEngine.h"

#include <algorithm>
#include <chrono>
#include <future>

namespace sorvanite::AnonymousSearchEngine {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view kUserAgent =
    "Mozilla/5.0 (iPhone; CPU iPhone OS 26_0 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) "
    "Version/26.0 Mobile/15E148 Safari/604.1";
// Limits for single requests, not for the search: the chain may wait for two DuckDuckGo requests
// and one OpenSearch request, about 12 + 12 + 6 = 30 seconds.
constexpr std::chrono::seconds kSessionTimeout{12};
constexpr std::chrono::seconds kOpenSearchTimeout{6};
constexpr std::chrono::seconds kSummaryTimeout{3};

// Starts with a space because it is appended to a notice. The escapes are the UTF-8 bytes of a
// dash; a hexadecimal digit directly after the last one would be read as part of the escape.
constexpr std::string_view kFallbackSuffix =
    " \xE2\x80\x94 showing Wikipedia OpenSearch fallback below, or open another privacy engine:";
constexpr std::string_view kChallengedFallbackNotice =
    "DuckDuckGo challenged this IP/Tor exit \xE2\x80\x94 showing Wikipedia OpenSearch fallback below, or open "
    "another privacy engine:";

// The settings every request of one search shares: no cookie, no cache (the client keeps
// neither), fixed headers, and the one network path (Tor's proxy, the tunnel's loopback proxy or
// direct).
struct SearchSession {
    // Held by value, so a copied session does not depend on the caller's path.
    NetworkPath path;

    // None when the address cannot be formed; that step is skipped.
    std::optional<HttpRequest> request(std::string url, std::chrono::seconds timeout) const
    {
        // Parsing only checks the address; the request keeps the original text.
        auto parsed = Url::parse(url);
        if (!parsed || !parsed->host())
            return std::nullopt;
        HttpRequest request;
        request.url = std::move(url);
        request.headers = {
            {"User-Agent", std::string(kUserAgent)},
            {"Accept-Language", "en-US,en;q=0.9"},
            {"DNT", "1"},
            {"Sec-GPC", "1"},
        };
        path.applyTo(request);
        request.connectTimeout = timeout;
        request.idleTimeout = timeout;
        // The request's own limit is a limit on the whole request (the card's 3 seconds).
        request.totalTimeout = timeout;
        return request;
    }

    // Sends `request` and wipes its copy of the proxy password.
    std::expected<HttpResponse, HttpError> send(HttpRequest& request) const
    {
        auto response = HttpClient::send(request);
        // Wiped after a failed exchange as well, since the error is held in `response`. Build a
        // new request rather than sending the same one twice.
        NetworkPath::wipeProxyPassword(request);
        return response;
    }
};

// Whole milliseconds since `start` on the monotonic clock, so a clock set back during the
// search cannot give a negative time.
std::int64_t millisecondsSince(Clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

std::optional<std::string> optionalString(const JsonReader::Json& object, std::string_view key)
{
    const auto* member = JsonReader::optionalMember(object, key);
    if (!member)
        return std::nullopt;
    return JsonReader::readString(*member, key);
}

// The summary's desktop page, when every level is there.
std::optional<std::string> desktopPage(const JsonReader::Json& summary)
{
    const auto* urls = JsonReader::optionalMember(summary, "content_urls");
    if (!urls)
        return std::nullopt;
    JsonReader::requireObject(*urls, "content_urls");
    const auto* desktop = JsonReader::optionalMember(*urls, "desktop");
    if (!desktop)
        return std::nullopt;
    JsonReader::requireObject(*desktop, "content_urls.desktop");
    return optionalString(*desktop, "page");
}

std::optional<AnonymousKnowledgeCard> knowledgeCardFrom(std::string_view body)
{
    // A decoding error in any field drops the whole card, the link included; the search itself
    // goes on without it.
    try {
        auto summary = JsonReader::parseOrThrow(body);
        JsonReader::requireObject(summary);
        auto type = optionalString(summary, "type");
        auto title = optionalString(summary, "title");
        auto extract = optionalString(summary, "extract");
        auto page = desktopPage(summary);
        // An absent type is accepted, while an empty extract is refused to keep the card's promise
        // that it is never empty.
        if (type == "disambiguation" || !title || !extract || extract->empty())
            return std::nullopt;
        // A page address that does not parse costs only the link, not the card.
        return AnonymousKnowledgeCard{*title, *extract, page ? Url::parse(*page) : std::nullopt};
    } catch (const JsonDecodingError&) {
        return std::nullopt;
    }
}

std::optional<AnonymousKnowledgeCard> fetchWikipediaSummary(const std::string& query, const SearchSession& session,
                                                            const SearchServiceHosts& hosts)
{
    // Underscores must go in before encoding, which leaves them as they are: "New York" becomes
    // "New_York", where the reverse order would give "New%20York". A slash in the query is escaped
    // and so cannot add a path segment.
    std::string title = query;
    std::ranges::replace(title, ' ', '_');
    title = percentEncodeQueryValue(title);
    if (title.empty())
        return std::nullopt;
    auto request = session.request("https://" + hosts.wikipedia + "/api/rest_v1/page/summary/" + title, kSummaryTimeout);
    if (!request)
        return std::nullopt;
    auto response = session.send(*request);
    if (!response || response->status != 200)
        return std::nullopt;
    return knowledgeCardFrom(response->body);
}

// The notice and challenge flag carried from one DuckDuckGo step to the next.
struct ChainState {
    // Empty when the steps so far had nothing to report.
    std::optional<std::string> notice;
    bool challenged = false;
};

// Repairs invalid bytes so that the marker search and the page parsers work on valid UTF-8.
std::string decoded(const HttpResponse& response)
{
    return UnicodeText::toValidUtf8(response.body);
}

// First step of the chain. It sets `state` on every way out, and an empty list tells the caller to
// try the next source.
std::vector<AnonymousSearchResult> askDuckDuckGoHTML(const std::string& encodedQuery, const SearchSession& session,
                                                     const AnonymousSearchOptions& options,
                                                     const SpywareIoCEngine& engine, ChainState& state)
{
    auto request = session.request("https://" + options.hosts.duckDuckGoHTML + "/html/?q=" + encodedQuery, kSessionTimeout);
    if (!request) {
        state = {};
        return {};
    }
    auto response = session.send(*request);
    if (!response) {
        state = {response.error().what(), false};
        return {};
    }
    std::string body = decoded(*response);
    std::string status = std::to_string(response->status);
    // Must come before the status range check: 202 lies within 200 to 299, and a challenge page
    // would otherwise be scraped as results.
    if (isAntiBotChallenge(response->status, body)) {
        state = {"DuckDuckGo HTML triggered an anti-bot challenge (HTTP " + status + ") for this IP/Tor exit.", true};
        return {};
    }
    if (response->status < 200 || response->status > 299) {
        state = {"DuckDuckGo HTML returned HTTP " + status + ".", false};
        return {};
    }
    // A readable page without results leaves no notice, so a later fallback is shown without an
    // explanation.
    state = {};
    return parseDuckDuckGoHTML(body, engine, options.stripTrackerParams, options.enableSTIXScreening, options.hosts);
}

// Second step, which inherits the first step's state. A challenge replaces it, a transport error
// only fills an empty notice, and other failures leave it alone.
std::vector<AnonymousSearchResult> askDuckDuckGoLite(const std::string& encodedQuery, const SearchSession& session,
                                                     const AnonymousSearchOptions& options,
                                                     const SpywareIoCEngine& engine, ChainState& state)
{
    auto request = session.request("https://" + options.hosts.duckDuckGoLite + "/lite/?q=" + encodedQuery, kSessionTimeout);
    if (!request)
        return {};
    auto response = session.send(*request);
    if (!response) {
        if (!state.notice)
            state.notice = response.error().what();
        return {};
    }
    std::string body = decoded(*response);
    if (isAntiBotChallenge(response->status, body)) {
        state = {"DuckDuckGo triggered an anti-bot challenge for this IP/Tor exit (HTTP "
                     + std::to_string(response->status) + ").",
                 true};
        return {};
    }
    // The earlier notice stands: after HTTP 500 from the first page, a 503 here still reports the
    // 500.
    if (response->status < 200 || response->status > 299)
        return {};
    return parseDuckDuckGoLiteHTML(body, engine, options.stripTrackerParams, options.enableSTIXScreening, options.hosts);
}

// Last step. It takes no ChainState, so its own failures show only as an empty list.
std::vector<AnonymousSearchResult> askOpenSearch(const std::string& encodedQuery, const SearchSession& session,
                                                 const AnonymousSearchOptions& options, const SpywareIoCEngine& engine)
{
    auto request = session.request("https://" + options.hosts.wikipedia + "/w/api.php?action=opensearch&search="
                                       + encodedQuery + "&limit=10&namespace=0&format=json",
                                   kOpenSearchTimeout);
    if (!request)
        return {};
    auto response = session.send(*request);
    if (!response || response->status < 200 || response->status > 299)
        return {};
    return parseWikipediaOpenSearchJSON(response->body, engine, options.enableSTIXScreening, options.hosts);
}

// Chooses the message once DuckDuckGo gave nothing. With no results the bare notice is used,
// because the fallback texts speak of results shown below.
std::optional<std::string> openSearchNotice(const ChainState& state, bool haveResults)
{
    if (!haveResults)
        return state.notice ? state.notice : std::optional<std::string>("Upstream anonymous search proxy returned no results.");
    // Tested before the notice, since a challenge sets both and the general wording would
    // otherwise win.
    if (state.challenged)
        return std::string(kChallengedFallbackNotice);
    if (state.notice)
        return *state.notice + std::string(kFallbackSuffix);
    return std::nullopt;
}

} // namespace

bool isAntiBotChallenge(long statusCode, std::string_view html)
{
    if (statusCode == 202)
        return true;
    // The page is lowered once, so each marker in the list has to be written in lower case.
    std::string lowered = UnicodeText::lowercased(html);
    for (std::string_view marker : {"anomaly-modal", "challenge-form", "unfortunately, bots use duckduckgo", "cc=botnet"}) {
        if (lowered.find(marker) != std::string::npos)
            return true;
    }
    return false;
}

AnonymousSearchPage performAnonymousSearch(std::string_view query, const AnonymousSearchOptions& options,
                                           const SpywareIoCEngine& spywareEngine)
{
    auto start = Clock::now();
    AnonymousSearchPage page;
    page.query = UnicodeText::trimmed(query);
    // Without a path of the caller's, Tor's proxy as the options name it (port 0 means 1).
    NetworkPath path = options.networkPath ? *options.networkPath
                       : options.useTorSOCKS5
                           ? NetworkPath::socks5(TorProxy::proxyHost(options.torHost),
                                                 options.torPort == 0 ? std::uint16_t{1} : options.torPort)
                           : NetworkPath::direct();
    // Read here because the path is moved into the session further down, and because the early
    // returns below must carry it too.
    page.viaTor = path.kind() == NetworkPath::Kind::socks5;
    page.stixScreened = options.enableSTIXScreening;
    // This page keeps an elapsed time of 0.
    if (page.query.empty()) {
        page.errorMessage = "Empty search query.";
        return page;
    }
    // Stands before the card is started, so that a blocked path sends nothing from either thread.
    if (!path.allowsRequests()) {
        page.errorMessage = std::string(networkBlockedMessage);
        page.elapsedMs = millisecondsSince(start);
        return page;
    }

    SearchSession session{std::move(path)};
    std::string encodedQuery = percentEncodeQueryValue(page.query);

    // The card runs alongside the result chain and is joined exactly once, below.
    std::future<std::optional<AnonymousKnowledgeCard>> card;
    // The async policy forces a separate thread; a deferred task would start only at get(), after
    // the chain. std::async copies its arguments, so the task does not share `page` or `options`
    // with this thread.
    if (options.enableInstantAnswer)
        card = std::async(std::launch::async, fetchWikipediaSummary, page.query, session, options.hosts);

    ChainState state;
    bool fromDuckDuckGo = true;
    page.results = askDuckDuckGoHTML(encodedQuery, session, options, spywareEngine, state);
    // An empty list is the only signal to go on, whether the step failed or the page truly held no
    // results.
    if (page.results.empty())
        page.results = askDuckDuckGoLite(encodedQuery, session, options, spywareEngine, state);
    if (page.results.empty()) {
        fromDuckDuckGo = false;
        page.results = askOpenSearch(encodedQuery, session, options, spywareEngine);
    }

    // A switched-off card leaves the future without a state, on which get() must not be called.
    // Otherwise this waits for the card to finish.
    if (card.valid())
        page.knowledgeCard = card.get();
    for (const auto& result : page.results) {
        if (fromDuckDuckGo)
            page.totalStrippedParams += result.strippedTrackerParams;
        // Flagged results are counted but stay in the list.
        page.blockedResultCount += result.spywareMatch ? 1 : 0;
    }
    // Results from the Lite page clear a notice left by the first step: an HTTP 500 followed by
    // Lite results shows no error.
    page.errorMessage = fromDuckDuckGo ? std::nullopt : openSearchNotice(state, !page.results.empty());
    // Taken after the join, so a wait for the card is included.
    page.elapsedMs = millisecondsSince(start);
    return page;
}

} // namespace sorvanite::AnonymousSearchEngine
