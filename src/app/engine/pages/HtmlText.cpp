/*
 * Binds the default escaper out of line, so the header needs no escaping include.
 */
#include "engine/pages/HtmlText.h"

#include "base/HtmlEscaping.h"

namespace sorvanite {

HtmlText::HtmlText() : m_escape(htmlEscaped) {}

} // namespace sorvanite
