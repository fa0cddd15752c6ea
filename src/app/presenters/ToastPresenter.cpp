/*
 * Publishes the shell model's toast message as the banner's state, without changing it.
 */
#include "presenters/ToastPresenter.h"

namespace sorvanite {

ToastPresenter::ToastPresenter(BrowserShellModel& model) : ModelStatePresenter(model)
{
    follow();
}

std::optional<std::string> ToastPresenter::compute() const
{
    return model().toastMessage();
}

} // namespace sorvanite
