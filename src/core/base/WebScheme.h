#pragma once

#include "base/Url.h"

namespace sorvanite {

// True when the URL's scheme, in any letter case, is "http" or "https".
bool hasWebScheme(const Url& url);

} // namespace sorvanite
