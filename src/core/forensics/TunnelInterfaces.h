#pragma once

#include <string>
#include <vector>

// The network interfaces through which a VPN or tunnel carries traffic.
namespace sorvanite::TunnelInterfaces {

struct InterfaceAddress {
    std::string name;
    bool up = false;
};

// The names, each once in the order first met, of the interfaces that are up and whose names
// start with "utun", "ipsec", "ppp", "wg", "tun" or "tap".
std::vector<std::string> tunnelNames(const std::vector<InterfaceAddress>& addresses);

// tunnelNames() over the system's interface addresses (getifaddrs); empty when they cannot be
// listed.
std::vector<std::string> active();

} // namespace sorvanite::TunnelInterfaces
