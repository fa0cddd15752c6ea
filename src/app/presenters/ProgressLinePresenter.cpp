#include "presenters/ProgressLinePresenter.h"

#include <algorithm>

namespace sorvanite {

ProgressLinePresenter::ProgressLinePresenter(BrowserShellModel& model) : ModelStatePresenter(model)
{
    follow();
}

ProgressLineState ProgressLinePresenter::compute() const
{
    ProgressLineState state;
    state.accentColorHex = model().accentColorHex();
    auto tab = model().activeTab();
    if (tab && tab->isLoading) {
        state.showsProgress = true;
        // A NaN from the page's progress shows the minimum rather than nothing.
        double progress = tab->estimatedProgress >= minimumFraction ? tab->estimatedProgress : minimumFraction;
        state.fraction = std::min(progress, 1.0);
    }
    return state;
}

} // namespace sorvanite
