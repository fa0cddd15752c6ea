#pragma once

#include "base/UnicodeText.h"

#include <stdexcept>
#include <string>

namespace sorvanite {

// Why an HTTP exchange produced no response. `what()` is curl's own description of the failure
// (or ours for a refused request or an oversized body). Such a text can quote outside bytes (a host
// named by a redirect, a certificate's name, a server's reply), so it is held as valid UTF-8: every
// ill-formed sequence becomes U+FFFD, and a screen can show it as it is.
class HttpError : public std::runtime_error {
public:
    enum class Kind {
        invalidRequest, // refused before anything was sent
        network,        // resolution, connection, proxy, TLS or protocol failure
        timedOut,       // no connection or no data within the timeouts
        bodyTooLarge,   // the body passed the request's limit
        bodyNotStored,  // the request's body sink refused a chunk
        refusedAddress, // a loopback-only request would have connected elsewhere
    };

    HttpError(Kind kind, const std::string& message)
        : std::runtime_error(UnicodeText::toValidUtf8(message))
        , m_kind(kind)
    {
    }

    Kind kind() const { return m_kind; }

private:
    Kind m_kind;
};

} // namespace sorvanite
