#pragma once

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
    // Opens "file:" + the percent-encoded absolute path + "?mode=ro&immutable=1" as a URI: read
    // only, no locks, no journal or shared-memory files beside it. When that fails, opens the plain
    // path read-only. Either way defensive mode is on and the schema is not trusted, so a hostile
    // schema can neither corrupt the file nor run functions with side effects. No value for
    // anything but a regular file (links followed), and when neither opening succeeds.
    static std::optional<ReadOnlySQLite> open(const std::filesystem::path& path);

    // The URI that open() tries first.
    static std::string immutableURI(const std::filesystem::path& path);

    sqlite3* handle() const { return m_connection.get(); }

private:
    struct Closer {
        void operator()(sqlite3* connection) const;
    };
    using Connection = std::unique_ptr<sqlite3, Closer>;

    explicit ReadOnlySQLite(Connection connection) : m_connection(std::move(connection)) {}
    static Connection openWith(const std::string& name, int flags);

    Connection m_connection;
};

} // namespace sorvanite
