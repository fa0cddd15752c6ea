#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>

namespace sorvanite {

// The device's own language model, where the platform has one: its availability and one answer
// per fresh session. Implementations may be called from any thread.
class DeviceLanguageModel {
public:
    enum class Availability {
        available,
        deviceNotEligible,           // the hardware cannot run the model
        appleIntelligenceNotEnabled, // the user has turned it off
        modelNotReady,               // the model is still downloading
        otherReason,
    };

    virtual ~DeviceLanguageModel() = default;

    virtual Availability availability() const = 0;

    // Opens a session with `instructions`, asks it to respond to `prompt` with default options
    // and drops the session. The answer's text, or the reason it failed.
    virtual std::expected<std::string, std::string> respond(std::string_view instructions, std::string_view prompt) = 0;

    // The implementation of this platform.
    static std::shared_ptr<DeviceLanguageModel> platformModel();
};

} // namespace sorvanite
