#include "SyntheticBackup.h"

#include "ForensicFixtures.h"
#include "base/Hex.h"

#include <openssl/evp.h>

namespace sorvanite::test {

SyntheticBackup::SyntheticBackup(std::filesystem::path folder) : m_folder(std::move(folder))
{
    std::filesystem::create_directories(m_folder);
}

std::string SyntheticBackup::fileID(std::string_view domain, std::string_view relativePath)
{
    std::string name = std::string(domain) + "-" + std::string(relativePath);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(name.data(), name.size(), digest, &length, EVP_sha1(), nullptr);
    return Hex::encode(ByteView(digest, length));
}

std::filesystem::path SyntheticBackup::addStoredRow(std::string_view domain, std::string_view relativePath)
{
    auto id = fileID(domain, relativePath);
    addRow(id, std::string(domain), std::string(relativePath));
    return m_folder / id.substr(0, 2) / id;
}

std::filesystem::path SyntheticBackup::addFile(std::string_view domain, std::string_view relativePath,
                                               std::string_view content)
{
    auto path = addStoredRow(domain, relativePath);
    writeFile(path, content);
    return path;
}

std::filesystem::path SyntheticBackup::addDatabase(std::string_view domain, std::string_view relativePath,
                                                   std::string_view sql)
{
    auto path = addStoredRow(domain, relativePath);
    runSqlite(path, sql);
    return path;
}

std::filesystem::path SyntheticBackup::addTopLevelFile(std::string_view domain, std::string_view relativePath,
                                                       std::string_view content)
{
    auto id = fileID(domain, relativePath);
    addRow(id, std::string(domain), std::string(relativePath));
    writeFile(m_folder / id, content);
    return m_folder / id;
}

void SyntheticBackup::addRow(std::string fileID, std::string domain, std::string relativePath)
{
    m_rows.push_back(Row{std::move(fileID), std::move(domain), std::move(relativePath)});
}

void SyntheticBackup::writeManifestPlist(std::string_view json) const
{
    writePlist(m_folder / "Manifest.plist", json, PlistFormat::binary);
}

void SyntheticBackup::writeCatalogue() const
{
    std::string sql = "CREATE TABLE Files (fileID TEXT PRIMARY KEY, domain TEXT, relativePath TEXT, flags INTEGER, "
                      "file BLOB);"
                      "CREATE INDEX FilesDomainIdx ON Files(domain);"
                      "CREATE INDEX FilesRelativePathIdx ON Files(relativePath);"
                      "CREATE INDEX FilesFlagsIdx ON Files(flags);"
                      "CREATE TABLE Properties (key TEXT PRIMARY KEY, value BLOB);"
                      "INSERT INTO Properties VALUES ('salt', X'00112233');"
                      "BEGIN;";
    for (const auto& row : m_rows) {
        sql += "INSERT INTO Files VALUES (" + sqlText(row.fileID) + ", " + sqlText(row.domain) + ", "
            + sqlText(row.relativePath) + ", 1, X'62706C6973743030');";
    }
    sql += "COMMIT;";
    runSqlite(m_folder / "Manifest.db", sql);
}

} // namespace sorvanite::test
