#pragma once

#include "assistant/DeviceLanguageModel.h"

namespace sorvanite {

// The device language model of a platform that has none (Linux): always unavailable because the
// device is not eligible, and never answers. The assistant then goes on to a local model server
// or the offline analyst; nothing else is ever presented as the device's model.
class UnavailableDeviceLanguageModel final : public DeviceLanguageModel {
public:
    Availability availability() const override { return Availability::deviceNotEligible; }
    std::expected<std::string, std::string> respond(std::string_view instructions, std::string_view prompt) override;
};

} // namespace sorvanite
