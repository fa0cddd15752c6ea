#pragma once

#include "base/MainExecutor.h"

#include <glib.h>

namespace sorvanite {

// Runs posted work on a GLib main context (the default one unless given): the app's main thread.
class GLibMainExecutor final : public MainExecutor {
public:
    explicit GLibMainExecutor(GMainContext* context = nullptr);
    ~GLibMainExecutor() override;
    GLibMainExecutor(const GLibMainExecutor&) = delete;
    GLibMainExecutor& operator=(const GLibMainExecutor&) = delete;

    // May be called from any thread; the task runs later, in the context's loop, never inside post().
    void post(Task task) override;

private:
    GMainContext* m_context;
};

} // namespace sorvanite
