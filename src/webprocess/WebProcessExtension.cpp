// The browser's module inside WebKit's web processes: every request a page sends passes here
// before it leaves, whatever frame, script or redirect starts it, and follows the tab's
// PageRequestRules. The app hands the rules over when WebKit starts a web process for the tab and
// by a user message whenever they change (PageRequestRulesMessage); the extension tells the tab of
// each main-frame document it upgrades to https (HttpsUpgradeMessage), and of its process's start
// and each page the process makes (WebProcessProgressMessage).
//
// Built without sanitizers: it is loaded into WebKit's own web process.

#include "base/UnicodeText.h"
#include "base/Url.h"
#include "shields/MainFrameRequestTracker.h"
#include "shields/PageRequestRules.h"
#include "webkit/HttpsUpgradeMessage.h"
#include "webkit/PageRequestRulesMessage.h"
#include "webkit/WebProcessProgressMessage.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <webkit/webkit-web-process-extension.h>

namespace sorvanite {
namespace {

// The rules of the process's tab, shared by its pages. Until the tab says otherwise (missing or
// unreadable data), both rules hold.
struct ProcessRules {
    PageRequestRules rules;
    // The process's extension object, which lives as long as the process.
    WebKitWebProcessExtension* extension = nullptr;
};

// One page's request guard; lives as long as the page's "send-request" handler.
struct PageGuard {
    std::shared_ptr<ProcessRules> process;
    MainFrameRequestTracker tracker;
};

bool hasScheme(std::string_view address, std::string_view scheme)
{
    auto url = Url::parse(address);
    auto found = url ? url->scheme() : std::nullopt;
    return found && UnicodeText::lowercased(*found) == scheme;
}

void tellContext(WebKitWebProcessExtension* extension, const char* name, GVariant* parameters)
{
    webkit_web_process_extension_send_message_to_context(extension, webkit_user_message_new(name, parameters), nullptr,
                                                         nullptr, nullptr);
}

// Tells the tab that its page's document goes over https instead of `plainAddress`.
void reportUpgrade(WebKitWebProcessExtension* extension, std::string_view plainAddress)
{
    GVariant* parameters = HttpsUpgradeMessage::encode(plainAddress);
    if (!extension || !parameters)
        return;
    tellContext(extension, HttpsUpgradeMessage::name, parameters);
}

bool rewriteRequest(PageGuard& guard, WebKitWebPage* page, WebKitURIRequest* request, WebKitURIResponse* redirectedResponse)
{
    const char* address = webkit_uri_request_get_uri(request);
    if (!address)
        return true;
    const char* pageAddress = webkit_web_page_get_uri(page);
    std::optional<std::string_view> redirectedFrom;
    if (const char* from = redirectedResponse ? webkit_uri_response_get_uri(redirectedResponse) : nullptr)
        redirectedFrom = from;

    bool mainFrame = guard.tracker.isMainFrameDocument(address, redirectedFrom, pageAddress ? pageAddress : "");
    auto rewritten = guard.process->rules.rewritten(address, mainFrame);
    if (mainFrame)
        guard.tracker.sent(rewritten.value_or(address));
    if (rewritten) {
        if (mainFrame && hasScheme(address, "http") && hasScheme(*rewritten, "https"))
            reportUpgrade(guard.process->extension, address);
        webkit_uri_request_set_uri(request, rewritten->c_str());
    }
    return true;
}

// TRUE cancels the request: one that cannot be checked (no address, no memory) is not sent.
gboolean onSendRequest(WebKitWebPage* page, WebKitURIRequest* request, WebKitURIResponse* redirectedResponse,
                       gpointer data)
{
    try {
        return rewriteRequest(*static_cast<PageGuard*>(data), page, request, redirectedResponse) ? FALSE : TRUE;
    } catch (...) {
        return TRUE;
    }
}

void destroyPageGuard(gpointer data, GClosure*)
{
    std::unique_ptr<PageGuard>(static_cast<PageGuard*>(data));
}

void onPageCreated(WebKitWebProcessExtension* extension, WebKitWebPage* page, gpointer data)
{
    tellContext(extension, WebProcessProgressMessage::pageCreated, nullptr);
    auto& process = *static_cast<std::shared_ptr<ProcessRules>*>(data);
    auto guard = std::make_unique<PageGuard>(PageGuard{process, {}});
    g_signal_connect_data(page, "send-request", G_CALLBACK(onSendRequest), guard.release(), destroyPageGuard,
                          GConnectFlags(0));
}

gboolean onUserMessage(WebKitWebProcessExtension*, WebKitUserMessage* message, gpointer data)
{
    const char* name = webkit_user_message_get_name(message);
    if (!name || std::string_view(name) != PageRequestRulesMessage::name)
        return FALSE;
    if (auto rules = PageRequestRulesMessage::decode(webkit_user_message_get_parameters(message)))
        static_cast<std::shared_ptr<ProcessRules>*>(data)->get()->rules = *rules;
    return TRUE;
}

void destroyProcessRules(gpointer data, GClosure*)
{
    std::unique_ptr<std::shared_ptr<ProcessRules>>(static_cast<std::shared_ptr<ProcessRules>*>(data));
}

void connectWithProcessRules(WebKitWebProcessExtension* extension, const char* signal, GCallback callback,
                             const std::shared_ptr<ProcessRules>& process)
{
    auto holder = std::make_unique<std::shared_ptr<ProcessRules>>(process);
    g_signal_connect_data(extension, signal, callback, holder.release(), destroyProcessRules, GConnectFlags(0));
}

} // namespace
} // namespace sorvanite

extern "C" G_MODULE_EXPORT void webkit_web_process_extension_initialize_with_user_data(WebKitWebProcessExtension* extension,
                                                                                       const GVariant* userData)
{
    using namespace sorvanite;
    auto process = std::make_shared<ProcessRules>();
    process->extension = extension;
    if (auto rules = PageRequestRulesMessage::decode(const_cast<GVariant*>(userData)))
        process->rules = *rules;
    connectWithProcessRules(extension, "page-created", G_CALLBACK(onPageCreated), process);
    connectWithProcessRules(extension, "user-message-received", G_CALLBACK(onUserMessage), process);
    tellContext(extension, WebProcessProgressMessage::processStarted, nullptr);
}
