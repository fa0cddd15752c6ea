#include "webkit/HttpsUpgradeMessage.h"

namespace sorvanite::HttpsUpgradeMessage {

GVariant* encode(std::string_view plainAddress)
{
    if (!g_utf8_validate(plainAddress.data(), static_cast<gssize>(plainAddress.size()), nullptr))
        return nullptr;
    return g_variant_new_take_string(g_strndup(plainAddress.data(), plainAddress.size()));
}

std::optional<std::string> decode(GVariant* variant)
{
    if (!variant || !g_variant_is_of_type(variant, G_VARIANT_TYPE_STRING))
        return std::nullopt;
    return std::string(g_variant_get_string(variant, nullptr));
}

} // namespace sorvanite::HttpsUpgradeMessage
