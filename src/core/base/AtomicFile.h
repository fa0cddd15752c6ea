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
// either the previous file or the new one. On failure the temporary file is removed and the error
// text (with errno's message) is returned.
std::expected<void, std::string> write(const std::filesystem::path& folder, std::string_view name, ByteView bytes,
                                       mode_t mode = 0600);

// Removes `folder/name` and fsyncs the folder. A missing file is not an error.
std::expected<void, std::string> remove(const std::filesystem::path& folder, std::string_view name);

// Reads a whole regular file without following a final symbolic link. No value when the file
// does not exist.
std::expected<std::optional<Bytes>, std::string> read(const std::filesystem::path& path);

// Creates the folder and its missing parents; the folder itself gets `mode`.
std::expected<void, std::string> createPrivateFolder(const std::filesystem::path& folder, mode_t mode = 0700);

} // namespace sorvanite::AtomicFile
