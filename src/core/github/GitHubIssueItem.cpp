#include "github/GitHubIssueItem.h"

#include "github/GitHubJsonFields.h"

namespace sorvanite {

using namespace GitHubJsonFields;

GitHubIssueItem GitHubIssueItem::decode(const Json& json, std::string_view path)
{
    JsonReader::requireObject(json, path);
    GitHubIssueItem item;
    item.number = requiredInteger(json, "number", path);
    item.title = requiredText(json, "title", path);
    item.state = requiredText(json, "state", path);
    item.html_url = requiredText(json, "html_url", path);
    if (const Json* user = JsonReader::optionalMember(json, "user")) {
        std::string userPath = memberPath(path, "user");
        JsonReader::requireObject(*user, userPath);
        item.user = UserStub{requiredText(*user, "login", userPath)};
    }
    if (const Json* marker = JsonReader::optionalMember(json, "pull_request")) {
        std::string markerPath = memberPath(path, "pull_request");
        JsonReader::requireObject(*marker, markerPath);
        item.pull_request = PRMarker{optionalString(*marker, "html_url", markerPath)};
    }
    item.created_at = optionalString(json, "created_at", path);
    return item;
}

} // namespace sorvanite
