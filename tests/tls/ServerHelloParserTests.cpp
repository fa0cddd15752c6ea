/*
 * Feeds hand-built TLS records to the ServerHello parser and compares the outcome. The parser
 * gives no value while the first record is incomplete, a failed outcome with a text for a
 * malformed message, and a filled one for readable hellos, alerts and unexpected records. Valid
 * input comes from the record builders; malformed input is made by patching bytes afterwards. Such
 * a patch must keep the surrounding lengths in step with the change, or an earlier check fails
 * first and the test sees a different error.
 */
#include "tls/ServerHelloParser.h"
#include "tls/TLSInspector.h"
#include "tls/support/TLSRecords.h"

#include <gtest/gtest.h>

namespace sorvanite {
namespace {

using test::serverHelloMessage;
using test::ServerHelloFields;
using test::tls13ServerHello;
using test::tlsRecord;
using Extensions = std::vector<std::pair<std::uint16_t, Bytes>>;

// For input that must give an outcome. If there is none, the expectation fails and a default hello
// is returned, so the caller's comparisons still run without reading an empty optional.
ParsedServerHello parseOrFail(ByteView bytes)
{
    auto parsed = ServerHelloParser::parse(bytes);
    EXPECT_TRUE(parsed.has_value());
    return parsed.value_or(ParsedServerHello{});
}

// Compares the whole outcome and not just its text, so a field left over from the part that was
// already parsed fails the test.
void expectFailed(ByteView bytes, std::string_view error)
{
    auto parsed = parseOrFail(bytes);
    EXPECT_EQ(parsed, ParsedServerHello::failed(std::string(error)));
}

TEST(ServerHelloParser, NeedsTheWholeFirstRecord)
{
    EXPECT_FALSE(ServerHelloParser::parse(Bytes{}).has_value());
    EXPECT_FALSE(ServerHelloParser::parse(Bytes{0x16, 0x03, 0x03, 0x00}).has_value());
    // The length 0x7A is 122. The 121 zero bytes added next leave the record one short, and the
    // single byte after them completes it. The content is no ServerHello, but a complete record
    // must still give an answer.
    Bytes record{0x16, 0x03, 0x03, 0x00, 0x7A};
    record.insert(record.end(), 121, 0x00);
    EXPECT_FALSE(ServerHelloParser::parse(record).has_value());
    record.push_back(0x00);
    EXPECT_TRUE(ServerHelloParser::parse(record).has_value());
}

TEST(ServerHelloParser, EveryPrefixOfAServerHelloIsIncompleteAndTheWholeAnswers)
{
    // The large key share makes the record long enough that every field, including the extensions,
    // is cut at each possible place. No cut may be taken for a malformed hello, since the rest
    // could still arrive.
    Bytes record = tls13ServerHello(0x11EC, 0x1301, false, 1120);
    for (std::size_t length = 0; length < record.size(); ++length)
        ASSERT_FALSE(ServerHelloParser::parse(ByteView(record).first(length)).has_value()) << length;
    EXPECT_EQ(parseOrFail(record).keyExchangeGroup, "X25519MLKEM768");
}

TEST(ServerHelloParser, LooksOnlyAtTheFirstRecord)
{
    Bytes bytes = tls13ServerHello(0x001D);
    Bytes changeCipherSpec{0x14, 0x03, 0x03, 0x00, 0x01, 0x01};
    bytes.insert(bytes.end(), changeCipherSpec.begin(), changeCipherSpec.end());
    // The header announces 65535 bytes and none follow. If the parser looked past the first
    // record, the input would count as incomplete.
    bytes.insert(bytes.end(), {0x17, 0x03, 0x03, 0xFF, 0xFF}); // a huge record that never arrives
    EXPECT_EQ(parseOrFail(bytes), parseOrFail(tls13ServerHello(0x001D)));
}

TEST(ServerHelloParser, Alerts)
{
    // The payload is level 0x02 and description 0x28, which is 40. The expected value lists
    // version, TLS 1.3 flag, cipher suite, group, group code, post-quantum flag, retry flag and
    // error; the two flags side by side are easy to swap.
    auto alert = parseOrFail(Bytes{0x15, 0x03, 0x03, 0x00, 0x02, 0x02, 0x28});
    EXPECT_EQ(alert, (ParsedServerHello{"TLS Alert", false, "N/A", "Alert (2:40)", std::nullopt, false, false,
                                        "Server returned TLS Alert (level 2, code 40)"}));
    // A payload byte that is absent reads as 0, so an empty alert gives 0:0 and a lone level byte
    // gives 1:0.
    auto empty = parseOrFail(Bytes{0x15, 0x03, 0x03, 0x00, 0x00});
    EXPECT_EQ(empty.keyExchangeGroup, "Alert (0:0)");
    EXPECT_EQ(empty.errorMessage, "Server returned TLS Alert (level 0, code 0)");
    auto levelOnly = parseOrFail(Bytes{0x15, 0x03, 0x03, 0x00, 0x01, 0x01});
    EXPECT_EQ(levelOnly.keyExchangeGroup, "Alert (1:0)");
    auto decodeError = parseOrFail(Bytes{0x15, 0x03, 0x01, 0x00, 0x02, 0x02, 0x32});
    EXPECT_EQ(decodeError.errorMessage, "Server returned TLS Alert (level 2, code 50)");
}

TEST(ServerHelloParser, UnexpectedRecords)
{
    Bytes application = tlsRecord(0x17, Bytes(40, 0));
    EXPECT_EQ(parseOrFail(application), (ParsedServerHello{"Unknown", false, "N/A", "Unexpected TLS record",
                                                           std::nullopt, false, false,
                                                           "Unexpected TLS record type 0x17"}));
    // A handshake record can be unexpected too: 37 bytes cannot hold the handshake header of 4,
    // the version of 2 and the random of 32. From 38 bytes on the message type is looked at, as
    // the next test shows.
    EXPECT_EQ(parseOrFail(tlsRecord(0x16, Bytes(37, 0x02))).errorMessage, "Unexpected TLS record type 0x16");
    EXPECT_EQ(parseOrFail(tlsRecord(0x0A, Bytes(1, 0))).errorMessage, "Unexpected TLS record type 0x0A");
    // An HTTP answer to a TLS hello: "HTTP/" is type 0x48 with a length of 0x5450 bytes.
    std::string http = "HTTP/1.1 400 Bad Request\r\n";
    // The fourth and fifth bytes, "P" and "/", are read as the payload length 0x502F, or 20527.
    // With 26 bytes in all the record counts as incomplete, so the parser gives no answer instead
    // of an error.
    Bytes httpBytes = toBytes(http);
    EXPECT_FALSE(ServerHelloParser::parse(httpBytes).has_value());
}

TEST(ServerHelloParser, NonServerHelloHandshake)
{
    // Just long enough to be examined. Its handshake length is left at zero, and still the wrong
    // type is reported, so the type is checked before the length.
    Bytes body(38, 0x00);
    body[0] = 0x0B;
    EXPECT_EQ(parseOrFail(tlsRecord(0x16, body)),
              (ParsedServerHello{"Unknown", false, "N/A", "Non-ServerHello", std::nullopt, false, false,
                                 "Expected ServerHello (0x02), got 0x0B"}));
}

// A handshake record around `body` (type, length and fields), its 24-bit length set to what follows.
Bytes handshakeRecord(Bytes body)
{
    // The four bytes of type and length do not count themselves: a body of 38 gives 34. The body
    // must have at least those four, or the subtraction wraps around. It is taken by value, so a
    // caller can go on extending its own copy.
    std::size_t length = body.size() - 4;
    body[1] = static_cast<std::uint8_t>(length >> 16);
    body[2] = static_cast<std::uint8_t>(length >> 8);
    body[3] = static_cast<std::uint8_t>(length);
    return tlsRecord(0x16, body);
}

TEST(ServerHelloParser, MalformedFixedFields)
{
    // 38 bytes: version and random, but no session id length.
    Bytes body(38, 0x00);
    // The same body grows through this test, and each step gets exactly one check further than the
    // one before.
    body[0] = 0x02;
    expectFailed(handshakeRecord(body), "Malformed ServerHello: missing legacy_session_id_echo length");

    // No session id bytes follow, yet the error is about the range: the limit of 32 is tested
    // before the bytes are counted.
    body.push_back(33);
    expectFailed(handshakeRecord(body), "Malformed ServerHello: invalid session_id length (33 > 32)");

    // The largest allowed length, with only 31 bytes behind it.
    body.back() = 32;
    body.insert(body.end(), 31, 0x00);
    expectFailed(handshakeRecord(body), "Malformed ServerHello: truncated legacy_session_id_echo");

    body.push_back(0x00); // the session id is complete; the cipher suite is missing
    expectFailed(handshakeRecord(body), "Malformed ServerHello: truncated cipher_suite or compression_method");
    // The suite's two bytes are now there, but suite and compression method are checked together
    // as three bytes, so the error stays the same.
    body.insert(body.end(), {0x13, 0x01}); // the compression method is missing
    expectFailed(handshakeRecord(body), "Malformed ServerHello: truncated cipher_suite or compression_method");

    // The message is read to its own length, whatever follows it in the record.
    Bytes shortened = handshakeRecord(body);
    // Index 5 + 3 skips the record header and reaches the low byte of the handshake length. It
    // drops from 69 to 34, which covers version and random only. The session id bytes are still in
    // the record but must not be read.
    shortened[5 + 3] = 38 - 4; // the handshake length ends the message after the random
    shortened.push_back(0x00);
    expectFailed(shortened, "Malformed ServerHello: missing legacy_session_id_echo length");
}

TEST(ServerHelloParser, AFailedOutcomeCarriesNoCipherSuiteOrRetryFlag)
{
    ServerHelloFields hello;
    // By the time the extensions fail, the parser has passed a retry random and a known suite. The
    // comparison with failed() shows that neither survives in the outcome.
    hello.random = ServerHelloParser::helloRetryRequestMagic;
    hello.cipherSuite = 0x1302;
    hello.extensions = std::nullopt;
    Bytes message = serverHelloMessage(hello);
    message.push_back(0x00); // one stray byte where the extensions length should have two
    // The length must grow with the stray byte. Otherwise the message would end before it and be a
    // valid hello without extensions.
    message[3] = static_cast<std::uint8_t>(message[3] + 1); // which the handshake length counts
    auto parsed = parseOrFail(tlsRecord(0x16, message));
    EXPECT_EQ(parsed, ParsedServerHello::failed("Malformed ServerHello: truncated extensions length"));
}

TEST(ServerHelloParser, MalformedExtensions)
{
    ServerHelloFields hello;
    hello.extensions = Extensions{{0x002B, Bytes{0x03, 0x04}}};
    Bytes message = serverHelloMessage(hello);

    Bytes longer = message;
    // The message ends with one extension of 6 bytes, and the block length stands right before it,
    // so this is that length's low byte. It goes from 6 to 7 while the message stays as long as it
    // was.
    longer[longer.size() - 6 - 1] += 1; // the block claims one byte more than there is
    expectFailed(tlsRecord(0x16, longer), "Malformed ServerHello: extensions exceed record length");

    Bytes payloadTooLong = message;
    // The payload is the last two bytes, so the third from the end is the low byte of the
    // extension's own length.
    payloadTooLong[payloadTooLong.size() - 3] = 0x03; // supported_versions claims 3 bytes, 2 remain
    expectFailed(tlsRecord(0x16, payloadTooLong), "Malformed ServerHello: truncated extension payload");

    ServerHelloFields stray;
    stray.extensions = Extensions{{0x002B, Bytes{0x03, 0x04}}};
    Bytes strayMessage = serverHelloMessage(stray);
    // Three stray bytes at the end of the extensions block.
    strayMessage.insert(strayMessage.end(), {0x00, 0x33, 0x00});
    // Handshake header, version, random, session id length, session id, cipher suite and
    // compression method add up to 74, the index of the block length's high byte. The low byte at
    // 75 goes from 6 to 9. The handshake length grows by the same 3, or the block would exceed the
    // message and fail an earlier check. The three stray bytes are one short of an extension
    // header.
    std::size_t blockLengthAt = 4 + 2 + 32 + 1 + 32 + 2 + 1;
    strayMessage[blockLengthAt + 1] = static_cast<std::uint8_t>(strayMessage[blockLengthAt + 1] + 3);
    strayMessage[3] = static_cast<std::uint8_t>(strayMessage[3] + 3);
    expectFailed(tlsRecord(0x16, strayMessage), "Malformed ServerHello: truncated extension header");
}

TEST(ServerHelloParser, TLS12WithoutExtensions)
{
    ServerHelloFields hello;
    hello.cipherSuite = 0xC02F;
    // Leaves out the whole block with its length field, which is allowed. Without
    // supported_versions the version comes from the old version field.
    hello.extensions = std::nullopt;
    EXPECT_EQ(parseOrFail(tlsRecord(0x16, serverHelloMessage(hello))),
              (ParsedServerHello{"TLS 1.2", false, "TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256", "Classical ECDHE/RSA",
                                 std::nullopt, false, false, std::nullopt}));
}

TEST(ServerHelloParser, TLS12WithAnEmptyExtensionsBlockAndARetryRandomIsNotARetry)
{
    ServerHelloFields hello;
    // The random of a retry request counts only when supported_versions selects TLS 1.3. The one
    // extension here, 0xFF01, does not, so the hello stays an ordinary TLS 1.2 answer.
    hello.random = ServerHelloParser::helloRetryRequestMagic;
    hello.extensions = Extensions{{0xFF01, Bytes{0x00}}};
    auto parsed = parseOrFail(tlsRecord(0x16, serverHelloMessage(hello)));
    EXPECT_EQ(parsed.tlsVersion, "TLS 1.2");
    EXPECT_FALSE(parsed.isHelloRetryRequest);
    EXPECT_EQ(parsed.keyExchangeGroup, "Classical ECDHE/RSA");
}

TEST(ServerHelloParser, TLS13PostQuantumAndClassical)
{
    // The arguments are group, cipher suite, retry flag and share length. The length matters for
    // the hybrid: 1120 bytes is the size at which it counts as post-quantum.
    EXPECT_EQ(parseOrFail(tls13ServerHello(0x11EC, 0x1301, false, 1120)),
              (ParsedServerHello{"TLS 1.3", true, "TLS_AES_128_GCM_SHA256", "X25519MLKEM768", 0x11EC, true, false,
                                 std::nullopt}));
    EXPECT_EQ(parseOrFail(tls13ServerHello(0x001D)),
              (ParsedServerHello{"TLS 1.3", true, "TLS_AES_128_GCM_SHA256", "X25519 (Classical)", 0x001D, false,
                                 false, std::nullopt}));
}

TEST(ServerHelloParser, HelloRetryRequest)
{
    // A retry request names a group and carries no share, so the size rule does not apply and the
    // requested hybrid counts as post-quantum. This group was offered without a share, which makes
    // the request valid.
    EXPECT_EQ(parseOrFail(tls13ServerHello(0x11EB, 0x1302, true)),
              (ParsedServerHello{"TLS 1.3", true, "TLS_AES_256_GCM_SHA384", "SecP256r1MLKEM768", 0x11EB, true, true,
                                 std::nullopt}));
    auto p384 = parseOrFail(tls13ServerHello(0x0018, 0x1301, true));
    EXPECT_EQ(p384.keyExchangeGroup, "secp384r1 (Classical)");
    EXPECT_TRUE(p384.isHelloRetryRequest);
    EXPECT_FALSE(p384.isPostQuantum);
}

TEST(ServerHelloParser, TLS13WithoutKeyShare)
{
    ServerHelloFields hello;
    hello.random = ServerHelloParser::helloRetryRequestMagic;
    // supported_versions with 0x0304 alone makes this TLS 1.3. The missing key share changes the
    // group's text but is no error, and the retry flag stays set.
    hello.extensions = Extensions{{0x002B, Bytes{0x03, 0x04}}};
    EXPECT_EQ(parseOrFail(tlsRecord(0x16, serverHelloMessage(hello))),
              (ParsedServerHello{"TLS 1.3", true, "TLS_AES_128_GCM_SHA256", "Unknown (no key_share)", std::nullopt,
                                 false, true, std::nullopt}));
}

TEST(ServerHelloParser, UnknownCodesAndVersions)
{
    // A group or suite that the tables do not name appears as its four-digit hex code and is no
    // error. An unknown group is never taken for post-quantum.
    auto unknownGroup = parseOrFail(tls13ServerHello(0x0100, 0x009C));
    EXPECT_EQ(unknownGroup.keyExchangeGroup, "Group 0x0100");
    EXPECT_FALSE(unknownGroup.isPostQuantum);
    EXPECT_EQ(unknownGroup.ciphersuite, "0x009C");

    ServerHelloFields ssl3;
    ssl3.legacyVersion = 0x0300;
    ssl3.extensions = std::nullopt;
    EXPECT_EQ(parseOrFail(tlsRecord(0x16, serverHelloMessage(ssl3))).tlsVersion, "TLS (0x0300)");
}

TEST(ServerHelloParser, ShortPayloadsAreSkippedAndLaterExtensionsReplaceEarlierOnes)
{
    ServerHelloFields hello;
    // The group 0x11EC and then the share length 0x0460, which is 1120; the resize below adds that
    // many bytes behind the four.
    Bytes hybridShare{0x11, 0xEC, 0x04, 0x60};
    hybridShare.resize(4 + 1120, 0x5A);
    // Read in order: the group is unset after the first entry, X25519 after the third and the
    // hybrid after the fourth. The last entry is skipped and does not reset the version. Two bytes
    // are enough for a key share to name its group.
    hello.extensions = Extensions{{0x0033, Bytes{0x11}},       // too short: skipped
                                 {0x002B, Bytes{0x03, 0x04}}, //
                                 {0x0033, Bytes{0x00, 0x1D}}, //
                                 {0x0033, hybridShare},       // replaces X25519
                                 {0x002B, Bytes{0x03}}};      // too short: skipped
    auto parsed = parseOrFail(tlsRecord(0x16, serverHelloMessage(hello)));
    EXPECT_EQ(parsed.keyExchangeCode, 0x11EC);
    EXPECT_EQ(parsed.tlsVersion, "TLS 1.3");
    EXPECT_TRUE(parsed.isPostQuantum);
}

TEST(ServerHelloParser, AKeyShareInTLS12IsReportedWithItsGroupButNotAsTLS13)
{
    ServerHelloFields hello;
    hello.extensions = Extensions{{0x0033, Bytes{0x00, 0x17}}};
    auto parsed = parseOrFail(tlsRecord(0x16, serverHelloMessage(hello)));
    EXPECT_EQ(parsed.tlsVersion, "TLS 1.2");
    EXPECT_EQ(parsed.keyExchangeGroup, "secp256r1 (Classical)");
    EXPECT_FALSE(parsed.isTLS13);

    // A hybrid key share in a TLS 1.2 answer is no post-quantum key exchange.
    Bytes hybrid{0x11, 0xEC, 0x04, 0x60};
    // The share has the full 1120 bytes, so its size cannot be the reason for the refusal. What
    // denies post-quantum here is the version alone.
    hybrid.resize(4 + 1120, 0x5A);
    hello.extensions = Extensions{{0x0033, hybrid}};
    auto tls12 = parseOrFail(tlsRecord(0x16, serverHelloMessage(hello)));
    EXPECT_EQ(tls12.keyExchangeGroup, "X25519MLKEM768");
    EXPECT_FALSE(tls12.isTLS13);
    EXPECT_FALSE(tls12.isPostQuantum);
}

TEST(ServerHelloParser, PostQuantumOnlyForAnOfferedHybridWithAShareOfTheRightSize)
{
    // One key share and whether it counts as post-quantum. Two conditions must hold together: the
    // hello sent a share for this hybrid, and the answer has exactly 1120 bytes, 1088 of
    // ciphertext and 32 of X25519 key.
    struct Case {
        std::uint16_t group;
        std::size_t shareLength;
        bool postQuantum;
    };
    const Case cases[] = {
        {0x11EC, 1120, true},   // X25519MLKEM768: ML-KEM-768 ciphertext and X25519 key
        {0x11EC, 1119, false},  // one byte short
        {0x11EC, 1121, false},  // one byte over
        {0x11EC, 32, false},    // an X25519 key alone
        {0x6399, 1120, false},  // offered, but no share was sent for it
        {0x11EB, 1153, false},  // offered, but no share was sent for it
        {0x11ED, 1665, false},  // never offered
        {0x001D, 32, false},
    };
    for (const auto& c : cases) {
        auto parsed = parseOrFail(tls13ServerHello(c.group, 0x1301, false, c.shareLength));
        EXPECT_EQ(parsed.isPostQuantum, c.postQuantum) << std::hex << c.group << std::dec << " " << c.shareLength;
        // A share that does not count still keeps its group code and gives no error; only the flag
        // changes.
        EXPECT_EQ(parsed.keyExchangeCode, c.group);
        EXPECT_FALSE(parsed.errorMessage);
    }
}

TEST(ServerHelloParser, ARetryRequestMayNotAskForASharedOrUnofferedGroup)
{
    // The hello already has shares for X25519MLKEM768 and X25519, so asking for either again makes
    // no sense. A group that was not offered gets a different text.
    expectFailed(tls13ServerHello(0x11EC, 0x1301, true),
                 "Malformed ServerHello: HelloRetryRequest asks for X25519MLKEM768, for which a key share was "
                 "already sent");
    expectFailed(tls13ServerHello(0x001D, 0x1301, true),
                 "Malformed ServerHello: HelloRetryRequest asks for X25519 (Classical), for which a key share was "
                 "already sent");
    expectFailed(tls13ServerHello(0x11ED, 0x1301, true),
                 "Malformed ServerHello: HelloRetryRequest asks for SecP384r1MLKEM1024, which was not offered");
    // The valid counterpart: this hybrid was offered without a share, so a server may ask for it.
    EXPECT_TRUE(parseOrFail(tls13ServerHello(0x6399, 0x1301, true)).isPostQuantum);
}

TEST(ServerHelloParser, ReadsTheServerHelloToItsOwnLengthWithinItsRecord)
{
    // A TLS 1.2 server's first flight in one record: ServerHello without extensions, then
    // Certificate and ServerHelloDone.
    ServerHelloFields hello;
    hello.cipherSuite = 0xC02F;
    hello.extensions = std::nullopt;
    Bytes flight = serverHelloMessage(hello);
    // Type 0x0B, a 24-bit length of 6 and six bytes. If the ServerHello were read to the end of
    // the record, the first two bytes, 0x0B 0x00, would be taken for an extensions length of 2816
    // and the hello would fail.
    Bytes certificate{0x0B, 0x00, 0x00, 0x06, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00};
    Bytes done{0x0E, 0x00, 0x00, 0x00};
    flight.insert(flight.end(), certificate.begin(), certificate.end());
    flight.insert(flight.end(), done.begin(), done.end());
    EXPECT_EQ(parseOrFail(tlsRecord(0x16, flight)),
              (ParsedServerHello{"TLS 1.2", false, "TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256", "Classical ECDHE/RSA",
                                 std::nullopt, false, false, std::nullopt}));

    // A ServerHello whose handshake length runs past its record.
    Bytes message = tls13ServerHello(0x001D);
    // Drops the 5-byte record header, so that a part of the message can be put into a new record
    // with its own correct length.
    Bytes body(message.begin() + 5, message.end());
    Bytes firstPart(body.begin(), body.begin() + 60);
    // The record itself is complete, so this is a failed outcome and not a wait for more bytes.
    // Both numbers include the 4-byte handshake header.
    expectFailed(tlsRecord(0x16, firstPart), "ServerHello split across TLS records (" + std::to_string(body.size())
                                                 + " bytes, the first record holds 60)");
}

TEST(ServerHelloParser, SessionIdLengthsFromZeroToThirtyTwo)
{
    // The session id moves every later field, so finding group 0x001D at each length shows that
    // the offsets follow the length byte. A length of 33 is refused in the test of the fixed
    // fields.
    for (std::size_t length = 0; length <= 32; ++length) {
        ServerHelloFields hello;
        hello.sessionId = Bytes(length, 0x11);
        // The key share has a length of zero and no key, which is enough here because only the
        // group is compared.
        hello.extensions = Extensions{{0x002B, Bytes{0x03, 0x04}}, {0x0033, Bytes{0x00, 0x1D, 0x00, 0x00}}};
        auto parsed = parseOrFail(tlsRecord(0x16, serverHelloMessage(hello)));
        EXPECT_EQ(parsed.keyExchangeCode, 0x001D) << length;
        EXPECT_FALSE(parsed.errorMessage.has_value()) << length;
    }
}

TEST(ServerHelloParser, ReadUInt16)
{
    // Big-endian, and both bytes must exist: offset 1 is the last that works with three bytes, and
    // offset 2 has only one byte left. The offset is signed, so -1 must be refused and not wrap
    // around to a huge index.
    Bytes bytes{0x12, 0x34, 0x56};
    EXPECT_EQ(ServerHelloParser::readUInt16(bytes, 0), 0x1234);
    EXPECT_EQ(ServerHelloParser::readUInt16(bytes, 1), 0x3456);
    EXPECT_FALSE(ServerHelloParser::readUInt16(bytes, 2).has_value());
    EXPECT_FALSE(ServerHelloParser::readUInt16(bytes, 3).has_value());
    EXPECT_FALSE(ServerHelloParser::readUInt16(bytes, -1).has_value());
    EXPECT_FALSE(ServerHelloParser::readUInt16(Bytes{}, 0).has_value());
}

TEST(ServerHelloParser, TheInspectorForwardsToTheParser)
{
    Bytes record = tls13ServerHello(0x11EC);
    // Compares the two optionals as a whole, so the inspector's function must agree with the
    // parser in every field.
    EXPECT_EQ(TLSInspector::parseServerHello(record), ServerHelloParser::parse(record));
    EXPECT_EQ(TLSInspector::namedGroupInfo(0x11EC).name, "X25519MLKEM768");
}

} // namespace
} // namespace sorvanite
