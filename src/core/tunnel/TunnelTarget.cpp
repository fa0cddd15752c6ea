/*
 * Splits destination text from the right and checks only its port strictly.
 */
#include "tunnel/TunnelTarget.h"

namespace sorvanite {

std::optional<TunnelTarget> TunnelTarget::parse(std::string_view text)
{
    auto colon = text.rfind(':');
    if (colon == std::string_view::npos)
        return std::nullopt;
    std::string_view digits = text.substr(colon + 1);
    // Five digits give at most 99999, so the sum below cannot overflow before the range check.
    if (digits.empty() || digits.size() > 5)
        return std::nullopt;
    std::uint32_t port = 0;
    for (char c : digits) {
        if (c < '0' || c > '9')
            return std::nullopt;
        port = port * 10 + static_cast<std::uint32_t>(c - '0');
    }
    if (port == 0 || port > 65535)
        return std::nullopt;
    std::string_view host = text.substr(0, colon);
    // Brackets need not pair up: "[::1]:443" gives "::1", and "[]:80" gives an empty host.
    while (!host.empty() && (host.front() == '[' || host.front() == ']'))
        host.remove_prefix(1);
    while (!host.empty() && (host.back() == '[' || host.back() == ']'))
        host.remove_suffix(1);
    return TunnelTarget{std::string(host), static_cast<std::uint16_t>(port)};
}

} // namespace sorvanite
