#include "engine/BrowserViewModel.h"

#include "engine/pages/PageLabel.h"
#include "engine/policy/PageDialogOrigin.h"

namespace sorvanite {
namespace {

PageDialogKind dialogKindOf(WebKitScriptDialogType type)
{
    switch (type) {
    case WEBKIT_SCRIPT_DIALOG_ALERT:
        return PageDialogKind::alert;
    case WEBKIT_SCRIPT_DIALOG_PROMPT:
        return PageDialogKind::prompt;
    case WEBKIT_SCRIPT_DIALOG_CONFIRM:
    case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM:
        break;
    }
    return PageDialogKind::confirm;
}

JSDialogRequest::Kind requestKindOf(PageDialogKind kind)
{
    switch (kind) {
    case PageDialogKind::alert:
        return JSDialogRequest::Kind::alert;
    case PageDialogKind::prompt:
        return JSDialogRequest::Kind::prompt;
    case PageDialogKind::confirm:
        break;
    }
    return JSDialogRequest::Kind::confirm;
}

// The dialog WebKit waits on, held until its one answer.
struct ScriptDialogReference {
    WebKitScriptDialog* dialog;
    explicit ScriptDialogReference(WebKitScriptDialog* taken) : dialog(webkit_script_dialog_ref(taken)) {}
    ScriptDialogReference(const ScriptDialogReference&) = delete;
    ScriptDialogReference& operator=(const ScriptDialogReference&) = delete;
    ~ScriptDialogReference() { webkit_script_dialog_unref(dialog); }
};

} // namespace

bool BrowserViewModel::scriptDialog(BrowserTab& tab, WebKitScriptDialog* dialog)
{
    WebKitScriptDialogType type = webkit_script_dialog_get_dialog_type(dialog);
    PageDialogKind kind = dialogKindOf(type);
    const char* message = webkit_script_dialog_get_message(dialog);
    const char* defaultText = kind == PageDialogKind::prompt ? webkit_script_dialog_prompt_get_default_text(dialog) : nullptr;
    const char* uri = webkit_web_view_get_uri(tab.webView());
    auto url = uri ? Url::parse(uri) : std::nullopt;
    std::string host = url ? url->host().value_or("") : "";
    // The page's host names only the top page's own dialogs; WebKit writes the leave-page text itself.
    auto origin = PageDialogOrigin::classify(message ? message : "");
    if (!origin.fromTopFrame && type != WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM)
        host = std::string(PageDialogOrigin::frameInsideThePage);

    auto reference = std::make_shared<ScriptDialogReference>(dialog);
    // The page's question before it is left holds the user on the page only when the user said
    // so: one no one saw (its page's dialogs blocked, its tab gone) lets the page go. Kept, the
    // page stays, and so do the tab's and the field's address.
    std::weak_ptr<BrowserViewModel> weakSelf = weak_from_this();
    auto handOver = [reference, type, weakSelf, tabID = tab.id](const PageDialogAnswer& answer) {
        WebKitScriptDialog* waiting = reference->dialog;
        bool stays = false;
        if (type == WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM) {
            stays = !answer.accepted && !answer.unanswered;
            webkit_script_dialog_confirm_set_confirmed(waiting, !stays);
        } else if (type == WEBKIT_SCRIPT_DIALOG_CONFIRM) {
            webkit_script_dialog_confirm_set_confirmed(waiting, answer.accepted);
        } else if (type == WEBKIT_SCRIPT_DIALOG_PROMPT && answer.accepted && answer.text) {
            webkit_script_dialog_prompt_set_text(waiting, answer.text->c_str());
        }
        webkit_script_dialog_close(waiting);
        auto self = weakSelf.lock();
        if (self && stays)
            self->stayOnShownPage(tabID);
        else if (self && type == WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM) {
            if (auto left = self->tab(tabID))
                left->leavePageConfirmed();
        }
    };
    // A request answered at once (its asker is blocked, or it got no id) must not reach WebKit
    // inside the signal that asks: WebKit still uses the dialog after the handlers return. Such an
    // answer is handed over from the main loop, with the web view kept until then.
    auto asking = std::make_shared<bool>(true);
    std::shared_ptr<WebKitWebView> webView(WEBKIT_WEB_VIEW(g_object_ref(tab.webView())), g_object_unref);
    std::weak_ptr<MainExecutor> executor = m_mainExecutor;
    m_pageDialogs.enqueue(tab.id, kind, std::move(origin.message), defaultText ? defaultText : "", host,
                          [handOver, asking, webView, executor](const PageDialogAnswer& answer) {
                              auto later = *asking ? executor.lock() : nullptr;
                              if (!later) {
                                  handOver(answer);
                                  return;
                              }
                              later->post([handOver, webView, answer] { handOver(answer); });
                          });
    *asking = false;
    return true;
}

void BrowserViewModel::stayOnShownPage(const Uuid& tabID)
{
    // The address the user asked for was not loaded: the tab and the address field stand for the
    // page the web view shows (its back-forward list's current item; its own address may still
    // name the refused one).
    auto stayed = tab(tabID);
    if (!stayed || stayed->isTornDown())
        return;
    stayed->giveUpHeldNavigation();
    if (stayed->showsEnginePage() || !stayed->hasCommittedAPage())
        return;
    WebKitBackForwardListItem* current =
        webkit_back_forward_list_get_current_item(webkit_web_view_get_back_forward_list(stayed->webView()));
    const char* uri = current ? webkit_back_forward_list_item_get_uri(current) : nullptr;
    auto url = uri ? Url::parse(uri) : std::nullopt;
    if (!url)
        return;
    // WebKit never ends the refused load: the web view would go on loading under its address.
    stayed->comeToRestOnShownPage();
    stayed->shownBeforeEngineLoad.reset();
    stayed->lastSearchQuery.set(std::nullopt);
    stayed->lastRequestedURL.set(*url);
    stayed->urlString.set(url->absoluteString());
    if (activeTabID.get() == tabID)
        addressText.set(url->absoluteString());
}

bool BrowserViewModel::pageWaitsOnTheUser(const BrowserTab& tab) const
{
    return m_pageDialogs.hasWaitingRequestOf(tab.id);
}

void BrowserViewModel::webProcessReplaced(BrowserTab&)
{
    showToast(std::string(webProcessReplacedText));
}

void BrowserViewModel::webProcessEnded(BrowserTab& tab, const std::string& address)
{
    // The view is empty under the tab's labels. The start page is shown again (it runs no page's
    // script); any other page, or one that was loading, gives way to an error page that says what
    // happened and offers to try again. It is not loaded again of itself: it may be what ended the
    // process.
    if (tab.isStartPage.get()) {
        loadStartPage(tab, currentSettings());
        return;
    }
    if (tab.isBlankPage.get())
        return;
    // From the main loop's next turn; a load the user asked for meanwhile (Reload, a typed
    // address) goes first.
    std::weak_ptr<BrowserTab> weakTab = tab.weak_from_this();
    postWeakly([weakTab, commands = tab.loadCommandCount(), failing = endedPageAddress(tab, address)](BrowserViewModel& self) {
        auto tab = weakTab.lock();
        if (tab && !tab->isTornDown() && tab->loadCommandCount() == commands)
            self.showErrorPage(*tab, failing, webProcessEndedText);
    });
}

std::string BrowserViewModel::endedPageAddress(const BrowserTab& tab, const std::string& address)
{
    // One of the engine's other pages stands for an address, or for none (a search's page, whose
    // query the error page keeps for Reload).
    if (BrowserTab::isEnginePageDocumentAddress(address))
        return tab.enginePageAddress().value_or("");
    return address;
}

void BrowserViewModel::webProcessKeepsEnding(BrowserTab& tab, const std::string& address)
{
    // No page can be shown: the tab takes the error page's fields without its document, and says
    // what happened under the address concerned, at rest.
    std::string failing = endedPageAddress(tab, address);
    InternalPage labels = errorPage(failing, webProcessEndedText);
    labels.isStartPage = false;
    labels.isBlankPage = false;
    labels.shownAddress = failing;
    applyEnginePageFields(tab, labels, true);
}

void BrowserViewModel::noPageInReplacedWebProcess(BrowserTab& tab, const std::string& address)
{
    auto url = Url::parse(address);
    if (!url)
        return;
    postErrorPage(tab, address, PageLabel::noPageStatusOf(*url));
}

bool BrowserViewModel::answerPageDialog(const Uuid& requestID, const PageDialogAnswer& answer)
{
    return m_pageDialogs.answer(requestID, answer);
}

bool BrowserViewModel::cancelShownPageDialog()
{
    return m_pageDialogs.cancelShown();
}

void BrowserViewModel::mirrorShownPageDialog(const std::optional<PageDialog>& shown)
{
    if (!shown) {
        jsDialog.set(std::nullopt);
        return;
    }
    JSDialogRequest request;
    request.id = shown->id;
    request.kind = requestKindOf(shown->kind);
    request.message = shown->message;
    request.host = shown->host;
    request.defaultText = shown->defaultText;
    std::weak_ptr<BrowserViewModel> weakSelf = weak_from_this();
    Uuid id = shown->id;
    switch (shown->kind) {
    case PageDialogKind::alert:
        request.resolveVoid = [weakSelf, id] {
            if (auto self = weakSelf.lock())
                self->answerPageDialog(id, PageDialogAnswer::ok());
        };
        break;
    case PageDialogKind::confirm:
        request.resolveBool = [weakSelf, id](bool accepted) {
            if (auto self = weakSelf.lock())
                self->answerPageDialog(id, accepted ? PageDialogAnswer::ok() : PageDialogAnswer::cancelled());
        };
        break;
    case PageDialogKind::prompt:
        request.promptText = shown->defaultText;
        request.resolvePrompt = [weakSelf, id](std::optional<std::string> text) {
            if (auto self = weakSelf.lock())
                self->answerPageDialog(id, text ? PageDialogAnswer::okWithText(std::move(*text))
                                                : PageDialogAnswer::cancelled());
        };
        break;
    }
    jsDialog.set(std::move(request));
}

} // namespace sorvanite
