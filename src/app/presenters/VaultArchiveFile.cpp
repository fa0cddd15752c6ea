/*
 * Reads a whole regular file into memory under a byte limit and turns a failure into text for the
 * caller. The size from fstat refuses an oversized file before a buffer is allocated. The loop
 * then goes by the bytes that really arrive, until a read returns zero.
 */
#include "presenters/VaultArchiveFile.h"

#include "threat/RegularFile.h"

#include <cstring>
#include <sys/stat.h>

namespace sorvanite::VaultArchiveFile {
namespace {

std::string systemText(int error)
{
    return std::strerror(error);
}

std::string tooLarge(std::size_t limit)
{
    return "file too large (the limit is " + std::to_string(limit) + " bytes)";
}

} // namespace

std::expected<Bytes, std::string> read(const std::filesystem::path& path, std::size_t limit)
{
    auto file = RegularFile::open(path);
    if (!file)
        return std::unexpected(file.error() == EINVAL ? std::string("not a regular file") : systemText(file.error()));
    struct stat info {};
    if (::fstat(file->get(), &info) != 0)
        return std::unexpected(systemText(errno));
    if (static_cast<std::uintmax_t>(info.st_size) > limit)
        return std::unexpected(tooLarge(limit));

    // One byte more than the limit is asked for, so a file that grew since fstat is noticed.
    Bytes bytes(static_cast<std::size_t>(info.st_size) + 1);
    std::size_t filled = 0;
    for (;;) {
        // A full buffer means the file outgrew the size fstat gave: 10 bytes reported make a
        // buffer of 11, which fills only after growth and then becomes 22. Capping it at limit + 1
        // leaves room for one excess byte, which is refused here.
        if (filled == bytes.size()) {
            if (bytes.size() > limit)
                return std::unexpected(tooLarge(limit));
            bytes.resize(std::min(limit + 1, bytes.size() * 2));
        }
        ssize_t count = RegularFile::read(*file, bytes.data() + filled, bytes.size() - filled);
        if (count < 0)
            return std::unexpected(systemText(errno));
        if (count == 0)
            break;
        filled += static_cast<std::size_t>(count);
    }
    if (filled > limit)
        return std::unexpected(tooLarge(limit));
    bytes.resize(filled);
    return bytes;
}

} // namespace sorvanite::VaultArchiveFile
