/*
 * Puts fixed wording around the caller's text, which goes in unchanged, so names must be cleaned
 * beforehand.
 */
#include "engine/policy/DownloadToastText.h"

namespace sorvanite::DownloadToastText {

std::string started(std::string_view safeName)
{
    return "Downloading " + std::string(safeName) + "…";
}

std::string failed(std::string_view errorDescription)
{
    return "Download failed: " + std::string(errorDescription);
}

} // namespace sorvanite::DownloadToastText
