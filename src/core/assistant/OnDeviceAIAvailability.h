#pragma once

#include <string>

namespace sorvanite {

// Whether the device's own language model can answer, and why not when it cannot.
class OnDeviceAIAvailability {
public:
    static OnDeviceAIAvailability appleIntelligenceAvailable() { return OnDeviceAIAvailability(true, {}); }
    static OnDeviceAIAvailability unavailable(std::string reason)
    {
        return OnDeviceAIAvailability(false, std::move(reason));
    }

    bool isAvailable() const { return m_available; }
    // The text shown to the user when the model is unavailable; empty when it is available.
    const std::string& reason() const { return m_reason; }

    bool operator==(const OnDeviceAIAvailability&) const = default;

private:
    OnDeviceAIAvailability(bool available, std::string reason)
        : m_available(available)
        , m_reason(std::move(reason))
    {
    }

    bool m_available;
    std::string m_reason;
};

} // namespace sorvanite
