/*
 * Turns the view model's pending jsDialog request into the dialog's state and sends the user's
 * answer back. A change of jsDialog runs refresh, which rebuilds the state from the request;
 * prompt edits go into the request and return by the same path. The tick against more dialogs
 * lives only in the state, so refresh has to carry it over. All answers meet in answer, which
 * tries the engine first and then the request's own resolver.
 */
#include "presenters/PageDialogPresenter.h"

#include "engine/policy/PageDialogKind.h"

namespace sorvanite {
namespace {

// The return after the switch covers a value outside the enum, which is treated as an alert.
PageDialogKind dialogKind(JSDialogRequest::Kind kind)
{
    switch (kind) {
    case JSDialogRequest::Kind::alert:
        return PageDialogKind::alert;
    case JSDialogRequest::Kind::confirm:
        return PageDialogKind::confirm;
    case JSDialogRequest::Kind::prompt:
        return PageDialogKind::prompt;
    }
    return PageDialogKind::alert;
}

} // namespace

PageDialogPresenter::PageDialogPresenter(std::shared_ptr<BrowserViewModel> browser) : m_browser(std::move(browser))
{
    // Runs before observing, so a request already pending at construction is shown.
    refresh();
    m_observation = m_browser->jsDialog.observe([this](const std::optional<JSDialogRequest>&) { refresh(); });
}

std::string PageDialogPresenter::dialogTitle() const
{
    const auto& request = m_browser->jsDialog.get();
    if (!request)
        return {};
    // The qualified name is needed because the member dialogTitle hides the free function.
    std::string title(sorvanite::dialogTitle(dialogKind(request->kind)));
    if (!request->host.empty())
        title += " — " + request->host;
    return title;
}

void PageDialogPresenter::refresh()
{
    // Starts from the defaults, so without a request the old id, texts and tick are all dropped.
    PageDialogState next;
    if (const auto& request = m_browser->jsDialog.get()) {
        next.presented = true;
        next.requestID = request->id;
        // The choice belongs to the request it was made for.
        next.blocksMoreDialogs = state.get().requestID == request->id && state.get().blocksMoreDialogs;
        next.kind = request->kind;
        next.title = dialogTitle();
        next.message = request->message;
        next.promptText = request->promptText;
    }
    state.set(std::move(next));
}

void PageDialogPresenter::editPromptText(std::string text)
{
    auto request = m_browser->jsDialog.get();
    // An unchanged text stops here, so a field that reports the text refresh just gave it starts
    // no loop.
    if (!request || request->promptText == text)
        return;
    request->promptText = std::move(text);
    m_browser->jsDialog.set(std::move(request));
}

void PageDialogPresenter::setBlocksMoreDialogs(bool blocks)
{
    if (!m_browser->jsDialog.get() || state.get().blocksMoreDialogs == blocks)
        return;
    PageDialogState next = state.get();
    next.blocksMoreDialogs = blocks;
    state.set(std::move(next));
}

void PageDialogPresenter::answerOK()
{
    const auto& request = m_browser->jsDialog.get();
    if (!request)
        return;
    if (request->kind == JSDialogRequest::Kind::prompt)
        answer(PageDialogAnswer::okWithText(request->promptText));
    else
        answer(PageDialogAnswer::ok());
}

void PageDialogPresenter::answerCancel()
{
    answer(PageDialogAnswer::cancelled());
}

void PageDialogPresenter::dismissJSDialogCancelled()
{
    answer(PageDialogAnswer::cancelled());
}

void PageDialogPresenter::answer(const PageDialogAnswer& reply)
{
    // A copy, not a reference: clearing jsDialog below would otherwise destroy the resolvers
    // before they are called.
    auto request = m_browser->jsDialog.get();
    if (!request)
        return;
    // The engine resolves the requests it queued once and shows the next one waiting.
    bool blocksMore = state.get().requestID == request->id && state.get().blocksMoreDialogs;
    if (m_browser->answerPageDialog(request->id, blocksMore ? reply.blockingMoreDialogs() : reply))
        return;
    // A request the engine did not queue is answered here, once: cleared before the page hears the
    // answer, so it cannot be answered again.
    m_browser->jsDialog.set(std::nullopt);
    switch (request->kind) {
    case JSDialogRequest::Kind::alert:
        if (request->resolveVoid)
            request->resolveVoid();
        return;
    case JSDialogRequest::Kind::confirm:
        if (request->resolveBool)
            request->resolveBool(reply.accepted);
        return;
    case JSDialogRequest::Kind::prompt:
        // A cancelled prompt gives nullopt, which stays distinct from an accepted but empty text.
        if (request->resolvePrompt)
            request->resolvePrompt(reply.accepted ? reply.text : std::nullopt);
        return;
    }
}

} // namespace sorvanite
