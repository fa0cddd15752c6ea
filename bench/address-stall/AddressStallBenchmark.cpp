// The longest time the browser's main loop is held by a long address, beside the budget of 0.1 s
// and beside the same steps with an address of ordinary length. The whole window runs (the dock's
// address field, the tab switcher's presenter), over a page served from 127.0.0.1:
// - replaceState: the page gives itself an address of the length, 20 times, 50 ms apart;
// - rebuild: every tab is rebuilt on a new web view (as Tor or the tunnel switching does) while
//   the page has that address;
// - typed: the address is typed into the address field and submitted;
// - handed over: another launch hands the address over (a new tab, as if typed).
// Each figure is the longest gap between two turns of the main loop from the step until the
// browser has settled (a probe at high priority every millisecond), the worst of the repetitions.
// Needs a display:
//   scripts/with-display.sh build/bench/bench/bench_address-stall
#include "engine/BrowserViewModel.h"
#include "views/EngineShellModel.h"
#include "views/SorvaniteiOSApp.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace sorvanite;
using Clock = std::chrono::steady_clock;

// A loopback server that answers every request with one small page.
class PageServer {
public:
    PageServer()
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
            || ::listen(m_listener, 64) != 0
            || ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            std::abort();
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { serve(); });
    }
    ~PageServer()
    {
        m_stopping = true;
        ::shutdown(m_listener, SHUT_RDWR);
        ::close(m_listener);
        m_thread.join();
    }
    std::string origin() const { return "http://127.0.0.1:" + std::to_string(m_port); }

private:
    void serve()
    {
        while (!m_stopping) {
            int client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0)
                continue;
            // Reads the request line and header fields only, whatever the address's length.
            std::string tail;
            char buffer[65536];
            while (tail.find("\r\n\r\n") == std::string::npos) {
                ssize_t got = ::recv(client, buffer, sizeof buffer, 0);
                if (got <= 0)
                    break;
                tail.append(buffer, static_cast<std::size_t>(got));
                if (tail.size() > 8)
                    tail.erase(0, tail.size() - 8);
            }
            static const std::string body = "<!doctype html><html><head><title>Loopback page</title></head>"
                                            "<body><p>Served from 127.0.0.1.</p></body></html>";
            std::string response = "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: "
                + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
            ::send(client, response.data(), response.size(), MSG_NOSIGNAL);
            ::shutdown(client, SHUT_WR);
            ::close(client);
        }
    }

    int m_listener = -1;
    std::uint16_t m_port = 0;
    std::atomic<bool> m_stopping{false};
    std::thread m_thread;
};

// The longest gap between two turns of the main loop since the last reset, the call that starts a
// step included when it runs between two turns.
class StallProbe {
public:
    StallProbe()
    {
        m_source = g_timeout_add_full(G_PRIORITY_HIGH, 1, &StallProbe::tick, this, nullptr);
    }
    ~StallProbe() { g_source_remove(m_source); }
    void reset()
    {
        m_last = Clock::now();
        m_longest = {};
    }
    Clock::duration longest()
    {
        note();
        return m_longest;
    }

private:
    static gboolean tick(gpointer self)
    {
        static_cast<StallProbe*>(self)->note();
        return G_SOURCE_CONTINUE;
    }
    void note()
    {
        auto now = Clock::now();
        m_longest = std::max(m_longest, now - m_last);
        m_last = now;
    }

    guint m_source = 0;
    Clock::time_point m_last = Clock::now();
    Clock::duration m_longest{};
};

void runFor(std::chrono::milliseconds time)
{
    auto end = Clock::now() + time;
    while (Clock::now() < end)
        g_main_context_iteration(nullptr, FALSE) || (g_usleep(500), true);
}

bool runUntil(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(60))
{
    auto end = Clock::now() + limit;
    while (!done()) {
        if (Clock::now() > end)
            return false;
        g_main_context_iteration(nullptr, FALSE) || (g_usleep(500), true);
    }
    return true;
}

struct Browser {
    PageServer server;
    SorvaniteiOSApp app{[] {
        BrowserEngineEnvironment environment;
        environment.userDefaults = std::make_shared<KeyValueStore>();
        environment.webProcessExtensionsDirectory = SORVANITE_WEB_PROCESS_EXTENSIONS_DIR;
        return std::make_unique<EngineShellModel>(BrowserViewModel::create(std::move(environment)));
    }};
    std::unique_ptr<StallProbe> probe;

    Browser()
    {
        g_set_prgname("sorvanite-bench");
        app.application().register_application();
        app.activate();
        probe = std::make_unique<StallProbe>();
    }
    BrowserViewModel& engine() { return dynamic_cast<EngineShellModel&>(*app.browser()).browser(); }
    std::string page() const { return server.origin() + "/page"; }

    // The active tab alone, on the loopback page.
    std::shared_ptr<BrowserTab> onPage()
    {
        auto& vm = engine();
        while (vm.tabs.get().size() > 1)
            vm.closeTab(vm.tabs.get().back()->id);
        auto tab = vm.activeTab();
        std::uint64_t generation = tab->navigationGeneration();
        vm.navigate(page());
        // Committed and loaded: the address alone is the tab's as soon as the load is asked for.
        runUntil([&] {
            return tab->navigationGeneration() > generation && tab->urlString.get() == page()
                && !webkit_web_view_is_loading(tab->webView()) && !tab->isLoading.get();
        });
        return tab;
    }
};

Browser* browser = nullptr;

// An address on the page's origin `length` bytes long: "/page?" and then letters.
std::string addressOfLength(std::size_t length)
{
    std::string address = browser->page() + "?";
    address.append(length > address.size() ? length - address.size() : 0, 'a');
    return address;
}

// The page gives itself an address of `length` bytes, 20 times, 50 ms apart.
void runReplaceState(std::size_t length)
{
    auto tab = browser->onPage();
    std::string script = "for (let i = 0; i < 20; ++i) setTimeout(() => history.replaceState(null, '', '/page?' + "
                         "(i % 10) + 'a'.repeat("
        + std::to_string(length > 60 ? length - 60 : 1) + ")), i * 50);";
    browser->probe->reset();
    webkit_web_view_evaluate_javascript(tab->webView(), script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
    runFor(std::chrono::milliseconds(1500));
}

void setPageAddress(const std::shared_ptr<BrowserTab>& tab, std::size_t length)
{
    std::string script = "history.replaceState(null, '', '/page?' + 'a'.repeat(" + std::to_string(length > 60 ? length - 60 : 1)
        + "))";
    webkit_web_view_evaluate_javascript(tab->webView(), script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
    runFor(std::chrono::milliseconds(1000));
}

void runRebuild(std::size_t length)
{
    auto tab = browser->onPage();
    setPageAddress(tab, length);
    browser->probe->reset();
    browser->engine().refreshNetworkProtectionPolicies();
    runFor(std::chrono::milliseconds(1500));
}

void runTyped(std::size_t length)
{
    browser->onPage();
    std::string address = addressOfLength(length);
    auto& field = browser->app.window()->contentView().dock().addressField();
    browser->probe->reset();
    field.set_text(address);
    g_signal_emit_by_name(field.gobj(), "activate");
    runFor(std::chrono::milliseconds(1500));
}

void runHandedOver(std::size_t length)
{
    browser->onPage();
    std::string address = addressOfLength(length);
    browser->probe->reset();
    browser->engine().openTypedAddressInNewTab(address);
    runFor(std::chrono::milliseconds(1500));
}

// Longest stall in seconds by step and length, the worst of the repetitions.
std::map<std::string, std::map<std::size_t, double>> worst;

void measure(benchmark::State& state, const char* step, void (*run)(std::size_t))
{
    auto length = static_cast<std::size_t>(state.range(0));
    for (auto _ : state) {
        run(length);
        double seconds = std::chrono::duration<double>(browser->probe->longest()).count();
        state.SetIterationTime(seconds);
        auto& figure = worst[step][length];
        figure = std::max(figure, seconds);
    }
    auto tab = browser->engine().activeTab();
    state.counters["field_chars"] = static_cast<double>(
        g_utf8_strlen(browser->app.window()->contentView().dock().addressField().get_text().c_str(), -1));
    state.counters["tab_url_bytes"] = tab ? static_cast<double>(tab->urlString.get().size()) : 0;
}

const std::vector<std::int64_t> lengths = {1 << 10, 1 << 20, 2 << 20, 10 << 20};

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    Browser running;
    browser = &running;
    runUntil([] { return browser->app.window() && browser->app.window()->get_mapped(); });

    struct Step {
        const char* name;
        void (*run)(std::size_t);
    };
    const Step steps[] = {{"replaceState", runReplaceState},
                          {"rebuild", runRebuild},
                          {"typed", runTyped},
                          {"handed over", runHandedOver}};
    for (const auto& step : steps) {
        auto* registered = benchmark::RegisterBenchmark(step.name, [step](benchmark::State& state) {
            measure(state, step.name, step.run);
        });
        for (auto length : lengths)
            registered->Arg(length);
        registered->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    std::printf("\n%-14s %14s %14s %14s %14s   (longest main-loop stall, ms; budget 100)\n", "step", "1 KiB",
                "1 MiB", "2 MiB", "10 MiB");
    for (const auto& step : steps) {
        auto found = worst.find(step.name);
        if (found == worst.end())
            continue;
        std::printf("%-14s", step.name);
        bool met = true;
        for (auto length : lengths) {
            auto figure = found->second.find(static_cast<std::size_t>(length));
            double ms = figure == found->second.end() ? 0 : figure->second * 1e3;
            met = met && ms <= 100;
            std::printf(" %14.1f", ms);
        }
        std::printf("   %s\n", met ? "within 100 ms" : "OVER 100 ms");
    }
    browser = nullptr;
    return 0;
}
