#include "webkit/WebProcessExtensionModule.h"

#include <system_error>

namespace sorvanite {

bool WebProcessExtensionModule::isIn(const std::filesystem::path& folder)
{
    std::error_code error;
    return !folder.empty() && std::filesystem::is_regular_file(folder / fileName, error);
}

} // namespace sorvanite
