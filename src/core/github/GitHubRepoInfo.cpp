/*
 * Reads one repository's metadata from its JSON object, with the license as a nested object that
 * has its own path for error texts.
 */
#include "github/GitHubRepoInfo.h"

#include "github/GitHubJsonFields.h"

namespace sorvanite {

using namespace GitHubJsonFields;

GitHubRepoInfo GitHubRepoInfo::decode(const Json& json, std::string_view path)
{
    JsonReader::requireObject(json, path);
    GitHubRepoInfo info;
    info.full_name = requiredText(json, "full_name", path);
    info.description = optionalString(json, "description", path);
    info.html_url = requiredText(json, "html_url", path);
    info.stargazers_count = requiredInteger(json, "stargazers_count", path);
    info.forks_count = requiredInteger(json, "forks_count", path);
    info.open_issues_count = requiredInteger(json, "open_issues_count", path);
    info.language = optionalString(json, "language", path);
    info.default_branch = requiredText(json, "default_branch", path);
    // A missing or null license leaves the field empty, while one that is present but no object
    // fails the whole record.
    if (const Json* license = JsonReader::optionalMember(json, "license")) {
        std::string licensePath = memberPath(path, "license");
        JsonReader::requireObject(*license, licensePath);
        // An object without either key still gives a LicenseInfo with two empty members, which
        // compares unequal to no license.
        info.license = LicenseInfo{optionalString(*license, "spdx_id", licensePath),
                                   optionalString(*license, "name", licensePath)};
    }
    return info;
}

} // namespace sorvanite
