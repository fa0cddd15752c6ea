#include "webkit/WebKitContentRuleList.h"

namespace sorvanite {

std::string WebKitContentRuleList::identifier() const
{
    const char* identifier = webkit_user_content_filter_get_identifier(m_filter.get());
    return identifier ? identifier : "";
}

} // namespace sorvanite
