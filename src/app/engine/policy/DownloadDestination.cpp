/*
 * Turns a suggested file name into a free path in the downloads folder. The name is cleaned, then
 * shortened, and only then joined to the folder and tested; random prefixes are drawn only while
 * the path is taken. Failures come back as an empty optional or false.
 */
#include "engine/policy/DownloadDestination.h"

#include "base/Uuid.h"
#include "github/GitHubToolkit.h"

namespace sorvanite::DownloadDestination {

namespace {

// Together with the "-" these are the 7 bytes that maximumNameBytes sets aside, so both must
// change together.
constexpr std::size_t kPrefixLength = 6;
constexpr int kPrefixTries = 8;
constexpr std::size_t kMaximumExtensionBytes = 16;

bool isContinuationByte(char c)
{
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// The first bytes of `text`, at most `maximumBytes`, never ending inside a UTF-8 sequence.
std::string_view utf8Prefix(std::string_view text, std::size_t maximumBytes)
{
    if (text.size() <= maximumBytes)
        return text;
    std::size_t end = maximumBytes;
    // Looks at the first byte to be dropped: cutting "aé" (61 C3 A9) to 2 bytes finds A9, steps
    // back to C3 and keeps "a".
    while (end > 0 && isContinuationByte(text[end]))
        --end;
    return text.substr(0, end);
}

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
    // True only when the folder was newly made, so an existing folder keeps its permissions.
    if (std::filesystem::create_directories(folder, error))
        std::filesystem::permissions(folder, std::filesystem::perms::owner_all, error);
    return std::filesystem::is_directory(folder, error);
}

std::string safeName(std::string_view suggestedFilename)
{
    return fittedName(GitHubToolkit::sanitizeFilename(suggestedFilename, fallbackName));
}

std::string fittedName(std::string_view name, std::size_t maximumBytes)
{
    if (name.size() <= maximumBytes)
        return std::string(name);
    std::string_view extension;
    // The size counts the dot, hence the + 1. A leading dot, as in ".profile", starts no
    // extension.
    if (auto dot = name.rfind('.'); dot != std::string_view::npos && dot > 0 &&
                                    name.size() - dot <= kMaximumExtensionBytes + 1 && name.size() - dot < maximumBytes)
        extension = name.substr(dot);
    // With the default 237 bytes, a 300-byte name ending in ".pdf" keeps up to 233 bytes of stem.
    std::string_view stem = name.substr(0, name.size() - extension.size());
    return std::string(utf8Prefix(stem, maximumBytes - extension.size())) + std::string(extension);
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
    // Tests the plain name and up to 8 prefixed ones. Prefixes don't pile up, as each is put
    // before the original name.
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
    // A missing path may also be reported as an error, so only not_found counts as free.
    if (error)
        return status.type() != std::filesystem::file_type::not_found;
    return std::filesystem::exists(status);
}

} // namespace sorvanite::DownloadDestination
