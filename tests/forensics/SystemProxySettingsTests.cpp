#include "forensics/SystemProxySettings.h"
#include "forensics/TunnelInterfaces.h"

#include "ForensicFixtures.h"
#include "support/TemporaryDirectory.h"

#include <gtest/gtest.h>
#include <map>

namespace sorvanite {
namespace {

SystemProxySettings fromKeyFile(const std::string& content)
{
    test::TemporaryDirectory folder;
    auto path = folder.path() / "settings.keyfile";
    test::writeFile(path, content);
    auto settings = SystemProxySettings::fromGSettings(path);
    EXPECT_TRUE(settings) << "the org.gnome.system.proxy schema is not installed";
    return settings.value_or(SystemProxySettings{});
}

TEST(SystemProxySettings, ReadsTheDesktopsProxySettings)
{
    EXPECT_EQ(fromKeyFile(""), SystemProxySettings{});
    EXPECT_EQ(fromKeyFile("[system/proxy]\nmode='none'\n[system/proxy/socks]\nhost='127.0.0.1'\nport=9050\n"),
              SystemProxySettings{});

    SystemProxySettings manual;
    manual.httpEnabled = true;
    manual.httpProxy = "proxy.example.org";
    manual.socksEnabled = true;
    manual.socksProxy = "127.0.0.1";
    manual.socksPort = 9050;
    EXPECT_EQ(fromKeyFile("[system/proxy]\nmode='manual'\n"
                          "[system/proxy/http]\nhost='proxy.example.org'\nport=3128\n"
                          "[system/proxy/https]\nhost=''\nport=0\n"
                          "[system/proxy/socks]\nhost='127.0.0.1'\nport=9050\n"),
              manual);

    SystemProxySettings automatic;
    automatic.autoConfigEnabled = true;
    automatic.autoConfigURL = "http://wpad.example.org/proxy.pac";
    EXPECT_EQ(fromKeyFile("[system/proxy]\nmode='auto'\nautoconfig-url='http://wpad.example.org/proxy.pac'\n"
                          "[system/proxy/http]\nhost='ignored.example.org'\n"),
              automatic);
}

TEST(SystemProxySettings, ReadsTheProxyEnvironmentVariables)
{
    struct Case {
        std::map<std::string, std::string> environment;
        SystemProxySettings expected;
    };
    auto settings = [](auto&& fill) {
        SystemProxySettings value;
        fill(value);
        return value;
    };
    const Case cases[] = {
        {{}, {}},
        {{{"http_proxy", ""}, {"https_proxy", ""}}, {}},
        {{{"HTTP_PROXY", "http://ignored:1"}}, {}},
        {{{"http_proxy", "http://user:secret@proxy.example.org:3128/"}},
         settings([](auto& s) { s.httpEnabled = true; s.httpProxy = "proxy.example.org"; })},
        {{{"HTTPS_PROXY", "proxy.example.org:3128"}}, settings([](auto& s) { s.httpsEnabled = true; })},
        {{{"all_proxy", "socks5h://127.0.0.1:9050"}},
         settings([](auto& s) { s.socksEnabled = true; s.socksProxy = "127.0.0.1"; s.socksPort = 9050; })},
        {{{"ALL_PROXY", "SOCKS5://[::1]"}},
         settings([](auto& s) { s.socksEnabled = true; s.socksProxy = "::1"; s.socksPort = 1080; })},
        {{{"all_proxy", "http://all.example.org:8080"}, {"http_proxy", "http://own.example.org"}},
         settings([](auto& s) {
             s.httpEnabled = true;
             s.httpProxy = "own.example.org";
             s.httpsEnabled = true;
         })},
    };
    for (const auto& c : cases) {
        auto lookup = [&](const char* name) -> std::optional<std::string> {
            auto found = c.environment.find(name);
            return found == c.environment.end() ? std::nullopt : std::optional<std::string>(found->second);
        };
        EXPECT_EQ(SystemProxySettings::fromEnvironment(lookup), c.expected)
            << (c.environment.empty() ? "" : c.environment.begin()->first);
    }
}

TEST(TunnelInterfaces, KeepsTunnelsThatAreUpOncePerName)
{
    using TunnelInterfaces::InterfaceAddress;
    EXPECT_EQ(TunnelInterfaces::tunnelNames({{"lo", true}, {"utun3", true}, {"eth0", true}, {"utun3", true},
                                             {"wg0", true}, {"tun1", false}, {"tap0", true}, {"ppp0", true},
                                             {"ipsec0", true}, {"tun2", true}, {"wlan0", true}, {"UTUN9", true}}),
              (std::vector<std::string>{"utun3", "wg0", "tap0", "ppp0", "ipsec0", "tun2"}));
    for (const auto& name : TunnelInterfaces::active())
        EXPECT_NE(name, "lo");
}

} // namespace
} // namespace sorvanite
