#pragma once

#include "base/Bytes.h"
#include "tls/ProbeConnection.h"
#include "tls/ProbeFinish.h"

#include <cstddef>
#include <memory>

// Sends the hand-built ClientHello on a ready connection and reads until the ServerHello parser
// answers. Runs on the connection's strand; always ends in exactly one call of
// `finish` (which may be a call that the probe's guard drops).
namespace sorvanite::HelloExchange {

inline constexpr std::size_t maximumChunk = 16384;
inline constexpr std::size_t minimumChunk = 5;

// Must be called on the connection's strand.
void sendHelloAndReadServerHello(std::shared_ptr<ProbeConnection> connection, Bytes clientHello, ProbeFinish finish);

// How many bytes the next receive waits for at least, given what arrived so far: 5, but never more than the first record still lacks, so that a record whose last few
// bytes trickle in is answered as soon as it is complete instead of when the peer sends more.
std::size_t nextMinimum(ByteView received);

} // namespace sorvanite::HelloExchange
