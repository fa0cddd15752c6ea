#pragma once

#include "forensics/ForensicFindings.h"
#include "threat/SharedText.h"

#include <string>
#include <string_view>
#include <vector>

namespace sorvanite {

// What the scan of one file hands to the findings of the whole scan, in order: its findings; then,
// once the file's list was full, the first match of each indicator not yet named in the file, kept
// in brief; then the findings that sum up the file's matches not listed. A first kept in brief
// becomes a finding only when the scan has not named its indicator already (in an earlier file):
// otherwise it is only counted. So a file naming thousands of indicators that earlier files named
// costs a few words for each, never a finding each.
struct FileFindings {
    // A critical finding to be, of the file's `category` and `target`.
    struct FirstPastLimit {
        // A title of static storage.
        std::string_view title;
        SharedText details;
        SharedText campaign;
    };

    FindingList findings;
    std::string category;
    SharedText target;
    std::vector<FirstPastLimit> firstsPastLimit;
    FindingList summaries;
};

} // namespace sorvanite
