#include "forensics/MatchQuotes.h"

#include "forensics/ForensicFindings.h"

#include <cstdint>

namespace sorvanite {
namespace {

// The quoted value and the addresses of the indicator's stored campaign and source: texts of any
// length are told apart without being read.
std::string quoteKey(const SpywareMatch& match, bool withSource)
{
    std::string key(withSource ? "s" : "n");
    auto address = [&key](const std::string& text) {
        key += '\x1f';
        key += std::to_string(reinterpret_cast<std::uintptr_t>(&text));
    };
    address(match.campaign());
    address(match.source());
    key += '\x1f';
    key += match.matchedValue();
    return key;
}

} // namespace

SharedText MatchQuotes::quote(const SpywareMatch& match, bool withSource)
{
    std::string key = quoteKey(match, withSource);
    {
        std::lock_guard lock(m_lock);
        if (auto found = m_entries.find(key); found != m_entries.end())
            return found->second.quote;
    }
    SharedText made(withSource ? ForensicFindings::matchedText(match.matchedValue(), match)
                               : ForensicFindings::matchedTextWithoutSource(match.matchedValue(), match));
    std::lock_guard lock(m_lock);
    if (m_entries.size() < m_capacity)
        m_entries.try_emplace(std::move(key), Entry{match.sharedCampaign(), match.sharedSource(), made});
    return made;
}

} // namespace sorvanite
