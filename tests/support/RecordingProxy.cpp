/*
 * Runs one handshake per accepted connection, notes what the client asked for, then relays bytes
 * between the client and the fixed destination port. serve() runs on the server's handler threads,
 * chooses the greeting by protocol and goes on to pump() only if that greeting succeeded. The list
 * of entries is shared between those threads and the test, so it is touched only under m_mutex.
 */
#include "support/RecordingProxy.h"

#include "support/LoopbackSocket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

namespace sorvanite::test {
namespace {

// Copies both ways until either side closes (the server shuts the client down when it stops).
void pump(int client, int destination)
{
    char buffer[16 * 1024];
    for (;;) {
        pollfd fds[2] = {{client, POLLIN, 0}, {destination, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        for (int i = 0; i < 2; ++i) {
            // A hang-up or error also sets revents, and recv() then returns 0 or -1, which ends
            // the relay.
            if (fds[i].revents == 0)
                continue;
            ssize_t got = ::recv(fds[i].fd, buffer, sizeof buffer, 0);
            if (got <= 0 || !sendAll(fds[1 - i].fd, buffer, static_cast<std::size_t>(got)))
                return;
        }
    }
}

std::string text(const Bytes& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

} // namespace

RecordingProxy::RecordingProxy(Protocol protocol, std::uint16_t destinationPort)
    : m_protocol(protocol)
    , m_destinationPort(destinationPort)
{
    // Created last, because a client may connect and reach serve() as soon as the server listens.
    m_server = std::make_unique<ScriptedTcpServer>([this](ScriptedTcpServer::Connection& c) { serve(c); });
}

std::vector<RecordingProxy::Entry> RecordingProxy::entries() const
{
    std::lock_guard lock(m_mutex);
    return m_entries;
}

void RecordingProxy::serve(ScriptedTcpServer::Connection& connection)
{
    Entry entry;
    bool accepted = m_protocol == Protocol::socks5 ? greetSocks5(connection, entry) : greetHttpConnect(connection, entry);
    {
        // The entry is kept even when the greeting failed, possibly with an empty target. The lock
        // is released before the relay, which can last as long as the connection.
        std::lock_guard lock(m_mutex);
        m_entries.push_back(entry);
    }
    if (!accepted)
        return;
    // The client already has its success reply, so a failed connection here shows only as the
    // stream ending.
    FileDescriptor destination = connectToLoopback(m_destinationPort);
    if (destination)
        pump(connection.fd(), destination.get());
}

// RFC 1928: greeting, "no authentication", CONNECT request, success reply.
bool RecordingProxy::greetSocks5(ScriptedTcpServer::Connection& connection, Entry& entry)
{
    Bytes greeting = connection.read(2);
    // The second byte counts the methods offered; they are read and dropped so that the next read
    // starts at the request.
    if (greeting.size() != 2 || greeting[0] != 5 || connection.read(greeting[1]).size() != greeting[1])
        return false;
    const Bytes noAuthentication = {5, 0};
    Bytes head = connection.write(noAuthentication) ? connection.read(4) : Bytes();
    if (head.size() != 4 || head[0] != 5 || head[1] != 1)
        return false;
    std::string host;
    if (head[3] == 3) {
        Bytes length = connection.read(1);
        if (length.size() != 1)
            return false;
        host = text(connection.read(length[0]));
    } else if (head[3] == 1) {
        Bytes address = connection.read(4);
        char printable[INET_ADDRSTRLEN] = {};
        if (address.size() != 4 || !::inet_ntop(AF_INET, address.data(), printable, sizeof printable))
            return false;
        host = printable;
    } else {
        return false;
    }
    Bytes port = connection.read(2);
    if (port.size() != 2)
        return false;
    // The port arrives high byte first: bytes 1 and 187 give 256 + 187 = 443.
    entry.target = host + ":" + std::to_string((port[0] << 8) | port[1]);
    const Bytes succeeded = {5, 0, 0, 1, 0, 0, 0, 0, 0, 0};
    return connection.write(succeeded);
}

bool RecordingProxy::greetHttpConnect(ScriptedTcpServer::Connection& connection, Entry& entry)
{
    std::string head;
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < 16 * 1024) {
        // Reading single bytes leaves whatever follows the blank line in the socket for pump() to
        // forward.
        Bytes byte = connection.read(1);
        if (byte.empty())
            return false;
        head += static_cast<char>(byte[0]);
    }
    if (!head.starts_with("CONNECT "))
        return false;
    // "CONNECT " is 8 characters long. In "CONNECT a.example:443 HTTP/1.1" the next space is at
    // 21, so 13 characters are taken: "a.example:443".
    auto targetEnd = head.find(' ', 8);
    entry.target = head.substr(8, targetEnd - 8);
    // Header names ignore case, so the search runs on a lowered copy. It has the same length, so
    // its positions also fit `head`, from which the value is cut with its case intact.
    std::string lowered = head;
    for (char& c : lowered)
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    if (auto at = lowered.find("\r\nproxy-authorization: "); at != std::string::npos) {
        // 23 is the length of the searched text, line break and trailing space included.
        auto begin = at + 23;
        entry.proxyAuthorization = head.substr(begin, head.find("\r\n", begin) - begin);
    }
    std::string reply = "HTTP/1.1 200 Connection Established\r\n\r\n";
    return connection.write(ByteView(reinterpret_cast<const std::uint8_t*>(reply.data()), reply.size()));
}

} // namespace sorvanite::test
