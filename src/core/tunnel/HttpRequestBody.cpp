/*
 * Finds the end of a request body with a state machine that can stop and resume at any byte.
 * take() skips counted bytes in bulk and gathers framing lines byte by byte; at each CRLF,
 * endOfLine() reads the line and picks the next state. The state, the count left and a partial
 * line live in members between calls.
 */
#include "tunnel/HttpRequestBody.h"

#include "base/Hex.h"

namespace sorvanite {
namespace {

constexpr std::size_t kMaximumLineLength = 8192;


} // namespace

HttpRequestBody::HttpRequestBody(Kind kind, std::uint64_t length)
    : m_kind(kind)
    , m_state(kind == Kind::chunked ? State::sizeLine : (length > 0 ? State::lengthBody : State::done))
    , m_remaining(length)
{
}

// chunk-size [ chunk-ext ] CRLF, the CRLF after chunk data, and trailer lines up to an empty one.
std::expected<void, std::string> HttpRequestBody::endOfLine()
{
    std::string line = std::move(m_line);
    m_line.clear();
    switch (m_state) {
    case State::sizeLine: {
        std::size_t digits = 0;
        std::uint64_t size = 0;
        while (digits < line.size() && Hex::digitValue(line[digits]) >= 0) {
            // Fifteen hex digits stay below 2^60, so the sum cannot overflow 64 bits. Leading
            // zeros count towards the limit too.
            if (digits == 15)
                return std::unexpected(std::string("chunk size too large"));
            // For "1a;x" the size goes 1, then 1 * 16 + 10 = 26, and the loop stops at ';'.
            size = size * 16 + static_cast<std::uint64_t>(Hex::digitValue(line[digits]));
            ++digits;
        }
        // An extension or blank may follow the digits and is ignored; "5g" and an empty line are
        // refused.
        if (digits == 0 || (digits < line.size() && line[digits] != ';' && line[digits] != ' ' && line[digits] != '\t'))
            return std::unexpected(std::string("malformed chunk size"));
        m_remaining = size;
        m_state = size == 0 ? State::trailer : State::data;
        return {};
    }
    case State::dataEnd:
        // Only the CRLF may follow the data, so the line before it must be empty.
        if (!line.empty())
            return std::unexpected(std::string("chunk data longer than its size"));
        m_state = State::sizeLine;
        return {};
    case State::trailer:
        if (line.empty())
            m_state = State::done;
        return {};
    default:
        return {};
    }
}

std::expected<std::size_t, std::string> HttpRequestBody::take(ByteView bytes)
{
    std::size_t used = 0;
    while (used < bytes.size() && m_state != State::done) {
        if (m_state == State::lengthBody || m_state == State::data) {
            // The minimum is taken in 64 bits before narrowing, so a huge count is not cut short.
            // It is at least 1, as neither state is entered with nothing remaining.
            auto count = static_cast<std::size_t>(std::min<std::uint64_t>(m_remaining, bytes.size() - used));
            used += count;
            m_remaining -= count;
            if (m_remaining == 0)
                m_state = m_state == State::lengthBody ? State::done : State::dataEnd;
            continue;
        }
        char c = static_cast<char>(bytes[used++]);
        // The flag is a member, so a CR ending one call is matched with the LF that starts the
        // next.
        if (m_sawCarriageReturn) {
            if (c != '\n')
                return std::unexpected(std::string("bare CR in chunked framing"));
            m_sawCarriageReturn = false;
            if (auto ended = endOfLine(); !ended)
                return std::unexpected(ended.error());
            continue;
        }
        if (c == '\r') {
            m_sawCarriageReturn = true;
            continue;
        }
        if (c == '\n' || c == '\0')
            return std::unexpected(std::string("bare LF or NUL in chunked framing"));
        if (m_line.size() >= kMaximumLineLength)
            return std::unexpected(std::string("chunked framing line too long"));
        m_line.push_back(c);
    }
    // Less than was given only once the body is done: with 5 bytes left and 8 given, this is 5.
    return used;
}

} // namespace sorvanite
