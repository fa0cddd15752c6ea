/*
 * Takes known campaign and click-tracking items out of a web address's query and reports how many
 * went. An address without a web scheme comes back unchanged with a count of 0. Only an item's
 * name decides, never its value.
 */
#include "base/WebScheme.h"
#include "base/UrlQuery.h"
#include "shields/TrackerBlocker.h"

namespace sorvanite::TrackerBlocker {

const std::unordered_set<std::string_view>& trackingQueryParameters()
{
    static const std::unordered_set<std::string_view> names{
        "utm_source", "utm_medium",  "utm_campaign", "utm_term",    "utm_content", "utm_id",    "utm_cid",
        "utm_reader", "fbclid",      "gclid",        "dclid",       "gbraid",      "wbraid",    "msclkid",
        "yclid",      "twclid",      "ttclid",       "sccid",       "mc_cid",      "mc_eid",    "igshid",
        "igsh",       "_hsenc",      "_hsmi",        "mkt_tok",     "vero_id",     "vero_conv", "oly_enc_id",
        "oly_anon_id", "rb_clickid", "s_cid",        "wickedid",    "irclickid",   "epik",      "__s",
        "hsa_cam",    "hsa_grp",     "hsa_mt",       "hsa_src",     "hsa_ad",      "hsa_acc",   "hsa_net",
        "hsa_ver",    "hsa_la",      "hsa_ol",       "hsa_kw",
    };
    return names;
}

TrackingStripResult stripTrackingParameters(const Url& url)
{
    if (!hasWebScheme(url))
        return {url, 0};
    auto removal = UrlQuery::removingItems(url, [](std::string_view name) {
        // The prefix test catches utm_ names that the set does not list, such as utm_foo; other
        // names must equal an entry exactly, so gclid goes and gclid2 stays.
        return name.starts_with("utm_") || trackingQueryParameters().contains(name);
    });
    return {std::move(removal.url), removal.removedCount};
}

} // namespace sorvanite::TrackerBlocker
