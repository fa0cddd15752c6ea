#pragma once

#include "engine/BrowserViewModel.h"
#include "support/LoopbackHttpServer.h"
#include "support/PeerProcess.h"
#include "support/TestCertificateAuthority.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <vector>

namespace sorvanite::test {

// Delayed work that the test runs itself, in any order it likes: time passes only when a test
// says so.
class ManualScheduler {
public:
    struct Entry {
        std::chrono::milliseconds delay;
        BrowserEngineEnvironment::Task task;
    };

    BrowserEngineEnvironment::Scheduler scheduler();
    std::size_t count() const { return m_entries->size(); }
    std::chrono::milliseconds delay(std::size_t index) const { return (*m_entries)[index].delay; }
    // Runs the task scheduled `index`-th (each runs at most once).
    void run(std::size_t index);

private:
    std::shared_ptr<std::vector<Entry>> m_entries = std::make_shared<std::vector<Entry>>();
};

// Search-service hosts that all point at 127.0.0.1:`port`.
SearchServiceHosts searchHostsAt(std::uint16_t port);
// Search-service hosts that all point at a closed loopback port, so that no search or bang of a
// test ever leaves the machine.
SearchServiceHosts loopbackSearchHosts();

// What the test engines run with: settings in memory only, search services on a closed loopback
// port, the build's web process extension, TLS probes that wait far longer than the browser's and
// the given scheduler for delayed work (GLib timeouts when none).
BrowserEngineEnvironment testEngineEnvironment(BrowserEngineEnvironment::Scheduler scheduler = {},
                                               std::shared_ptr<MainExecutor> executor = {});

// An engine on the GLib main context with settings in memory only, its own temporary folder and
// the given scheduler for delayed work (GLib timeouts when none).
std::shared_ptr<BrowserViewModel> makeTestEngine(BrowserEngineEnvironment::Scheduler scheduler = {},
                                                std::shared_ptr<MainExecutor> executor = {});

// The GLib main context's executor, whose tasks the test can hold back and let go later.
class HoldingExecutor final : public MainExecutor {
public:
    void post(Task task) override;
    void hold() { *m_holding = true; }
    // Posts every held task, in order, and stops holding.
    void release();

private:
    std::shared_ptr<MainExecutor> m_inner;
    std::shared_ptr<bool> m_holding = std::make_shared<bool>(false);
    std::vector<Task> m_held;

public:
    HoldingExecutor();
};

// An HTTPS page server on 127.0.0.1 with a leaf the throwaway CA signed for 127.0.0.1: openssl
// s_server's status page (OpenSSL 3.0, classical groups only), or Node.js 24 offering
// X25519MLKEM768 first and X25519 for clients without the hybrid group.
struct HttpsPageServer {
    enum class Kind { classicalOpenSsl, postQuantumNode };

    explicit HttpsPageServer(Kind kind);
    std::string address() const { return "https://127.0.0.1:" + std::to_string(port) + "/"; }
    // Lets `tab`'s web view accept this server's certificate.
    void trustIn(const BrowserTab& tab) const;

    TestCertificateAuthority authority;
    std::uint16_t port = 0;
    std::unique_ptr<PeerProcess> process;
};

// Lets `tab`'s web view accept the certificate in `certificateFile` for `host`.
void trustCertificateIn(const BrowserTab& tab, const std::filesystem::path& certificateFile, const std::string& host);

// Whether `tab`'s web view has no load under way and no engine page it was asked for is still to commit.
bool loadEnded(const BrowserTab& tab);

// Turns the kill switch on with the tunnel in `mode` (off: the switch blocks every host but the
// loopback names).
void turnKillSwitchOn(BrowserViewModel& engine, QuantumVPNMode mode = QuantumVPNMode::off);

// Returns once `tab`'s network process has handled everything the browser told its session before
// the call: a round trip on the same channel, which that process answers in order. A proxy change,
// for one, is then in force for the next load; before, a load may still meet the old proxy.
void waitForNetworkSession(const BrowserTab& tab);

// A text/html response with `body` and the given headers.
LoopbackHttpServer::Response htmlPage(std::string body, std::vector<std::pair<std::string, std::string>> headers = {});

// Every value `field` takes from now on.
template<typename T>
struct Recorder {
    std::vector<T> values;
    ObservationToken token;
    explicit Recorder(Observable<T>& field)
        : token(field.observe([this](const T& value) { values.push_back(value); }))
    {
    }
    bool saw(const T& value) const { return std::ranges::find(values, value) != values.end(); }
    template<typename Predicate>
    bool sawAny(Predicate predicate) const { return std::ranges::any_of(values, predicate); }
};

// Runs the main loop until `done()` holds (fails the test after a minute).
bool runUntil(const std::function<bool()>& done);
// The same with a hang guard of `limit`, for what takes several web processes' starts (each may take
// many seconds on a loaded machine).
bool runUntil(const std::function<bool()>& done, std::chrono::seconds limit);

// Runs the main loop while `watch()` holds false, for at most `window`; returns whether it came to
// hold. For what must never happen in a while rather than what must happen in time: a false answer
// is no failure.
bool watchFor(std::chrono::milliseconds window, const std::function<bool()>& watch);

// Runs the main loop until `tab` has committed a page since its navigation generation was
// `generationBefore`, and that page's load has ended (finished or failed). A request reaching a
// server says neither: the web view hears of the load later, and until its commit it still
// reports the previous page as loaded.
bool runUntilPageLoaded(const BrowserTab& tab, std::uint64_t generationBefore);

// Runs the main loop until every task posted to the engine's executor so far has run.
void flushMainLoop(BrowserViewModel& engine);

} // namespace sorvanite::test
