#include "base/PrivateTemporaryFolder.h"

#include "base/AtomicFile.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

namespace sorvanite {

std::expected<PrivateTemporaryFolder, std::string> PrivateTemporaryFolder::create()
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::error_code error;
    if (runtime && runtime[0] == '/' && std::filesystem::is_directory(runtime, error))
        return createIn(runtime);
    return createIn("/tmp");
}

std::expected<PrivateTemporaryFolder, std::string> PrivateTemporaryFolder::createIn(const std::filesystem::path& parent)
{
    std::string pattern = (parent / "sorvanite-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        return std::unexpected("Cannot create a private folder in " + parent.string() + ": " + std::strerror(errno));
    ::chmod(pattern.c_str(), 0700);
    return PrivateTemporaryFolder(std::filesystem::path(pattern));
}

PrivateTemporaryFolder::PrivateTemporaryFolder(PrivateTemporaryFolder&& other) noexcept
    : m_path(std::move(other.m_path))
{
    other.m_path.clear();
}

PrivateTemporaryFolder& PrivateTemporaryFolder::operator=(PrivateTemporaryFolder&& other) noexcept
{
    if (this != &other) {
        std::error_code error;
        if (!m_path.empty())
            std::filesystem::remove_all(m_path, error);
        m_path = std::move(other.m_path);
        other.m_path.clear();
    }
    return *this;
}

PrivateTemporaryFolder::~PrivateTemporaryFolder()
{
    if (m_path.empty())
        return;
    std::error_code error;
    std::filesystem::remove_all(m_path, error);
}

bool PrivateTemporaryFolder::isValidFileName(std::string_view name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos
        && name.find('\0') == std::string_view::npos;
}

std::expected<std::filesystem::path, std::string> PrivateTemporaryFolder::writeFile(std::string_view name,
                                                                                    ByteView bytes) const
{
    if (!isValidFileName(name))
        return std::unexpected("Invalid file name \"" + std::string(name) + "\"");
    if (auto written = AtomicFile::write(m_path, name, bytes, 0600); !written)
        return std::unexpected(written.error());
    return m_path / std::string(name);
}

} // namespace sorvanite
