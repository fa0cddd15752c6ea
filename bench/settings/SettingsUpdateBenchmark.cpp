// How many durable settings changes per second the store sustains, beside the physical limit of
// this disk: the same bytes written with a bare write + fsync + rename loop.
#include "settings/SettingsManager.h"
#include "support/BenchFolder.h"
#include "support/TimingReporter.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <stdlib.h>
#include <unistd.h>

namespace {

using namespace sorvanite;

void settingsUpdate(benchmark::State& state)
{
    auto folder = bench::makeBenchFolder();
    SettingsManager manager(std::make_shared<KeyValueStore>(folder / "store"));
    std::int64_t blur = 0;
    for (auto _ : state) {
        // The value runs from 0 to 29 and starts again, so two successive iterations never store
        // the same setting.
        manager.update([&](AppSettings& s) { s.backgroundBlurPx = blur++ % 30; });
    }
    state.counters["ops/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    std::filesystem::remove_all(folder);
}

void bareWriteFsyncRename(benchmark::State& state)
{
    auto folder = bench::makeBenchFolder();
    std::string bytes = *AppSettings::defaults().encode();
    auto target = (folder / "record").string();
    auto temporary = (folder / "record.tmp").string();
    // Opened once, outside the timed loop: syncing the file covers its contents, and syncing the
    // folder covers the rename.
    int directory = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    for (auto _ : state) {
        // The order matters: the new contents are synced under the temporary name before the
        // rename puts them in place, so the target holds either the old record or the whole new
        // one. A failed open also ends in the abort below, as the write on its descriptor fails.
        int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
            std::abort();
        ::fsync(fd);
        ::close(fd);
        ::rename(temporary.c_str(), target.c_str());
        ::fsync(directory);
    }
    ::close(directory);
    state.counters["ops/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    std::filesystem::remove_all(folder);
}

// Wall time is used because the wait for the disk in fsync takes hardly any CPU time.
BENCHMARK(settingsUpdate)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(bareWriteFsyncRename)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    bench::TimingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    double update = reporter.nanoseconds("settingsUpdate") / 1e9;
    double bare = reporter.nanoseconds("bareWriteFsyncRename") / 1e9;
    // Both times are used as divisors, so the table needs both. With 2 ms for update() and 1.5 ms
    // for the bare loop, it reports 75% and a ratio of 1.33.
    if (update > 0 && bare > 0) {
        std::printf("\n%-34s %14s %14s\n", "durable settings write", "ops/s", "us/op");
        std::printf("%-34s %14.0f %14.1f\n", "SettingsManager::update()", 1 / update, update * 1e6);
        std::printf("%-34s %14.0f %14.1f\n", "bare write+fsync+rename", 1 / bare, bare * 1e6);
        std::printf("update() reaches %.0f%% of the disk's limit (ratio %.2f)\n", 100 * bare / update, update / bare);
    }
    return 0;
}
