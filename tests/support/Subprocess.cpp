/*
 * Runs a program as a child process for tests and returns its standard output with its exit code.
 * Two pipes lead from the child to the parent: one carries output, the other reports a failed
 * exec. The parent waits on the exec report first, then drains the output, and only then reaps the
 * child.
 */
#include "support/Subprocess.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace sorvanite::test {

ProcessResult runProcess(const std::vector<std::string>& arguments,
                         const std::map<std::string, std::string>& extraEnvironment)
{
    if (arguments.empty())
        throw std::invalid_argument("runProcess needs a program");

    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry) {
        std::string text = *entry;
        // An entry without '=' is kept whole as its name, since find() then gives npos.
        auto name = text.substr(0, text.find('='));
        if (!extraEnvironment.contains(name))
            environment.push_back(text);
    }
    for (const auto& [name, value] : extraEnvironment)
        environment.push_back(name + "=" + value);

    // These arrays point into the strings of `arguments` and `environment`, which must stay
    // unchanged until the exec. They are built before the fork because allocating memory in the
    // child is not async-signal-safe.
    std::vector<char*> argv;
    for (const auto& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const auto& entry : environment)
        envp.push_back(const_cast<char*>(entry.c_str()));
    envp.push_back(nullptr);

    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
    // Carries errno from a failed exec; closed unread by a successful one.
    int execFds[2];
    if (::pipe2(execFds, O_CLOEXEC) != 0)
        throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
    pid_t parent = ::getpid();
    pid_t child = ::fork();
    if (child < 0)
        throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
    if (child == 0) {
        endWithParent(parent);
        // dup2() clears close-on-exec on the copies, so the program keeps standard input and
        // output while the pipe descriptors themselves close at the exec.
        int devNull = ::open("/dev/null", O_RDONLY);
        ::dup2(devNull, STDIN_FILENO);
        ::dup2(pipeFds[1], STDOUT_FILENO);
        ::execvpe(argv[0], argv.data(), envp.data());
        // Saved at once, because the write could change errno.
        int error = errno;
        (void)!::write(execFds[1], &error, sizeof error);
        ::_exit(127);
    }
    ::close(pipeFds[1]);
    ::close(execFds[1]);
    // With the parent's write end closed, a successful exec makes this read return 0, and a failed
    // one delivers a whole int.
    int execError = 0;
    ssize_t execReport;
    while ((execReport = ::read(execFds[0], &execError, sizeof execError)) < 0 && errno == EINTR) {
    }
    ::close(execFds[0]);
    if (execReport == sizeof execError) {
        ::close(pipeFds[0]);
        waitForChild(child);
        throw std::runtime_error("cannot start " + arguments[0] + ": " + std::strerror(execError)
                                 + " (scripts/install-deps.sh installs what the tests run)");
    }
    ProcessResult result;
    // Read before waiting: a child that fills the pipe would block and never exit.
    result.output = readUntilClosed(pipeFds[0]);
    ::close(pipeFds[0]);
    int status = waitForChild(child);
    if (WIFEXITED(status))
        result.exitCode = WEXITSTATUS(status);
    return result;
}

std::string readUntilClosed(int fd)
{
    std::string text;
    char buffer[4096];
    for (;;) {
        ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        // Zero means the writers have closed; a failed read also ends with what came so far.
        if (count <= 0)
            return text;
        text.append(buffer, static_cast<std::size_t>(count));
    }
}

void endWithParent(pid_t parent)
{
    // The signal is asked for first: a parent that ends after the check below sends it, and one
    // that ended before is seen by the check.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // An orphaned child is given a new parent, so the ids differ.
    if (::getppid() != parent)
        ::_exit(127);
}

int waitForChild(pid_t child)
{
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

} // namespace sorvanite::test
