/*
 * Reads one release asset from its JSON object: any other kind of value is rejected before the
 * members are read in turn, and only content_type may be missing or null.
 */
#include "github/GitHubReleaseAsset.h"

#include "github/GitHubJsonFields.h"

namespace sorvanite {

using namespace GitHubJsonFields;

GitHubReleaseAsset GitHubReleaseAsset::decode(const Json& json, std::string_view path)
{
    JsonReader::requireObject(json, path);
    GitHubReleaseAsset asset;
    asset.name = requiredText(json, "name", path);
    asset.size = requiredInteger(json, "size", path);
    asset.browser_download_url = requiredText(json, "browser_download_url", path);
    asset.content_type = optionalString(json, "content_type", path);
    return asset;
}

} // namespace sorvanite
