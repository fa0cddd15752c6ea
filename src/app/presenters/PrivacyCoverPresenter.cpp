#include "presenters/PrivacyCoverPresenter.h"

#include <utility>

namespace sorvanite {

PrivacyCoverPresenter::PrivacyCoverPresenter(BrowserShellModel& model) : ModelStatePresenter(model)
{
    follow();
}

PrivacyCoverState PrivacyCoverPresenter::compute() const
{
    return {m_showPrivacyCover, m_animated, model().accentColorHex()};
}

void PrivacyCoverPresenter::scenePhaseChanged(ScenePhase phase)
{
    // Until the window has first become active the app is still launching: that first activation
    // is the initial phase, not a change.
    if (!m_scenePhase) {
        if (phase == ScenePhase::active)
            m_scenePhase = phase;
        return;
    }
    if (std::exchange(m_scenePhase, phase) == phase)
        return;
    if (phase == ScenePhase::active) {
        m_showPrivacyCover = false;
        m_animated = true;
        refresh();
        model().checkIdleAutoBurnOnForeground();
        return;
    }
    m_showPrivacyCover = true;
    m_animated = false;
    refresh();
}

} // namespace sorvanite
