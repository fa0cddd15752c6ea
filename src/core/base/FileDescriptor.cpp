/*
 * Closes the owned descriptor either with a result, through close(), or silently, through reset(),
 * which also takes over a new one.
 */
#include "base/FileDescriptor.h"

#include <unistd.h>

namespace sorvanite {

bool FileDescriptor::close()
{
    if (m_fd < 0)
        return true;
    // The member is emptied first, so the destructor does not close the same number again, even
    // after an error.
    int fd = std::exchange(m_fd, -1);
    return ::close(fd) == 0;
}

void FileDescriptor::reset(int fd)
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = fd;
}

} // namespace sorvanite
