#pragma once

#include "forensics/FileFindings.h"
#include "forensics/ForensicFindings.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace sorvanite {

// The findings of a scan of many files, gathered at a bounded cost however many of them match.
// Findings are of one kind when they share category and severity and either come from indicators
// of one campaign or, made from no indicator, share their title. Each kind lists its first
// findings, at most `perKind` of them and, once `inAll` are listed, only the first of a kind not
// yet listed; so every indicator that matched is named at least once with what it matched. The
// findings of a kind past that bound are summed up at the end in one finding that stands for all
// the matches they stood for, so that the report's counts count every match.
class BoundedFindingList {
public:
    static constexpr std::size_t defaultPerKind = 1000;
    static constexpr std::size_t defaultInAll = 4000;

    explicit BoundedFindingList(std::string target, std::size_t perKind = defaultPerKind,
                                std::size_t inAll = defaultInAll);

    // Adds the findings of one file, in order.
    void addFile(FindingList found);
    // The same for a file whose list was cut: a first kept in brief whose indicator is named
    // already (by an earlier file) is counted, never listed again; any other is made a finding and
    // listed, naming its indicator with what it matched.
    void addFile(FileFindings found);

    // The listed findings in the order they were added, then one summing finding per kind that
    // had findings left out, in the order of the first left out: "<N> more matches of <campaign>
    // were found in <M> files and are not listed." (or "<N> more findings titled '<title>' …"),
    // with the scan's target.
    FindingList take() &&;

private:
    struct Kind {
        std::string category;
        FindingSeverity severity;
        std::string title;
        std::optional<SharedText> campaign;
        std::size_t listed = 0;
        std::int64_t leftOutMatches = 0;
        std::int64_t leftOutFiles = 0;
        std::size_t lastLeftOutFile = 0;
    };

    Kind& kindOf(const std::string& category, FindingSeverity severity, std::string_view title,
                 const std::optional<SharedText>& campaign);
    Kind& kindOf(const ForensicFinding& finding);
    void add(ForensicFinding finding);
    void leaveOut(Kind& kind, std::int64_t matches);
    ForensicFinding summingFinding(const Kind& kind) const;

    SharedText m_target;
    std::size_t m_perKind;
    std::size_t m_inAll;
    std::size_t m_files = 0;
    FindingList m_listed;
    std::unordered_map<std::string, std::size_t> m_kindIndex;
    // The kinds by the address of the campaign text they hold (which they keep alive).
    std::unordered_map<const std::string*, std::vector<std::size_t>> m_kindByCampaignStorage;
    std::vector<Kind> m_kinds;
    // The kinds with findings left out, in the order of their first.
    std::vector<std::size_t> m_leftOut;
};

} // namespace sorvanite
