#include "webkit/PageRequestRulesMessage.h"

namespace sorvanite::PageRequestRulesMessage {

namespace {
constexpr const char* variantType = "(bb)";
}

GVariant* encode(const PageRequestRules& rules)
{
    return g_variant_new(variantType, static_cast<gboolean>(rules.upgradeToHttps),
                         static_cast<gboolean>(rules.stripTrackingParameters));
}

std::optional<PageRequestRules> decode(GVariant* variant)
{
    if (!variant || !g_variant_is_of_type(variant, G_VARIANT_TYPE(variantType)))
        return std::nullopt;
    gboolean upgrade = FALSE;
    gboolean strip = FALSE;
    g_variant_get(variant, variantType, &upgrade, &strip);
    return PageRequestRules{upgrade != FALSE, strip != FALSE};
}

} // namespace sorvanite::PageRequestRulesMessage
