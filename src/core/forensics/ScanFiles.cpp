/*
 * Lists the regular files below a folder within limits of depth and number, and recognises SQLite
 * databases by their first bytes. The walk reads and sorts each folder whole, then opens its
 * subfolders relative to the parent's descriptor; below the starting folder, paths serve only to
 * build the results. One list is shared by all levels, so the item limit holds for the whole tree.
 */
#include "forensics/ScanFiles.h"

#include "base/FileDescriptor.h"
#include "base/UnicodeText.h"
#include "forensics/ArtifactFile.h"

#include <algorithm>
#include <array>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/stat.h>

namespace sorvanite::ScanFiles {
namespace {

// The explicit length keeps the final zero byte, at which a string_view made from the bare literal
// would stop.
constexpr std::string_view kSQLiteHeader{"SQLite format 3\0", sqliteHeaderBytes};

// Folders that the platform presents as one document or program.
constexpr std::array<std::string_view, 9> kPackageExtensions{
    "app", "appex", "bundle", "framework", "plugin", "kext", "xpc", "dsym", "rtfd",
};

bool isPackage(const std::string& name)
{
    // Only the last extension counts: "a.app" is a package, "a.app.old" is not. A name whose only
    // dot comes first, such as ".app", has no extension.
    auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0)
        return false;
    std::string extension = UnicodeText::lowercased(std::string_view(name).substr(dot + 1));
    return std::ranges::find(kPackageExtensions, extension) != kPackageExtensions.end();
}

struct DirectoryCloser {
    void operator()(DIR* directory) const { ::closedir(directory); }
};

enum class EntryKind { file, folder, other };

struct Entry {
    std::string name;
    EntryKind kind;
};

EntryKind kindOf(int folder, const dirent& entry)
{
    switch (entry.d_type) {
    case DT_REG:
        return EntryKind::file;
    case DT_DIR:
        return EntryKind::folder;
    case DT_UNKNOWN:
        break;
    default:
        return EntryKind::other;
    }
    // Some file systems leave the type unknown. The link itself is examined, not its target, so
    // links end up as `other` here too.
    struct stat info {};
    if (::fstatat(folder, entry.d_name, &info, AT_SYMLINK_NOFOLLOW) != 0)
        return EntryKind::other;
    if (S_ISREG(info.st_mode))
        return EntryKind::file;
    return S_ISDIR(info.st_mode) ? EntryKind::folder : EntryKind::other;
}

// The entries of an open folder in name order; the descriptor stays open for the caller.
std::vector<Entry> entriesOf(const FileDescriptor& folder)
{
    std::vector<Entry> entries;
    // closedir() also closes the descriptor under the stream, so the stream gets a duplicate and
    // `folder` stays usable for openat().
    int duplicate = ::fcntl(folder.get(), F_DUPFD_CLOEXEC, 0);
    if (duplicate < 0)
        return entries;
    std::unique_ptr<DIR, DirectoryCloser> directory(::fdopendir(duplicate));
    // A failed fdopendir() does not take over the descriptor.
    if (!directory) {
        ::close(duplicate);
        return entries;
    }
    while (const dirent* entry = ::readdir(directory.get())) {
        std::string_view name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        entries.push_back(Entry{std::string(name), kindOf(folder.get(), *entry)});
    }
    // readdir() gives no fixed order; sorting makes the choice of files repeatable when the item
    // limit cuts the list.
    std::ranges::sort(entries, {}, &Entry::name);
    return entries;
}

class BoundedWalk {
public:
    BoundedWalk(std::size_t maxDepth, std::size_t maxItems) : m_maxDepth(maxDepth), m_maxItems(maxItems) {}

    // Lists the folder open as `folder` (at `depth`, reached through `path`); false once full.
    bool walk(const FileDescriptor& folder, const std::filesystem::path& path, std::size_t depth)
    {
        for (const auto& entry : entriesOf(folder)) {
            // The false return passes up through every level and ends the whole walk.
            if (m_files.size() >= m_maxItems)
                return false;
            // With a maxDepth of 2, files in the starting folder (depth 1) and in its subfolders
            // (depth 2) are listed, but nothing deeper is entered.
            if (entry.kind == EntryKind::file) {
                m_files.push_back(path / entry.name);
            } else if (entry.kind == EntryKind::folder && depth < m_maxDepth && !isPackage(entry.name)) {
                // O_NOFOLLOW: a folder swapped for a link since it was listed is not entered.
                FileDescriptor child(::openat(folder.get(), entry.name.c_str(),
                                              O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
                if (child && !walk(child, path / entry.name, depth + 1))
                    return false;
            }
        }
        return true;
    }

    std::vector<std::filesystem::path> files() && { return std::move(m_files); }

private:
    std::size_t m_maxDepth;
    std::size_t m_maxItems;
    std::vector<std::filesystem::path> m_files;
};

} // namespace

std::vector<std::filesystem::path> boundedFileList(const std::filesystem::path& folder, std::size_t maxDepth,
                                                   std::size_t maxItems)
{
    FileDescriptor root(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // walk() lists a folder's files without testing its depth, so a limit of 0 has to be handled
    // here.
    if (!root || maxDepth == 0)
        return {};
    BoundedWalk walk(maxDepth, maxItems);
    walk.walk(root, folder, 1);
    return std::move(walk).files();
}

bool isSQLiteFile(const std::filesystem::path& path)
{
    auto prefix = ArtifactFile::readPrefix(path, kSQLiteHeader.size());
    return prefix && isSQLiteHeader(*prefix);
}

bool isSQLiteHeader(std::string_view firstBytes)
{
    // substr() cuts to what is there, so input shorter than the header compares unequal.
    return firstBytes.substr(0, kSQLiteHeader.size()) == kSQLiteHeader;
}

} // namespace sorvanite::ScanFiles
