#include "forensics/TunnelInterfaces.h"

#include <algorithm>
#include <array>
#include <ifaddrs.h>
#include <memory>
#include <net/if.h>
#include <string_view>

namespace sorvanite::TunnelInterfaces {
namespace {

constexpr std::array<std::string_view, 6> kTunnelPrefixes{"utun", "ipsec", "ppp", "wg", "tun", "tap"};

struct InterfaceListFree {
    void operator()(ifaddrs* list) const { freeifaddrs(list); }
};

bool isTunnelName(std::string_view name)
{
    return std::ranges::any_of(kTunnelPrefixes, [&](std::string_view prefix) { return name.starts_with(prefix); });
}

} // namespace

std::vector<std::string> tunnelNames(const std::vector<InterfaceAddress>& addresses)
{
    std::vector<std::string> names;
    for (const auto& address : addresses) {
        if (address.up && isTunnelName(address.name) && std::ranges::find(names, address.name) == names.end())
            names.push_back(address.name);
    }
    return names;
}

std::vector<std::string> active()
{
    ifaddrs* raw = nullptr;
    if (getifaddrs(&raw) != 0)
        return {};
    std::unique_ptr<ifaddrs, InterfaceListFree> list(raw);
    std::vector<InterfaceAddress> addresses;
    for (const ifaddrs* entry = list.get(); entry; entry = entry->ifa_next) {
        if (entry->ifa_name)
            addresses.push_back(InterfaceAddress{entry->ifa_name, (entry->ifa_flags & IFF_UP) != 0});
    }
    return tunnelNames(addresses);
}

} // namespace sorvanite::TunnelInterfaces
