/*
 * Splits a URL text once, in parse, into pairs of offset and length, from which the accessors cut
 * views of the stored text on demand. parse refuses unusable bytes first, then cuts off the
 * fragment, the query, the scheme and the authority in that order, and what is left is the path.
 * splitAuthority handles the part after "//" and can still refuse the whole URL. The ranges are
 * offsets, not pointers, so they stay right when a Url is copied or moved, as long as its text
 * does not change.
 */
#include "base/Url.h"

#include "base/Hex.h"
#include "base/UnicodeText.h"

namespace sorvanite {
namespace {

bool isAsciiLetter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool isAsciiDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool isSchemeCharacter(char c)
{
    return isAsciiLetter(c) || isAsciiDigit(c) || c == '+' || c == '-' || c == '.';
}

bool hasForbiddenCharacter(std::string_view text)
{
    for (char c : text) {
        // char may be signed: compared as it is, a byte of 0x80 or more could be negative and
        // count as a control character. Such bytes pass here and are left to the UTF-8 check in
        // parse.
        auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte == 0x7F)
            return true;
    }
    return false;
}

// Length of the scheme at the start of `text` (without its ":"), or 0 when there is none.
std::size_t schemeLength(std::string_view text)
{
    if (text.empty() || !isAsciiLetter(text[0]))
        return 0;
    std::size_t i = 1;
    while (i < text.size() && isSchemeCharacter(text[i]))
        ++i;
    // The run must stop exactly at a ":". "mailto:x" gives 6, "path/a:b" stops at "/" and gives 0,
    // and "host:80" reads as the scheme "host".
    return i < text.size() && text[i] == ':' ? i : 0;
}

} // namespace

std::string percentDecoded(std::string_view text)
{
    if (text.find('%') == std::string_view::npos)
        return std::string(text);
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Both digits must lie inside the text: "%41" becomes "A", while "%4" is kept. Decoded
        // bytes are not scanned again, so "%2541" gives "%41".
        if (text[i] == '%' && i + 2 < text.size()) {
            if (auto byte = Hex::decode(text.substr(i + 1, 2))) {
                out.push_back(static_cast<char>(byte->front()));
                i += 2;
                continue;
            }
        }
        out.push_back(text[i]);
    }
    return out;
}

std::optional<Url> Url::parse(std::string_view text)
{
    if (text.empty() || hasForbiddenCharacter(text) || !UnicodeText::isValidUtf8(text))
        return std::nullopt;
    Url url{std::string(text)};

    // fragment and query first: "#" ends everything, "?" ends the authority and the path.
    std::size_t end = text.size();
    if (auto hash = text.find('#'); hash != std::string_view::npos) {
        url.m_fragment = {hash + 1, end - hash - 1, true};
        end = hash;
    }
    // Searched only before the "#": in "a?b#c?d" the query is "b" and the fragment "c?d".
    if (auto question = text.substr(0, end).find('?'); question != std::string_view::npos) {
        url.m_query = {question + 1, end - question - 1, true};
        end = question;
    }

    std::size_t position = 0;
    if (std::size_t length = schemeLength(text.substr(0, end)); length > 0) {
        url.m_scheme = {0, length, true};
        position = length + 1;
    }
    std::string_view rest = text.substr(position, end - position);
    if (rest.starts_with("//")) {
        std::size_t authorityBegin = position + 2;
        std::size_t authorityEnd = text.substr(0, end).find('/', authorityBegin);
        if (authorityEnd == std::string_view::npos)
            authorityEnd = end;
        if (!url.splitAuthority(authorityBegin, authorityEnd))
            return std::nullopt;
        position = authorityEnd;
    }
    url.m_path = {position, end - position, true};
    return url;
}

bool Url::splitAuthority(std::size_t begin, std::size_t end)
{
    std::string_view authority = std::string_view(m_text).substr(begin, end - begin);
    std::size_t hostBegin = begin;
    // The last "@" ends the user information, as browsers read it.
    if (auto at = authority.rfind('@'); at != std::string_view::npos) {
        // `at` counts from the start of the authority, hence the added `begin`. "a@b@c" gives the
        // user information "a@b" and the host "c".
        m_userInfo = {begin, at, true};
        hostBegin = begin + at + 1;
    }
    std::string_view hostAndPort = std::string_view(m_text).substr(hostBegin, end - hostBegin);
    std::size_t portSeparator = std::string_view::npos;
    if (hostAndPort.starts_with('[')) {
        auto close = hostAndPort.find(']');
        if (close == std::string_view::npos)
            return false;
        // In "[::1]:80" `close` is 4, so the host is the 3 characters between the brackets. The
        // colons inside are never taken for the port separator, which may only follow the "]"
        // directly.
        m_host = {hostBegin + 1, close - 1, true};
        if (close + 1 < hostAndPort.size()) {
            if (hostAndPort[close + 1] != ':')
                return false;
            portSeparator = close + 1;
        }
    } else {
        portSeparator = hostAndPort.find(':');
        std::size_t hostLength = portSeparator == std::string_view::npos ? hostAndPort.size() : portSeparator;
        // A name holds no ":" (only a bracketed literal does) and no brackets.
        if (hostAndPort.substr(0, hostLength).find_first_of("[]") != std::string_view::npos)
            return false;
        m_host = {hostBegin, hostLength, true};
    }
    if (portSeparator != std::string_view::npos) {
        // An empty port is accepted: "host:" has a port that is present with length 0. A second
        // colon outside brackets fails the digit test.
        std::string_view port = hostAndPort.substr(portSeparator + 1);
        for (char c : port) {
            if (!isAsciiDigit(c))
                return false;
        }
        m_port = {hostBegin + portSeparator + 1, port.size(), true};
    }
    return true;
}

std::optional<std::string_view> Url::slice(const Range& range) const
{
    if (!range.present)
        return std::nullopt;
    return std::string_view(m_text).substr(range.begin, range.length);
}

std::optional<std::string> Url::user() const
{
    auto userInfo = slice(m_userInfo);
    if (!userInfo)
        return std::nullopt;
    // Cut before decoding, so that an escaped colon stays in the name: "a%3Ab:c" gives "a:b".
    // Without a ":" the whole user information is the name.
    return percentDecoded(userInfo->substr(0, userInfo->find(':')));
}

std::optional<std::string> Url::host() const
{
    auto host = slice(m_host);
    if (!host || host->empty())
        return std::nullopt;
    return percentDecoded(*host);
}

std::string Url::lastPathComponent() const
{
    // Decoding comes before the split, so an escaped slash separates segments too: "/a%2Fb" gives
    // "b".
    std::string decoded = percentDecoded(path());
    if (decoded.empty())
        return {};
    std::string_view view = decoded;
    // One character is always left, so that "//" ends as "/" and is still told apart from an empty
    // path.
    while (view.size() > 1 && view.ends_with('/'))
        view.remove_suffix(1);
    if (view == "/")
        return "/";
    auto slash = view.rfind('/');
    return std::string(slash == std::string_view::npos ? view : view.substr(slash + 1));
}

std::string percentEncoded(std::string_view text, std::string_view alsoKept)
{
    static constexpr std::string_view kUnreserved = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~";
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (kUnreserved.find(c) != std::string_view::npos || alsoKept.find(c) != std::string_view::npos) {
            out.push_back(c);
            continue;
        }
        // Unsigned, so that the shift gives an index from 0 to 15 for bytes of 0x80 and up as
        // well.
        auto byte = static_cast<unsigned char>(c);
        out.push_back('%');
        out.push_back(kHex[byte >> 4]);
        out.push_back(kHex[byte & 0x0F]);
    }
    return out;
}

} // namespace sorvanite
