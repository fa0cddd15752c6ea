#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The network interfaces through which a VPN or tunnel carries traffic: the one list of their
// names for the forensic triage and the tunnel's kill switch.
namespace sorvanite::TunnelInterfaces {

struct InterfaceAddress {
    enum class Family { none, ipv4, ipv6 };

    std::string name;
    bool up = false;
    bool running = false;
    Family family = Family::none;
    std::array<std::uint8_t, 16> address{}; // 4 bytes for IPv4, 16 for IPv6, network order
};

// Whether a name is one of a tunnel's: it starts with "utun", "ipsec", "ppp", "wg", "tun" or "tap".
bool isTunnelName(std::string_view name);

// The names, each once in the order first met, of the interfaces that are up and whose names
// start with "utun", "ipsec", "ppp", "wg", "tun" or "tap".
std::vector<std::string> tunnelNames(const std::vector<InterfaceAddress>& addresses);

// The names, sorted and each once, of the tunnel interfaces that are up and running with an
// address that can carry traffic: IPv4 other than 0.0.0.0, 127.0.0.0/8 and 169.254.0.0/16; IPv6
// other than ::, ::1, fe80::/10 and ff00::/8.
std::vector<std::string> routableTunnelNames(const std::vector<InterfaceAddress>& addresses);

// The system's interface addresses (getifaddrs); empty when they cannot be listed.
std::vector<InterfaceAddress> systemAddresses();

// tunnelNames() over the system's interface addresses.
std::vector<std::string> active();

} // namespace sorvanite::TunnelInterfaces
