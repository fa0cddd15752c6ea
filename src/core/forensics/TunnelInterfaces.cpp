#include "forensics/TunnelInterfaces.h"

#include <algorithm>
#include <array>
#include <ifaddrs.h>
#include <memory>
#include <cstring>
#include <net/if.h>
#include <netinet/in.h>
#include <string_view>

namespace sorvanite::TunnelInterfaces {
namespace {

constexpr std::array<std::string_view, 6> kTunnelPrefixes{"utun", "ipsec", "ppp", "wg", "tun", "tap"};

struct InterfaceListFree {
    void operator()(ifaddrs* list) const { freeifaddrs(list); }
};

bool isRoutable(const InterfaceAddress& address)
{
    const auto& a = address.address;
    if (address.family == InterfaceAddress::Family::ipv4)
        return !(a[0] == 0 && a[1] == 0 && a[2] == 0 && a[3] == 0) && a[0] != 127 && !(a[0] == 169 && a[1] == 254);
    if (address.family == InterfaceAddress::Family::ipv6) {
        bool zeroUpTo15 = std::all_of(a.begin(), a.begin() + 15, [](std::uint8_t b) { return b == 0; });
        bool unspecifiedOrLoopback = zeroUpTo15 && (a[15] == 0 || a[15] == 1);
        bool linkLocal = a[0] == 0xFE && (a[1] & 0xC0) == 0x80;
        return !unspecifiedOrLoopback && !linkLocal && a[0] != 0xFF;
    }
    return false;
}

} // namespace

bool isTunnelName(std::string_view name)
{
    return std::ranges::any_of(kTunnelPrefixes, [&](std::string_view prefix) { return name.starts_with(prefix); });
}

std::vector<std::string> routableTunnelNames(const std::vector<InterfaceAddress>& addresses)
{
    std::vector<std::string> names;
    for (const auto& address : addresses) {
        if (address.up && address.running && isTunnelName(address.name) && isRoutable(address))
            names.push_back(address.name);
    }
    std::ranges::sort(names);
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

std::vector<std::string> tunnelNames(const std::vector<InterfaceAddress>& addresses)
{
    std::vector<std::string> names;
    for (const auto& address : addresses) {
        if (address.up && isTunnelName(address.name) && std::ranges::find(names, address.name) == names.end())
            names.push_back(address.name);
    }
    return names;
}

std::vector<InterfaceAddress> systemAddresses()
{
    ifaddrs* raw = nullptr;
    if (getifaddrs(&raw) != 0)
        return {};
    std::unique_ptr<ifaddrs, InterfaceListFree> list(raw);
    std::vector<InterfaceAddress> addresses;
    for (const ifaddrs* entry = list.get(); entry; entry = entry->ifa_next) {
        if (!entry->ifa_name)
            continue;
        InterfaceAddress address{entry->ifa_name, (entry->ifa_flags & IFF_UP) != 0,
                                 (entry->ifa_flags & IFF_RUNNING) != 0};
        if (entry->ifa_addr && entry->ifa_addr->sa_family == AF_INET) {
            address.family = InterfaceAddress::Family::ipv4;
            const auto* ipv4 = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
            std::memcpy(address.address.data(), &ipv4->sin_addr, 4);
        } else if (entry->ifa_addr && entry->ifa_addr->sa_family == AF_INET6) {
            address.family = InterfaceAddress::Family::ipv6;
            const auto* ipv6 = reinterpret_cast<const sockaddr_in6*>(entry->ifa_addr);
            std::memcpy(address.address.data(), &ipv6->sin6_addr, 16);
        }
        addresses.push_back(address);
    }
    return addresses;
}

std::vector<std::string> active()
{
    return tunnelNames(systemAddresses());
}

} // namespace sorvanite::TunnelInterfaces
