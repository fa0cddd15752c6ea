#pragma once

#include "shields/ContentRuleListCompiler.h"
#include "webkit/GObjectPointer.h"

#include <filesystem>
#include <webkit/webkit.h>

namespace sorvanite {

// Compiles content-rule lists with WebKit's own WebKitUserContentFilterStore, which keeps the
// compiled lists in `storeFolder` (a folder inside the launch's private temporary folder).
// Use it on the thread of the GLib main context; completions run there. A completion needs
// nothing of this object, so the compiler may go before its compilations finish.
class WebKitContentRuleListCompiler final : public ContentRuleListCompiler {
public:
    explicit WebKitContentRuleListCompiler(const std::filesystem::path& storeFolder);

    void compile(const std::string& identifier, const std::string& encodedContentRuleList,
                 Completion completion) override;

private:
    GObjectPointer<WebKitUserContentFilterStore> m_store;
};

} // namespace sorvanite
