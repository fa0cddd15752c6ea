/*
 * Opens first and checks the type on the descriptor, so the file checked is the file later read.
 */
#include "threat/RegularFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sorvanite::RegularFile {

std::expected<FileDescriptor, int> open(const std::filesystem::path& path)
{
    // O_NONBLOCK keeps a FIFO from blocking the open; it changes nothing for a regular file.
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!file)
        return std::unexpected(errno);
    struct stat info {};
    if (::fstat(file.get(), &info) != 0)
        return std::unexpected(errno);
    // A read-only open succeeds on a directory, so it is refused here with its own error.
    if (S_ISDIR(info.st_mode))
        return std::unexpected(EISDIR);
    if (!S_ISREG(info.st_mode))
        return std::unexpected(EINVAL);
    return file;
}

ssize_t read(const FileDescriptor& file, void* buffer, std::size_t size)
{
    for (;;) {
        ssize_t result = ::read(file.get(), buffer, size);
        // A short count is returned as it is; callers needing more must read again.
        if (result >= 0 || errno != EINTR)
            return result;
    }
}

} // namespace sorvanite::RegularFile
