#pragma once

#include <cstdint>
#include <expected>
#include <system_error>

// The process's limit on open file descriptors (RLIMIT_NOFILE).
namespace sorvanite::DescriptorLimit {

// Raises the soft limit to the hard limit, so that a burst of connections (the tunnel's listeners
// accept from any local process) meets the limit that the system allows rather than the low
// default soft one. Never lowers it. Returns the soft limit in force afterwards, or the error of
// getrlimit/setrlimit. Nothing in this process waits on descriptors with select(), so numbers
// above FD_SETSIZE are safe.
std::expected<std::uint64_t, std::error_code> raiseSoftToHard();

} // namespace sorvanite::DescriptorLimit
