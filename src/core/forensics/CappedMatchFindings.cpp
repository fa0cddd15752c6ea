#include "forensics/CappedMatchFindings.h"

namespace sorvanite {

bool CappedMatchFindings::admit(const SpywareMatch& match, std::size_t listed, std::string_view category,
                                const SharedText& target)
{
    // The keys view the match's stored campaign, which the copies kept in m_named and m_leftOut
    // share: they stay valid whatever becomes of the match.
    const SharedText& campaign = match.sharedCampaign();
    bool named = m_namedCampaigns.contains(campaign.text());
    if (listed < m_limit || !named) {
        if (!named) {
            m_named.push_back(campaign);
            m_namedCampaigns.insert(m_named.back().text());
        }
        return true;
    }
    auto [at, added] = m_leftOutAt.try_emplace(campaign.text(), m_leftOut.size());
    if (added)
        m_leftOut.push_back({match, std::string(category), target, 0});
    ++m_leftOut[at->second].count;
    return false;
}

void CappedMatchFindings::appendSummaries(FindingList& findings)
{
    for (auto& left : m_leftOut)
        findings.push_back(ForensicFindings::moreMatchesFinding(std::move(left.category), std::move(left.target),
                                                                left.count, left.match));
    m_leftOut.clear();
    m_leftOutAt.clear();
}

} // namespace sorvanite
