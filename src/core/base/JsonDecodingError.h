#pragma once

#include "base/UnicodeText.h"

#include <stdexcept>
#include <string>

namespace sorvanite {

// Why a JSON value could not be read as the expected record. `path` names the member
// ("torPort", "indicators[3].type"), empty for the top level. The text is made of outside bytes
// (the reader quotes what it last read), so it is held as valid UTF-8: every ill-formed sequence
// becomes U+FFFD, and a screen can show it as it is.
class JsonDecodingError : public std::runtime_error {
public:
    enum class Kind {
        syntax,        // not JSON at all
        typeMismatch,  // a member of the wrong JSON type
        dataCorrupted, // the right type but an unacceptable value (out of range, unknown raw value)
        keyNotFound,   // a required member is missing or null
    };

    JsonDecodingError(Kind kind, std::string path, const std::string& what)
        : std::runtime_error(UnicodeText::toValidUtf8(path.empty() ? what : path + ": " + what))
        , m_kind(kind)
        , m_path(std::move(path))
    {
    }

    Kind kind() const { return m_kind; }
    const std::string& path() const { return m_path; }

private:
    Kind m_kind;
    std::string m_path;
};

} // namespace sorvanite
