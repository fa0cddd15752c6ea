#include "support/PeerProcess.h"

#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <signal.h>
#include <sstream>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace sorvanite::test {

std::optional<std::filesystem::path> findProgram(std::string_view name)
{
    if (name.find('/') != std::string_view::npos) {
        std::filesystem::path path(name);
        if (::access(path.c_str(), X_OK) == 0)
            return path;
        return std::nullopt;
    }
    const char* pathVariable = std::getenv("PATH");
    std::stringstream folders(pathVariable ? pathVariable : "/usr/local/bin:/usr/bin:/bin");
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        auto candidate = std::filesystem::path(folder) / std::string(name);
        if (::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return std::nullopt;
}

PeerProcess::PeerProcess(std::string program, std::vector<std::string> arguments,
                         std::optional<std::filesystem::path> workingDirectory)
    : m_program(std::move(program))
{
    auto path = findProgram(m_program);
    if (!path)
        throw std::runtime_error("peer program not found: " + m_program
                                 + " (scripts/install-deps.sh installs what the tests run)");

    char logTemplate[] = "/tmp/sorvanite-peer-XXXXXX";
    int logFd = ::mkstemp(logTemplate);
    if (logFd < 0)
        throw std::runtime_error("mkstemp failed");
    m_logPath = logTemplate;

    int stdinPipe[2];
    if (::pipe2(stdinPipe, O_CLOEXEC) != 0) {
        ::close(logFd);
        throw std::runtime_error("pipe failed");
    }
    m_stdinWrite = stdinPipe[1];

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, stdinPipe[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, logFd, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, logFd, STDERR_FILENO);
    std::string workingText;
    if (workingDirectory) {
        workingText = workingDirectory->string();
        posix_spawn_file_actions_addchdir_np(&actions, workingText.c_str());
    }

    std::string programText = path->string();
    std::vector<char*> argv;
    argv.push_back(programText.data());
    for (auto& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    int status = ::posix_spawn(&m_pid, programText.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(stdinPipe[0]);
    ::close(logFd);
    if (status != 0) {
        ::close(m_stdinWrite);
        std::filesystem::remove(m_logPath);
        throw std::runtime_error("posix_spawn failed for " + m_program);
    }
}

PeerProcess::~PeerProcess()
{
    stop();
    if (m_stdinWrite >= 0)
        ::close(m_stdinWrite);
    std::error_code ignored;
    std::filesystem::remove(m_logPath, ignored);
}

bool PeerProcess::isRunning() const
{
    if (m_pid <= 0 || m_exitStatus)
        return false;
    int status = 0;
    pid_t reaped = ::waitpid(m_pid, &status, WNOHANG);
    if (reaped == m_pid) {
        m_exitStatus = status;
        return false;
    }
    return true;
}

void PeerProcess::stop()
{
    if (!isRunning())
        return;
    ::kill(m_pid, SIGTERM);
    for (int i = 0; i < 100; ++i) {
        if (!isRunning())
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(m_pid, SIGKILL);
    int status = 0;
    ::waitpid(m_pid, &status, 0);
    m_exitStatus = status;
}

std::string PeerProcess::output() const
{
    std::ifstream log(m_logPath);
    std::stringstream text;
    text << log.rdbuf();
    return text.str();
}

std::optional<std::string> PeerProcess::waitForOutput(std::string_view text, std::chrono::milliseconds timeout) const
{
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        auto log = output();
        if (log.find(text) != std::string::npos)
            return log;
        if (!isRunning() || std::chrono::steady_clock::now() >= deadline)
            return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

} // namespace sorvanite::test
