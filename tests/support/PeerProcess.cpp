/*
 * Starts a helper program with fork and exec, gathers its output in a log file and ends it again.
 * The constructor returns only once the exec is known to have worked, so a program that cannot run
 * shows up as an exception and not as an early exit. From then on isRunning() polls for the end
 * and keeps the wait status, and stop(), waitForOutput() and waitStatus() all go through it.
 */
#include "support/PeerProcess.h"

#include "support/ProcessScratchFolder.h"
#include "support/Subprocess.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <signal.h>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace sorvanite::test {

std::optional<std::filesystem::path> findProgram(std::string_view name)
{
    // A name with a slash is taken as a path and tested as it stands; PATH plays no part.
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

    std::string logTemplate = (processScratchFolder() / "sorvanite-peer-XXXXXX").string();
    int logFd = ::mkostemp(logTemplate.data(), O_CLOEXEC);
    if (logFd < 0)
        throw std::runtime_error("mkstemp failed");
    // mkostemp() has replaced the X's in place, so the string names the real file only after the
    // call.
    m_logPath = logTemplate;

    int stdinPipe[2];
    if (::pipe2(stdinPipe, O_CLOEXEC) != 0) {
        ::close(logFd);
        throw std::runtime_error("pipe failed");
    }
    m_stdinWrite = stdinPipe[1];

    // The strings and argv are built before the fork, since allocating memory in the child would
    // not be async-signal-safe. argv only borrows their buffers.
    std::string workingText = workingDirectory ? workingDirectory->string() : std::string();
    std::string programText = path->string();
    std::vector<char*> argv;
    argv.push_back(programText.data());
    for (auto& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    // Carries errno from a failed exec (or chdir); closed unread by a successful exec.
    int execFds[2];
    if (::pipe2(execFds, O_CLOEXEC) != 0) {
        ::close(stdinPipe[0]);
        ::close(m_stdinWrite);
        ::close(logFd);
        throw std::runtime_error("pipe failed");
    }
    // Forked rather than spawned: the child asks for the parent-death signal before it runs the
    // program. Only async-signal-safe calls between fork and exec.
    pid_t parent = ::getpid();
    m_pid = ::fork();
    if (m_pid == 0) {
        endWithParent(parent);
        ::dup2(stdinPipe[0], STDIN_FILENO);
        ::dup2(logFd, STDOUT_FILENO);
        ::dup2(logFd, STDERR_FILENO);
        if (workingDirectory && ::chdir(workingText.c_str()) != 0) {
            int error = errno;
            (void)!::write(execFds[1], &error, sizeof error);
            ::_exit(127);
        }
        ::execve(programText.c_str(), argv.data(), environ);
        int error = errno;
        (void)!::write(execFds[1], &error, sizeof error);
        ::_exit(127);
    }
    // Saved at once, because the close() calls below may overwrite errno.
    int forkError = errno;
    ::close(stdinPipe[0]);
    ::close(logFd);
    ::close(execFds[1]);
    int execError = 0;
    // A successful exec closes the child's end, so read() gives 0; a failed one gives the four
    // bytes of an int. The parent must have closed its own write end first, or the read would
    // never see the end of the pipe.
    ssize_t execReport = -1;
    if (m_pid > 0) {
        while ((execReport = ::read(execFds[0], &execError, sizeof execError)) < 0 && errno == EINTR) {
        }
    }
    ::close(execFds[0]);
    // The destructor does not run for a constructor that throws, so the child is reaped and the
    // pipe and log are removed here.
    if (m_pid < 0 || execReport == sizeof execError) {
        if (m_pid > 0)
            m_exitStatus = waitForChild(m_pid);
        ::close(m_stdinWrite);
        m_stdinWrite = -1;
        std::filesystem::remove(m_logPath);
        throw std::runtime_error("cannot start " + m_program + ": "
                                 + std::strerror(m_pid < 0 ? forkError : execError));
    }
}

PeerProcess::~PeerProcess()
{
    stop();
    if (m_stdinWrite >= 0)
        ::close(m_stdinWrite);
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove(m_logPath, ignored);
}

bool PeerProcess::isRunning() const
{
    if (m_pid <= 0 || m_exitStatus)
        return false;
    int status = 0;
    // WNOHANG makes this a poll that also reaps. The status can be collected only once, so it is
    // kept, and later calls return before they use a pid the system may have given to another
    // process.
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
    // 100 rounds of 10 ms give the program about a second to act on SIGTERM.
    for (int i = 0; i < 100; ++i) {
        if (!isRunning())
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(m_pid, SIGKILL);
    // SIGKILL cannot be caught or ignored, so this wait may block.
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
        // The log is searched before the deadline is checked, so even a zero timeout looks once.
        auto log = output();
        if (log.find(text) != std::string::npos)
            return log;
        if (!isRunning() || std::chrono::steady_clock::now() >= deadline)
            return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

} // namespace sorvanite::test
