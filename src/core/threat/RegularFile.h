#pragma once

#include "base/FileDescriptor.h"

#include <cstddef>
#include <expected>
#include <filesystem>
#include <sys/types.h>

// Reading files that the user or a scan hands to the threat engine, which may be anything.
namespace sorvanite::RegularFile {

// Opens a regular file for reading (following links). Never waits: a FIFO is refused at once.
// The error is an errno value; EINVAL for something that is not a regular file.
std::expected<FileDescriptor, int> open(const std::filesystem::path& path);

// Reads at most `size` bytes, retrying when interrupted: the count (0 at the end) or -1 with
// errno set.
ssize_t read(const FileDescriptor& file, void* buffer, std::size_t size);

} // namespace sorvanite::RegularFile
