/*
 * Checks a list with two bounds, one per kind of finding and one overall, that keeps the first
 * findings and folds the rest into summary findings. A table of cases writes findings as short
 * strings, feeds them in file by file through addFile and compares what take() hands out. A second
 * test pins the wording of the summaries. In the table cases the match counts that come out must
 * add up to those that went in.
 */
#include "forensics/BoundedFindingList.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <ostream>

namespace sorvanite {
namespace {

using ::testing::ElementsAreArray;

// A finding of campaign "A", "B", … (or of none: "-") with the given title and match count.
ForensicFinding finding(const std::string& campaign, const std::string& title = "Hit", std::int64_t matches = 1)
{
    // Stays empty for "-", which gives a finding without a campaign; such findings are summed up
    // under their title instead.
    std::optional<SharedText> shared;
    if (campaign != "-")
        shared = SharedText(campaign);
    return ForensicFinding(Uuid::randomOrNil(), "Cat", FindingSeverity::critical, title, SharedText("/f"),
                           SharedText("details"), shared, matches);
}

struct BoundCase {
    const char* name;
    std::size_t perKind;
    std::size_t inAll;
    // Each file's findings as "<campaign>" or "<campaign>*<matches>" ("-" for none).
    std::vector<std::vector<std::string>> files;
    // What is kept: "<campaign> <title> <matches>".
    std::vector<std::string> kept;

    // GoogleTest finds this friend by argument-dependent lookup and shows the case's name on
    // failure instead of the raw bytes of the struct.
    friend void PrintTo(const BoundCase& bound, std::ostream* out) { *out << bound.name; }
};

class BoundedFindingListTest : public ::testing::TestWithParam<BoundCase> {};

TEST_P(BoundedFindingListTest, ListsTheFirstOfEachKindAndSumsUpTheRest)
{
    const auto& bound = GetParam();
    BoundedFindingList list("/scanned", bound.perKind, bound.inAll);
    std::int64_t added = 0;
    for (const auto& file : bound.files) {
        FindingList found;
        for (const auto& entry : file) {
            // "A*5" gives campaign A with 5 matches. Without a star, find returns npos, so
            // substr(0, star) below yields the whole entry and the count is 1.
            auto star = entry.find('*');
            std::int64_t matches = star == std::string::npos ? 1 : std::stoll(entry.substr(star + 1));
            found.push_back(finding(entry.substr(0, star), "Hit", matches));
            added += matches;
        }
        list.addFile(std::move(found));
    }
    auto kept = std::move(list).take();
    std::vector<std::string> shown;
    std::int64_t counted = 0;
    for (const auto& one : kept) {
        shown.push_back(std::string(one.matchedCampaign().value_or("-")) + " " + one.title() + " "
                        + std::to_string(one.matchCount()));
        counted += one.matchCount();
    }
    EXPECT_THAT(shown, ElementsAreArray(bound.kept));
    EXPECT_EQ(counted, added) << "every match is counted once";
}

// In the second case two A's are listed and the rest sums to 1 + 5 + 1 = 7. In the third the two
// A's fill the overall bound of 2, yet the first B and the first "-" are still listed, so four
// findings stand before the three summaries.
INSTANTIATE_TEST_SUITE_P(
    Cases, BoundedFindingListTest,
    ::testing::Values(
        BoundCase{"under_the_bounds_everything_is_listed", 3, 10, {{"A", "A"}, {"B"}},
                  {"A Hit 1", "A Hit 1", "B Hit 1"}},
        BoundCase{"a_kind_past_its_bound_is_summed_up_across_files",
                  2,
                  10,
                  {{"A", "A", "A"}, {"A*5"}, {"A"}},
                  {"A Hit 1", "A Hit 1", "A More Indicator Matches Not Listed 7"}},
        BoundCase{"a_kind_met_after_the_overall_bound_is_still_named_once",
                  5,
                  2,
                  {{"A", "A", "A"}, {"B", "B"}, {"-", "-"}},
                  {"A Hit 1", "A Hit 1", "B Hit 1", "- Hit 1", "A More Indicator Matches Not Listed 1",
                   "B More Indicator Matches Not Listed 1", "- More Findings Not Listed 1"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BoundedFindingListSummaryTest, TheSummaryNamesTheIndicatorAndHowManyFilesHeldWhatItSumsUp)
{
    // With a bound of 1 per kind, the second Mercenary-X and the later one with 3 matches make 4
    // matches from 2 files. Summaries follow the listed findings, hence the indexes 2 and 3.
    BoundedFindingList list("/scanned", 1, 10);
    list.addFile({finding("Mercenary-X"), finding("Mercenary-X")});
    list.addFile({finding("Mercenary-X", "Hit", 3)});
    list.addFile({finding("-", "Odd Setting"), finding("-", "Odd Setting")});
    auto kept = std::move(list).take();
    ASSERT_EQ(kept.size(), 4U);
    EXPECT_EQ(kept[2].pathOrTarget(), "/scanned");
    EXPECT_EQ(kept[2].details(), "4 more matches of Mercenary-X were found in 2 files and are not listed.");
    EXPECT_EQ(kept[2].severity(), FindingSeverity::critical);
    EXPECT_EQ(kept[2].category(), "Cat");
    EXPECT_EQ(kept[3].title(), "More Findings Not Listed");
    EXPECT_EQ(kept[3].details(), "1 more finding titled 'Odd Setting' was found in 1 file and is not listed.");
    EXPECT_FALSE(kept[3].matchedCampaign());
}

} // namespace
} // namespace sorvanite
