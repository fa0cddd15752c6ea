#pragma once

#include <functional>
#include <glib.h>
#include <vector>

namespace sorvanite {

// SIGTERM, SIGINT and SIGHUP (a logout) end the browser as closing its window does. They are
// watched on the GLib main context from the moment this exists: a signal that comes while the
// browser is still starting neither kills the process outright (its private folder would stay
// behind) nor is lost; it is remembered and acted on as soon as the application can quit.
class TerminationSignals {
public:
    TerminationSignals();
    ~TerminationSignals();
    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;

    // A signal has come.
    bool requested() const { return m_requested; }
    // Run on the main context for every signal from now on, and at once when one came already.
    void setHandler(std::function<void()> handler);

private:
    static gboolean onSignal(gpointer self);

    bool m_requested = false;
    std::function<void()> m_handler;
    std::vector<guint> m_sources;
};

} // namespace sorvanite
