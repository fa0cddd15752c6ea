/*
 * Exercises the client half of a SOCKS5 handshake as a state machine, without a socket. The
 * exchange hands out one action at a time, and drive plays the transport: it answers a send with
 * onSent and a receive with the next scripted reply, until an action is neither. failure wraps
 * drive for runs that must end in a refusal and returns the text. The last two tests call the
 * exchange by hand, because drive can neither report a transport error nor go on after the end.
 */
#include "base/Hex.h"
#include "tls/Socks5ClientExchange.h"

#include <gtest/gtest.h>

namespace sorvanite {
namespace {

using Kind = Socks5ClientExchange::Action::Kind;

// Drives the exchange with scripted replies; each reply answers one receive action. Returns the
// final action (fail or tunnelOpen) and collects what was sent.
struct Run {
    Socks5ClientExchange::Action last;
    std::vector<Bytes> sent;
    std::vector<std::size_t> reads;
};

// A reply is passed on whole, whatever count was asked for, so a reply shorter than the count
// stands for a proxy that closed early.
Run drive(std::string_view host, std::uint16_t port, std::vector<Bytes> replies)
{
    Socks5ClientExchange exchange(host, port);
    Run run;
    auto action = exchange.start();
    std::size_t next = 0;
    for (;;) {
        if (action.kind == Kind::send) {
            run.sent.push_back(action.bytes);
            action = exchange.onSent();
        } else if (action.kind == Kind::receive) {
            run.reads.push_back(action.count);
            // Running out of replies means the exchange asked for one read more than the test
            // expected; without this exit the index below would run past the vector.
            if (next >= replies.size()) {
                ADD_FAILURE() << "no scripted reply for a read of " << action.count;
                return run;
            }
            action = exchange.onReceived(replies[next++]);
        } else {
            run.last = action;
            EXPECT_TRUE(exchange.isFinished());
            return run;
        }
    }
}

std::string failure(std::vector<Bytes> replies, std::string_view host = "example.com")
{
    auto run = drive(host, 443, std::move(replies));
    EXPECT_EQ(run.last.kind, Kind::fail);
    return run.last.message;
}

Bytes hex(std::string_view text)
{
    return Hex::decode(text).value();
}

TEST(Socks5ClientExchange, GreetingAndConnectRequest)
{
    auto run = drive("example.com", 443, {hex("0500"), hex("05000001"), hex("7F0000010050")});
    EXPECT_EQ(run.last.kind, Kind::tunnelOpen);
    ASSERT_EQ(run.sent.size(), 2u);
    EXPECT_EQ(Hex::encodeUpper(run.sent[0]), "050100");
    // 0B is the length of "example.com", 11, and 01BB is port 443 with the high byte first.
    EXPECT_EQ(Hex::encodeUpper(run.sent[1]), "050100030B" + Hex::encodeUpper(asBytes("example.com")) + "01BB");
    // The counts must be exact: bytes after the reply already belong to the tunnelled protocol, so
    // reading ahead would swallow them.
    EXPECT_EQ(run.reads, (std::vector<std::size_t>{2, 4, 6}));
}

TEST(Socks5ClientExchange, BoundAddressForms)
{
    // An IPv6 address takes 16 + 2 port bytes = 18.
    EXPECT_EQ(drive("h", 1, {hex("0500"), hex("05000004"), Bytes(18, 0)}).last.kind, Kind::tunnelOpen);
    // A domain takes two reads, since its size is unknown until the length byte arrives: 0x0B =
    // 11, then 11 + 2 = 13 bytes.
    auto domain = drive("h", 1, {hex("0500"), hex("05000003"), hex("0B"), Bytes(13, 0x61)});
    EXPECT_EQ(domain.last.kind, Kind::tunnelOpen);
    EXPECT_EQ(domain.reads, (std::vector<std::size_t>{2, 4, 1, 13}));
    // A zero length is accepted, and the 2 port bytes still have to be read.
    EXPECT_EQ(drive("h", 1, {hex("0500"), hex("05000003"), hex("00"), Bytes(2, 0)}).last.kind, Kind::tunnelOpen);
}

TEST(Socks5ClientExchange, GreetingRejections)
{
    // In turn: no acceptable method, wrong version, one byte only, nothing at all, and a method
    // (02) that the greeting did not offer.
    for (auto reply : {hex("05FF"), hex("0400"), hex("05"), Bytes{}, hex("0502")})
        EXPECT_EQ(failure({reply}), "Tor SOCKS5 auth method rejected") << Hex::encode(reply);
}

TEST(Socks5ClientExchange, HostTooLong)
{
    // The length field is one byte, so 255 is the longest name. The refusal comes after the
    // greeting has been answered, which is why one reply is scripted.
    EXPECT_EQ(failure({hex("0500")}, std::string(256, 'a')), "Hostname too long for SOCKS5 ATYP=0x03");
    auto longest = drive(std::string(255, 'a'), 80, {hex("0500"), hex("05000001"), Bytes(6, 0)});
    EXPECT_EQ(longest.last.kind, Kind::tunnelOpen);
    // 4 header bytes, 1 length byte and 2 port bytes surround the name: 7 + 255 = 262.
    EXPECT_EQ(longest.sent[1].size(), 7u + 255);
    EXPECT_EQ(longest.sent[1][4], 255);
}

TEST(Socks5ClientExchange, ConnectRejections)
{
    EXPECT_EQ(failure({hex("0500"), hex("05040001")}), "Tor SOCKS5 CONNECT rejected (code 0x04)");
    // The wrong version 04 is enough to reject, but the text still quotes the second byte, here
    // 0x00.
    EXPECT_EQ(failure({hex("0500"), hex("04000001")}), "Tor SOCKS5 CONNECT rejected (code 0x00)");
    // With fewer than two bytes there is no code to quote, and 0xFF takes its place.
    EXPECT_EQ(failure({hex("0500"), Bytes{}}), "Tor SOCKS5 CONNECT rejected (code 0xFF)");
    EXPECT_EQ(failure({hex("0500"), hex("05")}), "Tor SOCKS5 CONNECT rejected (code 0xFF)");
    // A proxy that closes after 2 bytes of the reply header: the second byte is the code.
    EXPECT_EQ(failure({hex("0500"), hex("0500")}), "Tor SOCKS5 CONNECT rejected (code 0x00)");
    EXPECT_EQ(failure({hex("0500"), hex("0501")}), "Tor SOCKS5 CONNECT rejected (code 0x01)");
    EXPECT_EQ(failure({hex("0500"), hex("050500")}), "Tor SOCKS5 CONNECT rejected (code 0x05)");
}

TEST(Socks5ClientExchange, UnsupportedAddressType)
{
    EXPECT_EQ(failure({hex("0500"), hex("05000005")}), "Unsupported SOCKS5 ATYP (0x05)");
    EXPECT_EQ(failure({hex("0500"), hex("05000000")}), "Unsupported SOCKS5 ATYP (0x00)");
    EXPECT_EQ(failure({hex("0500"), hex("050000FF")}), "Unsupported SOCKS5 ATYP (0xFF)");
}

TEST(Socks5ClientExchange, TruncatedBoundAddresses)
{
    // Each of these replies is one byte short of what its address type needs: 5 of 6, 17 of 18, 0
    // of 1 and 12 of 13.
    EXPECT_EQ(failure({hex("0500"), hex("05000001"), Bytes(5, 0)}), "Tor SOCKS5 CONNECT truncated IPv4 address");
    EXPECT_EQ(failure({hex("0500"), hex("05000004"), Bytes(17, 0)}), "Tor SOCKS5 CONNECT truncated IPv6 address");
    EXPECT_EQ(failure({hex("0500"), hex("05000003"), Bytes{}}), "Tor SOCKS5 CONNECT missing domain length");
    EXPECT_EQ(failure({hex("0500"), hex("05000003"), hex("0B"), Bytes(12, 0)}),
              "Tor SOCKS5 CONNECT truncated domain address");
}

TEST(Socks5ClientExchange, SendAndReceiveErrorsNameTheirStep)
{
    // Steps count sends and receives together: 0 greeting, 1 its reply, 2 connect request, 3 reply
    // header, 4 bound address. sendError must match the kind of the chosen step, otherwise no
    // error is injected and the run goes through to the end.
    auto at = [](int failingStep, bool sendError) {
        Socks5ClientExchange exchange("example.com", 443);
        auto action = exchange.start();
        std::vector<Bytes> replies{hex("0500"), hex("05000001"), Bytes(6, 0)};
        int step = 0;
        std::size_t next = 0;
        while (action.kind == Kind::send || action.kind == Kind::receive) {
            bool failHere = step++ == failingStep;
            if (action.kind == Kind::send)
                action = failHere && sendError ? exchange.onSendFailed("Broken pipe") : exchange.onSent();
            else
                action = failHere && !sendError ? exchange.onReceiveFailed("Connection reset by peer")
                                                : exchange.onReceived(replies[next++]);
        }
        return action.message;
    };
    EXPECT_EQ(at(0, true), "Tor SOCKS5 greeting failed: Broken pipe");
    EXPECT_EQ(at(1, false), "Tor SOCKS5 greeting reply failed: Connection reset by peer");
    EXPECT_EQ(at(2, true), "Tor SOCKS5 CONNECT send failed: Broken pipe");
    EXPECT_EQ(at(3, false), "Tor SOCKS5 CONNECT failed: Connection reset by peer");
    EXPECT_EQ(at(4, false), "Tor SOCKS5 CONNECT address read failed: Connection reset by peer");

    // The two reads of a bound domain name: its length, then the name and port.
    auto afterDomainReply = [](std::vector<Bytes> replies) {
        Socks5ClientExchange exchange("example.com", 443);
        // The returned actions are ignored, so these calls must keep the exact order in which the
        // exchange would ask for them.
        exchange.start();
        exchange.onSent();
        exchange.onReceived(hex("0500"));
        exchange.onSent();
        exchange.onReceived(hex("05000003"));
        for (const auto& reply : replies)
            exchange.onReceived(reply);
        return exchange.onReceiveFailed("End of file").message;
    };
    EXPECT_EQ(afterDomainReply({}), "Tor SOCKS5 CONNECT domain length read failed: End of file");
    EXPECT_EQ(afterDomainReply({hex("03")}), "Tor SOCKS5 CONNECT domain address read failed: End of file");
}

TEST(Socks5ClientExchange, EventsAfterTheEndAreRefused)
{
    Socks5ClientExchange exchange("example.com", 443);
    exchange.start();
    exchange.onSent();
    EXPECT_EQ(exchange.onReceived(hex("05FF")).kind, Kind::fail);
    // A valid greeting reply must not revive an exchange that has already failed.
    EXPECT_EQ(exchange.onReceived(hex("0500")).kind, Kind::fail);
    EXPECT_EQ(exchange.onSent().kind, Kind::fail);
    EXPECT_TRUE(exchange.isFinished());
}

} // namespace
} // namespace sorvanite
