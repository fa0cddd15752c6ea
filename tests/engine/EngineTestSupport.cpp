#include "EngineTestSupport.h"

#include "shields-webkit/WebViewHarness.h"

#include <gtk/gtk.h>

namespace sorvanite::test {

BrowserEngineEnvironment::Scheduler ManualScheduler::scheduler()
{
    return [entries = m_entries](std::chrono::milliseconds delay, BrowserEngineEnvironment::Task task) {
        entries->push_back(Entry{delay, std::move(task)});
    };
}

void ManualScheduler::run(std::size_t index)
{
    auto task = std::exchange((*m_entries)[index].task, nullptr);
    if (task)
        task();
}

SearchServiceHosts loopbackSearchHosts()
{
    const std::string closed = "127.0.0.1:9";
    return SearchServiceHosts{closed, closed, closed, closed, closed, closed, closed, closed, closed, closed};
}

std::shared_ptr<BrowserViewModel> makeTestEngine(BrowserEngineEnvironment::Scheduler scheduler)
{
    gtk_init();
    BrowserEngineEnvironment environment;
    environment.userDefaults = std::make_shared<KeyValueStore>();
    environment.scheduleAfter = std::move(scheduler);
    environment.searchHosts = loopbackSearchHosts();
    return BrowserViewModel::create(std::move(environment));
}

LoopbackHttpServer::Response htmlPage(std::string body, std::vector<std::pair<std::string, std::string>> headers)
{
    LoopbackHttpServer::Response response;
    response.body = std::move(body);
    response.headers = std::move(headers);
    response.headers.emplace_back("Content-Type", "text/html");
    return response;
}

bool runUntil(const std::function<bool()>& done)
{
    return runMainLoopUntil(done);
}

void flushMainLoop(BrowserViewModel& engine)
{
    auto reached = std::make_shared<bool>(false);
    engine.mainExecutor().post([reached] { *reached = true; });
    runUntil([reached] { return *reached; });
}

} // namespace sorvanite::test
