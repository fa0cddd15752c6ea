#pragma once

#include "engine/pages/InternalPage.h"
#include "threat/SpywareMatch.h"
#include "tls/TLSInspectionResult.h"
#include "tunnel/QuantumVPNMode.h"

#include <string_view>

// The pages the browser shows in place of a page it refused or lost. None carries a script; their
// only actions are links of the browser's own schemes (and the error page's retry link). Every
// inserted value is escaped, so hostile hosts, indicators or error texts show as text.
namespace sorvanite::BlockPages {

// The spyware shield stopped a navigation to `targetAddress` (its absolute text) on `match`.
InternalPage renderSpywareBlockPage(std::string_view targetAddress, const SpywareMatch& match);

// The kill switch stopped a navigation while the tunnel of the saved `mode` is not up.
InternalPage renderVPNKillSwitchBlockPage(std::string_view targetAddress, QuantumVPNMode mode);

// Post-quantum-only mode: `committedAddress` negotiated the classical exchange of `result`. The
// page offers to go home or to proceed through a "sorvanite-allow-classical" link.
InternalPage renderHxDowngradeWarning(std::string_view committedAddress, const TLSInspectionResult& result);

// A provisional load of `failingAddress` (possibly empty) failed with `errorDescription`. Only the
// document: the caller sets the tab's fields itself.
InternalPage renderErrorPage(std::string_view failingAddress, std::string_view errorDescription);

} // namespace sorvanite::BlockPages
