#pragma once

#include "presenters/PrivacyCoverPresenter.h"
#include "views/ApplicationActivityTracker.h"
#include "views/CoveredWindows.h"
#include "views/MainWindow.h"
#include "views/ShellEngine.h"
#include "views/ShellStyleSheet.h"
#include "views/TerminationSignals.h"

#include <functional>
#include <gtkmm/application.h>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace sorvanite {

// The app: one GTK application with one window showing the main screen over the one browser
// engine of the process, in the dark colour scheme, tinted with the theme's accent, and hidden
// behind the privacy cover whenever none of its windows is active.
//
// One browser runs per user session: the application is unique on the session bus. A later launch
// hands its command line to the running browser and ends; the running browser opens the address
// it was given in a new selected tab, as if typed, or only presents its window. Without a session
// bus every launch runs on its own.
class SorvaniteiOSApp {
public:
    // The name the browser owns on the session bus.
    static constexpr const char* applicationID = "com.sorvanite.Browser";

    // Makes the engine; called once, on the main thread, when the window is first built.
    using EngineFactory = std::function<std::unique_ptr<ShellEngine>()>;

    explicit SorvaniteiOSApp(EngineFactory makeEngine);
    ~SorvaniteiOSApp();
    SorvaniteiOSApp(const SorvaniteiOSApp&) = delete;
    SorvaniteiOSApp& operator=(const SorvaniteiOSApp&) = delete;

    // Runs the application until its last window closes, or a termination signal comes; the
    // process's exit status. A launch passes the signals it has watched since before GTK started;
    // without them, they are watched from here on.
    int run(int argc, char** argv);
    int run(int argc, char** argv, TerminationSignals& signals);

    Gtk::Application& application() { return *m_application.get(); }
    // The window once it is built, else null.
    MainWindow* window() { return m_window.get(); }
    ShellEngine* browser() { return m_browser.get(); }
    ApplicationActivityTracker* activity() { return m_activity.get(); }
    CoveredWindows* coveredWindows() { return m_coveredWindows.get(); }
    ShellStyleSheet* style() { return m_style.get(); }

    // Builds the window (and, the first time, the engine) and presents it; what activation does.
    void activate();

    // The address of a command line: its first argument that is not an option, or the one after
    // "--", if any.
    static std::optional<std::string> addressArgument(int argc, const char* const* argv);

private:
    void startUp();
    // A launch's command line, this process's own or handed over by a later launch.
    int commandLine(const Glib::RefPtr<Gio::ApplicationCommandLine>& commandLine);
    // SIGTERM, SIGINT and SIGHUP (a logout) quit the application as closing its window does, so
    // the launch's private folder with its downloads and exports is removed on the way out.
    TerminationSignals* m_signals = nullptr;

    EngineFactory m_makeEngine;
    Glib::RefPtr<Gtk::Application> m_application;
    std::unique_ptr<ShellStyleSheet> m_style;
    std::unique_ptr<ShellEngine> m_browser;
    std::unique_ptr<PrivacyCoverPresenter> m_cover;
    std::unique_ptr<MainWindow> m_window;
    std::unique_ptr<CoveredWindows> m_coveredWindows;
    std::unique_ptr<ApplicationActivityTracker> m_activity;
};

} // namespace sorvanite
