/*
 * Lists an open folder through a duplicate of its descriptor, with the directory stream owned by a
 * smart pointer so that every return after it closes the stream.
 */
#include "base/FolderNames.h"

#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <string_view>
#include <unistd.h>

namespace sorvanite {
namespace {

struct DirectoryCloser {
    void operator()(DIR* directory) const { ::closedir(directory); }
};

} // namespace

std::optional<std::vector<std::string>> folderNames(int folder)
{
    // closedir() also closes the descriptor the stream was made from, so the stream gets a
    // duplicate and the caller's stays open.
    int listed = ::fcntl(folder, F_DUPFD_CLOEXEC, 0);
    if (listed < 0)
        return std::nullopt;
    std::unique_ptr<DIR, DirectoryCloser> directory(::fdopendir(listed));
    // A failed fdopendir() takes no ownership, so the duplicate must be closed by hand.
    if (!directory) {
        ::close(listed);
        return std::nullopt;
    }
    // The duplicate shares the folder's read position with `folder`.
    ::rewinddir(directory.get());
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(directory.get())) {
        std::string_view name = entry->d_name;
        if (name != "." && name != "..")
            names.emplace_back(name);
    }
    return names;
}

} // namespace sorvanite
