#include "engine/pages/PageResources.h"

#include "base/Base64.h"
#include "base/FileDescriptor.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sorvanite {
namespace {

// The whole file, when it is a regular file reached without a final symbolic link and holds at
// most `limit` bytes. The limit is checked against the size before reading and again while
// reading, so a file that grows meanwhile is refused too.
std::optional<std::string> readBoundedRegularFile(const std::filesystem::path& path, std::size_t limit)
{
    // O_NONBLOCK: a FIFO put in place of the image must not hold the page up waiting for a writer.
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!file)
        return std::nullopt;
    struct stat info {};
    if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < 0
        || static_cast<std::uintmax_t>(info.st_size) > limit)
        return std::nullopt;

    std::string content;
    content.reserve(static_cast<std::size_t>(info.st_size));
    char buffer[64 * 1024];
    for (;;) {
        ssize_t count = ::read(file.get(), buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return std::nullopt;
        if (count == 0)
            return content;
        if (content.size() + static_cast<std::size_t>(count) > limit)
            return std::nullopt;
        content.append(buffer, static_cast<std::size_t>(count));
    }
}

} // namespace

PageResources PageResources::inFolder(const std::filesystem::path& folder)
{
    return {[logo = folder / "logo-startpage.png"] { return imageDataURI(logo, "image/png"); },
            [wallpaper = folder / "background.jpg"] { return imageDataURI(wallpaper, "image/jpeg"); }};
}

std::optional<std::string> PageResources::logoDataURI() const
{
    if (!logo)
        return std::nullopt;
    return logo();
}

std::optional<std::string> PageResources::wallpaperDataURI() const
{
    if (!wallpaper)
        return std::nullopt;
    return wallpaper();
}

std::optional<std::string> PageResources::imageDataURI(const std::filesystem::path& file, std::string_view mediaType)
{
    if (file.empty())
        return std::nullopt;
    auto content = readBoundedRegularFile(file, maximumImageBytes);
    if (!content)
        return std::nullopt;
    return "data:" + std::string(mediaType) + ";base64," + Base64::encode(asBytes(*content));
}

} // namespace sorvanite
