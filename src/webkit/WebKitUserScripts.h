#pragma once

#include "shields/UserScript.h"

#include <memory>
#include <webkit/webkit.h>

namespace sorvanite {

struct WebKitUserScriptUnref {
    void operator()(WebKitUserScript* script) const { webkit_user_script_unref(script); }
};

using WebKitUserScriptPointer = std::unique_ptr<WebKitUserScript, WebKitUserScriptUnref>;

// The WebKit form of a user script, for webkit_user_content_manager_add_script().
WebKitUserScriptPointer makeWebKitUserScript(const UserScript& script);

} // namespace sorvanite
