#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace sorvanite::test {

// A small HTTP/1.1 server on 127.0.0.1 (port chosen by the system) for tests: each path answers
// with a fixed response, or stalls without answering until the server stops. One thread per
// connection; every connection is closed after one exchange. A request of more than 4 MiB is
// answered 414 without being recorded. Stops and joins in the destructor.
class LoopbackHttpServer {
public:
    struct Response {
        int status = 200;
        std::string body;
        std::vector<std::pair<std::string, std::string>> headers;
        bool stall = false; // accept the request and never answer
    };

    struct Request {
        std::string method;
        std::string target;
        std::vector<std::pair<std::string, std::string>> headers;
        std::string body;

        // The value of the first header with this name (ASCII case ignored), or "".
        std::string header(std::string_view name) const;
    };

    // Listens on `loopbackAddress` (127.0.0.0/8 only; throws for anything else).
    explicit LoopbackHttpServer(std::string loopbackAddress = "127.0.0.1");
    ~LoopbackHttpServer();
    LoopbackHttpServer(const LoopbackHttpServer&) = delete;
    LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

    // Paths without a route answer 404.
    void route(const std::string& path, Response response);
    // Answers the next request for `path` with `response`, ahead of its route; queued answers are
    // used one per request, in the order they were queued.
    void queue(const std::string& path, Response response);

    std::uint16_t port() const { return m_port; }
    // "http://<loopback address>:<port>"
    std::string baseURL() const;
    std::vector<Request> requests() const;
    // How many requests asked for `target` (path and query, as the request line had it).
    std::size_t requestCount(std::string_view target) const;
    bool wasRequested(std::string_view target) const { return requestCount(target) > 0; }

private:
    void acceptLoop();
    void serve(int connection);
    void refuseOverlongRequest(int connection);
    bool stopping() const { return m_stopping.load(); }

    std::string m_address;
    int m_listener = -1;
    int m_wake[2] = {-1, -1};
    std::uint16_t m_port = 0;
    std::atomic<bool> m_stopping{false};
    mutable std::mutex m_mutex;
    std::map<std::string, Response> m_routes;
    std::map<std::string, std::deque<Response>> m_queued;
    std::vector<Request> m_requests;
    std::vector<std::thread> m_connections;
    std::thread m_acceptor;
};

} // namespace sorvanite::test
