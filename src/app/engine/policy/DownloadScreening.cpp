/*
 * Gathers the facts about a finished download, matches it against the spyware indicators and words
 * the outcome. The size and digest are taken before the check, because a match may delete the
 * file.
 */
#include "engine/policy/DownloadScreening.h"

#include "engine/policy/DownloadDestination.h"
#include "threat/SpywareIoCEngine.h"

namespace sorvanite {

DownloadScreening DownloadScreening::screen(const std::filesystem::path& file, SpywareIoCEngine& spywareEngine,
                                            bool autoScanDownloads, bool autoQuarantineMaliciousDownloads)
{
    DownloadScreening result;
    result.fileURL = file;
    result.filename = file.filename().string();
    std::error_code sizeError;
    auto size = std::filesystem::file_size(file, sizeError);
    // An unknown size is reported as 0, the same as an empty file.
    result.byteCount = sizeError ? 0 : size;
    result.sha256 = SpywareIoCEngine::streamingSHA256(file).value_or(std::string(unavailableDigest));

    if (!autoScanDownloads)
        return result;
    result.checked = result.hashed();
    result.spywareMatch = spywareEngine.checkFile(file);
    if (!result.spywareMatch)
        return result;
    spywareEngine.recordDetection(std::string(detectionAction), result.filename, *result.spywareMatch);
    if (autoQuarantineMaliciousDownloads) {
        std::error_code removeError;
        std::filesystem::remove(file, removeError);
        // Judged by looking at the path again, not by the result of remove: a file that had
        // already gone counts as done, and a path whose state can't be told counts as failed.
        result.quarantine = DownloadDestination::existsOnDisk(file) ? Quarantine::failed : Quarantine::done;
    }
    return result;
}

std::string DownloadScreening::toastText() const
{
    if (spywareMatch) {
        std::string text = "⚠️ Spyware IoC in " + filename + ": " + spywareMatch->campaign();
        if (quarantine == Quarantine::failed)
            text += " (quarantine failed: the file is still in the downloads folder)";
        return text;
    }
    // Tested before the scan flag, so an unreadable file gets the warning even with scanning off.
    if (!hashed())
        return "⚠️ Downloaded " + filename + " (SHA-256 unavailable, not checked)";
    if (!checked)
        return "✅ Downloaded " + filename + " (not scanned)";
    return "✅ Downloaded " + filename + " (SHA-256 clean)";
}

} // namespace sorvanite
