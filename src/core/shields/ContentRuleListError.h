#pragma once

#include <stdexcept>
#include <string>

namespace sorvanite {

// Why a content-rule list did not compile, named by a domain and a code: the content blocker's
// own error as it reported it, or "TrackerBlocker" 1 (tracker list) or 2 (HTTPS-upgrade list)
// when it reported neither a list nor an error. `what()` is the text shown to the user.
class ContentRuleListError : public std::runtime_error {
public:
    ContentRuleListError(std::string domain, long code, const std::string& message)
        : std::runtime_error(message)
        , m_domain(std::move(domain))
        , m_code(code)
    {
    }

    const std::string& domain() const { return m_domain; }
    long code() const { return m_code; }

private:
    std::string m_domain;
    long m_code;
};

} // namespace sorvanite
