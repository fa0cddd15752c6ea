#pragma once

#include <string_view>

// The Pegasus staging folder that Kaspersky documented, and the campaign it is reported under:
// the backup, shutdown-log and text scans all look for the one and report the other.
namespace sorvanite::PegasusStaging {

inline constexpr std::string_view directoryName = "com.apple.xpc.roleaccountd.staging";
inline constexpr std::string_view campaign = "Pegasus (NSO Group)";

} // namespace sorvanite::PegasusStaging
