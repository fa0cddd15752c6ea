#include "forensics/ReadOnlySQLite.h"
#include "forensics/SQLiteStatement.h"

#include "ForensicFixtures.h"
#include "support/TemporaryDirectory.h"

#include <gtest/gtest.h>
#include <set>
#include <sqlite3.h>
#include <sys/stat.h>

namespace sorvanite {
namespace {

namespace fs = std::filesystem;

std::set<std::string> namesIn(const fs::path& folder)
{
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

std::optional<std::string> firstText(const ReadOnlySQLite& database, std::string_view sql)
{
    auto statement = SQLiteStatement::prepare(database, sql);
    if (!statement || !statement->step())
        return std::nullopt;
    auto text = statement->text(0);
    return text ? std::optional<std::string>(*text) : std::nullopt;
}

TEST(ReadOnlySQLite, EncodesEveryByteOfThePathThatAURIWouldRead)
{
    EXPECT_EQ(ReadOnlySQLite::immutableURI("/tmp/a b#c?d%e&f=g/\xC3\xA9.db"),
              "file:/tmp/a%20b%23c%3Fd%25e%26f%3Dg/%C3%A9.db?mode=ro&immutable=1");
    EXPECT_EQ(ReadOnlySQLite::immutableURI("/x/Manifest-1_2.~db"), "file:/x/Manifest-1_2.~db?mode=ro&immutable=1");
}

TEST(ReadOnlySQLite, OpensFilesWhoseNamesHoldURICharacters)
{
    test::TemporaryDirectory folder;
    for (auto name : {"plain.db", "with space.db", "hash#mark.db", "query?mode=rw.db", "percent%20.db",
                      "amp&immutable=0.db"}) {
        auto path = folder.path() / name;
        test::runSqlite(path, "CREATE TABLE t(a); INSERT INTO t VALUES ('" + std::string(name) + "');");
        auto database = ReadOnlySQLite::open(path);
        ASSERT_TRUE(database) << name;
        EXPECT_EQ(firstText(*database, "SELECT a FROM t"), name);
    }
}

TEST(ReadOnlySQLite, LeavesTheDatabaseAndItsFolderUntouched)
{
    test::TemporaryDirectory folder;
    auto path = folder.path() / "wal.db";
    test::runSqlite(path, "PRAGMA journal_mode=WAL; CREATE TABLE t(a); INSERT INTO t VALUES ('x');");
    auto before = namesIn(folder.path());
    auto size = fs::file_size(path);
    {
        auto database = ReadOnlySQLite::open(path);
        ASSERT_TRUE(database);
        EXPECT_EQ(firstText(*database, "SELECT a FROM t"), "x");
        // Writing is refused.
        auto insert = SQLiteStatement::prepare(*database, "INSERT INTO t VALUES ('y')");
        ASSERT_TRUE(insert);
        EXPECT_FALSE(insert->step());
        EXPECT_EQ(namesIn(folder.path()), before); // no journal, no -wal, no -shm
    }
    EXPECT_EQ(namesIn(folder.path()), before);
    EXPECT_EQ(fs::file_size(path), size);
}

TEST(ReadOnlySQLite, DistrustsTheSchemaOfTheFile)
{
    test::TemporaryDirectory folder;
    auto path = folder.path() / "hostile.db";
    // A view that reads the connection's own state through a table-valued pragma.
    test::runSqlite(path, "CREATE TABLE t(a); INSERT INTO t VALUES (1);"
                          "CREATE VIEW v AS SELECT file AS p FROM pragma_database_list;");
    auto database = ReadOnlySQLite::open(path);
    ASSERT_TRUE(database);
    int defensive = -1;
    int trusted = -1;
    sqlite3_db_config(database->handle(), SQLITE_DBCONFIG_DEFENSIVE, -1, &defensive);
    sqlite3_db_config(database->handle(), SQLITE_DBCONFIG_TRUSTED_SCHEMA, -1, &trusted);
    EXPECT_EQ(defensive, 1);
    EXPECT_EQ(trusted, 0);
    auto statement = SQLiteStatement::prepare(*database, "SELECT p FROM v");
    EXPECT_FALSE(statement && statement->step());
}

TEST(ReadOnlySQLite, GivesNoRowsForWhatIsNoDatabase)
{
    test::TemporaryDirectory folder;
    test::runSqlite(folder.path() / "whole.db", "CREATE TABLE t(a); WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL "
                                                "SELECT i + 1 FROM n WHERE i < 2000) INSERT INTO t SELECT "
                                                "printf('%0500d', i) FROM n;");
    auto whole = test::readAllBytes(folder.path() / "whole.db");
    test::writeFile(folder.path() / "truncated.db", ByteView(whole).first(whole.size() / 3));
    auto corrupt = whole;
    for (std::size_t i = 100; i < corrupt.size(); i += 7)
        corrupt[i] ^= 0x5A;
    test::writeFile(folder.path() / "corrupt.db", ByteView(corrupt));
    test::writeFile(folder.path() / "text.db", "just some text, not a database at all");
    test::writeFile(folder.path() / "empty.db", "");
    for (auto name : {"truncated.db", "corrupt.db", "text.db", "empty.db"}) {
        auto database = ReadOnlySQLite::open(folder.path() / name);
        if (!database)
            continue;
        auto statement = SQLiteStatement::prepare(*database, "SELECT count(*) FROM t");
        if (statement)
            while (statement->step()) {
            }
    }
    EXPECT_FALSE(ReadOnlySQLite::open(folder.path() / "missing.db"));
    EXPECT_FALSE(ReadOnlySQLite::open(folder.path()));
    // A FIFO named like a database is refused at once instead of waiting for a writer.
    ASSERT_EQ(::mkfifo((folder.path() / "fifo.db").c_str(), 0600), 0);
    EXPECT_FALSE(ReadOnlySQLite::open(folder.path() / "fifo.db"));
}

} // namespace
} // namespace sorvanite
