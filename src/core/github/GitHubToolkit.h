#pragma once

#include "base/Bytes.h"
#include "base/NetworkPath.h"
#include "github/GitHubDownloadResult.h"
#include "github/GitHubToolkitError.h"
#include "github/PseudonymousGitIdentity.h"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace sorvanite {
class SpywareIoCEngine;
}

// Verified downloads of archives and release assets, safe file names, and the shell text of a
// pseudonymous git set-up. Stateless.
namespace sorvanite::GitHubToolkit {

// Downloads are refused beyond this size.
inline constexpr std::size_t maximumDownloadBytes = std::size_t(4) * 1024 * 1024 * 1024;

// Downloads an https address (any host; the token, when present, only ever goes to the web host
// and hosts under it, checked again on every redirect hop) into `folder`, created with its
// parents (0700) when missing. The body is written to a temporary file (0600) in that folder and
// moved to the cleaned suggested name without ever replacing a file: when the name is taken, a
// six-character prefix from a fresh UUID and "-" are put before it. The file is then sized,
// hashed and checked against the engine's indicators; a matching file stays where it is and the
// caller decides. Every failure leaves no temporary file behind. Blocks: run it off the main
// thread.
std::expected<GitHubDownloadResult, GitHubToolkitError>
downloadArchiveOrAsset(std::string_view url, std::string_view suggestedFilename, const std::filesystem::path& folder,
                       ByteView token, const NetworkPath& path, const SpywareIoCEngine& spywareEngine);

// The last path component of `name` without control and format characters (Cc, Cf: bidi
// overrides, zero-width characters), "/" and ":", and without dots and spaces at either end;
// `fallback` ("github-download.bin" for the toolkit's own downloads) when nothing is left.
std::string sanitizeFilename(std::string_view name, std::string_view fallback = "github-download.bin");

// Lines to paste into a shell inside one working copy: an optional Tor proxy line, no prompts,
// the identity's name and no-reply address (placeholders when the identity is not configured)
// and no credential helper. Every inserted text stands inside single quotes, a "'" in it written
// as '\'', so whatever the handle holds it stays one literal argument, also for an interactive
// bash that expands "!" inside double quotes.
std::string generatePseudonymousSetupSnippet(const PseudonymousGitIdentity& identity, bool useTor,
                                             std::string_view torHost, std::uint16_t torPort);

} // namespace sorvanite::GitHubToolkit
