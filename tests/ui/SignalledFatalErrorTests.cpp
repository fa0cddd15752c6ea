// Ctrl+C reaches every process of the browser's job, WebKit's helpers too: when one dies while
// WebKit starts it, WebKit ends the process with GLib's fatal error. After a termination signal
// that error ends the browser as the signal would have; before one, and for every other message,
// GLib's writer goes on as usual.
#include "views/SignalledFatalError.h"
#include "views/TerminationSignals.h"

#include <csignal>
#include <cstdlib>
#include <functional>
#include <sys/wait.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <string_view>
#include <unistd.h>

namespace sorvanite {
namespace {

void sayTheLaunchEnded()
{
    constexpr std::string_view said = "the launch ended\n";
    [[maybe_unused]] ssize_t written = ::write(STDERR_FILENO, said.data(), said.size());
}

// Writes `level` with WebKit's message through the writer, after a termination signal or not,
// and ends with status 3 should the writer return.
[[noreturn]] void logAfterASignal(GLogLevelFlags level, bool signalCame,
                                  const char* message = "Failed to fully launch dbus-proxy: Child process killed by signal 2")
{
    SignalledFatalError::setEnd(&sayTheLaunchEnded);
    TerminationSignals signals;
    if (signalCame)
        ::raise(SIGINT);
    const GLogField fields[] = {
        {"GLIB_DOMAIN", "WebKit", -1},
        {"MESSAGE", message, -1},
    };
    SignalledFatalError::write(level, fields, G_N_ELEMENTS(fields), nullptr);
    std::exit(3);
}

TEST(SignalledFatalErrorTest, AFatalErrorAfterATerminationSignalEndsTheLaunchWithStatusZero)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto fatal = static_cast<GLogLevelFlags>(G_LOG_LEVEL_ERROR | G_LOG_FLAG_FATAL);
    EXPECT_EXIT(logAfterASignal(fatal, true), ::testing::ExitedWithCode(0),
                "sorvanite: ending on a signal: Failed to fully launch dbus-proxy: Child process killed by signal "
                "2\nthe launch ended\n");
    // A message is said in one line that no terminal acts on.
    EXPECT_EXIT(logAfterASignal(fatal, true, "proxy \x1bPtitle\x07 gone\nnext"), ::testing::ExitedWithCode(0),
                "sorvanite: ending on a signal: proxy \\?Ptitle\\? gone\\?next\nthe launch ended\n");
}

TEST(SignalledFatalErrorTest, EveryOtherMessageGoesToGLibsWriterAsBefore)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        const char* name;
        GLogLevelFlags level;
        bool signalCame;
        std::function<bool(int)> ends;
    };
    const Case cases[] = {
        // GLib's writer ends the process on a fatal error, as it always did.
        {"a fatal error before any signal", static_cast<GLogLevelFlags>(G_LOG_LEVEL_ERROR | G_LOG_FLAG_FATAL), false,
         [](int status) { return WIFSIGNALED(status); }},
        {"a warning after a signal", G_LOG_LEVEL_WARNING, true, ::testing::ExitedWithCode(3)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // GLib's own writer says the message; nothing of the launch is ended.
        EXPECT_EXIT(logAfterASignal(c.level, c.signalCame), c.ends,
                    ::testing::AllOf(::testing::HasSubstr("Failed to fully launch dbus-proxy"),
                                     ::testing::Not(::testing::HasSubstr("ending on a signal")),
                                     ::testing::Not(::testing::HasSubstr("the launch ended"))));
    }
}

} // namespace
} // namespace sorvanite
