/*
 * Downloads a file over HTTPS into a folder, cleans file names and writes the git set-up text.
 * During a download the transfer fills a temporary file through bodySink and empties it through
 * restartBody before each further redirect hop. After a 2xx reply the file is closed, moved to its
 * cleaned name, and then sized, hashed and checked at that new path, so these steps cannot change
 * places. TemporaryDownloadFile owns the file until the move succeeds, which is why the early
 * returns before it need no clean-up of their own.
 */
#include "github/GitHubToolkit.h"

#include "base/AtomicFile.h"
#include "base/FileDescriptor.h"
#include "base/UnicodeText.h"
#include "base/Url.h"
#include "base/Uuid.h"
#include "github/GitHubHosts.h"
#include "github/GitHubTransfer.h"
#include "threat/SpywareIoCEngine.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>
#include <unistd.h>

namespace sorvanite::GitHubToolkit {
namespace {

constexpr std::size_t kUniquePrefixLength = 6;
// Longer suggestions are no file name (a name holds at most 255 bytes here).
constexpr std::size_t kMaximumNameInputBytes = 64 * 1024;

std::string systemError(std::string_view what, const std::filesystem::path& path, int error)
{
    return std::string(what) + " \"" + path.string() + "\": " + std::strerror(error);
}

// A temporary file in the target folder, removed on destruction unless it was moved away.
class TemporaryDownloadFile {
public:
    static std::expected<TemporaryDownloadFile, std::string> create(const std::filesystem::path& folder)
    {
        std::string pattern = (folder / ".sorvanite-download-XXXXXX").string();
        // mkostemp replaces the X's inside `pattern`, so afterwards the string holds the real file
        // name. O_CLOEXEC keeps the descriptor out of programs started later.
        int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
        if (fd < 0)
            return std::unexpected(systemError("Cannot create a temporary file in", folder, errno));
        // From here the object owns the file, so a failing fchmod removes it as well.
        TemporaryDownloadFile file{FileDescriptor(fd), std::filesystem::path(pattern)};
        if (::fchmod(fd, 0600) != 0)
            return std::unexpected(systemError("Cannot set the permissions of", file.m_path, errno));
        return file;
    }

    // The exchange leaves the source with an empty path, so its destructor does not unlink the
    // file that the new object now owns. A plain move would not promise an empty path.
    TemporaryDownloadFile(TemporaryDownloadFile&& other) noexcept
        : m_fd(std::move(other.m_fd))
        , m_path(std::exchange(other.m_path, {}))
    {
    }
    TemporaryDownloadFile& operator=(TemporaryDownloadFile&&) = delete;
    ~TemporaryDownloadFile()
    {
        if (!m_path.empty())
            ::unlink(m_path.c_str());
    }

    bool write(std::string_view chunk)
    {
        while (!chunk.empty()) {
            // write() may take only part of the chunk, so the loop goes on with the rest and
            // repeats a call that a signal interrupted. A result of 0 counts as failure, since
            // repeating it might never end.
            ssize_t written = ::write(m_fd.get(), chunk.data(), chunk.size());
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0)
                return false;
            chunk.remove_prefix(static_cast<std::size_t>(written));
        }
        return true;
    }

    // Both steps are needed: truncating does not move the write position. After a 200-byte
    // redirect body, the next write would otherwise start at offset 200 and leave 200 zero bytes
    // before it.
    bool restart() { return ::ftruncate(m_fd.get(), 0) == 0 && ::lseek(m_fd.get(), 0, SEEK_SET) == 0; }

    bool close() { return m_fd.close(); }

    // Moves the file to `destination` unless a file of that name exists (renameat2 with
    // RENAME_NOREPLACE: checking and moving are one step). Returns errno on failure.
    int moveWithoutReplacing(const std::filesystem::path& destination)
    {
        if (::renameat2(AT_FDCWD, m_path.c_str(), AT_FDCWD, destination.c_str(), RENAME_NOREPLACE) != 0)
            return errno;
        // An empty path ends the ownership; the destructor would otherwise unlink the old name,
        // which another file could have taken by now.
        m_path.clear();
        return 0;
    }

private:
    TemporaryDownloadFile(FileDescriptor fd, std::filesystem::path path) : m_fd(std::move(fd)), m_path(std::move(path)) {}

    FileDescriptor m_fd;
    std::filesystem::path m_path;
};

std::expected<void, std::string> ensureFolder(const std::filesystem::path& folder)
{
    std::error_code error;
    // An existing folder is used with the permissions it has. A failed look-up does not throw but
    // counts as no folder, and the creation below then reports the problem.
    if (std::filesystem::is_directory(folder, error))
        return {};
    return AtomicFile::createPrivateFolder(folder, 0700);
}

// Inside single quotes no shell expands anything (no "$", "`", "\" and no history "!" of an
// interactive bash); a "'" closes the quotes, so it is written as '\'' (close, an escaped quote,
// reopen). The whole value stays one literal word in any POSIX shell.
std::string shellSingleQuoted(std::string_view text)
{
    // For example, it's becomes 'it'\''s'.
    std::string out = "'";
    for (char c : text) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

} // namespace

std::string sanitizeFilename(std::string_view name, std::string_view fallback)
{
    // "a/b/" is read as "b". A lone "/" passes both steps, is dropped by the character filter
    // below and ends as the fallback.
    while (name.size() > 1 && name.ends_with('/'))
        name.remove_suffix(1);
    if (auto slash = name.rfind('/'); slash != std::string_view::npos && name.size() > 1)
        name.remove_prefix(slash + 1);

    if (name.size() > kMaximumNameInputBytes)
        return std::string(fallback);
    std::string valid = UnicodeText::toValidUtf8(name);
    std::string kept;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(valid.data());
    // The input limit above keeps this length far inside 32 bits, even if the UTF-8 repair makes
    // the text longer.
    auto length = static_cast<std::int32_t>(valid.size());
    std::int32_t index = 0;
    while (index < length) {
        std::int32_t start = index;
        UChar32 c;
        U8_NEXT(bytes, index, length, c);
        auto type = u_charType(c);
        if (c == '/' || c == ':' || type == U_CONTROL_CHAR || type == U_FORMAT_CHAR)
            continue;
        // Copies the character's own bytes, from `start` to where U8_NEXT moved `index`, so a
        // multi-byte character is kept or dropped as a whole.
        kept.append(valid, static_cast<std::size_t>(start), static_cast<std::size_t>(index - start));
    }
    // Trimming has to follow the filter: a zero-width character before ".profile" would otherwise
    // shield the dot. "..", "." and names of spaces alone end as the fallback.
    auto isTrimmed = [](char c) { return c == '.' || c == ' '; };
    std::size_t first = 0;
    while (first < kept.size() && isTrimmed(kept[first]))
        ++first;
    std::size_t last = kept.size();
    while (last > first && isTrimmed(kept[last - 1]))
        --last;
    if (first == last)
        return std::string(fallback);
    return kept.substr(first, last - first);
}

std::expected<GitHubDownloadResult, GitHubToolkitError>
downloadArchiveOrAsset(std::string_view url, std::string_view suggestedFilename, const std::filesystem::path& folder,
                       ByteView rawToken, const NetworkPath& path, const SpywareIoCEngine& spywareEngine)
{
    auto address = Url::parse(url);
    if (!address || UnicodeText::lowercased(address->scheme().value_or("")) != "https")
        return std::unexpected(GitHubToolkitError::downloadFailed("Only HTTPS GitHub download URLs are permitted."));
    // The address and the network path are checked before the disk is touched, so a refusal here
    // creates no folder.
    if (!path.allowsRequests())
        return std::unexpected(GitHubToolkitError::networkBlocked());

    if (auto made = ensureFolder(folder); !made)
        return std::unexpected(GitHubToolkitError::fileSystem(made.error()));
    // The temporary file lies in the target folder because a rename cannot cross file systems.
    auto temporary = TemporaryDownloadFile::create(folder);
    if (!temporary)
        return std::unexpected(GitHubToolkitError::fileSystem(temporary.error()));

    SecureBytes token = GitHubTransfer::trimmedToken(rawToken);
    GitHubTransfer::Options options;
    options.headers = {{"User-Agent", std::string(GitHubHosts::userAgent)}};
    options.maximumBodyBytes = maximumDownloadBytes;
    // A large file may take as long as it needs; the idle limit that GitHubTransfer::get sets
    // still ends a stalled connection.
    options.totalTimeout = std::nullopt;
    // Both callbacks hold a reference to `temporary`, which therefore has to outlive the transfer.
    options.bodySink = [&temporary](std::string_view chunk) { return temporary->write(chunk); };
    options.restartBody = [&temporary] { return temporary->restart(); };
    auto response = GitHubTransfer::get(std::string(url), token, path, options);
    if (!response)
        return std::unexpected(std::move(response.error()));
    // The body of such a reply has gone into the temporary file too and disappears with it.
    if (response->status < 200 || response->status > 299)
        return std::unexpected(GitHubToolkitError::httpError(
            response->status, "Download returned HTTP " + std::to_string(response->status)));
    // Closing comes before the move, so an error reported only at this point still stops the
    // download from getting its final name.
    if (!temporary->close())
        return std::unexpected(GitHubToolkitError::fileSystem(systemError("Cannot write", folder, errno)));

    std::string name = sanitizeFilename(suggestedFilename);
    auto destination = folder / name;
    int error = temporary->moveWithoutReplacing(destination);
    // Only a taken name leads to the second attempt; other errors go straight to the report below.
    // A prefixed name that is taken as well is also reported, without a third attempt.
    if (error == EEXIST) {
        auto prefix = Uuid::tryRandom();
        if (!prefix)
            return std::unexpected(
                GitHubToolkitError::fileSystem("No random name for the download: the system random generator failed"));
        destination = folder / (prefix->string().substr(0, kUniquePrefixLength) + "-" + name);
        error = temporary->moveWithoutReplacing(destination);
    }
    if (error != 0)
        return std::unexpected(GitHubToolkitError::fileSystem(systemError("Cannot move the download to", destination, error)));

    GitHubDownloadResult result;
    result.savedPath = destination;
    std::error_code sizeError;
    auto size = std::filesystem::file_size(destination, sizeError);
    // The download is already in place, so an unreadable size or hash is given as 0 or
    // "unavailable" instead of as an error.
    result.byteCount = sizeError ? 0 : size;
    result.sha256 = SpywareIoCEngine::streamingSHA256(destination).value_or("unavailable");
    result.spywareMatch = spywareEngine.checkFile(destination);
    return result;
}

std::string generatePseudonymousSetupSnippet(const PseudonymousGitIdentity& identity, bool useTor,
                                             std::string_view torHost, std::uint16_t torPort)
{
    std::string domain(GitHubHosts::noreplyMailDomain);
    bool configured = identity.isConfigured();
    std::string name = configured ? identity.handle : "pseudo-handle";
    std::string email = configured ? identity.noreplyEmail() : "12345678+pseudo-handle@" + domain;

    std::string text = "# Per-repo pseudonymous Git setup (never alters global ~/.gitconfig)\n";
    // With "socks5h" the proxy resolves the host names, while plain "socks5" would look them up
    // locally, outside the proxy.
    if (useTor)
        text += "export ALL_PROXY=" + shellSingleQuoted("socks5h://" + std::string(torHost) + ":" + std::to_string(torPort))
            + "\n";
    text += "export GIT_TERMINAL_PROMPT=0\n";
    text += "git config user.name " + shellSingleQuoted(name) + "\n";
    text += "git config user.email " + shellSingleQuoted(email) + "\n";
    // The last line has no newline, unlike those before it, so a caller that appends text has to
    // add one.
    text += "git config credential.helper \"\"";
    return text;
}

} // namespace sorvanite::GitHubToolkit
