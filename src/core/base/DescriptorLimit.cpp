/*
 * Reads the limit on open descriptors, sets the soft value to the hard one when it is lower, and
 * reports the value then in force.
 */
#include "base/DescriptorLimit.h"

#include <cerrno>
#include <sys/resource.h>

namespace sorvanite::DescriptorLimit {

std::expected<std::uint64_t, std::error_code> raiseSoftToHard()
{
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return std::unexpected(std::error_code(errno, std::generic_category()));
    // RLIM_INFINITY is tested by name, not by size. A soft limit already at the hard one needs no
    // system call.
    if (limit.rlim_cur == RLIM_INFINITY || (limit.rlim_max != RLIM_INFINITY && limit.rlim_cur >= limit.rlim_max))
        return static_cast<std::uint64_t>(limit.rlim_cur);
    struct rlimit raised = limit;
    raised.rlim_cur = limit.rlim_max;
    if (::setrlimit(RLIMIT_NOFILE, &raised) != 0)
        return std::unexpected(std::error_code(errno, std::generic_category()));
    return static_cast<std::uint64_t>(raised.rlim_cur);
}

} // namespace sorvanite::DescriptorLimit
