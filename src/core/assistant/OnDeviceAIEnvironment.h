#pragma once

#include "assistant/AssistantRequestLimits.h"
#include "assistant/DeviceLanguageModel.h"
#include "assistant/LocalModelServerPort.h"

#include <memory>
#include <vector>

namespace sorvanite {

// What the on-device engine reaches outside itself: the device's language model, the loopback
// ports where local model servers are looked for, and the limits of its requests.
struct OnDeviceAIEnvironment {
    std::shared_ptr<DeviceLanguageModel> deviceModel = DeviceLanguageModel::platformModel(); // never null
    std::vector<LocalModelServerPort> localServers = LocalModelServerPort::builtIn();
    AssistantRequestLimits limits;

    // The platform's model, the built-in ports and the default limits.
    static const OnDeviceAIEnvironment& standard();
};

} // namespace sorvanite
