// What the shields cost: building the tracker rule list beside the time WebKit takes to compile
// the same JSON (with the built-ins alone, and with 1,000 and 50,000 custom domains), and
// scraping result pages, from an ordinary 500 KB page to hostile ones.
#include "search/AnonymousSearchEngine.h"
#include "shields/TrackerBlocker.h"
#include "support/TimingReporter.h"
#include "support/BenchFolder.h"
#include "threat/SpywareIoCEngine.h"
#include "webkit/WebKitContentRuleListCompiler.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <glib.h>
#include <stdlib.h>

namespace {

using namespace sorvanite;

// The names are distinct and in mixed case, such as Tracker-7.Example.COM. A count of 0 gives an
// empty list, which leaves the built-ins alone.
std::vector<std::string> customDomains(std::int64_t count)
{
    std::vector<std::string> domains;
    for (std::int64_t i = 0; i < count; ++i)
        domains.push_back("Tracker-" + std::to_string(i) + ".Example.COM");
    return domains;
}

// Runs the GLib main context until the compilation reports back.
void compileAndWait(WebKitContentRuleListCompiler& compiler, const std::string& json)
{
    bool done = false;
    bool compiled = false;
    // The callback writes to this function's locals by reference, so the function must not return
    // before it has run.
    compiler.compile(std::string(TrackerBlocker::ruleListIdentifier), json, [&](ContentRuleListCompilation result) {
        compiled = result.list != nullptr;
        done = true;
    });
    // TRUE lets each iteration block until a source is ready instead of spinning. The flag is
    // tested again each time because the source dispatched may be an unrelated one.
    while (!done)
        g_main_context_iteration(nullptr, TRUE);
    if (!compiled)
        std::abort();
}

// The domains are made before the loop, so only the building of the JSON is timed.
void buildTrackerRules(benchmark::State& state, std::int64_t customDomainCount)
{
    auto domains = customDomains(customDomainCount);
    for (auto _ : state)
        benchmark::DoNotOptimize(TrackerBlocker::buildTrackerRulesJSON(domains));
}

void webKitCompile(benchmark::State& state, std::int64_t customDomainCount)
{
    auto folder = bench::makeBenchFolder();
    WebKitContentRuleListCompiler compiler(folder);
    // Built once outside the loop, so that the time measured is WebKit's compilation without the
    // building of the JSON.
    auto json = TrackerBlocker::buildTrackerRulesJSON(customDomains(customDomainCount));
    for (auto _ : state)
        compileAndWait(compiler, json);
    state.counters["JSON bytes"] = static_cast<double>(json.size());
    std::filesystem::remove_all(folder);
}

// Passes the domains instead of finished JSON, so one iteration covers the way from the domain
// list to the compiled rule list. This is the "together" column of the table in main.
void compileTrackerRuleList(benchmark::State& state, std::int64_t customDomainCount)
{
    auto folder = bench::makeBenchFolder();
    WebKitContentRuleListCompiler compiler(folder);
    auto domains = customDomains(customDomainCount);
    for (auto _ : state) {
        bool done = false;
        // A failed compilation aborts the run, so its time never enters the results.
        TrackerBlocker::compileTrackerRuleList(domains, compiler, [&](TrackerBlocker::RuleListResult result) {
            if (!result)
                std::abort();
            done = true;
        });
        while (!done)
            g_main_context_iteration(nullptr, TRUE);
    }
    std::filesystem::remove_all(folder);
}

// An HTML results page of about `bytes`: 25 results spread through filler markup, as a real page
// spreads its results through navigation, ads and scripts.
std::string resultPage(std::size_t bytes)
{
    // The page has 26 stretches of filler, one before each of the 25 results and one at the end.
    // For 500 KB each is filled to at least 19,692 bytes in whole pieces, so the page comes out
    // somewhat above the size asked for.
    std::string filler;
    while (filler.size() < bytes / 26)
        filler += "<div class=\"nav-item\"><span data-x=\"1\">filler &amp; text</span></div>\n";
    std::string page = "<html><body>";
    for (int i = 0; i < 25; ++i) {
        page += filler;
        page += "<h2 class=\"result__title\"><a rel=\"nofollow\" class=\"result__a\" "
                "href=\"//duckduckgo.com/l/?uddg=https%3A%2F%2Fsite"
            + std::to_string(i) + ".example%2Fpage%3Futm_source%3Dx%26id%3D" + std::to_string(i)
            + "&amp;rut=1\">Result <b>" + std::to_string(i)
            + "</b></a></h2><a class=\"result__snippet\" href=\"#\">A snippet with &quot;entities&quot; &amp; "
              "<b>markup</b>.</a>\n";
    }
    return page + filler + "</body></html>";
}

// No link has an end tag, so a parser that searched for one afresh from every link would read the
// rest of the page each time, which grows with the square of the count.
std::string unclosedLinks(int count)
{
    std::string page;
    for (int i = 0; i < count; ++i)
        page += "<a class=\"result__a\" href=\"https://x" + std::to_string(i) + ".example/\">never closed ";
    return page;
}

// Each piece ends inside an open href quote, which the first quote of the next piece closes, so
// the attribute's value becomes "<div class=" and tags and quotes stay out of step all the way
// down.
std::string nestedTags(std::size_t bytes)
{
    std::string page;
    while (page.size() < bytes)
        page += "<div class=\"result__snippet\"><a class=\"result__a\" href=\"";
    return page;
}

void scrape(benchmark::State& state, const std::string& page)
{
    // The engine is created once, outside the timed loop, and no indicator feed is imported into
    // it.
    SpywareIoCEngine engine;
    std::size_t results = 0;
    for (auto _ : state)
        results = AnonymousSearchEngine::parseDuckDuckGoHTML(page, engine, true, true).size();
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * page.size()));
    // The count from the last iteration is shown beside the time, so a page that suddenly yields
    // no results is noticed.
    state.counters["results"] = static_cast<double>(results);
}

// The page is built before scrape starts its loop, and the temporary lives until scrape returns,
// so passing it by reference is enough.
void scrapeResultPage500KB(benchmark::State& state) { scrape(state, resultPage(500 * 1024)); }
void scrapeUnclosedLinks10000(benchmark::State& state) { scrape(state, unclosedLinks(10'000)); }
void scrapeNestedTags5MiB(benchmark::State& state) { scrape(state, nestedTags(5 * 1024 * 1024)); }

// Both the registration and the table in main go through these counts, so a size added here
// appears in both.
constexpr std::int64_t kCustomDomainCounts[] = {0, 1000, 50000};

// Gives names such as webKitCompile/1000. The table looks times up by the same names, so both
// sides have to build them here.
std::string named(const char* benchmark, std::int64_t count)
{
    return std::string(benchmark) + "/" + std::to_string(count);
}

// One name per domain count, so the reporter keeps each; 50,000 domains take WebKit most of a
// minute, so that size runs once.
void registerBenchmarks()
{
    for (auto count : kCustomDomainCounts) {
        auto configure = [count](benchmark::internal::Benchmark* benchmark) {
            benchmark->Unit(benchmark::kMillisecond)->UseRealTime();
            if (count >= 50000)
                benchmark->Iterations(1);
        };
        configure(benchmark::RegisterBenchmark(named("buildTrackerRules", count).c_str(), buildTrackerRules, count));
        configure(benchmark::RegisterBenchmark(named("webKitCompile", count).c_str(), webKitCompile, count));
        configure(benchmark::RegisterBenchmark(named("compileTrackerRuleList", count).c_str(), compileTrackerRuleList,
                                               count));
    }
    for (auto [name, function] : {std::pair{"scrapeResultPage500KB", &scrapeResultPage500KB},
                                  std::pair{"scrapeUnclosedLinks10000", &scrapeUnclosedLinks10000},
                                  std::pair{"scrapeNestedTags5MiB", &scrapeNestedTags5MiB}})
        benchmark::RegisterBenchmark(name, function)->Unit(benchmark::kMillisecond)->UseRealTime();
}

} // namespace

int main(int argc, char** argv)
{
    // Registration has to come before RunSpecifiedBenchmarks, which runs only what is registered
    // by then.
    registerBenchmarks();
    benchmark::Initialize(&argc, argv);
    bench::TimingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    std::printf("\n%-32s %14s %18s %14s %10s\n", "tracker rule list", "ours: JSON ms", "WebKit: compile ms",
                "together ms", "our share");
    for (auto count : kCustomDomainCounts) {
        double ours = reporter.nanoseconds(named("buildTrackerRules", count)) / 1e6;
        double webKit = reporter.nanoseconds(named("webKitCompile", count)) / 1e6;
        double together = reporter.nanoseconds(named("compileTrackerRuleList", count)) / 1e6;
        // The share is taken of the two separate times: 5 ms of ours beside 95 ms of WebKit's
        // gives 5%. The combined time is only printed, so it is not tested here.
        if (ours > 0 && webKit > 0)
            std::printf("%-32s %14.2f %18.1f %14.1f %9.1f%%\n",
                        ("built-ins + " + std::to_string(count) + " custom").c_str(), ours, webKit, together,
                        100 * ours / (ours + webKit));
    }
    return 0;
}
