#include "engine/GLibMainExecutor.h"

#include <memory>

namespace sorvanite {

GLibMainExecutor::GLibMainExecutor(GMainContext* context)
    : m_context(g_main_context_ref(context ? context : g_main_context_default()))
{
}

GLibMainExecutor::~GLibMainExecutor()
{
    g_main_context_unref(m_context);
}

void GLibMainExecutor::post(Task task)
{
    // An idle source rather than g_main_context_invoke: invoke runs at once when called on the
    // owning thread, and a posted task must never run inside post().
    auto boxed = std::make_unique<Task>(std::move(task));
    GSource* source = g_idle_source_new();
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(
        source,
        [](gpointer data) -> gboolean {
            (*static_cast<Task*>(data))();
            return G_SOURCE_REMOVE;
        },
        boxed.release(), [](gpointer data) { std::unique_ptr<Task>(static_cast<Task*>(data)); });
    g_source_attach(source, m_context);
    g_source_unref(source);
}

} // namespace sorvanite
