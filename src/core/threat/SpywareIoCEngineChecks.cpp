/*
 * Matches URLs, hosts, files, process names, paths and free text against the engine's indicator
 * indexes, and adds a few heuristics that need no indicator. A check first brings its input to the
 * form the index keys have, then looks it up by type, and a hit becomes a SpywareMatch that
 * carries the indicator's campaign, source and description. Lookups return pointers into the
 * indexes, so the handle from indexes() or a Snapshot has to stay alive until the match is built
 * or the indicator copied. Single-item checks stop at their first hit, while checkIndicatorString
 * runs several of them on one text and gathers the results.
 */
#include "threat/SpywareIoCEngine.h"

#include "base/Hex.h"
#include "base/UnicodeText.h"
#include "base/WebHost.h"
#include "crypto/Sha256.h"
#include "threat/RegularFile.h"
#include "threat/STIX2Parser.h"

#include <algorithm>
#include <array>
#include <mutex>

namespace sorvanite {
namespace {

// Entries here and in the decoy table are lower case and have no dot, because they are compared
// with parts of a lower-cased name that was split at its dots.
constexpr std::array<std::string_view, 10> kExecutableExtensions{
    "command", "sh", "app", "pkg", "dmg", "scpt", "osascript", "exe", "bat", "vbs",
};
constexpr std::array<std::string_view, 10> kDecoyExtensions{
    "pdf", "doc", "docx", "xls", "xlsx", "jpg", "jpeg", "png", "txt", "zip",
};
// The values come in pairs, each with its byte-reversed twin, so a header matches whichever byte
// order the file was written in.
constexpr std::array<std::uint32_t, 6> kMachOMagics{
    0xFEEDFACE, 0xCEFAEDFE, 0xFEEDFACF, 0xCFFAEDFE, 0xCAFEBABE, 0xBEBAFECA,
};
// Bounds the memory used for hashing whatever the file's size, and is also the largest view a
// visitor of streamingSHA256 gets in one call.
constexpr std::size_t kDigestChunkBytes = 65536;

constexpr std::string_view kDownloadHeuristicSource = "Sorvanite Download Heuristic";
constexpr std::string_view kLinkVerifierSource = "Sorvanite Link Verifier";

template<typename Table, typename Value>
bool contains(const Table& table, const Value& value)
{
    return std::ranges::find(table, value) != table.end();
}

// The matched value is what was checked and the indicator's value is what it was found by; the two
// can differ, as when a subdomain hits its parent's entry. A listed indicator always gives
// critical severity.
SpywareMatch indicatorMatch(IoCType type, std::string matchedValue, const SpywareIoC& indicator)
{
    return SpywareMatch(Uuid::randomOrNil(), FindingSeverity::critical, type, std::move(matchedValue), indicator.value(),
                        indicator.sharedCampaign(), indicator.sharedSource(), indicator.sharedDescription());
}

// With no indicator behind the match, the caller supplies the severity and every text, and the
// type is always heuristic.
SpywareMatch heuristicMatch(FindingSeverity severity, std::string matchedValue, std::string indicatorValue,
                            std::string_view campaign, std::string_view source, std::string details)
{
    return SpywareMatch(Uuid::randomOrNil(), severity, IoCType::heuristic, std::move(matchedValue), std::move(indicatorValue),
                        std::string(campaign), std::string(source), std::move(details));
}

// Splits at `separator`, dropping empty parts.
std::vector<std::string_view> nonEmptyParts(std::string_view text, char separator)
{
    // The views point into `text`, so the caller must keep that string alive while it uses the
    // parts.
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    // `start` may equal the size, after a trailing separator or for an empty text; that last pass
    // finds an empty part, drops it and ends the loop. "a..b" split at '.' gives "a" and "b".
    while (start <= text.size()) {
        std::size_t end = text.find(separator, start);
        if (end == std::string_view::npos)
            end = text.size();
        if (end > start)
            parts.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

// The host that a URL leads a browser to, in the form indicators are stored in; for a URL that a
// browser would not load, or one of another scheme, the host as the URL names it.
std::string checkedHost(const Url& url)
{
    if (auto host = WebHost::ofAddress(url.absoluteString()))
        return STIX2Parser::normalizeDomain(WebHost::indicatorForm(*host));
    return STIX2Parser::normalizeDomain(url.host().value_or(""));
}

// A host or domain as text, normalised, then in the form a browser would connect to when it is
// one (an IPv6 address may come without its brackets).
std::string checkedHost(std::string_view text)
{
    // Most hosts found in text already stand in that form.
    if (WebHost::isCanonicalHost(text))
        return std::string(text);
    std::string host = STIX2Parser::normalizeDomain(text);
    if (host.empty())
        return host;
    // A colon without an opening bracket is taken as a bare IPv6 address, so "::1" is parsed as
    // "[::1]".
    bool bareIPv6 = host.find(':') != std::string::npos && !host.starts_with('[');
    auto canonical = WebHost::parseHost(bareIPv6 ? "[" + host + "]" : host);
    // Text that does not parse as a host is still returned in its normalised form, so it can be
    // looked up as it stands.
    if (!canonical)
        return host;
    std::string checked = STIX2Parser::normalizeDomain(WebHost::indicatorForm(*canonical));
    // The second normalisation may leave nothing; falling back to `host` means that only text
    // which was empty after the first one gives an empty result.
    return checked.empty() ? host : checked;
}

// Calls `use` with `text` lower-cased: an ASCII text of ordinary length on the stack, any other
// through the full mapping.
template<typename Use>
void withLowercased(std::string_view text, Use&& use)
{
    // `use` gets a view of this buffer or of a temporary string, both gone once withLowercased
    // returns, so it may keep what it looked up but not the view itself.
    std::array<char, 512> buffer;
    if (text.size() <= buffer.size()) {
        unsigned char bits = 0;
        for (std::size_t i = 0; i < text.size(); ++i) {
            char c = text[i];
            // Collects the high bits of all bytes, so one test after the loop tells whether any
            // byte was outside ASCII. In that case the buffer is dropped and the full mapping
            // starts again from `text`.
            bits |= static_cast<unsigned char>(c);
            buffer[i] = c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c;
        }
        if (bits < 0x80) {
            use(std::string_view(buffer.data(), text.size()));
            return;
        }
    }
    use(UnicodeText::lowercased(text));
}

// Whether a lower-case host holds "xn--", without which it has no form in another script.
bool mayHaveUnicodeForm(std::string_view host)
{
    return host.find("xn--") != std::string_view::npos;
}

// Finds names that end in a document extension followed by an executable one. "Invoice.PDF.exe" is
// lowered and split into "invoice", "pdf" and "exe", which gives the pair ".pdf.exe"; the match
// still reports the name in its own case.
std::optional<SpywareMatch> doubleExtensionMatch(const std::string& fileName)
{
    std::string lowered = UnicodeText::lowercased(fileName);
    auto parts = nonEmptyParts(lowered, '.');
    // A stem is needed before the two extensions: "pdf.exe" has two parts and passes, and so does
    // ".pdf.exe", whose empty first part is dropped.
    if (parts.size() < 3)
        return std::nullopt;
    std::string_view executable = parts[parts.size() - 1];
    std::string_view decoy = parts[parts.size() - 2];
    if (!contains(kExecutableExtensions, executable) || !contains(kDecoyExtensions, decoy))
        return std::nullopt;
    std::string pair = "." + std::string(decoy) + "." + std::string(executable);
    return heuristicMatch(FindingSeverity::high, fileName, pair, "Heuristic: Masqueraded Executable",
                          kDownloadHeuristicSource,
                          "Double extension detected (" + pair
                              + ") \u2014 common social engineering trick to disguise an executable as a document.");
}

} // namespace

// Returns a copy rather than a pointer, so the caller can let go of the indexes and still use the
// indicator.
std::optional<SpywareIoC> SpywareIoCEngine::find(const Indexes& indexes, IoCType type, std::string_view key)
{
    if (indexes.index(type).empty())
        return std::nullopt; // not even the key's hash is needed
    if (const SpywareIoC* found = indexes.lookup(type, key))
        return *found;
    return std::nullopt;
}

// Looks up the host and then each parent domain, the most specific first: "a.b.example.com",
// "b.example.com", "example.com", "com". An indicator for a domain therefore covers its
// subdomains, and the longest listed name wins. The host must already be normalised, since no case
// is changed here.
const SpywareIoC* SpywareIoCEngine::lookupDomainChain(const Indexes& indexes, std::string_view normalizedHost)
{
    const auto& domains = indexes.index(IoCType::domain);
    if (normalizedHost.empty() || domains.empty())
        return nullptr;
    // From dot to dot: the dots counted, and an empty label seen.
    std::size_t dots = 0;
    // front() and back() need a non-empty view, which the return above ensures.
    bool emptyLabel = normalizedHost.front() == '.' || normalizedHost.back() == '.';
    for (std::size_t dot = normalizedHost.find('.'); dot != std::string_view::npos; dot = normalizedHost.find('.', dot + 1)) {
        ++dots;
        emptyLabel = emptyLabel || (dot + 1 < normalizedHost.size() && normalizedHost[dot + 1] == '.');
    }
    // The host without empty labels; usually the host itself, so nothing is copied.
    std::string rebuilt;
    std::string_view host = normalizedHost;
    if (emptyLabel) {
        for (auto label : nonEmptyParts(normalizedHost, '.')) {
            if (!rebuilt.empty())
                rebuilt.push_back('.');
            rebuilt.append(label);
        }
        // `host` now views `rebuilt`, which therefore has to be declared outside this block and
        // stay unchanged from here on.
        host = rebuilt;
        // The dropped labels took dots with them, so the count is made anew: ".a..b" has three
        // dots but its rebuilt form "a.b" has one.
        dots = static_cast<std::size_t>(std::ranges::count(host, '.'));
    }
    // A host made only of dots has no labels left.
    if (host.empty())
        return nullptr;
    // `dots` is the number of dots in the part from `start` on, and falls by one with each label
    // removed. At zero no dot is left to find, so the loop returns before the count could wrap
    // below zero.
    for (std::size_t start = 0;; --dots) {
        // A zero slot means no listed domain has this many dots, so hashing the name is skipped.
        // Names with kDotCountSlots - 1 dots or more share the last slot. The shortcut relies on
        // the slots being kept in step with the domain index, or listed domains would be passed
        // over.
        if (indexes.domainsByDotCount[std::min(dots, kDotCountSlots - 1)] > 0) {
            if (const SpywareIoC* found = indexes.lookup(IoCType::domain, host.substr(start)))
                return found;
        }
        start = host.find('.', start);
        if (start == std::string_view::npos)
            return nullptr;
        ++start;
    }
}

std::optional<SpywareMatch> SpywareIoCEngine::checkURL(const Url& url) const
{
    // Most addresses already carry their host in the form a browser gives it: that host is read
    // in place, without the full reading. It has no "xn--" label, so no form in another script.
    if (auto host = WebHost::canonicalHostOf(url.absoluteString()))
        return checkURLWithHost(url, *host, std::nullopt);
    std::string host = checkedHost(url);
    // A domain listed in its own script is found for its "xn--" form too.
    auto unicodeHost = mayHaveUnicodeForm(host) ? WebHost::unicodeForm(host) : std::nullopt;
    return checkURLWithHost(url, host, unicodeHost);
}

// Tries the whole URL first, then the host as an address, then the host's domain chain, and
// reports the first hit, so a listed URL takes precedence over its listed domain. `host` must come
// in the form checkURL prepares.
std::optional<SpywareMatch> SpywareIoCEngine::checkURLWithHost(const Url& url, std::string_view host,
                                                               const std::optional<std::string>& unicodeHost) const
{
    // One handle serves all the lookups, so they read the same set of indicators and `found` stays
    // valid until the match is built.
    auto current = indexes();
    // The URL's lower-cased text is made only when there are URL indicators to compare it with.
    const SpywareIoC* found = nullptr;
    if (!current->index(IoCType::url).empty()) {
        withLowercased(url.absoluteString(),
                       [&](std::string_view lowered) { found = current->lookup(IoCType::url, lowered); });
    }
    if (found)
        return indicatorMatch(IoCType::url, url.absoluteString(), *found);
    // An address is compared whole; walking from dot to dot makes sense for domain names only.
    if (!current->index(IoCType::ipv4).empty() && (found = current->lookup(IoCType::ipv4, host)))
        return indicatorMatch(IoCType::ipv4, std::string(host), *found);
    // The form in the host's own script is tried only after the "xn--" form has failed along its
    // whole chain. The match reports `host` in either case.
    if ((found = lookupDomainChain(*current, host)) || (unicodeHost && (found = lookupDomainChain(*current, *unicodeHost))))
        return indicatorMatch(IoCType::domain, std::string(host), *found);
    return std::nullopt;
}

// Does for bare text what checkURLWithHost does for a URL's host, in the same order: address,
// domain chain, then the chain of the form in its own script.
std::optional<SpywareMatch> SpywareIoCEngine::checkDomainOrHost(std::string_view text) const
{
    std::string host = checkedHost(text);
    if (host.empty())
        return std::nullopt;
    auto unicodeHost = mayHaveUnicodeForm(host) ? WebHost::unicodeForm(host) : std::nullopt;
    auto current = indexes();
    const SpywareIoC* found = current->index(IoCType::ipv4).empty() ? nullptr : current->lookup(IoCType::ipv4, host);
    if (!found)
        found = lookupDomainChain(*current, host);
    if (!found && unicodeHost)
        found = lookupDomainChain(*current, *unicodeHost);
    if (!found)
        return std::nullopt;
    // The hit may come from the address index or the domain index, so the type is taken from the
    // indicator itself.
    return indicatorMatch(found->type(), host, *found);
}

// A file that can't be opened or read to its end gives no match, which the caller can't tell apart
// from a file that isn't listed.
std::optional<SpywareMatch> SpywareIoCEngine::checkFileDigest(const std::filesystem::path& path) const
{
    auto digest = streamingSHA256(path);
    if (!digest)
        return std::nullopt;
    return checkFileDigest(path, *digest);
}

// Takes a digest computed earlier and looks it up as given, without changing its case, so it
// should have the form streamingSHA256 returns.
std::optional<SpywareMatch> SpywareIoCEngine::checkFileDigest(const std::filesystem::path& path,
                                                              std::string_view digest) const
{
    // Holds a copy, so the indexes are released at the end of the block, before the strings of the
    // match are put together.
    std::optional<SpywareIoC> found;
    {
        auto current = indexes();
        found = find(*current, IoCType::sha256, digest);
    }
    if (!found)
        return std::nullopt;
    return indicatorMatch(IoCType::sha256, path.filename().string() + " (" + std::string(digest) + ")", *found);
}

// Returns one match at most, the strongest evidence first: a listed digest is critical, while a
// double extension or a native header is high. The header test opens the file a second time, after
// the digest has read it through.
std::optional<SpywareMatch> SpywareIoCEngine::checkFile(const std::filesystem::path& path) const
{
    if (auto match = checkFileDigest(path))
        return match;
    std::string fileName = path.filename().string();
    if (auto match = doubleExtensionMatch(fileName))
        return match;
    if (isMachOBinary(path)) {
        return heuristicMatch(FindingSeverity::high, fileName, "Downloaded Mach-O Binary",
                              "Heuristic: Unexpected Native Executable", kDownloadHeuristicSource,
                              "Downloaded file is a native Mach-O executable binary, which is unusual and untrusted "
                              "for mobile web downloads.");
    }
    return std::nullopt;
}

// Leaves out the name and header heuristics of checkFile, so a match here always rests on a listed
// digest.
std::optional<SpywareMatch> SpywareIoCEngine::checkFileHashOnly(const std::filesystem::path& path) const
{
    return checkFileDigest(path);
}

std::optional<SpywareMatch> SpywareIoCEngine::checkFileHashOnly(const std::filesystem::path& path,
                                                                std::string_view sha256) const
{
    return checkFileDigest(path, sha256);
}

// Keeps the indexes that are current now, so a series of checks through the overloads that take a
// snapshot reads one set of indicators and doesn't fetch the indexes for every item.
SpywareIoCEngine::Snapshot SpywareIoCEngine::snapshot() const
{
    return Snapshot(indexes());
}

// Shared by the checks that need the whole text to equal a key once trimmed and lower-cased; no
// part of a name is enough.
std::optional<SpywareMatch> SpywareIoCEngine::checkExact(const Indexes& indexes, IoCType type, std::string_view input,
                                                         ReportedValue reported)
{
    // Lower-casing keeps a text that is not empty not empty.
    std::string_view trimmed = UnicodeText::trimmedView(input);
    if (trimmed.empty() || indexes.index(type).empty())
        return std::nullopt;
    const SpywareIoC* found = nullptr;
    withLowercased(trimmed, [&](std::string_view key) { found = indexes.lookup(type, key); });
    if (!found)
        return std::nullopt;
    return indicatorMatch(type, reported == ReportedValue::input ? std::string(input) : UnicodeText::lowercased(trimmed),
                          *found);
}

std::optional<SpywareMatch> SpywareIoCEngine::checkProcessName(std::string_view name) const
{
    // The temporary handle lives until the end of this full expression, so the indexes outlast the
    // whole check.
    return checkExact(*indexes(), IoCType::process, name, ReportedValue::input);
}

std::optional<SpywareMatch> SpywareIoCEngine::checkProcessName(std::string_view name, const Snapshot& snapshot) const
{
    return checkExact(*snapshot.m_indexes, IoCType::process, name, ReportedValue::input);
}

std::optional<SpywareMatch> SpywareIoCEngine::checkFileName(std::string_view name) const
{
    return checkExact(*indexes(), IoCType::fileName, name, ReportedValue::input);
}

std::optional<SpywareMatch> SpywareIoCEngine::checkFileName(std::string_view name, const Snapshot& snapshot) const
{
    return checkExact(*snapshot.m_indexes, IoCType::fileName, name, ReportedValue::input);
}

std::optional<SpywareMatch> SpywareIoCEngine::checkBundleID(std::string_view bundleID) const
{
    return checkExact(*indexes(), IoCType::bundleID, bundleID, ReportedValue::input);
}

std::optional<SpywareMatch> SpywareIoCEngine::checkEmail(std::string_view address) const
{
    // Unlike the name checks, this one reports the address trimmed and lower-cased.
    return checkExact(*indexes(), IoCType::email, address, ReportedValue::normalized);
}

std::optional<SpywareMatch> SpywareIoCEngine::checkFilePath(std::string_view path) const
{
    return checkFilePath(*indexes(), path);
}

std::optional<SpywareMatch> SpywareIoCEngine::checkFilePath(std::string_view path, const Snapshot& snapshot) const
{
    return checkFilePath(*snapshot.m_indexes, path);
}

// Tries three kinds of match, the closest first: the whole path, a path that ends with the
// indicator, then one that holds it anywhere. The first is a single lookup, while the other two
// walk through every path indicator, so an unlisted path costs two full scans.
std::optional<SpywareMatch> SpywareIoCEngine::checkFilePath(const Indexes& indexes, std::string_view path)
{
    std::string_view trimmed = UnicodeText::trimmedView(path);
    if (trimmed.empty())
        return std::nullopt;
    const auto& paths = indexes.index(IoCType::filePath);
    if (paths.empty())
        return std::nullopt;
    const SpywareIoC* found = nullptr;
    withLowercased(trimmed, [&](std::string_view key) {
        found = indexes.lookup(IoCType::filePath, key);
        auto firstWhere = [&](auto&& holds) -> const SpywareIoC* {
            for (const auto& [indicatorKey, indicator] : paths) {
                // An empty key is a suffix and a substring of every path, and would match them
                // all.
                if (!indicatorKey.empty() && holds(indicatorKey))
                    return indicator.get();
            }
            return nullptr;
        };
        // Lets an indicator without its leading folders match: "tmp/agent" is found for
        // "/private/var/tmp/agent". If several keys fit, the first in the index's own order is
        // taken.
        if (!found)
            found = firstWhere([&](const std::string& indicatorKey) { return key.ends_with(indicatorKey); });
        // Lets an indicator that names a folder match what lies inside it: "/library/foo/" is
        // found in "/library/foo/a.bin".
        if (!found)
            found = firstWhere([&](const std::string& indicatorKey) { return key.find(indicatorKey) != std::string_view::npos; });
    });
    if (!found)
        return std::nullopt;
    return indicatorMatch(IoCType::filePath, std::string(path), *found);
}

// The text may be a URL, host, digest, address, name or path, so each reading is tried and one
// text can give several matches. They come in a fixed order: the URL, its userinfo, the exact
// lookups, the host, then Punycode.
std::vector<SpywareMatch> SpywareIoCEngine::checkIndicatorString(std::string_view text) const
{
    std::vector<SpywareMatch> matches;
    std::string trimmed = UnicodeText::trimmed(text);
    if (trimmed.empty())
        return matches;

    // "http:host/" and "https:///host/" name no host by RFC 3986, yet a browser goes to one.
    if (auto url = Url::parse(trimmed);
        url && url->scheme() && (url->host() || WebHost::ofAddress(url->absoluteString()))) {
        if (auto match = checkURL(*url))
            matches.push_back(std::move(*match));
        if (auto user = url->user(); user && !user->empty()) {
            matches.push_back(heuristicMatch(FindingSeverity::medium, trimmed, "URL userinfo phishing",
                                             "Heuristic: URL Authority Spoofing", kLinkVerifierSource,
                                             "URL contains '@' userinfo segment which can disguise the real "
                                             "destination host."));
        }
    }

    std::string lowered = UnicodeText::lowercased(trimmed);
    std::vector<SpywareIoC> hits;
    // Runs parallel to `hits`: entry i is the type under which hits[i] was found.
    std::vector<IoCType> hitTypes;
    {
        auto current = indexes();
        // The url, ipv4 and domain types are left to checkURL and checkDomainOrHost, which prepare
        // the host first. The types here need the whole lowered text to equal a key, so a path
        // gets no suffix or substring search.
        for (IoCType type : {IoCType::sha256, IoCType::email, IoCType::process, IoCType::filePath, IoCType::fileName,
                             IoCType::bundleID}) {
            if (auto found = find(*current, type, lowered)) {
                hits.push_back(std::move(*found));
                hitTypes.push_back(type);
            }
        }
    }
    for (std::size_t i = 0; i < hits.size(); ++i)
        matches.push_back(indicatorMatch(hitTypes[i], lowered, hits[i]));

    if (auto match = checkDomainOrHost(lowered)) {
        // checkURL may already have reported the same host, so a match whose indicator value is in
        // the list is not added again.
        bool listed = std::ranges::any_of(
            matches, [&](const SpywareMatch& existing) { return existing.indicatorValue() == match->indicatorValue(); });
        if (!listed)
            matches.push_back(std::move(*match));
    }
    // Looks at the whole text and needs no indicator, so it can come on top of a match for the
    // same host.
    if (lowered.find("xn--") != std::string::npos) {
        matches.push_back(heuristicMatch(FindingSeverity::medium, trimmed, "xn-- punycode",
                                         "Heuristic: IDN Homograph Risk", kLinkVerifierSource,
                                         "Input contains Punycode ('xn--'), commonly used in homograph phishing "
                                         "domains."));
    }
    return matches;
}

std::optional<std::string> SpywareIoCEngine::streamingSHA256(const std::filesystem::path& path)
{
    return streamingSHA256(path, [](ByteView) {});
}

// Hashes the file chunk by chunk and shows each chunk to `visit`, so a second analysis can share
// one pass over the file. The view is valid only during the call, as the buffer is used again.
// Without a result, `visit` may already have seen some chunks, so what it gathered covers only
// part of the file.
std::optional<std::string> SpywareIoCEngine::streamingSHA256(const std::filesystem::path& path,
                                                             const std::function<void(ByteView chunk)>& visit)
{
    auto file = RegularFile::open(path);
    if (!file)
        return std::nullopt;
    Sha256 hasher;
    std::vector<std::uint8_t> chunk(kDigestChunkBytes);
    for (;;) {
        // A read may return fewer bytes than asked for, so only the first `count` bytes are hashed
        // and shown.
        ssize_t count = RegularFile::read(*file, chunk.data(), chunk.size());
        // A failed read gives no digest: the digest of a prefix would name the wrong content.
        if (count < 0)
            return std::nullopt;
        // Zero marks the end of the file. An empty file gets here at once and gives the digest of
        // no bytes.
        if (count == 0)
            break;
        ByteView read(chunk.data(), static_cast<std::size_t>(count));
        hasher.update(read);
        visit(read);
    }
    auto digest = hasher.finish();
    if (!digest)
        return std::nullopt;
    return Hex::encode(*digest);
}

bool SpywareIoCEngine::isMachOBinary(const std::filesystem::path& path)
{
    auto file = RegularFile::open(path);
    if (!file)
        return false;
    std::array<std::uint8_t, 4> header{};
    std::size_t filled = 0;
    // Goes on after short reads until all four bytes are there; an error or a file shorter than
    // that is not Mach-O.
    while (filled < header.size()) {
        ssize_t count = RegularFile::read(*file, header.data() + filled, header.size() - filled);
        if (count <= 0)
            return false;
        filled += static_cast<std::size_t>(count);
    }
    // Puts the first byte lowest, whatever the machine's own byte order: CF FA ED FE becomes
    // 0xFEEDFACF, and FE ED FA CF becomes 0xCFFAEDFE. Both are in the table.
    std::uint32_t magic = static_cast<std::uint32_t>(header[0]) | static_cast<std::uint32_t>(header[1]) << 8
        | static_cast<std::uint32_t>(header[2]) << 16 | static_cast<std::uint32_t>(header[3]) << 24;
    return contains(kMachOMagics, magic);
}

} // namespace sorvanite
