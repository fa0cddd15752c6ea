/*
 * Turns the raw head of a proxy request into a target to connect to, or into the refusal to answer
 * with. The head passes through in a fixed order: text checks, splitting into lines, the
 * credential, then the method. A CONNECT yields just its target, while the other accepted methods
 * go through absoluteForm, which also writes the head to send on and settles how the body is
 * framed. The helpers mostly pass views into the caller's bytes, so those bytes must stay in place
 * until parsing returns; what the result keeps of the rewritten head is a copy.
 */
#include "tunnel/ProxyRequest.h"

#include "base/UnicodeText.h"
#include "base/Url.h"
#include "crypto/ConstantTime.h"

#include <algorithm>
#include <array>
#include <vector>

namespace sorvanite {
namespace {

using Refusal = ProxyRequest::Refusal;

std::string_view trimSpacesAndTabs(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

char lowerAscii(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool startsWithIgnoringCase(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size() &&
           std::ranges::equal(text.substr(0, prefix.size()), prefix, {}, lowerAscii, lowerAscii);
}

bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && startsWithIgnoringCase(a, b);
}

// A header line's name, lower-cased comparison: "name:" at the start of the trimmed line.
bool isHeader(std::string_view line, std::string_view lowerNameWithColon)
{
    // Blanks before the name are ignored, so an indented line is recognised, and dropped where
    // needed, like any other.
    return startsWithIgnoringCase(trimSpacesAndTabs(line), lowerNameWithColon);
}

std::string_view headerValue(std::string_view line)
{
    // Only the first colon separates, so "Host: a:80" gives "a:80"; a line without a colon gives
    // an empty value.
    auto colon = line.find(':');
    return trimSpacesAndTabs(colon == std::string_view::npos ? std::string_view() : line.substr(colon + 1));
}

// The result holds at least one element, even for empty input, which lets parse() use front() and
// begin() + 1 unchecked. The blank end of a head shows up as empty elements: "a\r\nb\r\n\r\n"
// gives "a", "b", "" and "".
std::vector<std::string_view> splitLines(std::string_view head)
{
    std::vector<std::string_view> lines;
    for (;;) {
        auto end = head.find("\r\n");
        lines.push_back(head.substr(0, end));
        if (end == std::string_view::npos)
            return lines;
        head.remove_prefix(end + 2);
    }
}

std::vector<std::string_view> requestLineParts(std::string_view line)
{
    std::vector<std::string_view> parts;
    for (;;) {
        // A run of spaces counts as one separator, and a line of nothing but spaces gives no parts
        // at all.
        while (!line.empty() && line.front() == ' ')
            line.remove_prefix(1);
        if (line.empty())
            return parts;
        auto end = line.find(' ');
        parts.push_back(line.substr(0, end));
        if (end == std::string_view::npos)
            return parts;
        line.remove_prefix(end);
    }
}

// Authorization: credentials = auth-scheme 1*SP token68 (RFC 9110 section 11.4).
bool credentialMatches(std::string_view line, std::string_view expected)
{
    std::string_view value = headerValue(line);
    auto space = value.find_first_of(" \t");
    if (space == std::string_view::npos || !equalsIgnoringCase(value.substr(0, space), "basic"))
        return false;
    // The scheme matches in any case, but what follows the blanks must match exactly.
    std::string_view presented = trimSpacesAndTabs(value.substr(space));
    // Lengths are compared first, so equalMask gets two views of the same size.
    if (presented.size() != expected.size())
        return false;
    return ConstantTime::equalMask(asBytes(presented), asBytes(expected)) == 0xFF;
}

std::string upperAscii(std::string_view text)
{
    std::string upper(text);
    for (auto& c : upper) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    }
    return upper;
}

std::optional<std::uint64_t> decimal(std::string_view text)
{
    // Eighteen digits stay below 10^18, which fits in 64 bits, so the loop below cannot overflow.
    // Signs, blanks and empty text give no value.
    if (text.empty() || text.size() > 18 || !std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text)
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    return value;
}

// RFC 9112 section 6.3: Transfer-Encoding ending in chunked, else Content-Length, else no body.
std::expected<HttpRequestBody, Refusal> bodyFraming(const std::vector<std::string_view>& headerLines)
{
    std::optional<std::uint64_t> length;
    std::optional<std::string> codings;
    for (auto line : headerLines) {
        if (isHeader(line, "content-length:")) {
            auto value = decimal(headerValue(line));
            // Repeated lengths must agree as numbers: "5" and "05" pass, "5" and "6" are refused,
            // and so is a list such as "5, 5", since a comma is no digit.
            if (!value || (length && *length != *value))
                return std::unexpected(Refusal::badRequest);
            length = value;
        } else if (isHeader(line, "transfer-encoding:")) {
            // Several lines form one list in their order: "gzip" followed by "chunked" becomes
            // "gzip,chunked", whose last coding decides below.
            codings = codings ? *codings + "," + std::string(headerValue(line)) : std::string(headerValue(line));
        }
    }
    if (codings) {
        std::string_view all = *codings;
        auto comma = all.rfind(',');
        std::string_view last = trimSpacesAndTabs(comma == std::string_view::npos ? all : all.substr(comma + 1));
        // A length next to a transfer coding is refused even when the coding ends in chunked,
        // because the two could disagree on where the body ends.
        if (length || !equalsIgnoringCase(last, "chunked"))
            return std::unexpected(Refusal::badRequest);
        return HttpRequestBody::chunked();
    }
    return length ? HttpRequestBody::contentLength(*length) : HttpRequestBody::none();
}

std::expected<ProxyRequest, Refusal> absoluteForm(std::string_view method, std::string_view target,
                                                  std::optional<std::string_view> version,
                                                  const std::vector<std::string_view>& lines)
{
    auto url = Url::parse(target);
    if (!url)
        return std::unexpected(Refusal::methodNotAllowed);
    auto host = url->host();
    if (!host || host->empty())
        return std::unexpected(Refusal::methodNotAllowed);

    // Zero means that no usable port was written; the scheme then decides.
    std::uint16_t port = 0;
    if (auto written = url->port()) {
        auto value = decimal(*written);
        if (value && *value >= 1 && *value <= 65535)
            port = static_cast<std::uint16_t>(*value);
    }
    if (port == 0)
        port = equalsIgnoringCase(url->scheme().value_or(""), "https") ? 443 : 80;

    std::string requestTarget = url->path().empty() ? std::string("/") : std::string(url->path());
    if (auto query = url->query(); query && !query->empty())
        requestTarget += "?" + std::string(*query);

    std::vector<std::string_view> kept;
    bool hasHost = false;
    // Starts after the request line, which is written anew. Empty lines must go, since one copied
    // into the new head would end it early, and the proxy credential must not reach the target.
    for (std::size_t i = 1; i < lines.size(); ++i) {
        auto line = lines[i];
        if (line.empty() || isHeader(line, "proxy-authorization:") || isHeader(line, "proxy-connection:") ||
            isHeader(line, "connection:"))
            continue;
        hasHost = hasHost || isHeader(line, "host:");
        kept.push_back(line);
    }
    // Framing is judged on the very lines that are sent on.
    auto body = bodyFraming(kept);
    if (!body)
        return std::unexpected(body.error());

    std::string rewritten = std::string(method) + " " + requestTarget + " " + std::string(version.value_or("HTTP/1.1")) + "\r\n";
    for (auto line : kept)
        rewritten.append(line).append("\r\n");
    if (!hasHost) {
        // An IPv6 literal keeps its brackets in a Host line.
        std::string hostText = host->find(':') != std::string::npos ? "[" + *host + "]" : *host;
        rewritten += "Host: " + hostText + (port == 80 ? "" : ":" + std::to_string(port)) + "\r\n";
    }
    rewritten += "Connection: close\r\n\r\n";

    ProxyRequest request;
    // The host is moved from here, so the Host line above has to be built first.
    request.target = TunnelTarget{std::move(*host), port};
    request.rewrittenHead = std::move(rewritten);
    request.body = *body;
    return request;
}

} // namespace

std::expected<ProxyRequest, Refusal> ProxyRequest::parse(ByteView head, std::string_view expectedCredential)
{
    std::string_view text = asText(head);
    if (!UnicodeText::isValidUtf8(text))
        return std::unexpected(Refusal::badRequest);
    auto lines = splitLines(text);
    for (auto line : lines) {
        // Splitting consumed every CR LF pair, so a CR or LF still found stands alone. The
        // explicit length of 3 keeps the NUL in the set, as it would otherwise end the literal.
        if (line.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos)
            return std::unexpected(Refusal::badRequest);
    }
    auto parts = requestLineParts(lines.front());
    if (parts.size() < 2)
        return std::unexpected(Refusal::badRequest);

    // The first such line decides; the credential is checked before the method and target, so
    // without it their errors are not revealed.
    auto authorization = std::find_if(lines.begin() + 1, lines.end(),
                                      [](std::string_view line) { return isHeader(line, "proxy-authorization:"); });
    if (authorization == lines.end() || !credentialMatches(*authorization, expectedCredential))
        return std::unexpected(Refusal::proxyAuthenticationRequired);

    // The upper-cased form is also what the rewritten head carries: "get" is sent on as "GET".
    std::string method = upperAscii(parts[0]);
    if (method == "CONNECT") {
        auto target = TunnelTarget::parse(parts[1]);
        if (!target || target->host.empty())
            return std::unexpected(Refusal::badRequest);
        ProxyRequest request;
        request.isConnect = true;
        request.target = std::move(*target);
        return request;
    }
    static constexpr std::array<std::string_view, 7> absoluteMethods{"GET", "HEAD", "POST", "PUT",
                                                                     "DELETE", "PATCH", "OPTIONS"};
    if (std::ranges::find(absoluteMethods, method) == absoluteMethods.end())
        return std::unexpected(Refusal::methodNotAllowed);
    // Stays unset for a request line of two parts, and the rewritten head then says HTTP/1.1.
    std::optional<std::string_view> version;
    if (parts.size() > 2)
        version = parts[2];
    return absoluteForm(method, parts[1], version, lines);
}

} // namespace sorvanite
