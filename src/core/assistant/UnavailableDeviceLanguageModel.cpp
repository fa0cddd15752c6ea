/*
 * Supplies the platform's language model where there is none: one shared object, built on the
 * first call, that answers prompts with an error.
 */
#include "assistant/UnavailableDeviceLanguageModel.h"

namespace sorvanite {

std::expected<std::string, std::string> UnavailableDeviceLanguageModel::respond(std::string_view, std::string_view)
{
    return std::unexpected("This device has no on-device language model.");
}

std::shared_ptr<DeviceLanguageModel> DeviceLanguageModel::platformModel()
{
    static const auto model = std::make_shared<UnavailableDeviceLanguageModel>();
    return model;
}

} // namespace sorvanite
