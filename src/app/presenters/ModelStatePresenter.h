#pragma once

#include "base/Observable.h"
#include "presenters/BrowserShellModel.h"

namespace sorvanite {

// A presenter whose screen state is a pure function of the shell model (and of the presenter's
// own inputs): it recomputes `state` whenever the model reports a change, and its view redraws
// when `state` takes a new value.
template<typename State>
class ModelStatePresenter {
public:
    Observable<State> state;

    ModelStatePresenter(const ModelStatePresenter&) = delete;
    ModelStatePresenter& operator=(const ModelStatePresenter&) = delete;
    virtual ~ModelStatePresenter() = default;

protected:
    explicit ModelStatePresenter(BrowserShellModel& model) : m_model(model) {}

    // Starts following the model; called by the derived constructor once it can compute.
    void follow()
    {
        refresh();
        m_observation = m_model.observe([this] { refresh(); });
    }

    void refresh() { state.set(compute()); }
    virtual State compute() const = 0;

    BrowserShellModel& model() const { return m_model; }

private:
    BrowserShellModel& m_model;
    ObservationToken m_observation;
};

} // namespace sorvanite
