#pragma once

#include <functional>

namespace sorvanite {

// Runs work on the thread that owns the user-interface state. In the app this is the GLib main
// context; tests use QueuedMainExecutor and drain it themselves.
class MainExecutor {
public:
    using Task = std::move_only_function<void()>;

    virtual ~MainExecutor() = default;

    // Queues `task`; may be called from any thread. The task runs later, never inside post().
    virtual void post(Task task) = 0;
};

} // namespace sorvanite
