#pragma once

#include <string>
#include <string_view>

namespace sorvanite {

// Text made safe to stand inside a quoted CSS string (either quote), such as url('...') in a
// style sheet: the quotes, the backslash, "<", ">", "&" and every control character become CSS
// hex escapes ("\27 " for an apostrophe), so the text can neither end the string nor the style
// element around it. Other characters, UTF-8 included, pass unchanged.
std::string cssStringEscaped(std::string_view text);

} // namespace sorvanite
