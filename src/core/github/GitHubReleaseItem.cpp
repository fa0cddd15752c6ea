/*
 * Reads one release from its JSON object and hands each element of the assets array to
 * GitHubReleaseAsset::decode.
 */
#include "github/GitHubReleaseItem.h"

#include "github/GitHubJsonFields.h"

namespace sorvanite {

using namespace GitHubJsonFields;

GitHubReleaseItem GitHubReleaseItem::decode(const Json& json, std::string_view path)
{
    JsonReader::requireObject(json, path);
    GitHubReleaseItem release;
    release.tag_name = requiredText(json, "tag_name", path);
    release.name = optionalString(json, "name", path);
    release.html_url = requiredText(json, "html_url", path);
    release.published_at = optionalString(json, "published_at", path);
    release.prerelease = JsonReader::readBool(JsonReader::requiredMember(json, "prerelease", path),
                                              memberPath(path, "prerelease"));
    // One unreadable asset fails the whole release. The element path, such as "assets[2]", goes
    // along so that the error text names the exact place.
    release.assets = requiredArray(json, "assets", path, GitHubReleaseAsset::decode);
    return release;
}

} // namespace sorvanite
