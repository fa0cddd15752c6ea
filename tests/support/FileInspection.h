#pragma once

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

// Small looks at the file system for the tests of code that writes files.
namespace sorvanite::test {

// The permission bits of `path` itself (a final symbolic link is not followed); -1 when missing.
inline int modeOf(const std::filesystem::path& path)
{
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0)
        return -1;
    return static_cast<int>(info.st_mode & 07777);
}

// The names in `folder`, sorted, hidden ones included.
inline std::vector<std::string> namesIn(const std::filesystem::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Every entry under `root`, hidden ones included and links not followed, by its path relative to
// `root`, with its permission bits.
inline std::map<std::string, int> treeUnder(const std::filesystem::path& root)
{
    std::map<std::string, int> tree;
    std::error_code error;
    for (auto it = std::filesystem::recursive_directory_iterator(root, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error))
        tree[std::filesystem::relative(it->path(), root).string()] = modeOf(it->path());
    return tree;
}

} // namespace sorvanite::test
