#include "engine/policy/DownloadDestination.h"

#include "base/Uuid.h"
#include "github/GitHubToolkit.h"

namespace sorvanite::DownloadDestination {

namespace {

constexpr std::size_t kPrefixLength = 6;
constexpr int kPrefixTries = 8;

} // namespace

std::optional<std::filesystem::path> launchFolderIn(const std::filesystem::path& parent)
{
    auto uuid = Uuid::tryRandom();
    if (!uuid)
        return std::nullopt;
    return parent / (std::string(folderPrefix) + uuid->string());
}

bool ensureFolder(const std::filesystem::path& folder)
{
    std::error_code error;
    if (std::filesystem::create_directories(folder, error))
        std::filesystem::permissions(folder, std::filesystem::perms::owner_all, error);
    return std::filesystem::is_directory(folder, error);
}

std::string safeName(std::string_view suggestedFilename)
{
    return GitHubToolkit::sanitizeFilename(suggestedFilename, fallbackName);
}

std::optional<std::string> randomPrefix()
{
    auto uuid = Uuid::tryRandom();
    if (!uuid)
        return std::nullopt;
    return uuid->string().substr(0, kPrefixLength);
}

std::optional<std::filesystem::path> choose(const std::filesystem::path& folder, std::string_view suggestedFilename,
                                            const std::function<bool(const std::filesystem::path&)>& isTaken,
                                            const std::function<std::optional<std::string>()>& uniquePrefix)
{
    std::string name = safeName(suggestedFilename);
    auto destination = folder / name;
    for (int tries = 0; isTaken(destination); ++tries) {
        auto prefix = tries < kPrefixTries ? uniquePrefix() : std::nullopt;
        if (!prefix)
            return std::nullopt;
        destination = folder / (*prefix + "-" + name);
    }
    return destination;
}

bool existsOnDisk(const std::filesystem::path& path)
{
    std::error_code error;
    auto status = std::filesystem::symlink_status(path, error);
    if (error)
        return status.type() != std::filesystem::file_type::not_found;
    return std::filesystem::exists(status);
}

} // namespace sorvanite::DownloadDestination
