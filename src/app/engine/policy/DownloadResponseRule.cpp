/*
 * A type that can't be shown decides at once; otherwise a response without the field is displayed,
 * not downloaded.
 */
#include "engine/policy/DownloadResponseRule.h"

#include "base/UnicodeText.h"

namespace sorvanite::DownloadResponseRule {

bool shouldDownload(bool webViewCanShowMimeType, std::optional<std::string_view> contentDisposition)
{
    if (!webViewCanShowMimeType)
        return true;
    return contentDisposition && UnicodeText::lowercased(*contentDisposition).contains("attachment");
}

} // namespace sorvanite::DownloadResponseRule
