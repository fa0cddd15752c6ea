/*
 * Exercises the engine's indicator store: the built-in set it starts with, insertion in batches,
 * feed names, the detection log, file import and reads during writes. Each test builds its own
 * engine, so the expected counts start from the 54 built-in indicators. Import tests write small
 * files to a temporary folder, pass them to importFeedFile() and look at the result through the
 * check functions, the count and the feed names.
 */
#include "ThreatTestData.h"
#include "support/TemporaryDirectory.h"
#include "threat/BuiltInIndicators.h"
#include "threat/SpywareIoCEngine.h"
#include "threat/ThreatFeedError.h"

#include <atomic>
#include <gtest/gtest.h>
#include <map>
#include <sys/stat.h>
#include <system_error>
#include <thread>

namespace sorvanite {
namespace {

using test::TemporaryDirectory;

// Records made with the same value differ only in campaign, which is how the insertion test tells
// which of them was kept.
SpywareIoC domain(const std::string& value, const std::string& campaign = "Campaign")
{
    return SpywareIoC(IoCType::domain, value, campaign, "Test Feed", "A test domain.");
}

SpywareMatch someMatch(const std::string& value)
{
    return SpywareMatch(Uuid::random(), FindingSeverity::critical, IoCType::domain, value, value, "C", "S", "D");
}

TEST(IndicatorStore, ANewEngineHoldsTheBuiltInSet)
{
    SpywareIoCEngine engine;
    EXPECT_EQ(engine.indicatorCount(), 54);
    // The whole built-in set counts as one feed under one name, although its records carry two
    // different source texts.
    EXPECT_EQ(engine.loadedFeedNames(), (std::vector<std::string>{"Sorvanite Curated Sample + EICAR"}));
    EXPECT_FALSE(engine.hasOfficialFeedLoaded());

    const auto& builtIn = BuiltInIndicators::all();
    ASSERT_EQ(builtIn.size(), 54u);
    std::map<IoCType, int> kinds;
    for (const auto& indicator : builtIn) {
        ++kinds[indicator.type()];
        // The first record is exempted by its address. It is the hash record with a source of its
        // own, compared in full further down.
        if (&indicator != &builtIn.front()) {
            EXPECT_EQ(indicator.source(), "Sorvanite Curated Sample (verify against official feed)");
        }
    }
    // The kinds add up to the total: 1 + 30 + 22 + 1 = 54. A kind that is not listed would make
    // the maps differ.
    EXPECT_EQ(kinds, (std::map<IoCType, int>{{IoCType::sha256, 1}, {IoCType::domain, 30}, {IoCType::process, 22},
                                             {IoCType::filePath, 1}}));
    EXPECT_EQ(builtIn.front(), SpywareIoC(IoCType::sha256,
                                          "275a021bbfb6489e54d471899f7db9d1663fc695ec2fe2a2c4538aabf651fd0f",
                                          "EICAR-Standard-Test-File", "Built-in Standard Verification",
                                          "Standard EICAR antivirus test payload SHA-256."));
    // These positions pin the order of the list; 53 is the last index of 54 records.
    EXPECT_EQ(builtIn[14].value(), "bh");
    EXPECT_EQ(builtIn[19].value(), "BHF");
    EXPECT_EQ(builtIn[33].value(), "gatekeeperd");
    EXPECT_EQ(builtIn[34].type(), IoCType::filePath);
    EXPECT_EQ(builtIn[53].value(), "com.apple.system.updater");
    EXPECT_EQ(builtIn[53].campaign(), "FinFisher (FinSpy)");

    // "BHF" keeps its capitals in the record and is keyed in lower case.
    auto match = engine.checkProcessName("bhf");
    ASSERT_TRUE(match);
    EXPECT_EQ(match->indicatorValue(), "BHF");
}

TEST(IndicatorStore, InsertionCountsNewKeysAndTheLaterRecordWins)
{
    SpywareIoCEngine engine;
    // Three records hold two distinct keys, so the result is 2. The second a.example replaces the
    // first without being counted.
    EXPECT_EQ(engine.insert(std::vector{domain("a.example", "First"), domain("b.example"), domain("a.example", "Second")},
                            "Feed One"),
              2);
    EXPECT_EQ(engine.checkDomainOrHost("a.example")->campaign(), "Second");
    // Replacing a key from an earlier batch adds nothing to the result, yet the new record takes
    // effect.
    EXPECT_EQ(engine.insert(std::vector{domain("a.example", "Third")}, "Feed Two"), 0);
    EXPECT_EQ(engine.checkDomainOrHost("a.example")->campaign(), "Third");
    EXPECT_EQ(engine.indicatorCount(), 56);

    std::vector<SpywareIoC> casing{
        SpywareIoC(IoCType::process, "EvilD", "C", "S", "D"),
        SpywareIoC(IoCType::process, "evild", "C", "S", "D"),
        domain("Case.Example"),
        domain("case.example"),
        SpywareIoC(IoCType::heuristic, "ignored", "C", "S", "D"),
    };
    // Five records give three new keys. Process names are keyed in lower case, so EvilD and evild
    // share one key, and the other three records add two between them.
    EXPECT_EQ(engine.insert(casing, "Feed Three"), 3);
    EXPECT_EQ(engine.indicatorCount(), 59);
}

TEST(IndicatorStore, FeedNamesCountEvenWhenEmpty)
{
    SpywareIoCEngine engine;
    // An empty batch still registers its feed name. A name beginning with "Sorvanite Curated" does
    // not make the engine report an official feed; "Zeta Feed" below does.
    EXPECT_EQ(engine.insert({}, "Sorvanite Curated Extra"), 0);
    EXPECT_FALSE(engine.hasOfficialFeedLoaded());
    EXPECT_EQ(engine.insert({}, "Zeta Feed"), 0);
    EXPECT_EQ(engine.insert({}, "Alpha Feed"), 0);
    EXPECT_TRUE(engine.hasOfficialFeedLoaded());
    // The names come back sorted, not in order of insertion: Zeta was added before Alpha.
    EXPECT_EQ(engine.loadedFeedNames(), (std::vector<std::string>{"Alpha Feed", "Sorvanite Curated Extra",
                                                                  "Sorvanite Curated Sample + EICAR", "Zeta Feed"}));
}

TEST(IndicatorStore, DetectionLogKeepsTheNewest500)
{
    SpywareIoCEngine engine;
    // One more than the log holds. Entries run from 0 to 500, the newest stands first, and entry 0
    // is dropped, which leaves 500 at the front and 1 at the back.
    for (int i = 0; i < 501; ++i)
        engine.recordDetection("Blocked Navigation", "https://" + std::to_string(i) + ".example/", someMatch("m"));
    auto log = engine.allDetections();
    ASSERT_EQ(log.size(), 500u);
    EXPECT_EQ(log.front().target(), "https://500.example/");
    EXPECT_EQ(log.back().target(), "https://1.example/");
    EXPECT_EQ(log.front().action(), "Blocked Navigation");
    EXPECT_NE(log.front().id(), log.back().id());
    // Not strictly greater, because two entries may be recorded within one tick of the clock.
    EXPECT_GE(log.front().timestamp(), log.back().timestamp());
    engine.clearDetections();
    EXPECT_TRUE(engine.allDetections().empty());
}

TEST(IndicatorStore, ImportReadsStixThenPlainListsAndNamesTheFeedAfterTheFile)
{
    TemporaryDirectory folder;
    SpywareIoCEngine engine;
    auto stix = folder.path() / "bundle.json";
    // The indicator has no name and no labels, so its campaign falls back to the feed's name,
    // which is the file name.
    test::writeText(stix, R"({"type":"bundle","objects":[{"type":"indicator","pattern":"[domain-name:value = 'x.example']"}]})");
    EXPECT_EQ(engine.importFeedFile(stix), 1);
    EXPECT_EQ(engine.checkDomainOrHost("x.example")->campaign(), "bundle.json");

    // A valid bundle without indicators is read again as a plain list.
    auto fallback = folder.path() / "notes.stix2";
    // The line breaks matter: they put the quoted domain on a line of its own. The first line is
    // cut at its comma and leaves no dotted token, and the last has no dot either, so one
    // indicator results. A plain list keeps the quotation marks as part of the value.
    test::writeText(fallback, "{\"type\":\"bundle\",\"objects\":[],\"notes\":[\n\"quoted.example\"\n]}\n");
    EXPECT_EQ(engine.importFeedFile(fallback), 1);
    EXPECT_TRUE(engine.checkDomainOrHost("\"quoted.example\""));

    auto invalidUtf8 = folder.path() / "bytes.txt";
    // Each byte that is not valid UTF-8 is read as U+FFFD, the three bytes EF BF BD, so the second
    // line still gives an indicator that starts with two of them.
    test::writeText(invalidUtf8, "plain.example\n\xFF\xFE.bad\n");
    EXPECT_EQ(engine.importFeedFile(invalidUtf8), 2);
    EXPECT_TRUE(engine.checkDomainOrHost("\xEF\xBF\xBD\xEF\xBF\xBD.bad"));
    // Capitals sort before small letters here, which puts the built-in name ahead of
    // "bundle.json".
    EXPECT_EQ(engine.loadedFeedNames(),
              (std::vector<std::string>{"Sorvanite Curated Sample + EICAR", "bundle.json", "bytes.txt", "notes.stix2"}));
}

TEST(IndicatorStore, CuratedFileNamesDoNotCountAsOfficialFeeds)
{
    TemporaryDirectory folder;
    SpywareIoCEngine engine;
    // The file name becomes the feed name, so the "Sorvanite Curated" rule reaches imported files
    // as well.
    auto curated = folder.path() / "Sorvanite Curated extra.txt";
    test::writeText(curated, "curated.example\n");
    EXPECT_EQ(engine.importFeedFile(curated), 1);
    EXPECT_FALSE(engine.hasOfficialFeedLoaded());
}

TEST(IndicatorStore, ImportOfNothingUsableFailsAndChangesNothing)
{
    TemporaryDirectory folder;
    SpywareIoCEngine engine;
    // In wrong-member.json the pattern is good, but the numeric "labels" spoils the whole bundle.
    // Read as a plain list, its single line is cut at the first comma and holds no dot, so nothing
    // is found that way either. The binary text is given its length of 5, since the zero byte
    // would otherwise end it at once.
    const std::vector<std::pair<std::string, std::string>> files{
        {"empty.json", R"({"type":"bundle","objects":[]})"},
        {"wrong-member.json",
         R"({"type":"bundle","objects":[{"type":"indicator","pattern":"[domain-name:value = 'a.example']","labels":5}]})"},
        {"prose.txt", "hello world\nno indicators here\n"},
        {"binary.bin", std::string("\x00\x01\x02\xFF\xFE", 5)},
        {"zero.txt", ""},
    };
    for (const auto& [name, content] : files) {
        SCOPED_TRACE(name);
        auto path = folder.path() / name;
        test::writeText(path, content);
        try {
            engine.importFeedFile(path);
            ADD_FAILURE() << "import must fail";
        } catch (const ThreatFeedError& error) {
            EXPECT_EQ(error.domain(), "SpywareIoCEngine");
            EXPECT_EQ(error.code(), 1);
            EXPECT_EQ(std::string(error.what()), "No valid STIX 2.1 indicators or plaintext IoCs found in " + name + ".");
        }
    }
    // A failed import registers no feed name, unlike an empty insert().
    EXPECT_EQ(engine.indicatorCount(), 54);
    EXPECT_EQ(engine.loadedFeedNames().size(), 1u);
}

TEST(IndicatorStore, ImportRefusesWhatCannotBeReadOrIsTooLarge)
{
    TemporaryDirectory folder;
    SpywareIoCEngine engine;
    // Two error_code values are equal only when number and category both agree.
    // std::make_error_code gives the generic category, so the engine has to throw its errors in
    // that category too.
    auto expectSystemError = [&](const std::filesystem::path& path, std::errc code) {
        try {
            engine.importFeedFile(path);
            ADD_FAILURE() << path << " must not import";
        } catch (const std::system_error& error) {
            EXPECT_EQ(error.code(), std::make_error_code(code)) << error.what();
        }
    };
    expectSystemError(folder.path() / "missing.txt", std::errc::no_such_file_or_directory);
    expectSystemError(folder.path(), std::errc::is_a_directory);
    auto fifo = folder.path() / "feed.fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    expectSystemError(fifo, std::errc::invalid_argument); // refused at once, never waits for a writer

    auto big = folder.path() / "big.txt";
    // Two lines of ten bytes each, 20 in all. A limit of 19 refuses the file and a limit of 20
    // accepts it, so the limit itself is still allowed.
    test::writeText(big, "a.example\nb.example\n");
    try {
        engine.importFeedFile(big, 19);
        ADD_FAILURE() << "a file over the limit must not import";
    } catch (const ThreatFeedError& error) {
        EXPECT_EQ(error.domain(), "SpywareIoCEngine");
        EXPECT_EQ(error.code(), 2);
        EXPECT_STREQ(error.what(), "big.txt is larger than the limit of 19 bytes for a feed.");
    }
    EXPECT_EQ(engine.importFeedFile(big, 20), 2);
    // 54 + 2: the refused attempt left nothing behind.
    EXPECT_EQ(engine.indicatorCount(), 56);
}

TEST(IndicatorStore, ReadersSeeABatchWhollyOrNotAtAll)
{
    SpywareIoCEngine engine;
    constexpr int batches = 20;
    constexpr int perBatch = 500;
    std::atomic<bool> done{false};
    std::atomic<int> torn{0};
    std::atomic<long> checks{0};
    std::vector<std::thread> readers;
    // The readers use this function's locals by reference, so they must be joined before it
    // returns.
    for (int r = 0; r < 3; ++r) {
        readers.emplace_back([&] {
            while (!done) {
                for (int b = 0; b < batches; ++b) {
                    // Checked in reverse order of insertion: the last one present means the first is too.
                    bool last = engine.checkDomainOrHost("d" + std::to_string(perBatch - 1) + ".b" + std::to_string(b) + ".example").has_value();
                    bool first = engine.checkDomainOrHost("d0.b" + std::to_string(b) + ".example").has_value();
                    // No indicator is ever removed here, so a batch that arrives between the two
                    // lookups cannot raise the count. In the opposite order it could: first
                    // absent, batch inserted, last present.
                    if (last && !first)
                        ++torn;
                    ++checks;
                }
            }
        });
    }
    for (int b = 0; b < batches; ++b) {
        std::vector<SpywareIoC> batch;
        for (int i = 0; i < perBatch; ++i)
            batch.push_back(domain("d" + std::to_string(i) + ".b" + std::to_string(b) + ".example"));
        // Both the batch number and the index are part of each name, so no key repeats and every
        // batch adds all of its 500.
        EXPECT_EQ(engine.insert(batch, "Batch " + std::to_string(b)), perBatch);
    }
    // Must be set before the joins, because the readers loop until they see it.
    done = true;
    for (auto& reader : readers)
        reader.join();
    EXPECT_EQ(torn.load(), 0);
    // Shows that the readers did run; without a single check, a torn count of zero would mean
    // nothing.
    EXPECT_GT(checks.load(), 0);
    // 54 + 20 * 500 = 10054.
    EXPECT_EQ(engine.indicatorCount(), 54 + batches * perBatch);
}

} // namespace
} // namespace sorvanite
