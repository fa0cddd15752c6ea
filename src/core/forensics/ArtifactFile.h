#pragma once

#include "base/Bytes.h"

#include <cstddef>
#include <filesystem>
#include <optional>

// Reading the files that a forensic scan meets, which may be anything: a FIFO or a device in place
// of a file is refused at once instead of blocking the scan, and a file that vanishes or fails
// half-way gives no value rather than part of its content.
namespace sorvanite::ArtifactFile {

// The whole content of a regular file (following links).
std::optional<Bytes> readAll(const std::filesystem::path& path);

// The first `count` bytes, or fewer when the file is shorter.
std::optional<Bytes> readPrefix(const std::filesystem::path& path, std::size_t count);

} // namespace sorvanite::ArtifactFile
