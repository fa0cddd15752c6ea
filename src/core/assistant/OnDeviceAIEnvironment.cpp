/*
 * Builds the shared default environment once, on first use, in thread-safe fashion.
 */
#include "assistant/OnDeviceAIEnvironment.h"

namespace sorvanite {

const OnDeviceAIEnvironment& OnDeviceAIEnvironment::standard()
{
    static const OnDeviceAIEnvironment environment;
    return environment;
}

} // namespace sorvanite
