#pragma once

#include <functional>
#include <linux/capability.h>
#include <string>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace sorvanite::test {

// Runs `body` in a child process without the capabilities that let root read and search any
// folder (none to drop for any other user), so that a folder its owner may not read is to it
// what it is to any user. `body` returns what failed, one line each; the child's answer, or why
// it gave none.
inline std::string runAsAnyUser(const std::function<std::string()>& body)
{
    int report[2];
    if (::pipe(report) != 0)
        return "no pipe";
    pid_t child = ::fork();
    if (child == 0) {
        ::close(report[0]);
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct capabilities[2]{};
        if (::syscall(SYS_capget, &header, capabilities) != 0)
            ::_exit(2);
        capabilities[0].effective &= ~(CAP_TO_MASK(CAP_DAC_OVERRIDE) | CAP_TO_MASK(CAP_DAC_READ_SEARCH));
        if (::syscall(SYS_capset, &header, capabilities) != 0)
            ::_exit(3);
        std::string failures = body();
        (void)!::write(report[1], failures.data(), failures.size());
        ::_exit(0);
    }
    ::close(report[1]);
    if (child < 0) {
        ::close(report[0]);
        return "no child";
    }
    std::string failures;
    char buffer[256];
    for (ssize_t got; (got = ::read(report[0], buffer, sizeof buffer)) > 0;)
        failures.append(buffer, static_cast<std::size_t>(got));
    ::close(report[0]);
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        failures += "the child ended with status " + std::to_string(status) + "\n";
    return failures;
}

} // namespace sorvanite::test
