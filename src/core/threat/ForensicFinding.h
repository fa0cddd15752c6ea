#pragma once

#include "base/JsonDecodingError.h"
#include "base/Uuid.h"
#include "threat/FindingSeverity.h"
#include "threat/SharedText.h"

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace sorvanite {

// One observation of a scan. Immutable; identified by `id`. A finding made from an indicator
// holds the indicator's description and campaign as shared texts, so that the many findings of
// one feed object cost one copy of them between them, whatever their length; the findings of one
// file share its path the same way. A finding that sums up matches not listed one by one stands
// for all of them: `matchCount` says how many (1 for any other finding).
class ForensicFinding {
public:
    // Long texts are shown (in the reports' exports and on the screen) cut to this many
    // user-visible characters, followed by shortenedMark.
    static constexpr std::size_t shownCharacters = 256;
    static constexpr std::string_view shortenedMark = "\u2026";
    // The most matches one finding may stand for, as a stored report gives it: more than any scan
    // could count, few enough that no count is near the limits of its type.
    static constexpr std::int64_t largestMatchCount = 1'000'000'000'000;

    // `total` and `more` (neither negative) added up, or the largest std::int64_t when the sum
    // would pass it: counts of matches are summed with it, so that no sum overflows, whatever the
    // findings it adds up.
    static std::int64_t addedCounts(std::int64_t total, std::int64_t more);

    ForensicFinding(Uuid id, std::string category, FindingSeverity severity, std::string title,
                    std::string pathOrTarget, std::string details, std::optional<std::string> matchedCampaign)
        : ForensicFinding(id, std::move(category), severity, std::move(title), SharedText(std::move(pathOrTarget)),
                          SharedText(std::move(details)),
                          matchedCampaign ? std::optional(SharedText(std::move(*matchedCampaign))) : std::nullopt)
    {
    }
    ForensicFinding(Uuid id, std::string category, FindingSeverity severity, std::string title,
                    std::string pathOrTarget, SharedText details, std::optional<SharedText> matchedCampaign)
        : ForensicFinding(id, std::move(category), severity, std::move(title), SharedText(std::move(pathOrTarget)),
                          std::move(details), std::move(matchedCampaign))
    {
    }
    ForensicFinding(Uuid id, std::string category, FindingSeverity severity, std::string title,
                    SharedText pathOrTarget, SharedText details, std::optional<SharedText> matchedCampaign,
                    std::int64_t matchCount = 1)
        : m_id(id)
        , m_category(std::move(category))
        , m_severity(severity)
        , m_title(std::move(title))
        , m_pathOrTarget(std::move(pathOrTarget))
        , m_details(std::move(details))
        , m_matchedCampaign(std::move(matchedCampaign))
        , m_matchCount(matchCount)
    {
    }

    const Uuid& id() const { return m_id; }
    const std::string& category() const { return m_category; }
    FindingSeverity severity() const { return m_severity; }
    const std::string& title() const { return m_title; }
    const std::string& pathOrTarget() const { return m_pathOrTarget.text(); }
    const std::string& details() const { return m_details.text(); }
    // A view of the finding's own text: valid while the finding (or a copy of it) lives.
    std::optional<std::string_view> matchedCampaign() const
    {
        return m_matchedCampaign ? std::optional<std::string_view>(m_matchedCampaign->text()) : std::nullopt;
    }
    // The same texts, for a value that shares them.
    const SharedText& sharedPathOrTarget() const { return m_pathOrTarget; }
    const SharedText& sharedDetails() const { return m_details; }
    const std::optional<SharedText>& sharedMatchedCampaign() const { return m_matchedCampaign; }
    // How many matches (or observations) the finding stands for: more than 1 for one that sums
    // up those not listed.
    std::int64_t matchCount() const { return m_matchCount; }

    bool operator==(const ForensicFinding&) const = default;

    // `text` as it is shown: whole when it has at most shownCharacters user-visible characters,
    // else its first shownCharacters followed by shortenedMark. Costs a bounded amount whatever
    // the text's length (only its first bytes are read); invalid UTF-8 becomes U+FFFD.
    static std::string shownText(std::string_view text);

    // Members "id", "category", "severity", "title", "pathOrTarget", "details" (required) and
    // "matchedCampaign" (written only when present; missing or null reads as absent), and
    // "matchCount" (written only when it is not 1; missing reads as 1; read only from 1 to
    // largestMatchCount: a finding stands for at least one match). The details and the
    // campaign are written as shownText gives them.
    nlohmann::ordered_json toJson() const;
    // Throws JsonDecodingError.
    static ForensicFinding fromJson(const nlohmann::json& object);

private:
    Uuid m_id;
    std::string m_category;
    FindingSeverity m_severity;
    std::string m_title;
    SharedText m_pathOrTarget;
    SharedText m_details;
    std::optional<SharedText> m_matchedCampaign;
    std::int64_t m_matchCount = 1;
};

} // namespace sorvanite
