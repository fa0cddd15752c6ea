#include "engine/LaunchTraces.h"

#include "base/FolderNames.h"
#include "engine/UserEnvironment.h"

#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace sorvanite {
namespace {

// "webkit-<process>-<n>" with <n> one or more digits.
bool isRecordOf(std::string_view name, pid_t process)
{
    std::string prefix = "webkit-" + std::to_string(process) + "-";
    if (!name.starts_with(prefix) || name.size() == prefix.size())
        return false;
    std::string_view counter = name.substr(prefix.size());
    return counter.find_first_not_of("0123456789") == std::string_view::npos;
}

// Removes the record folder `name` under `parent`: a folder of this user holding files only.
bool removeRecord(int parent, const std::string& name)
{
    FileDescriptor record(::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat info {};
    if (!record || ::fstat(record.get(), &info) != 0 || info.st_uid != ::geteuid())
        return false;
    for (const auto& file : folderNames(record.get()).value_or(std::vector<std::string>{})) {
        struct stat fileInfo {};
        if (::fstatat(record.get(), file.c_str(), &fileInfo, AT_SYMLINK_NOFOLLOW) != 0 || S_ISDIR(fileInfo.st_mode)
            || ::unlinkat(record.get(), file.c_str(), 0) != 0)
            return false;
    }
    return ::unlinkat(parent, name.c_str(), AT_REMOVEDIR) == 0;
}

bool isRunning(pid_t process)
{
    return ::kill(process, 0) == 0 || errno != ESRCH;
}

} // namespace

std::expected<std::unique_ptr<LaunchTraces>, std::string> LaunchTraces::begin()
{
    // Every file of the launch is the user's alone from the moment it is made (a download in
    // transfer included: WebKit's processes inherit the mask). What the user had goes to the
    // programs the browser starts for them.
    static constexpr std::string_view launchVariables[] = {"TMPDIR", "MESA_SHADER_CACHE_DISABLE"};
    UserEnvironment::recordAndRestrict(launchVariables, 077);
    auto folder = PrivateTemporaryFolder::create();
    if (!folder)
        folder = PrivateTemporaryFolder::createIn("/tmp");
    if (!folder)
        return std::unexpected(folder.error());
    auto shared = std::make_shared<PrivateTemporaryFolder>(std::move(*folder));
    ::setenv("TMPDIR", shared->path().c_str(), 1);
    ::setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
    return std::make_unique<LaunchTraces>(PassKey{}, std::move(shared));
}

void LaunchTraces::sweepRecordsOfSweptLaunches() const
{
    // The records of launches whose folders were just swept; a process of the same id that runs
    // now is not theirs, and keeps its records.
    for (const auto& removed : m_temporaryFolder->removedLaunches()) {
        if (!isRunning(removed.processID))
            removeSandboxRecordsOf(removed.processID, sandboxRecordsFolder());
    }
}

LaunchTraces::LaunchTraces(PassKey, std::shared_ptr<PrivateTemporaryFolder> folder)
    : m_temporaryFolder(std::move(folder))
    , m_sandboxRecords(sandboxRecordsFolder())
    , m_process(::getpid())
{
}

LaunchTraces::~LaunchTraces()
{
    end();
}

void LaunchTraces::end()
{
    if (::getpid() != m_process)
        return;
    std::lock_guard ending(m_ending);
    if (m_ended)
        return;
    m_ended = true;
    removeSandboxRecordsOf(m_process, m_sandboxRecords);
    // The folder goes with the launch even while something of the app still holds it. A file
    // that a process of the launch removes meanwhile fails a pass without staying; only what
    // stays after a few passes is said, since the next launch only sweeps it up.
    const std::filesystem::path& path = m_temporaryFolder->path();
    std::error_code error;
    for (int pass = 0; pass < 3; ++pass) {
        error.clear();
        std::filesystem::remove_all(path, error);
        struct stat info {};
        if (!error || (::lstat(path.c_str(), &info) != 0 && errno == ENOENT))
            return;
    }
    std::fprintf(stderr, "sorvanite: cannot remove the launch's private folder %s: %s\n", path.c_str(),
                 error.message().c_str());
}

std::filesystem::path LaunchTraces::sandboxRecordsFolder()
{
    return std::filesystem::path(g_get_user_runtime_dir()) / ".flatpak";
}

int LaunchTraces::removeSandboxRecordsOf(pid_t process, const std::filesystem::path& folder)
{
    FileDescriptor records(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!records)
        return 0;
    int removed = 0;
    std::vector<std::string> names = folderNames(records.get()).value_or(std::vector<std::string>{});
    for (const auto& name : names) {
        if (isRecordOf(name, process) && removeRecord(records.get(), name))
            ++removed;
    }
    if (removed > 0 && static_cast<std::size_t>(removed) == names.size())
        ::rmdir(folder.c_str());
    return removed;
}

} // namespace sorvanite
