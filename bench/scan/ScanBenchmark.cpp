// The forensic scans' throughput beside the floor set by reading and hashing the same files with
// sha256sum in the same run, in as many processes as the scan has threads: a folder scan of a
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
#include <cstdio>
#include <fstream>
#include <memory>

namespace {

using namespace sorvanite;
namespace fs = std::filesystem;

constexpr std::size_t kTreeFiles = 10'000;
constexpr std::size_t kCatalogueRows = 250'000;
constexpr std::size_t kStoredCopies = 5'000;
constexpr std::size_t kLogBytes = 8 * 1024 * 1024;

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

// Runs `work` once per iteration and counts `bytes` each time.
template<typename Work>
void throughput(benchmark::State& state, std::size_t bytes, Work work)
{
    for (auto _ : state)
        work();
    state.SetBytesProcessed(std::int64_t(state.iterations() * bytes));
}

void folderScan(benchmark::State& state, std::size_t workers)
{
    auto& in = inputs();
    throughput(state, in.treeBytes, [&] {
        benchmark::DoNotOptimize(FileAndFolderScanner(*in.engine, workers).scanDirectoryOrFile(in.fixtures.tree()));
    });
}

void folderSha256sum(benchmark::State& state, std::size_t processes)
{
    auto& in = inputs();
    throughput(state, in.treeBytes, [&] { hashWithSha256sum(in.treeFiles, processes); });
}

void backupScan(benchmark::State& state, std::size_t workers)
{
    auto& in = inputs();
    throughput(state, in.backupBytes, [&] {
        benchmark::DoNotOptimize(BackupScanner(*in.engine, workers).scanIOSBackup(in.fixtures.backup()));
    });
}

void backupSha256sum(benchmark::State& state, std::size_t processes)
{
    auto& in = inputs();
    throughput(state, in.backupBytes, [&] { hashWithSha256sum(in.backupFiles, processes); });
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
        NetworkIndicatorTextScan(*in.engine).scanTextForNetworkIoCs(text, "bench.log", "Bench", seen, findings);
        benchmark::DoNotOptimize(findings);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations() * text.size()));
}

void registerBenchmarks()
{
    auto& in = inputs();
    // Warm the page cache so that both sides read the same cached files.
    hashWithSha256sum(in.treeFiles);
    hashWithSha256sum(in.backupFiles);
    for (std::size_t workers : {std::size_t(1), defaultWorkerCount()}) {
        std::string threads = "/threads:" + std::to_string(workers);
        benchmark::RegisterBenchmark(("folder/scan" + threads).c_str(), folderScan, workers)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(3);
        benchmark::RegisterBenchmark(("backup/scan" + threads).c_str(), backupScan, workers)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(3);
        // The same files hashed by sha256sum in as many processes as the scan has threads.
        std::string processes = "/processes:" + std::to_string(workers);
        benchmark::RegisterBenchmark(("folder/sha256sum" + processes).c_str(), folderSha256sum, workers)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(3);
        benchmark::RegisterBenchmark(("backup/sha256sum" + processes).c_str(), backupSha256sum, workers)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(3);
    }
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
    std::printf("\n%-44s %8s %12s %14s %8s\n", "scan", "threads", "scan MB/s", "sha256sum MB/s", "ratio");
    std::printf("(sha256sum runs in as many processes as the scan has threads)\n");
    auto compare = [&](const char* label, const std::string& scan, const std::string& floor, std::size_t bytes) {
        for (std::size_t workers : {std::size_t(1), defaultWorkerCount()}) {
            std::string run = scan + "/threads:" + std::to_string(workers);
            double ours = megabytesPerSecond(reporter, run, bytes);
            double theirs = megabytesPerSecond(reporter, floor + "/processes:" + std::to_string(workers), bytes);
            std::printf("%-44s %8zu %12.1f %14.1f %7.0f%%\n", label, workers, ours, theirs,
                        theirs > 0 ? 100 * ours / theirs : 0);
        }
    };
    char label[128];
    std::snprintf(label, sizeof label, "folder: %zu files, %.1f MB", in.treeFiles.size(), double(in.treeBytes) / 1e6);
    compare(label, "folder/scan", "folder/sha256sum", in.treeBytes);
    std::snprintf(label, sizeof label, "backup: %zu rows, %zu copies, %.1f MB", kCatalogueRows, kStoredCopies,
                  double(in.backupBytes) / 1e6);
    compare(label, "backup/scan", "backup/sha256sum", in.backupBytes);
    struct Target {
        const char* scan;
        const char* floor;
        std::size_t workers;
        double ratio;
    };
    const Target targets[] = {
        {"folder/scan", "folder/sha256sum", 1, 0.8},
        {"backup/scan", "backup/sha256sum", 1, 0.6},
        {"backup/scan", "backup/sha256sum", defaultWorkerCount(), 0.8},
    };
    for (const auto& target : targets) {
        std::string threads = std::to_string(target.workers);
        double ours = reporter.nanoseconds(std::string(target.scan) + "/threads:" + threads);
        double theirs = reporter.nanoseconds(std::string(target.floor) + "/processes:" + threads);
        if (ours <= 0 || theirs <= 0)
            continue;
        // Both sides read the same bytes: the ratio of throughputs is the inverse ratio of times.
        double ratio = theirs / ours;
        std::printf("target: %s, %zu thread(s), >= %.1f x sha256sum in as many processes: %.2f x, %s\n", target.scan,
                    target.workers, target.ratio, ratio, ratio >= target.ratio ? "MET" : "MISSED");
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
