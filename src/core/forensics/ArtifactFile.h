#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

// Reading the files that a forensic scan meets, which may be anything: a FIFO or a device in place
// of a file is refused at once instead of blocking the scan, and a file that vanishes or fails
// half-way gives no value rather than part of its content. The bytes come in a string, as they are.
namespace sorvanite::ArtifactFile {

// The whole content of a regular file (following links); none as well when it holds more than
// `maximumBytes` bytes (found by reading, so a file that grows meanwhile is caught too) or cannot
// be held in memory.
std::optional<std::string> readWhole(const std::filesystem::path& path, std::size_t maximumBytes);

// The first `count` bytes, or fewer when the file is shorter.
std::optional<std::string> readPrefix(const std::filesystem::path& path, std::size_t count);

} // namespace sorvanite::ArtifactFile
