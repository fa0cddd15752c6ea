#pragma once

#include "shields/ContentRuleList.h"

#include <memory>
#include <webkit/webkit.h>

namespace sorvanite {

// A content-rule list compiled by WebKit's filter store, to be added to a
// WebKitUserContentManager with webkit_user_content_manager_add_filter().
class WebKitContentRuleList final : public ContentRuleList {
public:
    // Takes over the reference of `filter`.
    explicit WebKitContentRuleList(WebKitUserContentFilter* filter) : m_filter(filter) {}

    std::string identifier() const override;
    WebKitUserContentFilter* filter() const { return m_filter.get(); }

private:
    struct FilterUnref {
        void operator()(WebKitUserContentFilter* filter) const { webkit_user_content_filter_unref(filter); }
    };

    std::unique_ptr<WebKitUserContentFilter, FilterUnref> m_filter;
};

} // namespace sorvanite
