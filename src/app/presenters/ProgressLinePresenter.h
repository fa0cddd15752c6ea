/*
 * Follows the shell model to show the active tab's load progress, never below minimumFraction: an
 * estimate of 0.02 is drawn as 0.08.
 */
#pragma once

#include "presenters/ModelStatePresenter.h"
#include "presenters/ProgressLineState.h"

namespace sorvanite {

class ProgressLinePresenter final : public ModelStatePresenter<ProgressLineState> {
public:
    static constexpr double minimumFraction = 0.08;
    static constexpr double dividerOpacity = 0.18;

    explicit ProgressLinePresenter(BrowserShellModel& model);

private:
    ProgressLineState compute() const override;
};

} // namespace sorvanite
