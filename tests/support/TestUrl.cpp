/*
 * Turns a failed URL parse into an exception, so tests can use the value directly.
 */
#include "support/TestUrl.h"

#include <stdexcept>
#include <string>

namespace sorvanite::test {

Url parsedUrl(std::string_view text)
{
    auto parsed = Url::parse(text);
    if (!parsed)
        throw std::invalid_argument("not a URL: " + std::string(text));
    return *parsed;
}

} // namespace sorvanite::test
