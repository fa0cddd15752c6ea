#pragma once

#include <string>
#include <string_view>

// The toasts of a download's start and failure (the finish's toast is DownloadScreening's). The
// name shown is always the cleaned one the file is saved under.
namespace sorvanite::DownloadToastText {

// "Downloading " + name + "…", set directly: no timer clears it, the next toast replaces it.
std::string started(std::string_view safeName);
// "Download failed: " + the error's description.
std::string failed(std::string_view errorDescription);

} // namespace sorvanite::DownloadToastText
