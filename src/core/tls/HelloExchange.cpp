/*
 * Sends the ClientHello, then gathers the reply chunk by chunk and gives the parser everything
 * received so far after each one. The loop is readNext() starting itself again from its own
 * receive completion: each round either calls `finish` and stops, or leaves exactly one further
 * receive pending. The accumulator travels from round to round, and nextMinimum() sets how long
 * each receive waits.
 */
#include "tls/HelloExchange.h"

#include "tls/ConnectionErrorMapping.h"
#include "tls/DataAccumulatorBox.h"
#include "tls/ServerHelloParser.h"

#include <algorithm>

namespace sorvanite::HelloExchange {
namespace {

void readNext(std::shared_ptr<ProbeConnection> connection, std::shared_ptr<DataAccumulatorBox> accumulator,
              ByteView received, ProbeFinish finish)
{
    std::size_t minimum = nextMinimum(received);
    connection->receive(minimum, maximumChunk,
                        [connection, accumulator, finish = std::move(finish)](ProbeConnection::Received chunk) {
                            if (chunk.error) {
                                finish(ParsedServerHello::failed("Failed reading ServerHello: " +
                                                                 ConnectionErrorMapping::describe(chunk.error)));
                                return;
                            }
                            Bytes data;
                            if (!chunk.data.empty()) {
                                data = accumulator->appendAndCopy(chunk.data);
                                // Parsed before the end of the stream is looked at, so a hello
                                // that arrives together with the close still counts as an answer.
                                if (auto answer = ServerHelloParser::parse(data)) {
                                    finish(std::move(*answer));
                                    return;
                                }
                            }
                            if (chunk.isComplete) {
                                finish(ParsedServerHello::failed("Connection closed before complete ServerHello"));
                                return;
                            }
                            readNext(connection, accumulator, data, finish);
                        });
}

} // namespace

std::size_t nextMinimum(ByteView received)
{
    // Bytes 3 and 4 hold the record length, so the header must be whole first: with 3 bytes here,
    // wait for 2 more.
    if (received.size() < 5)
        return 5 - received.size();
    // Big-endian length after the 5 header bytes: 0x00 0x7A is 122, so the record ends at 127.
    // With 125 bytes received the result is 2, with 100 it is 5.
    std::size_t recordEnd = 5 + ((static_cast<std::size_t>(received[3]) << 8) | received[4]);
    if (received.size() >= recordEnd)
        return 1;
    return std::min(minimumChunk, recordEnd - received.size());
}

void sendHelloAndReadServerHello(std::shared_ptr<ProbeConnection> connection, Bytes clientHello, ProbeFinish finish)
{
    connection->send(std::move(clientHello), [connection, finish = std::move(finish)](std::error_code error) {
        if (error) {
            finish(ParsedServerHello::failed("Failed to send ClientHello: " +
                                             ConnectionErrorMapping::describe(error)));
            return;
        }
        readNext(connection, std::make_shared<DataAccumulatorBox>(), {}, finish);
    });
}

} // namespace sorvanite::HelloExchange
