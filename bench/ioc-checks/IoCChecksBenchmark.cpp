// checkURL per call with the built-in set, with every real feed of tests/data/stix, with 100,000
// synthetic indicators (domains, URLs, paths), and with 100,000 while another thread keeps
// inserting a 5,000-indicator feed; beside each, the same lookups in plain std::unordered_sets
// (the floor: no URL parsing, no lower-casing, no lock, no record copied).
#include "base/UnicodeText.h"
#include "support/TimingReporter.h"
#include "threat/BuiltInIndicators.h"
#include "threat/STIX2Parser.h"
#include "threat/SpywareIoCEngine.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

namespace sorvanite {
namespace {

constexpr std::size_t kSyntheticCount = 100'000;
// makeQueries fills both query lists with this many entries, and the timing loops wrap their index
// with the same constant, so changing one use without the other would index past the end or leave
// queries unused.
constexpr std::size_t kQueryCount = 4096;

// A file that cannot be opened gives an empty string, not an error, so the caller parses empty
// text in that case.
std::string readFile(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

std::filesystem::path feedFolder()
{
    return std::filesystem::path(SORVANITE_SOURCE_DIR) / "tests" / "data" / "stix";
}

// 40% domains, 40% URLs, 20% paths.
std::vector<SpywareIoC> syntheticIndicators(std::size_t count, const std::string& tag)
{
    // The tag goes into each value, so a batch with a different tag shares no value with the
    // untagged one. With the tag "-live", i = 0 gives "c2-0-live.example-net.test" instead of
    // "c2-0.example-net.test".
    std::vector<SpywareIoC> out;
    out.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        std::string n = std::to_string(i);
        switch (i % 5) {
        case 0:
        case 1: out.emplace_back(IoCType::domain, "c2-" + n + tag + ".example-net.test", "Synthetic", "Bench", "d"); break;
        case 2:
        case 3: out.emplace_back(IoCType::url, "https://lure" + n + tag + ".example.org/landing/" + n, "Synthetic", "Bench", "u"); break;
        default: out.emplace_back(IoCType::filePath, "/private/var/tmp/implant-" + n + tag, "Synthetic", "Bench", "p");
        }
    }
    return out;
}

// One data set held twice: in the engine and in plain sets, together with the queries that are run
// against both. Load the indicators before calling makeQueries, since the queries meant to hit are
// drawn from the values loaded so far. The engine sits behind a pointer, so a Fixture can be moved
// without moving the engine itself.
struct Fixture {
    std::unique_ptr<SpywareIoCEngine> engine = std::make_unique<SpywareIoCEngine>();
    std::vector<std::string> domains; // the loaded domain values, for hits
    std::vector<std::string> urls;    // the loaded URL values, for hits
    std::vector<Url> queries;

    // The floor: the same lookups in plain sets, with every key already lower-cased and built
    // (the URL's text, its host, then the host's parent domains).
    using Set = std::unordered_set<std::string>;
    // These hold their own copies of the values, apart from the engine's storage. File paths get
    // no set, because a URL check on this side looks up only the URL, the host and its parent
    // domains.
    Set urlSet, ipv4Set, domainSet;
    struct Keys {
        std::string url;
        std::string host;
        std::vector<std::string> domains;
    };
    // Entry i holds the keys of queries[i]. The two lists must stay in step, or the engine and the
    // floor would be timed on different work.
    std::vector<Keys> loweredQueries;

    // Feeds the engine and the plain sets from the same list, so both sides answer for the same
    // domains, URLs and IPv4 addresses. Other types reach the engine only. Values go into the sets
    // exactly as the indicator gives them, while the query keys are lower-cased.
    void add(const std::vector<SpywareIoC>& indicators, const std::string& feed)
    {
        engine->insert(indicators, feed);
        for (const auto& indicator : indicators) {
            if (indicator.type() == IoCType::domain) {
                domains.push_back(indicator.value());
                domainSet.insert(indicator.value());
            } else if (indicator.type() == IoCType::url) {
                urls.push_back(indicator.value());
                urlSet.insert(indicator.value());
            } else if (indicator.type() == IoCType::ipv4) {
                ipv4Set.insert(indicator.value());
            }
        }
    }

    // Nine clean navigations for every hit: a tenth under a listed domain or a listed URL.
    void makeQueries()
    {
        // The fixed seed gives the same sequence on every run, so timings of separate runs rest on
        // the same choices as long as the indicators are loaded in the same order.
        std::mt19937 random(42);
        for (std::size_t i = 0; i < kQueryCount; ++i) {
            std::string text;
            // With both lists filled, i = 9, 29, 49 take a listed domain and i = 19, 39, 59 a
            // listed URL, which makes 205 and 204 of the 4,096 queries. If one list is empty, the
            // other supplies all the hits; at least one must have entries, because the remainder
            // is taken by its size.
            if (i % 10 == 9 && !domains.empty() && (i % 20 == 9 || urls.empty()))
                text = "https://cdn.assets." + domains[random() % domains.size()] + "/static/app.js?v=" + std::to_string(i);
            else if (i % 10 == 9)
                text = urls[random() % urls.size()];
            else
                text = "https://www.news-site" + std::to_string(i) + ".example.com/2026/articles/story-" +
                       std::to_string(random() % 100000) + "?ref=home";
            // Both the parse result and the host below are dereferenced unchecked, so every text
            // built or loaded here has to be a valid URL with a host.
            auto url = *Url::parse(text);
            Keys keys{UnicodeText::lowercased(text), STIX2Parser::normalizeDomain(*url.host()), {}};
            // Collects the host and then each parent by cutting at the first dot:
            // "cdn.assets.c2-0.example-net.test" gives itself, "assets.c2-0.example-net.test",
            // "c2-0.example-net.test" (the listed one), "example-net.test" and "test". The view
            // points into keys.host, so keys may be moved away only after this loop; emplace_back
            // stores copies.
            for (std::string_view candidate = keys.host;;) {
                keys.domains.emplace_back(candidate);
                auto dot = candidate.find('.');
                if (dot == std::string_view::npos)
                    break;
                candidate.remove_prefix(dot + 1);
            }
            loweredQueries.push_back(std::move(keys));
            queries.push_back(std::move(url));
        }
    }
};

Fixture& builtInFixture()
{
    // Built on the first call and kept for the whole run. The call is an argument of the runner,
    // so the building is over before the timed loop starts.
    static Fixture fixture = [] {
        Fixture f;
        // Nothing is inserted into the engine here: it is measured as constructed, and only the
        // plain set is filled. No URL is recorded, so every tenth query falls under a listed
        // domain.
        for (const auto& indicator : BuiltInIndicators::all()) {
            if (indicator.type() == IoCType::domain) {
                f.domains.push_back(indicator.value());
                f.domainSet.insert(indicator.value());
            }
        }
        f.makeQueries();
        return f;
    }();
    return fixture;
}

Fixture& realFeedsFixture()
{
    static Fixture fixture = [] {
        Fixture f;
        // The order of directory entries is unspecified, so the domains picked for the hits can
        // differ between machines despite the fixed seed. Files with other endings are skipped,
        // and a missing folder throws.
        for (const auto& entry : std::filesystem::directory_iterator(feedFolder())) {
            std::string name = entry.path().filename().string();
            std::string text = readFile(entry.path());
            if (name.ends_with(".stix2"))
                f.add(STIX2Parser::parseSTIX2Bundle(asBytes(text), name), name);
            else if (name.ends_with(".txt"))
                f.add(STIX2Parser::parsePlainList(text, name), name);
        }
        // The built-in domains join the set but not the `domains` list, so the hit queries are
        // drawn from the feeds alone.
        for (const auto& indicator : BuiltInIndicators::all()) {
            if (indicator.type() == IoCType::domain)
                f.domainSet.insert(indicator.value());
        }
        f.makeQueries();
        return f;
    }();
    return fixture;
}

Fixture& syntheticFixture()
{
    static Fixture fixture = [] {
        Fixture f;
        f.add(syntheticIndicators(kSyntheticCount, ""), "Synthetic 100k");
        f.makeQueries();
        return f;
    }();
    return fixture;
}

// Walks the queries in order and starts again after the last. Counting the hits is part of the
// timed loop, but the counters are set after it; when an inserter runs beside this, the indicator
// count is read while that thread is still working.
void runCheckURL(benchmark::State& state, Fixture& fixture)
{
    std::size_t i = 0;
    std::size_t hits = 0;
    for (auto _ : state) {
        auto match = fixture.engine->checkURL(fixture.queries[i++ % kQueryCount]);
        hits += match.has_value();
        benchmark::DoNotOptimize(match);
    }
    state.counters["indicators"] = static_cast<double>(fixture.engine->indicatorCount());
    state.counters["hit%"] = 100.0 * static_cast<double>(hits) / static_cast<double>(state.iterations());
}

void runFloor(benchmark::State& state, Fixture& fixture)
{
    std::size_t i = 0;
    for (auto _ : state) {
        const auto& keys = fixture.loweredQueries[i++ % kQueryCount];
        bool found = fixture.urlSet.contains(keys.url) || fixture.ipv4Set.contains(keys.host);
        for (std::size_t d = 0; d < keys.domains.size() && !found; ++d)
            found = fixture.domainSet.contains(keys.domains[d]);
        benchmark::DoNotOptimize(found);
    }
}

void checkURL_builtIn(benchmark::State& state) { runCheckURL(state, builtInFixture()); }
void floor_builtIn(benchmark::State& state) { runFloor(state, builtInFixture()); }
void checkURL_realFeeds(benchmark::State& state) { runCheckURL(state, realFeedsFixture()); }
void floor_realFeeds(benchmark::State& state) { runFloor(state, realFeedsFixture()); }
void checkURL_100k(benchmark::State& state) { runCheckURL(state, syntheticFixture()); }
void floor_100k(benchmark::State& state) { runFloor(state, syntheticFixture()); }

// From the URL's text: parsing included.
void parseAndCheckURL_100k(benchmark::State& state)
{
    // The texts are prepared before the loop, so only parsing and checking are timed. Each one
    // comes from an already parsed URL, which is why the result is dereferenced without a test.
    auto& fixture = syntheticFixture();
    std::vector<std::string> texts;
    for (const auto& url : fixture.queries)
        texts.push_back(url.absoluteString());
    std::size_t i = 0;
    for (auto _ : state) {
        auto match = fixture.engine->checkURL(*Url::parse(texts[i++ % kQueryCount]));
        benchmark::DoNotOptimize(match);
    }
}

// While another thread inserts the same 5,000-indicator feed again and again (each insertion
// holds the lock for the whole batch).
void checkURL_100k_whileInserting(benchmark::State& state)
{
    auto& fixture = syntheticFixture();
    auto feed = syntheticIndicators(5'000, "-live");
    std::atomic<bool> stop{false};
    std::atomic<long> insertions{0};
    std::thread inserter([&] {
        while (!stop) {
            fixture.engine->insert(feed, "Live feed");
            ++insertions;
        }
    });
    // The inserter runs during the whole measurement. It must be stopped and joined before this
    // function returns, because it refers to locals here and destroying a joinable std::thread
    // ends the program. The benchmark library may call this function several times, and each call
    // starts its own thread.
    runCheckURL(state, fixture);
    stop = true;
    inserter.join();
    state.counters["insertions"] = static_cast<double>(insertions.load());
}

// Per-call percentiles measured directly: calls timed in groups of eight (a clock read costs
// about as much as a lookup), 200,000 calls, optionally while the 5,000-indicator feed is
// inserted again and again beside them.
struct Percentiles {
    double median = 0;
    double p99 = 0;
};

// Returns nanoseconds per call. Inserted indicators go into the fixture's shared engine and are
// not taken out here, so they remain for later measurements on it.
Percentiles perCall(Fixture& fixture, bool inserting)
{
    auto feed = syntheticIndicators(5'000, "-live");
    std::atomic<bool> stop{false};
    std::thread inserter;
    if (inserting) {
        inserter = std::thread([&] {
            while (!stop)
                fixture.engine->insert(feed, "Live feed");
        });
    }
    constexpr std::size_t group = 8;
    std::vector<double> samples;
    samples.reserve(25'000);
    std::size_t i = 0;
    for (std::size_t n = 0; n < 25'000; ++n) {
        auto start = std::chrono::steady_clock::now();
        for (std::size_t k = 0; k < group; ++k)
            benchmark::DoNotOptimize(fixture.engine->checkURL(fixture.queries[i++ % kQueryCount]));
        // The sample is the mean of its eight calls, which softens a single slow one: a call that
        // takes 8,000 ns longer raises its sample by 1,000 ns.
        samples.push_back(std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count()
                          / group);
    }
    stop = true;
    // Without inserting, the thread was never started, and joining it would throw.
    if (inserter.joinable())
        inserter.join();
    std::sort(samples.begin(), samples.end());
    // With 25,000 sorted samples these are the entries at index 12,500 and index 24,750.
    return {samples[samples.size() / 2], samples[samples.size() * 99 / 100]};
}

// Wall time is used so that time spent waiting, for instance on the inserter, counts too; CPU time
// would leave it out. main finds the results by these function names, so a rename has to be made
// there as well.
BENCHMARK(checkURL_builtIn)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(floor_builtIn)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(checkURL_realFeeds)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(floor_realFeeds)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(checkURL_100k)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(floor_100k)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(parseAndCheckURL_100k)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(checkURL_100k_whileInserting)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);

} // namespace
} // namespace sorvanite

int main(int argc, char** argv)
{
    using namespace sorvanite;
    benchmark::Initialize(&argc, argv);
    bench::TimingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    std::printf("\n%-44s %12s %16s %8s\n", "checkURL, mean ns per call (median of 5 runs)", "engine",
                "unordered_set", "ratio");
    // The second column is the suffix that follows "checkURL_" and "floor_" in the benchmark
    // names. The 54 in the first label is plain text, not a count taken at run time.
    const std::pair<const char*, std::string> rows[] = {
        {"built-in set (54)", "builtIn"},
        {"real feeds of tests/data/stix", "realFeeds"},
        {"100,000 synthetic", "100k"},
    };
    std::vector<std::string> setTargets;
    for (const auto& [label, suffix] : rows) {
        double engine = reporter.nanoseconds("checkURL_" + suffix);
        double floor = reporter.nanoseconds("floor_" + suffix);
        // A row needs both figures, so the floor is never zero as a divisor. Runs limited to some
        // benchmarks on the command line can lack one of them.
        if (engine > 0 && floor > 0) {
            std::printf("%-44s %12.0f %16.0f %8.1f\n", label, engine, floor, engine / floor);
            // The real feeds get a table row but no target. The other verdicts are kept and
            // printed after the percentile table; 150 ns against a floor of 100 ns reads 1.5 x,
            // MET.
            if (suffix != "realFeeds") {
                char line[160];
                std::snprintf(line, sizeof line, "target: %s, checkURL <= 2 x the unordered_set: %.1f x, %s", label,
                              engine / floor, engine <= 2 * floor ? "MET" : "MISSED");
                setTargets.emplace_back(line);
            }
        }
    }
    double parsed = reporter.nanoseconds("parseAndCheckURL_100k");
    double live = reporter.nanoseconds("checkURL_100k_whileInserting");
    if (parsed > 0)
        std::printf("%-44s %12.0f\n", "100,000 synthetic, URL parsed from text", parsed);
    if (live > 0)
        std::printf("%-44s %12.0f\n", "100,000 synthetic, 5,000-feed inserts beside", live);

    std::printf("\n%-44s %12s %16s\n", "checkURL, ns per call (groups of 8)", "median", "99th percentile");
    // The quiet pass goes first, which keeps the inserts of the busy pass out of its figures. Both
    // run whatever benchmarks were selected, and build the synthetic fixture if nothing has done
    // so yet.
    auto quiet = perCall(syntheticFixture(), false);
    auto busy = perCall(syntheticFixture(), true);
    std::printf("%-44s %12.0f %16.0f\n", "100,000 synthetic", quiet.median, quiet.p99);
    std::printf("%-44s %12.0f %16.0f\n", "100,000 synthetic, 5,000-feed inserts beside", busy.median, busy.p99);
    for (const auto& line : setTargets)
        std::printf("%s\n", line.c_str());
    std::printf("target: <= 1000 ns per URL check at 100,000 indicators\n");
    // Checks read an immutable generation of the indexes that a writer replaces whole: inserting
    // beside them must not hold them up, and the engine's own work stays near the plain sets.
    double floor = reporter.nanoseconds("floor_100k");
    std::printf("target: 99th percentile while inserting <= 2000 ns: %.0f ns, %s\n", busy.p99,
                busy.p99 <= 2000 ? "MET" : "MISSED");
    // The verdict rests on the quiet median alone, and the inserting median is printed for
    // comparison. A floor of 200 ns allows up to 300 ns.
    if (floor > 0)
        std::printf("target: median <= 1.5 x the unordered_set floor (%.0f ns): %.0f ns quiet, %.0f ns inserting, %s\n",
                    floor, quiet.median, busy.median, quiet.median <= 1.5 * floor ? "MET" : "MISSED");
    return 0;
}
