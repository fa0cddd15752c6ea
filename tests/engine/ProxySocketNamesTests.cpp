#include "engine/ProxySocketNames.h"

#include <algorithm>
#include <cstdio>
#include <gtest/gtest.h>
#include <string>

using namespace sorvanite;

namespace {

bool noted(const std::filesystem::path& path)
{
    auto reserved = ProxySocketNames::reservedByThisProcess();
    return std::ranges::find(reserved, path) != reserved.end();
}

} // namespace

// The names noted are those of WebKit's proxy sockets, made by this process at a full path.
TEST(ProxySocketNames, NotesTheProxySocketNamesTheProcessReserves)
{
    const struct {
        const char* path;
        bool noted;
    } cases[] = {
        {"/run/user/1000/webkitgtk/bus-proxy-Ab12Cd", true},
        {"/run/user/1000/webkitgtk/a11y-proxy-Ef34Gh", true},
        {"/tmp/sorvanite-XXXXXX/file-Ij56Kl", false},
        {"/run/user/1000/webkitgtk/bus-proxy-Ab12", false},
        {"/run/user/1000/webkitgtk/bus-proxy-Ab.2Cd", false},
        {"webkitgtk/bus-proxy-Mn78Op", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        ProxySocketNames::noteReserved(c.path);
        EXPECT_EQ(noted(c.path), c.noted);
    }
}

// A long-running browser reserves names again and again: the newest are kept, in a bounded list.
TEST(ProxySocketNames, KeepsTheNewestNamesOnly)
{
    std::string last;
    for (int i = 0; i < 10'000; ++i) {
        char suffix[7];
        std::snprintf(suffix, sizeof suffix, "%06d", i);
        last = std::string("/run/user/1000/webkitgtk/bus-proxy-") + suffix;
        ProxySocketNames::noteReserved(last.c_str());
    }
    auto reserved = ProxySocketNames::reservedByThisProcess();
    EXPECT_LE(reserved.size(), 1000u);
    ASSERT_FALSE(reserved.empty());
    EXPECT_EQ(reserved.back(), last);
    EXPECT_FALSE(noted("/run/user/1000/webkitgtk/bus-proxy-000000"));
}
