#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <sys/types.h>

// A copy of one of the browser's files saved where the user chose it to go, written as cp writes:
// - where nothing is, a new file in `newFileMode` (removed again should the copy fail);
// - over a regular file of one name, by a new file with its mode and owner written beside it and
//   renamed over it, so that a copy that fails leaves the file as it was; where no such file can
//   take its place (a folder the user may not write, an owner the process cannot give), and over a
//   file with hard links, into that file (emptied, then written), so that every hard link of it
//   shows the copy and it keeps its mode and owner. A set-user or set-group bit is taken off.
//   A file that cannot be opened for writing (read-only, another user's) is replaced as
//   `cp --force` replaces it, by a new file in its place with its mode and, where the process may
//   give files away, its owner;
// - over a symbolic link, in place of the link: never through it, into the file it names;
// - over anything else (a folder, a named pipe, a socket, a device) nothing is opened or written:
//   it is refused at once, so that a copy never waits for a reader or writes into a device.
// Every error text names the destination first, the file the user chose.
namespace sorvanite::UserFileCopy {

std::expected<void, std::string> copy(const std::filesystem::path& source, const std::filesystem::path& destination,
                                      mode_t newFileMode);

// What a file of `mode` is called where it is refused ("a folder", "a named pipe"...), or empty
// for a regular file or a symbolic link, which a copy may go over.
std::string refusedKindOf(mode_t mode);

} // namespace sorvanite::UserFileCopy
