/*
 * Sorts each incoming finding into a kind, then either lists it or adds it to that kind's left-out
 * tally. Both addFile overloads advance the file counter first, because leaveOut uses it to tell
 * whether a kind has already been counted for the current file. Kinds live in one vector and are
 * referred to by index from the two lookup maps and from the left-out order. The rvalue-only take
 * ends the gathering: it moves the list out and appends a sum for each tallied kind.
 */
#include "forensics/BoundedFindingList.h"

namespace sorvanite {
namespace {

// The key of a kind: category, severity, then the campaign or the title, told apart.
std::string kindKey(const std::string& category, FindingSeverity severity, std::string_view title,
                    const std::optional<SharedText>& campaign)
{
    // The marker "c" or "t" keeps a campaign and a title with the same text in separate kinds.
    std::string key = category;
    key += '\x1f';
    key += rawValue(severity);
    if (campaign) {
        // The literal is split because "\x1fc" would be read as one longer hex escape.
        key += "\x1f" "c";
        key += campaign->text();
    } else {
        key += "\x1f" "t";
        key += title;
    }
    return key;
}

std::string plural(std::int64_t count, std::string_view one, std::string_view many)
{
    return std::to_string(count) + " " + std::string(count == 1 ? one : many);
}

} // namespace

BoundedFindingList::BoundedFindingList(std::string target, std::size_t perKind, std::size_t inAll)
    : m_target(std::move(target)), m_perKind(perKind), m_inAll(inAll)
{
}

// The reference points into m_kinds, so it holds only until another kind is added; callers finish
// with it before looking up the next.
BoundedFindingList::Kind& BoundedFindingList::kindOf(const std::string& category, FindingSeverity severity,
                                                     std::string_view title,
                                                     const std::optional<SharedText>& campaign)
{
    // The findings of one indicator share its stored campaign, which the kind holds: the kind is
    // found by the text's address then, without reading a campaign of any length.
    if (campaign) {
        if (auto byStorage = m_kindByCampaignStorage.find(&campaign->text());
            byStorage != m_kindByCampaignStorage.end()) {
            for (std::size_t index : byStorage->second) {
                Kind& kind = m_kinds[index];
                // One campaign text can belong to several kinds that differ in severity or
                // category, so both are compared.
                if (kind.severity == severity && kind.category == category)
                    return kind;
            }
        }
    }
    // Equal campaign text stored at another address still reaches the same kind here. That address
    // is not recorded, since the kind does not keep its storage alive.
    auto [at, added] = m_kindIndex.try_emplace(kindKey(category, severity, title, campaign), m_kinds.size());
    if (added) {
        m_kinds.push_back({
            .category = category,
            .severity = severity,
            .title = campaign ? std::string() : std::string(title),
            .campaign = campaign,
        });
        if (campaign)
            m_kindByCampaignStorage[&campaign->text()].push_back(at->second);
    }
    return m_kinds[at->second];
}

BoundedFindingList::Kind& BoundedFindingList::kindOf(const ForensicFinding& finding)
{
    return kindOf(finding.category(), finding.severity(), finding.title(), finding.sharedMatchedCampaign());
}

void BoundedFindingList::leaveOut(Kind& kind, std::int64_t matches)
{
    // Must be tested before the count below rises: zero means this kind is not yet in m_leftOut.
    // The index comes from the element's position, so `kind` has to be an element of m_kinds.
    if (kind.leftOutFiles == 0)
        m_leftOut.push_back(static_cast<std::size_t>(&kind - m_kinds.data()));
    kind.leftOutMatches = ForensicFinding::addedCounts(kind.leftOutMatches, matches);
    // File numbers start at 1, so the initial 0 matches no file. Three findings left out of file 5
    // raise leftOutFiles once.
    if (kind.lastLeftOutFile != m_files) {
        kind.lastLeftOutFile = m_files;
        ++kind.leftOutFiles;
    }
}

void BoundedFindingList::add(ForensicFinding finding)
{
    Kind& kind = kindOf(finding);
    // With limits 1000 and 4000, four full kinds fill the list; a fifth kind still gets its first
    // finding in, as number 4001, and its second is left out.
    if (kind.listed == 0 || (kind.listed < m_perKind && m_listed.size() < m_inAll)) {
        ++kind.listed;
        m_listed.push_back(std::move(finding));
        return;
    }
    leaveOut(kind, finding.matchCount());
}

void BoundedFindingList::addFile(FindingList found)
{
    ++m_files;
    for (auto& finding : found)
        add(std::move(finding));
}

void BoundedFindingList::addFile(FileFindings found)
{
    ++m_files;
    for (auto& finding : found.findings)
        add(std::move(finding));
    std::optional<SharedText> campaign;
    for (auto& first : found.firstsPastLimit) {
        // Set afresh in each round, as listing the finding below moves it away.
        campaign = std::move(first.campaign);
        Kind& kind = kindOf(found.category, FindingSeverity::critical, first.title, campaign);
        if (kind.listed > 0) {
            leaveOut(kind, 1);
            continue;
        }
        ++kind.listed;
        m_listed.push_back(ForensicFinding(Uuid::randomOrNil(), found.category, FindingSeverity::critical,
                                           std::string(first.title), found.target, std::move(first.details),
                                           std::move(campaign)));
    }
    for (auto& finding : found.summaries)
        add(std::move(finding));
}

ForensicFinding BoundedFindingList::summingFinding(const Kind& kind) const
{
    std::string where = " found in " + plural(kind.leftOutFiles, "file", "files") + " and "
        + (kind.leftOutMatches == 1 ? "is" : "are") + " not listed.";
    if (kind.campaign) {
        std::string details = plural(kind.leftOutMatches, "more match of ", "more matches of ")
            + ForensicFinding::shownText(kind.campaign->text()) + (kind.leftOutMatches == 1 ? " was" : " were") + where;
        return ForensicFinding(Uuid::randomOrNil(), kind.category, kind.severity,
                               std::string(ForensicFindings::moreMatchesTitle), m_target,
                               SharedText(std::move(details)), kind.campaign, kind.leftOutMatches);
    }
    std::string details = plural(kind.leftOutMatches, "more finding titled '", "more findings titled '")
        + ForensicFinding::shownText(kind.title) + (kind.leftOutMatches == 1 ? "' was" : "' were") + where;
    return ForensicFinding(Uuid::randomOrNil(), kind.category, kind.severity, "More Findings Not Listed", m_target,
                           SharedText(std::move(details)), std::nullopt, kind.leftOutMatches);
}

FindingList BoundedFindingList::take() &&
{
    FindingList findings = std::move(m_listed);
    findings.reserve(findings.size() + m_leftOut.size());
    for (std::size_t index : m_leftOut)
        findings.push_back(summingFinding(m_kinds[index]));
    return findings;
}

} // namespace sorvanite
