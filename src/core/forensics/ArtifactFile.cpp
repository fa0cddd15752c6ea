#include "forensics/ArtifactFile.h"

#include "threat/RegularFile.h"

#include <algorithm>
#include <limits>
#include <new>
#include <stdexcept>
#include <sys/stat.h>

namespace sorvanite::ArtifactFile {
namespace {

constexpr std::size_t kChunkBytes = 64 * 1024;

// Appends up to `limit` bytes; false when a read fails.
bool readInto(const FileDescriptor& file, std::string& bytes, std::size_t limit)
{
    while (bytes.size() < limit) {
        std::size_t filled = bytes.size();
        std::size_t wanted = std::min(kChunkBytes, limit - filled);
        ssize_t count = 0;
        // The operation works from `filled`, not from the size it is handed: libstdc++ 12 hands it
        // the grown capacity instead of the requested size when the string reallocates.
        bytes.resize_and_overwrite(filled + wanted, [&](char* data, std::size_t) {
            count = RegularFile::read(file, data + filled, wanted);
            return filled + static_cast<std::size_t>(std::max<ssize_t>(count, 0));
        });
        if (count < 0)
            return false;
        if (count == 0)
            break;
    }
    return true;
}

std::optional<std::string> read(const std::filesystem::path& path, std::size_t limit)
{
    auto file = RegularFile::open(path);
    if (!file)
        return std::nullopt;
    struct stat info {};
    if (::fstat(file->get(), &info) != 0)
        return std::nullopt;
    try {
        std::string bytes;
        // One more than the size, so that the read that meets the end needs no second allocation.
        bytes.reserve(std::min(limit, static_cast<std::size_t>(info.st_size) + 1));
        if (!readInto(*file, bytes, limit))
            return std::nullopt;
        return bytes;
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    } catch (const std::length_error&) {
        return std::nullopt;
    }
}

} // namespace

std::optional<std::string> readWhole(const std::filesystem::path& path, std::size_t maximumBytes)
{
    // One byte more than allowed tells a file at the limit from one beyond it.
    std::size_t limit = maximumBytes == std::numeric_limits<std::size_t>::max() ? maximumBytes : maximumBytes + 1;
    auto bytes = read(path, limit);
    if (!bytes || bytes->size() > maximumBytes)
        return std::nullopt;
    return bytes;
}

std::optional<std::string> readPrefix(const std::filesystem::path& path, std::size_t count)
{
    return read(path, count);
}

} // namespace sorvanite::ArtifactFile
