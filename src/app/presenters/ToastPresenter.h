#pragma once

#include "presenters/ModelStatePresenter.h"

#include <optional>
#include <string>

namespace sorvanite {

// The toast banner over the bottom of the page: shown while the view model holds a message, with
// that message; it has no button and ignores taps. The view model clears it.
class ToastPresenter final : public ModelStatePresenter<std::optional<std::string>> {
public:
    explicit ToastPresenter(BrowserShellModel& model);

private:
    std::optional<std::string> compute() const override;
};

} // namespace sorvanite
