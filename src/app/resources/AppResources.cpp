/*
 * Looks up built-in files by name: `bytes` and `dataURI` both go through `find`, which scans the
 * table from `all` and takes the first match.
 */
#include "resources/AppResources.h"

#include "base/Base64.h"

#include <algorithm>

namespace sorvanite {

std::optional<AppResource> AppResources::find(std::string_view name)
{
    auto resources = all();
    auto found = std::ranges::find(resources, name, &AppResource::name);
    if (found == resources.end())
        return std::nullopt;
    return *found;
}

ByteView AppResources::bytes(std::string_view name)
{
    auto resource = find(name);
    // An unknown name and a resource without content look the same to the caller.
    return resource ? resource->bytes : ByteView{};
}

std::optional<std::string> AppResources::dataURI(std::string_view name)
{
    auto resource = find(name);
    if (!resource)
        return std::nullopt;
    std::string uri = "data:";
    uri += resource->mimeType;
    uri += ";base64,";
    uri += Base64::encode(resource->bytes);
    return uri;
}

} // namespace sorvanite
