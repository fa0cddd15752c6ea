#pragma once

#include "base/Observable.h"
#include "engine/BrowserViewModel.h"
#include "engine/policy/PageDialogAnswer.h"
#include "presenters/PageDialogState.h"

#include <memory>
#include <string>
#include <string_view>

namespace sorvanite {

// The main screen's page dialog: shows the view model's pending page request (`jsDialog`) and
// hands the user's answer back exactly once. The answer goes through the engine's own answer
// operation when it has one; otherwise the request is cleared first and then its resolver is
// called, so a later dismissal finds no request and answers nothing again.
class PageDialogPresenter {
public:
    static constexpr std::string_view okTitle = "OK";
    static constexpr std::string_view cancelTitle = "Cancel";
    static constexpr std::string_view responsePlaceholder = "Response";
    static constexpr std::string_view blockMoreDialogsTitle = "Don't allow this page to show more dialogs";

    explicit PageDialogPresenter(std::shared_ptr<BrowserViewModel> browser);
    PageDialogPresenter(const PageDialogPresenter&) = delete;
    PageDialogPresenter& operator=(const PageDialogPresenter&) = delete;

    Observable<PageDialogState> state;

    // "Page Alert", "Confirm" or "Page Prompt" for the pending request (with the asking page's
    // host beside it when the request carries one); empty without a request.
    std::string dialogTitle() const;

    // The prompt's field: every edit is written into the pending request.
    void editPromptText(std::string text);
    // "Don't allow this page to show more dialogs": the answer given next also blocks the page's
    // later dialogs in its tab (they are answered as cancelled without showing).
    void setBlocksMoreDialogs(bool blocks);
    // "OK": done for an alert, true for a confirm, the field's text for a prompt.
    void answerOK();
    // "Cancel": false for a confirm, none for a prompt.
    void answerCancel();
    // The alert went away without a button: answered as cancelled; nothing without a request.
    void dismissJSDialogCancelled();

private:
    void answer(const PageDialogAnswer& reply);
    void refresh();

    std::shared_ptr<BrowserViewModel> m_browser;
    ObservationToken m_observation;
};

} // namespace sorvanite
