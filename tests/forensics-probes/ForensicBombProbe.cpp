// Runs the file and folder scan of one folder inside an address-space limit and prints the title
// and target of every finding, one per line, separated by a tab, then a few figures of the report.
// Exits 0 once the report is printed; running out of memory ends it otherwise.
//
// Arguments: the folder, the number of scan threads, the address-space limit in MiB, the
// indicators, and optionally "export".
// - The limit holds from the start; written "+N", it is set once the indicators are loaded, at N
//   MiB beyond the address space taken then.
// - The indicators are a domain to plant, or "feed:" and a feed file to import.
// - With "export", the report is also exported as Markdown and JSON, and their sizes printed.

#include "forensics/FileAndFolderScanner.h"
#include "threat/SpywareIoC.h"
#include "threat/SpywareIoCEngine.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <malloc.h>
#include <string_view>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace {

std::size_t number(std::string_view text)
{
    std::size_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        throw std::invalid_argument("not a number: " + std::string(text));
    return value;
}

// The address space the process takes now, in bytes.
rlim_t addressSpaceInUse()
{
    std::ifstream statm("/proc/self/statm");
    rlim_t pages = 0;
    statm >> pages;
    return pages * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE));
}

bool limitAddressSpace(rlim_t limit)
{
    struct rlimit addressSpace {limit, limit};
    if (::setrlimit(RLIMIT_AS, &addressSpace) != 0) {
        std::perror("setrlimit");
        return false;
    }
    return true;
}

// A line of /proc/self/status in KiB ("VmRSS", "VmHWM"); 0 when it cannot be read.
long statusKiB(std::string_view key)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with(key) && line.size() > key.size() && line[key.size()] == ':')
            return std::strtol(line.c_str() + key.size() + 1, nullptr, 10);
    }
    return 0;
}

// How many distinct stored texts of at least `minimumBytes` the findings' details and campaigns
// hold between them.
std::size_t storedLongTexts(const sorvanite::ForensicScanReport& report, std::size_t minimumBytes)
{
    std::vector<sorvanite::SharedText> distinct;
    auto count = [&](const sorvanite::SharedText& text) {
        if (text.text().size() < minimumBytes)
            return;
        for (const auto& seen : distinct)
            if (seen.sharesStorageWith(text))
                return;
        distinct.push_back(text);
    };
    for (const auto& finding : report.findings()) {
        count(finding.sharedDetails());
        if (finding.sharedMatchedCampaign())
            count(*finding.sharedMatchedCampaign());
    }
    return distinct.size();
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 5 && !(argc == 6 && std::string_view(argv[5]) == "export")) {
        std::cerr << "usage: " << argv[0] << " FOLDER WORKERS [+]ADDRESS-SPACE-MIB DOMAIN|feed:FILE [export]\n";
        return 2;
    }
    std::size_t workers = number(argv[2]);
    std::string_view limitText = argv[3];
    bool limitAfterLoading = limitText.starts_with('+');
    rlim_t limit = static_cast<rlim_t>(number(limitText.substr(limitAfterLoading ? 1 : 0))) * 1024 * 1024;
    // Each malloc arena reserves 64 MiB of address space up front; two keep the limit about the
    // memory the scan uses rather than about how many threads touched the allocator.
    mallopt(M_ARENA_MAX, 2);
    if (!limitAfterLoading && !limitAddressSpace(limit))
        return 2;

    sorvanite::SpywareIoCEngine engine;
    std::string_view indicators = argv[4];
    if (indicators.starts_with("feed:")) {
        engine.importFeedFile(std::string(indicators.substr(5)), std::size_t(64) * 1024 * 1024);
    } else {
        std::vector<sorvanite::SpywareIoC> planted{sorvanite::SpywareIoC(
            sorvanite::IoCType::domain, argv[4], "Bomb Test", "Bomb test indicators", "Planted by the bomb test.")};
        engine.insert(planted, "Bomb test indicators");
    }
    if (limitAfterLoading && !limitAddressSpace(addressSpaceInUse() + limit))
        return 2;
    // The peak resident size is counted again from here (where the kernel allows it).
    std::ofstream("/proc/self/clear_refs") << "5";
    long residentBeforeScan = statusKiB("VmRSS");
    auto report = sorvanite::FileAndFolderScanner(engine, workers).scanDirectoryOrFile(argv[1]);
    for (const auto& finding : report.findings())
        std::cout << finding.title() << '\t' << finding.pathOrTarget() << '\n';
    std::cout << "items\t" << report.itemsScanned() << '\n';
    std::cout << "not inspected\t" << report.itemsNotInspected() << '\n';
    std::cout << "findings\t" << report.findings().size() << '\n';
    std::cout << "critical and high\t" << report.criticalCount() + report.highCount() << '\n';
    std::cout << "stored long texts\t" << storedLongTexts(report, 64 * 1024) << '\n';
    if (argc == 6) {
        std::cout << "markdown bytes\t" << report.exportMarkdown().size() << '\n';
        auto json = report.exportJSON();
        std::cout << "json bytes\t" << (json ? json->size() : 0) << '\n';
    }
    std::cout << "resident before scan KiB\t" << residentBeforeScan << '\n';
    std::cout << "peak resident KiB\t" << statusKiB("VmHWM") << '\n';
    return 0;
}
