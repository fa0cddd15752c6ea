#include "webkit/WebKitUserScripts.h"

namespace sorvanite {

WebKitUserScriptPointer makeWebKitUserScript(const UserScript& script)
{
    auto frames = script.forMainFrameOnly ? WEBKIT_USER_CONTENT_INJECT_TOP_FRAME : WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES;
    auto time = script.injectionTime == UserScript::InjectionTime::atDocumentStart
        ? WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START
        : WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END;
    return WebKitUserScriptPointer(webkit_user_script_new(script.source.c_str(), frames, time, nullptr, nullptr));
}

} // namespace sorvanite
