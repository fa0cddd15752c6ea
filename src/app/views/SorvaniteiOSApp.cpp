#include "views/SorvaniteiOSApp.h"

#include "engine/BrowserViewModel.h"

#include <adwaita.h>
#include <cstdlib>
#include <csignal>

namespace sorvanite {

SorvaniteiOSApp::SorvaniteiOSApp(EngineFactory makeEngine)
    : m_makeEngine(std::move(makeEngine))
    , m_application(Gtk::Application::create(applicationID, Gio::Application::Flags::HANDLES_COMMAND_LINE))
{
    m_application->signal_startup().connect([this] { startUp(); });
    m_application->signal_activate().connect([this] { activate(); });
    m_application->signal_command_line().connect(sigc::mem_fun(*this, &SorvaniteiOSApp::commandLine), false);
}

SorvaniteiOSApp::~SorvaniteiOSApp()
{
    // The window and the tracker go before the engine whose web views they show.
    m_activity.reset();
    m_coveredWindows.reset();
    m_window.reset();
    m_cover.reset();
    m_browser.reset();
    m_style.reset();
}

int SorvaniteiOSApp::run(int argc, char** argv)
{
    TerminationSignals signals;
    return run(argc, argv, signals);
}

int SorvaniteiOSApp::run(int argc, char** argv, TerminationSignals& signals)
{
    // A signal before anything was shown ends the launch at once, as a closed window would.
    if (signals.requested())
        return EXIT_SUCCESS;
    m_signals = &signals;
    signals.setHandler([this] { m_application->quit(); });
    int status = m_application->run(argc, argv);
    signals.setHandler(nullptr);
    m_signals = nullptr;
    return status;
}

std::optional<std::string> SorvaniteiOSApp::addressArgument(int argc, const char* const* argv)
{
    for (int i = 1; i < argc; ++i) {
        if (argv[i] && std::string_view(argv[i]) == "--")
            return i + 1 < argc && argv[i + 1] ? std::optional<std::string>(argv[i + 1]) : std::nullopt;
        if (argv[i] && argv[i][0] != '-')
            return std::string(argv[i]);
    }
    return std::nullopt;
}

int SorvaniteiOSApp::commandLine(const Glib::RefPtr<Gio::ApplicationCommandLine>& commandLine)
{
    // This process's own address is the engine's first page (the engine factory loads it).
    bool handedOver = commandLine->is_remote();
    int argc = 0;
    char** argv = g_application_command_line_get_arguments(commandLine->gobj(), &argc);
    auto address = addressArgument(argc, argv);
    g_strfreev(argv);
    activate();
    if (handedOver && address && m_browser) {
        if (auto engine = m_browser->viewModel())
            engine->openTypedAddressInNewTab(*address);
    }
    return EXIT_SUCCESS;
}

void SorvaniteiOSApp::startUp()
{
    // File choosers record nothing in the user's recently used files (a key file, a vault
    // backup, a scanned folder) and offer nothing from them.
    g_object_set(gtk_settings_get_default(), "gtk-recent-files-enabled", FALSE, nullptr);
    adw_init();
    adw_style_manager_set_color_scheme(adw_style_manager_get_default(), ADW_COLOR_SCHEME_FORCE_DARK);
    m_style = std::make_unique<ShellStyleSheet>();
    m_application->set_accels_for_action("win.reload", {"F5", "<Control>r"});
}

void SorvaniteiOSApp::activate()
{
    // A signal that came while the application was starting: it quits, and builds nothing first.
    if (m_signals && m_signals->requested()) {
        m_application->quit();
        return;
    }
    if (!m_style)
        startUp();
    if (!m_browser) {
        m_browser = m_makeEngine();
        m_cover = std::make_unique<PrivacyCoverPresenter>(*m_browser);
    }
    if (!m_window) {
        m_window = std::make_unique<MainWindow>(*m_browser, *m_cover, *m_style);
        // The application holds the window while it is shown. Closing it ends the browser, also
        // while other windows of the app (a page's dialog) are up: their pages end with the engine,
        // and only then are their dialogs answered.
        m_application->add_window(*m_window);
        m_window->signal_close_request().connect(
            [this] {
                m_application->quit();
                return false;
            },
            false);
        m_coveredWindows = std::make_unique<CoveredWindows>(*m_application.get(), *m_window, *m_cover);
        m_activity = std::make_unique<ApplicationActivityTracker>(
            *m_application.get(), [this](ScenePhase phase) { m_cover->scenePhaseChanged(phase); },
            [this] { m_browser->recordActivity(); });
    }
    // From here on a signal quits the application as closing the window does; until here it
    // ended the launch at once, before any window showed.
    if (m_signals)
        m_signals->startupEnded();
    m_window->present();
}

} // namespace sorvanite
