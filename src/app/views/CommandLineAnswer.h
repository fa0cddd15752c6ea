#pragma once

#include <cstdio>
#include <optional>
#include <string>

namespace sorvanite {

// The command lines that the browser answers without starting: `--help` (or `-h`) prints the
// usage and `--version` the version, both on standard output and with status 0; any other option
// is refused in one line on standard error with status 2; `--` ends the options, the argument
// after it being the address. None of them opens a window, makes a launch folder or reaches a
// running browser. Every other command line starts the browser. A usage or version that cannot be
// written is said in one line on standard error, with status 1.
class CommandLineAnswer {
public:
    // The status to end the process with once the command line is answered; none when the
    // browser is to start.
    static std::optional<int> answer(int argc, const char* const* argv, std::FILE* out, std::FILE* errors);

    static std::string usage();
    // "sorvanite <version>".
    static std::string versionLine();
    // The line refusing `option`, its control characters shown as '?'.
    static std::string unknownOptionLine(const std::string& option);
};

} // namespace sorvanite
