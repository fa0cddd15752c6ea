#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace sorvanite {

// A file read once for all that a scan asks of its bytes: the SHA-256 of the whole file, its first
// bytes and, for a file of at most a given size, its whole content, so that none of them costs a
// second read. The file is read as the threat engine reads one for its digest (links followed, a
// FIFO or device refused at once), chunk by chunk; the content is kept only within its bound, so
// a large file costs no more memory than its digest does.
struct HashedFile {
    // As SpywareIoCEngine::streamingSHA256: none when the file cannot be opened or a read fails.
    std::optional<std::string> sha256;
    // The first bytes, up to the number asked for (all of a shorter file).
    std::string head;
    // The whole file, when content was asked for, the file held at most maximumContentBytes
    // bytes and it was read to its end.
    std::optional<std::string> content;

    // `expectedContentBytes` (the size the file is thought to have) only sizes the buffer.
    static HashedFile read(const std::filesystem::path& path, std::size_t headBytes,
                           std::optional<std::size_t> maximumContentBytes, std::size_t expectedContentBytes = 0);
};

} // namespace sorvanite
