#pragma once

#include "base/MainExecutor.h"
#include "tls/AsioConfig.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

// The Tor reachability check: can a plain TCP connection to the proxy be opened?
// Nothing is sent. The answer reaches `completion` exactly once, through the main executor.
namespace sorvanite::TorReachabilityCheck {

inline constexpr std::uint16_t defaultPort = 9050;

// `host` is trimmed, and a blank one is "127.0.0.1" (TorProxy::proxyHost); port 0 is replaced by
// 9050. When no label can be drawn for the connection (the random generator fails), the answer
// is false.
void check(asio::io_context& context, MainExecutor& main, std::string host, std::uint16_t port,
           std::chrono::milliseconds timeout, std::move_only_function<void(bool)> completion);

} // namespace sorvanite::TorReachabilityCheck
