#pragma once

#include "engine/policy/NavigationDecision.h"

#include <set>
#include <string>
#include <string_view>

namespace sorvanite {

// The addresses the navigation policy had a tab load afresh (HTTPS upgrade, tracking-parameter
// stripping) since the tab's last main-frame commit. Each address is re-issued at most once per
// commit, so a server that redirects https:// back to http://, or adds the stripped parameter
// again, cannot keep the tab re-loading for ever. One per tab; main thread only.
class ReissueMemory {
public:
    bool contains(std::string_view address) const { return m_addresses.contains(address); }

    // Remembers the address of a Reissue decision; other decisions change nothing.
    void remember(const NavigationDecision& decision);
    // At every main-frame commit of the tab.
    void forgetAtCommit() { m_addresses.clear(); }

private:
    std::set<std::string, std::less<>> m_addresses;
};

} // namespace sorvanite
