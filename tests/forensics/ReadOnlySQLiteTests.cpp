/*
 * Checks that ReadOnlySQLite reads a database without changing the file or its folder, and that
 * damaged files, oversized values and long queries end without a row or partway through. Fixtures
 * create the database in a temporary folder, open gives a connection or nothing, prepare compiles
 * one query on it, and step moves from row to row. A false step can mean the end of the rows or an
 * error, so where the difference matters the tests look at row counts or budgetSpent. Statements
 * are declared after their database and so are destroyed before it.
 */
#include "forensics/ReadOnlySQLite.h"
#include "forensics/SQLiteStatement.h"

#include "ForensicFixtures.h"
#include "support/TemporaryDirectory.h"

#include <gtest/gtest.h>
#include <set>
#include <stdexcept>
#include <tuple>
#include <sqlite3.h>
#include <sys/stat.h>

namespace sorvanite {
namespace {

namespace fs = std::filesystem;

// Directory iteration has no fixed order; a sorted set lets two snapshots of a folder be compared
// directly. It holds names only, so changed contents need a check of their own.
std::set<std::string> namesIn(const fs::path& folder)
{
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

// A query that does not compile, one that gives no row and a cell without text all come back as
// nullopt. The text is copied into an owned string because SQLite keeps a column's text only until
// its statement steps on or is finalized.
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
    // In a URI a raw question mark would end the path, a hash would start a fragment and a percent
    // sign would start an escape. Characters beyond ASCII are encoded byte by byte, so the two
    // bytes C3 A9 become %C3%A9, while slashes stay as separators.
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
        // Each database stores its own file name as its only row, so a path cut short or decoded
        // wrongly cannot pass by opening some other file.
        EXPECT_EQ(firstText(*database, "SELECT a FROM t"), name);
    }
}

TEST(ReadOnlySQLite, LeavesTheDatabaseAndItsFolderUntouched)
{
    test::TemporaryDirectory folder;
    auto path = folder.path() / "wal.db";
    // WAL mode is recorded in the database file itself, so it still applies when the file is
    // opened again. An ordinary connection would then create "-wal" and "-shm" files beside it.
    test::runSqlite(path, "PRAGMA journal_mode=WAL; CREATE TABLE t(a); INSERT INTO t VALUES ('x');");
    auto before = namesIn(folder.path());
    auto size = fs::file_size(path);
    {
        // The inner block closes the connection, so the folder is compared both while the database
        // is open and after it is closed, when SQLite normally tidies up its side files.
        auto database = ReadOnlySQLite::open(path);
        ASSERT_TRUE(database);
        EXPECT_EQ(firstText(*database, "SELECT a FROM t"), "x");
        // Writing is refused.
        auto insert = SQLiteStatement::prepare(*database, "INSERT INTO t VALUES ('y')");
        // SQLite compiles an INSERT even on a read-only connection; the refusal comes only when
        // the statement runs.
        ASSERT_TRUE(insert);
        EXPECT_FALSE(insert->step());
        EXPECT_EQ(namesIn(folder.path()), before); // no journal, no -wal, no -shm
    }
    EXPECT_EQ(namesIn(folder.path()), before);
    EXPECT_EQ(fs::file_size(path), size);
}

// A writer that keeps its write-ahead log: rows it inserts stay in "-wal" beside the database.
class WalWriter {
public:
    explicit WalWriter(const fs::path& path)
    {
        if (sqlite3_open(path.c_str(), &m_connection) != SQLITE_OK)
            throw std::runtime_error("cannot open " + path.string());
        // Without this setting SQLite deletes the log when the last connection closes.
        int persist = 1;
        sqlite3_file_control(m_connection, "main", SQLITE_FCNTL_PERSIST_WAL, &persist);
        // The order decides where each row ends up. The first row is moved into the database by
        // the checkpoint, which also empties the log; with automatic checkpoints off, the second
        // row then stays in the log alone.
        execute("PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0;"
                "CREATE TABLE t(a); INSERT INTO t VALUES ('checkpointed'); PRAGMA wal_checkpoint(TRUNCATE);"
                "INSERT INTO t VALUES ('only in the log');");
    }
    ~WalWriter() { sqlite3_close(m_connection); }
    // The object is the sole owner of its connection; a copy would close the same handle twice.
    WalWriter(const WalWriter&) = delete;
    WalWriter& operator=(const WalWriter&) = delete;

private:
    void execute(const char* sql)
    {
        if (sqlite3_exec(m_connection, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(m_connection));
    }

    sqlite3* m_connection = nullptr;
};

// A missing file gives the same empty result as an empty one, so callers compare the folder's
// names as well.
Bytes contentOf(const fs::path& path)
{
    return fs::exists(path) ? test::readAllBytes(path) : Bytes();
}

TEST(ReadOnlySQLite, NeitherReadsNorChangesAnExistingWriteAheadLog)
{
    test::TemporaryDirectory folder;
    auto path = folder.path() / "evidence.db";
    // The writer stays open for the whole test, which keeps the log and the shared-memory file in
    // place. It is declared after the folder, so it closes before the folder object is destroyed.
    WalWriter writer(path);
    auto wal = fs::path(path.string() + "-wal");
    auto shm = fs::path(path.string() + "-shm");
    ASSERT_TRUE(fs::exists(wal));
    auto names = namesIn(folder.path());
    // The shared-memory file is compared too, because an ordinary reader of a WAL database may
    // write its read marks there.
    auto bytes = std::tuple(contentOf(path), contentOf(wal), contentOf(shm));
    {
        auto database = ReadOnlySQLite::open(path);
        ASSERT_TRUE(database);
        auto statement = SQLiteStatement::prepare(*database, "SELECT a FROM t");
        ASSERT_TRUE(statement);
        std::vector<std::string> rows;
        while (statement->step())
            rows.emplace_back(*statement->text(0));
        // The second row is committed but lives in the log, so its absence shows that only the
        // main file was read.
        EXPECT_EQ(rows, std::vector<std::string>{"checkpointed"});
    }
    EXPECT_EQ(namesIn(folder.path()), names);
    EXPECT_EQ(std::tuple(contentOf(path), contentOf(wal), contentOf(shm)), bytes);
}

TEST(ReadOnlySQLite, EndsAStatementThatMeetsAValueLongerThanTheLimit)
{
    test::TemporaryDirectory folder;
    auto path = folder.path() / "generated.db";
    // Generated columns run even with the schema distrusted: each row would make a 900 MB blob.
    test::runSqlite(path, "CREATE TABLE t(a INTEGER, b BLOB GENERATED ALWAYS AS (zeroblob(900000000)));"
                          "INSERT INTO t(a) VALUES (1), (2);"
                          "CREATE TABLE small(a INTEGER, b BLOB GENERATED ALWAYS AS (zeroblob(500000)));"
                          "INSERT INTO small(a) VALUES (1);");
    auto database = ReadOnlySQLite::open(path);
    ASSERT_TRUE(database);
    // 900 million bytes is below SQLite's usual default maximum of one billion, so it takes a
    // lower limit on this connection to stop the row.
    auto huge = SQLiteStatement::prepare(*database, "SELECT * FROM t");
    ASSERT_TRUE(huge);
    EXPECT_FALSE(huge->step());
    // A value under the limit is measured without being made.
    sqlite3_memory_highwater(1);
    auto small = SQLiteStatement::prepare(*database, "SELECT * FROM small");
    ASSERT_TRUE(small && small->step());
    EXPECT_EQ(small->cellBytes(1), 500'000u);
    // The limit is one that 500,000 bytes exceed, so the blob is refused. SQLite keeps a zeroblob
    // as a mere length until its bytes are asked for, and a peak below 400,000 since the reset
    // shows that they never were.
    EXPECT_FALSE(small->blob(1, 255'999));
    EXPECT_LT(sqlite3_memory_highwater(0), 400'000);
    // A limit equal to the size is enough: the bound is inclusive.
    auto whole = small->blob(1, 500'000);
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->size(), 500'000u);
}

TEST(ReadOnlySQLite, InterruptsEveryStatementOnceItsStepBudgetIsSpent)
{
    test::TemporaryDirectory folder;
    auto path = folder.path() / "rows.db";
    test::runSqlite(path, "CREATE TABLE t(a); WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
                          "WHERE i < 100000) INSERT INTO t SELECT i FROM n;");
    // The budget belongs to the connection, not to one statement. Each row costs more than one
    // virtual-machine step, so 50,000 steps cannot reach the end of 100,000 rows.
    auto database = ReadOnlySQLite::open(path, ReadOnlySQLite::Limits{.maximumSteps = 50'000});
    ASSERT_TRUE(database);
    // The rows a statement gives before it ends.
    auto rowsOf = [&](std::string_view sql) {
        auto statement = SQLiteStatement::prepare(*database, sql);
        std::size_t rows = 0;
        while (statement && statement->step())
            ++rows;
        return rows;
    };
    std::size_t rows = rowsOf("SELECT a FROM t");
    EXPECT_GT(rows, 0u);
    EXPECT_LT(rows, 100'000u);
    // The loop ends the same way for a finished and an interrupted statement; this flag tells them
    // apart.
    EXPECT_TRUE(database->budgetSpent());
    // A later statement is interrupted at the handler's next call, a thousand steps in at most.
    EXPECT_LT(rowsOf("SELECT a FROM t"), 1000u);
    // The default budget reads the whole table.
    auto unlimited = ReadOnlySQLite::open(path);
    ASSERT_TRUE(unlimited);
    EXPECT_EQ(firstText(*unlimited, "SELECT count(*) FROM t"), "100000");
    EXPECT_FALSE(unlimited->budgetSpent());
}

TEST(ReadOnlySQLite, ReadsTextCellsWholeWhenTheyHoldNul)
{
    test::TemporaryDirectory folder;
    auto path = folder.path() / "nul.db";
    // The cast turns the bytes 61 00 62 into text with a NUL in the middle. The expected view
    // below is given its length of 3, since one made from the bare literal would stop after the
    // first letter.
    test::runSqlite(path, "CREATE TABLE t(a TEXT); INSERT INTO t VALUES (CAST(x'610062' AS TEXT));");
    auto database = ReadOnlySQLite::open(path);
    ASSERT_TRUE(database);
    auto statement = SQLiteStatement::prepare(*database, "SELECT a FROM t");
    ASSERT_TRUE(statement && statement->step());
    EXPECT_EQ(statement->text(0), std::string_view("a\0b", 3));
    EXPECT_EQ(statement->cellBytes(0), 3u);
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
    // Passing -1 to sqlite3_db_config asks for a setting without changing it. Starting from -1,
    // which is neither on nor off, shows that the call really filled in the value.
    int defensive = -1;
    int trusted = -1;
    sqlite3_db_config(database->handle(), SQLITE_DBCONFIG_DEFENSIVE, -1, &defensive);
    sqlite3_db_config(database->handle(), SQLITE_DBCONFIG_TRUSTED_SCHEMA, -1, &trusted);
    EXPECT_EQ(defensive, 1);
    EXPECT_EQ(trusted, 0);
    // The view may be refused when the query is compiled or when it runs; either counts.
    auto statement = SQLiteStatement::prepare(*database, "SELECT p FROM v");
    EXPECT_FALSE(statement && statement->step());
}

TEST(ReadOnlySQLite, GivesNoRowsForWhatIsNoDatabase)
{
    test::TemporaryDirectory folder;
    // Padding each number to 500 digits makes about a megabyte of rows, so the table spans many
    // pages and the damage below has much to hit.
    test::runSqlite(folder.path() / "whole.db", "CREATE TABLE t(a); WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL "
                                                "SELECT i + 1 FROM n WHERE i < 2000) INSERT INTO t SELECT "
                                                "printf('%0500d', i) FROM n;");
    auto bytes = test::readAllBytes(folder.path() / "whole.db");
    test::writeFile(folder.path() / "truncated.db", ByteView(bytes).first(bytes.size() / 3));
    auto corrupt = bytes;
    // Damage starts after the 100-byte file header, so the copy still looks like a database. XOR
    // with a nonzero value changes every byte it touches.
    for (std::size_t i = 100; i < corrupt.size(); i += 7)
        corrupt[i] ^= 0x5A;
    test::writeFile(folder.path() / "corrupt.db", ByteView(corrupt));
    test::writeFile(folder.path() / "text.db", "just some text, not a database at all");
    // SQLite takes a zero-length file for a new, empty database, so opening may succeed; the query
    // then fails for want of a table.
    test::writeFile(folder.path() / "empty.db", "");
    // The whole file counts its rows; no broken copy gives a row, whichever step refuses it.
    auto whole = ReadOnlySQLite::open(folder.path() / "whole.db");
    ASSERT_TRUE(whole);
    EXPECT_EQ(firstText(*whole, "SELECT count(*) FROM t"), "2000");
    for (auto name : {"truncated.db", "corrupt.db", "text.db", "empty.db"}) {
        auto database = ReadOnlySQLite::open(folder.path() / name);
        if (!database)
            continue;
        EXPECT_EQ(firstText(*database, "SELECT count(*) FROM t"), std::nullopt) << name;
    }
    EXPECT_FALSE(ReadOnlySQLite::open(folder.path() / "missing.db"));
    EXPECT_FALSE(ReadOnlySQLite::open(folder.path()));
    // A FIFO named like a database is refused at once instead of waiting for a writer.
    ASSERT_EQ(::mkfifo((folder.path() / "fifo.db").c_str(), 0600), 0);
    EXPECT_FALSE(ReadOnlySQLite::open(folder.path() / "fifo.db"));
}

} // namespace
} // namespace sorvanite
