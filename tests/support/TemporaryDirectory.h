#pragma once

#include <filesystem>

namespace sorvanite::test {

// A fresh folder for one test inside the process's scratch folder, removed with everything in it at
// the end (and with the scratch folder, however the process ends).
class TemporaryDirectory {
public:
    TemporaryDirectory();
    ~TemporaryDirectory();
    TemporaryDirectory(const TemporaryDirectory&) = delete;
    TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;

    const std::filesystem::path& path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

} // namespace sorvanite::test
