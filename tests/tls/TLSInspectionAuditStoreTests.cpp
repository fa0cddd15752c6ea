/*
 * Checks the record of one TLS inspection and the in-memory store that collects such records.
 * Records are tested first: hex form of the key exchange code, JSON keys, round trip and strict
 * decoding. The store tests then follow data from record() to allResults() and on to the JSON and
 * CSV exports, first as text and finally as files in a private folder. Nearly all of them start
 * from sample(), changing just the fields that matter to the case.
 */
#include "base/JsonReader.h"
#include "base/PrivateTemporaryFolder.h"
#include "support/TemporaryDirectory.h"
#include "tls/TLSInspectionAuditStore.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <thread>

namespace sorvanite {
namespace {

using namespace std::chrono_literals;

// Expects well-formed text, since the parse result is dereferenced without a check.
Iso8601::TimePoint at(std::string_view text)
{
    return *Iso8601::parse(text);
}

// Each call draws a new id, so records with equal hosts can still be told apart, while the
// timestamp is the same for all. Tests of the order therefore see the order of recording, not of
// time. The values are positional and must follow the field order of TLSInspectionResult.
TLSInspectionResult sample(std::string host = "example.com", std::uint16_t port = 443)
{
    return {Uuid::random(),
            at("2026-12-13T21:38:56Z"),
            std::move(host),
            port,
            "TLS 1.3",
            "TLS_AES_128_GCM_SHA256",
            "X25519MLKEM768",
            0x11EC,
            true,
            false,
            "example.com",
            true,
            false,
            std::nullopt};
}

TEST(TLSInspectionResult, KeyExchangeHex)
{
    auto result = sample();
    result.keyExchangeCode = 4588;
    EXPECT_EQ(result.keyExchangeHex(), "0x11EC");
    // 29 is 0x1D, padded to four digits.
    result.keyExchangeCode = 29;
    EXPECT_EQ(result.keyExchangeHex(), "0x001D");
    // Zero is a real code and is printed as such; just a missing one becomes "N/A".
    result.keyExchangeCode = 0;
    EXPECT_EQ(result.keyExchangeHex(), "0x0000");
    result.keyExchangeCode = std::nullopt;
    EXPECT_EQ(result.keyExchangeHex(), "N/A");
}

TEST(TLSInspectionResult, JsonKeysAndRoundTrip)
{
    auto result = sample();
    auto json = result.toJson();
    std::vector<std::string> keys;
    for (const auto& [key, value] : json.items())
        keys.push_back(key);
    // The keys come out in alphabetical order. errorMessage is absent because sample() leaves it
    // empty.
    EXPECT_EQ(keys, (std::vector<std::string>{"certSummary", "ciphersuite", "host", "id", "isHelloRetryRequest",
                                              "isPostQuantum", "isTLS13", "keyExchangeCode", "keyExchangeGroup",
                                              "port", "timestamp", "tlsVersion", "viaTor"}));
    EXPECT_EQ(json["id"], result.id.string());
    EXPECT_EQ(json["timestamp"], "2026-12-13T21:38:56Z");
    EXPECT_EQ(json["keyExchangeCode"], 4588);
    EXPECT_EQ(TLSInspectionResult::fromJson(json), result);

    result.keyExchangeCode = std::nullopt;
    result.errorMessage = "Hx TLS probe timed out after 6s";
    json = result.toJson();
    // An empty optional is left out of the object altogether, not written as null.
    EXPECT_FALSE(json.contains("keyExchangeCode"));
    EXPECT_EQ(json["errorMessage"], "Hx TLS probe timed out after 6s");
    EXPECT_EQ(TLSInspectionResult::fromJson(json), result);
}

TEST(TLSInspectionResult, DecodingRequiresTheTwelveKeysWithTheirTypes)
{
    auto json = sample().toJson();
    // keyExchangeCode and errorMessage are not in this list because they may be missing; they are
    // covered further down.
    for (const char* key : {"id", "timestamp", "host", "port", "tlsVersion", "ciphersuite", "keyExchangeGroup",
                            "isPostQuantum", "isHelloRetryRequest", "certSummary", "isTLS13", "viaTor"}) {
        auto missing = json;
        missing.erase(key);
        EXPECT_THROW(TLSInspectionResult::fromJson(missing), JsonDecodingError) << key;
        auto mistyped = json;
        // An empty array suits none of the twelve, which are strings, numbers or booleans, so one
        // wrong value serves for all.
        mistyped[key] = nlohmann::json::array();
        EXPECT_THROW(TLSInspectionResult::fromJson(mistyped), JsonDecodingError) << key;
    }
    auto badPort = json;
    // A number, hence the right JSON type, but above 65535 and so too large for a 16-bit port.
    badPort["port"] = 70000;
    EXPECT_THROW(TLSInspectionResult::fromJson(badPort), JsonDecodingError);
    auto badId = json;
    badId["id"] = "not-a-uuid";
    EXPECT_THROW(TLSInspectionResult::fromJson(badId), JsonDecodingError);

    auto withNulls = json;
    // On input null counts the same as a missing key, although toJson does not write it, and
    // unknown keys are skipped.
    withNulls["keyExchangeCode"] = nullptr;
    withNulls["errorMessage"] = nullptr;
    withNulls["somethingElse"] = "ignored";
    auto decoded = TLSInspectionResult::fromJson(withNulls);
    EXPECT_FALSE(decoded.keyExchangeCode.has_value());
    EXPECT_FALSE(decoded.errorMessage.has_value());
    auto badCode = json;
    // Optional does not mean untyped: a value that is present must be a number, and the text form
    // from keyExchangeHex() is refused.
    badCode["keyExchangeCode"] = "0x11EC";
    EXPECT_THROW(TLSInspectionResult::fromJson(badCode), JsonDecodingError);
}

TEST(TLSInspectionAuditStore, NewestFirstAndCappedAt500)
{
    TLSInspectionAuditStore store;
    std::vector<Uuid> ids;
    // One more than the cap of 500, so exactly the oldest record, host0, has to drop out.
    for (int i = 0; i < 501; ++i) {
        auto result = sample("host" + std::to_string(i));
        ids.push_back(result.id);
        store.record(result);
    }
    auto all = store.allResults();
    ASSERT_EQ(all.size(), 500u);
    EXPECT_EQ(all.front().host, "host500");
    EXPECT_EQ(all.back().host, "host1");
    // ids is oldest first and the store newest first: index 0 matches ids[500], index 499 matches
    // ids[1].
    for (std::size_t i = 0; i < all.size(); ++i)
        EXPECT_EQ(all[i].id, ids[500 - i]);
    store.clear();
    EXPECT_TRUE(store.allResults().empty());
}

TEST(TLSInspectionAuditStore, ConcurrentRecordsAreAllKeptUpToTheCap)
{
    TLSInspectionAuditStore store;
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&store, t] {
            // 8 threads with 50 records each make 400, which stays below the cap, so a lower total
            // can only mean that a concurrent record was lost.
            for (int i = 0; i < 50; ++i)
                store.record(sample("t" + std::to_string(t)));
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(store.allResults().size(), 400u);
}

TEST(TLSInspectionAuditStore, EmptyExports)
{
    TLSInspectionAuditStore store;
    EXPECT_EQ(asText(store.exportJSON()), "[]");
    // Even without rows the CSV has its header line and closing newline, while the JSON is a bare
    // pair of brackets.
    EXPECT_EQ(store.exportCSV(),
              "timestamp,host,port,tls_version,key_exchange_group,key_exchange_code,is_post_quantum,is_hrr,ciphersuite,"
              "cert_summary,via_tor,error\n");
}

TEST(TLSInspectionAuditStore, JsonExportIsPrettySortedWithEscapedSlashes)
{
    TLSInspectionAuditStore store;
    auto first = sample("a.example");
    first.errorMessage = "Cert check failed (a/b)";
    // JSON carries the code as a decimal number, 25497; the CSV test below expects the same value
    // as 0x6399.
    first.keyExchangeCode = 25497;
    store.record(first);
    auto second = sample("b.example", 8443);
    second.keyExchangeCode = std::nullopt;
    store.record(second);

    std::string json(asText(store.exportJSON()));
    // Fixes the layout byte for byte: two-space steps, a space on both sides of the colon and
    // sorted keys. This record has neither code nor error, so both keys must be missing.
    std::string expectedSecond = "  {\n"
                                 "    \"certSummary\" : \"example.com\",\n"
                                 "    \"ciphersuite\" : \"TLS_AES_128_GCM_SHA256\",\n"
                                 "    \"host\" : \"b.example\",\n"
                                 "    \"id\" : \"" + second.id.string() + "\",\n"
                                 "    \"isHelloRetryRequest\" : false,\n"
                                 "    \"isPostQuantum\" : true,\n"
                                 "    \"isTLS13\" : true,\n"
                                 "    \"keyExchangeGroup\" : \"X25519MLKEM768\",\n"
                                 "    \"port\" : 8443,\n"
                                 "    \"timestamp\" : \"2026-12-13T21:38:56Z\",\n"
                                 "    \"tlsVersion\" : \"TLS 1.3\",\n"
                                 "    \"viaTor\" : false\n"
                                 "  }";
    EXPECT_EQ(json.substr(0, 2), "[\n");
    // Offset 2 skips the opening bracket and its newline. The record stored last comes first.
    EXPECT_EQ(json.substr(2, expectedSecond.size()), expectedSecond);
    // In the C++ literal the double backslash is one character, so the export holds a backslash
    // before the slash.
    EXPECT_NE(json.find("\"errorMessage\" : \"Cert check failed (a\\/b)\",\n"), std::string::npos);
    EXPECT_NE(json.find("\"keyExchangeCode\" : 25497,\n"), std::string::npos);
    EXPECT_EQ(json.back(), ']');

    auto parsed = JsonReader::parse(json);
    ASSERT_TRUE(parsed.has_value());
    ASSERT_EQ(parsed->size(), 2u);
    // Reading the export back shows that the escaping and the left-out keys lose nothing.
    EXPECT_EQ(TLSInspectionResult::fromJson((*parsed)[0]), second);
    EXPECT_EQ(TLSInspectionResult::fromJson((*parsed)[1]), first);
}

TEST(TLSInspectionAuditStore, CsvRowsAreFullyQuotedNewestFirst)
{
    TLSInspectionAuditStore store;
    auto older = sample("old.example");
    older.keyExchangeCode = 25497;
    older.isHelloRetryRequest = true;
    older.viaTor = true;
    older.errorMessage = "boom";
    store.record(older);
    auto newer = sample("new.example", 8443);
    // The two empty optionals differ in the CSV: a missing code is written as "N/A", a missing
    // error as an empty quoted field.
    newer.keyExchangeCode = std::nullopt;
    newer.isPostQuantum = false;
    store.record(newer);

    // Data fields are quoted even when they are numbers or booleans, whereas the header names are
    // not.
    EXPECT_EQ(store.exportCSV(),
              "timestamp,host,port,tls_version,key_exchange_group,key_exchange_code,is_post_quantum,is_hrr,ciphersuite,"
              "cert_summary,via_tor,error\n"
              "\"2026-12-13T21:38:56Z\",\"new.example\",\"8443\",\"TLS 1.3\",\"X25519MLKEM768\",\"N/A\",\"false\","
              "\"false\",\"TLS_AES_128_GCM_SHA256\",\"example.com\",\"false\",\"\"\n"
              "\"2026-12-13T21:38:56Z\",\"old.example\",\"443\",\"TLS 1.3\",\"X25519MLKEM768\",\"0x6399\",\"true\","
              "\"true\",\"TLS_AES_128_GCM_SHA256\",\"example.com\",\"true\",\"boom\"\n");
}

TEST(TLSInspectionAuditStore, HostileTextStaysDataInTheCsv)
{
    TLSInspectionAuditStore store;
    auto result = sample("evil\",\"injected");
    result.certSummary = "line one\nline two, with a comma";
    result.errorMessage = "=HYPERLINK(\"x\")\r";
    // The byte FF can never occur in valid UTF-8. The export must replace it with EF BF BD, the
    // encoding of U+FFFD, and keep the text around it.
    result.ciphersuite = std::string("bad\xFF" "utf8");
    store.record(result);
    std::string csv = store.exportCSV();
    // Cuts off the header at the first newline. The rest is searched as one string, because a
    // quoted field may itself contain newlines and splitting by line would tear it apart.
    auto row = csv.substr(csv.find('\n') + 1);
    // Each quote inside a field is doubled, so the comma after it stays part of the host and does
    // not start a new column.
    EXPECT_NE(row.find("\"evil\"\",\"\"injected\""), std::string::npos);
    EXPECT_NE(row.find("\"line one\nline two, with a comma\""), std::string::npos);
    EXPECT_NE(row.find("\"=HYPERLINK(\"\"x\"\")\r\""), std::string::npos);
    EXPECT_NE(row.find("\"bad\xEF\xBF\xBDutf8\""), std::string::npos);
    EXPECT_EQ(csv.back(), '\n');
    EXPECT_EQ(TLSInspectionAuditStore::csvField("a\"b"), "\"a\"\"b\"");
    EXPECT_EQ(TLSInspectionAuditStore::csvField(""), "\"\"");
}

TEST(TLSInspectionAuditStore, WritesTheExportsIntoThePrivateFolder)
{
    // Declared before the folder created inside it, so it is destroyed after it.
    test::TemporaryDirectory parent;
    auto folder = PrivateTemporaryFolder::createIn(parent.path());
    ASSERT_TRUE(folder.has_value()) << folder.error();
    TLSInspectionAuditStore store;
    store.record(sample());

    auto json = store.writeJSONExport(*folder);
    ASSERT_TRUE(json.has_value()) << json.error();
    EXPECT_EQ(json->filename(), "sorvanite-tls-audit.json");
    auto csv = store.writeCSVExport(*folder);
    ASSERT_TRUE(csv.has_value()) << csv.error();
    EXPECT_EQ(csv->filename(), "sorvanite-tls-audit.csv");

    for (const auto& path : {*json, *csv}) {
        struct stat info {};
        ASSERT_EQ(::stat(path.c_str(), &info), 0);
        // The mask keeps just the permission bits; 0600 lets the owner read and write and gives
        // group and others nothing.
        EXPECT_EQ(info.st_mode & 0777, 0600u);
        EXPECT_EQ(path.parent_path(), folder->path());
    }
    std::ifstream file(*csv);
    std::stringstream text;
    text << file.rdbuf();
    EXPECT_EQ(text.str(), store.exportCSV());

    // A later export replaces the earlier file.
    store.clear();
    // After clear() the export is the header alone, shorter than the file already there. Rows left
    // over from the old content would show up in the comparison below, which reads the same path
    // again.
    ASSERT_TRUE(store.writeCSVExport(*folder).has_value());
    std::ifstream again(*csv);
    std::stringstream replaced;
    replaced << again.rdbuf();
    EXPECT_EQ(replaced.str(), store.exportCSV());
}

} // namespace
} // namespace sorvanite
