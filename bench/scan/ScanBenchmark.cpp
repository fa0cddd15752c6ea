// The forensic scans' throughput beside the floor set by reading and hashing the same files with
// sha256sum in the same run, in as many processes as the scan has threads, the two taken in turns
// over several rounds and compared at the median round, with the spread beside it: a folder scan of a
// generated tree (10,000 files of text, databases and property lists) and a backup scan (a
// 250,000-row catalogue with 5,000 stored copies); and the scan patterns and the
// network-indicator text scan in MB/s on an 8 MiB log and on 8 MiB of "a." and of "1.", which a
// backtracking engine takes quadratic time over. The logs are made in the shape of a device's
// system log, a host name, address or URL on one line in four.
#include "ScanFixtures.h"
#include "base/OrderedParallelMap.h"
#include "forensics/BackupScanner.h"
#include "forensics/FileAndFolderScanner.h"
#include "forensics/NetworkIndicatorTextScan.h"
#include "forensics/ScanPatterns.h"
#include "support/TimingReporter.h"
#include "threat/SpywareIoCEngine.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>

namespace {

using namespace sorvanite;
namespace fs = std::filesystem;

constexpr std::size_t kTreeFiles = 10'000;
constexpr std::size_t kCatalogueRows = 250'000;
constexpr std::size_t kStoredCopies = 5'000;
constexpr std::size_t kLogBytes = 8 * 1024 * 1024;
// Rounds of each scan and its floor, taken in turns.
constexpr std::size_t kRounds = 9;

struct Inputs {
    bench::ScanFixtures fixtures;
    std::unique_ptr<SpywareIoCEngine> engine = std::make_unique<SpywareIoCEngine>();
    std::vector<fs::path> treeFiles;
    std::vector<fs::path> backupFiles;
    std::size_t treeBytes = 0;
    std::size_t backupBytes = 0;
    std::string log = bench::ScanFixtures::logText(kLogBytes, 1);
    std::string letters;
    std::string digits;

    Inputs()
    {
        for (const char* feed : {"pegasus.stix2", "cytrox.stix2", "kingspawn.stix2", "candiru.stix2",
                                 "operation_triangulation.stix2"})
            engine->importFeedFile(fs::path(SORVANITE_SOURCE_DIR) / "tests/data/stix" / feed);
        fixtures.makeTree(kTreeFiles);
        fixtures.makeBackup(kCatalogueRows, kStoredCopies);
        treeFiles = bench::ScanFixtures::filesBelow(fixtures.tree());
        backupFiles = bench::ScanFixtures::filesBelow(fixtures.backup());
        treeBytes = bench::ScanFixtures::totalBytes(treeFiles);
        backupBytes = bench::ScanFixtures::totalBytes(backupFiles);
        for (std::size_t i = 0; i < kLogBytes / 2; ++i) {
            letters += "a.";
            digits += "1.";
        }
    }
};

Inputs& inputs()
{
    static Inputs shared;
    return shared;
}

// sha256sum over the files, through xargs so that any number of them fits, in `processes`
// processes side by side that share the files evenly.
void hashWithSha256sum(const std::vector<fs::path>& files, std::size_t processes = 1)
{
    fs::path list = inputs().fixtures.tree().parent_path() / "files.list";
    {
        std::ofstream out(list, std::ios::binary | std::ios::trunc);
        for (const auto& file : files)
            out << file.string() << '\0';
    }
    std::size_t perProcess = std::max<std::size_t>(1, (files.size() + processes - 1) / processes);
    std::string command = "xargs -0 -P " + std::to_string(processes) + " -n " + std::to_string(perProcess) + " -a '"
        + list.string() + "' sha256sum > /dev/null";
    if (std::system(command.c_str()) != 0)
        throw std::runtime_error("sha256sum failed");
}

// One scan against its floor, taken in turns: the times of each round, in seconds.
struct Turns {
    std::vector<double> scan;
    std::vector<double> floor;
    std::size_t bytes = 0;

    // The floor's time over the scan's, per round: the scan's throughput as a share of the floor's.
    std::vector<double> ratios() const
    {
        std::vector<double> out;
        for (std::size_t i = 0; i < scan.size() && i < floor.size(); ++i)
            out.push_back(scan[i] > 0 ? floor[i] / scan[i] : 0);
        return out;
    }
};

std::map<std::string, Turns>& turnsByName()
{
    static std::map<std::string, Turns> turns;
    return turns;
}

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::ranges::sort(values);
    std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

template<typename Work>
double secondsOf(Work&& work)
{
    auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Times the scan and its floor over the same files in turns, one round per iteration: the side
// that goes first alternates from round to round, and one unmeasured round of each goes before,
// so that both read from a warm page cache with warm code and data, and a change in the
// machine's load falls on both alike. The benchmark's own time is the scan's.
template<typename Scan, typename Floor>
void inTurns(benchmark::State& state, const std::string& name, std::size_t bytes, Scan scan, Floor floor)
{
    scan();
    floor();
    Turns turns;
    turns.bytes = bytes;
    bool scanFirst = true;
    for (auto _ : state) {
        double scanSeconds = 0;
        double floorSeconds = 0;
        if (scanFirst) {
            scanSeconds = secondsOf(scan);
            floorSeconds = secondsOf(floor);
        } else {
            floorSeconds = secondsOf(floor);
            scanSeconds = secondsOf(scan);
        }
        scanFirst = !scanFirst;
        turns.scan.push_back(scanSeconds);
        turns.floor.push_back(floorSeconds);
        state.SetIterationTime(scanSeconds);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations() * bytes));
    state.counters["sha256sum_ms"] = median(turns.floor) * 1e3;
    state.counters["ratio"] = median(turns.ratios());
    turnsByName()[name] = std::move(turns);
}

void folderScan(benchmark::State& state, std::size_t workers)
{
    auto& in = inputs();
    inTurns(
        state, "folder/threads:" + std::to_string(workers), in.treeBytes,
        [&] { benchmark::DoNotOptimize(FileAndFolderScanner(*in.engine, workers).scanDirectoryOrFile(in.fixtures.tree())); },
        [&] { hashWithSha256sum(in.treeFiles, workers); });
}

void backupScan(benchmark::State& state, std::size_t workers)
{
    auto& in = inputs();
    inTurns(
        state, "backup/threads:" + std::to_string(workers), in.backupBytes,
        [&] { benchmark::DoNotOptimize(BackupScanner(*in.engine, workers).scanIOSBackup(in.fixtures.backup())); },
        [&] { hashWithSha256sum(in.backupFiles, workers); });
}

template<void (*Find)(std::string_view, const ScanPatterns::MatchVisitor&)>
void pattern(benchmark::State& state, const std::string& text)
{
    std::size_t matches = 0;
    for (auto _ : state)
        Find(text, [&](std::string_view) { ++matches; });
    benchmark::DoNotOptimize(matches);
    state.SetBytesProcessed(std::int64_t(state.iterations() * text.size()));
}

void textScan(benchmark::State& state, const std::string& text)
{
    auto& in = inputs();
    for (auto _ : state) {
        SeenKeys seen;
        FindingList findings;
        CappedMatchFindings capped(NetworkIndicatorTextScan::findingLimit);
        NetworkIndicatorTextScan(*in.engine).scanTextForNetworkIoCs(text, "bench.log", "Bench", seen, findings,
                                                                    capped);
        capped.appendSummaries(findings);
        benchmark::DoNotOptimize(findings);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations() * text.size()));
}

void registerBenchmarks()
{
    // Each round runs the scan and sha256sum (in as many processes as the scan has threads) once.
    for (std::size_t workers : {std::size_t(1), defaultWorkerCount()}) {
        std::string threads = "/threads:" + std::to_string(workers);
        benchmark::RegisterBenchmark(("folder/scan-and-sha256sum" + threads).c_str(), folderScan, workers)
            ->Unit(benchmark::kMillisecond)
            ->UseManualTime()
            ->Iterations(kRounds);
        benchmark::RegisterBenchmark(("backup/scan-and-sha256sum" + threads).c_str(), backupScan, workers)
            ->Unit(benchmark::kMillisecond)
            ->UseManualTime()
            ->Iterations(kRounds);
    }
    auto& in = inputs();
    struct Text {
        const char* name;
        const std::string* text;
    };
    for (auto [name, text] : {Text{"log", &in.log}, Text{"a.", &in.letters}, Text{"1.", &in.digits}}) {
        std::string prefix = std::string("8MiB-") + name + "/";
        benchmark::RegisterBenchmark((prefix + "url").c_str(), pattern<ScanPatterns::forEachURL>, *text)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((prefix + "domain").c_str(), pattern<ScanPatterns::forEachDomain>, *text)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((prefix + "ipv4").c_str(), pattern<ScanPatterns::forEachIPv4>, *text)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((prefix + "text-scan").c_str(), textScan, *text)->Unit(benchmark::kMillisecond);
    }
}

double megabytesPerSecond(const bench::TimingReporter& reporter, const std::string& name, std::size_t bytes)
{
    double nanoseconds = reporter.nanoseconds(name);
    return nanoseconds > 0 ? double(bytes) / 1e6 / (nanoseconds / 1e9) : 0;
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    registerBenchmarks();
    bench::TimingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    auto& in = inputs();
    std::printf("\n%-40s %7s %10s %15s %7s %13s\n", "scan (median of rounds)", "threads", "scan MB/s", "sha256sum MB/s",
                "ratio", "ratio min-max");
    std::printf("(%zu rounds of the scan and sha256sum in turns, sha256sum in as many processes as the scan has "
                "threads; the ratio is sha256sum's time over the scan's, per round)\n",
                kRounds);
    auto compare = [&](const char* label, const std::string& kind) {
        for (std::size_t workers : {std::size_t(1), defaultWorkerCount()}) {
            auto found = turnsByName().find(kind + "/threads:" + std::to_string(workers));
            if (found == turnsByName().end())
                continue;
            const Turns& turns = found->second;
            auto ratios = turns.ratios();
            auto [low, high] = std::ranges::minmax(ratios);
            auto rate = [&](const std::vector<double>& seconds) {
                double time = median(seconds);
                return time > 0 ? double(turns.bytes) / 1e6 / time : 0;
            };
            std::printf("%-40s %7zu %10.1f %15.1f %6.2fx %6.2f-%.2fx\n", label, workers, rate(turns.scan),
                        rate(turns.floor), median(ratios), low, high);
        }
    };
    char label[128];
    std::snprintf(label, sizeof label, "folder: %zu files, %.1f MB", in.treeFiles.size(), double(in.treeBytes) / 1e6);
    compare(label, "folder");
    std::snprintf(label, sizeof label, "backup: %zu rows, %zu copies, %.1f MB", kCatalogueRows, kStoredCopies,
                  double(in.backupBytes) / 1e6);
    compare(label, "backup");
    struct Target {
        const char* kind;
        std::size_t workers;
        double ratio;
    };
    const Target targets[] = {
        {"folder", 1, 0.8},
        {"backup", 1, 0.6},
        {"backup", defaultWorkerCount(), 0.8},
    };
    for (const auto& target : targets) {
        auto found = turnsByName().find(std::string(target.kind) + "/threads:" + std::to_string(target.workers));
        if (found == turnsByName().end())
            continue;
        double ratio = median(found->second.ratios());
        std::printf("target: %s scan, %zu thread(s), >= %.1f x sha256sum in as many processes, at the median: %.2f x, %s\n",
                    target.kind, target.workers, target.ratio, ratio, ratio >= target.ratio ? "MET" : "MISSED");
    }

    std::printf("\n%-10s %12s %12s %12s %12s   (MB/s over 8 MiB)\n", "text", "url", "domain", "ipv4", "text scan");
    for (const char* name : {"log", "a.", "1."}) {
        std::string prefix = std::string("8MiB-") + name + "/";
        std::printf("%-10s %12.1f %12.1f %12.1f %12.1f\n", name, megabytesPerSecond(reporter, prefix + "url", kLogBytes),
                    megabytesPerSecond(reporter, prefix + "domain", kLogBytes),
                    megabytesPerSecond(reporter, prefix + "ipv4", kLogBytes),
                    megabytesPerSecond(reporter, prefix + "text-scan", kLogBytes));
    }
    return 0;
}
