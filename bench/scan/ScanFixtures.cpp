/*
 * Builds the scan benchmark's inputs on disk and measures them. The constructor only sets the
 * paths of the two folders, so makeTree or makeBackup has to run before filesBelow can walk the
 * matching one, and totalBytes then takes the list that filesBelow returns. Both makers draw from
 * a generator with a fixed seed and fill text files with logText, seeded by the file or row
 * number, so the text differs between files but repeats from run to run. Databases go through
 * createDatabase and execute, property lists through writePlist.
 */
#include "ScanFixtures.h"

#include "support/BenchFolder.h"

#include <array>
#include <fstream>
#include <memory>
#include <plist/plist.h>
#include <random>
#include <sqlite3.h>
#include <stdexcept>

namespace sorvanite::bench {
namespace {

namespace fs = std::filesystem;

constexpr std::array<const char*, 12> kWords{"kernel", "launchd", "connection", "accepted", "timeout", "retry",
                                             "session", "daemon", "update", "cache", "network", "state"};
constexpr std::array<const char*, 8> kHosts{"api.example.com", "cdn.example.net", "mail.example.org",
                                            "updates.example.com", "weather4free.com", "static.example.net",
                                            "push.example.com", "login.example.org"};

void writeFile(const fs::path& path, const std::string& content)
{
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
}

struct DatabaseCloser {
    void operator()(sqlite3* database) const { sqlite3_close(database); }
};

// Runs one or more statements separated by semicolons and throws at the first that fails. SQLite
// allocates the message, so it is copied and freed before the throw.
void execute(sqlite3* database, const std::string& sql)
{
    char* error = nullptr;
    if (sqlite3_exec(database, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
        std::string message = error ? error : "unknown error";
        sqlite3_free(error);
        throw std::runtime_error("sqlite: " + message);
    }
}

// An existing file is opened as it stands, so the CREATE TABLE statements run on it need a fresh
// path: a second makeTree on the same fixtures would throw in execute.
std::unique_ptr<sqlite3, DatabaseCloser> createDatabase(const fs::path& path)
{
    fs::create_directories(path.parent_path());
    sqlite3* raw = nullptr;
    if (sqlite3_open(path.c_str(), &raw) != SQLITE_OK)
        throw std::runtime_error("cannot create " + path.string());
    return std::unique_ptr<sqlite3, DatabaseCloser>(raw);
}

void writeDatabase(const fs::path& path, std::mt19937& random)
{
    auto database = createDatabase(path);
    // BEGIN puts the 100 inserts in one transaction; without it SQLite would commit after each
    // row.
    execute(database.get(), "CREATE TABLE events (id INTEGER PRIMARY KEY, ZPROCNAME TEXT, detail TEXT, payload BLOB);"
                            "BEGIN;");
    for (int row = 0; row < 100; ++row) {
        std::string detail = std::string(kWords[random() % kWords.size()]) + " via " + kHosts[random() % kHosts.size()];
        // The words hold no single quote, so they can be joined into the SQL as they are. The
        // payload comes from SQLite's own random source, so its 64 bytes are not governed by the
        // seed.
        execute(database.get(), "INSERT INTO events (ZPROCNAME, detail, payload) VALUES ('" + std::string(kWords[random() % kWords.size()])
                                    + "d', '" + detail + "', randomblob(64));");
    }
    execute(database.get(), "COMMIT;");
}

void writePlist(const fs::path& path, std::mt19937& random)
{
    plist_t root = plist_new_dict();
    // Setting or appending a node hands it to its container, so plist_free on the root frees the
    // whole tree.
    plist_dict_set_item(root, "PayloadIdentifier", plist_new_string("com.example.profile"));
    plist_t payloads = plist_new_array();
    for (int i = 0; i < 40; ++i) {
        plist_t payload = plist_new_dict();
        plist_dict_set_item(payload, "PayloadType", plist_new_string("com.apple.wifi.managed"));
        plist_dict_set_item(payload, "Server", plist_new_string(kHosts[random() % kHosts.size()]));
        plist_dict_set_item(payload, "Port", plist_new_uint(random() % 65536));
        plist_array_append_item(payloads, payload);
    }
    plist_dict_set_item(root, "PayloadContent", payloads);
    char* bytes = nullptr;
    std::uint32_t length = 0;
    plist_to_bin(root, &bytes, &length);
    // The binary form can contain zero bytes, so the string is built from the length and not up to
    // a terminator.
    writeFile(path, std::string(bytes, length));
    plist_to_bin_free(bytes);
    plist_free(root);
}

} // namespace

// The tree and backup paths are derived from m_root, which therefore has to stay declared before
// them in the class.
ScanFixtures::ScanFixtures() : m_root(makeBenchFolder()), m_tree(m_root / "tree"), m_backup(m_root / "backup") {}

ScanFixtures::~ScanFixtures()
{
    // With an error code, a failed removal is ignored instead of throwing out of the destructor.
    std::error_code error;
    fs::remove_all(m_root, error);
}

std::string ScanFixtures::logText(std::size_t bytes, unsigned seed)
{
    // Lines in the shape of a device's system log: most report state, one in four names a host,
    // an address or a URL.
    std::mt19937 random(seed);
    auto word = [&] { return std::string(kWords[random() % kWords.size()]); };
    auto host = [&] { return std::string(kHosts[random() % kHosts.size()]); };
    auto number = [&](unsigned limit) { return std::to_string(random() % limit); };
    std::string text;
    // The last line may run past the target, so the reserve leaves room for it.
    text.reserve(bytes + 256);
    while (text.size() < bytes) {
        text += "2024-05-01 12:" + number(50) + ":" + number(60) + "." + number(1000) + "+0000 0x" + number(99999)
            + " Default 0x0 " + number(5000) + " 0 " + word() + "d: ";
        // Of twelve outcomes, 0 to 2 give the lines with a host, a URL or addresses, 3 gives a
        // JSON line and the other eight give plain state text.
        switch (random() % 12) {
        case 0:
            text += "[C" + number(900) + "] getaddrinfo start -- hostname: " + host() + " port: 443";
            break;
        case 1:
            text += "Task <" + number(100000) + ">.<1> GET https://" + host() + "/v1/items?id=" + number(100000);
            break;
        case 2:
            text += "flow 10." + number(256) + "." + number(256) + ".7:" + number(65536) + " <-> 17.253." + number(256)
                + "." + number(256) + ":443 bytes in " + number(100000);
            break;
        case 3:
            text += "{\"event\":\"" + word() + "\",\"state\":" + number(9) + ",\"attempt\":" + number(9) + "}";
            break;
        default:
            text += word() + " " + word() + " for client " + number(500) + " (pid " + number(5000) + ") took " + number(90)
                + "." + number(10) + " ms, " + word() + " " + word() + ".";
        }
        text += "\n";
    }
    // The loop ends at or above the target, so this only ever cuts; the last line may lose its end
    // and its newline.
    text.resize(bytes);
    return text;
}

void ScanFixtures::makeTree(std::size_t files)
{
    std::mt19937 random(42);
    static constexpr std::array<const char*, 3> kTextExtensions{"log", "txt", "json"};
    for (std::size_t i = 0; i < files; ++i) {
        // 50 and 7 share no factor, so the files spread over 350 folders: item 123 goes to
        // group23/part4.
        fs::path folder = m_tree / ("group" + std::to_string(i % 50)) / ("part" + std::to_string(i % 7));
        std::string name = "item" + std::to_string(i);
        // Of every 20 files, 3 are databases, 3 are property lists and 14 are text, which gives
        // the shares of 15%, 15% and 70%. Item 123 has remainder 3 and becomes item123.plist.
        switch (i % 20) {
        case 0: case 1: case 2:
            writeDatabase(folder / (name + ".db"), random);
            break;
        case 3: case 4: case 5:
            writePlist(folder / (name + ".plist"), random);
            break;
        default:
            writeFile(folder / (name + "." + kTextExtensions[i % 3]), logText(8 * 1024 + random() % (48 * 1024), unsigned(i)));
        }
    }
}

void ScanFixtures::makeBackup(std::size_t rows, std::size_t copies)
{
    fs::create_directories(m_backup);
    auto database = createDatabase(m_backup / "Manifest.db");
    execute(database.get(), "CREATE TABLE Files (fileID TEXT PRIMARY KEY, domain TEXT, relativePath TEXT, flags INTEGER, "
                            "file BLOB); CREATE INDEX FilesDomainIdx ON Files(domain); "
                            "CREATE INDEX FilesRelativePathIdx ON Files(relativePath); "
                            "CREATE TABLE Properties (key TEXT PRIMARY KEY, value BLOB); BEGIN;");
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(database.get(), "INSERT INTO Files VALUES (?, ?, ?, 1, NULL)", -1, &insert, nullptr);
    std::mt19937 random(7);
    char fileID[41];
    for (std::size_t row = 0; row < rows; ++row) {
        // Eight hex digits and 32 more make 40 characters plus the terminator. The first eight
        // scatter the rows over the two-character folders, and the rest is the row number, which
        // keeps the primary key unique. Row 1 gives 9e3779b1 followed by 31 zeros and a 1, stored
        // under 9e.
        std::snprintf(fileID, sizeof fileID, "%08zx%032zx", row * 2654435761u % 0xFFFFFFFFu, row);
        std::string relativePath = "Library/" + std::string(kWords[row % kWords.size()]) + "/file" + std::to_string(row)
            + (row % 3 == 0 ? ".plist" : ".dat");
        // SQLITE_TRANSIENT makes SQLite copy the text, since fileID is overwritten by the next row
        // and relativePath ends with this one; the domain is a literal and needs no copy.
        sqlite3_bind_text(insert, 1, fileID, -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 2, row % 2 ? "HomeDomain" : "AppDomain-com.example.app", -1, SQLITE_STATIC);
        sqlite3_bind_text(insert, 3, relativePath.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_step(insert);
        sqlite3_reset(insert);
        if (row < copies)
            writeFile(m_backup / std::string(fileID, 2) / fileID, logText(8 * 1024 + random() % (24 * 1024), unsigned(row)));
    }
    // sqlite3_close refuses a connection that still has a statement, so the insert is finalized
    // before the database goes out of scope.
    sqlite3_finalize(insert);
    execute(database.get(), "COMMIT;");
}

std::vector<fs::path> ScanFixtures::filesBelow(const fs::path& folder)
{
    std::vector<fs::path> files;
    // The iterator throws if the folder does not exist, and its order is unspecified.
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file())
            files.push_back(entry.path());
    }
    return files;
}

std::size_t ScanFixtures::totalBytes(const std::vector<fs::path>& files)
{
    std::size_t total = 0;
    for (const auto& file : files)
        total += fs::file_size(file);
    return total;
}

} // namespace sorvanite::bench
