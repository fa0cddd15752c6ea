#include "views/CommandLineAnswer.h"

#include "base/TerminalLine.h"

#include <cerrno>
#include <cstring>
#include <string_view>

namespace sorvanite {
namespace {

constexpr int unknownOptionStatus = 2;

// At most 256 bytes of an option typed by the user, none of them one that a terminal acts on.
std::string printable(std::string_view text)
{
    return terminalLineOf(text, 256);
}

// Writes `text` to `out`; a write that fails (a full disk, a closed pipe) is said in one line.
int print(const std::string& text, std::FILE* out, std::FILE* errors)
{
    errno = 0;
    std::fputs(text.c_str(), out);
    if (std::fflush(out) == 0 && !std::ferror(out))
        return 0;
    int error = errno != 0 ? errno : EIO;
    std::fprintf(errors, "sorvanite: cannot write to standard output: %s\n", std::strerror(error));
    return 1;
}

} // namespace

std::optional<int> CommandLineAnswer::answer(int argc, const char* const* argv, std::FILE* out, std::FILE* errors)
{
    for (int i = 1; i < argc; ++i) {
        if (!argv[i] || argv[i][0] != '-')
            continue;
        std::string_view option(argv[i]);
        // "--" ends the options: what follows is the address, whatever it starts with.
        if (option == "--")
            return std::nullopt;
        if (option == "--help" || option == "-h")
            return print(usage(), out, errors);
        if (option == "--version")
            return print(versionLine() + "\n", out, errors);
        std::fputs((unknownOptionLine(std::string(option)) + "\n").c_str(), errors);
        return unknownOptionStatus;
    }
    return std::nullopt;
}

std::string CommandLineAnswer::usage()
{
    return "Usage: sorvanite [ADDRESS]\n"
           "Starts the browser and loads ADDRESS in its first tab, as if typed into the address field.\n"
           "While a browser already runs in the same session, ADDRESS opens in a new tab of it instead.\n"
           "\n"
           "Options:\n"
           "  -h, --help     print this help and end\n"
           "  --version      print the version and end\n"
           "  --             end the options: the next argument is ADDRESS\n";
}

std::string CommandLineAnswer::versionLine()
{
    return std::string("sorvanite ") + SORVANITE_VERSION;
}

std::string CommandLineAnswer::unknownOptionLine(const std::string& option)
{
    return "sorvanite: unknown option '" + printable(option) + "'; see sorvanite --help";
}

} // namespace sorvanite
