/*
 * Stores re-issued addresses as absolute strings in a set, so repeats add nothing.
 */
#include "engine/policy/ReissueMemory.h"

namespace sorvanite {

void ReissueMemory::remember(const NavigationDecision& decision)
{
    if (const auto* reissue = decision.as<NavigationDecision::Reissue>())
        m_addresses.insert(reissue->address.absoluteString());
}

} // namespace sorvanite
