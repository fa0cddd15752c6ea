#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace sorvanite::test {

// A device backup folder laid out as the device writes one: "Manifest.plist" (binary, through
// plistlib), the catalogue "Manifest.db" (through the sqlite3 shell) with its Files and Properties
// tables, and the stored copies under folders named by the first two characters of their fileID,
// which is the SHA-1 of "domain-relativePath".
class SyntheticBackup {
public:
    explicit SyntheticBackup(std::filesystem::path folder);

    const std::filesystem::path& folder() const { return m_folder; }

    static std::string fileID(std::string_view domain, std::string_view relativePath);

    // A catalogue row with its stored copy under the two-character folder; returns the copy's path.
    std::filesystem::path addFile(std::string_view domain, std::string_view relativePath, std::string_view content);
    // The same, the copy being an SQLite database made from `sql`.
    std::filesystem::path addDatabase(std::string_view domain, std::string_view relativePath, std::string_view sql);
    // A catalogue row whose copy lies directly in the backup folder.
    std::filesystem::path addTopLevelFile(std::string_view domain, std::string_view relativePath,
                                          std::string_view content);
    // A catalogue row as given, with no stored copy.
    void addRow(std::string fileID, std::string domain, std::string relativePath);

    // Writes "Manifest.plist" from a JSON object.
    void writeManifestPlist(std::string_view json) const;
    // Writes "Manifest.db" with every row added so far.
    void writeCatalogue() const;

private:
    // Adds the row of a copy under its two-character folder and returns the copy's path.
    std::filesystem::path addStoredRow(std::string_view domain, std::string_view relativePath);

    struct Row {
        std::string fileID;
        std::string domain;
        std::string relativePath;
    };

    std::filesystem::path m_folder;
    std::vector<Row> m_rows;
};

} // namespace sorvanite::test
