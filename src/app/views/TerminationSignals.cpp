#include "views/TerminationSignals.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <glib-unix.h>
#include <iterator>
#include <stdexcept>
#include <thread>
#include <unistd.h>

namespace sorvanite {
namespace {

constexpr int kTerminationSignals[] = {SIGTERM, SIGINT, SIGHUP};
// The write end of the signals' pipe of the one watching instance; -1 while none watches.
std::atomic<int> terminationWakeDescriptor = -1;
// The handlers running now, on any thread: the pipe they may write to stays open until none runs.
std::atomic<int> terminationHandlersRunning = 0;
// Set by the handler: a signal came, whether or not its byte was read yet.
std::atomic<bool> terminationSignalCame = false;
static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free);
struct sigaction terminationPreviousActions[std::size(kTerminationSignals)];

// Reads one byte, through interruptions; false at the end or on an error.
bool readTerminationByte(int descriptor, char& byte)
{
    for (;;) {
        ssize_t count = ::read(descriptor, &byte, 1);
        if (count == 1)
            return true;
        if (count < 0 && errno == EINTR)
            continue;
        return false;
    }
}

void writeTerminationByte(int descriptor, char byte)
{
    while (::write(descriptor, &byte, 1) < 0 && errno == EINTR) {
    }
}

} // namespace

TerminationSignals::TerminationSignals()
{
    if (::pipe2(m_caught, O_CLOEXEC) != 0 || ::pipe2(m_told, O_CLOEXEC | O_NONBLOCK) != 0)
        throw std::runtime_error("cannot make the pipes of the termination signals");
    // A signal in a burst that finds the pipe full is not lost: one byte already waits.
    ::fcntl(m_caught[1], F_SETFL, O_NONBLOCK);
    m_toldSource = g_unix_fd_add(m_told[0], G_IO_IN, &TerminationSignals::onTold, this);
    m_watcher = std::thread([this] { watch(); });
    terminationWakeDescriptor = m_caught[1];
    struct sigaction action {};
    action.sa_handler = &TerminationSignals::onSignal;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < std::size(kTerminationSignals); ++i)
        ::sigaction(kTerminationSignals[i], &action, &terminationPreviousActions[i]);
}

TerminationSignals::~TerminationSignals()
{
    for (std::size_t i = 0; i < std::size(kTerminationSignals); ++i)
        ::sigaction(kTerminationSignals[i], &terminationPreviousActions[i], nullptr);
    terminationWakeDescriptor = -1;
    // A handler that read the descriptor before it was taken back may still write to it: its pipe
    // is closed only once none runs, so that no byte lands in a file opened later under its number.
    while (terminationHandlersRunning.load() != 0)
        std::this_thread::yield();
    // A zero byte is no signal: it ends the watch.
    writeTerminationByte(m_caught[1], 0);
    m_watcher.join();
    g_source_remove(m_toldSource);
    for (int descriptor : {m_caught[0], m_caught[1], m_told[0], m_told[1]})
        ::close(descriptor);
}

void TerminationSignals::onSignal(int signal)
{
    int saved = errno;
    terminationSignalCame = true;
    ++terminationHandlersRunning;
    if (int descriptor = terminationWakeDescriptor.load(); descriptor >= 0)
        writeTerminationByte(descriptor, static_cast<char>(signal));
    --terminationHandlersRunning;
    errno = saved;
}

bool TerminationSignals::anyCame()
{
    return terminationSignalCame.load();
}

void TerminationSignals::watch()
{
    for (char byte = 0; readTerminationByte(m_caught[0], byte) && byte != 0;) {
        std::lock_guard lock(m_mutex);
        if (m_endWhileStarting) {
            m_endWhileStarting();
            ::_exit(EXIT_SUCCESS);
        }
        writeTerminationByte(m_told[1], byte);
    }
}

gboolean TerminationSignals::onTold(gint descriptor, GIOCondition, gpointer self)
{
    char bytes[64];
    while (::read(descriptor, bytes, sizeof bytes) > 0) {
    }
    auto& signals = *static_cast<TerminationSignals*>(self);
    signals.m_requested = true;
    if (signals.m_handler)
        signals.m_handler();
    return G_SOURCE_CONTINUE;
}

void TerminationSignals::setHandler(std::function<void()> handler)
{
    m_handler = std::move(handler);
    if (m_requested && m_handler)
        m_handler();
}

void TerminationSignals::endAtOnceWhileStarting(void (*end)())
{
    std::lock_guard lock(m_mutex);
    m_endWhileStarting = end;
}

void TerminationSignals::startupEnded()
{
    std::lock_guard lock(m_mutex);
    m_endWhileStarting = nullptr;
}

} // namespace sorvanite
