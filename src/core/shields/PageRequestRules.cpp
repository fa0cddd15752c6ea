/*
 * Applies the enabled rules to one address in a fixed order, first the HTTPS upgrade and then the
 * parameter stripping, and reports a new address only when something changed.
 */
#include "shields/PageRequestRules.h"

#include "base/Url.h"
#include "shields/HttpsUpgrade.h"
#include "shields/TrackerBlocker.h"

namespace sorvanite {

std::optional<std::string> PageRequestRules::rewritten(std::string_view address, bool isMainFrameDocument) const
{
    auto url = Url::parse(address);
    if (!url)
        return std::nullopt;
    Url result = *url;
    if (upgradeToHttps && HttpsUpgrade::applies(result)) {
        // An upgrade that yields no address leaves the request alone rather than guess.
        if (auto upgraded = HttpsUpgrade::upgraded(result))
            result = std::move(*upgraded);
    }
    // Works on the upgraded address, so one call can change the scheme and drop parameters
    // together.
    if (stripTrackingParameters && isMainFrameDocument) {
        auto stripped = TrackerBlocker::stripTrackingParameters(result);
        if (stripped.strippedCount > 0)
            result = std::move(stripped.url);
    }
    if (result == *url)
        return std::nullopt;
    return result.absoluteString();
}

} // namespace sorvanite
