#pragma once

#include "presenters/ModelStatePresenter.h"
#include "presenters/PrivacyCoverState.h"
#include "presenters/ScenePhase.h"

#include <optional>
#include <string_view>

namespace sorvanite {

// The cover that hides the whole window whenever the app is not the active one. Leaving the
// active phase shows it at once; returning hides it with a short fade and runs the view model's
// idle auto-burn check. The launch (the window's first activation) changes nothing and runs no
// check; reports before it are ignored. Leaving wipes nothing.
class PrivacyCoverPresenter final : public ModelStatePresenter<PrivacyCoverState> {
public:
    static constexpr std::string_view systemImage = "lock.shield.fill";
    static constexpr std::string_view title = "Sorvanite";
    static constexpr std::string_view subtitle = "Ephemeral RAM Session Protected";
    static constexpr int fadeOutMilliseconds = 180;

    explicit PrivacyCoverPresenter(BrowserShellModel& model);

    void scenePhaseChanged(ScenePhase phase);

private:
    PrivacyCoverState compute() const override;

    std::optional<ScenePhase> m_scenePhase;
    bool m_showPrivacyCover = false;
    bool m_animated = false;
};

} // namespace sorvanite
