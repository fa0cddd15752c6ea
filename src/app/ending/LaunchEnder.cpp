#include "ending/LaunchEnder.h"

#include <csignal>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

extern char** environ;

namespace sorvanite {
namespace {

std::vector<char*> pointersTo(std::vector<std::string>& texts)
{
    std::vector<char*> pointers;
    pointers.reserve(texts.size() + 1);
    for (auto& text : texts)
        pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

} // namespace

LaunchEnder::LaunchEnder(PassKey, FileDescriptor program, const LaunchEnd& end)
    : m_program(std::move(program))
{
    m_arguments.emplace_back(LaunchEnd::programName);
    for (auto& argument : end.arguments())
        m_arguments.push_back(std::move(argument));
    // The environment as the launch made it (the sanitizers' options of a test build included).
    for (char** variable = environ; variable && *variable; ++variable)
        m_environment.emplace_back(*variable);
    m_argumentPointers = pointersTo(m_arguments);
    m_environmentPointers = pointersTo(m_environment);
}

std::unique_ptr<LaunchEnder> LaunchEnder::prepare(const LaunchEnd& end)
{
    std::error_code error;
    auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        return nullptr;
    return prepareIn(executable.parent_path(), end);
}

std::unique_ptr<LaunchEnder> LaunchEnder::prepareIn(const std::filesystem::path& folder, const LaunchEnd& end)
{
    auto path = folder / LaunchEnd::programName;
    FileDescriptor program(::open(path.c_str(), O_PATH | O_CLOEXEC));
    if (!program || ::faccessat(AT_FDCWD, path.c_str(), X_OK, AT_EACCESS) != 0)
        return nullptr;
    return std::make_unique<LaunchEnder>(PassKey{}, std::move(program), end);
}

void LaunchEnder::handOver() const
{
    // The termination signals stay blocked across the exec, until the ender ignores them: one
    // that comes meanwhile cannot end the process before the launch's end has run.
    sigset_t termination;
    sigset_t previous;
    sigemptyset(&termination);
    for (int signal : {SIGINT, SIGTERM, SIGHUP})
        sigaddset(&termination, signal);
    ::pthread_sigmask(SIG_BLOCK, &termination, &previous);
    ::fexecve(m_program.get(), m_argumentPointers.data(), m_environmentPointers.data());
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

} // namespace sorvanite
