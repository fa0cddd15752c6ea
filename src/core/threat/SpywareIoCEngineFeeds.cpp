/*
 * Downloads indicator feeds one after another, parses them and inserts what they hold into the
 * engine. The first overload only turns the Tor settings into a NetworkPath and hands over to the
 * second, which does the work. A feed that can't be fetched or parsed leaves a line in the
 * summaries and the loop goes on with the next, so one result can hold both successes and
 * failures. A body is read as a STIX bundle first, and as a plain list only if it turns out not to
 * be a JSON document.
 */
#include "threat/SpywareIoCEngine.h"

#include "base/HttpClient.h"
#include "base/JsonDecodingError.h"
#include "base/TorProxy.h"
#include "base/UnicodeText.h"
#include "base/WebScheme.h"
#include "threat/STIX2Parser.h"
#include "threat/ThreatFeedError.h"

#include <algorithm>

namespace sorvanite {
namespace {

// The first character of a document that parsed as JSON tells its top-level type.
bool isObjectOrArrayDocument(std::string_view text)
{
    // Skips a UTF-8 byte order mark, which would otherwise be taken for the first character.
    if (text.starts_with("\xEF\xBB\xBF"))
        text.remove_prefix(3);
    auto first = text.find_first_not_of(" \t\r\n");
    return first != std::string_view::npos && (text[first] == '{' || text[first] == '[');
}

} // namespace

FeedFetchResult SpywareIoCEngine::fetchAmnestyPublicFeeds(const std::vector<Url>& extraFeedURLs, bool useTorSOCKS5,
                                                          std::string_view torHost, std::uint16_t torPort,
                                                          const FeedDownloadOptions& options)
{
    // Tor's proxy as the feeds have always read it: a blank host is 127.0.0.1, port 0 is 1.
    return fetchAmnestyPublicFeeds(extraFeedURLs,
                                   useTorSOCKS5 ? NetworkPath::socks5(TorProxy::proxyHost(torHost),
                                                                      torPort == 0 ? std::uint16_t{1} : torPort)
                                                : NetworkPath::direct(),
                                   options);
}

FeedFetchResult SpywareIoCEngine::fetchAmnestyPublicFeeds(const std::vector<Url>& extraFeedURLs,
                                                          const NetworkPath& path, const FeedDownloadOptions& options)
{
    FeedFetchResult result;
    // A path that forbids requests ends the call before any feed is contacted, with one summary to
    // say so.
    if (!path.allowsRequests()) {
        result.summaries.push_back(std::string(feedsBlockedSummary));
        return result;
    }
    std::vector<PublicFeed> feeds = amnestyPublicFeeds(options.publicFeedBaseURL);
    for (const auto& url : extraFeedURLs) {
        if (!hasWebScheme(url)) {
            result.summaries.push_back(url.absoluteString() + ": skipped (unsupported scheme)");
            continue;
        }
        auto host = url.host();
        std::string name = host ? "Custom STIX (" + *host + ")" : url.lastPathComponent();
        // Compares the exact URL text with the public feeds and the extra ones accepted so far, so
        // a URL given twice is fetched once. The repeat leaves no summary.
        if (std::ranges::any_of(feeds, [&](const PublicFeed& feed) { return feed.url == url.absoluteString(); }))
            continue;
        feeds.push_back({std::move(name), url.absoluteString()});
    }

    // One request serves all feeds; only its URL changes in the loop, so path, timeouts and size
    // limit are the same for each.
    HttpRequest request;
    path.applyTo(request);
    request.connectTimeout = options.idleTimeout;
    request.idleTimeout = options.idleTimeout;
    request.totalTimeout = options.totalTimeout;
    request.maximumBodyBytes = options.maximumBodyBytes;

    for (const auto& feed : feeds) {
        request.url = feed.url;
        auto response = HttpClient::send(request);
        if (!response) {
            result.summaries.push_back(feed.name + ": failed (" + response.error().what() + ")");
            continue;
        }
        if (response->status < 200 || response->status > 299) {
            result.summaries.push_back(feed.name + ": HTTP " + std::to_string(response->status));
            continue;
        }
        const std::string& body = response->body;
        std::string stixError;
        bool jsonDocument = false;
        try {
            auto indicators = STIX2Parser::parseSTIX2Bundle(asBytes(body), feed.name);
            // The summary gives both numbers, since those added can differ from those parsed.
            std::int64_t added = insert(indicators, feed.name);
            result.added += added;
            result.summaries.push_back(feed.name + ": +" + std::to_string(added) + " indicators ("
                                       + std::to_string(indicators.size()) + " parsed)");
            continue;
        } catch (const JsonDecodingError& error) {
            stixError = error.what();
            // A syntax error means the body isn't JSON and may be a plain list. Other decoding
            // errors count as a JSON document only if the top level is an object or array: a list
            // holding just 12345 is valid JSON too, and must still reach the plain parser.
            jsonDocument = error.kind() != JsonDecodingError::Kind::syntax && isObjectOrArrayDocument(body);
        } catch (const ThreatFeedError& error) {
            stixError = error.what();
            // Keeps a bundle rejected with this error from being read again as a plain list.
            jsonDocument = true;
        }
        if (!jsonDocument) {
            auto indicators = STIX2Parser::parsePlainList(UnicodeText::toValidUtf8(body), feed.name);
            if (!indicators.empty()) {
                std::int64_t added = insert(indicators, feed.name);
                result.added += added;
                result.summaries.push_back(feed.name + ": +" + std::to_string(added) + " indicators ("
                                           + std::to_string(indicators.size()) + " plaintext parsed)");
                continue;
            }
        }
        // Reached when a JSON document was rejected or the plain list was empty; both report the
        // error of the STIX attempt.
        result.summaries.push_back(feed.name + ": failed (" + stixError + ")");
    }
    // Done only after the last feed, since every send uses the same request and its proxy
    // settings.
    NetworkPath::wipeProxyPassword(request);
    return result;
}

} // namespace sorvanite
