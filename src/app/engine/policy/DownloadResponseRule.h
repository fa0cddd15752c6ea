#pragma once

#include <optional>
#include <string_view>

// Which navigation responses become downloads (WebKit has no download flag on a navigation):
// a type the web view cannot show, or an HTTP response whose "Content-Disposition" field holds
// "attachment" in any letter case. For responses of every frame.
namespace sorvanite::DownloadResponseRule {

bool shouldDownload(bool webViewCanShowMimeType, std::optional<std::string_view> contentDisposition);

} // namespace sorvanite::DownloadResponseRule
