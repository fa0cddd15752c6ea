#pragma once

#include "base/Bytes.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace sorvanite {

class ReadOnlySQLite;

// One prepared statement over a ReadOnlySQLite connection, finalized when the object goes away.
// The connection must outlive it.
class SQLiteStatement {
public:
    enum class ColumnType { integer, real, text, blob, null };

    // No value when the statement cannot be prepared (no such table or column, not a database...).
    static std::optional<SQLiteStatement> prepare(const ReadOnlySQLite& database, std::string_view sql);

    // True while a row is ready; false at the end and on any error, which ends the statement.
    bool step();

    int columnCount() const;
    // The column's name in the result, or none.
    std::optional<std::string> columnName(int column) const;
    ColumnType columnType(int column) const;
    // The bytes of a cell as text or blob, measured without fetching it (a zero-filled blob is
    // not filled in); 0 for NULL.
    std::size_t cellBytes(int column) const;
    // A cell as text, all its bytes (NUL included); none for NULL.
    std::optional<std::string_view> text(int column) const;
    // A blob cell; none when it is not a blob, holds no bytes or holds more than `maximumBytes`,
    // which is checked before the bytes are fetched.
    std::optional<ByteView> blob(int column, std::size_t maximumBytes) const;

private:
    struct Finalizer {
        void operator()(sqlite3_stmt* statement) const;
    };

    explicit SQLiteStatement(sqlite3_stmt* statement) : m_statement(statement) {}

    std::unique_ptr<sqlite3_stmt, Finalizer> m_statement;
};

} // namespace sorvanite
