#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace sorvanite {

// What the user started the browser with, before the launch made the process its own (a file
// mode creation mask of 077, a temporary folder inside its private folder, no shader cache). Those
// changes are the browser's and its web processes' alone: a program the browser starts for the
// user gets the mask and the variables back, and a file saved into the user's own folders gets the
// mode the user's mask gives, as any program's would.
class UserEnvironment {
public:
    // A variable as the user had it: its value, or none when it was not set.
    struct Variable {
        std::string name;
        std::optional<std::string> value;
        bool operator==(const Variable&) const = default;
    };

    // Records the process's mask and the present values of `names`, then sets the mask to
    // `launchMask`. Called once, first thing in the process, before any thread runs; a later call
    // changes the mask only and keeps the first record.
    static void recordAndRestrict(std::span<const std::string_view> names, mode_t launchMask);

    // The user's mask: the recorded one, else the process's own.
    static mode_t fileCreationMask();
    // The variables recorded, as the user had them; none before a record.
    static std::vector<Variable> variables();
    // The mode of a new file the user saves: 0666 without the bits of the user's mask.
    static mode_t savedFileMode() { return 0666 & ~fileCreationMask(); }
};

} // namespace sorvanite
