#pragma once

#include "base/RawValueEnum.h"

namespace sorvanite {

// The kind of an indicator of compromise. The raw value is the text shown for a kind, the prefix
// of the parser's duplicate key and the JSON form.
enum class IoCType { domain, ipv4, url, sha256, process, email, filePath, fileName, bundleID, heuristic };

template<>
struct RawValues<IoCType> {
    static constexpr std::array<std::string_view, 10> texts{
        "domain-name", "ipv4-addr", "url",       "file-sha256", "process-name",
        "email-addr",  "file-path", "file-name", "app-id",      "heuristic",
    };
};

} // namespace sorvanite
