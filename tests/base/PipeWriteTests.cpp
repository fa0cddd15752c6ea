#include "base/PipeWrite.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace sorvanite {
namespace {

struct Channel {
    const char* name;
    // Makes a connected pair: [0] reads, [1] writes.
    bool (*make)(int (&ends)[2]);
};

bool makePipe(int (&ends)[2])
{
    return ::pipe(ends) == 0;
}

bool makeSocketPair(int (&ends)[2])
{
    return ::socketpair(AF_UNIX, SOCK_STREAM, 0, ends) == 0;
}

const Channel channels[] = {{"pipe", makePipe}, {"socket", makeSocketPair}};

// In a process whose SIGPIPE keeps its default action: 0 when a write to `channel` with its reader
// gone failed with EPIPE and left no SIGPIPE pending, else what went wrong.
int writeToAGoneReader(const Channel& channel)
{
    std::signal(SIGPIPE, SIG_DFL);
    int ends[2];
    if (!channel.make(ends))
        return 2;
    ::close(ends[0]);
    errno = 0;
    bool written = PipeWrite::writeAll(ends[1], std::string(100'000, 'x'));
    if (written || errno != EPIPE)
        return 3;
    sigset_t pending;
    if (::sigpending(&pending) != 0 || sigismember(&pending, SIGPIPE))
        return 4;
    ::close(ends[1]);
    return 0;
}

// As writeToAGoneReader, with a reader that takes the first bytes of a write larger than the
// channel holds and then goes while the write waits: the write has moved part of its bytes when
// the reader goes.
int writeToAReaderThatGoesMidWrite(const Channel& channel)
{
    std::signal(SIGPIPE, SIG_DFL);
    int ends[2];
    if (!channel.make(ends))
        return 2;
    pid_t reader = ::fork();
    if (reader < 0)
        return 2;
    if (reader == 0) {
        ::close(ends[1]);
        char buffer[100];
        std::size_t got = 0;
        while (got < sizeof buffer) {
            ssize_t read = ::read(ends[0], buffer + got, sizeof buffer - got);
            if (read <= 0)
                break;
            got += static_cast<std::size_t>(read);
        }
        ::_exit(0);
    }
    ::close(ends[0]);
    errno = 0;
    bool written = PipeWrite::writeAll(ends[1], std::string(4 << 20, 'x'));
    int error = errno;
    ::close(ends[1]);
    int status = 0;
    ::waitpid(reader, &status, 0);
    if (written || error != EPIPE)
        return 3;
    sigset_t pending;
    if (::sigpending(&pending) != 0 || sigismember(&pending, SIGPIPE))
        return 4;
    return 0;
}

} // namespace

TEST(PipeWriteTest, AReaderThatGoesWhileTheWriteWaitsFailsItWithoutEndingTheProcess)
{
    for (const auto& channel : channels) {
        SCOPED_TRACE(channel.name);
        EXPECT_EXIT(std::exit(writeToAReaderThatGoesMidWrite(channel)), ::testing::ExitedWithCode(0), "");
    }
}

TEST(PipeWriteTest, AReaderThatIsGoneFailsTheWriteWithoutEndingTheProcess)
{
    for (const auto& channel : channels) {
        SCOPED_TRACE(channel.name);
        EXPECT_EXIT(std::exit(writeToAGoneReader(channel)), ::testing::ExitedWithCode(0), "");
    }
}

TEST(PipeWriteTest, EveryByteReachesAReader)
{
    for (const auto& channel : channels) {
        SCOPED_TRACE(channel.name);
        int ends[2];
        ASSERT_TRUE(channel.make(ends));
        const std::string line = "painted\n";
        EXPECT_TRUE(PipeWrite::writeAll(ends[1], line));
        ::close(ends[1]);
        std::string received;
        char buffer[64];
        for (ssize_t got; (got = ::read(ends[0], buffer, sizeof buffer)) > 0;)
            received.append(buffer, static_cast<std::size_t>(got));
        ::close(ends[0]);
        EXPECT_EQ(received, line);
    }
}

} // namespace sorvanite
