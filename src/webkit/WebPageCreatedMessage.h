#pragma once

#include <cstdint>
#include <glib.h>
#include <optional>

// How the web process extension tells a tab that one of the tab's web processes made a page, the
// page a load runs in: a user message of this name to the tab's web context, which carries the
// page's identifier. When WebKit loads another site's page in a new web process, the page made
// there is the first sign that the load goes on. Shared by the app and the extension.
namespace sorvanite::WebPageCreatedMessage {

inline constexpr const char* name = "sorvanite.web-page-created";

// A new floating variant of type "t".
inline GVariant* encode(std::uint64_t pageID)
{
    return g_variant_new_uint64(pageID);
}

// None for a missing variant or one of another type.
inline std::optional<std::uint64_t> decode(GVariant* variant)
{
    if (!variant || !g_variant_is_of_type(variant, G_VARIANT_TYPE_UINT64))
        return std::nullopt;
    return g_variant_get_uint64(variant);
}

} // namespace sorvanite::WebPageCreatedMessage
