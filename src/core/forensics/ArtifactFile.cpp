#include "forensics/ArtifactFile.h"

#include "base/FileDescriptor.h"

#include <cerrno>
#include <fcntl.h>
#include <limits>
#include <new>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace sorvanite::ArtifactFile {
namespace {

constexpr std::size_t kChunkBytes = 64 * 1024;

// O_NONBLOCK keeps a FIFO from blocking the open; it changes nothing for a regular file.
std::optional<FileDescriptor> openRegularFile(const std::filesystem::path& path, std::size_t* size = nullptr)
{
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!file)
        return std::nullopt;
    struct stat info {};
    if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    if (size)
        *size = static_cast<std::size_t>(info.st_size);
    return file;
}

// Appends up to `limit` bytes; false when a read fails.
bool readInto(const FileDescriptor& file, Bytes& bytes, std::size_t limit)
{
    while (bytes.size() < limit) {
        std::size_t wanted = std::min(kChunkBytes, limit - bytes.size());
        std::size_t filled = bytes.size();
        bytes.resize(filled + wanted);
        ssize_t count = ::read(file.get(), bytes.data() + filled, wanted);
        if (count < 0 && errno == EINTR) {
            bytes.resize(filled);
            continue;
        }
        bytes.resize(filled + static_cast<std::size_t>(std::max<ssize_t>(count, 0)));
        if (count < 0)
            return false;
        if (count == 0)
            break;
    }
    return true;
}

} // namespace

std::optional<Bytes> readAll(const std::filesystem::path& path)
{
    std::size_t size = 0;
    auto file = openRegularFile(path, &size);
    if (!file)
        return std::nullopt;
    // A file too large to hold in memory is one that cannot be read.
    try {
        Bytes bytes;
        bytes.reserve(size);
        if (!readInto(*file, bytes, std::numeric_limits<std::size_t>::max()))
            return std::nullopt;
        return bytes;
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    } catch (const std::length_error&) {
        return std::nullopt;
    }
}

std::optional<Bytes> readPrefix(const std::filesystem::path& path, std::size_t count)
{
    auto file = openRegularFile(path);
    if (!file)
        return std::nullopt;
    Bytes bytes;
    bytes.reserve(count);
    if (!readInto(*file, bytes, count))
        return std::nullopt;
    return bytes;
}

} // namespace sorvanite::ArtifactFile
