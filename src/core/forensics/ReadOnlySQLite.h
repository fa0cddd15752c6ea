#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

struct sqlite3;

namespace sorvanite {

// One read-only connection to a database file that a scan met, which the scan must not change and
// must not trust. Closed when the object goes away.
class ReadOnlySQLite {
public:
    // What one connection may cost. A hostile schema can make a cell of any size (a generated
    // column of zeroblob(n)) and make each row cost work: no string or blob may exceed
    // `longestValue` bytes (a statement that meets one ends with an error), and once the
    // connection has run `maximumSteps` virtual-machine steps every statement on it is
    // interrupted.
    struct Limits {
        int longestValue = 512 * 1024; // just above the largest cell the scanners read
        std::uint64_t maximumSteps = 1'000'000'000;
    };

    // Opens "file:" + the percent-encoded absolute path + "?mode=ro&immutable=1" as a URI: read
    // only, no locks, no journal or shared-memory files beside it, so the file is never changed
    // and an existing write-ahead log beside it is not read. Defensive mode is on and the schema
    // is not trusted, so a hostile schema can neither corrupt the file nor run functions with side
    // effects. No value for anything but a regular file (links followed), and when the open fails.
    static std::optional<ReadOnlySQLite> open(const std::filesystem::path& path, Limits limits);
    static std::optional<ReadOnlySQLite> open(const std::filesystem::path& path);

    // The URI that open() opens.
    static std::string immutableURI(const std::filesystem::path& path);

    // True once the step budget has run out.
    bool budgetSpent() const;

    sqlite3* handle() const { return m_connection.get(); }

private:
    struct Closer {
        void operator()(sqlite3* connection) const;
    };
    using Connection = std::unique_ptr<sqlite3, Closer>;

    ReadOnlySQLite(Connection connection, std::unique_ptr<std::uint64_t> callsLeft)
        : m_callsLeft(std::move(callsLeft)), m_connection(std::move(connection))
    {
    }

    // The progress handler's calls left before it interrupts; declared first so that it outlives
    // the connection that points at it.
    std::unique_ptr<std::uint64_t> m_callsLeft;
    Connection m_connection;
};

} // namespace sorvanite
