#include "base/DescriptorLimit.h"
#include "engine/BrowserViewModel.h"
#include "engine/LaunchTraces.h"
#include "views/CommandLineAnswer.h"
#include "views/DisplayLoss.h"
#include "views/DisplaylessLaunch.h"
#include "views/EngineShellModel.h"
#include "views/SignalledFatalError.h"
#include "views/SorvaniteiOSApp.h"
#include "views/StartupReport.h"
#include "views/TerminationSignals.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <gtk/gtk.h>
#include <optional>
#include <string>
#include <sys/prctl.h>
#include <thread>

namespace {

// The launch whose traces go when the browser must end at once; none before it is made and once
// its end has begun.
std::atomic<sorvanite::LaunchTraces*> launchToEnd = nullptr;
// Set while main() makes the launch: its folder exists a moment before the launch is handed over.
std::atomic<bool> launchBeingMade = false;

// The launch being ended, once it was handed over (waited for while it is made).
sorvanite::LaunchTraces* launchBeingEnded()
{
    // An end that comes while the launch is being made waits for it, so that the folder made
    // meanwhile goes too; for a bounded time, should the launch never be handed over.
    constexpr int waitLimitMilliseconds = 2000;
    for (int waited = 0; !launchToEnd.load() && launchBeingMade.load() && waited < waitLimitMilliseconds; ++waited)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return launchToEnd.load();
}

// For an end that ends the process at once (_exit) after it, whatever WebKit is doing.
void endLaunchAtOnce()
{
    if (auto* traces = launchBeingEnded())
        traces->endAtOnce();
}

// For an end before WebKit started, after which the process ends as usual.
void endLaunchBeforeTheEngine()
{
    if (auto* traces = launchBeingEnded())
        traces->end();
}

} // namespace

int main(int argc, char** argv)
{
    // `--help`, `--version` and an unknown option are answered before anything of a launch exists.
    if (auto status = sorvanite::CommandLineAnswer::answer(argc, argv, stdout, stderr))
        return *status;
    // Keep the vault's keys out of core dumps and away from ptrace by other processes of the user.
    prctl(PR_SET_DUMPABLE, 0);
    // The tunnel's listeners take connections from any local process: let a burst of them meet the
    // system's hard limit on descriptors, not the low default soft one.
    if (auto raised = sorvanite::DescriptorLimit::raiseSoftToHard(); !raised)
        std::fprintf(stderr, "sorvanite: cannot raise the descriptor limit: %s\n", raised.error().message().c_str());

    using namespace sorvanite;
    // Watched before the launch has a private folder to remove: a termination signal, however
    // early, never kills the process and leaves the folder behind. Until the window shows, it
    // ends the launch at once, with what it leaves; then it ends the browser as closing its
    // window does. (The signals' thread reads no variable the launch sets below.)
    std::optional<TerminationSignals> signals(std::in_place);
    signals->endAtOnceWhileStarting(&endLaunchAtOnce);
    // Nor does a library's fatal error that the signal brought about (a helper of WebKit's that
    // the same Ctrl+C ended while WebKit started it).
    SignalledFatalError::endProcessWith(&endLaunchAtOnce);
    // Before GLib, GTK and WebKit first run: the process's files are the user's alone, and their
    // temporary files go into the launch's folder.
    launchBeingMade = true;
    auto traces = LaunchTraces::begin();
    if (!traces) {
        launchBeingMade = false;
        std::fprintf(stderr, "sorvanite: %s\n", traces.error().c_str());
        return 1;
    }
    launchToEnd = traces->get();
    launchBeingMade = false;
    struct EndsBeforeTheLaunch {
        ~EndsBeforeTheLaunch() { launchToEnd = nullptr; }
    } endsBeforeTheLaunch;
    (*traces)->sweepRecordsOfSweptLaunches();
    // `sorvanite [address]`: the first argument that is not an option is loaded in the first tab, as
    // if typed into the address field. While a browser already runs, the command line goes to it.
    std::optional<std::string> address = SorvaniteiOSApp::addressArgument(argc, argv);
    // Losing the display ends the browser as closing its window does: with nothing of the launch
    // left and status 0 (GDK would end it with status 1 and nothing removed), also while GTK
    // starts on it.
    DisplayLoss::endProcessWith(&endLaunchAtOnce);
    bool displayAnswered = DisplayLoss::x11DisplayAnswers();
    // GTK ends a process that opens no display with its own warning: a launch without one says
    // what to do instead, or hands its command line to a browser that runs. A display that
    // answered a moment ago and does not open now was lost.
    // That launch ends by itself in a moment: a signal keeps its default action there.
    if (!gtk_init_check()) {
        if (displayAnswered)
            return DisplayLoss::endLaunchWithoutTheDisplay(&endLaunchBeforeTheEngine);
        signals.reset();
        return DisplaylessLaunch::run(SorvaniteiOSApp::applicationID, argc, argv);
    }
    std::unique_ptr<StartupReport> startupReport;
    SorvaniteiOSApp* running = nullptr;
    SorvaniteiOSApp app([&] {
        BrowserEngineEnvironment environment;
        environment.temporaryFolder = (*traces)->temporaryFolder();
        auto browser = BrowserViewModel::create(std::move(environment));
        if (address)
            browser->navigate(*address);
        startupReport = StartupReport::fromEnvironment(*browser,
            address ? StartupReport::Milestone::webPageCommitted : StartupReport::Milestone::startPagePainted,
            [&running] { if (running) running->application().quit(); });
        return std::make_unique<EngineShellModel>(std::move(browser));
    });
    running = &app;
    int status = app.run(argc, argv, *signals);
    // A launch that ended before its window showed (its command line handed to the running
    // browser) ends as usual from here on.
    signals->startupEnded();
    startupReport.reset();
    return status;
}
