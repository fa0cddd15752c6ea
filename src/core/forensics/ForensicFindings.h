#pragma once

#include "threat/ForensicFinding.h"
#include "threat/ForensicScanReport.h"
#include "threat/SpywareMatch.h"

#include <cstdint>
#include <filesystem>
#include <new>
#include <optional>
#include <string>
#include <type_traits>
#include <unordered_set>
#include <utility>
#include <vector>

namespace sorvanite {

class SpywareIoCEngine;

// The findings of one artifact or scan as they are gathered, and the keys of what was already
// reported, so that one indicator is reported once per artifact.
using FindingList = std::vector<ForensicFinding>;
using SeenKeys = std::unordered_set<std::string>;

namespace ForensicFindings {

// A finding with a fresh identifier (the nil UUID when the system random generator fails: the
// finding is kept, only its identifier is missing).
ForensicFinding make(std::string category, FindingSeverity severity, std::string title, std::string pathOrTarget,
                     std::string details, std::optional<std::string> matchedCampaign = std::nullopt);
// The same for a finding made from an indicator match: its details and campaign are the match's
// own texts, shared, not copied.
ForensicFinding make(std::string category, FindingSeverity severity, std::string title, std::string pathOrTarget,
                     const SpywareMatch& match);
ForensicFinding make(std::string category, FindingSeverity severity, std::string title, SharedText pathOrTarget,
                     const SpywareMatch& match);
// The same with details of its own and the match's campaign, shared.
ForensicFinding make(std::string category, FindingSeverity severity, std::string title, std::string pathOrTarget,
                     std::string details, const SpywareMatch& match);
ForensicFinding make(std::string category, FindingSeverity severity, std::string title, SharedText pathOrTarget,
                     SharedText details, const SpywareMatch& match);

// "Matched '<quoted>' -> <campaign> (<source>)": how findings quote the match behind them. The
// three texts are put in as ForensicFinding::shownText gives them, so the text costs a bounded
// amount whatever the indicator's texts (the finding keeps the whole campaign, shared).
std::string matchedText(std::string_view quoted, const SpywareMatch& match);
// "Matched '<quoted>' -> <campaign>", on the same terms: how address findings quote theirs.
std::string matchedTextWithoutSource(std::string_view quoted, const SpywareMatch& match);
// "<campaign> (<source>)", on the same terms.
std::string campaignAndSource(const SpywareMatch& match);

// The title of the findings that sum up indicator matches not listed one by one.
inline constexpr std::string_view moreMatchesTitle = "More Indicator Matches Not Listed";

// The critical finding that sums up the `count` matches of the match's indicator (told apart by
// its campaign) that a list cut at its limit leaves out: "More Indicator Matches Not Listed", with
// "<count> more matches of <campaign> (<source>) were found in <target> and are not listed.", the
// match's campaign, shared, and `count` as its match count.
ForensicFinding moreMatchesFinding(std::string category, SharedText pathOrTarget, std::int64_t count,
                                   const SpywareMatch& match);

// The title of the finding that says a scan did not finish.
inline constexpr std::string_view notFinishedTitle = "Scan Did Not Finish: Not Every Item Was Inspected";

// The medium finding that says `notInspected` of the scan's `items` could not be inspected for
// lack of memory, naming the first of them. A scan that makes it makes no "no known indicators
// found" finding.
ForensicFinding notFinishedFinding(std::string category, std::string pathOrTarget, std::int64_t notInspected,
                                   std::int64_t items, std::string_view firstNotInspected);

// Moves the findings of `found` to the end of `findings`, in order.
void append(FindingList& findings, FindingList found);

// The findings of one item (a file, a database, a catalogue entry): those that `scan` returns (a
// FindingList or a FileFindings), none when it throws (an item that cannot be read never sinks the
// scan around it), or no list at all when it ran out of memory: the item was not inspected, and the
// scan must say so rather than read as if it had found nothing there.
template<typename Scan, typename Found = std::invoke_result_t<Scan>>
std::optional<Found> ofOneItem(Scan&& scan) noexcept
{
    try {
        return std::forward<Scan>(scan)();
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    } catch (...) {
        return Found{};
    }
}

// A path as findings and reports name it: its bytes as UTF-8, invalid sequences replaced.
std::string pathText(const std::filesystem::path& path);

// True when a finding is critical or high.
bool hasCriticalOrHigh(const FindingList& findings);

// Sorts the findings most severe first (stable) and wraps them in a report with a fresh
// identifier, the current time and the engine's indicator count and feed names as they are now.
ForensicScanReport report(const SpywareIoCEngine& engine, std::string scanKind, std::string targetDescription,
                          std::int64_t itemsScanned, FindingList findings, std::string disclaimer,
                          std::int64_t itemsNotInspected = 0);

} // namespace ForensicFindings

} // namespace sorvanite
