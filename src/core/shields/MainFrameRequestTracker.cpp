/*
 * Matches a request, or the address it was redirected from, against the page's address and the
 * last address sent.
 */
#include "shields/MainFrameRequestTracker.h"

namespace sorvanite {

bool MainFrameRequestTracker::isMainFrameDocument(std::string_view request, std::optional<std::string_view> redirectedFrom,
                                                  std::string_view pageAddress) const
{
    if (pageAddress.empty())
        return false;
    if (!redirectedFrom)
        return request == pageAddress;
    // An empty m_lastSent means nothing was sent yet and must match nothing.
    return *redirectedFrom == pageAddress || (!m_lastSent.empty() && *redirectedFrom == m_lastSent);
}

} // namespace sorvanite
