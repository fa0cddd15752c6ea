#include "github/GitHubJsonFields.h"

namespace sorvanite::GitHubJsonFields {

std::string requiredText(const Json& object, std::string_view key, std::string_view parent)
{
    return JsonReader::readString(JsonReader::requiredMember(object, key, parent), memberPath(parent, key));
}

std::int64_t requiredInteger(const Json& object, std::string_view key, std::string_view parent)
{
    std::string path = memberPath(parent, key);
    return JsonReader::readInt<std::int64_t>(JsonReader::requiredMember(object, key, parent),
                                             std::numeric_limits<std::int64_t>::min(),
                                             std::numeric_limits<std::int64_t>::max(), path);
}

} // namespace sorvanite::GitHubJsonFields
