#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace sorvanite {

// What the GitHub toolkit sheet shows: the quota banner, the tab picker, the shared status line
// and the four tabs (Lookup, Search & API, Downloads, Identity). The token is not part of it: the
// view reads it from the presenter, so that copies of the state never carry it.
struct GitHubToolkitState {
    struct IssueRow {
        std::int64_t number = 0;
        // "#", the number, " ", "[PR]" or "[Issue]", " ", the title.
        std::string titleLine;
        // "by @" and the login, when the entry has a user.
        std::optional<std::string> authorLine;
        bool operator==(const IssueRow&) const = default;
    };
    struct SearchRow {
        std::string fullName;
        // full name, " (★ ", the stars, ")".
        std::string titleLine;
        std::optional<std::string> description;
        bool operator==(const SearchRow&) const = default;
    };
    struct AssetRow {
        std::string name;
        std::string sizeText;
        bool operator==(const AssetRow&) const = default;
    };
    struct ReleaseBlock {
        // tag, " ", the name (empty when the release has none).
        std::string titleLine;
        std::vector<AssetRow> assets;
        bool operator==(const ReleaseBlock&) const = default;
    };

    int selectedTab = 0;
    std::string quotaText;
    bool showsClearPAT = false;
    bool isBusy = false;
    std::optional<std::string> statusMessage;

    // Lookup.
    std::string repoInput;
    bool showsQuickOpen = false;
    std::optional<std::string> metadataHeader;
    std::optional<std::string> metadataDescription;
    std::string metadataLine;
    std::string issuesHeader;
    std::vector<IssueRow> issueRows;

    // Search & API.
    bool showsSealPAT = false;
    std::string searchQuery;
    std::vector<SearchRow> searchRows;
    std::string apiPath;
    // The console's output as shown: at most its first 18 lines.
    std::string apiOutputShown;

    // Downloads.
    std::string branchInput;
    std::vector<ReleaseBlock> releaseBlocks;
    std::string downloadStatus;
    bool showsShareDownload = false;

    // Identity.
    std::string pseudoHandle;
    std::string pseudoUserID;
    // "Noreply Email: " and the address, while the trimmed handle is not empty.
    std::optional<std::string> noreplyLine;
    std::string setupSnippet;

    // The file offered to the share dialog while it is up.
    std::optional<std::filesystem::path> shareURL;

    bool operator==(const GitHubToolkitState&) const = default;
};

} // namespace sorvanite
