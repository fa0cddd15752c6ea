#pragma once

#include "forensics/ForensicFindings.h"
#include "threat/SharedText.h"
#include "threat/SpywareMatch.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace sorvanite {

// How the indicator matches of one artifact (a file, a crash report, a profile, a database) are
// cut: once `limit` findings are listed, a match is still listed when it is the first of its
// indicator (told apart by its campaign), so that every indicator that matched is named with what
// it matched; any other is left out and counted per indicator. The counts are summed up, one
// critical finding per indicator, when the artifact is done, so the findings count every match.
class CappedMatchFindings {
public:
    explicit CappedMatchFindings(std::size_t limit) : m_limit(limit) {}

    // Whether a finding for `match` is to be listed, `listed` findings of the artifact being listed
    // already. When it is, its indicator counts as named; when not, the match is counted, and the
    // finding that sums up its indicator's matches has the category and target of the first.
    bool admit(const SpywareMatch& match, std::size_t listed, std::string_view category, const SharedText& target);

    // Appends the findings that sum up the matches left out, in the order of each indicator's
    // first, and forgets them.
    void appendSummaries(FindingList& findings);

private:
    struct LeftOut {
        SpywareMatch match;
        std::string category;
        SharedText target;
        std::int64_t count = 0;
    };

    std::size_t m_limit;
    // Views of the campaigns of the matches kept in m_named.
    std::unordered_set<std::string_view> m_namedCampaigns;
    std::vector<SharedText> m_named;
    std::unordered_map<std::string_view, std::size_t> m_leftOutAt;
    std::vector<LeftOut> m_leftOut;
};

} // namespace sorvanite
