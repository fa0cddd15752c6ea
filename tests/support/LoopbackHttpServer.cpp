/*
 * Serves canned HTTP answers: one acceptor thread takes connections and starts a thread for each,
 * which reads one request, records it, chooses an answer, sends it and closes. Answers come from
 * the path's queue first, then its route, then a built-in 404. The routes, queues, recorded
 * requests and connection threads are shared between these threads and the test's own, so m_mutex
 * guards them. The read end of the wake pipe is in each poll, so one write to the pipe ends the
 * waits at shutdown.
 */
#include "support/LoopbackHttpServer.h"

#include "support/LoopbackSocket.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace sorvanite::test {
namespace {

// Room for the longest address the browser loads (2 MiB) and its headers.
constexpr std::size_t kMaximumRequestBytes = 4 * 1024 * 1024;
// How much of a longer request is read and dropped after answering it, so that closing the
// connection does not reset it before the client has read the answer.
constexpr std::size_t kMaximumDrainedBytes = 64 * 1024 * 1024;

// Changes only ASCII letters, so the result does not depend on the locale.
std::string lowercase(std::string_view text)
{
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

std::string reasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 404: return "Not Found";
    case 414: return "URI Too Long";
    case 500: return "Internal Server Error";
    default: return "Status";
    }
}

bool sendAll(int fd, std::string_view data)
{
    while (!data.empty()) {
        // MSG_NOSIGNAL turns a write to a closed client into an error return; without it SIGPIPE
        // could end the test program.
        ssize_t sent = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        // send may take only part of the data: if 60 of 100 bytes went out, the next turn sends
        // the remaining 40.
        data.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

} // namespace

std::string LoopbackHttpServer::Request::header(std::string_view name) const
{
    for (const auto& [key, value] : headers) {
        if (lowercase(key) == lowercase(name))
            return value;
    }
    return {};
}

LoopbackHttpServer::LoopbackHttpServer(std::string loopbackAddress)
    : m_address(std::move(loopbackAddress))
{
    // Checked before any descriptor is opened, so a refused address throws with nothing left to
    // close.
    in_addr listenAddress = loopbackIPv4(m_address);
    if (::pipe2(m_wake, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe2 failed");
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr = listenAddress;
    // Port 0 lets the kernel choose; getsockname then writes the chosen port back into `address`.
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
        || ::listen(m_listener, 64) != 0
        || ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("cannot listen on " + m_address);
    m_port = ntohs(address.sin_port);
    // Started last, because the thread uses the listener and the pipe at once. The socket is
    // already listening, so a client that connects before the thread runs waits in the backlog.
    m_acceptor = std::thread([this] { acceptLoop(); });
}

LoopbackHttpServer::~LoopbackHttpServer()
{
    m_stopping = true;
    char byte = 1;
    // No thread reads this byte, so the pipe stays readable and wakes the acceptor and all
    // connection threads, including one that polls only later.
    [[maybe_unused]] auto written = ::write(m_wake[1], &byte, 1);
    // The acceptor is joined first: after that nothing can add to m_connections, and the swap
    // below takes the complete list.
    m_acceptor.join();
    std::vector<std::thread> connections;
    {
        std::lock_guard lock(m_mutex);
        // The threads are moved out under the lock but joined without it, since serve() locks
        // m_mutex to record its request and a join under the lock could deadlock.
        connections.swap(m_connections);
    }
    for (auto& connection : connections)
        connection.join();
    ::close(m_listener);
    ::close(m_wake[0]);
    ::close(m_wake[1]);
}

void LoopbackHttpServer::route(const std::string& path, Response response)
{
    std::lock_guard lock(m_mutex);
    // A second call for the same path replaces the earlier response.
    m_routes[path] = std::move(response);
}

void LoopbackHttpServer::queue(const std::string& path, Response response)
{
    std::lock_guard lock(m_mutex);
    m_queued[path].push_back(std::move(response));
}

std::string LoopbackHttpServer::baseURL() const
{
    return "http://" + m_address + ":" + std::to_string(m_port);
}

std::vector<LoopbackHttpServer::Request> LoopbackHttpServer::requests() const
{
    std::lock_guard lock(m_mutex);
    // Returns a copy, so the caller can go through it while connections keep adding requests.
    return m_requests;
}

std::size_t LoopbackHttpServer::requestCount(std::string_view target) const
{
    std::lock_guard lock(m_mutex);
    // Compares the whole target, unlike the choice of an answer, which drops the query: a request
    // for "/a?x=1" is answered by the route "/a" but does not count as "/a" here.
    return static_cast<std::size_t>(
        std::ranges::count_if(m_requests, [&](const Request& request) { return request.target == target; }));
}

void LoopbackHttpServer::acceptLoop()
{
    while (!stopping()) {
        pollfd fds[2] = {{m_listener, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0 && errno != EINTR)
            return;
        if (fds[1].revents != 0)
            return;
        // Also reached after an interrupted poll, when no event is set.
        if ((fds[0].revents & POLLIN) == 0)
            continue;
        int connection = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0)
            continue;
        std::lock_guard lock(m_mutex);
        // The descriptor is closed here, so serve() can return from any point without closing it.
        // Finished threads stay in the list until the destructor joins them.
        m_connections.emplace_back([this, connection] {
            serve(connection);
            ::close(connection);
        });
    }
}

void LoopbackHttpServer::serve(int connection)
{
    // Reads until the end of the headers and the announced body, or the server stops.
    std::string data;
    // npos means that the blank line ending the headers has not arrived yet; bodyLength has no
    // meaning until then.
    std::size_t headerEnd = std::string::npos;
    std::size_t bodyLength = 0;
    Request request;
    char buffer[16 * 1024];
    for (;;) {
        // The 4 is the length of "\r\n\r\n". With headerEnd 60 and a body of 5 bytes, the request
        // is complete at 69 bytes.
        if (headerEnd != std::string::npos && data.size() >= headerEnd + 4 + bodyLength)
            break;
        pollfd fds[2] = {{connection, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0 && errno != EINTR)
            return;
        if (fds[1].revents != 0)
            return;
        ssize_t received = ::recv(connection, buffer, sizeof buffer, 0);
        if (received <= 0)
            return;
        data.append(buffer, static_cast<std::size_t>(received));
        // Tested on the total received, before parsing and recording, so a request over the limit
        // never reaches m_requests.
        if (data.size() > kMaximumRequestBytes) {
            refuseOverlongRequest(connection);
            return;
        }
        // A request begins with its method. Anything else (a TLS ClientHello sent to this plain
        // server) ends the connection at once, as a real server would, instead of leaving the
        // client to its own handshake timeout.
        if (data.front() < 'A' || data.front() > 'Z')
            return;
        // Searches all the data again after each read, because the four bytes may be split between
        // two reads. Once found, the headers are not parsed again.
        if (headerEnd == std::string::npos && (headerEnd = data.find("\r\n\r\n")) != std::string::npos) {
            // The views below point into `data`, which stays unchanged until this block ends; what
            // must last is copied into `request`.
            std::string_view head(data.data(), headerEnd);
            auto lineEnd = head.find("\r\n");
            std::string_view requestLine = head.substr(0, lineEnd);
            auto firstSpace = requestLine.find(' ');
            auto secondSpace = requestLine.find(' ', firstSpace + 1);
            request.method = std::string(requestLine.substr(0, firstSpace));
            // For "GET /a HTTP/1.1" the spaces are at 3 and 6, so the target is the 2 characters
            // from 4, "/a".
            request.target = std::string(requestLine.substr(firstSpace + 1, secondSpace - firstSpace - 1));
            std::size_t position = lineEnd == std::string_view::npos ? head.size() : lineEnd + 2;
            while (position < head.size()) {
                auto end = head.find("\r\n", position);
                if (end == std::string_view::npos)
                    end = head.size();
                std::string_view line = head.substr(position, end - position);
                auto colon = line.find(':');
                // A line without a colon is skipped. Only spaces before the value are removed, and
                // repeated names are kept as separate entries.
                if (colon != std::string_view::npos) {
                    std::string_view value = line.substr(colon + 1);
                    while (!value.empty() && value.front() == ' ')
                        value.remove_prefix(1);
                    request.headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
                }
                // After the last line this is head.size() + 2, which ends the loop.
                position = end + 2;
            }
            std::string length = request.header("Content-Length");
            // Without a Content-Length the request is taken to have no body.
            bodyLength = length.empty() ? 0 : std::stoul(length);
        }
    }
    // Bytes beyond the announced length are left out.
    request.body = data.substr(headerEnd + 4, bodyLength);

    // Without a '?' find returns npos and substr keeps the whole target.
    std::string path = request.target.substr(0, request.target.find('?'));
    Response response{404, "not found", {}, false};
    {
        std::lock_guard lock(m_mutex);
        // Recorded before anything is sent, so a client that has its answer will find its request
        // in requests(). Stalled and 404 requests are recorded too.
        m_requests.push_back(request);
        if (auto queued = m_queued.find(path); queued != m_queued.end() && !queued->second.empty()) {
            // A queued response is moved out and used up, while a route is copied so that it can
            // answer again. An emptied queue stays in the map, hence the empty() test above.
            response = std::move(queued->second.front());
            queued->second.pop_front();
        } else if (auto found = m_routes.find(path); found != m_routes.end()) {
            response = found->second;
        }
    }
    if (response.stall) {
        // Hold the connection open, silent, until the client gives up or the server stops.
        pollfd fds[2] = {{connection, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
        while (::poll(fds, 2, -1) >= 0 || errno == EINTR) {
            // Bytes the client still sends are read and dropped; a result of 0 or less means it
            // has gone.
            if (fds[1].revents != 0 || (fds[0].revents != 0 && ::recv(connection, buffer, sizeof buffer, 0) <= 0))
                return;
        }
        return;
    }
    std::string head = "HTTP/1.1 " + std::to_string(response.status) + " " + reasonPhrase(response.status) + "\r\n";
    // The length is that of the body even for HEAD, which gets the same headers but no body.
    head += "Content-Length: " + std::to_string(response.body.size()) + "\r\nConnection: close\r\n";
    for (const auto& [name, value] : response.headers)
        head += name + ": " + value + "\r\n";
    head += "\r\n";
    if (sendAll(connection, head) && request.method != "HEAD")
        sendAll(connection, response.body);
    ::shutdown(connection, SHUT_WR);
}

void LoopbackHttpServer::refuseOverlongRequest(int connection)
{
    // Answers at once and closes its sending side, then reads the rest of the request (bounded)
    // until the client closes or the server stops: the client sees an answer and the load ends,
    // instead of a reset or a request left waiting.
    static constexpr std::string_view answer =
        "HTTP/1.1 414 URI Too Long\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    if (!sendAll(connection, answer))
        return;
    ::shutdown(connection, SHUT_WR);
    char buffer[16 * 1024];
    std::size_t drained = 0;
    // The bound keeps a client that never stops sending from holding this thread for ever.
    while (drained < kMaximumDrainedBytes) {
        pollfd fds[2] = {{connection, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (fds[1].revents != 0)
            return;
        ssize_t received = ::recv(connection, buffer, sizeof buffer, 0);
        if (received < 0 && errno == EINTR)
            continue;
        if (received <= 0)
            return;
        drained += static_cast<std::size_t>(received);
    }
}

} // namespace sorvanite::test
