/*
 * Waits for a condition by running the GLib main loop, testing it before the first iteration and
 * after each one.
 */
#include "MainLoop.h"

#include <glib.h>
#include <gtest/gtest.h>

namespace sorvanite::test {

bool iterateUntil(const std::function<bool()>& done)
{
    const gint64 deadline = g_get_monotonic_time() + 60 * G_USEC_PER_SEC;
    // The iteration below blocks until something happens; this 100 ms tick wakes an idle loop so
    // the deadline gets checked.
    GSource* wake = g_timeout_source_new(100);
    g_source_set_callback(wake, +[](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr, nullptr);
    g_source_attach(wake, nullptr);
    bool held = done();
    while (!held && g_get_monotonic_time() < deadline) {
        g_main_context_iteration(nullptr, TRUE);
        held = done();
    }
    g_source_destroy(wake);
    g_source_unref(wake);
    EXPECT_TRUE(held) << "the window did not get there within a minute";
    return held;
}

} // namespace sorvanite::test
