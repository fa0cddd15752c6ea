#pragma once

#include "base/Bytes.h"

#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>

// Reading a ".hxvault" archive the user picked, which may be anything: only a regular file is
// read (a FIFO or a device is refused at once instead of blocking), and never more than
// `maximumBytes`, measured while reading so that a file growing meanwhile is caught too.
namespace sorvanite::VaultArchiveFile {

// The largest archive the vault screen reads.
inline constexpr std::size_t maximumBytes = 32 * 1024 * 1024;

// The whole file, or the text that says why it could not be read ("file too large" for one over
// the limit).
std::expected<Bytes, std::string> read(const std::filesystem::path& path, std::size_t limit = maximumBytes);

} // namespace sorvanite::VaultArchiveFile
