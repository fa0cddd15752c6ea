#pragma once

#include "base/Bytes.h"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>

namespace sorvanite {

// Where one HTTP/1.1 request's body ends (RFC 9112 section 6): no body, a Content-Length, or
// chunked transfer coding, whose chunks, last chunk and trailer section are followed as they
// stream past. Nothing is buffered; lines of the chunked framing are limited in length.
class HttpRequestBody {
public:
    static HttpRequestBody none() { return HttpRequestBody(Kind::none, 0); }
    static HttpRequestBody contentLength(std::uint64_t length) { return HttpRequestBody(Kind::length, length); }
    static HttpRequestBody chunked() { return HttpRequestBody(Kind::chunked, 0); }

    // Of the next `bytes` that follow the head, how many still belong to this request's body;
    // the rest belong to whatever comes after. An error text for chunked framing that is
    // malformed or too long.
    std::expected<std::size_t, std::string> take(ByteView bytes);

    bool isComplete() const { return m_state == State::done; }

private:
    enum class Kind { none, length, chunked };
    enum class State { sizeLine, data, dataEnd, trailer, done, lengthBody };

    HttpRequestBody(Kind kind, std::uint64_t length);
    std::expected<void, std::string> endOfLine();

    Kind m_kind;
    State m_state;
    std::uint64_t m_remaining = 0;
    std::string m_line;
    bool m_sawCarriageReturn = false;
};

} // namespace sorvanite
