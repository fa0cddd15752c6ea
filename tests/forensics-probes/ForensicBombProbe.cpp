// Runs the file and folder scan of one folder inside an address-space limit and prints the title
// and target of every finding, one per line, separated by a tab. Exits 0 once the report is
// printed; running out of memory ends it otherwise.
//
// Arguments: the folder, the number of scan threads, the address-space limit in MiB, and a domain
// to plant as an indicator.

#include "forensics/FileAndFolderScanner.h"
#include "threat/SpywareIoC.h"
#include "threat/SpywareIoCEngine.h"

#include <charconv>
#include <cstdio>
#include <iostream>
#include <malloc.h>
#include <string_view>
#include <sys/resource.h>

namespace {

std::size_t number(std::string_view text)
{
    std::size_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        throw std::invalid_argument("not a number: " + std::string(text));
    return value;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 5) {
        std::cerr << "usage: " << argv[0] << " FOLDER WORKERS ADDRESS-SPACE-MIB DOMAIN\n";
        return 2;
    }
    std::size_t workers = number(argv[2]);
    rlim_t limit = static_cast<rlim_t>(number(argv[3])) * 1024 * 1024;
    // Each malloc arena reserves 64 MiB of address space up front; two keep the limit about the
    // memory the scan uses rather than about how many threads touched the allocator.
    mallopt(M_ARENA_MAX, 2);
    struct rlimit addressSpace {limit, limit};
    if (::setrlimit(RLIMIT_AS, &addressSpace) != 0) {
        std::perror("setrlimit");
        return 2;
    }

    sorvanite::SpywareIoCEngine engine;
    std::vector<sorvanite::SpywareIoC> planted{sorvanite::SpywareIoC(
        sorvanite::IoCType::domain, argv[4], "Bomb Test", "Bomb test indicators", "Planted by the bomb test.")};
    engine.insert(planted, "Bomb test indicators");
    auto report = sorvanite::FileAndFolderScanner(engine, workers).scanDirectoryOrFile(argv[1]);
    for (const auto& finding : report.findings())
        std::cout << finding.title() << '\t' << finding.pathOrTarget() << '\n';
    std::cout << "items\t" << report.itemsScanned() << '\n';
    return 0;
}
