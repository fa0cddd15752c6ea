#include "forensics/ReadOnlySQLite.h"

#include "base/Url.h"

#include <sqlite3.h>
#include <sys/stat.h>

namespace sorvanite {
namespace {

std::filesystem::path absolutePath(const std::filesystem::path& path)
{
    std::error_code error;
    auto absolute = std::filesystem::absolute(path, error);
    return error ? path : absolute;
}

constexpr std::uint64_t kStepsPerCall = 1000;

// SQLite's progress handler, called every kStepsPerCall steps: a non-zero answer interrupts the
// running statement.
int spendSteps(void* context)
{
    auto* callsLeft = static_cast<std::uint64_t*>(context);
    if (*callsLeft == 0)
        return 1;
    --*callsLeft;
    return 0;
}

} // namespace

void ReadOnlySQLite::Closer::operator()(sqlite3* connection) const
{
    sqlite3_close(connection);
}

std::string ReadOnlySQLite::immutableURI(const std::filesystem::path& path)
{
    // Every byte but the unreserved characters and "/" is escaped, so "?", "#", "%", spaces and
    // any other byte of a file name reach SQLite's URI parser as part of the path.
    return "file:" + percentEncoded(absolutePath(path).native(), "/") + "?mode=ro&immutable=1";
}

std::optional<ReadOnlySQLite> ReadOnlySQLite::open(const std::filesystem::path& path)
{
    return open(path, Limits{});
}

bool ReadOnlySQLite::budgetSpent() const
{
    return *m_callsLeft == 0;
}

std::optional<ReadOnlySQLite> ReadOnlySQLite::open(const std::filesystem::path& path, Limits limits)
{
    // SQLite opens without O_NONBLOCK: a FIFO in place of the file would block the scan for good.
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    // Only the immutable URI form: a plain open of a database in write-ahead-log mode would create
    // "-wal" and "-shm" files beside the evidence. The URI encodes every byte of any path.
    sqlite3* raw = nullptr;
    int result = sqlite3_open_v2(immutableURI(path).c_str(), &raw, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr);
    Connection connection(raw);
    if (result != SQLITE_OK || !connection)
        return std::nullopt;
    if (sqlite3_db_config(connection.get(), SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr) != SQLITE_OK
        || sqlite3_db_config(connection.get(), SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr) != SQLITE_OK)
        return std::nullopt;
    sqlite3_limit(connection.get(), SQLITE_LIMIT_LENGTH, limits.longestValue);
    auto callsLeft = std::make_unique<std::uint64_t>(limits.maximumSteps / kStepsPerCall);
    sqlite3_progress_handler(connection.get(), static_cast<int>(kStepsPerCall), &spendSteps, callsLeft.get());
    return ReadOnlySQLite(std::move(connection), std::move(callsLeft));
}

} // namespace sorvanite
