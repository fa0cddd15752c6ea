#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace sorvanite {

// A URL reference split by RFC 3986 without normalising anything: the text is kept exactly as it
// was given and every component is a slice of it. Only `user()`, `host()` and
// `lastPathComponent()` decode percent escapes, as a reader of those parts expects.
//
// Refused: the empty text, invalid UTF-8, ASCII control characters and spaces, a "[" host
// without its "]", a bracket in a host name, and a port that is not made of digits.
class Url {
public:
    static std::optional<Url> parse(std::string_view text);

    // The text as given.
    const std::string& absoluteString() const { return m_text; }

    std::optional<std::string_view> scheme() const { return slice(m_scheme); }
    // The user name of the authority (before the first ":" of the user information), decoded;
    // none without user information.
    std::optional<std::string> user() const;
    // The host, decoded, without the brackets of an IP literal; none when the URL has no
    // authority or its host is empty.
    std::optional<std::string> host() const;
    std::optional<std::string_view> port() const { return slice(m_port); }
    std::string_view path() const { return std::string_view(m_text).substr(m_path.begin, m_path.length); }
    std::optional<std::string_view> query() const { return slice(m_query); }
    std::optional<std::string_view> fragment() const { return slice(m_fragment); }

    // The last segment of the decoded path with trailing "/" removed; "/" for the root path and
    // the empty text for an empty path.
    std::string lastPathComponent() const;

    // Two URLs are equal when their texts are.
    bool operator==(const Url& other) const { return m_text == other.m_text; }

private:
    struct Range {
        std::size_t begin = 0;
        std::size_t length = 0;
        bool present = false;
    };

    explicit Url(std::string text) : m_text(std::move(text)) {}
    std::optional<std::string_view> slice(const Range& range) const;
    bool splitAuthority(std::size_t begin, std::size_t end);

    std::string m_text;
    Range m_scheme;
    Range m_userInfo;
    Range m_host;
    Range m_port;
    Range m_path;
    Range m_query;
    Range m_fragment;
};

// Keeps ASCII letters, digits, "-._~" and the characters of `alsoKept`; writes every other byte as
// "%" and two upper-case hexadecimal digits.
std::string percentEncoded(std::string_view text, std::string_view alsoKept = {});

// Replaces every "%" followed by two hexadecimal digits with the byte they name; other text,
// including a "%" without two digits after it, is kept.
std::string percentDecoded(std::string_view text);

} // namespace sorvanite
