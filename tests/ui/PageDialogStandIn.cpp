/*
 * Carries script dialogs from WebKit pages to the view model's `jsDialog` and the answers back. A
 * page's signal puts a request into the queue, the queue's shown entry is mirrored into
 * `jsDialog`, and the resolvers placed there answer the queue by request id. The queue then runs
 * the callback that completes the WebKit dialog.
 */
#include "PageDialogStandIn.h"

namespace sorvanite::test {

PageDialogStandIn::PageDialogStandIn(std::shared_ptr<BrowserViewModel> browser) : m_browser(std::move(browser))
{
    // Seeds the queue with the current tab; the observer below passes on later changes.
    m_queue.setActiveTab(m_browser->activeTabID.get());
    m_active = m_browser->activeTabID.observe([this](const Uuid& id) { m_queue.setActiveTab(id); });
    m_shown = m_queue.shown.observe([this](const std::optional<PageDialog>& shown) { mirror(shown); });
}

// Handlers go first, because their user data points into `m_attached`, and the observers'
// callbacks use this object.
PageDialogStandIn::~PageDialogStandIn()
{
    for (auto& attached : m_attached)
        g_signal_handler_disconnect(attached->webView.get(), attached->handler);
    m_shown = {};
    m_active = {};
}

void PageDialogStandIn::attach(const std::shared_ptr<BrowserTab>& tab)
{
    // Allocated on its own so that its address, which the signal keeps, stays valid when the
    // vector grows. The added reference keeps the web view alive for the later disconnect.
    auto attached = std::make_unique<Attached>(Attached{this, tab->id, GObjectPointer<WebKitWebView>(WEBKIT_WEB_VIEW(g_object_ref(tab->webView()))), 0});
    attached->handler = g_signal_connect(tab->webView(), "script-dialog", G_CALLBACK(scriptDialog), attached.get());
    m_attached.push_back(std::move(attached));
}

gboolean PageDialogStandIn::scriptDialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer data)
{
    auto& attached = *static_cast<Attached*>(data);
    PageDialogKind kind;
    switch (webkit_script_dialog_get_dialog_type(dialog)) {
    case WEBKIT_SCRIPT_DIALOG_ALERT:
        kind = PageDialogKind::alert;
        break;
    case WEBKIT_SCRIPT_DIALOG_CONFIRM:
        kind = PageDialogKind::confirm;
        break;
    case WEBKIT_SCRIPT_DIALOG_PROMPT:
        kind = PageDialogKind::prompt;
        break;
    default:
        // Other dialog types are left to WebKit.
        return FALSE;
    }
    std::string defaultText;
    if (kind == PageDialogKind::prompt)
        defaultText = webkit_script_dialog_prompt_get_default_text(dialog);
    // The answer comes after this handler has returned, so the dialog needs its own reference
    // until the callback releases it.
    webkit_script_dialog_ref(dialog);
    attached.owner->m_queue.enqueue(attached.tabID, kind, webkit_script_dialog_get_message(dialog), defaultText, "",
                                    [dialog, kind](const PageDialogAnswer& answer) {
                                        if (kind == PageDialogKind::confirm)
                                            webkit_script_dialog_confirm_set_confirmed(dialog, answer.accepted);
                                        // An answer without text leaves the prompt's result unset,
                                        // which differs from setting an empty string.
                                        if (kind == PageDialogKind::prompt && answer.text)
                                            webkit_script_dialog_prompt_set_text(dialog, answer.text->c_str());
                                        webkit_script_dialog_close(dialog);
                                        webkit_script_dialog_unref(dialog);
                                    });
    return TRUE;
}

void PageDialogStandIn::mirror(const std::optional<PageDialog>& shown)
{
    if (!shown) {
        m_browser->jsDialog.set(std::nullopt);
        return;
    }
    JSDialogRequest request;
    request.id = shown->id;
    request.message = shown->message;
    request.defaultText = shown->defaultText;
    request.promptText = shown->defaultText;
    // The resolvers name the request by id, so a late answer cannot hit a different one. They
    // point at the member queue and must not outlive this object.
    auto* queue = &m_queue;
    Uuid id = shown->id;
    switch (shown->kind) {
    case PageDialogKind::alert:
        request.kind = JSDialogRequest::Kind::alert;
        request.resolveVoid = [queue, id] { queue->answer(id, PageDialogAnswer::ok()); };
        break;
    case PageDialogKind::confirm:
        request.kind = JSDialogRequest::Kind::confirm;
        request.resolveBool = [queue, id](bool ok) {
            queue->answer(id, ok ? PageDialogAnswer::ok() : PageDialogAnswer::cancelled());
        };
        break;
    case PageDialogKind::prompt:
        request.kind = JSDialogRequest::Kind::prompt;
        request.resolvePrompt = [queue, id](std::optional<std::string> text) {
            // No value means cancel, while an empty string is still an accepted answer with empty
            // text.
            queue->answer(id, text ? PageDialogAnswer::okWithText(*text) : PageDialogAnswer::cancelled());
        };
        break;
    }
    m_browser->jsDialog.set(std::move(request));
}

} // namespace sorvanite::test
