#include "forensics/ArtifactFile.h"

#include "threat/RegularFile.h"

#include <limits>
#include <new>
#include <stdexcept>
#include <sys/stat.h>

namespace sorvanite::ArtifactFile {
namespace {

constexpr std::size_t kChunkBytes = 64 * 1024;

// Appends up to `limit` bytes; false when a read fails.
bool readInto(const FileDescriptor& file, Bytes& bytes, std::size_t limit)
{
    while (bytes.size() < limit) {
        std::size_t wanted = std::min(kChunkBytes, limit - bytes.size());
        std::size_t filled = bytes.size();
        bytes.resize(filled + wanted);
        ssize_t count = RegularFile::read(file, bytes.data() + filled, wanted);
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
    auto file = RegularFile::open(path);
    if (!file)
        return std::nullopt;
    struct stat info {};
    if (::fstat(file->get(), &info) != 0)
        return std::nullopt;
    // A file too large to hold in memory is one that cannot be read.
    try {
        Bytes bytes;
        bytes.reserve(static_cast<std::size_t>(info.st_size));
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
    auto file = RegularFile::open(path);
    if (!file)
        return std::nullopt;
    Bytes bytes;
    bytes.reserve(count);
    if (!readInto(*file, bytes, count))
        return std::nullopt;
    return bytes;
}

} // namespace sorvanite::ArtifactFile
