/*
 * Exercises the indicator engine from its callers' side: URLs, hosts, names, addresses, paths,
 * free text and files go in, and the tests check which indicator answers, with what matched value,
 * and in which order of precedence. A fixture gives each test its own engine and temporary folder
 * and loads a small batch whose entries overlap on purpose, so that the campaign or type of a
 * match shows which lookup won. Some tests insert a further batch, which adds to the first. Others
 * expect hits for a process name, a path and a digest that no test here inserts, so they rely on
 * indicators the engine already holds.
 */
#include "ThreatTestData.h"
#include "support/TemporaryDirectory.h"
#include "threat/SpywareIoCEngine.h"

#include <array>
#include <cstdio>
#include <gtest/gtest.h>
#include <random>
#include <sys/stat.h>
#include <thread>

namespace sorvanite {
namespace {

using test::TemporaryDirectory;

// A raw string, because the text contains a backslash. The digest below covers these exact bytes,
// so changing a character or adding a newline breaks the digest tests.
constexpr std::string_view kEicar = R"(X5O!P%@AP[4\PZX54(P^)7CC)7}$EICAR-STANDARD-ANTIVIRUS-TEST-FILE!$H+H*)";
// SHA-256 of the text above in lower-case hex, the spelling in which the engine reports digests
// even when the input is upper case.
constexpr std::string_view kEicarDigest = "275a021bbfb6489e54d471899f7db9d1663fc695ec2fe2a2c4538aabf651fd0f";

// Precondition: the text must parse, since the result is dereferenced without a check. Tests with
// unusual spellings call Url::parse themselves and assert first.
Url url(std::string_view text)
{
    return *Url::parse(text);
}

// googletest builds a new fixture object for each test, so batches inserted and files written in
// one test are not seen by the next.
class IndicatorChecks : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Overlaps matter here. evil.example is listed as a domain and inside a URL, and
        // dual.example as a file name and a domain, so tests can tell which index was consulted
        // first. The mixed case of Com.Evil.App and /Library/Evil shows that lookups ignore case.
        // Changing a campaign name breaks the tests that identify the winner by it.
        engine.insert(std::vector{
                          SpywareIoC(IoCType::domain, "evil.example", "Campaign D", "Feed", "A domain."),
                          SpywareIoC(IoCType::domain, "zip", "Campaign T", "Feed", "A top-level domain."),
                          SpywareIoC(IoCType::url, "https://evil.example/path?a=b", "Campaign U", "Feed", "A URL."),
                          SpywareIoC(IoCType::ipv4, "10.1.2.3", "Campaign I", "Feed", "An address."),
                          SpywareIoC(IoCType::fileName, "dual.example", "Campaign N", "Feed", "A file name."),
                          SpywareIoC(IoCType::domain, "dual.example", "Campaign D2", "Feed", "Same text as a name."),
                          SpywareIoC(IoCType::bundleID, "Com.Evil.App", "Campaign B", "Feed", "An app."),
                          SpywareIoC(IoCType::email, "agent@mail.example", "Campaign E", "Feed", "An address."),
                          SpywareIoC(IoCType::filePath, "/var/tmp/implant", "Campaign P1", "Feed", "A path."),
                          SpywareIoC(IoCType::filePath, "/Library/Evil", "Campaign P2", "Feed", "A path."),
                      },
                      "Test Feed");
    }

    // The name is part of the test input, not just a label: checkFile judges the extensions in it
    // as well as the content.
    std::filesystem::path write(const std::string& name, std::string_view content)
    {
        auto path = folder.path() / name;
        test::writeText(path, std::string(content));
        return path;
    }

    SpywareIoCEngine engine;
    TemporaryDirectory folder;
};

TEST_F(IndicatorChecks, UrlIndexComesFirstAndKeepsTheUrlsCase)
{
    // The host alone would already match the domain entry, Campaign D. Getting Campaign U proves
    // that the full URL is looked up first. Path and query also differ in case from the listing
    // (PATH against path, B against b), so the whole URL is compared without regard to case while
    // the match reports it as typed.
    auto match = engine.checkURL(url("HTTPS://Evil.Example/PATH?a=B"));
    ASSERT_TRUE(match);
    EXPECT_EQ(match->iocType(), IoCType::url);
    EXPECT_EQ(match->matchedValue(), "HTTPS://Evil.Example/PATH?a=B");
    EXPECT_EQ(match->indicatorValue(), "https://evil.example/path?a=b");
    EXPECT_EQ(match->severity(), FindingSeverity::critical);
    EXPECT_EQ(match->campaign(), "Campaign U");
    EXPECT_EQ(match->source(), "Feed");
    EXPECT_EQ(match->details(), "A URL.");
}

// A match is never lost for want of a fresh identifier: without randomness it carries the nil UUID,
// on whatever thread the check runs, and so does the detection log's entry.
TEST_F(IndicatorChecks, WithoutRandomnessAMatchStillComesBackWithTheNilIdentifier)
{
    // Stays in force until the end of the test, so it covers the worker's check and the log entry
    // made by recordDetection.
    Uuid::SimulatedRandomFailure failure;
    std::optional<SpywareMatch> fromWorker;
    // Joined within the same statement, so the worker has finished writing fromWorker before this
    // thread reads it.
    std::thread([&] { fromWorker = engine.checkURL(url("https://www.evil.example/")); }).join();
    ASSERT_TRUE(fromWorker);
    EXPECT_EQ(fromWorker->id(), Uuid::nil());
    EXPECT_EQ(fromWorker->campaign(), "Campaign D");
    engine.recordDetection("Blocked Navigation", "https://www.evil.example/", *fromWorker);
    auto log = engine.allDetections();
    // One entry after one recordDetection call: checkURL by itself adds nothing to the log.
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log.front().id(), Uuid::nil());
    EXPECT_EQ(log.front().match().campaign(), "Campaign D");
}

TEST_F(IndicatorChecks, HostsMatchTheirParentDomains)
{
    // Columns are input, type, matched value and indicator. The matched value is the normalised
    // host, not the input: A.B.EVIL.EXAMPLE. loses its case and final dot, %69 decodes to i, and
    // user info and port are dropped. The lookup then walks up the labels, so a.b.evil.example is
    // found through evil.example and archive.zip through the bare zip.
    const std::vector<std::tuple<std::string, IoCType, std::string, std::string>> hits{
        {"https://A.B.EVIL.EXAMPLE./x", IoCType::domain, "a.b.evil.example", "evil.example"},
        {"https://evil.example/other", IoCType::domain, "evil.example", "evil.example"},
        {"http://a..b.evil.example/", IoCType::domain, "a..b.evil.example", "evil.example"},
        {"https://user:pw@cdn.evil.example:8443/", IoCType::domain, "cdn.evil.example", "evil.example"},
        {"https://archive.zip/file", IoCType::domain, "archive.zip", "zip"},
        {"http://10.1.2.3:8080/", IoCType::ipv4, "10.1.2.3", "10.1.2.3"},
        {"https://ev%69l.example/", IoCType::domain, "evil.example", "evil.example"},
    };
    for (const auto& [text, type, matched, indicator] : hits) {
        SCOPED_TRACE(text);
        auto match = engine.checkURL(url(text));
        ASSERT_TRUE(match);
        EXPECT_EQ(match->iocType(), type);
        EXPECT_EQ(match->matchedValue(), matched);
        EXPECT_EQ(match->indicatorValue(), indicator);
    }
    // Near misses. notevil.example ends in the listed text but not at a label boundary,
    // evil.example.org merely starts with it, and example is a parent of a listed domain, not a
    // child. In the file URL the name is in the path, because the host is empty.
    for (auto text : {"https://notevil.example/", "https://evil.example.org/", "https://example/", "file:///evil.example",
                      "https://[::1]/", "https://10.1.2.4/"})
        EXPECT_FALSE(engine.checkURL(url(text))) << text;
}

TEST_F(IndicatorChecks, UrlsAreCheckedByTheHostABrowserWouldConnectTo)
{
    // Added to the fixture's batch, which stays active: the evil.example rows below still depend
    // on it. One internationalised name is listed in its xn-- form and the other in Unicode, so
    // both listings have to meet the same normalised host.
    engine.insert(std::vector{SpywareIoC(IoCType::ipv4, "1.2.3.4", "Campaign I2", "Feed", "An address."),
                              SpywareIoC(IoCType::domain, "xn--bcher-kva.example", "Campaign X", "Feed", "IDN."),
                              SpywareIoC(IoCType::domain, "stra\u00dfe.example", "Campaign S", "Feed", "IDN.")},
                  "Spellings");
    // Odd spellings that must end in the same host. A backslash ends the host like a slash, so in
    // evil.example\@good.example the second name belongs to the path. Missing or extra slashes
    // after the scheme are tolerated, and full-width letters and the ideographic full stop fold to
    // ASCII. Numeric hosts become dotted addresses: 16909060 = 1*16777216 + 2*65536 + 3*256 + 4,
    // hence 1.2.3.4.
    const std::vector<std::tuple<std::string, IoCType, std::string>> hits{
        {"http://evil.example\\path", IoCType::domain, "evil.example"},
        {"https://evil.example\\.good.example/", IoCType::domain, "evil.example"},
        {"http://evil.example\\@good.example/", IoCType::domain, "evil.example"},
        {"http:evil.example/x", IoCType::domain, "evil.example"},
        {"https:///evil.example/x", IoCType::domain, "evil.example"},
        {"http://\uff45\uff56\uff49\uff4c\uff0e\uff45\uff58\uff41\uff4d\uff50\uff4c\uff45/", IoCType::domain,
         "evil.example"},
        {"http://evil\u3002example/", IoCType::domain, "evil.example"},
        {"http://b\u00fccher.example/", IoCType::domain, "xn--bcher-kva.example"},
        {"http://xn--strae-oqa.example/", IoCType::domain, "xn--strae-oqa.example"}, // listed as "straße"
        {"http://16909060/", IoCType::ipv4, "1.2.3.4"},
        {"http://0x01020304/", IoCType::ipv4, "1.2.3.4"},
        {"http://1.2.0x3.4/", IoCType::ipv4, "1.2.3.4"},
        {"http://[::ffff:1.2.3.4]/", IoCType::ipv4, "1.2.3.4"},
    };
    for (const auto& [text, type, matched] : hits) {
        SCOPED_TRACE(text);
        // Parsed here instead of through url(), so a spelling the parser rejects shows up as a
        // failed assertion with its trace.
        auto parsed = Url::parse(text);
        ASSERT_TRUE(parsed);
        auto match = engine.checkURL(*parsed);
        ASSERT_TRUE(match);
        EXPECT_EQ(match->iocType(), type);
        EXPECT_EQ(match->matchedValue(), matched);
        // The free-text verifier sees the same host.
        auto matches = engine.checkIndicatorString(text);
        ASSERT_FALSE(matches.empty());
        // Just the first match is compared, because inputs containing xn-- also draw a heuristic
        // match, which comes after the domain.
        EXPECT_EQ(matches.front().matchedValue(), matched);
    }
    // The listed name appears in these URLs, but as leading labels of another host, in a path or
    // in a query. None of those is the host connected to, so none may match.
    for (auto text : {"http://evil.example.good.example\\x", "http://good.example/evil.example",
                      "http://good.example/?u=http://evil.example"})
        EXPECT_FALSE(engine.checkURL(url(text))) << text;

    // Bare hosts without a scheme go through the same normalisation. The last row also climbs from
    // cdn. to its parent, which was listed in Unicode, and still reports the full host.
    for (auto [text, matched] : std::vector<std::pair<std::string, std::string>>{
             {"0x01020304", "1.2.3.4"}, {"16909060", "1.2.3.4"}, {"::ffff:1.2.3.4", "1.2.3.4"},
             {"EVIL\u3002EXAMPLE", "evil.example"}, {"b\u00fccher.example", "xn--bcher-kva.example"},
             {"cdn.xn--strae-oqa.example", "cdn.xn--strae-oqa.example"}}) {
        auto match = engine.checkDomainOrHost(text);
        ASSERT_TRUE(match) << text;
        EXPECT_EQ(match->matchedValue(), matched);
    }
}

TEST_F(IndicatorChecks, DomainsOfAnyLengthAreFound)
{
    // Builds l0.l1. and so on up to l69., then deep.example: 72 labels and 282 characters, more
    // than DNS allows in a name. A cap on labels or length in the parent walk would make the
    // lookup below fail.
    std::string deep;
    for (int i = 0; i < 70; ++i)
        deep += "l" + std::to_string(i) + ".";
    deep += "deep.example";
    engine.insert(std::vector{SpywareIoC(IoCType::domain, deep, "Deep", "Feed", "d"),
                              SpywareIoC(IoCType::domain, "localhost", "Single", "Feed", "d")},
                  "Lengths");
    auto match = engine.checkDomainOrHost("a.b." + deep);
    ASSERT_TRUE(match);
    EXPECT_EQ(match->indicatorValue(), deep);
    // Dropping the first three characters removes "l0.", leaving the parent of the listed domain.
    // An indicator covers its subdomains, never its parents.
    EXPECT_FALSE(engine.checkDomainOrHost(deep.substr(3)));
    // A listed name with a single label also covers its subdomains, so the walk must not stop
    // before the last label.
    EXPECT_EQ(engine.checkDomainOrHost("a.localhost")->campaign(), "Single");
}

TEST_F(IndicatorChecks, DomainOrHost)
{
    // Surrounding spaces are trimmed before the text is recognised as an address.
    auto address = engine.checkDomainOrHost(" 10.1.2.3 ");
    ASSERT_TRUE(address);
    EXPECT_EQ(address->iocType(), IoCType::ipv4);
    auto host = engine.checkDomainOrHost("Mail.Evil.Example.");
    ASSERT_TRUE(host);
    EXPECT_EQ(host->iocType(), IoCType::domain);
    EXPECT_EQ(host->matchedValue(), "mail.evil.example");
    // Nothing but spaces and dots leaves no host to look up, which must give no match.
    for (auto text : {"", "   ", "...", " . . "})
        EXPECT_FALSE(engine.checkDomainOrHost(text)) << text;
}

TEST_F(IndicatorChecks, NamesAndAddressesAreExactLookups)
{
    // Lookup trims and lower-cases, finding "bh", but the matched value keeps the caller's text
    // with its spaces. The name must be equal after that: bhx does not match.
    auto process = engine.checkProcessName(" BH ");
    ASSERT_TRUE(process);
    EXPECT_EQ(process->iocType(), IoCType::process);
    EXPECT_EQ(process->matchedValue(), " BH ");
    EXPECT_EQ(process->indicatorValue(), "bh");
    EXPECT_FALSE(engine.checkProcessName("bhx"));
    EXPECT_FALSE(engine.checkProcessName("  "));

    // Unlike process names, an email address is reported in its normalised form, trimmed and in
    // lower case.
    auto email = engine.checkEmail("  Agent@Mail.Example ");
    ASSERT_TRUE(email);
    EXPECT_EQ(email->matchedValue(), "agent@mail.example");
    // The indicator value keeps the listing's spelling and the matched value the caller's, so the
    // two differ in case here.
    auto bundle = engine.checkBundleID("com.evil.app");
    ASSERT_TRUE(bundle);
    EXPECT_EQ(bundle->indicatorValue(), "Com.Evil.App");
    EXPECT_EQ(bundle->matchedValue(), "com.evil.app");
    EXPECT_EQ(engine.checkFileName("DUAL.example")->matchedValue(), "DUAL.example");
}

TEST_F(IndicatorChecks, PathsMatchExactlyThenByEndingThenByContainment)
{
    // Found by containment: the indicator is followed by /Sub/x, so it neither equals nor ends the
    // path.
    auto staging = engine.checkFilePath("/PRIVATE/var/db/com.apple.xpc.roleaccountd.staging/Sub/x");
    ASSERT_TRUE(staging);
    EXPECT_EQ(staging->indicatorValue(), "/private/var/db/com.apple.xpc.roleaccountd.staging");
    EXPECT_EQ(staging->matchedValue(), "/PRIVATE/var/db/com.apple.xpc.roleaccountd.staging/Sub/x");
    // Equal to the listed /Library/Evil once trimmed and compared without case.
    EXPECT_EQ(engine.checkFilePath(" /library/evil ")->campaign(), "Campaign P2");
    // Matches by its ending, since /chroot stands before the listed path.
    EXPECT_EQ(engine.checkFilePath("/chroot/var/tmp/implant")->campaign(), "Campaign P1");
    EXPECT_EQ(engine.checkFilePath("/home/Library/Evil/var/tmp/implant")->campaign(), "Campaign P1")
        << "an indicator that ends the path comes before one contained in it";
    // One character short of the listed path. The indicator must lie within the path, not the
    // other way round.
    EXPECT_FALSE(engine.checkFilePath("/var/tmp/implan"));
    EXPECT_FALSE(engine.checkFilePath(""));
}

TEST_F(IndicatorChecks, ASnapshotChecksAsTheEngineDidWhenItWasTaken)
{
    auto snapshot = engine.snapshot();
    // What a check on the engine finds, a check on the snapshot finds alike.
    for (std::string_view text : {" BH ", "bhx", "  ", "DUAL.example", "/PRIVATE/var/db/com.apple.xpc.roleaccountd.staging/x",
                                  "/home/Library/Evil/var/tmp/implant", "/var/tmp/implan", ""}) {
        // Reduces a result to type, matched value, indicator and campaign. The identifier is left
        // out because two separate checks each produce a match with its own.
        auto summary = [](const std::optional<SpywareMatch>& match) {
            return match ? std::to_string(static_cast<int>(match->iocType())) + "|" + match->matchedValue() + "|"
                    + match->indicatorValue() + "|" + match->campaign()
                         : std::string("none");
        };
        EXPECT_EQ(summary(engine.checkProcessName(text, snapshot)), summary(engine.checkProcessName(text))) << text;
        EXPECT_EQ(summary(engine.checkFileName(text, snapshot)), summary(engine.checkFileName(text))) << text;
        EXPECT_EQ(summary(engine.checkFilePath(text, snapshot)), summary(engine.checkFilePath(text))) << text;
    }
    // A batch inserted later is seen by the engine, not by the snapshot taken before it.
    std::thread writer([&] {
        engine.insert(std::vector{SpywareIoC(IoCType::process, "latecomer", "Campaign L", "Feed", "Late."),
                                  SpywareIoC(IoCType::fileName, "late.bin", "Campaign L", "Feed", "Late."),
                                  SpywareIoC(IoCType::filePath, "/late/path", "Campaign L", "Feed", "Late.")},
                      "Late Feed");
    });
    // These run alongside the writer and must hold whichever gets ahead, because the snapshot was
    // taken before the batch.
    EXPECT_FALSE(engine.checkProcessName("latecomer", snapshot));
    EXPECT_FALSE(engine.checkFileName("late.bin", snapshot));
    EXPECT_FALSE(engine.checkFilePath("/late/path", snapshot));
    // The writer waits for the generation it replaced to be released.
    {
        // Moving the snapshot into an inner scope lets go of it at the closing brace. This must
        // happen before the join, or both threads would wait for each other.
        auto released = std::move(snapshot);
    }
    writer.join();
    // After the join the batch is in place, so the engine and a newly taken snapshot both find it.
    EXPECT_EQ(engine.checkProcessName("latecomer")->campaign(), "Campaign L");
    EXPECT_EQ(engine.checkFileName("late.bin", engine.snapshot())->campaign(), "Campaign L");
    EXPECT_EQ(engine.checkFilePath("/late/path", engine.snapshot())->campaign(), "Campaign L");
}

TEST_F(IndicatorChecks, FreeTextVerifier)
{
    // Trimmed and lower-cased before the lookup, as the matched value shows.
    auto eicar = engine.checkIndicatorString("  275A021BBFB6489E54D471899F7DB9D1663FC695EC2FE2A2C4538AABF651FD0F ");
    ASSERT_EQ(eicar.size(), 1u);
    EXPECT_EQ(eicar[0].iocType(), IoCType::sha256);
    EXPECT_EQ(eicar[0].severity(), FindingSeverity::critical);
    EXPECT_EQ(eicar[0].matchedValue(), kEicarDigest);

    // What precedes the @ is user info, and the real host is login.evil.example. The listed domain
    // comes first, followed by the heuristic finding, which quotes the whole input.
    auto userInfo = engine.checkIndicatorString("https://paypal.com@login.evil.example/");
    ASSERT_EQ(userInfo.size(), 2u);
    EXPECT_EQ(userInfo[0].iocType(), IoCType::domain);
    EXPECT_EQ(userInfo[1].iocType(), IoCType::heuristic);
    EXPECT_EQ(userInfo[1].severity(), FindingSeverity::medium);
    EXPECT_EQ(userInfo[1].matchedValue(), "https://paypal.com@login.evil.example/");
    EXPECT_EQ(userInfo[1].indicatorValue(), "URL userinfo phishing");
    EXPECT_EQ(userInfo[1].campaign(), "Heuristic: URL Authority Spoofing");
    EXPECT_EQ(userInfo[1].source(), "Sorvanite Link Verifier");
    EXPECT_EQ(userInfo[1].details(), "URL contains '@' userinfo segment which can disguise the real destination host.");

    // An empty user info part raises no finding, while a non-empty one does so even when the host
    // is not listed.
    EXPECT_TRUE(engine.checkIndicatorString("https://@benign.example/").empty());
    auto heuristicOnly = engine.checkIndicatorString("https://user@benign.example/");
    ASSERT_EQ(heuristicOnly.size(), 1u);

    // The xn-- prefix is recognised in upper case too, and the finding is added after the domain
    // match.
    auto punycode = engine.checkIndicatorString("https://XN--80AK6AA92E.evil.example/");
    ASSERT_EQ(punycode.size(), 2u);
    EXPECT_EQ(punycode[0].iocType(), IoCType::domain);
    EXPECT_EQ(punycode[1].indicatorValue(), "xn-- punycode");
    EXPECT_EQ(punycode[1].campaign(), "Heuristic: IDN Homograph Risk");
    EXPECT_EQ(punycode[1].details(), "Input contains Punycode ('xn--'), commonly used in homograph phishing domains.");

    // Both the file name and the domain index list dual.example. Results with an indicator value
    // already reported are dropped, so the file name match, found earlier, is the one kept.
    auto dual = engine.checkIndicatorString("Dual.Example");
    ASSERT_EQ(dual.size(), 1u) << "the domain match repeats the file name's indicator value";
    EXPECT_EQ(dual[0].iocType(), IoCType::fileName);
    EXPECT_EQ(dual[0].matchedValue(), "dual.example");

    auto host = engine.checkIndicatorString("cdn.evil.example");
    ASSERT_EQ(host.size(), 1u);
    EXPECT_EQ(host[0].iocType(), IoCType::domain);
    EXPECT_TRUE(engine.checkIndicatorString(" \n ").empty());
    EXPECT_TRUE(engine.checkIndicatorString("nothing to see").empty());
}

TEST_F(IndicatorChecks, FileDigestThenDoubleExtensionThenMachO)
{
    // This file qualifies twice, by content and by its .pdf.exe ending. The matched value joins
    // the file name and the digest, so a renamed file is reported under its new name.
    auto eicar = engine.checkFile(write("eicar.pdf.exe", kEicar));
    ASSERT_TRUE(eicar);
    EXPECT_EQ(eicar->severity(), FindingSeverity::critical) << "the digest wins over the double extension";
    EXPECT_EQ(eicar->iocType(), IoCType::sha256);
    EXPECT_EQ(eicar->matchedValue(), "eicar.pdf.exe (" + std::string(kEicarDigest) + ")");
    EXPECT_EQ(eicar->campaign(), "EICAR-Standard-Test-File");
    EXPECT_TRUE(engine.checkFileHashOnly(folder.path() / "eicar.pdf.exe"));
    // The hash-only check ignores the name: the same kind of double extension is not reported when
    // the content is unlisted.
    EXPECT_FALSE(engine.checkFileHashOnly(write("plain.pdf.exe", "plain")));

    // The rule looks at the last two extensions, a document type followed by an executable one,
    // and reports them in lower case. Empty parts are skipped, so a..docx..vbs gives .docx.vbs. A
    // name needs something before the pair, which rules out .pdf.exe, and the reversed order in
    // report.exe.pdf does not count.
    const std::vector<std::pair<std::string, std::optional<std::string>>> names{
        {"Invoice.PDF.Command", ".pdf.command"},
        {"photo.final.jpeg.exe", ".jpeg.exe"},
        {"a..docx..vbs", ".docx.vbs"},
        {".pdf.exe", std::nullopt},
        {"report.exe.pdf", std::nullopt},
        {"archive.zip", std::nullopt},
        {"notes.txt.md", std::nullopt},
    };
    for (const auto& [name, pair] : names) {
        SCOPED_TRACE(name);
        // The content matches no listed digest and has no Mach-O magic, so the name alone decides
        // the outcome.
        auto match = engine.checkFile(write(name, "harmless"));
        if (!pair) {
            EXPECT_FALSE(match);
            continue;
        }
        ASSERT_TRUE(match);
        EXPECT_EQ(match->severity(), FindingSeverity::high);
        EXPECT_EQ(match->iocType(), IoCType::heuristic);
        EXPECT_EQ(match->matchedValue(), name);
        EXPECT_EQ(match->indicatorValue(), *pair);
        EXPECT_EQ(match->campaign(), "Heuristic: Masqueraded Executable");
        EXPECT_EQ(match->source(), "Sorvanite Download Heuristic");
        EXPECT_EQ(match->details(), "Double extension detected (" + *pair
                                        + ") \u2014 common social engineering trick to disguise an executable as a document.");
    }

    // Missing files get no digest, and the name rule still applies.
    auto missing = engine.checkFile(folder.path() / "gone" / "bill.pdf.exe");
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->indicatorValue(), ".pdf.exe");
}

TEST_F(IndicatorChecks, MachOMagicNumbers)
{
    // Three magic numbers, each paired with its byte-swapped form: 0xFEEDFACE with 0xCEFAEDFE, and
    // so on. A file may have been written in either byte order.
    for (std::uint32_t magic : {0xFEEDFACEu, 0xCEFAEDFEu, 0xFEEDFACFu, 0xCFFAEDFEu, 0xCAFEBABEu, 0xBEBAFECAu}) {
        // Lays out the bytes lowest first by shifting, so the file is the same whatever the byte
        // order of the test machine: 0xFEEDFACE becomes CE FA ED FE.
        std::string bytes{static_cast<char>(magic & 0xFF), static_cast<char>((magic >> 8) & 0xFF),
                          static_cast<char>((magic >> 16) & 0xFF), static_cast<char>(magic >> 24)};
        // The name has no extension, so the double-extension rule cannot answer before the magic
        // number is looked at.
        auto match = engine.checkFile(write("tool", bytes + "rest"));
        ASSERT_TRUE(match) << std::hex << magic;
        EXPECT_EQ(match->indicatorValue(), "Downloaded Mach-O Binary");
        EXPECT_EQ(match->campaign(), "Heuristic: Unexpected Native Executable");
        EXPECT_EQ(match->details(), "Downloaded file is a native Mach-O executable binary, which is unusual and "
                                    "untrusted for mobile web downloads.");
    }
    // Four bytes are enough for a match. The three-byte file after it starts the same way but is
    // too short to hold a magic number.
    EXPECT_TRUE(engine.checkFile(write("universal", "\xCA\xFE\xBA\xBE")));
    EXPECT_FALSE(engine.checkFile(write("short", "\xCA\xFE\xBA")));
    // The literal is split because E is a hex digit: written in one piece, the escape would run on
    // and take it in.
    EXPECT_FALSE(engine.checkFile(write("elf", "\x7F" "ELF")));
}

// Asks the system's sha256sum command for a second opinion, independent of the engine. The path is
// wrapped in single quotes for the shell, so it must not contain one itself. On failure the result
// is empty, which equals no real digest, so the comparison fails instead of passing unnoticed.
std::string sha256sum(const std::filesystem::path& path)
{
    std::string command = "sha256sum '" + path.string() + "'";
    // The stream comes from popen and so has to be closed with pclose, which also waits for the
    // command to end. A null pipe is not passed to the deleter.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    std::array<char, 65> digest{};
    // The output starts with the 64 hex digits, followed by the file name, which is not read.
    if (!pipe || std::fread(digest.data(), 1, 64, pipe.get()) != 64)
        return {};
    return std::string(digest.data(), 64);
}

TEST_F(IndicatorChecks, StreamingDigestAgreesWithSha256sum)
{
    // A fixed seed gives the same content on each run, so a failure can be reproduced.
    std::mt19937 random(7);
    // Sizes sit just below, at and just above 65536 and at twice that, where a reader working in
    // blocks could lose or repeat bytes. The last, 5242883 bytes, ends three bytes past a whole
    // number of mebibytes.
    for (std::size_t size : {0u, 1u, 65535u, 65536u, 65537u, 131072u, 5u * 1024 * 1024 + 3}) {
        std::string content(size, '\0');
        for (auto& c : content)
            c = static_cast<char>(random());
        auto path = write("file-" + std::to_string(size), content);
        auto digest = SpywareIoCEngine::streamingSHA256(path);
        ASSERT_TRUE(digest) << size;
        EXPECT_EQ(*digest, sha256sum(path)) << size;
    }
    // The known digest of empty input, written out so that this case does not depend on the
    // external command.
    EXPECT_EQ(SpywareIoCEngine::streamingSHA256(write("empty", "")),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST_F(IndicatorChecks, NoDigestForWhatIsNotARegularReadableFile)
{
    EXPECT_FALSE(SpywareIoCEngine::streamingSHA256(folder.path() / "missing"));
    // A directory opens but every read fails: no digest (not the digest of nothing).
    EXPECT_FALSE(SpywareIoCEngine::streamingSHA256(folder.path()));
    // The name carries a double extension so that checkFile can still be seen to apply the name
    // rule when there is no digest.
    auto fifo = folder.path() / "pipe.pdf.exe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Nobody writes to this FIFO, so an ordinary blocking open for reading would hang the test.
    EXPECT_FALSE(SpywareIoCEngine::streamingSHA256(fifo)) << "a FIFO is refused at once";
    auto match = engine.checkFile(fifo);
    ASSERT_TRUE(match);
    EXPECT_EQ(match->indicatorValue(), ".pdf.exe");
    // Reading this device never reaches an end, so hashing it would never finish.
    EXPECT_FALSE(SpywareIoCEngine::streamingSHA256("/dev/zero")) << "a device is not hashed";
}

} // namespace
} // namespace sorvanite
