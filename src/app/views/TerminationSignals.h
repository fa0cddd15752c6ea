#pragma once

#include <functional>
#include <glib.h>
#include <mutex>
#include <thread>

namespace sorvanite {

// SIGTERM, SIGINT and SIGHUP (a logout) end the browser as closing its window does. They are
// caught from the moment this exists, so none kills the process outright (its private folder
// would stay behind) and none is lost.
//
// While the browser starts, the main thread may be busy for seconds and shows no window yet: a
// signal then ends the process at once, from a thread of its own, through the end it was given
// (which removes what the launch leaves), and no window is shown after it. Once the start-up is
// over, a signal runs the handler on the GLib main context; without an end for the start-up, a
// signal that comes meanwhile is remembered and acted on as soon as the application can quit.
class TerminationSignals {
public:
    TerminationSignals();
    ~TerminationSignals();
    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;

    // A signal has come (told on the main context).
    bool requested() const { return m_requested; }
    // A signal has come to the process while one was watched, told or not yet: safe on any thread.
    static bool anyCame();
    // Run on the main context for every signal from now on, and at once when one came already.
    void setHandler(std::function<void()> handler);

    // Until startupEnded(), a signal runs `end` on the signals' own thread and ends the process
    // with status 0, whatever the main thread is doing. `end` touches no GTK or GLib main loop.
    void endAtOnceWhileStarting(void (*end)());
    // The start-up is over (the window is about to show): signals go to the handler from now
    // on. When a signal is already ending the process, this waits for that end.
    void startupEnded();

private:
    static void onSignal(int signal);
    static gboolean onTold(gint descriptor, GIOCondition condition, gpointer self);
    void watch();

    bool m_requested = false;
    std::function<void()> m_handler;
    // What a signal writes to (from the signal handler), and what the signals' thread reads.
    int m_caught[2] = {-1, -1};
    // What the signals' thread writes to, and the main context's source reads.
    int m_told[2] = {-1, -1};
    guint m_toldSource = 0;
    std::mutex m_mutex;
    void (*m_endWhileStarting)() = nullptr;
    std::thread m_watcher;
};

} // namespace sorvanite
