#pragma once

#include "base/Url.h"

#include <string_view>

namespace sorvanite::test {

// The URL of a literal that a test knows to be valid; throws (failing the test) when it is not.
Url parsedUrl(std::string_view text);

} // namespace sorvanite::test
