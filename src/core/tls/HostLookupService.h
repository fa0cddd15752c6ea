#pragma once

#include "tls/AsioConfig.h"

#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

namespace sorvanite {

// Name lookups for the connections of one io_context, on a few threads of its own. Asio's resolver
// runs every lookup of a context on one thread, so a name server that never answers would hold up
// every lookup queued behind it; here each lookup takes an idle thread, or a new one up to
// `maximumThreads`, so lookups never wait for each other until that many are stuck at once.
//
// Registered with the io_context as an Asio service: the first use creates it; shutting the
// context down drops every handler still waiting (a lookup already inside the system call
// finishes on its own thread and its answer is discarded).
class HostLookupService : public asio::execution_context::service {
public:
    using Addresses = std::vector<asio::ip::address>;
    // The lookup itself: the system's getaddrinfo by default; tests give their own.
    using Lookup = std::function<std::expected<Addresses, std::error_code>(const std::string& host)>;
    // Runs on a lookup thread; it must only hand the answer on (post it to a strand).
    using Handler = std::move_only_function<void(std::expected<Addresses, std::error_code>)>;

    static constexpr std::size_t maximumThreads = 8;

    static asio::execution_context::id id;

    explicit HostLookupService(asio::execution_context& context);
    HostLookupService(asio::execution_context& context, Lookup lookup);
    ~HostLookupService() override;

    // Looks `host` up and hands the addresses, in the system's order of preference, to
    // `handler`, unless the context shuts down first.
    void lookUp(std::string host, Handler handler);

    // getaddrinfo for TCP, addresses configured on this machine only; the errors as Asio names
    // them (host_not_found, host_not_found_try_again, ...).
    static std::expected<Addresses, std::error_code> systemLookup(const std::string& host);

private:
    struct State;

    void shutdown() override;

    std::shared_ptr<State> m_state;
};

} // namespace sorvanite
