#include "views/SorvaniteiOSApp.h"

#include "engine/BrowserViewModel.h"

#include <adwaita.h>
#include <cstdlib>
#include <csignal>
#include <glib-unix.h>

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
    stopWatchingSignals();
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
    quitOnTerminationSignals();
    int status = m_application->run(argc, argv);
    stopWatchingSignals();
    return status;
}

void SorvaniteiOSApp::quitOnTerminationSignals()
{
    if (!m_signalSources.empty())
        return;
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        m_signalSources.push_back(g_unix_signal_add(
            signal,
            [](gpointer self) -> gboolean {
                static_cast<SorvaniteiOSApp*>(self)->m_application->quit();
                return G_SOURCE_CONTINUE;
            },
            this));
    }
}

void SorvaniteiOSApp::stopWatchingSignals()
{
    for (guint source : m_signalSources)
        g_source_remove(source);
    m_signalSources.clear();
}

std::optional<std::string> SorvaniteiOSApp::addressArgument(int argc, const char* const* argv)
{
    for (int i = 1; i < argc; ++i) {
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
    if (handedOver && address) {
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
    m_window->present();
}

} // namespace sorvanite
