/*
 * Keeps the engine's indicator indexes, feed names and detection log, and imports feeds from local
 * files. An import reads the file within a size limit, tries it as a STIX bundle, then as a plain
 * list, and passes what it finds to insert, which the constructor also uses for the built-in set.
 * insert builds a new generation of indexes beside the current one and swaps it in, so readers
 * work on an unchanging copy. Writers queue on m_writeLock; m_indexesLock covers just the pointer,
 * and m_lock the names and the log.
 */
#include "threat/SpywareIoCEngine.h"

#include "base/UnicodeText.h"
#include "threat/BuiltInIndicators.h"
#include "threat/RegularFile.h"
#include "threat/STIX2Parser.h"
#include "threat/ThreatFeedError.h"

#include <algorithm>
#include <mutex>
#include <system_error>
#include <thread>

namespace sorvanite {
namespace {

struct FeedPath {
    std::string_view name;
    std::string_view path;
};

constexpr FeedPath kPublicFeedPaths[] = {
    {"AmnestyTech Pegasus STIX2", "/AmnestyTech/investigations/master/2021-07_nso/pegasus.stix2"},
    {"AmnestyTech Predator (Intellexa) STIX2",
     "/AmnestyTech/investigations/master/2023-10_predator_files/predator.stix2"},
    {"AmnestyTech Wintego/Heliconia STIX2",
     "/AmnestyTech/investigations/master/2023-03_google_tag_android_ios/indicators.stix2"},
};

// Names, paths, file names and bundle identifiers are keyed in lower case; the other kinds are
// delivered in lower case by the parsers and keyed as they are.
std::string keyFor(const SpywareIoC& indicator)
{
    // Only the key is folded; the stored record keeps its spelling. Two process names differing
    // just in case thus share one key, and the later replaces the earlier.
    switch (indicator.type()) {
    case IoCType::process:
    case IoCType::filePath:
    case IoCType::fileName:
    case IoCType::bundleID:
        return UnicodeText::lowercased(indicator.value());
    default:
        return indicator.value();
    }
}

Bytes readFeedFile(const std::filesystem::path& path, std::size_t maximumBytes)
{
    auto fail = [&path](int error) {
        return std::system_error(error, std::generic_category(), "Cannot read " + path.string());
    };
    auto file = RegularFile::open(path);
    if (!file)
        throw fail(file.error());
    auto tooLarge = [&] {
        return ThreatFeedError("SpywareIoCEngine", 2,
                               path.filename().string() + " is larger than the limit of "
                                   + std::to_string(maximumBytes) + " bytes for a feed.");
    };
    Bytes bytes;
    std::uint8_t buffer[64 * 1024];
    for (;;) {
        ssize_t count = RegularFile::read(*file, buffer, sizeof buffer);
        if (count < 0)
            throw fail(errno);
        if (count == 0)
            return bytes;
        // bytes never holds more than maximumBytes, so the subtraction cannot wrap. With a limit
        // of 100000, a first read of 65536 leaves 34464: a second read of exactly that is kept,
        // one byte more throws.
        if (static_cast<std::size_t>(count) > maximumBytes - bytes.size())
            throw tooLarge();
        bytes.insert(bytes.end(), buffer, buffer + count);
    }
}

} // namespace

SpywareIoCEngine::SpywareIoCEngine()
{
    insert(BuiltInIndicators::all(), builtInFeedName);
}

const std::vector<PublicFeed>& SpywareIoCEngine::amnestyPublicFeeds()
{
    static const std::vector<PublicFeed> feeds = amnestyPublicFeeds(FeedDownloadOptions::defaultPublicFeedBaseURL);
    return feeds;
}

std::vector<PublicFeed> SpywareIoCEngine::amnestyPublicFeeds(std::string_view baseURL)
{
    std::vector<PublicFeed> feeds;
    // Each path starts with a slash, so baseURL must come without a trailing one.
    for (const auto& feed : kPublicFeedPaths)
        feeds.push_back({std::string(feed.name), std::string(baseURL) + std::string(feed.path)});
    return feeds;
}

// The calling thread must hold no Snapshot: the wait at the end lasts until the replaced
// generation has no other holder.
std::int64_t SpywareIoCEngine::insert(std::span<const SpywareIoC> indicators, std::string_view feedName)
{
    // Keys, copies and allocations are made before the lock is taken; under it the prepared
    // nodes are only linked in (or their records moved over those already stored). Within the
    // batch the later indicator of a key wins, as it would one by one.
    std::array<Index, kIndexCount> staged;
    for (const auto& indicator : indicators) {
        if (indicator.type() != IoCType::heuristic)
            staged[static_cast<std::size_t>(indicator.type())].insert_or_assign(keyFor(indicator), std::make_shared<const SpywareIoC>(indicator));
    }

    std::int64_t added = 0;
    std::lock_guard writer(m_writeLock);
    // Copied under m_writeLock, so no other writer can publish a generation between this copy and
    // the swap and have its batch lost.
    auto next = std::make_shared<Indexes>(*indexes());
    for (std::size_t kind = 0; kind < kIndexCount; ++kind) {
        Index& target = next->byKind[kind];
        target.reserve(target.size() + staged[kind].size());
        while (!staged[kind].empty()) {
            auto result = target.insert(staged[kind].extract(staged[kind].begin()));
            // A refused node comes back in result.node, and its record replaces the stored one.
            // The key was already counted, so added, the hash filter and the dot counts stay as
            // they are.
            if (!result.inserted) {
                result.position->second = std::move(result.node.mapped());
                continue;
            }
            ++added;
            next->keyHashes[kind].add(TextHash{}(result.position->first));
            if (static_cast<IoCType>(kind) == IoCType::domain)
                ++next->domainsByDotCount[dotCountSlot(result.position->first)];
        }
    }
    std::shared_ptr<const Indexes> previous(std::move(next));
    {
        std::lock_guard lock(m_indexesLock);
        m_indexes.swap(previous);
    }
    {
        std::unique_lock lock(m_lock);
        m_feedNames.emplace(feedName);
    }
    // Checks that took the previous generation before the exchange finish with it first, so that
    // this writer, never a check, pays for freeing it.
    while (previous.use_count() > 1)
        std::this_thread::yield();
    return added;
}

std::size_t SpywareIoCEngine::dotCountSlot(std::string_view domain)
{
    // For example, "a.b.example.com" has three dots and goes to slot 3; with 64 slots, names of 63
    // dots or more share slot 63.
    return std::min<std::size_t>(static_cast<std::size_t>(std::ranges::count(domain, '.')), kDotCountSlots - 1);
}

std::int64_t SpywareIoCEngine::indicatorCount() const
{
    // One generation is held for the whole sum, so a concurrent insert cannot mix old and new
    // sizes.
    auto current = indexes();
    std::int64_t count = 0;
    for (const auto& index : current->byKind)
        count += static_cast<std::int64_t>(index.size());
    return count;
}

bool SpywareIoCEngine::hasOfficialFeedLoaded() const
{
    std::shared_lock lock(m_lock);
    // The built-in feed name has this prefix, so a fresh engine answers false.
    for (const auto& name : m_feedNames) {
        if (!name.starts_with("Sorvanite Curated"))
            return true;
    }
    return false;
}

std::vector<std::string> SpywareIoCEngine::loadedFeedNames() const
{
    std::shared_lock lock(m_lock);
    return {m_feedNames.begin(), m_feedNames.end()};
}

std::vector<SpywareDetectionEvent> SpywareIoCEngine::allDetections() const
{
    std::shared_lock lock(m_lock);
    return {m_detections.begin(), m_detections.end()};
}

void SpywareIoCEngine::recordDetection(std::string action, std::string target, SpywareMatch match)
{
    // The id, the time and the moves are done before the lock, which then covers just the change
    // to the deque.
    SpywareDetectionEvent event(Uuid::randomOrNil(), std::chrono::system_clock::now(), std::move(action), std::move(target),
                                std::move(match));
    std::unique_lock lock(m_lock);
    m_detections.push_front(std::move(event));
    while (m_detections.size() > maximumDetections)
        m_detections.pop_back();
}

void SpywareIoCEngine::clearDetections()
{
    std::unique_lock lock(m_lock);
    m_detections.clear();
}

std::int64_t SpywareIoCEngine::importFeedFile(const std::filesystem::path& path, std::size_t maximumBytes)
{
    // Stays outside the try block, so an unreadable or oversized file ends the import instead of
    // being retried as a plain list.
    Bytes bytes = readFeedFile(path, maximumBytes);
    std::string name = path.filename().string();
    try {
        auto indicators = STIX2Parser::parseSTIX2Bundle(bytes, name);
        if (!indicators.empty())
            return insert(indicators, name);
    } catch (const JsonDecodingError&) {
    } catch (const ThreatFeedError&) {
    }
    // Not a bundle with indicators: the same bytes as a plain list.
    auto indicators = STIX2Parser::parsePlainList(UnicodeText::toValidUtf8(asText(bytes)), name);
    if (!indicators.empty())
        return insert(indicators, name);
    throw ThreatFeedError("SpywareIoCEngine", 1,
                          "No valid STIX 2.1 indicators or plaintext IoCs found in " + name + ".");
}

} // namespace sorvanite
