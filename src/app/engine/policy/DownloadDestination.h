#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

// Where a download is saved: always inside the per-launch downloads folder, under a name that
// shows what it is. The name is the suggested name's last path component cleaned as the GitHub
// toolkit cleans its file names (no control or format characters, so no bidirectional override
// can make "invoice\u202Efdp.sh" read as "invoicehs.pdf"), or "download.bin" when nothing is left.
namespace sorvanite::DownloadDestination {

inline constexpr std::string_view fallbackName = "download.bin";
inline constexpr std::string_view folderPrefix = "sorvanite-ios-downloads-";
// The longest saved name, in bytes: a file name may hold 255, and room stays for the six
// characters and "-" of a unique prefix and for the ".wkdownload" WebKit writes into meanwhile.
inline constexpr std::size_t maximumNameBytes = 255 - 7 - 11;

// The launch's downloads folder: "sorvanite-ios-downloads-" and a fresh UUID, inside `parent`
// (the launch's private temporary folder). None when the system random generator fails.
std::optional<std::filesystem::path> launchFolderIn(const std::filesystem::path& parent);

// Creates `folder` (owner-only, 0700) and any missing parents; true when it is a folder afterwards.
bool ensureFolder(const std::filesystem::path& folder);

// The cleaned name of a suggested file name (or of an address's last path component), cut to
// `maximumNameBytes` (see fittedName).
std::string safeName(std::string_view suggestedFilename);

// `name` when it fits in `maximumBytes`; else its start, cut between two UTF-8 characters, with
// its extension (the last "." and up to 16 bytes after it) kept at the end.
std::string fittedName(std::string_view name, std::size_t maximumBytes = maximumNameBytes);

// Six characters that make a taken name unique; none when the system random generator fails.
std::optional<std::string> randomPrefix();

// `folder` / safe name, or, while that is taken, `folder` / prefix + "-" + safe name with a new
// prefix each time. `isTaken` says whether a path is in use (a file there, or a running download
// that was given it). None when no free name was found in a few tries.
std::optional<std::filesystem::path> choose(const std::filesystem::path& folder, std::string_view suggestedFilename,
                                            const std::function<bool(const std::filesystem::path&)>& isTaken,
                                            const std::function<std::optional<std::string>()>& uniquePrefix = randomPrefix);

// True when something (a file, a folder, a dangling link) stands at `path`, or it cannot be told.
bool existsOnDisk(const std::filesystem::path& path);

} // namespace sorvanite::DownloadDestination
