#pragma once

#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sorvanite {

// The end of a launch that must end at once (a signal, its display gone, a library giving up on
// the way), run by the launch's ender: a program of its own that replaces the browser's process
// image, in the same process. Once it runs, no thread of the browser runs any more (a thread of
// WebKit's may have been starting a sandboxed process the moment the end began, and would make its
// sandbox record or proxy file after any sweep the browser ran itself), and what the browser
// started is still its child: the ender ends the sandbox processes the launch started and waits
// for them (a proxy binds its socket until it is gone), for a bounded time, then removes what the
// launch leaves, and exits with status 0, the status of a browser closed by its user.
struct LaunchEnd {
    // The ender's file name, beside the browser's executable.
    static constexpr std::string_view programName = "sorvanite-launch-end";

    std::filesystem::path launchFolder;
    std::filesystem::path sandboxRecords;
    std::filesystem::path proxySockets;
    // When the launch began: proxy files made since then are the launch's.
    timespec began {};

    // The ender's arguments (after its name) that hand it this end.
    std::vector<std::string> arguments() const;
    // The end that `arguments()` handed over; none for anything else.
    static std::optional<LaunchEnd> fromArguments(int argc, const char* const* argv);

    // Ends the launch's sandbox processes, removes what the launch leaves; the status to exit with.
    int run() const;
};

} // namespace sorvanite
