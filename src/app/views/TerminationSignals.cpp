#include "views/TerminationSignals.h"

#include <csignal>
#include <glib-unix.h>

namespace sorvanite {

TerminationSignals::TerminationSignals()
{
    for (int signal : {SIGTERM, SIGINT, SIGHUP})
        m_sources.push_back(g_unix_signal_add(signal, &TerminationSignals::onSignal, this));
}

TerminationSignals::~TerminationSignals()
{
    for (guint source : m_sources)
        g_source_remove(source);
}

void TerminationSignals::setHandler(std::function<void()> handler)
{
    m_handler = std::move(handler);
    if (m_requested && m_handler)
        m_handler();
}

gboolean TerminationSignals::onSignal(gpointer self)
{
    auto& signals = *static_cast<TerminationSignals*>(self);
    signals.m_requested = true;
    if (signals.m_handler)
        signals.m_handler();
    return G_SOURCE_CONTINUE;
}

} // namespace sorvanite
