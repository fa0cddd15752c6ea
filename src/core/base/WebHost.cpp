#include "base/WebHost.h"

#include "base/Url.h"

#include <algorithm>
#include <arpa/inet.h>
#include <array>
#include <cctype>
#include <cstdint>
#include <unicode/uidna.h>
#include <vector>

namespace sorvanite::WebHost {
namespace {

// Longer hosts are refused rather than handed to ICU, whose lengths are 32-bit.
constexpr std::size_t kLongestHost = 64 * 1024;
constexpr std::uint64_t kBeyondIPv4 = std::uint64_t(1) << 32;
// What the URL Standard leaves unchecked in IDNA: hyphen placement and DNS lengths.
constexpr std::uint32_t kIgnoredErrors = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG
    | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG | UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN
    | UIDNA_ERROR_HYPHEN_3_4;

bool isAsciiAlpha(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isAsciiDigit(char c)
{
    return c >= '0' && c <= '9';
}

char asciiLower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool isSpecialScheme(std::string_view scheme)
{
    // "file" is special too, but its hosts are local and never looked up.
    return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "ftp";
}

// A code point that may not appear in a domain once it is in ASCII.
bool isForbiddenDomainCodePoint(char c)
{
    auto u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u == 0x7F)
        return true;
    return std::string_view("#%/:<>?@[\\]^|").find(c) != std::string_view::npos;
}

std::vector<std::string_view> splitAtDots(std::string_view text)
{
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (;;) {
        std::size_t dot = text.find('.', start);
        if (dot == std::string_view::npos) {
            parts.push_back(text.substr(start));
            return parts;
        }
        parts.push_back(text.substr(start, dot - start));
        start = dot + 1;
    }
}

// One part of an IPv4 address: decimal, octal after a leading "0", hexadecimal after "0x"; values
// beyond 32 bits are held at 2^32 (too large for any part). None when a digit does not fit.
std::optional<std::uint64_t> ipv4Number(std::string_view text)
{
    if (text.empty())
        return std::nullopt;
    unsigned radix = 10;
    if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
        radix = 16;
    } else if (text.size() >= 2 && text[0] == '0') {
        text.remove_prefix(1);
        radix = 8;
    }
    std::uint64_t value = 0;
    for (char c : text) {
        unsigned digit = 0;
        if (isAsciiDigit(c))
            digit = static_cast<unsigned>(c - '0');
        else if (c >= 'a' && c <= 'f')
            digit = static_cast<unsigned>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            digit = static_cast<unsigned>(c - 'A' + 10);
        else
            return std::nullopt;
        if (digit >= radix)
            return std::nullopt;
        value = std::min(kBeyondIPv4, value * radix + digit);
    }
    return value;
}

// Whether the last label (a trailing empty one set aside) is a number, which makes the host an
// IPv4 address or nothing.
bool endsInANumber(std::string_view host)
{
    auto parts = splitAtDots(host);
    if (parts.back().empty()) {
        if (parts.size() == 1)
            return false;
        parts.pop_back();
    }
    std::string_view last = parts.back();
    if (!last.empty() && std::ranges::all_of(last, isAsciiDigit))
        return true;
    return ipv4Number(last).has_value();
}

std::optional<std::string> parseIPv4(std::string_view host)
{
    auto parts = splitAtDots(host);
    if (parts.back().empty() && parts.size() > 1)
        parts.pop_back();
    if (parts.size() > 4)
        return std::nullopt;
    std::vector<std::uint64_t> numbers;
    for (auto part : parts) {
        auto number = ipv4Number(part);
        if (!number)
            return std::nullopt;
        numbers.push_back(*number);
    }
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
        if (numbers[i] > 255)
            return std::nullopt;
    }
    std::uint64_t lastLimit = std::uint64_t(1) << (8 * (5 - numbers.size()));
    if (numbers.back() >= lastLimit)
        return std::nullopt;
    std::uint64_t address = numbers.back();
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i)
        address += numbers[i] << (8 * (3 - i));
    std::string text;
    for (int shift = 24; shift >= 0; shift -= 8) {
        if (!text.empty())
            text.push_back('.');
        text += std::to_string(address >> shift & 0xFF);
    }
    return text;
}

// An IPv6 address in brackets, its eight pieces in lower-case hexadecimal without leading zeros
// and the first longest run of two or more zero pieces written "::".
std::optional<std::string> parseIPv6(std::string_view inside)
{
    std::string text(inside);
    std::array<std::uint8_t, 16> bytes{};
    if (::inet_pton(AF_INET6, text.c_str(), bytes.data()) != 1)
        return std::nullopt;
    std::array<unsigned, 8> pieces{};
    for (std::size_t i = 0; i < 8; ++i)
        pieces[i] = unsigned(bytes[2 * i]) << 8 | bytes[2 * i + 1];
    std::size_t bestStart = 8;
    std::size_t bestLength = 1;
    for (std::size_t i = 0; i < 8;) {
        std::size_t length = 0;
        while (i + length < 8 && pieces[i + length] == 0)
            ++length;
        if (length > bestLength) {
            bestStart = i;
            bestLength = length;
        }
        i += std::max<std::size_t>(length, 1);
    }
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out = "[";
    for (std::size_t i = 0; i < 8; ++i) {
        if (i == bestStart) {
            out += i == 0 ? "::" : ":";
            i += bestLength - 1;
            continue;
        }
        std::string piece;
        for (unsigned value = pieces[i]; value != 0 || piece.empty(); value >>= 4)
            piece.insert(piece.begin(), kDigits[value & 0xF]);
        out += piece;
        if (i < 7)
            out.push_back(':');
    }
    out.push_back(']');
    return out;
}

const UIDNA* webIdna()
{
    static const UIDNA* idna = [] {
        UErrorCode status = U_ZERO_ERROR;
        return uidna_openUTS46(UIDNA_NONTRANSITIONAL_TO_ASCII | UIDNA_NONTRANSITIONAL_TO_UNICODE | UIDNA_CHECK_BIDI
                                   | UIDNA_CHECK_CONTEXTJ,
                               &status);
    }();
    return idna;
}

// UTS 46 processing to ASCII as the URL Standard asks for it: non-transitional, bidirectional
// and joiner rules checked, hyphen placement and DNS lengths not checked.
std::optional<std::string> domainToAscii(std::string_view domain)
{
    // ASCII without an "xn--" label maps to its lower case alone (the standard says as much), and
    // most hosts are such: ICU is left out for them.
    bool allAscii = std::ranges::all_of(domain, [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (allAscii && domain.size() <= kLongestHost) {
        std::string lowered;
        lowered.reserve(domain.size());
        for (char c : domain)
            lowered.push_back(asciiLower(c));
        bool punycode = lowered.starts_with("xn--") || lowered.find(".xn--") != std::string::npos;
        if (!punycode)
            return lowered.empty() ? std::nullopt : std::optional<std::string>(std::move(lowered));
    }
    const UIDNA* idna = webIdna();
    if (!idna || domain.size() > kLongestHost)
        return std::nullopt;
    std::string ascii(domain.size() * 4 + 16, '\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
        UErrorCode status = U_ZERO_ERROR;
        UIDNAInfo info = UIDNA_INFO_INITIALIZER;
        int32_t length = uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<int32_t>(domain.size()), ascii.data(),
                                                static_cast<int32_t>(ascii.size()), &info, &status);
        if (status == U_BUFFER_OVERFLOW_ERROR) {
            ascii.assign(static_cast<std::size_t>(length), '\0');
            continue;
        }
        if (U_FAILURE(status) || (info.errors & ~kIgnoredErrors) != 0 || length <= 0)
            return std::nullopt;
        ascii.resize(static_cast<std::size_t>(length));
        return ascii;
    }
    return std::nullopt;
}

// The bytes of a label that needs none of the standard's steps.
constexpr auto kLabelByte = [] {
    std::array<bool, 256> table{};
    for (int c = 'a'; c <= 'z'; ++c)
        table[static_cast<std::size_t>(c)] = true;
    for (int c = '0'; c <= '9'; ++c)
        table[static_cast<std::size_t>(c)] = true;
    table['-'] = true;
    return table;
}();

} // namespace

bool isCanonicalHost(std::string_view host)
{
    std::size_t end = 0;
    std::size_t labelStart = 0;
    for (;;) {
        labelStart = end;
        while (end < host.size() && kLabelByte[static_cast<unsigned char>(host[end])])
            ++end;
        std::string_view label = host.substr(labelStart, end - labelStart);
        if (label.empty() || label.starts_with("xn--"))
            return false;
        if (end == host.size())
            break;
        if (host[end] != '.')
            return false;
        ++end;
    }
    return !isAsciiDigit(host[labelStart]) && host.size() <= kLongestHost;
}

std::optional<std::string> parseHost(std::string_view host)
{
    if (host.empty() || host.size() > kLongestHost)
        return std::nullopt;
    if (host.front() == '[') {
        if (host.size() < 2 || host.back() != ']')
            return std::nullopt;
        return parseIPv6(host.substr(1, host.size() - 2));
    }
    auto ascii = domainToAscii(percentDecoded(host));
    if (!ascii || std::ranges::any_of(*ascii, isForbiddenDomainCodePoint))
        return std::nullopt;
    if (endsInANumber(*ascii))
        return parseIPv4(*ascii);
    return ascii;
}

std::optional<std::string> ofAddress(std::string_view address)
{
    // Leading and trailing C0 controls and spaces go, and so do tabs and line breaks anywhere.
    while (!address.empty() && static_cast<unsigned char>(address.front()) <= 0x20)
        address.remove_prefix(1);
    while (!address.empty() && static_cast<unsigned char>(address.back()) <= 0x20)
        address.remove_suffix(1);
    std::string input;
    input.reserve(std::min(address.size(), kLongestHost));
    for (char c : address) {
        if (c != '\t' && c != '\n' && c != '\r')
            input.push_back(c);
    }
    std::string_view rest = input;

    if (rest.empty() || !isAsciiAlpha(rest.front()))
        return std::nullopt;
    std::size_t colon = 0;
    while (colon < rest.size() && (std::isalnum(static_cast<unsigned char>(rest[colon])) || rest[colon] == '+'
                                   || rest[colon] == '-' || rest[colon] == '.'))
        ++colon;
    if (colon == rest.size() || rest[colon] != ':')
        return std::nullopt;
    std::string scheme;
    for (char c : rest.substr(0, colon))
        scheme.push_back(asciiLower(c));
    if (!isSpecialScheme(scheme))
        return std::nullopt;
    rest.remove_prefix(colon + 1);

    // Any run of slashes and backslashes, or none, leads to the authority, which ends at the
    // next slash, backslash, "?" or "#".
    while (!rest.empty() && (rest.front() == '/' || rest.front() == '\\'))
        rest.remove_prefix(1);
    std::string_view authority = rest.substr(0, rest.find_first_of("/\\?#"));
    if (std::size_t at = authority.rfind('@'); at != std::string_view::npos)
        authority.remove_prefix(at + 1);

    bool insideBrackets = false;
    std::size_t portStart = std::string_view::npos;
    for (std::size_t i = 0; i < authority.size(); ++i) {
        char c = authority[i];
        if (c == '[')
            insideBrackets = true;
        else if (c == ']')
            insideBrackets = false;
        else if (c == ':' && !insideBrackets) {
            portStart = i;
            break;
        }
    }
    std::string_view host = authority.substr(0, portStart);
    if (host.empty())
        return std::nullopt;
    if (portStart != std::string_view::npos) {
        std::string_view port = authority.substr(portStart + 1);
        if (!std::ranges::all_of(port, isAsciiDigit))
            return std::nullopt;
        std::uint64_t value = 0;
        for (char c : port)
            value = std::min<std::uint64_t>(65536, value * 10 + static_cast<unsigned>(c - '0'));
        if (value > 65535)
            return std::nullopt;
    }
    return parseHost(host);
}

std::optional<std::string_view> canonicalHostOf(std::string_view address)
{
    // The schemes are short: the colon is looked for among the first few bytes only.
    std::size_t colon = 0;
    while (colon < address.size() && colon < 6 && address[colon] != ':')
        ++colon;
    if (colon == address.size() || address[colon] != ':' || !isSpecialScheme(address.substr(0, colon)))
        return std::nullopt;
    std::size_t begin = colon + 1;
    while (begin < address.size() && (address[begin] == '/' || address[begin] == '\\'))
        ++begin;
    // One pass over the host: labels of [a-z0-9-], none empty and none "xn--" (which IDNA checks).
    std::size_t end = begin;
    std::size_t labelStart = begin;
    for (;;) {
        labelStart = end;
        while (end < address.size() && kLabelByte[static_cast<unsigned char>(address[end])])
            ++end;
        std::string_view label = address.substr(labelStart, end - labelStart);
        if (label.empty() || label.starts_with("xn--"))
            return std::nullopt;
        if (end == address.size() || address[end] != '.')
            break;
        ++end;
    }
    // A last label that begins with a digit may make the host a number.
    if (isAsciiDigit(address[labelStart]) || end - begin > kLongestHost)
        return std::nullopt;
    std::string_view host = address.substr(begin, end - begin);
    // Then the end of the authority, perhaps after a port of digits up to 65535.
    if (end < address.size() && address[end] == ':') {
        std::uint64_t value = 0;
        for (++end; end < address.size() && isAsciiDigit(address[end]); ++end)
            value = std::min<std::uint64_t>(65536, value * 10 + static_cast<unsigned>(address[end] - '0'));
        if (value > 65535)
            return std::nullopt;
    }
    if (end < address.size() && address[end] != '/' && address[end] != '\\' && address[end] != '?'
        && address[end] != '#')
        return std::nullopt;
    return host;
}

std::optional<std::string> unicodeForm(std::string_view canonicalHost)
{
    const UIDNA* idna = webIdna();
    std::string lowered;
    for (char c : canonicalHost)
        lowered.push_back(asciiLower(c));
    if (!idna || canonicalHost.size() > kLongestHost || lowered.find("xn--") == std::string::npos)
        return std::nullopt;
    std::string text(canonicalHost.size() * 4 + 16, '\0');
    UErrorCode status = U_ZERO_ERROR;
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    int32_t length = uidna_nameToUnicodeUTF8(idna, canonicalHost.data(), static_cast<int32_t>(canonicalHost.size()),
                                             text.data(), static_cast<int32_t>(text.size()), &info, &status);
    if (U_FAILURE(status) || (info.errors & ~kIgnoredErrors) != 0 || length <= 0)
        return std::nullopt;
    text.resize(static_cast<std::size_t>(length));
    return text;
}

std::string indicatorForm(std::string_view canonicalHost)
{
    if (!canonicalHost.starts_with('[') || !canonicalHost.ends_with(']'))
        return std::string(canonicalHost);
    std::string inside(canonicalHost.substr(1, canonicalHost.size() - 2));
    std::array<std::uint8_t, 16> bytes{};
    if (::inet_pton(AF_INET6, inside.c_str(), bytes.data()) != 1)
        return std::string(canonicalHost);
    constexpr std::array<std::uint8_t, 12> kMappedPrefix{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
    if (!std::equal(kMappedPrefix.begin(), kMappedPrefix.end(), bytes.begin()))
        return std::string(canonicalHost);
    return std::to_string(bytes[12]) + "." + std::to_string(bytes[13]) + "." + std::to_string(bytes[14]) + "."
        + std::to_string(bytes[15]);
}

} // namespace sorvanite::WebHost
