#pragma once

#include <functional>
#include <optional>
#include <string>

namespace sorvanite {

// Checks that the person at the keyboard is the account's owner before the vault opens.
class OwnerAuthenticator {
public:
    // Whether a check can run at all; when it cannot, the system's reason when it gave one.
    struct Availability {
        bool available = false;
        std::optional<std::string> reason;
    };

    // The outcome of a check: success, or a failure with the system's text (none when the user
    // cancelled without the system saying anything).
    struct Outcome {
        bool success = false;
        std::optional<std::string> failureText;
    };

    using Completion = std::function<void(Outcome)>;

    virtual ~OwnerAuthenticator() = default;

    virtual Availability canEvaluate() = 0;

    // Runs the check with `reason` shown to the user and calls `completion` exactly once, on
    // whatever thread the answer arrives.
    virtual void evaluate(const std::string& reason, Completion completion) = 0;
};

} // namespace sorvanite
