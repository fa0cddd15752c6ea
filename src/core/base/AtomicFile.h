#pragma once

#include "base/Bytes.h"

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

// Whole-file reads and crash-safe replacement of a file inside a folder.
namespace sorvanite::AtomicFile {

// Writes `bytes` to a new temporary file beside `folder/name` (".name.tmp-XXXXXX", mode `mode`),
// fsyncs it, renames it over `folder/name` and fsyncs the folder. A crash at any moment leaves
// either the previous file or the new one (and perhaps the temporary: see removeStaleTemporaries).
// On failure the temporary file is removed and the error text (with errno's message) is returned.
// While it writes, the writer holds a shared lock (flock) on the folder.
std::expected<void, std::string> write(const std::filesystem::path& folder, std::string_view name, ByteView bytes,
                                       mode_t mode = 0600);

// Removes the temporary files of `folder/name` that writers killed mid-write left behind, and
// returns how many it removed. It takes the folder's lock exclusively and without waiting: while
// any writer, in this process or another, is at work in the folder it removes nothing and returns
// 0, so it never takes a temporary from under a live writer. A missing folder holds none.
std::expected<std::size_t, std::string> removeStaleTemporaries(const std::filesystem::path& folder,
                                                               std::string_view name);

// Removes `folder/name` and fsyncs the folder. A missing file is not an error.
std::expected<void, std::string> remove(const std::filesystem::path& folder, std::string_view name);

// Reads a whole regular file without following a final symbolic link. No value when the file
// does not exist.
std::expected<std::optional<Bytes>, std::string> read(const std::filesystem::path& path);

// Why readAt() gave no bytes: the text (with the file's path), and whether the file holds more
// than the reader takes.
struct ReadFailure {
    std::string message;
    bool tooLarge = false;
};

// The same operations inside a folder that the caller has already opened (and checked): `folder`
// is its descriptor, and every file is found by its name relative to it, so a link put in the
// folder's place afterwards changes nothing. `folderPath` only names the folder in error texts.
// readAt() reads only a file of this user's that no one else may write, as trusted as the
// folder: any other is refused with a text saying so. It reads no more than `maximumBytes`,
// counted as it reads, so a file that grows meanwhile is refused too.
std::expected<void, std::string> writeAt(int folder, const std::filesystem::path& folderPath, std::string_view name,
                                         ByteView bytes, mode_t mode = 0600);
std::expected<std::size_t, std::string> removeStaleTemporariesAt(int folder, const std::filesystem::path& folderPath,
                                                                 std::string_view name);
std::expected<void, std::string> removeAt(int folder, const std::filesystem::path& folderPath, std::string_view name);
std::expected<std::optional<Bytes>, ReadFailure> readAt(int folder, const std::filesystem::path& folderPath,
                                                        std::string_view name, std::size_t maximumBytes);
// Renames `from` to `to` inside the folder, replacing any file there, and fsyncs the folder. A
// missing `from` is not an error: nothing is renamed.
std::expected<void, std::string> renameAt(int folder, const std::filesystem::path& folderPath, std::string_view from,
                                          std::string_view to);
// The same, unless a file (or anything else) is named `to`: whether `from` was renamed, true also
// when there was none to rename.
std::expected<bool, std::string> renameAtIfFree(int folder, const std::filesystem::path& folderPath, std::string_view from,
                                                std::string_view to);

// Creates the folder and its missing parents; the folder itself gets `mode`. A link or a file in
// the folder's place, or a folder of another user, is refused; the folder is checked and its mode
// set through a descriptor opened without following links, never through its path.
std::expected<void, std::string> createPrivateFolder(const std::filesystem::path& folder, mode_t mode = 0700);

} // namespace sorvanite::AtomicFile
