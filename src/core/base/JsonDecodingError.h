#pragma once

#include <stdexcept>
#include <string>

namespace sorvanite {

// Why a JSON value could not be read as the expected record. `path` names the member
// ("torPort", "indicators[3].type"), empty for the top level.
class JsonDecodingError : public std::runtime_error {
public:
    enum class Kind {
        syntax,        // not JSON at all
        typeMismatch,  // a member of the wrong JSON type
        dataCorrupted, // the right type but an unacceptable value (out of range, unknown raw value)
        keyNotFound,   // a required member is missing or null
    };

    JsonDecodingError(Kind kind, std::string path, const std::string& what)
        : std::runtime_error(path.empty() ? what : path + ": " + what)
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
