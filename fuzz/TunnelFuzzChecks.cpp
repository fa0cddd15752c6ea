/*
 * Checks the frame reader and the proxy request parser by building inputs whose right result is
 * known. Raw bytes must open no frame, while plaintexts sealed here with the same key must come
 * back unchanged up to the first damaged frame. A request head is parsed without and then with the
 * credential, and an accepted one is examined as the target would receive it.
 */
#include "TunnelFuzzChecks.h"

#include "base/Base64.h"
#include "tunnel/ProxyRequest.h"
#include "tunnel/TunnelFrameReader.h"
#include "tunnel/TunnelFrameWriter.h"

#include <algorithm>
#include <vector>

namespace sorvanite::fuzz {
namespace {

// Serves both as the value the parser must demand and as the text put into the inserted header, so
// the two always match.
const std::string kCredential = Base64::encode(asBytes("sorvanite:ab/+cdEFghIJklMNopQRstUVwxYZ0123"));

// A fixed key, 1, 8, 15 and so on up to 218, makes saved inputs repeat exactly; writer and reader
// must both take it from here.
SecureBytes fuzzKey()
{
    Bytes key(32);
    for (std::size_t i = 0; i < key.size(); ++i)
        key[i] = static_cast<std::uint8_t>(i * 7 + 1);
    return SecureBytes(key);
}

// Feeds `stream` in pieces; returns the plaintexts opened and whether a failure stopped reading.
struct ReadOutcome {
    std::vector<Bytes> plaintexts;
    bool failed = false;
    // Bytes still buffered at the end, or SIZE_MAX as a marker that the reader's sequence number
    // disagrees with the frames opened.
    std::size_t left = 0;
};

ReadOutcome readAll(ByteView stream, std::size_t piece)
{
    TunnelFrameReader reader(false);
    reader.setKey(fuzzKey());
    ReadOutcome outcome;
    for (std::size_t at = 0; at < stream.size() && !outcome.failed; at += piece) {
        reader.buffer().append(stream.subspan(at, std::min(piece, stream.size() - at)));
        // One piece can complete several frames, so the reader is drained before more is appended.
        // No outer value means failure, an empty inner one means that more bytes are needed.
        for (;;) {
            auto next = reader.next();
            if (!next) {
                outcome.failed = true;
                break;
            }
            if (!*next)
                break;
            outcome.plaintexts.push_back(std::move(**next));
        }
    }
    outcome.left = reader.buffer().size();
    // The sequence must advance once per opened frame and not for a refused one, so this is tested
    // after failures too.
    if (reader.expectedSequence() != outcome.plaintexts.size())
        outcome.failed = true, outcome.left = SIZE_MAX;
    return outcome;
}

bool lowerStartsWith(std::string_view line, std::string_view prefix)
{
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t'))
        line.remove_prefix(1);
    // Only the line is folded to lower case, so the prefix must be passed in lower case. Leading
    // blanks are skipped so that an indented proxy header is still caught.
    return line.size() >= prefix.size() && std::ranges::equal(line.substr(0, prefix.size()), prefix, {}, [](char c) {
               return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
           });
}

std::optional<std::string> checkAccepted(const ProxyRequest& request, ByteView rest)
{
    if (request.target.port == 0 || request.target.host.empty())
        return std::string("an accepted request without a host or port");
    if (request.isConnect)
        return request.rewrittenHead.empty() ? std::nullopt : std::optional<std::string>("a CONNECT with a rewritten head");
    const std::string& head = request.rewrittenHead;
    if (!head.ends_with("Connection: close\r\n\r\n"))
        return std::string("a rewritten head without its end");
    std::string_view lines(head);
    // Drops the CR LF of the closing blank line, leaving each remaining line with its own ending.
    // The test above guarantees that these two bytes exist.
    lines.remove_suffix(2);
    while (!lines.empty()) {
        auto end = lines.find("\r\n");
        if (end == std::string_view::npos)
            return std::string("a rewritten line without CR LF");
        auto line = lines.substr(0, end);
        // The explicit length of 3 keeps the NUL in the set; a plain literal would end before it.
        if (line.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos)
            return std::string("a bare CR, LF or NUL in a rewritten line");
        if (lowerStartsWith(line, "proxy-authorization:") || lowerStartsWith(line, "proxy-connection:"))
            return std::string("a proxy header passed on to the target");
        lines.remove_prefix(end + 2);
    }
    // The request is const, so the framing runs on a copy. A refusal to take the bytes is
    // accepted; only a count beyond those given is not.
    auto body = request.body;
    auto taken = body.take(rest);
    if (taken && *taken > rest.size())
        return std::string("the body framing took more than it was given");
    return std::nullopt;
}

} // namespace

std::optional<std::string> frameReaderViolation(ByteView input)
{
    if (input.empty())
        return std::nullopt;
    std::uint8_t control = input[0];
    // Gives pieces of 1, 4, 16 and so on up to 16384 bytes: a control byte of 0x06 has 3 in these
    // bits and gives 64.
    std::size_t piece = std::size_t{1} << (((control >> 1) & 0x07) * 2);
    ByteView rest = input.subspan(1);

    if ((control & 1) == 0) {
        auto outcome = readAll(rest, piece);
        if (outcome.left == SIZE_MAX)
            return std::string("the sequence moved without a frame");
        // Random bytes never open under the key; a stream that did not fail holds no whole frame.
        if (!outcome.plaintexts.empty())
            return std::string("a frame opened without being sealed");
        if (!outcome.failed && rest.size() >= 4) {
            std::uint32_t length = (std::uint32_t{rest[0]} << 24) | (std::uint32_t{rest[1]} << 16) |
                                   (std::uint32_t{rest[2]} << 8) | rest[3];
            // Without a failure the reader must still be waiting for a frame of permitted length.
            // A prefix of 00 00 00 20 means 32, so that is right only while fewer than 36 bytes
            // have arrived.
            if (length < 16 || length > 65600 || rest.size() >= 4 + length)
                return std::string("a bad or whole frame was neither refused nor opened");
        }
        return std::nullopt;
    }

    if (rest.empty())
        return std::nullopt;
    std::size_t flipAt = rest[0];
    rest = rest.subspan(1);
    TunnelFrameWriter writer(false);
    writer.setKey(fuzzKey());
    std::vector<Bytes> plaintexts;
    Bytes stream;
    std::size_t flippedFrame = SIZE_MAX;
    while (!rest.empty()) {
        // The length is cut to what is left: a length byte of 10 with three bytes after it gives a
        // three-byte plaintext. A zero gives an empty one and still uses up its length byte, so
        // the loop ends.
        std::size_t length = std::min<std::size_t>(rest[0], rest.size() - 1);
        plaintexts.emplace_back(rest.begin() + 1, rest.begin() + 1 + static_cast<std::ptrdiff_t>(length));
        rest = rest.subspan(1 + length);
        auto frame = writer.seal(plaintexts.back());
        if (!frame)
            return std::string("sealing failed");
        // Values below 16 flip nothing. Otherwise the low four bits pick the frame: 35 picks index
        // 3 and, in a frame of 28 bytes, flips byte 4 + 35 % 24 = 15. Skipping the four length
        // bytes keeps the frame's boundaries intact, so the damage must be found on opening. With
        // too few frames nothing is flipped.
        if (plaintexts.size() - 1 == flipAt % 16 && flipAt >= 16) {
            (*frame)[4 + flipAt % (frame->size() - 4)] ^= 0x01;
            flippedFrame = plaintexts.size() - 1;
        }
        stream.insert(stream.end(), frame->begin(), frame->end());
    }
    auto outcome = readAll(stream, piece);
    // Reading stops at the damaged frame, so a flip at index 3 leaves three opened frames; without
    // a flip SIZE_MAX yields to the full count.
    std::size_t expectOpened = std::min(flippedFrame, plaintexts.size());
    if (outcome.plaintexts.size() != expectOpened)
        return "opened " + std::to_string(outcome.plaintexts.size()) + " frames, expected " + std::to_string(expectOpened);
    // The count test above ensures that the second list is at least as long as the first, which
    // this form of std::equal relies on.
    if (!std::equal(outcome.plaintexts.begin(), outcome.plaintexts.end(), plaintexts.begin()))
        return std::string("a frame opened to other bytes than were sealed");
    if (outcome.failed != (flippedFrame != SIZE_MAX))
        return std::string(outcome.failed ? "an untouched stream failed" : "a flipped bit went unnoticed");
    return std::nullopt;
}

std::optional<std::string> proxyRequestViolation(ByteView input)
{
    std::string_view text = asText(input);
    auto bar = text.find('|');
    std::string_view head = text.substr(0, bar);
    ByteView rest = bar == std::string_view::npos ? ByteView() : asBytes(text.substr(bar + 1));

    auto plain = ProxyRequest::parse(asBytes(head), kCredential);
    if (plain)
        return std::string("a head without the credential was accepted");

    auto firstLine = head.find("\r\n");
    std::string withCredential(head.substr(0, firstLine));
    withCredential += "\r\nProxy-Authorization: Basic " + kCredential;
    if (firstLine != std::string_view::npos)
        withCredential += std::string(head.substr(firstLine));
    auto request = ProxyRequest::parse(asBytes(withCredential), kCredential);
    // Refusing a malformed head is a correct result; only accepted requests have properties to
    // check.
    if (!request)
        return std::nullopt;
    return checkAccepted(*request, rest);
}

} // namespace sorvanite::fuzz
