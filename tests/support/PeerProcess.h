#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace sorvanite::test {

// A helper program that a test starts (a TLS server, a SOCKS5 proxy): its standard output and
// error go to a log file, its standard input is a pipe that stays open until the end. It is
// stopped (SIGTERM, then SIGKILL) and reaped when the object goes away; only this process is
// signalled, by its own id. When the test process ends without that (a crash, SIGKILL, a
// timeout), the helper gets SIGKILL from the kernel: it ends with the thread that started it, so a
// helper is started on the thread that runs the test, never on one that ends before it.
class PeerProcess {
public:
    // Starts `program` (a path, or a name looked up in PATH) with `arguments`. Throws
    // std::runtime_error when it cannot be started.
    PeerProcess(std::string program, std::vector<std::string> arguments,
                std::optional<std::filesystem::path> workingDirectory = std::nullopt);
    ~PeerProcess();
    PeerProcess(const PeerProcess&) = delete;
    PeerProcess& operator=(const PeerProcess&) = delete;

    pid_t pid() const { return m_pid; }

    // Waits until the log holds `text`; returns the log then, or no value after `timeout` or when
    // the process ended first.
    std::optional<std::string> waitForOutput(std::string_view text, std::chrono::milliseconds timeout) const;

    std::string output() const;
    bool isRunning() const;
    // The status waitpid() gave once the process has ended; none while it runs.
    std::optional<int> waitStatus() const
    {
        isRunning();
        return m_exitStatus;
    }

    // Stops the process now (SIGTERM, then SIGKILL after a second).
    void stop();

private:
    std::string m_program;
    std::filesystem::path m_logPath;
    pid_t m_pid = -1;
    int m_stdinWrite = -1;
    mutable std::optional<int> m_exitStatus;
};

// The absolute path of `name` in PATH, or no value.
std::optional<std::filesystem::path> findProgram(std::string_view name);

} // namespace sorvanite::test
