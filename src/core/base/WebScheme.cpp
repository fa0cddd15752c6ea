#include "base/WebScheme.h"

#include "base/UnicodeText.h"

namespace sorvanite {

bool hasWebScheme(const Url& url)
{
    auto scheme = UnicodeText::lowercased(url.scheme().value_or(""));
    return scheme == "http" || scheme == "https";
}

} // namespace sorvanite
