#pragma once

#include "engine/BrowserViewModel.h"
#include "support/LoopbackHttpServer.h"

#include <chrono>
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

// Search-service hosts that all point at a closed loopback port, so that no search or bang of a
// test ever leaves the machine.
SearchServiceHosts loopbackSearchHosts();

// An engine on the GLib main context with settings in memory only, its own temporary folder and
// the given scheduler for delayed work (GLib timeouts when none).
std::shared_ptr<BrowserViewModel> makeTestEngine(BrowserEngineEnvironment::Scheduler scheduler = {});

// A text/html response with `body` and the given headers.
LoopbackHttpServer::Response htmlPage(std::string body, std::vector<std::pair<std::string, std::string>> headers = {});

// Runs the main loop until `done()` holds (fails the test after a minute).
bool runUntil(const std::function<bool()>& done);

// Runs the main loop until every task posted to the engine's executor so far has run.
void flushMainLoop(BrowserViewModel& engine);

} // namespace sorvanite::test
