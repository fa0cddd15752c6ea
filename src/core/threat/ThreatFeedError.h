#pragma once

#include <stdexcept>
#include <string>

namespace sorvanite {

// An error of the indicator parsers and the indicator store, named by a domain and a code:
// "STIX2Parser" 1 (a bundle without objects), "SpywareIoCEngine" 1 (a file without indicators),
// "SpywareIoCEngine" 2 (a file too large to import). `what()` is the text shown to the user.
class ThreatFeedError : public std::runtime_error {
public:
    ThreatFeedError(std::string domain, int code, const std::string& message)
        : std::runtime_error(message)
        , m_domain(std::move(domain))
        , m_code(code)
    {
    }

    const std::string& domain() const { return m_domain; }
    int code() const { return m_code; }

private:
    std::string m_domain;
    int m_code;
};

} // namespace sorvanite
