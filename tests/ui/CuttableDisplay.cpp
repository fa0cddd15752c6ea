/*
 * Stands between X clients and a real X server as a display of its own, and drops every connection
 * at a chosen moment. The constructor claims a display number through its lock file, listens on
 * the matching socket and starts a thread that runs relay(). That thread copies bytes both ways
 * until the client chunk count reaches the limit or the destructor writes to the wake pipe. The
 * pairs and the listener have no mutex: once the thread runs it alone touches them, and the
 * destructor joins it before cleaning up.
 */
#include "CuttableDisplay.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace sorvanite::test {
namespace {

sockaddr_un addressOf(const std::string& path)
{
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    // The copy stops one byte short, so the zeroed last byte still ends the path.
    path.copy(address.sun_path, sizeof address.sun_path - 1);
    return address;
}

// Loops because a write may take only part of the data; an interrupted call is retried, and any
// other failure returns false.
bool writeAll(int descriptor, const char* bytes, std::size_t size)
{
    while (size > 0) {
        ssize_t written = ::write(descriptor, bytes, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        bytes += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

} // namespace

CuttableDisplay::CuttableDisplay(const std::string& serverNumber, int cutAt)
    : m_serverPath("/tmp/.X11-unix/X" + serverNumber)
    , m_cutAt(cutAt)
{
    ::mkdir("/tmp/.X11-unix", 01777);
    // A number no server holds, from a start that parallel tests are unlikely to share.
    for (int offset = 0; offset < 400 && m_number < 0; ++offset) {
        // Stays within 600 to 999, and the 400 offsets try each number once. Process 1234 starts
        // at 634.
        int number = 600 + (::getpid() + offset) % 400;
        std::string lock = "/tmp/.X" + std::to_string(number) + "-lock";
        // O_EXCL makes creating the file the claim itself: if another process holds the number,
        // open fails and the next one is tried.
        int descriptor = ::open(lock.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0444);
        if (descriptor < 0)
            continue;
        char pid[16];
        // X lock files hold the process id padded to ten characters plus a newline, 11 bytes here.
        int length = std::snprintf(pid, sizeof pid, "%10d\n", static_cast<int>(::getpid()));
        writeAll(descriptor, pid, static_cast<std::size_t>(length));
        ::close(descriptor);
        m_number = number;
        m_lockPath = lock;
    }
    if (m_number < 0)
        throw std::runtime_error("no free display number");
    m_socketPath = "/tmp/.X11-unix/X" + std::to_string(m_number);
    ::unlink(m_socketPath.c_str());
    m_listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    auto address = addressOf(m_socketPath);
    if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
        || ::listen(m_listener, 16) != 0 || ::pipe2(m_wake, O_CLOEXEC) != 0) {
        // The destructor does not run when a constructor throws, so the cleanup is done here. The
        // pipe is created last in the chain, so a failure leaves none open.
        closeEverything();
        ::unlink(m_lockPath.c_str());
        throw std::runtime_error("cannot listen as display " + name());
    }
    // Started last, since relay() uses the listener and the wake pipe at once.
    m_thread = std::thread([this] { relay(); });
}

CuttableDisplay::~CuttableDisplay()
{
    // relay() may be blocked in poll without a timeout; this byte wakes it so that join can
    // return.
    if (m_wake[1] >= 0)
        writeAll(m_wake[1], "x", 1);
    if (m_thread.joinable())
        m_thread.join();
    closeEverything();
    for (int descriptor : m_wake) {
        if (descriptor >= 0)
            ::close(descriptor);
    }
    ::unlink(m_lockPath.c_str());
}

// May run twice, on the relay thread at the cut and again in the destructor: clearing the pairs
// and resetting the listener make the second call do nothing. The lock file stays, so the number
// remains claimed until destruction.
void CuttableDisplay::closeEverything()
{
    for (auto [client, server] : m_pairs) {
        ::close(client);
        ::close(server);
    }
    m_pairs.clear();
    if (m_listener >= 0) {
        ::close(m_listener);
        m_listener = -1;
        ::unlink(m_socketPath.c_str());
    }
}

void CuttableDisplay::relay()
{
    char buffer[65536];
    while (!m_cut.load()) {
        // Rebuilt each round in a fixed layout: wake pipe, listener, then client and server of
        // each pair.
        std::vector<pollfd> watched{{m_wake[0], POLLIN, 0}, {m_listener, POLLIN, 0}};
        for (auto [client, server] : m_pairs) {
            watched.push_back({client, POLLIN, 0});
            watched.push_back({server, POLLIN, 0});
        }
        if (::poll(watched.data(), watched.size(), -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (watched[0].revents)
            return;
        // The pairs that were polled: a connection accepted below is watched from the next round.
        const std::size_t polled = m_pairs.size();
        if (watched[1].revents & POLLIN) {
            int client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (client >= 0) {
                // Each client gets its own server connection; if that fails, the client is closed
                // and no pair is added.
                int server = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
                auto address = addressOf(m_serverPath);
                if (server >= 0 && ::connect(server, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
                    m_pairs.emplace_back(client, server);
                    ++m_connections;
                } else {
                    ::close(client);
                    if (server >= 0)
                        ::close(server);
                }
            }
        }
        // An ended connection goes once every polled one was looked at.
        std::vector<std::pair<int, int>> ended;
        // Pair 0 has entries 2 and 3, pair 1 has 4 and 5. Stopping at polled keeps a pair accepted
        // this round from indexing past the end of watched.
        for (std::size_t index = 0; index < polled && !m_cut.load(); ++index) {
            auto [client, server] = m_pairs[index];
            const pollfd& fromClient = watched[2 + 2 * index];
            const pollfd& fromServer = watched[3 + 2 * index];
            bool open = true;
            // A hang-up is read as well: bytes still queued are passed on first, and a later read
            // of zero ends the pair.
            if (fromClient.revents & (POLLIN | POLLHUP | POLLERR)) {
                ssize_t got = ::read(client, buffer, sizeof buffer);
                // Counts successful client reads over all connections, not X requests. With a
                // limit of 3 and two reads counted, the next read triggers the cut and its bytes
                // never reach the server.
                if (got > 0 && ++m_chunks >= m_cutAt) {
                    m_cut = true;
                    break;
                }
                open = got > 0 && writeAll(server, buffer, static_cast<std::size_t>(got));
            }
            if (open && (fromServer.revents & (POLLIN | POLLHUP | POLLERR))) {
                ssize_t got = ::read(server, buffer, sizeof buffer);
                open = got > 0 && writeAll(client, buffer, static_cast<std::size_t>(got));
            }
            if (!open)
                ended.emplace_back(client, server);
        }
        if (m_cut.load()) {
            closeEverything();
            return;
        }
        // Closes and removes the pairs only after the loop, because erasing inside it would shift
        // m_pairs against the entries in watched.
        std::erase_if(m_pairs, [&](const auto& pair) {
            for (const auto& gone : ended) {
                if (gone == pair) {
                    ::close(pair.first);
                    ::close(pair.second);
                    return true;
                }
            }
            return false;
        });
    }
}

} // namespace sorvanite::test
