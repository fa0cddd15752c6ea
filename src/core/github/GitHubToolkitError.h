#pragma once

#include <string>

namespace sorvanite {

// Every failure of the toolkit, each with the text the screens show after their own prefixes.
// The first four are the toolkit's own; the others carry a failure of the system underneath
// (transport, JSON, files) with that system's own description, or say that the caller's network
// path allows no request at all.
class GitHubToolkitError {
public:
    enum class Kind {
        httpError,                  // status code and body
        downloadFailed,             // message
        invalidRepositoryReference,
        invalidAPIPath,
        transport,                  // the HTTP client's text
        decoding,                   // the JSON reader's text
        fileSystem,                 // the file operation's text
        networkBlocked,             // the kill switch: nothing may go out
    };

    static GitHubToolkitError httpError(long statusCode, std::string body);
    static GitHubToolkitError downloadFailed(std::string message);
    static GitHubToolkitError invalidRepositoryReference();
    static GitHubToolkitError invalidAPIPath();
    static GitHubToolkitError transport(std::string description);
    static GitHubToolkitError decoding(std::string description);
    static GitHubToolkitError fileSystem(std::string description);
    static GitHubToolkitError networkBlocked();

    Kind kind() const { return m_kind; }
    // The status of httpError, else 0.
    long statusCode() const { return m_statusCode; }
    // The body (httpError), the message (downloadFailed) or the underlying description.
    const std::string& detail() const { return m_detail; }

    std::string description() const;

    bool operator==(const GitHubToolkitError&) const = default;

private:
    GitHubToolkitError(Kind kind, long statusCode, std::string detail)
        : m_kind(kind), m_statusCode(statusCode), m_detail(std::move(detail))
    {
    }

    Kind m_kind;
    long m_statusCode = 0;
    std::string m_detail;
};

} // namespace sorvanite
