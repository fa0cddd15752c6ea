#pragma once

#include <string>
#include <string_view>

namespace sorvanite {

// The git author identity the user wants to appear under: a pseudonymous handle and, optionally,
// the account's numeric identifier on the service (which makes the no-reply address stable).
struct PseudonymousGitIdentity {
    std::string handle;
    std::string numericUserID;

    PseudonymousGitIdentity() = default;
    // Both texts are stored trimmed of white space and line breaks.
    PseudonymousGitIdentity(std::string_view handle, std::string_view numericUserID);

    // The trimmed handle is not empty.
    bool isConfigured() const;

    // "{id}+{handle}@{no-reply domain}" when the trimmed identifier is made only of numeric
    // characters (those of any script), "{handle}@{no-reply domain}" otherwise, and the empty
    // text when the trimmed handle is empty.
    std::string noreplyEmail() const;

    bool operator==(const PseudonymousGitIdentity&) const = default;
};

} // namespace sorvanite
