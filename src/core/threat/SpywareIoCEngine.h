#pragma once

#include "base/Url.h"
#include "base/NetworkPath.h"
#include "threat/FeedDownloadOptions.h"
#include "threat/FeedFetchResult.h"
#include "threat/KeyHashFilter.h"
#include "threat/PublicFeed.h"
#include "threat/SpywareDetectionEvent.h"
#include "threat/SpywareIoC.h"
#include "threat/SpywareMatch.h"

#include <array>
#include <memory>
#include <mutex>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <shared_mutex>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace sorvanite {

// The in-memory threat-intelligence engine: one lookup index per indicator kind, the names of
// the loaded feeds and the detection log. Starts with the built-in set; grows by feed downloads
// and file imports; nothing is persisted.
//
// Shared by its holders (hold it in a std::shared_ptr). Checks read an immutable set of indexes
// that a writer replaces whole, atomically, once its batch is in a copy: a check never waits for
// a batch being built (at most for the swap of one pointer) and sees a batch wholly or not at all. Feed names and the detection log sit behind a
// lock that each operation takes for its own reads or writes only.
class SpywareIoCEngine {
public:
    static constexpr std::string_view builtInFeedName = "Sorvanite Curated Sample + EICAR";
    static constexpr std::size_t maximumDetections = 500;

    SpywareIoCEngine();
    SpywareIoCEngine(const SpywareIoCEngine&) = delete;
    SpywareIoCEngine& operator=(const SpywareIoCEngine&) = delete;

    // The three public investigation feeds, on the default host.
    static const std::vector<PublicFeed>& amnestyPublicFeeds();
    // The same feeds on another base URL ("scheme://host[:port]").
    static std::vector<PublicFeed> amnestyPublicFeeds(std::string_view baseURL);

    // --- Store -----------------------------------------------------------------------------

    // Adds the feed name (also for an empty list) and stores each indicator under its kind's
    // key, replacing what was there; heuristic indicators are skipped. Returns how many keys
    // were new. The batch becomes visible to checks all at once.
    std::int64_t insert(std::span<const SpywareIoC> indicators, std::string_view feedName);

    std::int64_t indicatorCount() const;
    // True when a loaded feed's name does not begin with "Sorvanite Curated".
    bool hasOfficialFeedLoaded() const;
    // Sorted ascending.
    std::vector<std::string> loadedFeedNames() const;

    // Newest first.
    std::vector<SpywareDetectionEvent> allDetections() const;
    // Puts a new entry (fresh id, current time) first; keeps the newest 500.
    void recordDetection(std::string action, std::string target, SpywareMatch match);
    void clearDetections();

    // Imports a STIX 2.1 bundle, or else a plain list, from a local file; the feed name is the
    // file name. Returns the number of new keys. Throws std::system_error when the file cannot
    // be read, ThreatFeedError ("SpywareIoCEngine", 1) when it holds no indicator and
    // ("SpywareIoCEngine", 2) when it is larger than the feed limit; nothing is inserted then.
    std::int64_t importFeedFile(const std::filesystem::path& path,
                                std::size_t maximumBytes = HttpRequest::defaultMaximumBodyBytes);

    // Downloads the three public feeds and then each extra http(s) URL not already listed, one
    // after another, directly or through the Tor SOCKS5 proxy (names resolved by the proxy, no
    // fallback to a direct connection). Each feed's indicators are inserted as soon as it is
    // parsed. Never throws: every failure becomes its feed's summary line. Blocks; run it on a
    // background task.
    FeedFetchResult fetchAmnestyPublicFeeds(const std::vector<Url>& extraFeedURLs, bool useTorSOCKS5,
                                            std::string_view torHost, std::uint16_t torPort,
                                            const FeedDownloadOptions& options = {});
    // The same along `path` (directly, through a SOCKS5 proxy, or through an HTTP proxy such as
    // the tunnel's loopback proxy). A blocked path sends nothing: the one summary line is
    // feedsBlockedSummary.
    FeedFetchResult fetchAmnestyPublicFeeds(const std::vector<Url>& extraFeedURLs, const NetworkPath& path,
                                            const FeedDownloadOptions& options = {});
    static constexpr std::string_view feedsBlockedSummary =
        "Network access is blocked: the tunnel's kill switch allows no feed request right now.";

    // --- Checks (none throws; no value means no match) ----------------------------------------

    // The URL's lower-cased text, then its host as an IPv4 address, then its host and each
    // parent domain.
    std::optional<SpywareMatch> checkURL(const Url& url) const;
    // A host, domain or IPv4 address.
    std::optional<SpywareMatch> checkDomainOrHost(std::string_view text) const;
    // The file's digest, then the double-extension and Mach-O heuristics.
    std::optional<SpywareMatch> checkFile(const std::filesystem::path& path) const;
    std::optional<SpywareMatch> checkFileHashOnly(const std::filesystem::path& path) const;
    // The same for a file whose SHA-256 (64 lower-case hexadecimal digits) the caller has made.
    std::optional<SpywareMatch> checkFileHashOnly(const std::filesystem::path& path, std::string_view sha256) const;
    std::optional<SpywareMatch> checkProcessName(std::string_view name) const;
    std::optional<SpywareMatch> checkFileName(std::string_view name) const;
    // Exact path, else an indicator path that ends the path, else one contained in it.
    std::optional<SpywareMatch> checkFilePath(std::string_view path) const;

    // The indexes as they stand when it is taken, for a run of checks from any number of threads:
    // the checks given it read that one generation without touching the engine's lock, and see
    // no batch inserted after it was taken. Hold it briefly, for checks that read no file's
    // content: an insert waits until the generation it replaces is released.
    class Snapshot;
    Snapshot snapshot() const;
    // The checks above, against a snapshot.
    std::optional<SpywareMatch> checkProcessName(std::string_view name, const Snapshot& snapshot) const;
    std::optional<SpywareMatch> checkFileName(std::string_view name, const Snapshot& snapshot) const;
    std::optional<SpywareMatch> checkFilePath(std::string_view path, const Snapshot& snapshot) const;
    std::optional<SpywareMatch> checkBundleID(std::string_view bundleID) const;
    std::optional<SpywareMatch> checkEmail(std::string_view address) const;
    // Free text typed by the user: URL check and user-name heuristic, exact lookups in six
    // indexes, host check, Punycode heuristic.
    std::vector<SpywareMatch> checkIndicatorString(std::string_view text) const;

    // The SHA-256 of a regular file as 64 lower-case hexadecimal digits, read in 64 KiB chunks;
    // none when the file cannot be opened, is not a regular file, or a read fails.
    static std::optional<std::string> streamingSHA256(const std::filesystem::path& path);
    // The same, handing each chunk to `visit` as it is hashed, so that one read serves a caller
    // that needs the bytes too. The chunks are valid only during the call.
    static std::optional<std::string> streamingSHA256(const std::filesystem::path& path,
                                                      const std::function<void(ByteView chunk)>& visit);

private:
    // Looks keys up by string_view without building a string. Deliberately not noexcept: the
    // standard library then keeps each node's hash, so a lookup compares hashes instead of
    // rehashing and comparing the keys it passes.
    struct TextHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
    };
    // Records are held apart from the nodes, so that a node (next, key, record, hash) fills one
    // cache line and a new generation copies each record by reference.
    using Index = std::unordered_map<std::string, std::shared_ptr<const SpywareIoC>, TextHash, std::equal_to<>>;
    static constexpr std::size_t kIndexCount = 9; // every kind but heuristic

    static bool isMachOBinary(const std::filesystem::path& path);

    // How many stored domains have each number of dots (the last slot counts that many or more):
    // the domain chain skips the candidates that no stored domain could equal.
    static constexpr std::size_t kDotCountSlots = 64;
    static std::size_t dotCountSlot(std::string_view domain);

    // One immutable generation of the indexes, shared by the checks that read it.
    struct Indexes {
        std::array<Index, kIndexCount> byKind;
        // The hashes of each index's keys: most keys looked up are in no index, and the filter
        // says so without walking the map's nodes.
        std::array<KeyHashFilter, kIndexCount> keyHashes;
        std::array<std::size_t, kDotCountSlots> domainsByDotCount{};

        const Index& index(IoCType type) const { return byKind[static_cast<std::size_t>(type)]; }
        // The record stored under `key`, or null; valid while this generation is held.
        const SpywareIoC* lookup(IoCType type, std::string_view key) const
        {
            auto kind = static_cast<std::size_t>(type);
            if (!keyHashes[kind].mayContain(TextHash{}(key)))
                return nullptr;
            auto found = byKind[kind].find(key);
            return found == byKind[kind].end() ? nullptr : found->second.get();
        }
    };
    std::shared_ptr<const Indexes> indexes() const
    {
        std::lock_guard lock(m_indexesLock);
        return m_indexes;
    }
    // A copy of the indicator stored under `key`.
    static std::optional<SpywareIoC> find(const Indexes& indexes, IoCType type, std::string_view key);
    // The host itself, then each parent domain, then the last label.
    static const SpywareIoC* lookupDomainChain(const Indexes& indexes, std::string_view normalizedHost);
    // What an exact check reports as the matched value: the input as passed, or trimmed and
    // lower-cased.
    enum class ReportedValue { input, normalized };
    static std::optional<SpywareMatch> checkExact(const Indexes& indexes, IoCType type, std::string_view input,
                                                  ReportedValue reported);
    static std::optional<SpywareMatch> checkFilePath(const Indexes& indexes, std::string_view path);
    // The URL check once the host it leads to (and that host's form in another script) is known.
    std::optional<SpywareMatch> checkURLWithHost(const Url& url, std::string_view host,
                                                 const std::optional<std::string>& unicodeHost) const;
    std::optional<SpywareMatch> checkFileDigest(const std::filesystem::path& path) const;
    std::optional<SpywareMatch> checkFileDigest(const std::filesystem::path& path, std::string_view digest) const;

    // The current generation. Its lock is held only to copy or swap the pointer. (libstdc++ 12's
    // std::atomic<std::shared_ptr> ends a load with a relaxed unlock, so the load's read of the
    // pointer is not ordered before the next writer's store: a data race that ThreadSanitizer
    // reports. The lock costs the same one read-modify-write per check.)
    mutable std::mutex m_indexesLock;
    std::shared_ptr<const Indexes> m_indexes = std::make_shared<const Indexes>();
    std::mutex m_writeLock; // one writer at a time builds the next generation
    mutable std::shared_mutex m_lock; // feed names and detections
    std::set<std::string, std::less<>> m_feedNames;
    std::deque<SpywareDetectionEvent> m_detections;
};

class SpywareIoCEngine::Snapshot {
private:
    friend class SpywareIoCEngine;
    explicit Snapshot(std::shared_ptr<const Indexes> indexes) : m_indexes(std::move(indexes)) {}
    std::shared_ptr<const Indexes> m_indexes;
};

} // namespace sorvanite
