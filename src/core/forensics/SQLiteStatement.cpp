/*
 * Runs one SQLite statement from compilation to finalization. prepare() compiles it, step() moves
 * to the next row, and the column functions read the row that step() has just reached. Text and
 * blobs come back as views into memory that SQLite owns, so a caller must copy what it keeps
 * before the next step() or the end of the statement.
 */
#include "forensics/SQLiteStatement.h"

#include "forensics/ReadOnlySQLite.h"

#include <algorithm>
#include <sqlite3.h>

namespace sorvanite {

void SQLiteStatement::Finalizer::operator()(sqlite3_stmt* statement) const
{
    sqlite3_finalize(statement);
}

std::optional<SQLiteStatement> SQLiteStatement::prepare(const ReadOnlySQLite& database, std::string_view sql)
{
    sqlite3_stmt* statement = nullptr;
    // The length is passed since a string_view need not end in a zero byte.
    int result = sqlite3_prepare_v2(database.handle(), sql.data(), static_cast<int>(sql.size()), &statement, nullptr);
    SQLiteStatement prepared(statement);
    // SQL that is empty or only a comment prepares with SQLITE_OK but gives a null statement, so
    // both are tested.
    if (result != SQLITE_OK || !statement)
        return std::nullopt;
    return prepared;
}

bool SQLiteStatement::step()
{
    return m_statement && sqlite3_step(m_statement.get()) == SQLITE_ROW;
}

int SQLiteStatement::columnCount() const
{
    return sqlite3_column_count(m_statement.get());
}

std::optional<std::string> SQLiteStatement::columnName(int column) const
{
    const char* name = sqlite3_column_name(m_statement.get(), column);
    if (!name)
        return std::nullopt;
    return std::string(name);
}

SQLiteStatement::ColumnType SQLiteStatement::columnType(int column) const
{
    switch (sqlite3_column_type(m_statement.get(), column)) {
    case SQLITE_INTEGER:
        return ColumnType::integer;
    case SQLITE_FLOAT:
        return ColumnType::real;
    case SQLITE_TEXT:
        return ColumnType::text;
    case SQLITE_BLOB:
        return ColumnType::blob;
    default:
        return ColumnType::null;
    }
}

std::size_t SQLiteStatement::cellBytes(int column) const
{
    // The type is tested first because sqlite3_column_bytes() would turn a number into text to
    // measure it; numbers count as 0 here, like NULL.
    int type = sqlite3_column_type(m_statement.get(), column);
    if (type != SQLITE_TEXT && type != SQLITE_BLOB)
        return 0;
    return static_cast<std::size_t>(std::max(0, sqlite3_column_bytes(m_statement.get(), column)));
}

std::optional<std::string_view> SQLiteStatement::text(int column) const
{
    // A number is converted: the integer 42 comes back as "42", two bytes long.
    const auto* text = sqlite3_column_text(m_statement.get(), column);
    if (!text)
        return std::nullopt;
    // Measured after the text is fetched, so that it counts the text as fetched.
    int size = sqlite3_column_bytes(m_statement.get(), column);
    return std::string_view(reinterpret_cast<const char*>(text), static_cast<std::size_t>(std::max(0, size)));
}

std::optional<ByteView> SQLiteStatement::blob(int column, std::size_t maximumBytes) const
{
    if (sqlite3_column_type(m_statement.get(), column) != SQLITE_BLOB || cellBytes(column) > maximumBytes)
        return std::nullopt;
    const void* bytes = sqlite3_column_blob(m_statement.get(), column);
    int size = sqlite3_column_bytes(m_statement.get(), column);
    if (!bytes || size <= 0)
        return std::nullopt;
    return ByteView(static_cast<const std::uint8_t*>(bytes), static_cast<std::size_t>(size));
}

} // namespace sorvanite
