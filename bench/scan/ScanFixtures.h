#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

// Generated inputs for the scan benchmark: a folder tree of text files, SQLite databases and
// property lists, and a device backup with a large catalogue. Everything lives in one temporary
// folder, removed when the object goes away.
namespace sorvanite::bench {

class ScanFixtures {
public:
    ScanFixtures();
    ~ScanFixtures();
    ScanFixtures(const ScanFixtures&) = delete;
    ScanFixtures& operator=(const ScanFixtures&) = delete;

    // 10,000 files: 70% text (logs, notes, JSON), 15% SQLite databases, 15% binary property lists.
    void makeTree(std::size_t files);
    // A backup whose catalogue has `rows` rows, `copies` of them with a stored copy.
    void makeBackup(std::size_t rows, std::size_t copies);

    const std::filesystem::path& tree() const { return m_tree; }
    const std::filesystem::path& backup() const { return m_backup; }
    // Every regular file below the folder, and their total size.
    static std::vector<std::filesystem::path> filesBelow(const std::filesystem::path& folder);
    static std::size_t totalBytes(const std::vector<std::filesystem::path>& files);

    // A log of `bytes` bytes with addresses, host names and URLs on most lines.
    static std::string logText(std::size_t bytes, unsigned seed);

private:
    std::filesystem::path m_root;
    std::filesystem::path m_tree;
    std::filesystem::path m_backup;
};

} // namespace sorvanite::bench
