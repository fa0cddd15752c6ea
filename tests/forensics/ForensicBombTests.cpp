#include "ForensicFixtures.h"
#include "support/Subprocess.h"
#include "support/TemporaryDirectory.h"

#include <functional>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <ostream>

namespace sorvanite {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

constexpr std::size_t kMebibyte = 1024 * 1024;
constexpr const char* kNeighbourDomain = "bomb-neighbour.example";
// Four scan threads, each busy with a copy of the bomb, inside 1 GiB of address space: every bomb
// below asks for several times that when it is read without bounds.
constexpr const char* kWorkers = "4";
constexpr const char* kAddressSpaceMiB = "1024";

// A 3 MiB binary property list: an array that refers 2,000 times to one 3 MiB string.
void writePropertyListBomb(const fs::path& path)
{
    test::writeFile(path, test::binaryListSharingOneString(2000, 3 * kMebibyte));
}

// 64 MiB of line breaks in a crash report: a view per line would take a gigabyte.
void writeNewlineBomb(const fs::path& path)
{
    test::writeFile(path, std::string(64 * kMebibyte, '\n'));
}

// A few kilobytes of database whose every row holds a generated 900 MB blob.
void writeDatabaseBomb(const fs::path& path)
{
    test::runSqlite(path, "CREATE TABLE t(a INTEGER, b BLOB GENERATED ALWAYS AS (zeroblob(900000000)));"
                          "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20) "
                          "INSERT INTO t(a) SELECT i FROM n;");
}

struct Bomb {
    const char* name; // the bomb's file name; three more copies are linked beside it
    std::function<void(const fs::path&)> write;

    friend void PrintTo(const Bomb& bomb, std::ostream* out) { *out << bomb.name; }
};

class ForensicBombTest : public ::testing::TestWithParam<Bomb> {};

TEST_P(ForensicBombTest, ScanOfAFolderWithTheBombStaysWithinMemoryAndKeepsItsNeighboursFindings)
{
    test::TemporaryDirectory folder;
    const Bomb& bomb = GetParam();
    auto original = folder.path() / bomb.name;
    bomb.write(original);
    for (int copy = 1; copy <= 3; ++copy)
        fs::create_hard_link(original, folder.path() / (std::to_string(copy) + "-" + bomb.name));
    auto ordinary = folder.path() / "ordinary.txt";
    test::writeFile(ordinary, std::string("beacon to ") + kNeighbourDomain + "\n");

    auto result = test::runProcess(
        {SORVANITE_FORENSIC_BOMB_PROBE, folder.path().string(), kWorkers, kAddressSpaceMiB, kNeighbourDomain});
    ASSERT_EQ(result.exitCode, 0) << bomb.name << " ended the scan; it printed:\n" << result.output;
    EXPECT_THAT(result.output, HasSubstr("Domain IoC Found Inside Artifact\t" + ordinary.string() + "\n"));
    EXPECT_THAT(result.output, HasSubstr("items\t5\n"));
}

INSTANTIATE_TEST_SUITE_P(Bombs, ForensicBombTest,
                         ::testing::Values(Bomb{"shared-string.plist", writePropertyListBomb},
                                           Bomb{"report.ips", writeNewlineBomb},
                                           Bomb{"generated.sqlite", writeDatabaseBomb}),
                         [](const auto& info) {
                             std::string name = info.param.name;
                             std::erase_if(name, [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); });
                             return name;
                         });

} // namespace
} // namespace sorvanite
