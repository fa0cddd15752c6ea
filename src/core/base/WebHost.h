#pragma once

#include <optional>
#include <string>
#include <string_view>

// The host that a browser connects to for an address, found as the WHATWG URL Standard's parser
// finds it for the special schemes (http, https, ws, wss, ftp): tabs and line breaks dropped,
// backslashes read as slashes, any number of slashes (or none) after the scheme, the user
// information up to the last "@" skipped, the host percent-decoded, mapped through IDNA (UTS 46,
// non-transitional, through ICU) and checked for forbidden code points, and a host that ends in a
// number read as an IPv4 address in any of its number forms ("16909060", "0x01020304",
// "1.2.0x3.4"). Indicator checks compare this host, so that no spelling of a listed host passes.
namespace sorvanite::WebHost {

// The host of an absolute address with a special scheme, serialised as the URL Standard does:
// ASCII lower case ("xn--" labels for other scripts), IPv4 in dotted decimal, IPv6 in brackets in
// its shortest form. None when the scheme is not special or the address is one the standard's
// parser rejects (a browser would not load it).
std::optional<std::string> ofAddress(std::string_view address);

// The host of an address that needs none of the standard's steps to find it, as a slice of the
// address: a lower-case special scheme, no user information, a host of lower-case ASCII letters,
// digits and hyphens in non-empty labels, none of them beginning "xn--" and the last not beginning
// with a digit (so it is no IPv4 number form), and at most a port of digits. Costs one pass over
// the scheme and the authority and allocates nothing. Whenever it answers, ofAddress(address)
// gives the same host; none means only that the full reading is needed.
std::optional<std::string_view> canonicalHostOf(std::string_view address);

// Whether a host alone already stands as parseHost would give it, by the same rules as
// canonicalHostOf: then parseHost(host) is the host itself.
bool isCanonicalHost(std::string_view host);

// A host alone (as it would stand between "http://" and the path) parsed the same way; none when
// the parser rejects it.
std::optional<std::string> parseHost(std::string_view host);

// A canonical host with its "xn--" labels decoded to the script they stand for ("bücher.example"
// for "xn--bcher-kva.example"); none when it has no such label or they do not decode.
std::optional<std::string> unicodeForm(std::string_view canonicalHost);

// The host that indicators are looked up under: an IPv4-mapped IPv6 host ("[::ffff:102:304]") is
// its IPv4 address ("1.2.3.4"); any other host is returned as it is.
std::string indicatorForm(std::string_view canonicalHost);

} // namespace sorvanite::WebHost
